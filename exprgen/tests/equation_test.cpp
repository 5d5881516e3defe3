// Whole equations through the exported interface: every error code with its line number, the
// order of the sample checks, partial work before a failure and state across calls.
#include <cmath>
#include <string>
#include <vector>

#include "mathlib/libm.h"
#include "test_support.h"

namespace exprgen::test {
namespace {

// Runs complete equation texts through runEquation and compares the result, error and line, then
// the sample and marker arrays, with values worked out by hand. The ErrorTable rows tie a text to
// its error and line, while the Equations tests look at what a success or a failure leaves behind.
// Arrays are often prefilled with -1.0 so that untouched samples stand out. Engine state outlives
// a call, so where a test makes several calls their order can matter.
struct ErrorCase {
    const char* name;
    const char* text;
    int32_t error, line;
};

class ErrorTable : public EngineTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorTable, CodeAndLine) {
    const ErrorCase& c = GetParam();
    Waveform wave(10);
    const Result r = runEquation(c.text, wave);
    EXPECT_EQ(r.result, c.error == 0 ? 0 : 1);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.line, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorTable,
    ::testing::Values(
        ErrorCase{"e2000", "range(0,10us)\nx\nsqrt(x-0.5)", 2000, 3},
        ErrorCase{"e2001", "range(0,10us)\n\n1/(x-x)+x", 2001, 3},
        ErrorCase{"e2002", "range(0,10us)\nx*100", 2002, 2},
        ErrorCase{"e2003", "range(0,10us)\n-x*100", 2003, 2},
        ErrorCase{"e9920run", "range(0,10us)\nx\nrange(0,1MS)", 9920, 3},
        ErrorCase{"e9921syntax", "range(0,10us)\n#\nsin(w)x", 9921, 3},
        ErrorCase{"e9921assign", "range(0,10us)\nk10=1", 9921, 2},
        ErrorCase{"e9921mark", "range(0,10us)\nmark(3)", 9921, 2},
        ErrorCase{"e9922", "range(0,10us)\nx\nsin()", 9922, 3},
        ErrorCase{"e9922mark", "range(0,10us)\nmark( )1", 9922, 2},
        ErrorCase{"e9923", "range(0,10us)\nrnd(-1)", 9923, 2},
        ErrorCase{"e9923long", "range(0,10us)\nrnd(0000000000000000000000000000000000000001)", 9923,
                  2},
        ErrorCase{"e9924", "range(0,10us)\n(1,2)", 9924, 2},
        ErrorCase{"e9924count", "range(0,10us)\nsin(x", 9924, 2},
        ErrorCase{"e9925", "range(0,10us)\nx)", 9925, 2},
        ErrorCase{"e9927", "range(0,10us)\nsin", 9927, 2},
        ErrorCase{"e9928", "range(0,10us)\ngran(1)", 9928, 2},
        ErrorCase{"e9921number", "range(0,10us)\n12345678901234567890123456789012", 9921, 2},
        ErrorCase{"e9921arguments", "range(0,10us)\npow(2)", 9921, 2},
        ErrorCase{"e9921inside", "range(0,10us)\n1+diff()", 9921, 2},
        ErrorCase{"e9921emptyRhs", "range(0,10us)\nk1=", 9921, 2},
        // A statement before the first range still compiles.
        ErrorCase{"beforeRange", "sin()\nrange(0,10us)\nx", 9922, 1},
        ErrorCase{"success", "range(0,10us)\nx\n", 0, 5}),
    [](const auto& info) { return std::string(info.param.name); });

class Equations : public EngineTest {};

TEST_F(Equations, FailingSampleIsNotWrittenAndEarlierOnesStay) {
    // x*60 runs 0, 6, ..., 48, then 54 at the last sample.
    Waveform wave(10, -1.0);
    const Result r = runEquation("range(0,10us)\nx*60", wave);
    EXPECT_EQ(r.error, 2002);
    // The product is formed from left to right with the step 0.1, as the engine does it; another
    // grouping could change the last bit.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(bits(wave.samples[k]), bits(k * 0.1 * 60.0)) << k;
    EXPECT_EQ(wave.samples[9], -1.0);
}

// The bounds themselves are already out of range. At sample 4, x-0.45 is negative and max lifts
// the huge product to 0; at sample 5 it is positive and min cuts the product to exactly 50, which
// fails with 2002. The second equation mirrors this for -50 and 2003.
TEST_F(Equations, ExactlyFiftyFails) {
    // A step from 0 to exactly 50 (or -50) at sample 5.
    Waveform step(10, -1.0);
    const Result r = runEquation("range(0,10us)\nmax(min((x-0.45)*1e9,50),0)", step);
    EXPECT_EQ(r.error, 2002);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(step.samples[k], 0.0) << k;
    for (int k = 5; k < 10; ++k) EXPECT_EQ(step.samples[k], -1.0) << k;
    Waveform low(10, -1.0);
    EXPECT_EQ(runEquation("range(0,10us)\nmin(max((0.45-x)*1e9,-50),0)", low).error, 2003);
    EXPECT_EQ(low.samples[4], 0.0);
    EXPECT_EQ(low.samples[5], -1.0);
}

TEST_F(Equations, ChecksRunInTheirOrder) {
    // NaN before infinity before the bounds: each value meets only its own check.
    struct Case {
        const char* statement;
        int32_t error;
    };
    // Both infinities have to give 2001: -ln(0) is positive and ln(0) negative, and either would
    // also break a bound if the bounds were tested first.
    for (const Case& c : {Case{"sqrt(-1)", 2000}, Case{"ln(0)", 2001}, Case{"-ln(0)", 2001},
                          Case{"-1e10", 2003}, Case{"1e10", 2002}}) {
        Waveform wave(10);
        EXPECT_EQ(runEquation(std::string("range(0,10us)\n") + c.statement, wave).error, c.error)
            << c.statement;
    }
}

TEST_F(Equations, LaterSyntaxErrorAfterEarlierLinesRan) {
    Waveform wave(10);
    // Statements are compiled as the run reaches them, so the broken fifth line does not undo the
    // samples, the marker or k4.
    const Result r = runEquation("range(0,10us)\n0.5\nmark(2)\nk4=7\nsin(", wave);
    EXPECT_EQ(r.error, 9924);
    EXPECT_EQ(r.line, 5);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(wave.samples[k], 0.5);
        EXPECT_EQ(wave.marker2[k], 1);
    }
    // The constant assignment before the failure took effect and persists.
    Waveform next(10);
    ASSERT_EQ(runEquation("range(0,10us)\nk4*0.1", next).result, 0);
    EXPECT_EQ(next.samples[0], 7.0 * 0.1);
}

TEST_F(Equations, StatementsBeforeTheFirstRangeTouchNothing) {
    Waveform wave(10, -1.0);
    // Also after an earlier call ended with a range in force.
    ASSERT_EQ(runEquation("range(0,10us)\n0.25", wave).result, 0);
    // The range of the earlier call must not carry over, or 0.75 and mark(1) would reach the
    // arrays.
    ASSERT_EQ(runEquation("0.75\nmark(1)\nrange(0,5us)\nx", wave).result, 0);
    for (int k = 0; k < 10; ++k) {
        // Five samples make x advance by 1/5, and from sample 5 on the 0.25 of the earlier call
        // remains.
        EXPECT_EQ(wave.samples[k], k < 5 ? k * 0.2 : 0.25) << k;
        EXPECT_EQ(wave.marker1[k], 0);
    }
}

TEST_F(Equations, OverlappingRangesInAnyOrder) {
    Waveform wave(10, -1.0);
    ASSERT_EQ(
        runEquation("range(4us,10us)\n0.5\nrange(0,6us)\nv+0.25\nrange(2us,3us)\nv*2", wave).result,
        0);
    // The end of a range is exclusive. Samples 4 to 9 become 0.5, then 0 to 5 gain 0.25, giving
    // -0.75 and 0.75, and finally sample 2 alone doubles to -1.5.
    const double want[10] = {-0.75, -0.75, -1.5, -0.75, 0.75, 0.75, 0.5, 0.5, 0.5, 0.5};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(wave.samples[k], want[k]) << k;
}

TEST_F(Equations, VLeavesSamplesAsTheyAre) {
    Waveform wave(10);
    for (int k = 0; k < 10; ++k) wave.samples[k] = 0.1 * k - 0.3;
    const std::vector<double> before = wave.samples;
    ASSERT_EQ(runEquation("range(0,10us)\nv", wave).result, 0);
    EXPECT_EQ(wave.samples, before);
}

TEST_F(Equations, WithoutAClockNothingIsCovered) {
    Waveform wave(10, -1.0);
    const Result r = runEquation("range(0,1s)\nsin(w)\nmark(1)\nrange(1s,2s)\nx", wave, 0.0);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.line, 7);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(wave.samples[k], -1.0);
}

TEST_F(Equations, LongRangeOverManyBlocks) {
    const int n = 100000;
    Waveform wave(n);
    ASSERT_EQ(runEquation("range(0,100ms)\n0.5*sin(3*w)+0.25*cos(7*w)", wave).result, 0);
    // The stride 997 is prime, so the probes fall at changing positions within the evaluation
    // blocks.
    for (int k = 0; k < n; k += 997) {
        // This shortened two pi and this order of factors have to match the engine's w, since the
        // comparison is to the bit.
        const double w = k * (1.0 / n) * 6.283185307;
        EXPECT_EQ(bits(wave.samples[k]), bits(0.5 * wkm::sin(3.0 * w) + 0.25 * wkm::cos(7.0 * w)));
    }
}

}  // namespace
}  // namespace exprgen::test
