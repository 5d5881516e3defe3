// Sine, triangle and the sin(x)/x shape, all functions of the phase x = phase0 + step * i with
// i counted from the segment's first sample.
//
/*
 *   sine   _           triangle             DC (sin x / x)
 *         / \                 /\                    _
 *        /   \     /         /  \    /             / \
 *             \_ _/              \  /          _ _ /   \ _ _
 *                                 \/
 */
#include <cmath>

#include "constants.h"
#include "export.h"
#include "fpenv_guard.h"
#include "mathlib/libm.h"
#include "segment.h"

namespace shapegen::detail {
namespace {

// The phase is worked out from the sample index each time, never accumulated, so a chunk can start
// at any index and still get the same values.
struct PhaseRamp {
    double phase0;
    double step;  // radians per sample
};

// step = 2pi / (n / cycles): cycles 0 gives n / 0 = +inf and a step of 0.
PhaseRamp phaseRamp(const Segment& seg, const PeriodicParams& params) {
    // For 1000 samples, 4 cycles and a phase of 90 degrees, a cycle takes 250 samples, so step is
    // 2pi / 250, about 0.0251, and phase0 is pi / 2.
    return {params.phase * kDegToRad, kTwoPi / (static_cast<double>(seg.length) / params.cycles)};
}

// Full amplitude; where x is exactly 0 the value is the amplitude itself, without the offset.
template <bool Add>
void layDownSinc(const Segment& seg, const PhaseRamp& ramp, double* samples) {
    const double amplitude = seg.amplitude;
    const double offset = seg.offset;
    // Indices count from startIndex, not from the clipped first: with startIndex -10 the sample at
    // array index 0 has i = 10, so clipping does not shift the phase.
    const int64_t start = seg.startIndex;
    forSpan(seg.first, seg.last, kShapeChunk, [&](int64_t lo, int64_t hi) {
        // The phases need their own buffer because each is used again as the divisor; layDownBlock
        // overwrites its arguments with the results.
        double phase[kBlockRun], sine[kBlockRun];
        for (int64_t j0 = lo; j0 <= hi; j0 += kBlockRun) {
            // A chunk of 600 samples runs as blocks of 256, 256 and 88.
            const int len = static_cast<int>(hi - j0 + 1 < kBlockRun ? hi - j0 + 1 : kBlockRun);
            const double i0 = static_cast<double>(j0 - start);
            for (int c = 0; c < len; ++c) phase[c] = ramp.phase0 + ramp.step * runIndex(i0, c);
            wkm::sin_block(phase, sine, static_cast<size_t>(len));
            double* out = samples + j0;
            for (int c = 0; c < len; ++c) {
                const double x = phase[c];
                // Keeps 0 / 0, a NaN, out of the samples. With cycles 0 and phase 0 every sample
                // takes this branch.
                if (x == 0.0) {
                    if constexpr (Add) {
                        out[c] = out[c] + amplitude;
                    } else {
                        out[c] = amplitude;
                    }
                } else if constexpr (Add) {
                    out[c] = amplitude * sine[c] / x + out[c] + offset;
                } else {
                    out[c] = amplitude * sine[c] / x + offset;
                }
            }
        }
    });
}

// y = asin(sin(x)) over a block: the triangle's wave before scaling.
void asinOfSinBlock(const double* x, double* y, size_t n) noexcept {
    wkm::sin_block(x, y, n);
    // Works in place on the sines. The result stays within -pi/2..pi/2 and folds back past each
    // peak: x = 2 gives pi - 2, about 1.14.
    wkm::asin_block(y, y, n);
}

}  // namespace
}  // namespace shapegen::detail

using namespace shapegen::detail;

SHAPEGEN_EXPORT int32_t SHAPEGEN_CALL arbMakeWfmSine(const WfmSegment* record,
                                                     const PeriodicParams* params,
                                                     double* samples) {
    const wavekit::FpEnvGuard fpEnv;
    const Segment seg = readSegment(*record);
    const PhaseRamp ramp = phaseRamp(seg, *params);
    const double half = seg.amplitude * 0.5;
    // Has to come before the samples are written, or an insert would overwrite the tail it should
    // move.
    makeRoom(seg, samples);
    layDownSegmentBlock(
        seg, samples, [&](double i) { return ramp.phase0 + ramp.step * i; }, wkm::sin_block,
        [&](double s) { return half * s; });
    return 0;
}

SHAPEGEN_EXPORT int32_t SHAPEGEN_CALL arbMakeWfmTriangle(const WfmSegment* record,
                                                         const PeriodicParams* params,
                                                         double* samples) {
    const wavekit::FpEnvGuard fpEnv;
    const Segment seg = readSegment(*record);
    const PhaseRamp ramp = phaseRamp(seg, *params);
    const double half = seg.amplitude * 0.5;
    makeRoom(seg, samples);
    // asinOfSinBlock peaks at pi/2, so kTwoOverPi brings it to -1..+1: with amplitude 4, a = pi/4
    // gives 2 * 0.5 = 1 before the offset.
    layDownSegmentBlock(
        seg, samples, [&](double i) { return ramp.phase0 + ramp.step * i; }, asinOfSinBlock,
        [&](double a) { return half * a * kTwoOverPi; });
    return 0;
}

SHAPEGEN_EXPORT int32_t SHAPEGEN_CALL arbMakeWfmDC(const WfmSegment* record,
                                                   const PeriodicParams* params, double* samples) {
    const wavekit::FpEnvGuard fpEnv;
    const Segment seg = readSegment(*record);
    const PhaseRamp ramp = phaseRamp(seg, *params);
    makeRoom(seg, samples);
    // Insert mode takes the overwrite branch, its tail having been moved by makeRoom.
    if (seg.adds()) {
        layDownSinc<true>(seg, ramp, samples);
    } else {
        layDownSinc<false>(seg, ramp, samples);
    }
    return 0;
}
