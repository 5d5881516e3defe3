// The segment frame every shape shares: reading the record, the insert move, and the clipped
// index range that keeps every access inside samples[0 .. totalLength-1].
//
// Modes: 2 adds, 3 inserts (move the tail, then overwrite), anything else overwrites. The shape
// units pick the add or write form once per call (a template parameter), never per sample.
#pragma once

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

// The frame's per-sample loop for the shapes of the form shape(i) + offset:
//   write: samples[j] = shape(i) + offset
//   add:   samples[j] = shape(i) + samples[j] + offset
// with i = j - startIndex as a double.
template <bool Add, class Shape>
inline void layDown(const Segment& seg, double* samples, const Shape& shape) {
    const double offset = seg.offset;
    const int64_t start = seg.startIndex;
    forSpan(seg.first, seg.last, kShapeChunk, [&](int64_t lo, int64_t hi) {
        for (int64_t j = lo; j <= hi; ++j) {
            const double v = shape(static_cast<double>(j - start));
            if constexpr (Add) {
                samples[j] = v + samples[j] + offset;
            } else {
                samples[j] = v + offset;
            }
        }
    });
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
