// White and pink noise from the per-thread 15-bit generator, reseeded at every call.
//
// White: each sample is the mean of nine uniform values in -1..+1. The nine draws are computed
// from the sample's starting state with precomputed jumps (state_m = A_m * state + C_m), so they
// do not wait on one another, and four samples run side by side; the values are exactly those
// of the draws made one after the other.
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "constants.h"
#include "export.h"
#include "fpenv_guard.h"
#include "platform_random.h"
#include "segment.h"

namespace shapegen::detail {
namespace {

// r * (1 / 32767) covers 0..1 inclusive, the uniform value -1..+1.
inline double uniform(uint32_t state) {
    return (static_cast<double>(lcgOutput(state)) * kInvRandMax - 0.5) * 2;
}

// kJump[m]: m steps at once.
constexpr auto kJump = [] {
    std::array<LcgJump, 37> jumps{};
    for (unsigned m = 0; m < jumps.size(); ++m) jumps[m] = lcgJump(m);
    return jumps;
}();

// The sum of one sample's nine uniform values, the draws that follow `state`.
inline double nineDraws(uint32_t state) {
    // Summed in draw order.
    double sum = uniform(lcgAdvance(state, kJump[1]));
    sum += uniform(lcgAdvance(state, kJump[2]));
    sum += uniform(lcgAdvance(state, kJump[3]));
    sum += uniform(lcgAdvance(state, kJump[4]));
    sum += uniform(lcgAdvance(state, kJump[5]));
    sum += uniform(lcgAdvance(state, kJump[6]));
    sum += uniform(lcgAdvance(state, kJump[7]));
    sum += uniform(lcgAdvance(state, kJump[8]));
    sum += uniform(lcgAdvance(state, kJump[9]));
    return sum;
}

template <bool Add>
inline void storeWhite(double* sample, double sum, double half, double offset) {
    if constexpr (Add) {
        *sample = sum * kNinth * half + *sample + offset;
    } else {
        *sample = sum * kNinth * half + offset;
    }
}

#if defined(__SSE2__)
// Four samples at a time, lane l starting nine steps after lane l - 1. The lanes run the very
// same double operations as the scalar code (exact int-to-double conversion, multiply,
// subtract, multiply, add), so the bits are the same; only the order of independent work
// changes.
// Low 32 bits of states * multiplier, lane by lane.
inline __m128i mulLow32(__m128i a, __m128i m) {
    const __m128i even = _mm_mul_epu32(a, m);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), m);
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

struct Uniform4 {
    __m128d lo, hi;
};

inline Uniform4 uniform4(__m128i states, const LcgJump& jump) {
    const __m128i next =
        _mm_add_epi32(mulLow32(states, _mm_set1_epi32(static_cast<int32_t>(jump.multiplier))),
                      _mm_set1_epi32(static_cast<int32_t>(jump.increment)));
    const __m128i r = _mm_and_si128(_mm_srli_epi32(next, 16), _mm_set1_epi32(32767));
    const __m128d scale = _mm_set1_pd(kInvRandMax), half = _mm_set1_pd(0.5), two = _mm_set1_pd(2.0);
    const __m128d lo = _mm_cvtepi32_pd(r);
    const __m128d hi = _mm_cvtepi32_pd(_mm_shuffle_epi32(r, _MM_SHUFFLE(1, 0, 3, 2)));
    return {_mm_mul_pd(_mm_sub_pd(_mm_mul_pd(lo, scale), half), two),
            _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(hi, scale), half), two)};
}

template <bool Add>
inline void store2(double* out, __m128d sum, double half, double offset) {
    __m128d v = _mm_mul_pd(_mm_mul_pd(sum, _mm_set1_pd(kNinth)), _mm_set1_pd(half));
    if constexpr (Add) v = _mm_add_pd(v, _mm_loadu_pd(out));
    _mm_storeu_pd(out, _mm_add_pd(v, _mm_set1_pd(offset)));
}

template <bool Add>
uint32_t layWhite(const Segment& seg, double* samples, uint32_t state) {
    const double half = seg.amplitude * 0.5;
    const double offset = seg.offset;
    int64_t j = seg.first;
    for (; j + 3 <= seg.last; j += 4) {
        const __m128i states = _mm_setr_epi32(static_cast<int32_t>(state),
                                              static_cast<int32_t>(lcgAdvance(state, kJump[9])),
                                              static_cast<int32_t>(lcgAdvance(state, kJump[18])),
                                              static_cast<int32_t>(lcgAdvance(state, kJump[27])));
        Uniform4 sum = uniform4(states, kJump[1]);  // summed in draw order
        for (unsigned d = 2; d <= 9; ++d) {
            const Uniform4 u = uniform4(states, kJump[d]);
            sum.lo = _mm_add_pd(sum.lo, u.lo);
            sum.hi = _mm_add_pd(sum.hi, u.hi);
        }
        store2<Add>(samples + j, sum.lo, half, offset);
        store2<Add>(samples + j + 2, sum.hi, half, offset);
        state = lcgAdvance(state, kJump[36]);
    }
    for (; j <= seg.last; ++j) {
        storeWhite<Add>(samples + j, nineDraws(state), half, offset);
        state = lcgAdvance(state, kJump[9]);
    }
    return state;
}
#else
template <bool Add>
uint32_t layWhite(const Segment& seg, double* samples, uint32_t state) {
    const double half = seg.amplitude * 0.5;
    const double offset = seg.offset;
    for (int64_t j = seg.first; j <= seg.last; ++j) {
        storeWhite<Add>(samples + j, nineDraws(state), half, offset);
        state = lcgAdvance(state, kJump[9]);
    }
    return state;
}
#endif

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
    const wavekit::FpEnvGuard fpEnv;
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
    const wavekit::FpEnvGuard fpEnv;
    setThreadNoiseSeed(fixed != 0, seed);
}
