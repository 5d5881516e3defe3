// Block shapes (sinc, exponential rise and decay, Lorentz) and the multi-tone.
//
// The block shapes cut the segment into blocks of M samples and draw one copy per block, c
// counting 0 .. M-1 within it:
//
/*
 *   sinc       _            exp rise   .----   exp decay  \         Lorentz    /\
 *         _/\_/ \_/\_                  /                   '----          __/  \__
 *         main lobe at c = M / 2
 */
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

// Blocks r = 0, 1, ... while r < cycles (a fractional cycles gives a last, partial block), each
// cut at endIndex. value(c) includes the offset; add mode adds it onto the old sample. Samples
// no block reaches keep their contents.
// Writes the samples of [from, to] (within [seg.first, seg.last]) that the blocks reach.
template <bool Add, class Value>
void layBlocksWithin(const Segment& seg, double* samples, int32_t blockLength, double cycles,
                     const Value& value, int64_t from, int64_t to) {
    // Blocks wholly below `from` (below index 0 for a record outside the contract) are skipped,
    // not walked.
    for (int64_t r = (from - seg.startIndex) / blockLength; static_cast<double>(r) < cycles; ++r) {
        const int64_t blockStart = seg.startIndex + r * blockLength;
        if (blockStart > seg.endIndex || blockStart > to) break;
        const int64_t blockEnd = std::min<int64_t>(blockStart + blockLength - 1, seg.endIndex);
        const int64_t lo = std::max(blockStart, from);
        const int64_t hi = std::min(blockEnd, to);
        double c = static_cast<double>(lo - blockStart);
        for (int64_t j = lo; j <= hi; ++j, c += 1.0) {
            const double v = value(c);
            if constexpr (Add) {
                samples[j] = v + samples[j];
            } else {
                samples[j] = v;
            }
        }
    }
}

template <bool Add, class Value>
void layBlocks(const Segment& seg, double* samples, int32_t blockLength, double cycles,
               const Value& value) {
    if (blockLength <= 0 || seg.empty()) return;
    forSpan(seg.first, seg.last, kShapeChunk, [&](int64_t lo, int64_t hi) {
        layBlocksWithin<Add>(seg, samples, blockLength, cycles, value, lo, hi);
    });
}

template <class Value>
void layBlocksSegment(const Segment& seg, double* samples, int32_t blockLength, double cycles,
                      const Value& value) {
    if (seg.adds()) {
        layBlocks<true>(seg, samples, blockLength, cycles, value);
    } else {
        layBlocks<false>(seg, samples, blockLength, cycles, value);
    }
}

// The exponential of both shapes: e(c) = exp(-t / tau) taken as 2^(t * (-1 / tau) * log2 e),
// t = c * dt with dt = 1 / (M * (1 / cycles)).
template <bool Rise>
int32_t exponential(const WfmSegment& record, const ExpParams& params, double* samples) {
    const Segment seg = readSegment(record);
    const double invCycles = 1 / params.cycles;
    const int32_t blockLength = truncToInt32(static_cast<double>(seg.length) * invCycles);
    makeRoom(seg, samples);
    if (params.timeConstant == 0.0) return 0;
    const double dt = 1 / (static_cast<double>(blockLength) * invCycles);
    const double rate = -1 / params.timeConstant;
    const double amplitude = seg.amplitude;
    const double offset = seg.offset;
    layBlocksSegment(seg, samples, blockLength, params.cycles, [&](double c) {
        const double e = wkm::pow(2.0, c * dt * rate * kLog2E);
        if constexpr (Rise) {
            return (1 - e) * amplitude + offset;
        } else {
            return e * amplitude + offset;
        }
    });
    return 0;
}

// Tones are summed per sample in tone order over short runs of samples: the same doubles as
// accumulating tone by tone over the whole segment, with a small local sum instead of a
// temporary array, and the old samples intact for add mode.
constexpr int64_t kToneRun = 256;

template <bool Add>
void layTones(const Segment& seg, double* samples, int32_t count, double f0, double df,
              double half) {
    const double n = static_cast<double>(seg.length);
    const double tones = static_cast<double>(count);
    const double offset = seg.offset;
    // Chunks start on a run boundary, so each run is the one-thread run.
    forSpan(
        seg.first, seg.last, kShapeChunk,
        [&](int64_t from, int64_t to) {
            double sum[kToneRun];
            double tone[kToneRun];  // one tone's phases, then its sines
            for (int64_t j0 = from; j0 <= to; j0 += kToneRun) {
                const int len = static_cast<int>(std::min(kToneRun, to - j0 + 1));
                const double i0 = static_cast<double>(j0);
                std::fill(sum, sum + len, 0.0);
                for (int32_t k = 0; k < count; ++k) {
                    const double f = f0 + static_cast<double>(k) * df;
                    const double omega = kTwoPi / (n / (n * f));
                    for (int c = 0; c < len; ++c) tone[c] = omega * runIndex(i0, c);
                    wkm::sin_block(tone, tone, static_cast<size_t>(len));
                    for (int c = 0; c < len; ++c) sum[c] += tone[c];
                }
                double* out = samples + j0;
                for (int c = 0; c < len; ++c) {
                    const double v = half * sum[c] / tones + offset;
                    if constexpr (Add) {
                        out[c] = v + out[c];
                    } else {
                        out[c] = v;
                    }
                }
            }
        },
        kToneRun);
}

}  // namespace
}  // namespace shapegen::detail

using namespace shapegen::detail;

SHAPEGEN_EXPORT int32_t SHAPEGEN_CALL arbMakeWfmSinc(const WfmSegment* record,
                                                     const SincParams* params, double* samples) {
    const wavekit::FpEnvGuard fpEnv;
    const Segment seg = readSegment(*record);
    const int32_t blockLength = truncToInt32(static_cast<double>(seg.length) / params->cycles);
    const double half = seg.amplitude * 0.5;
    // zeroCrossings 0: M / 0 = inf and a step of 0, so every sample is the peak.
    const double step =
        kTwoPi / (static_cast<double>(blockLength) / static_cast<double>(params->zeroCrossings));
    const int32_t centre = blockLength / 2;
    const double offset = seg.offset;
    makeRoom(seg, samples);
    layBlocksSegment(seg, samples, blockLength, params->cycles, [&](double c) {
        const double x = (c - centre) * step;
        if (x == 0.0) return half + offset;
        return half * wkm::sin(x) / x + offset;
    });
    return 0;
}

SHAPEGEN_EXPORT int32_t SHAPEGEN_CALL arbMakeWfmExpRise(const WfmSegment* record,
                                                        const ExpParams* params, double* samples) {
    const wavekit::FpEnvGuard fpEnv;
    return exponential<true>(*record, *params, samples);
}

SHAPEGEN_EXPORT int32_t SHAPEGEN_CALL arbMakeWfmExpDecay(const WfmSegment* record,
                                                         const ExpParams* params, double* samples) {
    const wavekit::FpEnvGuard fpEnv;
    return exponential<false>(*record, *params, samples);
}

SHAPEGEN_EXPORT int32_t SHAPEGEN_CALL arbMakeWfmLorentz(const WfmSegment* record,
                                                        const double* clock,
                                                        const LorentzParams* params,
                                                        double* samples) {
    const wavekit::FpEnvGuard fpEnv;
    const Segment seg = readSegment(*record);
    const int32_t blockLength = truncToInt32(static_cast<double>(seg.length) / params->cycles);
    const double half = seg.amplitude * 0.5;
    const double centre = params->centre * *clock;  // in samples
    const double width = params->halfWidth * *clock;
    const double invWidth = 1 / width;
    const double halfBlock = static_cast<double>(blockLength / 2);
    const double offset = seg.offset;
    makeRoom(seg, samples);
    if (width == 0.0) {
        layBlocksSegment(seg, samples, blockLength, params->cycles,
                         [&](double) { return half + offset; });
    } else {
        layBlocksSegment(seg, samples, blockLength, params->cycles, [&](double c) {
            const double u = c + halfBlock - centre;
            return half / (1 + wkm::pow(u * invWidth, 2.0)) + offset;
        });
    }
    return 0;
}

// The second name of the Lorentz export: the same entry point, not a wrapper. A DLL gets it
// from the .def file (an alias cannot name the decorated __stdcall symbol).
#if !defined(_WIN32)
SHAPEGEN_EXPORT int32_t SHAPEGEN_CALL arbMakeWfmLorentz_T(const WfmSegment* record,
                                                          const double* clock,
                                                          const LorentzParams* params,
                                                          double* samples)
    __attribute__((alias("arbMakeWfmLorentz")));
#endif

SHAPEGEN_EXPORT int32_t SHAPEGEN_CALL arbMakeWfmMultiTone(const WfmSegment* record,
                                                          const double* clock,
                                                          const ToneParams* params,
                                                          double* samples) {
    const wavekit::FpEnvGuard fpEnv;
    const Segment seg = readSegment(*record);
    const double inv = 1 / *clock;
    const double f0 = params->startFrequency * inv;  // cycles per sample
    const double df = params->stepFrequency * inv;
    const int32_t count = wrapAdd(
        truncToInt32((params->stopFrequency - params->startFrequency) / params->stepFrequency), 1);
    // No tone (stop more than a step below start, a zero step): nothing to normalise by.
    if (count < 1) return 0;
    const double half = seg.amplitude * 0.5;
    makeRoom(seg, samples);
    if (seg.adds()) {
        layTones<true>(seg, samples, count, f0, df, half);
    } else {
        layTones<false>(seg, samples, count, f0, df, half);
    }
    return 0;
}
