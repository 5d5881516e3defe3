// Linear frequency sweeps. Unlike the other shapes they write a run that starts at array index
// 0, whatever the segment says; the segment's indices only place the insert move.
//
//   |||| | | |  |   |    (rising: the phase is w0 * i + k * i^2 / 2)
#include <algorithm>
#include <cmath>

#include "constants.h"
#include "export.h"
#include "fpenv_guard.h"
#include "mathlib/libm.h"
#include "numeric.h"
#include "parallel.h"
#include "segment.h"

namespace shapegen::detail {
namespace {

template <bool Add>
void layRun(double* samples, uint32_t runLength, double half, double offset, double w0, double k) {
    forSpan(0, static_cast<int64_t>(runLength) - 1, kShapeChunk, [&](int64_t lo, int64_t hi) {
        double run[kBlockRun];  // the phases, then their sines
        for (int64_t i0 = lo; i0 <= hi; i0 += kBlockRun) {
            const int len = static_cast<int>(std::min(kBlockRun, hi - i0 + 1));
            const double x0 = static_cast<double>(i0);
            for (int c = 0; c < len; ++c) {
                const double x = runIndex(x0, c);
                run[c] = x * (w0 + k * x * 0.5);
            }
            wkm::sin_block(run, run, static_cast<size_t>(len));
            double* out = samples + i0;
            for (int c = 0; c < len; ++c) {
                const double v = half * run[c];
                if constexpr (Add) {
                    out[c] = v + out[c] + offset;
                } else {
                    out[c] = v + offset;
                }
            }
        }
    });
}

// n is the run length the frequencies are spread over; the run itself stops at the end of the
// array.
int32_t laySweep(const WfmSegment& record, double clock, double startFrequency,
                 double stopFrequency, uint32_t n, double* samples) {
    const Segment seg = readSegment(record);
    const double inv = 1 / clock;
    const double a = startFrequency * inv;  // cycles per sample
    const double b = stopFrequency * inv;
    const double half = seg.amplitude * 0.5;
    makeRoom(seg, samples);
    const double k = (b - a) * kSweepTwoPi / static_cast<double>(n);  // radians per sample^2
    const double w0 = a * kSweepTwoPi;
    const uint32_t runLength =
        std::min<uint32_t>(n, static_cast<uint32_t>(std::max<int32_t>(seg.totalLength, 0)));
    if (seg.adds()) {
        layRun<true>(samples, runLength, half, seg.offset, w0, k);
    } else {
        layRun<false>(samples, runLength, half, seg.offset, w0, k);
    }
    return 0;
}

}  // namespace
}  // namespace shapegen::detail

using namespace shapegen::detail;

SHAPEGEN_EXPORT int32_t SHAPEGEN_CALL arbMakeWfmSweep(const WfmSegment* record, const double* clock,
                                                      const SweepParams* params, double* samples) {
    const wavekit::FpEnvGuard fpEnv;
    // trunc(trunc(clock) * sweepTime + 0.5), both truncations unsigned.
    const uint32_t n =
        truncToUint32(static_cast<double>(truncToUint32(*clock)) * params->sweepTime + 0.5);
    return laySweep(*record, *clock, params->startFrequency, params->stopFrequency, n, samples);
}

SHAPEGEN_EXPORT int32_t SHAPEGEN_CALL arbMakeWfmSweep_T(const WfmSegment* record,
                                                        const double* clock,
                                                        const SweepParams* params,
                                                        double* samples) {
    const wavekit::FpEnvGuard fpEnv;
    // Reads startFrequency and stopFrequency only: callers may pass a two-field block.
    return laySweep(*record, *clock, params->startFrequency, params->stopFrequency,
                    static_cast<uint32_t>(record->totalLength), samples);
}
