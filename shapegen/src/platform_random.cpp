/*
 * Steps the calling thread's generator state in place, after compile-time checks that the jump
 * forms agree with repeated single steps.
 */
#include "platform_random.h"

#include <ctime>

#include "state.h"

namespace shapegen::detail {

static_assert(lcgAdvance(1u, lcgJump(1)) == lcgNext(1u));
static_assert(
    lcgAdvance(12345u, lcgJump(9)) ==
    lcgNext(lcgNext(lcgNext(lcgNext(lcgNext(lcgNext(lcgNext(lcgNext(lcgNext(12345u))))))))));

// Zero steps must leave a state unchanged: 1 * state + 0.
static_assert(lcgJumpBy(0).multiplier == 1u && lcgJumpBy(0).increment == 0u);
// Nine is binary 1001, so the squaring loop both applies and skips a power.
static_assert(lcgJumpBy(9).multiplier == lcgJump(9).multiplier &&
              lcgJumpBy(9).increment == lcgJump(9).increment);
static_assert(lcgJumpBy(1000).multiplier == lcgJump(1000).multiplier &&
              lcgJumpBy(1000).increment == lcgJump(1000).increment);

uint32_t reseedThreadRandom() {
    ThreadState& ts = threadState();
    // Where no calendar clock is available time() gives -1: a constant seed, still valid.
    ts.randomState = ts.fixedSeed ? ts.seed : static_cast<uint32_t>(std::time(nullptr));
    return ts.randomState;
}

void storeThreadRandom(uint32_t state) {
    threadState().randomState = state;
}

int32_t drawThreadRandom() {
    ThreadState& ts = threadState();
    // Stepping comes before output: state 1 becomes 2745024, which yields 41.
    ts.randomState = lcgNext(ts.randomState);
    return lcgOutput(ts.randomState);
}

void setThreadNoiseSeed(bool fixed, uint32_t seed) {
    ThreadState& ts = threadState();
    // Leaves randomState alone, so a new seed takes effect at the next reseed.
    ts.fixedSeed = fixed;
    ts.seed = seed;
}

}  // namespace shapegen::detail
