// Pieces shared by the two instrument formats (function-generator and legacy 12-bit): the
// double-to-integer truncation of their sample codes and the loop that reads one big-endian
// 16-bit word per point.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "../byte_io.h"
#include "../parallel_records.h"

namespace wavio::formats {

// Truncation toward zero. Out-of-range values and NaN give INT32_MIN, which is what the
// processor's truncating conversion yields for them, so such samples encode to a fixed word
// instead of undefined behaviour.
inline int32_t truncateToInt32(double x) {
    return (x > -2147483649.0 && x < 2147483648.0) ? static_cast<int32_t>(x) : INT32_MIN;
}

// Reads `count` sample words and hands them to the decoder, with the result rules of both
// loaders. Per point, as a stdio loop would do it:
//   - the file is already at its end before the read: result 3;
//   - the read returns nothing: result 4, and the point repeats the last word read;
//   - a read that returns one byte replaces the first byte of the word (the second stays).
// The result is the last of these conditions met, starting from `result`. Points before any
// byte of a word came hold the decoder's blank value (0.0, markers 0): nothing undefined is
// decoded.
//
// Decoder: run(bytes, k, i) decodes k words starting at point i; blank(i) stores the blank
// point.
//
// Whole words are decoded straight from File's buffer. The end flag is never set while bytes
// are buffered, so the per-point end test cannot fire inside such a run.
// Writes `count` two-byte words into File's buffer: encode(dst, i, k) stores the words of points
// i to i + k - 1 at dst. False once a flush failed.
//
// The first span ends at a file offset that is a multiple of the buffer size, so every later
// flush writes one whole aligned block. On page-cache file systems with large folios (ext4)
// misaligned 64 KiB writes after a small header cost about half again as much, in the write
// and in the next truncation of the file.
template <class Encode>
bool writeSampleWords(detail::File& file, int32_t count, Encode encode) {
    constexpr std::size_t kBlock = detail::File::kBufferSize;
    if (count <= 0) return true;
    const std::size_t n = static_cast<std::size_t>(count);
    std::size_t span = kBlock - static_cast<std::size_t>(file.tell()) % kBlock;
    // The first span fills the buffer to the boundary; the threads write whole runs from there.
    const std::size_t head = std::min(n, span / 2);
    const std::size_t stop = detail::splitRecords(n - head) && span % 2 == 0 ? head : n;
    for (std::size_t i = 0; i < stop;) {
        std::size_t k = span / 2 < n - i ? span / 2 : n - i;
        span = kBlock;
        if (k == 0) continue;  // a single byte to the boundary: no alignment then
        char* dst = file.reserve(2 * k);
        if (dst == nullptr) return false;
        encode(reinterpret_cast<unsigned char*>(dst), i, k);
        file.commit(2 * k);
        i += k;
    }
    if (stop < n) return detail::writeRecordsParallel(file, stop, n - stop, 2, encode);
    return true;
}

// The decoder of both formats: each big-endian word of the buffer goes through
// decodeWord(word, sample, marker1, marker2) into the caller's arrays.
template <class DecodeWord>
struct WordDecoder {
    double* samples;
    int32_t* marker1;
    int32_t* marker2;
    DecodeWord decodeWord;

    void run(const unsigned char* p, std::size_t k, std::size_t start) {
        double* __restrict s = samples + start;
        int32_t* __restrict m1 = marker1 + start;
        int32_t* __restrict m2 = marker2 + start;
        for (std::size_t j = 0; j < k; ++j)
            decodeWord(static_cast<uint16_t>((p[2 * j] << 8) | p[2 * j + 1]), s[j], m1[j], m2[j]);
    }
    void blank(std::size_t i) {
        samples[i] = 0.0;
        marker1[i] = 0;
        marker2[i] = 0;
    }
};

// Spelled out for compilers without aggregate deduction (clang 14).
template <class DecodeWord>
WordDecoder(double*, int32_t*, int32_t*, DecodeWord) -> WordDecoder<DecodeWord>;

template <class Decoder>
int32_t readSampleWords(detail::File& file, int32_t count, int32_t result, Decoder& decoder) {
    if (count <= 0) return result;
    const std::size_t n = static_cast<std::size_t>(count);
    unsigned char word[2] = {0, 0};
    bool haveWord = false;
    std::size_t i = 0;
    // The whole words in the file go to the threads; the loop below takes what is left as it
    // would have, with the last of them as the word read last.
    const int64_t start = file.tell();
    const int64_t whole = (file.size() - start) / 2;
    const auto take = static_cast<std::size_t>(std::clamp<int64_t>(whole, 0, count));
    if (detail::splitRecords(take)) {
        auto run = [&](const unsigned char* p, std::size_t k, std::size_t at) {
            decoder.run(p, k, at);
        };
        const int64_t end = start + static_cast<int64_t>(2 * take);
        if (detail::decodeRecordsParallel(file, start, take, 2, run) &&
            file.readAt(end - 2, word, 2) == 2 && file.seek(end, SEEK_SET)) {
            haveWord = true;
            i = take;
        }  // else the file is still at the first word: the loop reads them all
    }
    while (i < n) {
        std::size_t avail = 0;
        const unsigned char* p = file.buffered(&avail);
        if (avail >= 2) {
            std::size_t k = avail / 2;
            if (k > n - i) k = n - i;
            decoder.run(p, k, i);
            word[0] = p[2 * k - 2];
            word[1] = p[2 * k - 1];
            haveWord = true;
            file.consume(2 * k);
            i += k;
            continue;
        }
        if (avail == 1) {
            // A word split across two buffer fills, or the odd last byte of the file.
            file.read(word, 2);
            haveWord = true;
            decoder.run(word, 1, i);
            ++i;
            continue;
        }
        // Nothing more can be read (end of file or read error). This point's read returned
        // nothing (4, after 3 when the end was already known), and so does every later one.
        result = 4;
        for (; i < n; ++i) {
            if (haveWord) {
                decoder.run(word, 1, i);
            } else {
                decoder.blank(i);
            }
        }
    }
    return result;
}

}  // namespace wavio::formats
