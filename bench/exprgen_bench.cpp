// exprgen over 4,000,000 samples, beside a hand-written C++ loop of the same formula with the
// same value checks and, when built with it, muParser evaluating sample by sample. exprgen1/
// runs the engine on one thread; hand_glibc/ is the hand loop with the C library's sin, cos and
// exp (the baseline of the sine-class rows; timed only, its last bits differ now and then).
//
//   exprgen_bench --benchmark_filter=sin_w
//
// Every workload is first checked once: the engine must write the hand loop's doubles exactly.
#include <benchmark/benchmark.h>
#include <wavekit/exprgen.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mathlib/libm.h"

#ifdef EXPRGEN_BENCH_MUPARSER
#include <muParser.h>
#endif

namespace {

// Times one table of formulas through several evaluators that fill the same kind of sample buffer.
// main runs verify first, which sends each workload through runExprgen and runHand from equal
// starting data and ends the program on a mismatch; then it registers the rows and hands control
// to the benchmark library. Timed runs restore their Buffers outside the clock, because evaluation
// overwrites the samples in place. The sample count, clock, range text and kK1 describe one setup
// and must change together.
constexpr int kSamples = 4000000;
constexpr double kClock = 1.0e6;
constexpr double kPeriod = 1.0 / kClock;
constexpr double kStep = 1.0 / kSamples;
constexpr double kTwoPi = 6.283185307;
constexpr double kK1 = 2.0;

// The engine's check: one compare on the common path, the class only for a failing value.
inline int classify(double y) {
    // NaN comes first because it fails every ordered comparison and would otherwise fall through
    // to 2002. Infinity comes before the sign test, so minus infinity gives 2001, not 2003. For
    // finite values the caller has already found |y| >= 50, so -50.0 gives 2003 and 50.0 gives
    // 2002.
    if (std::isnan(y)) return 2000;
    if (std::isinf(y)) return 2001;
    return y <= -50.0 ? 2003 : 2002;
}

inline double roundWrapped(double a) {
    const double r = a >= 0.0 ? a + 0.5 : a - 0.5;
    // The bound is 2 to the 63rd; converting a larger value to int64_t would be undefined. The
    // negated form also sends NaN to 0.
    if (!(std::fabs(r) < 9223372036854775808.0)) return 0.0;
    return static_cast<double>(
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(r))));
}

struct Workload {
    const char* name;
    const char* expression;  // the engine's (and muParser's) text
    const char* muparser;    // muParser spelling where it differs
    // v is the sample's value before this pass overwrites it.
    double (*hand)(int i, double v);
    // Null makes main register no hand_glibc row for the workload.
    double (*handLibc)(int i, double v) = nullptr;  // the same with the C library's functions
};

// The hand formulas keep the order i * kStep * kTwoPi, since verify compares bits and a regrouped
// product may round differently.
const Workload kWorkloads[] = {
    {"sin_w", "sin(w)", nullptr, [](int i, double) { return wkm::sin(i * kStep * kTwoPi); },
     [](int i, double) { return std::sin(i * kStep * kTwoPi); }},
    {"two_tones", "0.5*sin(3*w)+0.25*cos(7*w)", nullptr,
     [](int i, double) {
         const double w = i * kStep * kTwoPi;
         return 0.5 * wkm::sin(3.0 * w) + 0.25 * wkm::cos(7.0 * w);
     },
     [](int i, double) {
         const double w = i * kStep * kTwoPi;
         return 0.5 * std::sin(3.0 * w) + 0.25 * std::cos(7.0 * w);
     }},
    {"decaying_sine", "exp(-t/k1)*sin(10*w)", nullptr,
     [](int i, double) {
         return wkm::exp(-(i * kPeriod) / kK1) * wkm::sin(10.0 * (i * kStep * kTwoPi));
     },
     [](int i, double) {
         return std::exp(-(i * kPeriod) / kK1) * std::sin(10.0 * (i * kStep * kTwoPi));
     }},
    {"v_scaled", "v*2+0.1", nullptr, [](int, double v) { return v * 2.0 + 0.1; }},
    {"clipped_ramp", "max(min(4*x-2,1),-1)", nullptr,
     [](int i, double) {
         const double a = 4.0 * (i * kStep) - 2.0;
         // x = 0 gives a = -2 and the result -1; x = 0.5 gives 0; x = 0.9 gives 1.6, cut to 1.
         const double lo = 1.0 < a ? 1.0 : a;
         return -1.0 > lo ? -1.0 : lo;
     }},
    {"staircase", "round(8*x)/8", "rnd8(8*x)/8",
     [](int i, double) { return roundWrapped(8.0 * (i * kStep)) / 8.0; }},
};

// The waveform every run starts from (v reads it).
const std::vector<double>& initialSamples() {
    // Built once on first use. Peaks near 0.3 keep v*2+0.1 between -0.5 and 0.7, well inside the
    // limit of 50.
    static const std::vector<double> samples = [] {
        std::vector<double> s(kSamples);
        for (int i = 0; i < kSamples; ++i) s[i] = 0.3 * std::sin(i * 0.001);
        return s;
    }();
    return samples;
}

struct Buffers {
    std::vector<double> samples = initialSamples();
    std::vector<int32_t> marker1 = std::vector<int32_t>(kSamples, 0);
    std::vector<int32_t> marker2 = std::vector<int32_t>(kSamples, 0);
    // Restores the samples without reallocating. Without it v_scaled would feed on its own output:
    // 0.3 becomes 0.7, 1.5, 3.1 and so on, passing 50 on the seventh run. The markers are left as
    // they are.
    void reset() {
        std::memcpy(samples.data(), initialSamples().data(), kSamples * sizeof(double));
    }
};

std::string equationText(const Workload& w) {
    // k1 must equal kK1, and 4 s is kSamples times kPeriod; otherwise the hand loops compute a
    // different curve.
    return std::string("k1=2\nrange(0,4s)\n") + w.expression;
}

int runExprgen(const std::string& text, Buffers& b) {
    int32_t error = 0, line = 0;
    arbMakeWfmEqu(text.c_str(), kSamples, b.samples.data(), b.marker1.data(), b.marker2.data(),
                  &error, &line);
    // Zero means success, as in runHand, so verify can compare the two codes directly.
    return error;
}

int runHand(double (*hand)(int, double), double* samples) {
    for (int i = 0; i < kSamples; ++i) {
        const double y = hand(i, samples[i]);
        // Negated so that NaN enters too. Samples before the failing one are already overwritten;
        // the rest keep their starting values.
        if (!(std::fabs(y) < 50.0)) return classify(y);
        samples[i] = y;
    }
    return 0;
}

void BM_exprgen(benchmark::State& state, const Workload* w, int threads) {
    arbSetClockVal(kClock);
    // The returned setting is put back at the end, so one row's thread count does not carry over
    // into the next.
    const int32_t before = arbSetEquThreads(threads);
    Buffers b;
    const std::string text = equationText(*w);
    for (auto _ : state) {
        // Copying 32 MB back (4,000,000 doubles) is kept out of the measured time.
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
        if (runExprgen(text, b) != 0) state.SkipWithError("equation failed");
        benchmark::DoNotOptimize(b.samples.data());
        benchmark::ClobberMemory();
    }
    arbSetEquThreads(before);
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_hand(benchmark::State& state, double (*hand)(int, double)) {
    Buffers b;
    for (auto _ : state) {
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
        if (runHand(hand, b.samples.data()) != 0) state.SkipWithError("loop failed");
        benchmark::DoNotOptimize(b.samples.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

#ifdef EXPRGEN_BENCH_MUPARSER
double muRound(double a) {
    return roundWrapped(a);
}

void BM_muparser(benchmark::State& state, const Workload* w) {
    Buffers b;
    double t = 0, x = 0, wv = 0, v = 0, k1 = kK1;
    mu::Parser p;
    // The parser keeps these addresses, so the variables must outlive it and be refreshed before
    // each Eval.
    p.DefineVar("t", &t);
    p.DefineVar("x", &x);
    p.DefineVar("w", &wv);
    p.DefineVar("v", &v);
    p.DefineVar("k1", &k1);
    p.DefineFun("rnd8", muRound);
    p.SetExpr(w->muparser != nullptr ? w->muparser : w->expression);
    for (auto _ : state) {
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
        double* s = b.samples.data();
        for (int i = 0; i < kSamples; ++i) {
            t = i * kPeriod;
            x = i * kStep;
            // Built from x, which gives the same product order as the hand loops.
            wv = x * kTwoPi;
            v = s[i];
            const double y = p.Eval();
            if (!(std::fabs(y) < 50.0)) {
                state.SkipWithError("value out of bounds");
                break;
            }
            s[i] = y;
        }
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
#endif

// The engine must write exactly what the hand loop writes.
bool verify() {
    arbSetClockVal(kClock);
    bool ok = true;
    for (const Workload& w : kWorkloads) {
        Buffers engine, hand;
        const int e = runExprgen(equationText(w), engine);
        const int h = runHand(w.hand, hand.samples.data());
        // memcmp is stricter than ==: 0.0 and -0.0 count as different. The result codes must agree
        // as well.
        const bool same = e == h && std::memcmp(engine.samples.data(), hand.samples.data(),
                                                kSamples * sizeof(double)) == 0;
        if (!same) {
            std::fprintf(stderr, "exprgen_bench: %s differs from the hand loop (%d, %d)\n", w.name,
                         e, h);
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Runs before the options are read, so a filter does not shorten the check.
    if (!verify()) return 1;
    for (const Workload& w : kWorkloads) {
        // The pointer to w stays valid until the delayed run because kWorkloads has static
        // storage.
        benchmark::RegisterBenchmark((std::string("exprgen/") + w.name).c_str(), BM_exprgen, &w, 0)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("exprgen1/") + w.name).c_str(), BM_exprgen, &w, 1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("hand/") + w.name).c_str(), BM_hand, w.hand)
            ->Unit(benchmark::kMillisecond);
        if (w.handLibc) {
            benchmark::RegisterBenchmark((std::string("hand_glibc/") + w.name).c_str(), BM_hand,
                                         w.handLibc)
                ->Unit(benchmark::kMillisecond);
        }
#ifdef EXPRGEN_BENCH_MUPARSER
        benchmark::RegisterBenchmark((std::string("muparser/") + w.name).c_str(), BM_muparser, &w)
            ->Unit(benchmark::kMillisecond);
#endif
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
