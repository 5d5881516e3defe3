// The libraries on all threads beside one-thread and all-thread hand loops of the same formulas
// (the hand pool is OpenMP, static chunks) and, when built with it, muParser's bulk mode on all
// threads. Sizes: 10,000 (small jobs must not get slower), 1,000,000 and 16,000,000 samples.
//
//   threads_bench --benchmark_filter='sin_w/1000000'
//   taskset -c 0,1 threads_bench          (a 2-core machine)
//
// Names: <workload>/<samples>/<way>, way one of hand_1, hand_pool, lib_1 (thread setting 1),
// lib_all (setting 0), muparser_bulk. Every library result is first checked bit for bit against
// the one-thread hand loop, which calls the libraries' own elementary functions.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <wavekit/exprgen.h>
#include <wavekit/shapegen.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mathlib/libm.h"

#ifdef EXPRGEN_BENCH_MUPARSER
#include <muParser.h>
#endif

namespace {

// Times the same waveforms made by hand loops and by the library, on one thread and on several,
// and refuses to time anything if the two disagree. Two tables drive it: one row per equation or
// shape, each holding the library's input and a matching hand function that works on an index
// range, so the same function serves the whole array or one thread's chunk. main runs verify
// first, which also loads gTau for the decaying sine's hand formula, then registers one benchmark
// per row, size and way. The library's thread settings are global state: each benchmark sets its
// own before the loop and puts 0 back afterwards.
constexpr double kClock = 1.0e6;
constexpr double kPeriod = 1.0 / kClock;
// A shortened 2 pi. A closer value would change the last bits of the hand results, and verify
// compares bits.
constexpr double kTwoPi = 6.283185307;
// THREADS_BENCH_SIZES=5000,20000 replaces the sizes (to find where threads start to pay).
std::vector<int> benchSizes() {
    std::vector<int> sizes = {10000, 1000000, 16000000};
    if (const char* env = std::getenv("THREADS_BENCH_SIZES")) {
        sizes.clear();
        // strtol leaves end just past the number, so for "5000,20000" the first pass stores 5000
        // and moves p over the comma to the 2. Text that is not a number ends the loop, and zero
        // or negative entries are dropped. The defaults are already cleared, so a variable without
        // a usable number leaves no sizes and nothing is registered.
        for (const char* p = env; *p;) {
            char* end = nullptr;
            const long n = std::strtol(p, &end, 10);
            if (end == p) break;
            if (n > 0) sizes.push_back(static_cast<int>(n));
            p = *end == ',' ? end + 1 : end;
        }
    }
    return sizes;
}
double gTau = 2e-3;  // the engine's reading of the literal 2e-3, set before anything runs

inline double roundWrapped(double a) {
    const double r = a >= 0.0 ? a + 0.5 : a - 0.5;
    // Written as a negated comparison so that NaN also returns 0. From 2^63 on, the cast to
    // int64_t would be undefined.
    if (!(std::fabs(r) < 9223372036854775808.0)) return 0.0;
    return static_cast<double>(
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(r))));
}

// ---- equations ----

struct Equation {
    const char* name;
    const char* text;
    const char* muparser;  // muParser's spelling
    const char* vars;      // the variables muParser needs as arrays: t, x, w, v
    // Takes the sample index, the step 1/n and the value the sample held before, and returns the
    // new value. It keeps no state between samples, which lets handPool start at any index.
    double (*hand)(int i, double step, double v);
};

// The order of the arithmetic in each lambda is part of the contract, since regrouping a product
// can change its last bit and fail verify. Only staircase needs another spelling for muParser:
// rnd8 is the name under which BM_equation registers roundWrapped.
const Equation kEquations[] = {
    {"sin_w", "sin(w)", "sin(w)", "w",
     [](int i, double step, double) { return wkm::sin(i * step * kTwoPi); }},
    {"two_tones", "0.5*sin(3*w)+0.25*cos(7*w)", "0.5*sin(3*w)+0.25*cos(7*w)", "w",
     [](int i, double step, double) {
         const double w = i * step * kTwoPi;
         return 0.5 * wkm::sin(3.0 * w) + 0.25 * wkm::cos(7.0 * w);
     }},
    {"decaying_sine", "exp(-t/2e-3)*sin(10*w)", "exp(-t/2e-3)*sin(10*w)", "tw",
     [](int i, double step, double) {
         return wkm::exp(-(i * kPeriod) / gTau) * wkm::sin(10.0 * (i * step * kTwoPi));
     }},
    {"v_scaled", "v*2+0.1", "v*2+0.1", "v", [](int, double, double v) { return v * 2.0 + 0.1; }},
    {"clipped_ramp", "max(min(4*x-2,1),-1)", "max(min(4*x-2,1),-1)", "x",
     [](int i, double step, double) {
         // Clamps from above first, then from below: x = 0 gives a = -2 and ends at -1, x = 0.5
         // gives 0, and x = 0.9 gives 1.6 and ends at 1.
         const double a = 4.0 * (i * step) - 2.0;
         const double lo = 1.0 < a ? 1.0 : a;
         return -1.0 > lo ? -1.0 : lo;
     }},
    {"staircase", "round(8*x)/8", "rnd8(8*x)/8", "x",
     [](int i, double step, double) { return roundWrapped(8.0 * (i * step)) / 8.0; }},
};

// The waveform every run starts from (v reads it).
std::vector<double> initial(int n) {
    std::vector<double> s(n);
    for (int i = 0; i < n; ++i) s[i] = 0.3 * std::sin(i * 0.001);
    return s;
}

// The working arrays of one equation run, plus an untouched copy of the starting waveform.
struct EquationBuffers {
    explicit EquationBuffers(int n) : start(initial(n)), samples(start), m1(n), m2(n) {}
    // start must stay declared before samples: members are built in declaration order, and samples
    // is copied from start.
    std::vector<double> start, samples;
    std::vector<int32_t> m1, m2;
    // Copies in place without reallocating, so the pointer to samples that muParser holds for v
    // stays valid.
    void reset() { std::memcpy(samples.data(), start.data(), start.size() * sizeof(double)); }
};

// Puts a range line before the equation so that it spans n samples at kClock: 10000 samples give
// "range(0,0.01)". Nine significant digits print n / 1e6 exactly for counts of up to nine digits.
std::string equationText(const Equation& e, int n) {
    char range[64];
    std::snprintf(range, sizeof range, "range(0,%.9g)\n", n / kClock);
    return range + std::string(e.text);
}

// Runs the text over samples in place and returns the engine's error code, 0 meaning success to
// the callers. The line number is not passed on.
int runEngine(const std::string& text, EquationBuffers& b) {
    int32_t error = 0, line = 0;
    arbSetClockVal(kClock);
    arbMakeWfmEqu(text.c_str(), static_cast<int32_t>(b.samples.size()), b.samples.data(),
                  b.m1.data(), b.m2.data(), &error, &line);
    return error;
}

// The check the engine makes: the loop stops at the first value that fails.
int handLoop(const Equation& e, double* s, int from, int to, double step) {
    // s[i] is read as v before it is overwritten, so a second run without a reset would start from
    // the first run's output. On failure the samples before i are already replaced.
    for (int i = from; i < to; ++i) {
        const double y = e.hand(i, step, s[i]);
        // The negated form also rejects NaN, for which every ordered comparison is false.
        if (!(std::fabs(y) < 50.0)) return 1;
        s[i] = y;
    }
    return 0;
}

// Each thread runs handLoop on its own chunk with a private failed flag, and the flags are ORed at
// the end. A failure stops only the chunk it occurs in.
int handPool(const Equation& e, double* s, int n, double step) {
    int failed = 0;
#pragma omp parallel reduction(| : failed)
    {
        const int t = omp_get_thread_num(), nt = omp_get_num_threads();
        // A chunk's end uses the same formula as the next one's start, so there are no gaps or
        // overlaps: 10 samples on 4 threads split at 0, 2, 5, 7 and 10. The product needs 64 bits,
        // as 16,000,000 times 135 already exceeds an int.
        const int from = static_cast<int>(int64_t{n} * t / nt);
        const int to = static_cast<int>(int64_t{n} * (t + 1) / nt);
        failed |= handLoop(e, s, from, to, step);
    }
    return failed;
}

enum class Way { Hand1, HandPool, Lib1, LibAll, MuParserBulk };

void BM_equation(benchmark::State& state, const Equation* e, int n, Way way) {
    EquationBuffers b(n);
    const std::string text = equationText(*e, n);
    const double step = 1.0 / n;
    arbSetEquThreads(way == Way::Lib1 ? 1 : 0);
#ifdef EXPRGEN_BENCH_MUPARSER
    // Declared outside the if because the parser keeps pointers into these arrays, which must
    // live, unresized, until the timed loop ends.
    std::vector<double> t, x, w, results;
    mu::Parser p;
    if (way == Way::MuParserBulk) {
        const std::string vars = e->vars;
        if (vars.find('t') != std::string::npos) {
            t.resize(n);
            for (int i = 0; i < n; ++i) t[i] = i * kPeriod;
            p.DefineVar("t", t.data());
        }
        if (vars.find('x') != std::string::npos) {
            x.resize(n);
            for (int i = 0; i < n; ++i) x[i] = i * step;
            p.DefineVar("x", x.data());
        }
        if (vars.find('w') != std::string::npos) {
            w.resize(n);
            for (int i = 0; i < n; ++i) w[i] = i * step * kTwoPi;
            p.DefineVar("w", w.data());
        }
        // v can point straight at samples, because the bulk evaluation writes to results and
        // leaves its input alone.
        if (vars.find('v') != std::string::npos) p.DefineVar("v", b.samples.data());
        p.DefineFun("rnd8", roundWrapped);
        p.SetExpr(e->muparser);
        results.resize(n);
    }
#endif
    for (auto _ : state) {
        // The restore is kept out of the timing. It is needed since the hand loops and the engine
        // overwrite the samples that v reads.
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
        int failed = 0;
        switch (way) {
            case Way::Hand1:
                failed = handLoop(*e, b.samples.data(), 0, n, step);
                break;
            case Way::HandPool:
                failed = handPool(*e, b.samples.data(), n, step);
                break;
            case Way::Lib1:
            case Way::LibAll:
                failed = runEngine(text, b);
                break;
            case Way::MuParserBulk:
#ifdef EXPRGEN_BENCH_MUPARSER
                p.Eval(results.data(), n);
                benchmark::DoNotOptimize(results.data());
#endif
                break;
        }
        if (failed != 0) state.SkipWithError("a value failed the check");
        benchmark::DoNotOptimize(b.samples.data());
        benchmark::ClobberMemory();
    }
    arbSetEquThreads(0);
    state.SetItemsProcessed(state.iterations() * n);
}

// ---- shapes ----

constexpr uint32_t kSeed = 4242;

WfmSegment wholeArray(int n) {
    WfmSegment seg;
    seg.mode = SHAPEGEN_MODE_OVERWRITE;
    seg.amplitude = 1.6;
    seg.offset = 0.05;
    seg.startIndex = 0;
    seg.endIndex = n - 1;
    seg.totalLength = n;
    return seg;
}

const PeriodicParams kSine{1234.5, 17.0};
const SweepParams kChirp{1000.0, 200000.0, 0.0};
const NoiseParams kWhite{0.0, SHAPEGEN_NOISE_WHITE};

// The phase is in degrees, so 17 becomes about 0.2967 rad. With 1,000,000 samples a cycle lasts
// about 810 samples. j is the absolute index, so a chunk gets the same values as the full loop.
void handSine(const WfmSegment& s, double* a, int from, int to) {
    const double n = s.endIndex - s.startIndex + 1;
    const double half = s.amplitude * 0.5;
    const double phase0 = kSine.phase * 0.017453292522222223;
    const double step = 6.283185307 / (n / kSine.cycles);
    for (int j = from; j < to; ++j) a[j] = half * wkm::sin(phase0 + step * j) + s.offset;
}

// Sweeps from 0.001 to 0.2 cycles per sample. The angle is the integral of a linearly rising
// frequency, x * (w0 + k * x / 2), whose slope w0 + k * x reaches the stop frequency at x =
// totalLength. Its 2 pi ends in 308 where handSine has 307; merging the two would change result
// bits.
void handChirp(const WfmSegment& s, double* a, int from, int to) {
    const double inv = 1 / kClock;
    const double lo = kChirp.startFrequency * inv, hi = kChirp.stopFrequency * inv;
    const double k = (hi - lo) * 6.283185308 / s.totalLength;
    const double w0 = lo * 6.283185308;
    const double half = s.amplitude * 0.5;
    for (int i = from; i < to; ++i) {
        const double x = i;
        a[i] = half * wkm::sin(x * (w0 + k * x * 0.5)) + s.offset;
    }
}

// Nine draws per sample of the 15-bit generator, one after the other.
void handNoise(const WfmSegment& s, double* a, int from, int to, uint32_t state) {
    const double half = s.amplitude * 0.5;
    for (int j = from; j < to; ++j) {
        double sum = 0;
        for (int d = 0; d < 9; ++d) {
            state = state * 214013u + 2531011u;
            // Bits 16 to 30 give 0 to 32767, which the factor 1/32767 maps to 0..1 and the rest to
            // -1..1. The sum of nine is later scaled by 1/9, so the average stays in that range.
            sum += (static_cast<double>((state >> 16) & 32767u) * 3.051850947599719e-05 - 0.5) * 2;
        }
        a[j] = sum * 0.1111111111111111 * half + s.offset;
    }
}

// Returns the generator's state after the given number of steps without walking through them. (pm,
// pc) is the map for 1, 2, 4, ... steps, and (m, c) collects those whose bit is set: 5 steps
// combine the maps for 1 and 4. Arithmetic wraps modulo 2^32 as in the generator, and 0 steps
// return the state unchanged.
uint32_t jump(uint32_t state, uint64_t steps) {
    uint32_t m = 1, c = 0, pm = 214013u, pc = 2531011u;
    for (; steps; steps >>= 1) {
        if (steps & 1) {
            m *= pm;
            c = c * pm + pc;
        }
        // Must come before pm is squared: applying the map twice gives pm * pm and pc * pm + pc,
        // both with the old pm.
        pc = pc * pm + pc;
        pm *= pm;
    }
    return m * state + c;
}

struct Shape {
    const char* name;
    int32_t (*lib)(const WfmSegment&, double*);
    void (*hand)(const WfmSegment&, double*, int, int);
};

// Sample number from starts after 9 * from draws, so each chunk continues the single sequence
// exactly where the chunk before it ends. A change to the draws per sample must be made here too.
void handNoiseFrom(const WfmSegment& s, double* a, int from, int to) {
    handNoise(s, a, from, to, jump(kSeed, 9ull * from));
}

const Shape kShapes[] = {
    {"sine", [](const WfmSegment& s, double* a) { return arbMakeWfmSine(&s, &kSine, a); },
     handSine},
    {"chirp",
     [](const WfmSegment& s, double* a) { return arbMakeWfmSweep_T(&s, &kClock, &kChirp, a); },
     handChirp},
    {"white_noise",
     [](const WfmSegment& s, double* a) {
         // Reseeding before each call makes every run start from kSeed, as the hand version does.
         arbSetNoiseSeed(1, kSeed);
         return arbMakeWfmNoise(&s, &kWhite, a);
     },
     handNoiseFrom},
};

// Needs no reset between iterations, unlike BM_equation, because the hand shapes write the array
// without reading it and the segment mode is overwrite.
void BM_shape(benchmark::State& state, const Shape* sh, int n, Way way) {
    std::vector<double> a(n, 0.0);
    const WfmSegment seg = wholeArray(n);
    arbSetShapeThreads(way == Way::Lib1 ? 1 : 0);
    for (auto _ : state) {
        switch (way) {
            case Way::Hand1:
                sh->hand(seg, a.data(), 0, n);
                break;
            case Way::HandPool:
#pragma omp parallel
            {
                const int t = omp_get_thread_num(), nt = omp_get_num_threads();
                sh->hand(seg, a.data(), static_cast<int>(int64_t{n} * t / nt),
                         static_cast<int>(int64_t{n} * (t + 1) / nt));
            } break;
            // Lib1 and LibAll make the same call and differ only in the thread setting made above.
            default:
                sh->lib(seg, a.data());
                break;
        }
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
    arbSetShapeThreads(0);
    state.SetItemsProcessed(state.iterations() * n);
}

// ---- checks and registration ----

bool verify() {
    {
        EquationBuffers b(4);
        arbSetClockVal(kClock);
        int32_t error = 0, line = 0;
        arbMakeWfmEqu("range(0,1us)\n2e-3", 4, b.samples.data(), b.m1.data(), b.m2.data(), &error,
                      &line);
        // Must precede the equation loop below: the decaying sine's hand formula divides by gTau,
        // and a last-bit difference from the engine's own 2e-3 could make the comparison fail.
        gTau = b.samples[0];
    }
    bool ok = true;
    const int n = 1000000;
    for (const Equation& e : kEquations) {
        EquationBuffers lib(n), hand(n);
        const int rc = runEngine(equationText(e, n), lib);
        handLoop(e, hand.samples.data(), 0, n, 1.0 / n);
        // memcmp is stricter than ==, as it tells 0.0 from -0.0. A mismatch does not end the loop,
        // so each differing row is reported in one run.
        if (rc != 0 || std::memcmp(lib.samples.data(), hand.samples.data(), n * sizeof(double))) {
            std::fprintf(stderr, "threads_bench: %s differs from the hand loop\n", e.name);
            ok = false;
        }
    }
    for (const Shape& s : kShapes) {
        std::vector<double> lib(n), hand(n);
        const WfmSegment seg = wholeArray(n);
        s.lib(seg, lib.data());
        s.hand(seg, hand.data(), 0, n);
        if (std::memcmp(lib.data(), hand.data(), n * sizeof(double)) != 0) {
            std::fprintf(stderr, "threads_bench: %s differs from the hand loop\n", s.name);
            ok = false;
        }
    }
    return ok;
}

const char* wayName(Way w) {
    switch (w) {
        case Way::Hand1:
            return "hand_1";
        case Way::HandPool:
            return "hand_pool";
        case Way::Lib1:
            return "lib_1";
        case Way::LibAll:
            return "lib_all";
        default:
            return "muparser_bulk";
    }
}

void registerAll() {
    std::vector<Way> ways = {Way::Hand1, Way::HandPool, Way::Lib1, Way::LibAll};
#ifdef EXPRGEN_BENCH_MUPARSER
    ways.push_back(Way::MuParserBulk);
#endif
    for (const Equation& e : kEquations) {
        for (int n : benchSizes()) {
            for (Way w : ways) {
                const std::string name =
                    std::string(e.name) + "/" + std::to_string(n) + "/" + wayName(w);
                // The benchmark runs after this function returns, so it gets a pointer into the
                // static table, not to a local. Real time is used because the main thread's CPU
                // time would miss the work of the other threads.
                benchmark::RegisterBenchmark(name.c_str(), BM_equation, &e, n, w)
                    ->Unit(benchmark::kMicrosecond)
                    ->UseRealTime();
            }
        }
    }
    for (const Shape& s : kShapes) {
        for (int n : benchSizes()) {
            for (Way w : {Way::Hand1, Way::HandPool, Way::Lib1, Way::LibAll}) {
                const std::string name =
                    std::string(s.name) + "/" + std::to_string(n) + "/" + wayName(w);
                benchmark::RegisterBenchmark(name.c_str(), BM_shape, &s, n, w)
                    ->Unit(benchmark::kMicrosecond)
                    ->UseRealTime();
            }
        }
    }
}

}  // namespace

// Checks before registering, so a mismatch exits with 1 and no timings. The check covers all rows,
// whatever filter is given, because the flags are read later.
int main(int argc, char** argv) {
    if (!verify()) return 1;
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
