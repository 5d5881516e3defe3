// Large equations on several threads against one thread: every sample and marker bit, the error
// code and line, and the random source's state afterwards must agree.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "compiler.h"
#include "folding.h"
#include "machine.h"
#include "ops.h"
#include "parallel_machine.h"
#include "state.h"
#include "test_support.h"
#include "tests/fork_first_use.h"
#include "tests/quiet_exit.h"
#include "threads/thread_pool.h"
#include "value_bounds.h"

namespace exprgen::test {
namespace {

constexpr int32_t kCount = 300000;  // 0.3 s at the test clock of 1 MHz

struct Outcome {
    Result result;
    std::vector<double> samples;
    std::vector<int32_t> marker1, marker2;
    double randomAfter;  // the first draw of a following call that continues the source
    EquationDiagnostic diagnostic;
};

// Samples with some structure for v to read; `nanAt` puts a NaN there.
Waveform startingWave(int32_t nanAt) {
    Waveform w(kCount);
    for (int32_t k = 0; k < kCount; ++k) w.samples[k] = std::sin(k * 0.001) * 0.5 + k * 1e-7;
    if (nanAt >= 0) w.samples[nanAt] = std::numeric_limits<double>::quiet_NaN();
    return w;
}

Outcome runAt(int32_t threads, const std::string& text, int32_t nanAt) {
    detail::resetStateForTesting();
    arbSetEquThreads(threads);
    Waveform w = startingWave(nanAt);
    Outcome r;
    r.result = runEquation(text, w);
    r.samples = w.samples;
    r.marker1 = w.marker1;
    r.marker2 = w.marker2;
    EXPECT_EQ(arbGetEquationDiagnostic(&r.diagnostic), 0);
    Waveform probe(4);
    runEquation("range(0,1us)\nrnd()", probe);
    r.randomAfter = probe.samples[0];
    arbSetEquThreads(0);
    return r;
}

struct EquationCase {
    const char* name;
    const char* text;
    int32_t nanAt = -1;
};

void PrintTo(const EquationCase& c, std::ostream* os) {
    *os << c.name;
}

const EquationCase kCases[] = {
    {"sine", "range(0,0.3)\nsin(w)"},
    {"two_tones", "range(0,0.3)\n0.5*sin(3*w)+0.25*cos(7*w)"},
    {"decay", "range(0,0.3)\nexp(-t/2e-3)*sin(10*w)"},
    {"reads_v", "range(0,0.3)\nv*2+0.1"},
    {"clipped_ramp", "range(0,0.3)\nmax(min(4*x-2,1),-1)"},
    {"steps", "range(0,0.3)\nround(8*x)/8"},
    {"unproven_passes", "range(0,0.3)\ntan(w/8)"},
    {"constant", "range(0,0.3)\n0.25"},
    {"offset_ranges", "range(0.05,0.29)\nu*3-v\nrange(0.1,0.2)\nsin(w)*v"},
    // Value errors part way, at the first sample, and from a NaN that v reads: the first
    // failing sample decides code and line; the samples after it keep their values.
    {"too_high_part_way", "range(0,0.3)\n0.2\n1/(x-0.6)\nsin(w)"},
    {"nan_part_way", "range(0,0.3)\nsqrt(0.2-x)"},
    {"infinite_first", "range(0,0.3)\nln(x)"},
    {"nan_in_v", "range(0,0.3)\nv+1", 250001},
    // The random source: one draw per sample (block machine), two (sample by sample), a failure
    // part way (the draws after the failing sample never happen).
    {"random_blocks", "range(0,0.3)\nrnd(5)*0.1+v"},
    {"random_two_draws", "range(0,0.3)\nrnd(3)*0.1+rnd()*0.1"},
    {"random_fails", "range(0,0.3)\nrnd(7)*20+x*40"},
    {"random_continues", "range(0,0.1)\nrnd(9)\nrange(0.1,0.3)\nrnd()*0.5+v"},
    // Whole-range operators and marks.
    {"norm", "range(0,0.3)\nsin(w)*0.3+0.1\nnorm()"},
    {"diff", "range(0,0.3)\nsin(3*w)\ndiff()"},
    {"integ", "range(0,0.3)\nsin(2*w)\ninteg()"},
    {"marks", "range(0.05,0.2)\nmark(1)\nrange(0.1,0.25)\nmark(2)\nrange(0,0.3)\nv*0.5"},
    {"constant_assignment", "range(0,0.3)\nk3=rnd(4)\nv+k3*0.01+rnd()*0.01"},
};

class ParallelEquationTest : public EngineTest,
                             public ::testing::WithParamInterface<EquationCase> {};

TEST_P(ParallelEquationTest, EveryThreadCountGivesTheOneThreadBits) {
    const EquationCase& c = GetParam();
    const Outcome one = runAt(1, c.text, c.nanAt);
    for (int32_t threads : {2, 3, 7, 0}) {
        const Outcome got = runAt(threads, c.text, c.nanAt);
        // The job really was shared out.
        if (threads == 7) {
            EXPECT_GT(wavekit::threads::poolStats().workers, 0u);
        }
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(threads) + " threads");
        EXPECT_EQ(got.result.result, one.result.result);
        EXPECT_EQ(got.result.error, one.result.error);
        EXPECT_EQ(got.result.line, one.result.line);
        EXPECT_EQ(bits(got.randomAfter), bits(one.randomAfter));
        // The failing sample's index and value, as one thread reports them.
        EXPECT_EQ(got.diagnostic.sampleIndex, one.diagnostic.sampleIndex);
        EXPECT_EQ(bits(got.diagnostic.value), bits(one.diagnostic.value));
        EXPECT_EQ(got.diagnostic.column, one.diagnostic.column);
        for (size_t k = 0; k < one.samples.size(); ++k) {
            ASSERT_EQ(bits(got.samples[k]), bits(one.samples[k])) << "sample " << k;
            ASSERT_EQ(got.marker1[k], one.marker1[k]) << "marker1 " << k;
            ASSERT_EQ(got.marker2[k], one.marker2[k]) << "marker2 " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Equations, ParallelEquationTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The failing rows really fail part way (so the comparison above covers samples after a failure
// that other threads would have reached first).
TEST_F(EngineTest, ParallelFailureRowsFailPartWay) {
    const Outcome r = runAt(0, "range(0,0.3)\n0.2\n1/(x-0.6)", -1);
    EXPECT_EQ(r.result.error, 2003);
    EXPECT_EQ(r.result.line, 3);
    EXPECT_LT(r.samples[100], -1.0);        // written: before the failing sample
    EXPECT_EQ(r.samples[kCount - 1], 0.2);  // after the failing sample: the previous line's value
    const Outcome n = runAt(0, "range(0,0.3)\nv+1", 250001);
    EXPECT_EQ(n.result.error, 2000);
    EXPECT_EQ(bits(n.samples[250002]), bits(startingWave(-1).samples[250002]));
}

// The jump ahead is the same as drawing one by one.
TEST(ParallelRandom, AdvanceMatchesSuccessiveDraws) {
    for (double seed : {0.0, 1.0, 5.0, 16777215.0, 4294967295.0}) {
        double state = seed;
        for (uint64_t draws = 0; draws <= 600; ++draws) {
            const double expected = draws == 0 ? seed : state;
            ASSERT_EQ(
                static_cast<double>(detail::advanceRandom(static_cast<uint32_t>(seed), draws)),
                draws == 0 ? static_cast<double>(static_cast<uint32_t>(seed)) : expected)
                << "seed " << seed << " draws " << draws;
            detail::drawRandom(state);
        }
    }
}

// The shared-out extremes search gives the one-pass answer, NaN and signed zeros included.
TEST(ParallelExtremes, MatchTheOnePassSearch) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        bool zeros;                                   // zeros instead of sin(k) underneath
        std::vector<std::pair<int32_t, double>> set;  // index, value
    };
    const int32_t n = 1 << 19;
    const Row rows[] = {
        {"plain", false, {}},
        {"nan_first", false, {{0, nan}}},
        {"nan_at_a_chunk_start", false, {{65536, nan}, {65537, 900.0}}},
        {"signed_zero_ties", true, {{0, 0.0}, {3, -0.0}, {70000, -0.0}}},
        {"negative_zero_first", true, {{0, -0.0}, {131072, 0.0}}},
        {"late_extremes", false, {{n - 1, 1e9}, {n - 2, -1e9}}},
    };
    for (const Row& row : rows) {
        std::vector<double> f(n);
        for (int32_t k = 0; k < n; ++k) f[k] = row.zeros ? 0.0 : std::sin(k);
        for (auto [k, value] : row.set) f[k] = value;
        double largest = f[0], smallest = f[0];
        for (int32_t k = 1; k < n; ++k) {
            if (f[k] > largest) largest = f[k];
            if (f[k] < smallest) smallest = f[k];
        }
        for (int32_t threads : {2, 7, 0}) {
            arbSetEquThreads(threads);
            double gotLargest = 0.0, gotSmallest = 0.0;
            detail::rangeExtremes(f.data(), n, gotLargest, gotSmallest);
            EXPECT_EQ(bits(gotLargest), bits(largest)) << row.name << " " << threads;
            EXPECT_EQ(bits(gotSmallest), bits(smallest)) << row.name << " " << threads;
        }
        arbSetEquThreads(0);
    }
}

// Where the bounds say no sample can fail, none does; and the workloads that should take the
// one-pass path are proven.
TEST_F(EngineTest, ParallelBoundsAreSound) {
    const char* const statements[] = {"sin(w)",
                                      "0.5*sin(3*w)+0.25*cos(7*w)",
                                      "exp(-t/2e-3)*sin(10*w)",
                                      "max(min(4*x-2,1),-1)",
                                      "round(8*x)/8",
                                      "x*49.9",
                                      "x*50",
                                      "-x*50",
                                      "1/(x+0.02)",
                                      "1/(x-0.5)",
                                      "sqrt(x)",
                                      "sqrt(x-1e-9)",
                                      "ln(x+1e-300)",
                                      "log(x+0.5)",
                                      "exp(x*3.9)",
                                      "exp(x*3.92)",
                                      "(x*7)^2",
                                      "(x*7.1)^2",
                                      "(x-0.5)^3*300",
                                      "(x+0.1)^x",
                                      "int(x*49.9)",
                                      "round(x*49.4)",
                                      "round(x*49.6)",
                                      "rnd(3)*24",
                                      "rnd(3)*25.1",
                                      "abs(x-0.5)*99",
                                      "max(x,-x)*49",
                                      "min(-x*49,0)",
                                      "u*1e6",
                                      "t*1e6",
                                      "v*100",
                                      "tan(x)",
                                      "x/x"};
    for (const char* s : statements) {
        detail::resetStateForTesting();
        detail::EngineState& st = detail::state();
        detail::CompileInfo info;
        ASSERT_EQ(detail::compileStatement(s, st.program, info), 0) << s;
        detail::foldConstants(st.program, st.folded);
        std::vector<double> samples(kCount, 0.25);
        detail::RangeFrame frame;
        frame.firstIndex = 0;
        frame.rangeLength = kCount;
        frame.period = 1.0 / 1.0e6;
        frame.step = 1.0 / kCount;
        frame.sampleCount = kCount;
        frame.samples = samples.data();
        const bool proven = detail::allSamplesPass(st.program, frame, {true, 0.25, 0.25});
        arbSetEquThreads(1);
        const int16_t code = detail::runExpression(st.program, info, frame, st);
        arbSetEquThreads(0);
        if (proven) {
            EXPECT_EQ(code, 0) << s << " was proven to pass";
        }
    }
    for (const char* s : {"sin(w)", "0.5*sin(3*w)+0.25*cos(7*w)", "exp(-t/2e-3)*sin(10*w)",
                          "max(min(4*x-2,1),-1)", "round(8*x)/8"}) {
        detail::EngineState& st = detail::state();
        detail::CompileInfo info;
        ASSERT_EQ(detail::compileStatement(s, st.program, info), 0) << s;
        detail::foldConstants(st.program, st.folded);
        detail::RangeFrame frame;
        frame.rangeLength = kCount;
        frame.period = 1.0 / 1.0e6;
        frame.step = 1.0 / kCount;
        EXPECT_TRUE(detail::allSamplesPass(st.program, frame, {})) << s;
    }
}

#if !defined(_WIN32)
// A fork while the host makes its first equation call leaves the child a working pool (the
// library takes one host at a time).
TEST(ParallelPool, ForkDuringFirstUseLeavesAWorkingPool) {
    auto sine = [](int32_t threads) {
        arbSetEquThreads(threads);
        Waveform w = startingWave(-1);
        runEquation("range(0,0.3)\nsin(3*w)", w);
        return w.samples;
    };
    wavekit::threads::testing::expectForkDuringFirstUseLeavesAWorkingPool(
        {[] {
             arbSetEquThreads(4);
             arbSetClockVal(1.0e6);
             auto w = std::make_shared<Waveform>(startingWave(-1));
             return std::function<void()>([w] {
                 int32_t error = 0, line = 0;
                 arbMakeWfmEqu("range(0,0.3)\nsin(3*w)", w->count, w->samples.data(),
                               w->marker1.data(), w->marker2.data(), &error, &line);
             });
         },
         [&] {
             const std::vector<double> pooled = sine(4), one = sine(1);
             return std::memcmp(pooled.data(), one.data(), pooled.size() * sizeof(double)) == 0;
         },
         1});
}
#endif

}  // namespace
}  // namespace exprgen::test
