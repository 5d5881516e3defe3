// The per-thread 15-bit pseudo-random generator: the classic linear congruential step
//   state = state * 214013 + 2531011 (mod 2^32), result = (state >> 16) & 32767.
// The noise unit copies the state into a local for its loop and stores it back afterwards.
#pragma once

#include <cstdint>

namespace shapegen::detail {

inline constexpr uint32_t kLcgMultiplier = 214013u;
inline constexpr uint32_t kLcgIncrement = 2531011u;

constexpr uint32_t lcgNext(uint32_t state) {
    return state * kLcgMultiplier + kLcgIncrement;
}

constexpr int32_t lcgOutput(uint32_t state) {
    return static_cast<int32_t>((state >> 16) & 32767u);
}

// m steps at once: state_m = multiplier * state + increment (mod 2^32). Lets a caller compute
// several draws from one state in parallel instead of as a chain.
struct LcgJump {
    uint32_t multiplier;
    uint32_t increment;
};

constexpr LcgJump lcgJump(unsigned steps) {
    LcgJump j{1u, 0u};
    for (unsigned s = 0; s < steps; ++s) {
        j = {j.multiplier * kLcgMultiplier, j.increment * kLcgMultiplier + kLcgIncrement};
    }
    return j;
}

// Any number of steps at once, by repeated squaring of the one-step map.
constexpr LcgJump lcgJumpBy(uint64_t steps) {
    LcgJump acc{1u, 0u};
    LcgJump p{kLcgMultiplier, kLcgIncrement};
    for (; steps != 0; steps >>= 1) {
        if (steps & 1)
            acc = {acc.multiplier * p.multiplier, acc.increment * p.multiplier + p.increment};
        p = {p.multiplier * p.multiplier, p.increment * p.multiplier + p.increment};
    }
    return acc;
}

constexpr uint32_t lcgAdvance(uint32_t state, const LcgJump& j) {
    return j.multiplier * state + j.increment;
}

// Seeds the calling thread's generator for one noise call: the fixed seed if one is set, else
// the calendar time in whole seconds. Returns the new state.
uint32_t reseedThreadRandom();

void storeThreadRandom(uint32_t state);

// One draw from the calling thread's generator, 0..32767.
int32_t drawThreadRandom();

void setThreadNoiseSeed(bool fixed, uint32_t seed);

}  // namespace shapegen::detail
