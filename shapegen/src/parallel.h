// Index ranges shared out over the library's worker pool. Every shape value depends only on its
// own index (and noise on a generator state computed for it), so a chunk gives the same doubles
// as the one-thread loop over the same indices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "threads/thread_pool.h"

namespace shapegen::detail {

// Smallest chunks: shapes with a library function per sample, and plain memory passes.
inline constexpr size_t kShapeChunk = 4096;
inline constexpr size_t kMemoryChunk = 1 << 16;

// fn(lo, hi) over the inclusive range [first, last] in chunks of at least minChunk indices whose
// offsets from first are multiples of grain. A short range is one call on the calling thread.
template <class F>
void forSpan(int64_t first, int64_t last, size_t minChunk, F&& fn, size_t grain = 1) {
    if (first > last) return;
    const size_t count = static_cast<size_t>(last - first + 1);
    wavekit::threads::parallelFor(
        count, minChunk,
        [&](size_t b, size_t e) {
            fn(first + static_cast<int64_t>(b), first + static_cast<int64_t>(e) - 1);
        },
        grain);
}

}  // namespace shapegen::detail
