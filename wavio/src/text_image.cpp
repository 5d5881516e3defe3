/*
 * Loads text in 1 MiB blocks on the pool's threads, cuts text into regions at line starts and
 * counts line pieces. Each block or span has a single writer, so the parallel ranges share just
 * one atomic flag, lowered when a read comes short and checked before the results are used.
 * lineRegions works on bytes already in memory, while countPiecesParallel reads the file itself
 * and needs no TextImage.
 */
#include "text_image.h"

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

TextImage::~TextImage() {
    std::free(data_);
}

bool TextImage::load(const File& file, std::size_t size) {
    // A repeated load releases the earlier text first, and size_ stays 0 until every block has
    // arrived.
    std::free(data_);
    size_ = 0;
    // An empty text still asks for one byte, since malloc(0) may return null and would look like a
    // failure.
    data_ = static_cast<char*>(std::malloc(size ? size : 1));
    if (data_ == nullptr) return false;
    std::atomic<bool> whole{true};
    const std::size_t blocks = (size + kReadBlock - 1) / kReadBlock;
    parallelFor(blocks, 1, [&](std::size_t b, std::size_t e) {
        for (std::size_t k = b; k < e; ++k) {
            std::size_t off = k * kReadBlock;
            std::size_t n = size - off < kReadBlock ? size - off : kReadBlock;
            if (file.readAt(static_cast<int64_t>(off), data_ + off, n) != n)
                whole.store(false, std::memory_order_relaxed);
        }
    });
    if (!whole.load()) {
        std::free(data_);
        data_ = nullptr;
        return false;
    }
    size_ = size;
    return true;
}

std::vector<std::size_t> lineRegions(const char* data, std::size_t size, std::size_t regions) {
    std::vector<std::size_t> starts{0};
    if (regions == 0) regions = 1;
    // The + 1 keeps share at least 1, so k * share - 1 cannot wrap below zero when there are more
    // regions than bytes. With size 100 and 4 regions, share is 26 and the searches cover bytes 25
    // to 50, 51 to 76 and 77 to 99.
    const std::size_t share = size / regions + 1;
    // Each nominal start moves to just after the first line feed at or after the byte before
    // it, searched no further than the next nominal start: a long line merges regions.
    for (std::size_t k = 1; k < regions; ++k) {
        std::size_t from = k * share - 1, to = (k + 1) * share - 1;
        if (to > size) to = size;
        if (from < starts.back()) from = starts.back();
        if (from >= to) continue;
        const char* nl = findLineFeed(data + from, data + to);
        if (nl == nullptr) continue;
        std::size_t s = static_cast<std::size_t>(nl - data) + 1;
        // A line feed that is the last byte starts no region, as nothing follows it.
        if (s > starts.back() && s < size) starts.push_back(s);
    }
    starts.push_back(size);
    return starts;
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
        if (s.first < 0) continue;
        // The line ending at this block's first line feed may have begun blocks earlier, so its
        // length is known only here. A line from byte 1048500 to its line feed at 1048999 crosses
        // the first block bound: its 500 bytes make 2 pieces, where counting its parts of 76 and
        // 424 bytes separately would give 3.
        count += static_cast<int64_t>(piecesOf(static_cast<std::size_t>(s.first + 1 - lineStart)));
        count += s.inner;
        lineStart = s.last + 1;
    }
    if (lineStart < fileSize)
        count += static_cast<int64_t>(piecesOf(static_cast<std::size_t>(fileSize - lineStart)));
    *pieces = count;
    return true;
}

}  // namespace wavio::detail
