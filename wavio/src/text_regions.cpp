/*
 * Cuts a text file into regions of whole lines that threads can read independently, and counts the
 * pieces of a file's lines. BlockRegions::read fetches block k through the caller's ReadBuffer,
 * then reads on until the block's last line is complete. Neighbouring blocks find their shared
 * bound by the same rule, so they meet without exchanging anything. countPiecesParallel instead
 * keeps one span per fixed block and joins the spans in file order.
 */
#include "text_regions.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "parallel.h"

namespace wavio::detail {

namespace {
constexpr std::size_t kReadBlock = std::size_t{1} << 20;

const char* findLineFeed(const char* p, const char* end) {
    return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
}
}  // namespace

ReadBuffer::~ReadBuffer() {
    std::free(data_);
}

bool ReadBuffer::read(const File& file, std::size_t at, std::size_t n, std::size_t offset) {
    if (offset + n > cap_) {
        // At least doubling keeps repeated appends cheap, and realloc carries the earlier bytes
        // over; if it fails, the old block and cap_ remain valid. Growth can move the data, which
        // is why BlockRegions::read keeps offsets across reads, not pointers.
        const std::size_t want = std::max(offset + n, cap_ * 2);
        char* grown = static_cast<char*>(std::realloc(data_, want));
        if (grown == nullptr) return false;
        data_ = grown;
        cap_ = want;
    }
    return file.readAt(static_cast<int64_t>(at), data_ + offset, n) == n;
}

std::size_t regionBlock(std::size_t n) {
    // Aims at about eight blocks per thread, but none under 256 KiB. With 4 threads, 64 MiB gives
    // blocks of 2097153 bytes, while 1 MiB would give 32769 and is raised to 262144.
    return std::max<std::size_t>(n / (fileThreadCount() * 8) + 1, std::size_t{1} << 18);
}

const char* BlockRegions::read(const File& file, std::size_t k, ReadBuffer& buf, std::size_t* begin,
                               std::size_t* end, bool* failed) const {
    constexpr std::size_t kStep = std::size_t{1} << 16;
    *begin = *end = 0;
    *failed = false;
    // Later blocks begin one byte early, so that a line feed just before the nominal start counts
    // and the line after it belongs to this block. With base 0, block 100 and size 250, the ranges
    // are 0 to 98, 99 to 198 and 199 to 249.
    const std::size_t from = k == 0 ? base : base + k * block - 1;
    const std::size_t edge = std::min(size, base + (k + 1) * block - 1);
    if (from >= edge) return nullptr;
    if (!buf.read(file, from, edge - from, 0)) {
        *failed = true;
        return nullptr;
    }
    std::size_t start = 0;
    if (k != 0) {
        const char* nl = findLineFeed(buf.data(), buf.data() + (edge - from));
        // No line starts here: the region before reads on across this block. Null with *failed
        // false means an empty region, not an error.
        if (nl == nullptr) return nullptr;
        start = static_cast<std::size_t>(nl - buf.data()) + 1;
    }
    // The end: after the first line feed at or past the edge.
    std::size_t have = edge - from, stop = size - from;
    while (from + have < size) {
        const std::size_t more = std::min(kStep, size - from - have);
        if (!buf.read(file, from + have, more, have)) {
            *failed = true;
            return nullptr;
        }
        const char* nl = findLineFeed(buf.data() + have, buf.data() + have + more);
        have += more;
        if (nl != nullptr) {
            // The next region that is not empty starts after this same line feed. Without one,
            // stop keeps its first value and the region runs to size.
            stop = static_cast<std::size_t>(nl - buf.data()) + 1;
            break;
        }
    }
    // Happens when the only line feed found is the last byte before size, so no line follows it.
    if (start >= stop) return nullptr;
    *begin = from + start;
    *end = from + stop;
    return buf.data() + start;
}

bool countPiecesParallel(const File& file, int64_t fileSize, int64_t* pieces) {
    if (fileSize <= 0) {
        *pieces = 0;
        return true;
    }
    const auto size = static_cast<std::size_t>(fileSize);
    const std::size_t regions = (size + kReadBlock - 1) / kReadBlock;
    // Per region: the first and the last line feed, and the pieces of the lines between them.
    struct Span {
        int64_t first = -1, last = -1;
        int64_t inner = 0;
    };
    std::unique_ptr<Span[]> spans(new Span[regions]);
    std::atomic<bool> whole{true};
    parallelFor(regions, 1, [&](std::size_t b, std::size_t e) {
        std::unique_ptr<char[]> buf(new char[kReadBlock]);
        for (std::size_t k = b; k < e; ++k) {
            const std::size_t off = k * kReadBlock;
            const std::size_t n = size - off < kReadBlock ? size - off : kReadBlock;
            if (file.readAt(static_cast<int64_t>(off), buf.get(), n) != n) {
                whole.store(false, std::memory_order_relaxed);
                return;
            }
            const char* p = buf.get();
            const char* end = p + n;
            const char* nl = findLineFeed(p, end);
            Span s;
            if (nl != nullptr) {
                // With line feeds at bytes 9, 19 and 29 of the first block, first is 9, last is 29
                // and inner is 2, for the lines at 10 to 19 and 20 to 29.
                s.first = static_cast<int64_t>(off) + (nl - p);
                const char* lineStart = nl + 1;
                while (const char* q = findLineFeed(lineStart, end)) {
                    s.inner +=
                        static_cast<int64_t>(piecesOf(static_cast<std::size_t>(q + 1 - lineStart)));
                    lineStart = q + 1;
                }
                s.last = static_cast<int64_t>(off) + (lineStart - 1 - p);
            }
            spans[k] = s;
        }
    });
    if (!whole.load()) return false;
    int64_t count = 0, lineStart = 0;
    for (std::size_t k = 0; k < regions; ++k) {
        const Span& s = spans[k];
        // A block without a line feed lies inside one line; lineStart stays put, and a later block
        // or the tail counts its bytes.
        if (s.first < 0) continue;
        count += static_cast<int64_t>(piecesOf(static_cast<std::size_t>(s.first + 1 - lineStart)));
        count += s.inner;
        lineStart = s.last + 1;
    }
    // The last line may lack a line feed: a file of 600 bytes with none at all is counted here
    // alone, as 3 pieces.
    if (lineStart < fileSize)
        count += static_cast<int64_t>(piecesOf(static_cast<std::size_t>(fileSize - lineStart)));
    *pieces = count;
    return true;
}

}  // namespace wavio::detail
