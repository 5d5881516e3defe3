// The edits and markers of waveops on 10,000,000 points beside hand-written loops that do the
// same one pass (memmove, fill, reverse, the block-sum loop), at one thread and on all cores;
// and the file-to-file jobs beside sox on a 10M-point 32-bit float WAV file that sox made:
// `sox trim`, `repeat` and `pad` against `wavetool edit crop|repeat|pad` on a 10M-point
// magic1000 file (32-bit float samples too). The file jobs are timed in real time, one process
// each.
//
// Run: build/release/bench/waveops_edit_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wavekit/waveops.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Times waveform edits as library calls and as hand loops in memory, then as whole wavetool and
// sox processes on files. The in-memory cases share one large buffer set, which is refilled
// outside the timing before each iteration because the edits work in place. EDIT_BENCH ties a
// library call to its hand loop and has checkSame compare their results before the library case is
// first timed. The file cases share a scratch directory whose input files are made once, on first
// use.
constexpr int64_t kPoints = 10'000'000;

// Owns the sample and marker arrays and the WopWave that points into them. The arrays have the
// full capacity from the start, so edits that lengthen the wave have room and the pointers stay
// valid.
struct Data {
    std::vector<double> s;
    std::vector<int32_t> m1, m2;
    WopWave w{};

    Data(int64_t count, int64_t capacity)
        : s(static_cast<size_t>(capacity)),
          m1(static_cast<size_t>(capacity)),
          m2(static_cast<size_t>(capacity)) {
        reset(count);
    }
    // Refills only the first count points and rebuilds w, because an edit can change the count
    // stored there. Points past count keep what an earlier run left.
    void reset(int64_t count) {
        for (int64_t i = 0; i < count; ++i) {
            const auto k = static_cast<size_t>(i);
            s[k] = std::sin(static_cast<double>(i) * 0.001) * 0.8;
            // Marker 1 alternates between 1 and 0 in runs of 1000 points; marker 2 is set on one
            // point in seven.
            m1[k] = (i / 1000) % 2 == 0;
            m2[k] = (i % 7) == 0;
        }
        w = WopWave{s.data(), m1.data(), m2.data(), count, static_cast<int64_t>(s.size()), 1e6};
    }
};

// Built on first use and shared by the in-memory benchmarks. The capacity of 2^24 = 16,777,216
// points is what pad fills up to.
Data& input() {
    static Data d(kPoints, int64_t{1} << 24);
    return d;
}

// A run of a library call on threads (state.range(0)): 1 = one, 0 = all cores; `restore`
// brings the input back outside the timed part.
template <class Call>
void library(benchmark::State& state, int64_t count, Call call) {
    Data& d = input();
    // The call returns the former setting, which is put back after the loop so that later
    // benchmarks are not affected.
    const int32_t before = wopSetThreads(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        d.reset(count);
        state.ResumeTiming();
        if (call(d.w) != WOP_OK) state.SkipWithError(wopLastDetail());
        benchmark::ClobberMemory();
    }
    wopSetThreads(before);
    // Counts 10M points for every edit, also for repeat, which starts from 1M and ends with 10M.
    state.SetItemsProcessed(state.iterations() * kPoints);
}

template <class Loop>
void hand(benchmark::State& state, int64_t count, Loop loop) {
    // Gets the same refilled input as the library case but runs on the calling thread alone, so
    // there is no thread setting to save.
    Data& d = input();
    for (auto _ : state) {
        state.PauseTiming();
        d.reset(count);
        state.ResumeTiming();
        loop(d);
        benchmark::DoNotOptimize(d.s.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// The hand loops give the library's points: a benchmark of different results measures nothing.
template <class Call, class Loop>
void checkSame(const char* name, int64_t count, Call call, Loop loop) {
    // Two separate copies, since both sides edit in place and need the same untouched start.
    Data a(count, int64_t{1} << 24), b(count, int64_t{1} << 24);
    if (call(a.w) != WOP_OK) std::abort();
    loop(b);
    // The library's new count sets how much is compared: 5M points after crop, 16,777,216 after
    // pad. The hand loops do not update w, and what lies beyond the result may differ.
    const auto n = static_cast<size_t>(a.w.count);
    if (std::memcmp(a.s.data(), b.s.data(), n * sizeof(double)) != 0 ||
        std::memcmp(a.m1.data(), b.m1.data(), n * sizeof(int32_t)) != 0 ||
        std::memcmp(a.m2.data(), b.m2.data(), n * sizeof(int32_t)) != 0) {
        std::fprintf(stderr, "%s: library and hand-written loop differ\n", name);
        std::abort();
    }
}

// crop: the middle 5M points to the front.
const auto kCrop = [](WopWave& w) { return wopCrop(&w, 2'500'000, 7'500'000); };
const auto kCropHand = [](Data& d) {
    // Source and target overlap between 2.5M and 5M, so this has to be memmove; memcpy would be
    // undefined here.
    for (auto* v : {&d.m1, &d.m2})
        std::memmove(v->data(), v->data() + 2'500'000, 5'000'000 * sizeof(int32_t));
    std::memmove(d.s.data(), d.s.data() + 2'500'000, 5'000'000 * sizeof(double));
};
// repeat: 1M points 10 times.
const auto kRepeat = [](WopWave& w) { return wopRepeat(&w, 10); };
const auto kRepeatHand = [](Data& d) {
    // Starts at 1 because block 0 is already in place. The block length must equal the count given
    // to EDIT_BENCH for repeat.
    for (int k = 1; k < 10; ++k) {
        std::memcpy(d.s.data() + k * 1'000'000, d.s.data(), 1'000'000 * sizeof(double));
        std::memcpy(d.m1.data() + k * 1'000'000, d.m1.data(), 1'000'000 * sizeof(int32_t));
        std::memcpy(d.m2.data() + k * 1'000'000, d.m2.data(), 1'000'000 * sizeof(int32_t));
    }
};
// pad: 10M points held up to a multiple of 2^24.
const auto kPad = [](WopWave& w) { return wopPad(&w, 0, 1 << 24, WOP_PAD_HOLD, 0.0); };
const auto kPadHand = [](Data& d) {
    const size_t n = kPoints, end = 1 << 24;
    // Holds the last value over the remaining 16,777,216 - 10,000,000 = 6,777,216 points.
    std::fill(d.s.begin() + n, d.s.begin() + end, d.s[n - 1]);
    std::fill(d.m1.begin() + n, d.m1.begin() + end, d.m1[n - 1]);
    std::fill(d.m2.begin() + n, d.m2.begin() + end, d.m2[n - 1]);
};
const auto kReverse = [](WopWave& w) { return wopReverse(&w, 0, kPoints); };
const auto kReverseHand = [](Data& d) {
    std::reverse(d.s.begin(), d.s.begin() + kPoints);
    std::reverse(d.m1.begin(), d.m1.begin() + kPoints);
    std::reverse(d.m2.begin(), d.m2.begin() + kPoints);
};
const auto kPeak = [](WopWave& w) {
    return wopNormalize(&w, 0, kPoints, WOP_MEASURE_PEAK, 1.0, nullptr);
};
const auto kPeakHand = [](Data& d) {
    double peak = 0.0;
    for (int64_t i = 0; i < kPoints; ++i) peak = std::max(peak, std::fabs(d.s[size_t(i)]));
    // Multiplies by a precomputed gain, about 1.25 for this 0.8 peak. Dividing each point by the
    // peak could round differently and fail the bitwise check.
    const double gain = 1.0 / peak;
    for (int64_t i = 0; i < kPoints; ++i) d.s[size_t(i)] = d.s[size_t(i)] * gain;
};
const auto kRms = [](WopWave& w) {
    return wopNormalize(&w, 0, kPoints, WOP_MEASURE_RMS, 0.5, nullptr);
};
const auto kRmsHand = [](Data& d) {
    double total = 0.0;
    // Sums squares in blocks of 4096 and then adds the block sums. Floating-point addition depends
    // on grouping, so one running sum could give another last bit and another gain. The last block
    // is short, with 1664 points.
    for (int64_t lo = 0; lo < kPoints; lo += 4096) {
        double acc = 0.0;
        for (int64_t i = lo; i < std::min(kPoints, lo + 4096); ++i)
            acc += d.s[size_t(i)] * d.s[size_t(i)];
        total += acc;
    }
    // The rms of a 0.8 sine is about 0.566, so the gain comes to roughly 0.884.
    const double gain = 0.5 / std::sqrt(total / double(kPoints));
    for (int64_t i = 0; i < kPoints; ++i) d.s[size_t(i)] = d.s[size_t(i)] * gain;
};
const auto kScale = [](WopWave& w) { return wopScale(&w, 0, kPoints, 0.3, -0.1); };
const auto kScaleHand = [](Data& d) {
    for (int64_t i = 0; i < kPoints; ++i) d.s[size_t(i)] = d.s[size_t(i)] * 0.3 + -0.1;
};
const auto kEdges = [](WopWave& w) {
    return wopMarkEdges(&w, WOP_MARKER_2, "x > 0.5", WOP_EDGE_BOTH, 100, 0, kPoints);
};
const auto kEdgesHand = [](Data& d) {
    // -1 means no crossing seen yet, which keeps the marker at 0 up to the first one.
    int64_t edge = -1;
    for (int64_t i = 0; i < kPoints; ++i) {
        // Unequal comparisons catch crossings in both directions. Point 0 has no predecessor and
        // never counts as an edge.
        if (i > 0 && ((d.s[size_t(i)] > 0.5) != (d.s[size_t(i - 1)] > 0.5))) edge = i;
        // High for 100 points from the latest crossing, and a new crossing restarts the count. The
        // sine first exceeds 0.5 at point 676, so points 676 to 775 are set. Every point is
        // written, which clears the old pattern.
        d.m2[size_t(i)] = edge >= 0 && i - edge < 100;
    }
};

// Defines and registers the library case for one thread and all cores, and the hand case once. The
// static makes checkSame run once per process, before the timed loop, although the function is
// entered several times; the comma operator turns its void result into true.
#define EDIT_BENCH(name, count, call, loop)                                                  \
    void name##_library(benchmark::State& s) {                                               \
        static bool checked = (checkSame(#name, count, call, loop), true);                   \
        (void)checked;                                                                       \
        library(s, count, call);                                                             \
    }                                                                                        \
    void name##_hand(benchmark::State& s) {                                                  \
        hand(s, count, loop);                                                                \
    }                                                                                        \
    BENCHMARK(name##_library)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK(name##_hand)->Unit(benchmark::kMillisecond)->UseRealTime();

EDIT_BENCH(crop, kPoints, kCrop, kCropHand)
EDIT_BENCH(repeat, 1'000'000, kRepeat, kRepeatHand)
EDIT_BENCH(pad, kPoints, kPad, kPadHand)
EDIT_BENCH(reverse, kPoints, kReverse, kReverseHand)
EDIT_BENCH(normalize_peak, kPoints, kPeak, kPeakHand)
EDIT_BENCH(normalize_rms, kPoints, kRms, kRmsHand)
EDIT_BENCH(scale, kPoints, kScale, kScaleHand)
EDIT_BENCH(mark_edges, kPoints, kEdges, kEdgesHand)

// ---- file to file, beside sox ----

std::string scratch() {
    // The initialiser runs once, so later calls return the same directory without making the files
    // again.
    static std::string dir = [] {
        char tmpl[] = "/tmp/waveops-bench-XXXXXX";
        // mkdtemp fills in the X characters in place, so the template must be a writable array.
        // The result points into that local array and is copied to a string before it goes out of
        // scope.
        const char* d = mkdtemp(tmpl);
        if (!d) std::abort();
        const std::string s = d;
        const std::string made =
            "sox -n -r 1000000 -b 32 -e floating-point -c 1 " + s +
            "/in.wav synth 10000000s "
            "sine 1000 vol 0.8 && sox -n -r 1000000 -b 32 -e floating-point -c 1 " +
            s +
            "/small.wav synth 1000000s sine 1000 vol 0.8 && " WAVETOOL_PATH
            " -q shape sine -n 10M --clock 1M --cycles 10k --amplitude 1.6 -o " +
            s +
            "/in.m1000 && " WAVETOOL_PATH
            " -q shape sine -n 1M --clock 1M --cycles 1k "
            "--amplitude 1.6 -o " +
            s + "/small.m1000";
        // The commands are joined with &&, so one failure makes the whole line fail. The run
        // aborts then, as the file cases cannot work without these inputs.
        if (std::system(made.c_str()) != 0) std::abort();
        return s;
    }();
    return dir;
}

// Times the whole job, including the start of the shell and the process. A nonzero exit status is
// reported as an error with the command as its text.
void command(benchmark::State& state, const std::string& cmd) {
    const std::string line = cmd + " > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(line.c_str()) != 0) state.SkipWithError(cmd.c_str());
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void sox_trim(benchmark::State& s) {
    // Fetched before command starts its loop, so making the input files is not part of the time.
    const std::string d = scratch();
    command(s, "sox " + d + "/in.wav " + d + "/out.wav trim 2500000s 5000000s");
}
void wavetool_crop(benchmark::State& s) {
    const std::string d = scratch();
    command(s, std::string(WAVETOOL_PATH) + " -j " + std::to_string(s.range(0)) + " edit crop " +
                   d + "/in.m1000 --start 2500000 --length 5000000 -o " + d + "/out.m1000");
}
void sox_repeat(benchmark::State& s) {
    const std::string d = scratch();
    // sox counts the extra copies, so 9 matches the --times 10 of wavetool_repeat.
    command(s, "sox " + d + "/small.wav " + d + "/out.wav repeat 9");
}
void wavetool_repeat(benchmark::State& s) {
    const std::string d = scratch();
    command(s, std::string(WAVETOOL_PATH) + " -j " + std::to_string(s.range(0)) + " edit repeat " +
                   d + "/small.m1000 --times 10 -o " + d + "/out.m1000");
}
void sox_pad(benchmark::State& s) {
    const std::string d = scratch();
    // 6,777,216 extra samples bring 10M up to 16,777,216, the multiple that wavetool_pad asks for.
    command(s, "sox " + d + "/in.wav " + d + "/out.wav pad 0 6777216s");
}
void wavetool_pad(benchmark::State& s) {
    const std::string d = scratch();
    command(s, std::string(WAVETOOL_PATH) + " -j " + std::to_string(s.range(0)) + " edit pad " + d +
                   "/in.m1000 --multiple 16777216 -o " + d + "/out.m1000");
}
// Reads and writes the same kind of file without an edit, a yardstick for how much of the crop and
// pad times is file work.
void wavetool_copy_only(benchmark::State& s) {
    const std::string d = scratch();
    command(s, std::string(WAVETOOL_PATH) + " -j " + std::to_string(s.range(0)) + " convert " + d +
                   "/in.m1000 " + d + "/out.m1000");
}

// Three fixed iterations replace the automatic count, which keeps these slow jobs short. Real time
// is needed because the work happens in a child process, outside this process's own CPU time.
BENCHMARK(sox_trim)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(wavetool_crop)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(sox_repeat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(wavetool_repeat)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(sox_pad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(wavetool_pad)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(wavetool_copy_only)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
