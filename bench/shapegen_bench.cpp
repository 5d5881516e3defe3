// shapegen over 4,000,000 samples, each shape beside a hand-written loop of the same formula in
// this binary. The loops are checked bit for bit against the library before anything is timed.
// The sine-class shapes also run on one thread (_library_1thread) and beside the hand loop with
// the C library's sin (_hand_glibc, the baseline; timed only).
#include <benchmark/benchmark.h>
#include <wavekit/shapegen.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mathlib/libm.h"

namespace {

// Renders each waveform shape by library call and by plain loop, and times the two separately.
// Every row goes through benchShape, which first has checkSameBits compare both renderings and
// then repeats runLibrary or runHand on one buffer. Both runners take the segment from
// overwriteAll and share the parameter constants, so the two sides get equal input. The sine
// function is a template argument, which lets one loop serve as bit-exact reference and as
// baseline. Thread count and noise seed are library settings, made before the calls they affect.
constexpr int32_t kSamples = 4'000'000;

WfmSegment overwriteAll() {
    WfmSegment seg;
    seg.mode = SHAPEGEN_MODE_OVERWRITE;
    // Peak to peak: the loops halve it to 0.8, so with the offset the output stays within -0.75 to
    // 0.85.
    seg.amplitude = 1.6;
    seg.offset = 0.05;
    seg.startIndex = 0;
    // Both ends are inclusive; the loops take endIndex - startIndex + 1 as the length.
    seg.endIndex = kSamples - 1;
    seg.totalLength = kSamples;
    return seg;
}

const PeriodicParams kSine{1234.5, 17.0};
const SquareParams kSquare{1000.0, 30.0, 50.0, 80.0, 80.0, 1, 1};
const double kClock = 1.0e6;
const SweepParams kSweep{1000.0, 200000.0, 0.0};
const ToneParams kTones{1000.0, 10000.0, 1000.0};  // 10 tones
const NoiseParams kWhite{0.0, SHAPEGEN_NOISE_WHITE};
// Shared by the library and handWhite; from different seeds the noise could not match bit for bit.
constexpr uint32_t kSeed = 4242;

// ---- hand-written loops: the formulas as plain per-sample code ----
// Sin is the elementary function: the libraries' (checked bit for bit) or the C library's (the
// baseline, timed only: its last bits differ now and then).
using SinFn = double (*)(double);
double libcSin(double x) {
    return std::sin(x);
}

template <SinFn Sin>
void handSine(const WfmSegment& s, const PeriodicParams& p, double* a) {
    const double n = s.endIndex - s.startIndex + 1;
    const double half = s.amplitude * 0.5;
    const double phase0 = p.phase * 0.017453292522222223;
    // Angle per sample: 4,000,000 samples over 1234.5 cycles is about 3240.18 samples per cycle.
    // Rewriting the nested division as one product may change the last bits and fail the
    // comparison.
    const double step = 6.283185307 / (n / p.cycles);
    for (int32_t j = s.startIndex; j <= s.endIndex; ++j) {
        a[j] = half * Sin(phase0 + step * (j - s.startIndex)) + s.offset;
    }
}

template <SinFn Sin>
double rising(double u, int shape) {
    // The sine edge starts and ends with zero slope: u = 0.25 gives about 0.091, u = 0.5 gives
    // 0.5.
    return shape == 0 ? u : u - Sin(6.283185307 * u) * 0.15915494309644432;
}

template <SinFn Sin>
double falling(double u, int shape) {
    // Mirrors rising: on a sine edge u = 0.25 gives about 0.909.
    return shape == 0 ? 1 - u : 1 - u + Sin(6.283185307 * u) * 0.15915494309644432;
}

template <SinFn Sin>
void handSquare(const WfmSegment& s, const SquareParams& sp, double* a) {
    const int n = s.endIndex - s.startIndex + 1;
    const double P = n / sp.cycles;
    // floor(x + 0.5) rounds to whole samples. Positions wrap at the whole period N, while the
    // start position and plateau are derived from the unrounded P.
    const int N = int(std::floor(P + 0.5));
    // Degrees become a starting position: 30 degrees of a 4000-sample period is 333.
    const int K = int(std::floor(sp.phase * 0.002777777777777778 * P + 0.5));
    // The edge is longer than the given time: 80 becomes 100 samples for a linear edge and about
    // 165.9 for a sine edge.
    const double R = sp.riseTime * (sp.riseShape == 0 ? 1.25 : 2.073878);
    const double F = sp.fallTime * (sp.fallShape == 0 ? 1.25 : 2.073878);
    const int Rn = int(std::floor(R + 0.5)), Fn = int(std::floor(F + 0.5));
    // Length of the high plateau. With P = 4000, sine edges of 80 and a duty of 50 it is
    // floor(1834.09 + 0.5) = 1834.
    const int Dn = int(std::floor((((P * 0.5 - R * 0.5) - F * 0.5) * (sp.duty * 0.01)) * 2 + 0.5));
    // A negative plateau counts as zero, which keeps T1 from falling below Rn. In the same example
    // the rise takes 166 samples, the fall starts at 2000 and the low part at 2166.
    const int T1 = Rn + (Dn > 0 ? Dn : 0), T2 = T1 + Fn;
    const double H = s.amplitude * 0.5, low = s.offset - H, high = s.offset + H;
    int p = K;
    for (int32_t j = s.startIndex; j <= s.endIndex; ++j) {
        // Wraps at the end of a period and also brings in a start position beyond one period.
        p = p % N;
        double v;
        // An edge of zero samples has an empty range, so its division by Rn or Fn is never
        // reached.
        if (0 <= p && p < Rn) {
            v = low + s.amplitude * rising<Sin>(double(p) / Rn, sp.riseShape);
        } else if (Rn <= p && p < T1) {
            v = high;
        } else if (T1 <= p && p < T2) {
            v = low + s.amplitude * falling<Sin>(double(p - T1) / Fn, sp.fallShape);
        } else {
            v = low;
        }
        a[j] = v;
        p = p + 1;
    }
}

template <SinFn Sin>
void handSweepT(const WfmSegment& s, double clock, const SweepParams& sp, double* a) {
    const double inv = 1 / clock;
    const double fa = sp.startFrequency * inv, fb = sp.stopFrequency * inv;
    const unsigned N = unsigned(s.totalLength);
    // Angular frequency gained per sample. The factor ends in 308, against 307 in the other loops;
    // unifying them may change the last bits.
    const double k = (fb - fa) * 6.283185308 / N;
    const double w0 = fa * 6.283185308;
    const double H = s.amplitude * 0.5;
    // The phase accumulates a steadily changing frequency, hence the half on the quadratic term.
    // The loop covers totalLength samples from index 0, which here is the whole segment.
    for (unsigned i = 0; i < N; ++i) a[i] = H * Sin(i * (w0 + k * i * 0.5)) + s.offset;
}

// Clear, accumulate tone by tone over the segment, then scale.
template <SinFn Sin>
void handMultiTone(const WfmSegment& s, double clock, const ToneParams& tp, double* a) {
    const double inv = 1 / clock;
    const double f0 = tp.startFrequency * inv, df = tp.stepFrequency * inv;
    // Both end tones count: (10000 - 1000) / 1000 is 9, and one more gives 10.
    const int count = int((tp.stopFrequency - tp.startFrequency) / tp.stepFrequency) + 1;
    const double n = s.endIndex - s.startIndex + 1;
    const double H = s.amplitude * 0.5;
    // Needed because the tones are added with +=, and the buffer may still hold an earlier run's
    // output.
    for (int32_t j = s.startIndex; j <= s.endIndex; ++j) a[j] = 0;
    for (int k = 0; k < count; ++k) {
        // n cancels out mathematically, leaving 2*pi times the tone's frequency; the long form
        // matters for the rounding.
        const double w = 6.283185307 / (n / (n * (f0 + k * df)));
        for (int32_t j = s.startIndex; j <= s.endIndex; ++j) a[j] += Sin(w * j);
    }
    // Each sine lies in [-1, 1], so dividing by the count keeps the result within half the
    // amplitude of the offset.
    for (int32_t j = s.startIndex; j <= s.endIndex; ++j) a[j] = H * a[j] / count + s.offset;
}

// Nine draws in a row from the 15-bit generator per sample.
void handWhite(const WfmSegment& s, uint32_t seed, double* a) {
    uint32_t state = seed;
    auto draw = [&state] {
        // The state wraps modulo 2 to the 32nd; bits 16 to 30 form the draw, 0 to 32767.
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 32767u);
    };
    const double H = s.amplitude * 0.5;
    for (int32_t j = s.startIndex; j <= s.endIndex; ++j) {
        double sum = 0;
        // A draw of 0 maps to -1 and 32767 to about 1. Averaging nine of them crowds the samples
        // towards the offset.
        for (int d = 0; d < 9; ++d) sum += (draw() * 3.051850947599719e-05 - 0.5) * 2;
        a[j] = sum * 0.1111111111111111 * H + s.offset;
    }
}

// ---- the pairs ----

enum Shape { kSineShape, kSquareShape, kSweepShape, kMultiToneShape, kWhiteShape };

void runLibrary(Shape shape, double* a) {
    const WfmSegment seg = overwriteAll();
    switch (shape) {
        case kSineShape:
            arbMakeWfmSine(&seg, &kSine, a);
            break;
        case kSquareShape:
            arbMakeWfmSquare(&seg, &kSquare, a);
            break;
        case kSweepShape:
            arbMakeWfmSweep_T(&seg, &kClock, &kSweep, a);
            break;
        case kMultiToneShape:
            arbMakeWfmMultiTone(&seg, &kClock, &kTones, a);
            break;
        case kWhiteShape:
            // Reseeding before each call makes every repetition produce the same noise.
            arbSetNoiseSeed(1, kSeed);
            arbMakeWfmNoise(&seg, &kWhite, a);
            break;
    }
}

template <SinFn Sin>
void runHand(Shape shape, double* a) {
    const WfmSegment seg = overwriteAll();
    switch (shape) {
        case kSineShape:
            handSine<Sin>(seg, kSine, a);
            break;
        case kSquareShape:
            handSquare<Sin>(seg, kSquare, a);
            break;
        case kSweepShape:
            handSweepT<Sin>(seg, kClock, kSweep, a);
            break;
        case kMultiToneShape:
            handMultiTone<Sin>(seg, kClock, kTones, a);
            break;
        case kWhiteShape:
            handWhite(seg, kSeed, a);
            break;
    }
}

// A benchmark that is not comparing equal results measures nothing.
void checkSameBits(Shape shape) {
    // The fill values differ, so a sample that either side leaves unwritten shows up as a
    // mismatch.
    std::vector<double> lib(kSamples, 9.0), hand(kSamples, -9.0);
    runLibrary(shape, lib.data());
    runHand<wkm::sin>(shape, hand.data());
    if (std::memcmp(lib.data(), hand.data(), lib.size() * sizeof(double)) != 0) {
        std::fprintf(stderr, "shape %d: library and hand-written loop differ\n", int(shape));
        std::abort();
    }
}

// 0: the library, 1: the hand loop with the libraries' functions, 2: with the C library's,
// 3: the library on one thread.
template <int kWhich>
void benchShape(benchmark::State& state, Shape shape) {
    // Each kWhich has its own array, so a shape is checked once per variant that runs. The size
    // must cover every Shape value.
    static bool checked[5] = {};
    if (!checked[shape]) {
        checkSameBits(shape);
        checked[shape] = true;
    }
    std::vector<double> a(kSamples);
    // The returned setting is restored after the loop, so the one-thread rows do not affect later
    // ones.
    const int32_t threadsBefore = arbSetShapeThreads(kWhich == 3 ? 1 : -1);
    for (auto _ : state) {
        // Resolved at compile time, so the timed loop carries no choice between variants.
        if constexpr (kWhich == 0 || kWhich == 3) {
            runLibrary(shape, a.data());
        } else if constexpr (kWhich == 1) {
            runHand<wkm::sin>(shape, a.data());
        } else {
            runHand<libcSin>(shape, a.data());
        }
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
    arbSetShapeThreads(threadsBefore);
    state.SetItemsProcessed(state.iterations() * kSamples);
}

// BENCHMARK_CAPTURE puts the function's name at the front of the row name, so these wrappers give
// each variant a readable one.
void benchLibrary(benchmark::State& state, Shape shape) {
    benchShape<0>(state, shape);
}
void benchHand(benchmark::State& state, Shape shape) {
    benchShape<1>(state, shape);
}
void benchHandLibc(benchmark::State& state, Shape shape) {
    benchShape<2>(state, shape);
}
void benchLibrary1(benchmark::State& state, Shape shape) {
    benchShape<3>(state, shape);
}

}  // namespace

BENCHMARK_CAPTURE(benchLibrary, sine_library, kSineShape)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(benchHand, sine_hand, kSineShape)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(benchHandLibc, sine_hand_glibc, kSineShape)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(benchLibrary1, sine_library_1thread, kSineShape)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(benchLibrary, square_sine_edges_library, kSquareShape)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(benchHand, square_sine_edges_hand, kSquareShape)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(benchHandLibc, square_sine_edges_hand_glibc, kSquareShape)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(benchLibrary1, square_sine_edges_library_1thread, kSquareShape)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(benchLibrary, sweep_library, kSweepShape)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(benchHand, sweep_hand, kSweepShape)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(benchHandLibc, sweep_hand_glibc, kSweepShape)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(benchLibrary1, sweep_library_1thread, kSweepShape)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(benchLibrary, multitone10_library, kMultiToneShape)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(benchHand, multitone10_hand, kMultiToneShape)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(benchHandLibc, multitone10_hand_glibc, kMultiToneShape)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(benchLibrary1, multitone10_library_1thread, kMultiToneShape)
    ->Unit(benchmark::kMillisecond);
// Noise has no _hand_glibc row because handWhite calls no sine.
BENCHMARK_CAPTURE(benchLibrary, white_noise_library, kWhiteShape)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(benchHand, white_noise_hand, kWhiteShape)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
