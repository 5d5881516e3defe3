// ThreadState: the only values the library keeps between calls, one copy per thread.
//
//   randomState   the 15-bit generator's state; reseeded at the start of every noise call,
//                 left where the call's last draw put it.
//   fixedSeed     set by arbSetNoiseSeed: when true, noise calls seed with `seed` instead of the
//                 calendar time.
//
// Being thread_local, nothing here needs a lock: concurrent noise calls in different threads
// draw independent sequences.
#pragma once

#include <cstdint>

namespace shapegen::detail {

struct ThreadState {
    uint32_t randomState = 1;
    bool fixedSeed = false;
    uint32_t seed = 0;
};

ThreadState& threadState();

}  // namespace shapegen::detail
