// Text files read on all threads: the file (or the part of it a call can use) in memory, cut
// into regions that begin at line starts, so that each thread can read whole lines of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "byte_io.h"

namespace wavio::detail {

// Line reads take at most this many characters; a longer line is read in pieces.
inline constexpr std::size_t kTextPieceChars = 254;

// The pieces a line of len bytes (its line feed included, if it has one) reads as.
inline std::size_t piecesOf(std::size_t len) {
    return (len + kTextPieceChars - 1) / kTextPieceChars;
}

// The first `size` bytes of a file, read on the library's threads. Empty (data() null) when
// the memory could not be had or a read came short: the caller then reads the one-thread way.
class TextImage {
  public:
    TextImage() = default;
    ~TextImage();
    TextImage(const TextImage&) = delete;
    TextImage& operator=(const TextImage&) = delete;

    bool load(const File& file, std::size_t size);
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Region bounds over [0, size): starts[0] = 0, starts.back() = size, every start in between
// just after a line feed. At most `regions` regions; a line longer than a region's share
// makes fewer of them.
std::vector<std::size_t> lineRegions(const char* data, std::size_t size, std::size_t regions);

// Counts the pieces of a whole file as repeated line reads see them, on the library's threads,
// reading each region through its own small buffer. False when a read came short (the caller
// then counts the one-thread way).
bool countPiecesParallel(const File& file, int64_t fileSize, int64_t* pieces);

}  // namespace wavio::detail
