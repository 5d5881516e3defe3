// Splitting a large job of the file formats across the library's worker pool.
//
// parallelFor(count, minChunk, fn) calls fn(begin, end) for consecutive ranges that cover
// [0, count) exactly once, from the calling thread and the pool's workers. The ranges are taken
// from a shared counter, so their order of execution is unspecified: each fn owns its range and
// writes only what belongs to it. A job below two minimum chunks, a thread setting of 1 or a
// call from inside a range runs as one call of fn on the calling thread.
#pragma once

#include <cstddef>

#include "threads/thread_pool.h"

namespace wavio::detail {

// The number of threads a call may use now (1 when the library runs on one thread).
inline unsigned fileThreadCount() {
    return wavekit::threads::threadBudget();
}

template <class Fn>
void parallelFor(std::size_t count, std::size_t minChunk, Fn&& fn) {
    wavekit::threads::parallelFor(count, minChunk, fn);
}

}  // namespace wavio::detail
