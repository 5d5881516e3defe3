// The segment frame every shape shares: reading the record, the insert move, and the clipped
// index range that keeps every access inside samples[0 .. totalLength-1].
//
// Modes: 2 adds, 3 inserts (move the tail, then overwrite), anything else overwrites. The shape
// units pick the add or write form once per call (a template parameter), never per sample.
#pragma once

#include <cstddef>
#include <cstdint>

#include "export.h"
#include "parallel.h"

namespace shapegen::detail {

struct Segment {
    int32_t mode = 0;
    double amplitude = 0.0;
    double offset = 0.0;
    int32_t startIndex = 0;
    int32_t endIndex = 0;
    int32_t totalLength = 0;
    // n of the record, endIndex - startIndex + 1 (may be <= 0 for a record outside the contract).
    int64_t length = 0;
    // The part of [startIndex, endIndex] inside [0, totalLength); empty when first > last.
    int64_t first = 0;
    int64_t last = -1;

    bool adds() const { return mode == SHAPEGEN_MODE_ADD; }
    bool inserts() const { return mode == SHAPEGEN_MODE_INSERT; }
    bool withinContract() const {
        return startIndex >= 0 && startIndex <= endIndex && endIndex < totalLength;
    }
    bool empty() const { return first > last; }
};

Segment readSegment(const WfmSegment& record);

// Insert mode: move the totalLength - endIndex - 1 samples from startIndex up to endIndex + 1
// in one overlap-safe move. Does nothing in the other modes and for a record outside the
// contract (there is no well-defined tail to move).
void makeRoom(const Segment& seg, double* samples);

// Index i0 + c of a run as a double, with i0 the run's first index already converted. The sum
// is exact (indices are integers far below 2^53), so it is the double of the 64-bit index itself;
// but it converts a 32-bit count, which 32-bit x86 does in an SSE2 register, where a 64-bit
// integer goes through the x87 unit and memory for every sample.
inline double runIndex(double i0, int c) {
    return i0 + static_cast<double>(c);
}

// The frame's per-sample loop for the shapes of the form shape(i) + offset:
//   write: samples[j] = shape(i) + offset
//   add:   samples[j] = shape(i) + samples[j] + offset
// with i = j - startIndex as a double.
template <bool Add, class Shape>
inline void layDown(const Segment& seg, double* samples, const Shape& shape) {
    const double offset = seg.offset;
    const int64_t start = seg.startIndex;
    forSpan(seg.first, seg.last, kShapeChunk, [&](int64_t lo, int64_t hi) {
        double i = static_cast<double>(lo - start);
        for (int64_t j = lo; j <= hi; ++j, i += 1.0) {
            const double v = shape(i);
            if constexpr (Add) {
                samples[j] = v + samples[j] + offset;
            } else {
                samples[j] = v + offset;
            }
        }
    });
}

// The same loop for shapes of the form post(f(arg(i))) with f an elementary function in block
// form: the arguments of a run of kBlockRun samples, f over the run, then the samples, with the
// same values as post(f(arg(i))) sample by sample.
constexpr int64_t kBlockRun = 256;
template <bool Add, class Arg, class Post>
inline void layDownBlock(const Segment& seg, double* samples, const Arg& arg,
                         void (*block)(const double*, double*, size_t) noexcept, const Post& post) {
    const double offset = seg.offset;
    const int64_t start = seg.startIndex;
    forSpan(seg.first, seg.last, kShapeChunk, [&](int64_t lo, int64_t hi) {
        double run[kBlockRun];
        for (int64_t j0 = lo; j0 <= hi; j0 += kBlockRun) {
            const int len = static_cast<int>(hi - j0 + 1 < kBlockRun ? hi - j0 + 1 : kBlockRun);
            const double i0 = static_cast<double>(j0 - start);
            for (int c = 0; c < len; ++c) run[c] = arg(runIndex(i0, c));
            block(run, run, static_cast<size_t>(len));
            double* out = samples + j0;
            for (int c = 0; c < len; ++c) {
                const double v = post(run[c]);
                if constexpr (Add) {
                    out[c] = v + out[c] + offset;
                } else {
                    out[c] = v + offset;
                }
            }
        }
    });
}

template <class Arg, class Post>
inline void layDownSegmentBlock(const Segment& seg, double* samples, const Arg& arg,
                                void (*block)(const double*, double*, size_t) noexcept,
                                const Post& post) {
    if (seg.adds()) {
        layDownBlock<true>(seg, samples, arg, block, post);
    } else {
        layDownBlock<false>(seg, samples, arg, block, post);
    }
}

template <class Shape>
inline void layDownSegment(const Segment& seg, double* samples, const Shape& shape) {
    if (seg.adds()) {
        layDown<true>(seg, samples, shape);
    } else {
        layDown<false>(seg, samples, shape);
    }
}

}  // namespace shapegen::detail
