// Square and pulse: two-level waves placed in whole samples. Every value depends only on the
// position p within the period, so one period is computed and then repeated by copying.

/* Square, positions within one period of N samples:
 *
 *   high      _____________
 *            /             \
 *   low     /               \__________
 *           0  Rn           T1  T2      N
 *           rise  plateau Dn   fall  low
 *
 * Pulse:
 *
 *   far               __________
 *                    /          \
 *   base ___________/            \________
 *        0    delay  E1          E2  E3     N
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "constants.h"
#include "export.h"
#include "fpenv_guard.h"
#include "mathlib/libm.h"
#include "numeric.h"
#include "segment.h"

namespace shapegen::detail {
namespace {

// u in [0, 1) across the edge; the sine-shaped edge has zero slope at both ends.
inline double risingEdge(double u, bool sineShaped) {
    return sineShaped ? u - wkm::sin(kTwoPi * u) * kInvTwoPi : u;
}

inline double fallingEdge(double u, bool sineShaped) {
    return sineShaped ? 1.0 - u + wkm::sin(kTwoPi * u) * kInvTwoPi : 1.0 - u;
}

inline double edgeLength(double time10to90, int32_t shape) {
    return time10to90 * (shape == 0 ? kLinearEdgeFactor : kSineEdgeFactor);
}

// Values shared by both shapes, from n and the parameters.
struct Timing {
    double period;  // P, unrounded
    int32_t n;      // N = round(P)
    int32_t start;  // K, position of the segment's first sample
    double rise;    // R, unrounded whole edge lengths
    double fall;    // F
    int32_t riseN;  // Rn
    int32_t fallN;  // Fn
};

Timing timing(const Segment& seg, double cycles, double phase, double riseTime, double fallTime,
              int32_t riseShape, int32_t fallShape) {
    Timing t;
    t.period = static_cast<double>(seg.length) / cycles;
    t.n = roundHalfUp(t.period);
    t.start = roundHalfUp(phase * kDegToPeriod * t.period);
    t.rise = edgeLength(riseTime, riseShape);
    t.fall = edgeLength(fallTime, fallShape);
    t.riseN = roundHalfUp(t.rise);
    t.fallN = roundHalfUp(t.fall);
    return t;
}

struct SquareWave {
    int32_t riseN, t1, t2, fallN;
    double low, high, amplitude;
    bool riseSine, fallSine;

    double at(int32_t p) const {
        if (0 <= p && p < riseN) {
            return low + amplitude * risingEdge(static_cast<double>(p) / riseN, riseSine);
        }
        if (riseN <= p && p < t1) return high;
        if (t1 <= p && p < t2) {
            return low +
                   amplitude * fallingEdge(static_cast<double>(wrapSub(p, t1)) / fallN, fallSine);
        }
        return low;
    }
};

struct PulseWave {
    int32_t delay, e1, e2, e3, riseN, fallN;
    double base, swing;  // swing = direction * amplitude
    bool riseSine, fallSine;

    double at(int32_t p) const {
        if (0 <= p && p < delay) return base;
        if (delay <= p && p < e1) {
            return base +
                   swing * risingEdge(static_cast<double>(wrapSub(p, delay)) / riseN, riseSine);
        }
        if (e1 <= p && p < e2) return base + swing;
        if (e2 <= p && p < e3) {
            return base +
                   swing * fallingEdge(static_cast<double>(wrapSub(p, e2)) / fallN, fallSine);
        }
        return base;
    }
};

// Once the positions run through whole periods, samples[j] = samples[j - span] for any span that
// is a multiple of the period. The span doubles up to about this many samples, so the source of
// each copy is still in cache.
constexpr int64_t kCopySpan = 4096;

// Lays the wave down with positions p = K mod N, K mod N + 1, ... (the remainder taking the
// sign of the dividend): a negative K gives a run of negative positions first, then the
// positions cycle through 0 .. |N|-1. N must not be 0.
template <bool Add, class Wave>
void layPeriodic(const Segment& seg, double* samples, int32_t n, int32_t k, const Wave& wave) {
    const int64_t period = n < 0 ? -static_cast<int64_t>(n) : n;
    const int64_t p0 = static_cast<int64_t>(k) % n;
    int64_t j = seg.first;
    const int64_t last = seg.last;
    int64_t q = p0 + (seg.first - seg.startIndex);  // position before the remainder

    for (; j <= last && q < 0; ++j, ++q) {
        const double v = wave.at(static_cast<int32_t>(q));
        if constexpr (Add) {
            samples[j] = v + samples[j];
        } else {
            samples[j] = v;
        }
    }
    if (j > last) return;

    int64_t pos = q % period;
    if constexpr (Add) {
        for (; j <= last; ++j) {
            samples[j] = wave.at(static_cast<int32_t>(pos)) + samples[j];
            if (++pos == period) pos = 0;
        }
    } else {
        const int64_t direct = std::min(period, last - j + 1);
        for (int64_t c = 0; c < direct; ++c, ++j) {
            samples[j] = wave.at(static_cast<int32_t>(pos));
            if (++pos == period) pos = 0;
        }
        int64_t span = period;
        while (j <= last) {
            const int64_t len = std::min(span, last - j + 1);
            std::memcpy(samples + j, samples + j - span, static_cast<size_t>(len) * sizeof(double));
            j += len;
            if (span < kCopySpan) span *= 2;
        }
    }
}

template <class Wave>
int32_t layWave(const Segment& seg, double* samples, const Timing& t, const Wave& wave) {
    // A period that rounds to no sample has no positions: leave the array as it is.
    if (t.n == 0) return 0;
    makeRoom(seg, samples);
    if (seg.empty()) return 0;
    if (seg.adds()) {
        layPeriodic<true>(seg, samples, t.n, t.start, wave);
    } else {
        layPeriodic<false>(seg, samples, t.n, t.start, wave);
    }
    return 0;
}

}  // namespace
}  // namespace shapegen::detail

using namespace shapegen::detail;

SHAPEGEN_EXPORT int32_t SHAPEGEN_CALL arbMakeWfmSquare(const WfmSegment* record,
                                                       const SquareParams* params,
                                                       double* samples) {
    const wavekit::FpEnvGuard fpEnv;
    const Segment seg = readSegment(*record);
    const SquareParams& sp = *params;
    const Timing t =
        timing(seg, sp.cycles, sp.phase, sp.riseTime, sp.fallTime, sp.riseShape, sp.fallShape);
    // The duty cycle shares out the part of the period the (unrounded) edges leave free.
    const int32_t plateau =
        roundHalfUp((((t.period * 0.5 - t.rise * 0.5) - t.fall * 0.5) * (sp.duty * kPercent)) * 2);
    const double half = seg.amplitude * 0.5;
    SquareWave wave;
    wave.riseN = t.riseN;
    wave.fallN = t.fallN;
    wave.t1 = wrapAdd(t.riseN, std::max(plateau, 0));
    wave.t2 = wrapAdd(wave.t1, t.fallN);
    wave.low = seg.offset - half;
    wave.high = seg.offset + half;
    wave.amplitude = seg.amplitude;
    wave.riseSine = sp.riseShape != 0;
    wave.fallSine = sp.fallShape != 0;
    return layWave(seg, samples, t, wave);
}

SHAPEGEN_EXPORT int32_t SHAPEGEN_CALL arbMakeWfmPulse(const WfmSegment* record,
                                                      const PulseParams* params, double* samples) {
    const wavekit::FpEnvGuard fpEnv;
    const Segment seg = readSegment(*record);
    const PulseParams& pp = *params;
    const Timing t =
        timing(seg, pp.cycles, pp.phase, pp.riseTime, pp.fallTime, pp.riseShape, pp.fallShape);
    const int32_t plateau = roundHalfUp(pp.width - t.rise * 0.5 - t.fall * 0.5);
    PulseWave wave;
    wave.delay = pp.delay;
    wave.riseN = t.riseN;
    wave.fallN = t.fallN;
    wave.e1 = wrapAdd(pp.delay, t.riseN);
    wave.e2 = wrapAdd(wave.e1, std::max(plateau, 0));
    wave.e3 = wrapAdd(wave.e2, t.fallN);
    if (pp.polarity == 0) {
        wave.base = seg.offset - seg.amplitude * 0.5;
        wave.swing = seg.amplitude;
    } else {
        wave.base = seg.offset + seg.amplitude * 0.5;
        wave.swing = -seg.amplitude;
    }
    wave.riseSine = pp.riseShape != 0;
    wave.fallSine = pp.fallShape != 0;
    return layWave(seg, samples, t, wave);
}
