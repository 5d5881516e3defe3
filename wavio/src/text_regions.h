// Text files read on all threads: the file (or the part of it a call can use) cut into regions
// that begin at line starts, so that each thread can read whole lines of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_io.h"

namespace wavio::detail {

// Line reads take at most this many characters; a longer line is read in pieces.
inline constexpr std::size_t kTextPieceChars = 254;

// The pieces a line of len bytes (its line feed included, if it has one) reads as.
inline std::size_t piecesOf(std::size_t len) {
    return (len + kTextPieceChars - 1) / kTextPieceChars;
}

// A growing read buffer, kept by one participant across its regions.
class ReadBuffer {
  public:
    ReadBuffer() = default;
    ~ReadBuffer();
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;

    // Bytes [at, at + n) of the file into data() + offset; false on a short read or no memory.
    bool read(const File& file, std::size_t at, std::size_t n, std::size_t offset);
    char* data() const { return data_; }

  private:
    char* data_ = nullptr;
    std::size_t cap_ = 0;
};

// Text split into regions of whole lines by blocks: [base, size) is cut into blocks of `block`
// bytes. Block k's region begins after the first line feed in the block's window (the bytes
// from one before the block to one before its end; block 0's region begins at base) and ends
// after the first line feed at or past its window's end, or at size. A block whose window
// has no line feed has an empty region; the regions of all blocks tile [base, size).
struct BlockRegions {
    std::size_t base, size, block;
    std::size_t count() const { return (size - base + block - 1) / block; }
    // Reads block k's region into buf. Returns its bytes and sets [*begin, *end), or nullptr
    // with *begin == *end for an empty region. *failed on a short read.
    const char* read(const File& file, std::size_t k, ReadBuffer& buf, std::size_t* begin,
                     std::size_t* end, bool* failed) const;
};

// The block size for n bytes on the library's threads: about eight regions per thread.
std::size_t regionBlock(std::size_t n);

// Counts the pieces of a whole file as repeated line reads see them, on the library's threads,
// reading each region through its own small buffer. False when a read came short (the caller
// then counts the one-thread way).
bool countPiecesParallel(const File& file, int64_t fileSize, int64_t* pieces);

}  // namespace wavio::detail
