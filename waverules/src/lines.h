// A file's lines in one pass on the library's pool.
//
// The file is read in blocks of whole lines. A block is cut into pieces of about kPiece bytes at
// line ends (the cut depends on the file only); the pieces' lines are counted, then the pieces
// are scanned on the pool, each knowing its first line's number, and handed to the merge in
// file order. A check whose scan of a piece depends on nothing but the piece gives the findings
// of one scan from the top, at any thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "threads/thread_pool.h"

namespace rules {

inline constexpr std::size_t kPiece = std::size_t{1} << 20;
inline constexpr std::size_t kBlock = std::size_t{32} << 20;

// Where a piece lies and the number of its first line (1 = the file's first).
struct PieceSpan {
    const char* begin = nullptr;
    const char* end = nullptr;
    int64_t firstNumber = 0;
    int64_t lineCount = 0;  // its lines, a last one without a line feed included
};

// fn(number, line without its line feed, ended: it had one) for each line of the piece, until
// fn returns false.
template <class Fn>
void forEachLine(const PieceSpan& s, Fn&& fn) {
    const char* p = s.begin;
    int64_t number = s.firstNumber;
    while (p < s.end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', s.end - p));
        const char* lineEnd = nl ? nl : s.end;
        if (!fn(number++, std::string_view(p, static_cast<std::size_t>(lineEnd - p)),
                nl != nullptr))
            return;
        if (!nl) return;
        p = nl + 1;
    }
}

inline int64_t countLines(const char* p, const char* end) {
    int64_t n = 0;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
        ++n;
        if (!nl) break;
        p = nl + 1;
    }
    return n;
}

// Scans the file's lines: Piece has a PieceSpan `span`; scan(Piece&) runs on the pool,
// merge(const Piece&) in file order and returns false to stop. What a merge keeps of a piece's
// text must be copied: the block is reused.
template <class Piece, class Scan, class Merge>
void scanLines(std::FILE* file, Scan&& scan, Merge&& merge) {
    // A small file takes a buffer of its size (and a byte, to see its end in one read).
    std::size_t capacity = kBlock;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size >= 0 && static_cast<unsigned long>(size) < kBlock)
            capacity = static_cast<std::size_t>(size) + 1;
    }
    std::rewind(file);
    const std::unique_ptr<char[]> storage(new char[capacity]);
    const std::span<char> buf(storage.get(), capacity);
    std::vector<Piece> pieces;
    std::size_t kept = 0;  // bytes of an unfinished line at the start of buf
    int64_t number = 1;
    namespace th = wavekit::threads;
    for (;;) {
        const std::size_t got = std::fread(buf.data() + kept, 1, buf.size() - kept, file);
        const std::size_t size = kept + got;
        const bool last = got < buf.size() - kept;
        if (size == 0) return;
        std::size_t whole = size;  // the block's bytes that end in a line feed
        if (!last) {
            while (whole > 0 && buf[whole - 1] != '\n') --whole;
            // A block without a line end holds part of a line longer than any the formats
            // read: scanned as it is, it ends with a line that has no line feed.
            if (whole == 0) whole = size;
        }
        const char* end = buf.data() + whole;
        pieces.clear();
        for (const char* p = buf.data(); p < end;) {
            const char* cut = end;
            if (static_cast<std::size_t>(end - p) > kPiece) {
                const char* nl = static_cast<const char*>(std::memchr(
                    p + kPiece - 1, '\n', static_cast<std::size_t>(end - p) - kPiece + 1));
                if (nl) cut = nl + 1;
            }
            Piece s;
            s.span.begin = p;
            s.span.end = cut;
            pieces.push_back(std::move(s));
            p = cut;
        }
        th::parallelFor(pieces.size(), 4, [&](std::size_t b, std::size_t e) {
            for (std::size_t k = b; k < e; ++k)
                pieces[k].span.lineCount = countLines(pieces[k].span.begin, pieces[k].span.end);
        });
        for (Piece& s : pieces) {
            s.span.firstNumber = number;
            number += s.span.lineCount;
        }
        th::parallelFor(pieces.size(), 1, [&](std::size_t b, std::size_t e) {
            for (std::size_t k = b; k < e; ++k) scan(pieces[k]);
        });
        for (const Piece& s : pieces)
            if (!merge(s)) return;
        if (last) return;
        kept = size - whole;
        std::memmove(buf.data(), buf.data() + whole, kept);
    }
}

// Blanks and line ends trimmed: ' ' and '\t' in front, those and '\r', '\n' behind.
inline std::string_view trimLine(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// A line for a message: trimmed, control characters as '?', 40 bytes at most.
inline std::string shortLine(std::string_view line) {
    line = trimLine(line);
    std::string out;
    for (char c : line.substr(0, 40)) out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    if (line.size() > 40) out += "...";
    return out;
}

// A whole number for a message (std::to_string would bring a table of the C++ library's into the
// exports).
inline std::string decimal(int64_t n) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
    return buf;
}

}  // namespace rules
