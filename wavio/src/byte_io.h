// Buffered file access over the platform's descriptor calls, and the byte-wise writers.
//
// Every export opens its file through File, whose destructor closes it, so no path of any export
// leaves a descriptor open. Reads and writes go through one page-aligned buffer: a save of ten
// million records makes a few hundred system calls, not ten million.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace wavio::detail {

class File {
  public:
    enum class Mode {
        Read,       // existing file, read only
        Write,      // create or truncate, write only
        WriteNew,   // create only when absent, write only
        ReadWrite,  // create or truncate, read and write
    };

    static constexpr std::size_t kBufferSize = 1 << 16;

    File() = default;
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens in binary mode (the platform has no text mode). New files get 0666 less the umask.
    bool open(const char* path, Mode mode);
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Closes the file after flushing pending writes. False when the flush or the close failed.
    bool close();

    // ---- reading -------------------------------------------------------------------------
    // Reads up to n bytes; returns how many came. Fewer than n means the end or an error.
    std::size_t read(void* dst, std::size_t n);
    // Like feof: true once a read has met the end of the file; cleared by seek.
    bool atEof() const { return eof_; }
    // True once a read system call failed.
    bool readFailed() const { return readError_; }
    // One byte, or -1 at the end or on an error.
    int getc();
    // Like fgets(buf, size): at most size - 1 characters, stops after a '\n', always
    // terminates. False when nothing could be read.
    bool readLine(char* buf, std::size_t size) { return readLineLength(buf, size) > 0; }
    // The same, returning the number of characters read (0 when nothing could be read).
    std::size_t readLineLength(char* buf, std::size_t size);
    // Peeks at the next byte without consuming it; -1 at the end.
    int peek();
    // Direct access to the read buffer for fast parsers: makes at least one byte available
    // (unless at the end) and returns the buffered span; consume() advances past used bytes.
    const unsigned char* buffered(std::size_t* available);
    void consume(std::size_t n) { rpos_ += n; }

    // Up to n bytes at offset, past the buffer and without moving the position; safe to call
    // from several threads at once. Returns how many came (fewer at the end or on an error).
    std::size_t readAt(int64_t offset, void* dst, std::size_t n) const;
    // The size of the open file, or -1.
    int64_t size() const;

    // whence is SEEK_SET, SEEK_CUR or SEEK_END. False when the target is negative or the
    // system refuses; the position is then unchanged.
    bool seek(int64_t offset, int whence);
    int64_t tell() const;

    // ---- writing -------------------------------------------------------------------------
    // Appends to the write buffer (large spans go straight to the file after the pending bytes);
    // false once a flush has failed (the file is then in error
    // and every later write fails too).
    bool write(const void* src, std::size_t n);
    bool putByte(unsigned char b) { return write(&b, 1); }
    // A writable span of at least n bytes inside the buffer (n <= kBufferSize), for writers that
    // format records in place; commit() then accepts the bytes. nullptr when a flush failed.
    char* reserve(std::size_t n);
    void commit(std::size_t n) { wlen_ += n; }
    bool flush();
    bool writeFailed() const { return writeError_; }

  private:
    bool fill();
    void dropReadBuffer();
    // Puts the descriptor back at filePos_ after positional reads that moved it (some systems
    // move it on every positional read).
    void resync();

    int fd_ = -1;
    unsigned char* buf_ = nullptr;  // page aligned, kBufferSize bytes, shared by reads and writes
    std::size_t rpos_ = 0, rlen_ = 0;  // read window inside buf_
    std::size_t wlen_ = 0;             // pending write bytes at the start of buf_
    int64_t filePos_ = 0;              // descriptor position (end of the read window)
    bool eof_ = false, readError_ = false, writeError_ = false;
    mutable std::atomic<bool> moved_{false};  // a readAt may have moved the descriptor
};

// Byte-wise writers of the instrument formats. Each byte is one write; a byte that cannot be
// written shows the "Error: Data Write" / "DUMP" message once and the writer goes on with the
// rest. Return 0, or -1 when any byte failed.
//
// Buffering: the bytes go into File's buffer, and the writer flushes before it returns so that
// a failure is seen here, byte for byte, and not later at close. A failed flush means none of
// this call's bytes reached the file: each of them shows the message.
int writeBytesReversed(File& file, const void* value, std::size_t n);
int writeBytesInOrder(File& file, const void* bytes, std::size_t n);

}  // namespace wavio::detail
