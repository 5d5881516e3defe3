/*
 * Turns a record into a Segment with clipped bounds, and opens the gap that insert mode then
 * overwrites.
 */
#include "segment.h"

#include <algorithm>
#include <cstring>

namespace shapegen::detail {

Segment readSegment(const WfmSegment& record) {
    Segment seg;
    seg.mode = record.mode;
    seg.amplitude = record.amplitude;
    seg.offset = record.offset;
    seg.startIndex = record.startIndex;
    seg.endIndex = record.endIndex;
    seg.totalLength = record.totalLength;
    // Widened before subtracting, so extreme indices cannot overflow 32 bits.
    seg.length = static_cast<int64_t>(record.endIndex) - record.startIndex + 1;
    seg.first = std::max<int64_t>(record.startIndex, 0);
    seg.last = std::min<int64_t>(record.endIndex, static_cast<int64_t>(record.totalLength) - 1);
    return seg;
}

void makeRoom(const Segment& seg, double* samples) {
    if (!seg.inserts() || !seg.withinContract()) return;
    // For start 2, end 4, total 10, samples 2..6 move to 5..9 and the old last three drop off.
    const int64_t count = static_cast<int64_t>(seg.totalLength) - seg.endIndex - 1;
    if (count <= 0) return;
    std::memmove(samples + seg.endIndex + 1, samples + seg.startIndex,
                 static_cast<size_t>(count) * sizeof(double));
}

}  // namespace shapegen::detail
