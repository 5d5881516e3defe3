// White and pink noise from the per-thread 15-bit generator, reseeded at every call.
//
// White: each sample is the mean of nine uniform values in -1..+1. The nine draws are computed
// from the sample's starting state with precomputed jumps (state_m = A_m * state + C_m), so they
// do not wait on one another; the values are exactly those of nine steps in a row.
#include "constants.h"
#include "export.h"
#include "platform_random.h"
#include "segment.h"

namespace shapegen::detail {
namespace {

// r * (1 / 32767) covers 0..1 inclusive, the uniform value -1..+1.
inline double uniform(uint32_t state) {
    return (static_cast<double>(lcgOutput(state)) * kInvRandMax - 0.5) * 2;
}

constexpr LcgJump kJump1 = lcgJump(1), kJump2 = lcgJump(2), kJump3 = lcgJump(3),
                  kJump4 = lcgJump(4), kJump5 = lcgJump(5), kJump6 = lcgJump(6),
                  kJump7 = lcgJump(7), kJump8 = lcgJump(8), kJump9 = lcgJump(9);

template <bool Add>
uint32_t layWhite(const Segment& seg, double* samples, uint32_t state) {
    const double half = seg.amplitude * 0.5;
    const double offset = seg.offset;
    for (int64_t j = seg.first; j <= seg.last; ++j) {
        // Summed in draw order.
        double sum = uniform(lcgAdvance(state, kJump1));
        sum += uniform(lcgAdvance(state, kJump2));
        sum += uniform(lcgAdvance(state, kJump3));
        sum += uniform(lcgAdvance(state, kJump4));
        sum += uniform(lcgAdvance(state, kJump5));
        sum += uniform(lcgAdvance(state, kJump6));
        sum += uniform(lcgAdvance(state, kJump7));
        sum += uniform(lcgAdvance(state, kJump8));
        sum += uniform(lcgAdvance(state, kJump9));
        state = lcgAdvance(state, kJump9);
        if constexpr (Add) {
            samples[j] = sum * kNinth * half + samples[j] + offset;
        } else {
            samples[j] = sum * kNinth * half + offset;
        }
    }
    return state;
}

// One draw per sample through the fixed filter bank; the filter starts from zero every call.
// The output is not normalised.
uint32_t layPink(const Segment& seg, double* samples, uint32_t state) {
    const double half = seg.amplitude * 0.5;
    const double offset = seg.offset;
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (int64_t j = seg.first; j <= seg.last; ++j) {
        state = lcgNext(state);
        const double w = uniform(state);
        b0 = b0 * kPinkB0Pole + w * kPinkB0Gain;
        b1 = w * kPinkB1Gain + b1 * kPinkB1Pole;
        b2 = b2 * kPinkB2Pole + w * kPinkB2Gain;
        b3 = w * kPinkB3Gain + b3 * kPinkB3Pole;
        b4 = w * kPinkB4Gain + b4 * kPinkB4Pole;
        b5 = b5 * kPinkB5Pole - w * kPinkB5Gain;
        const double pink = w * kPinkDirect + b6 + b5 + b4 + b3 + b2 + b1 + b0;
        b6 = w * kPinkB6Gain;
        samples[j] = pink * half + offset;
    }
    return state;
}

}  // namespace
}  // namespace shapegen::detail

using namespace shapegen::detail;

SHAPEGEN_EXPORT int32_t SHAPEGEN_CALL arbMakeWfmNoise(const WfmSegment* record,
                                                      const NoiseParams* params, double* samples) {
    const Segment seg = readSegment(*record);
    uint32_t state = reseedThreadRandom();
    makeRoom(seg, samples);
    if (seg.adds()) {
        // Add mode always adds white noise, whatever noiseType holds.
        state = layWhite<true>(seg, samples, state);
    } else if (params->noiseType == SHAPEGEN_NOISE_WHITE) {
        state = layWhite<false>(seg, samples, state);
    } else if (params->noiseType == SHAPEGEN_NOISE_PINK) {
        state = layPink(seg, samples, state);
    } else {
        return -1;  // after an insert the tail has moved and the segment keeps its old contents
    }
    storeThreadRandom(state);
    return 0;
}

SHAPEGEN_EXPORT void SHAPEGEN_CALL arbSetNoiseSeed(int32_t fixed, uint32_t seed) {
    setThreadNoiseSeed(fixed != 0, seed);
}
