// Noise against the generator written out (state = state * 214013 + 2531011, 15-bit result),
// with a fixed seed; the calendar-time seed; and independence of concurrent threads.
#include <cmath>
#include <ctime>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform_random.h"
#include "test_support.h"

namespace shapegen::test {
namespace {

// Kept independent of the library's generator so that a mistake there cannot hide in the expected
// values. Unsigned arithmetic gives the wrap modulo 2^32 that the recurrence relies on.
struct RefGenerator {
    uint32_t state;
    int next() {
        state = state * 214013u + 2531011u;
        // Takes bits 16 to 30. From state 1 the step gives 214013 + 2531011 = 2745024, and 2745024
        // / 65536 cut to an integer is 41, the first value the generator test expects.
        return int((state >> 16) & 32767u);
    }
    // The factor is 1/32767, so a draw of 0 maps to -1 and 32767 maps to 1, both ends included.
    double uniform() { return (next() * 3.051850947599719e-05 - 0.5) * 2; }
};

Formula whiteFormula(const WfmSegment& seg, uint32_t seed) {
    // The closure owns its generator and advances it on each call, ignoring the index, so it must
    // be called exactly once per sample in ascending order. A new formula is needed for each run
    // from the seed.
    return [seg, gen = RefGenerator{seed}](int64_t, double old, bool adds) mutable {
        double s = gen.uniform();
        // Nine draws make one sample, the first above and eight here; the factor below is 1/9, so
        // s becomes their mean.
        for (int d = 1; d < 9; ++d) s += gen.uniform();
        const double H = seg.amplitude * 0.5;
        // The order of the additions matters: floating-point addition is not associative, and
        // adding the offset before the old sample could change the last bit.
        return adds ? s * 0.1111111111111111 * H + old + seg.offset
                    : s * 0.1111111111111111 * H + seg.offset;
    };
}

Formula pinkFormula(const WfmSegment& seg, uint32_t seed) {
    struct Filter {
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    };
    // One draw per sample, with the filter state carried from sample to sample. It ignores the old
    // value and the add flag, so it is valid only outside add mode; the pink test switches to
    // whiteFormula there.
    return [seg, gen = RefGenerator{seed}, f = Filter{}](int64_t, double, bool) mutable {
        const double w = gen.uniform();
        f.b0 = f.b0 * 0.99886 + w * 0.0555179;
        f.b1 = w * 0.0750759 + f.b1 * 0.99332;
        f.b2 = f.b2 * 0.969 + w * 0.153852;
        f.b3 = w * 0.3104856 + f.b3 * 0.8665;
        f.b4 = w * 0.5329522 + f.b4 * 0.55;
        f.b5 = f.b5 * (-0.7616) - w * 0.016898;
        const double pink = w * 0.5362 + f.b6 + f.b5 + f.b4 + f.b3 + f.b2 + f.b1 + f.b0;
        // Updated after the sum on purpose: b6 feeds the next sample, and moving this line up
        // would remove the one-sample delay.
        f.b6 = w * 0.115926;
        return pink * (seg.amplitude * 0.5) + seg.offset;
    };
}

// Restores the calendar-time seed after each test.
class Noise : public ::testing::Test {
  protected:
    void TearDown() override { arbSetNoiseSeed(0, 0); }
};

TEST_F(Noise, GeneratorFollowsTheLinearCongruentialStep) {
    detail::setThreadNoiseSeed(true, 1);
    detail::reseedThreadRandom();
    // A fixed list as well as the reference below, so that an error made in both generators would
    // still show.
    const int first[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int expected : first) EXPECT_EQ(detail::drawThreadRandom(), expected);
    RefGenerator ref{0xDEADBEEFu};
    detail::setThreadNoiseSeed(true, 0xDEADBEEFu);
    detail::reseedThreadRandom();
    // ASSERT stops at the first difference, as one wrong state would make nearly all of the
    // remaining draws fail too.
    for (int d = 0; d < 100000; ++d) ASSERT_EQ(detail::drawThreadRandom(), ref.next()) << d;
}

TEST_F(Noise, JumpsEqualStepsInARow) {
    // Steps in a row collapse into one multiply and add: two steps give s * a * a + c * (a + 1)
    // modulo 2^32. Nine is the number of draws in one white sample, eighteen in two.
    for (unsigned m : {1u, 2u, 9u, 18u}) {
        uint32_t s = 987654321u;
        for (unsigned k = 0; k < m; ++k) s = s * 214013u + 2531011u;
        EXPECT_EQ(detail::lcgAdvance(987654321u, detail::lcgJump(m)), s) << m;
    }
}

struct NoiseRow {
    const char* name;
    uint32_t seed;
    int32_t start, end, total;
};

// Printed in the parameter listing and in failures.
void PrintTo(const NoiseRow& c, std::ostream* os) {
    *os << c.name << ": seed " << c.seed << ", " << c.start << ".." << c.end << " of " << c.total;
}

// Ends are inclusive: Short fills its whole array, Offset writes 500 samples, Long 20000 and
// OddLength 1003. Long also takes the largest 32-bit seed.
constexpr NoiseRow kRows[] = {
    {"Short", 1, 0, 9, 10},
    {"Offset", 12345, 17, 516, 600},
    {"Long", 0xFFFFFFFFu, 3, 20002, 20010},
    {"OddLength", 99, 1, 1003, 1010},
};

class NoiseShapes : public ::testing::TestWithParam<std::tuple<NoiseRow, int32_t>> {
  protected:
    // This fixture does not derive from Noise, so it has to undo the fixed seed itself; otherwise
    // the seed would stay set for later tests on the same thread.
    void TearDown() override { arbSetNoiseSeed(0, 0); }
};

TEST_P(NoiseShapes, WhiteMatchesTheGenerator) {
    const auto [row, mode] = GetParam();
    arbSetNoiseSeed(1, row.seed);
    const WfmSegment seg = makeSegment(mode, 1.8, 0.2, row.start, row.end, row.total);
    const NoiseParams np{0.0, SHAPEGEN_NOISE_WHITE};
    expectMatchesReference(
        seg, oldSamples(size_t(row.total)),
        [np](const WfmSegment* s, double* a) { return arbMakeWfmNoise(s, &np, a); },
        whiteFormula(seg, row.seed));
}

// Add mode adds white noise whatever the type says.
TEST_P(NoiseShapes, PinkMatchesTheFilterBank) {
    const auto [row, mode] = GetParam();
    arbSetNoiseSeed(1, row.seed);
    const WfmSegment seg = makeSegment(mode, 0.6, -0.1, row.start, row.end, row.total);
    const NoiseParams np{0.0, SHAPEGEN_NOISE_PINK};
    expectMatchesReference(
        seg, oldSamples(size_t(row.total)),
        [np](const WfmSegment* s, double* a) { return arbMakeWfmNoise(s, &np, a); },
        mode == SHAPEGEN_MODE_ADD ? whiteFormula(seg, row.seed) : pinkFormula(seg, row.seed));
}

INSTANTIATE_TEST_SUITE_P(Noise, NoiseShapes,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::ValuesIn(kLayModes)),
                         [](const auto& info) {
                             // The mode goes into the name because each row runs once per mode and
                             // gtest requires distinct names.
                             return std::string(std::get<0>(info.param).name) + "_mode" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST_F(Noise, FirstSamplesFromTheFirstDraws) {
    arbSetNoiseSeed(1, 777);
    RefGenerator ref{777};
    double mean = 0;
    // Dividing each draw by 9 rounds differently from scaling the sum, hence the tolerance below.
    // Amplitude 2.0 makes the half amplitude 1, leaving just the mean plus the offset.
    for (int d = 0; d < 9; ++d) mean += ref.uniform() / 9;
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 2.0, 0.5, 0, 0, 1);
    double a = 0;
    const NoiseParams white{0.0, 0};
    arbMakeWfmNoise(&seg, &white, &a);
    EXPECT_NEAR(a, mean + 0.5, 1e-15);

    // Starts again from 777, not from the tenth draw: with a fixed seed, each call restarts the
    // generator.
    const double w = RefGenerator{777}.uniform();
    const NoiseParams pink{0.0, 1};
    arbMakeWfmNoise(&seg, &pink, &a);
    // With the filter state at zero, the first sample is the draw times the sum of the input
    // coefficients. The 0.115926 term is absent because it only reaches the second sample.
    const double gain =
        0.0555179 + 0.0750759 + 0.153852 + 0.3104856 + 0.5329522 - 0.016898 + 0.5362;
    EXPECT_NEAR(a, w * gain + 0.5, 1e-15);
}

TEST_F(Noise, UnknownTypeOutsideAddMode) {
    arbSetNoiseSeed(1, 5);
    // Type 2 is neither white (0) nor pink (1). What happens depends on the mode, so each block
    // below pins one case.
    const NoiseParams bad{0.0, 2};
    {
        const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 1.0, 0.0, 2, 5, 10);
        GuardedArray a(oldSamples(10));
        EXPECT_EQ(arbMakeWfmNoise(&seg, &bad, a.data()), -1);
        // Overwrite mode must reject the type before it writes anything.
        EXPECT_TRUE(sameSamples(oldSamples(10), a.contents()));
    }
    {
        // The tail has moved; the segment keeps its old contents.
        const WfmSegment seg = makeSegment(SHAPEGEN_MODE_INSERT, 1.0, 0.0, 2, 5, 10);
        GuardedArray a(oldSamples(10));
        EXPECT_EQ(arbMakeWfmNoise(&seg, &bad, a.data()), -1);
        EXPECT_TRUE(sameSamples(
            referenceLayDown(seg, oldSamples(10), [](int64_t, double old, bool) { return old; }),
            a.contents()));
    }
    {
        // Add mode never looks at the type, so the same bad value succeeds and gives white noise.
        const WfmSegment seg = makeSegment(SHAPEGEN_MODE_ADD, 1.0, 0.0, 2, 5, 10);
        expectMatchesReference(
            seg, oldSamples(10),
            [bad](const WfmSegment* s, double* a) { return arbMakeWfmNoise(s, &bad, a); },
            whiteFormula(seg, 5));
    }
}

// Without a fixed seed every call seeds with the calendar time in seconds.
TEST_F(Noise, CalendarTimeSeed) {
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 1.0, 0.0, 0, 99, 100);
    const NoiseParams np{0.0, 0};
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::vector<double> a(100), b(100);
        // Read before the two calls and compared again after them: if the second is unchanged,
        // both calls were seeded with this value.
        const std::time_t before = std::time(nullptr);
        arbMakeWfmNoise(&seg, &np, a.data());
        arbMakeWfmNoise(&seg, &np, b.data());
        if (std::time(nullptr) != before) continue;  // a second boundary passed: try again
        EXPECT_EQ(a, b);
        EXPECT_TRUE(sameSamples(referenceLayDown(seg, std::vector<double>(100),
                                                 whiteFormula(seg, static_cast<uint32_t>(before))),
                                a));
        // One attempt within a single second is enough; the failure below is reached only when all
        // five cross a boundary.
        return;
    }
    FAIL() << "the calendar second changed during every attempt";
}

// Shapes on distinct arrays in two threads at once give what one thread gives; each thread has
// its own seed setting.
std::vector<double> shapeWorkload(uint32_t seed) {
    // Set inside the function because the setting belongs to the thread that runs it; a seed set
    // by the spawning thread would not reach here.
    arbSetNoiseSeed(1, seed);
    const int32_t total = 4096;
    std::vector<double> a = oldSamples(total);
    const WfmSegment over = makeSegment(SHAPEGEN_MODE_OVERWRITE, 1.0, 0.0, 100, 3999, total);
    const WfmSegment add = makeSegment(SHAPEGEN_MODE_ADD, 0.5, 0.1, 0, total - 1, total);
    const NoiseParams white{0.0, 0}, pink{0.0, 1};
    // Varies with the seed, so the two workloads differ in their sine as well as in their noise.
    const PeriodicParams periodic{7.0, double(seed % 360)};
    const SquareParams square{13.0, 5.0, 40.0, 3.0, 4.0, 1, 1};
    const ToneParams tones{100.0, 900.0, 200.0};
    const double clock = 48000.0;
    // Samples 100 to 3999 are overwritten at the start of each round, while the edges keep
    // accumulating through all twenty. The repetition also gives two threads time to overlap.
    for (int round = 0; round < 20; ++round) {
        arbMakeWfmNoise(&over, &white, a.data());
        arbMakeWfmNoise(&add, &pink, a.data());
        arbMakeWfmSine(&add, &periodic, a.data());
        arbMakeWfmSquare(&add, &square, a.data());
        arbMakeWfmMultiTone(&add, &clock, &tones, a.data());
    }
    arbSetNoiseSeed(0, 0);
    return a;
}

TEST_F(Noise, ThreadsAreIndependent) {
    // Both references are computed one after the other before any thread starts. Each thread then
    // writes only its own vector, which is read after the joins.
    const std::vector<double> one = shapeWorkload(11);
    const std::vector<double> two = shapeWorkload(22);
    std::vector<double> fromThreadOne, fromThreadTwo;
    std::thread t1([&] { fromThreadOne = shapeWorkload(11); });
    std::thread t2([&] { fromThreadTwo = shapeWorkload(22); });
    t1.join();
    t2.join();
    EXPECT_TRUE(sameSamples(one, fromThreadOne));
    EXPECT_TRUE(sameSamples(two, fromThreadTwo));
}

TEST_F(Noise, FixedSeedBelongsToTheCallingThread) {
    arbSetNoiseSeed(1, 3);
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 1.0, 0.0, 0, 63, 64);
    const NoiseParams np{0.0, 0};
    std::vector<double> here(64), there(64);
    arbMakeWfmNoise(&seg, &np, here.data());
    // This thread never set a seed, so the 3 fixed by the caller must not apply to it.
    std::thread t([&] { arbMakeWfmNoise(&seg, &np, there.data()); });
    t.join();
    EXPECT_TRUE(
        sameSamples(referenceLayDown(seg, std::vector<double>(64), whiteFormula(seg, 3)), here));
    EXPECT_NE(here, there);  // the other thread still seeds from the calendar time
}

}  // namespace
}  // namespace shapegen::test
