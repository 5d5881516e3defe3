/*
 * Moves bytes between one open descriptor and one 64 KiB buffer that holds either read data or
 * pending writes. Reads consume a window of the buffer and refill it through fill(); small writes
 * collect at its start through reserve() and commit() until flush() sends them. filePos_ tracks
 * where the descriptor should stand, and resync() restores that place when positional reads may
 * have moved it. A write error stays set until the next successful open(), so a failure can
 * surface at a later write(), flush() or close(). The byte-wise writers at the end flush before
 * returning and report each lost byte.
 */
#include "byte_io.h"

#include <cstdio>
#include <cstring>

#include "message_box.h"
#include "platform.h"

namespace wavio::detail {

namespace {
constexpr std::size_t kPage = 4096;

long sysRead(int fd, void* dst, std::size_t n) {
    return platform::readFile(fd, dst, n);
}
}  // namespace

// Ends an earlier file first without passing on its result, so a caller who needs that must call
// close() itself. The buffer is allocated here because close() frees it. A null path, a failed
// allocation or a refused open returns false and leaves the File closed.
bool File::open(const char* path, Mode mode) {
    close();
    if (path == nullptr) return false;
    if (buf_ == nullptr) {
        buf_ = static_cast<unsigned char*>(platform::allocAligned(kPage, kBufferSize));
        if (buf_ == nullptr) return false;
    }
    int fd = platform::openFile(path, mode);
    if (fd < 0) return false;
    fd_ = fd;
    rpos_ = rlen_ = wlen_ = 0;
    filePos_ = 0;
    eof_ = readError_ = writeError_ = false;
    return true;
}

bool File::close() {
    bool ok = true;
    if (fd_ >= 0) {
        // Pending bytes must go out while the descriptor is still valid. A failed flush only
        // changes the result: the descriptor and the buffer are released all the same.
        ok = flush();
        if (!platform::closeFile(fd_)) ok = false;
        fd_ = -1;
    }
    platform::freeAligned(buf_);
    buf_ = nullptr;
    return ok;
}

void File::dropReadBuffer() {
    rpos_ = rlen_ = 0;
}

bool File::fill() {
    if (fd_ < 0) return false;
    // Reads and writes share buf_, so pending bytes must reach the file before the read below
    // overwrites them.
    if (wlen_ != 0 && !flush()) return false;
    rpos_ = rlen_ = 0;
    resync();
    long r = sysRead(fd_, buf_, kBufferSize);
    if (r < 0) {
        readError_ = true;
        return false;
    }
    if (r == 0) {
        eof_ = true;
        return false;
    }
    rlen_ = static_cast<std::size_t>(r);
    filePos_ += r;
    return true;
}

std::size_t File::read(void* dst, std::size_t n) {
    auto* out = static_cast<unsigned char*>(dst);
    std::size_t done = 0;
    while (done < n) {
        if (rpos_ == rlen_) {
            // Large reads skip the buffer once it is drained.
            if (n - done >= kBufferSize && wlen_ == 0 && fd_ >= 0) {
                resync();
                long r = sysRead(fd_, out + done, n - done);
                if (r < 0) {
                    readError_ = true;
                    break;
                }
                if (r == 0) {
                    eof_ = true;
                    break;
                }
                filePos_ += r;
                done += static_cast<std::size_t>(r);
                continue;
            }
            if (!fill()) break;
        }
        std::size_t take = rlen_ - rpos_;
        if (take > n - done) take = n - done;
        std::memcpy(out + done, buf_ + rpos_, take);
        rpos_ += take;
        done += take;
    }
    return done;
}

int File::getc() {
    if (rpos_ == rlen_ && !fill()) return -1;
    return buf_[rpos_++];
}

int File::peek() {
    if (rpos_ == rlen_ && !fill()) return -1;
    return buf_[rpos_];
}

const unsigned char* File::buffered(std::size_t* available) {
    if (rpos_ == rlen_ && !fill()) {
        *available = 0;
        return nullptr;
    }
    *available = rlen_ - rpos_;
    return buf_ + rpos_;
}

// Copies one buffered span at a time, so a line may cross a refill. With size 8 and the line
// "abcdefghij", the first call returns 7 characters and no line feed, and the next call goes on at
// "h". A size of 1 stores just the terminator and returns 0, the same result as at the end of the
// file.
std::size_t File::readLineLength(char* buf, std::size_t size) {
    if (size == 0) return 0;
    std::size_t n = 0;
    while (n + 1 < size) {
        if (rpos_ == rlen_ && !fill()) break;
        // Copy up to the next line feed in one go.
        std::size_t avail = rlen_ - rpos_;
        std::size_t room = size - 1 - n;
        if (avail > room) avail = room;
        const void* nl = std::memchr(buf_ + rpos_, '\n', avail);
        std::size_t take =
            nl ? static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - (buf_ + rpos_)) +
                     1
               : avail;
        std::memcpy(buf + n, buf_ + rpos_, take);
        rpos_ += take;
        n += take;
        if (nl) break;
    }
    buf[n] = '\0';
    return n;
}

// A short count is the one sign of trouble here, as eof_ and readError_ are left alone. Bytes
// still waiting in the write buffer are not seen.
std::size_t File::readAt(int64_t offset, void* dst, std::size_t n) const {
    if (fd_ < 0 || offset < 0) return 0;
    auto* out = static_cast<unsigned char*>(dst);
    std::size_t done = 0;
    // Set before the reads so that the next fill() or flush() puts the descriptor back at
    // filePos_. It is atomic because several threads may store it at once.
    if (platform::kPositionalReadMovesPosition) moved_.store(true, std::memory_order_relaxed);
    while (done < n) {
        const long r =
            platform::readFileAt(fd_, offset + static_cast<int64_t>(done), out + done, n - done);
        if (r <= 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

int64_t File::size() const {
    return fd_ < 0 ? -1 : platform::fileSize(fd_);
}

void File::resync() {
    if (moved_.exchange(false, std::memory_order_relaxed))
        platform::seekFile(fd_, filePos_, SEEK_SET);
}

// Unread bytes put the caller behind the descriptor, pending ones ahead of it. After a fill of
// 65536 bytes from offset 0 with 100 consumed, this gives 65536 - 65436 + 0 = 100.
int64_t File::tell() const {
    return filePos_ - static_cast<int64_t>(rlen_ - rpos_) + static_cast<int64_t>(wlen_);
}

bool File::seek(int64_t offset, int whence) {
    if (fd_ < 0) return false;
    if (wlen_ != 0 && !flush()) return false;
    int64_t target;
    if (whence == SEEK_SET) {
        target = offset;
    } else if (whence == SEEK_CUR) {
        target = tell() + offset;
    } else {
        // Finding the end moves the descriptor at once, so a failure here or a negative target has
        // to move it back to filePos_.
        int64_t end = platform::seekFile(fd_, 0, SEEK_END);
        if (end < 0) {
            platform::seekFile(fd_, filePos_, SEEK_SET);
            return false;
        }
        target = end + offset;
    }
    if (target < 0) {
        if (whence == SEEK_END) platform::seekFile(fd_, filePos_, SEEK_SET);
        return false;
    }
    // A target inside the read window only moves the window.
    int64_t windowStart = filePos_ - static_cast<int64_t>(rlen_);
    if (whence != SEEK_END && target >= windowStart && target <= filePos_) {
        rpos_ = static_cast<std::size_t>(target - windowStart);
        eof_ = false;
        return true;
    }
    int64_t r = platform::seekFile(fd_, target, SEEK_SET);
    if (r < 0) return false;
    dropReadBuffer();
    filePos_ = r;
    eof_ = false;
    return true;
}

bool File::flush() {
    // An empty buffer does not mean success: a failed flush empties it too, and close() must still
    // report that.
    if (wlen_ == 0) return !writeError_;
    if (fd_ < 0 || writeError_) {
        wlen_ = 0;
        return false;
    }
    resync();
    std::size_t off = 0;
    while (off < wlen_) {
        long w = platform::writeFile(fd_, buf_ + off, wlen_ - off);
        // Zero counts as a failure because retrying it might never end; a short write simply
        // continues from off.
        if (w <= 0) {
            writeError_ = true;
            wlen_ = 0;
            return false;
        }
        off += static_cast<std::size_t>(w);
    }
    filePos_ += static_cast<int64_t>(wlen_);
    wlen_ = 0;
    return true;
}

// Offers room but accepts nothing until commit(). With 65530 bytes pending and n = 16 only 6 are
// free, so the buffer is flushed and the span starts at buf_ again.
char* File::reserve(std::size_t n) {
    if (fd_ < 0 || writeError_ || n > kBufferSize) return nullptr;
    if (rlen_ != 0) {
        // Switching from reading to writing: put the descriptor where the caller is.
        int64_t pos = tell();
        dropReadBuffer();
        if (platform::seekFile(fd_, pos, SEEK_SET) < 0) return nullptr;
        filePos_ = pos;
    }
    if (kBufferSize - wlen_ < n && !flush()) return nullptr;
    return reinterpret_cast<char*>(buf_ + wlen_);
}

bool File::write(const void* src, std::size_t n) {
    const auto* in = static_cast<const unsigned char*>(src);
    // The direct path needs an empty read window; otherwise the descriptor may be ahead of the
    // caller, and reserve() below has to reposition it first.
    if (n >= kBufferSize && rlen_ == 0 && fd_ >= 0 && !writeError_) {
        // A large span skips the copy into the buffer: the pending bytes go first.
        if (!flush()) return false;
        resync();
        std::size_t off = 0;
        while (off < n) {
            const long w = platform::writeFile(fd_, in + off, n - off);
            if (w <= 0) {
                writeError_ = true;
                return false;
            }
            off += static_cast<std::size_t>(w);
        }
        filePos_ += static_cast<int64_t>(n);
        return true;
    }
    while (n > 0) {
        std::size_t chunk = n < kBufferSize ? n : kBufferSize;
        char* dst = reserve(chunk);
        if (dst == nullptr) return false;
        std::size_t room = kBufferSize - wlen_;
        if (chunk > room) chunk = room;
        std::memcpy(dst, in, chunk);
        commit(chunk);
        in += chunk;
        n -= chunk;
    }
    return true;
}

namespace {
int writeBytes(File& file, const unsigned char* bytes, std::size_t n, bool reversed) {
    int result = 0;
    std::size_t accepted = 0;  // bytes handed to the buffer in this call
    for (std::size_t i = 0; i < n; ++i) {
        // Reversal turns a little-endian value into big-endian output: C2 F0 31 01 in memory is
        // written as 01 31 F0 C2.
        unsigned char b = reversed ? bytes[n - 1 - i] : bytes[i];
        if (file.write(&b, 1)) {
            ++accepted;
        } else {
            showMessageBox("Error: Data Write", "DUMP");
            result = -1;
        }
    }
    // Accepted bytes were only buffered, so their failure shows up here. If a four-byte value is
    // buffered and the flush fails, four messages appear and the result is -1.
    if (accepted != 0 && !file.flush()) {
        for (std::size_t i = 0; i < accepted; ++i) showMessageBox("Error: Data Write", "DUMP");
        result = -1;
    }
    return result;
}
}  // namespace

int writeBytesReversed(File& file, const void* value, std::size_t n) {
    return writeBytes(file, static_cast<const unsigned char*>(value), n, true);
}

int writeBytesInOrder(File& file, const void* bytes, std::size_t n) {
    return writeBytes(file, static_cast<const unsigned char*>(bytes), n, false);
}

}  // namespace wavio::detail
