// The argument and shape checks: their limits, the words of both spellings and the records.
#include <gtest/gtest.h>
#include <wavekit/waverules.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// NaN compares false with everything, so a range test of the form value < low or value > high
// would let it through. The tables use it to hold the checks to refusing it outright.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One call of wkrCheckWhole and its outcome. A code of 0 also stands for WKR_OK and an empty text,
// so one field settles both the return value and the record.
struct WholeCase {
    double value;
    // The caller's own text, repeated in the message as it stands: 32.0 and "32.0" are kept apart
    // so that a refusal can quote what was typed. Null is allowed, and the message then writes the
    // number itself.
    const char* shown;
    // Both ends belong to the range: with 2..32, the values 2 and 32 pass while 1 and 33 are
    // refused.
    int64_t low, high;
    int32_t code;  // 0: accepted
    const char* text;
    // Read for accepted rows only. A refused row holds 0 here, but the test expects the output to
    // keep its starting value.
    int64_t out;
};

TEST(ArgChecks, WholeNumbersAndTheirRanges) {
    // Wholeness is judged before range: 12.5 lies inside 2..32 and is still "not a whole number",
    // while 1e300 is whole and so is "outside". The row with 2**63 is one above INT64_MAX. As a
    // double INT64_MAX rounds to that same number, so comparing after a plain conversion of the
    // limit would accept it. -2**63 is exactly INT64_MIN and passes.
    const WholeCase cases[] = {
        {2, "2", 2, 32, 0, "", 2},
        {32.0, "32.0", 2, 32, 0, "", 32},
        {1, "1", 2, 32, WKR_ARG_OUTSIDE, "--bits: 1 is outside 2..32", 0},
        {33, "33", 2, 32, WKR_ARG_OUTSIDE, "--bits: 33 is outside 2..32", 0},
        {12.5, "12.5", 2, 32, WKR_ARG_NOT_WHOLE, "--bits: '12.5' is not a whole number", 0},
        {kNan, "ten", 2, 32, WKR_ARG_NOT_WHOLE, "--bits: 'ten' is not a whole number", 0},
        {kInf, "inf", 2, 32, WKR_ARG_NOT_WHOLE, "--bits: 'inf' is not a whole number", 0},
        {1e300, "1e300", 2, 32, WKR_ARG_OUTSIDE, "--bits: 1e300 is outside 2..32", 0},
        // Without the caller's text the number writes itself.
        {-0.0, nullptr, 0, 5, 0, "", 0},
        {4294967296.0, nullptr, 0, 4294967295, WKR_ARG_OUTSIDE,
         "--bits: 4294967296 is outside 0..4294967295", 0},
        {4294967295.0, nullptr, 0, 4294967295, 0, "", 4294967295},
        // The widest range still refuses what no int64_t holds.
        {9223372036854775808.0, "2**63", 0, INT64_MAX, WKR_ARG_OUTSIDE,
         "--bits: 2**63 is outside 0..9223372036854775807", 0},
        {-9223372036854775808.0, "-2**63", INT64_MIN, 0, 0, "", INT64_MIN},
    };
    for (const WholeCase& c : cases) {
        SCOPED_TRACE(c.shown ? c.shown : "(null)");
        WkrMessage m;
        // No accepted row expects -7, so the value shows both that a success writes the output and
        // that a refusal leaves it alone.
        int64_t out = -7;
        const int32_t rc = wkrCheckWhole("--bits", c.value, c.shown, c.low, c.high, &out, &m);
        EXPECT_EQ(rc, c.code ? WKR_REFUSED : WKR_OK);
        // Checked for accepted rows too: success must leave code 0 and an empty text in a record
        // that was not initialised here.
        EXPECT_EQ(m.code, c.code);
        EXPECT_STREQ(m.text, c.text);
        EXPECT_EQ(out, c.code ? -7 : c.out);
        if (c.code) {
            EXPECT_EQ(m.severity, WKR_ERROR);
        }
    }
    WkrMessage m;
    // A null name, a low of 3 above a high of 2, and a null record are errors of the call,
    // answered with WKR_E_ARGUMENT and not with WKR_REFUSED, which is for a bad value.
    EXPECT_EQ(wkrCheckWhole(nullptr, 1, "1", 0, 2, nullptr, &m), WKR_E_ARGUMENT);
    EXPECT_EQ(wkrCheckWhole("n", 1, "1", 3, 2, nullptr, &m), WKR_E_ARGUMENT);
    EXPECT_EQ(wkrCheckWhole("n", 1, "1", 0, 2, nullptr, nullptr), WKR_E_ARGUMENT);
}

// One code, WKR_ARG_THREADS, covers too large, negative, fractional and NaN alike, where
// wkrCheckWhole tells "not whole" from "outside". 0 and 1024 are both accepted, 1025 is not.
TEST(ArgChecks, ThreadCountsInBothSpellings) {
    struct Case {
        double value;
        const char* shown;
        bool accepted;
    } const cases[] = {{0, "0", true},          {1024, "1024", true}, {1025, "1025", false},
                       {-1, "-1", false},       {2.5, "2.5", false},  {kNan, "'x'", false},
                       {1024.0, "1024.0", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        for (int32_t spelling : {WKR_SPELL_COMMAND_LINE, WKR_SPELL_PYTHON}) {
            WkrMessage m;
            int32_t out = -1;
            const int32_t rc = wkrCheckThreads(c.value, c.shown, spelling, &out, &m);
            EXPECT_EQ(rc, c.accepted ? WKR_OK : WKR_REFUSED);
            if (c.accepted) {
                // The cast is reached for accepted values only. Converting NaN to int32_t would be
                // undefined behaviour.
                EXPECT_EQ(out, static_cast<int32_t>(c.value));
                continue;
            }
            EXPECT_EQ(m.code, WKR_ARG_THREADS);
            // The shown text goes in without added quotes, so 2.5 gives "threads must be a whole
            // number 0..1024, not 2.5". The row 'x' brings its own quotes.
            EXPECT_EQ(std::string(m.text),
                      std::string(spelling == WKR_SPELL_PYTHON ? "threads" : "--threads") +
                          " must be a whole number 0..1024, not " + c.shown);
        }
    }
}

// One record serves the whole test and is overwritten as it goes, so each look at m must directly
// follow the call that filled it.
TEST(ArgChecks, NumbersScalarsSkipsAndFormatOptions) {
    WkrMessage m;
    EXPECT_EQ(wkrCheckNumber("offset", kInf, "inf", &m), WKR_REFUSED);
    EXPECT_STREQ(m.text, "offset: 'inf' is not a number");
    // Any finite value is a number here, however large: -1e308 is still within the range of a
    // double.
    EXPECT_EQ(wkrCheckNumber("offset", -1e308, "-1e308", &m), WKR_OK);

    // Only a division by zero itself is refused; -0 is zero, a tiny divisor is not.
    EXPECT_EQ(wkrCheckCalcScalar(WKR_OP_DIVIDE, 0.0, &m), WKR_REFUSED);
    EXPECT_EQ(m.code, WKR_ARG_DIVIDE_BY_ZERO);
    EXPECT_STREQ(m.text, "division by zero: the scalar is 0");
    EXPECT_EQ(wkrCheckCalcScalar(WKR_OP_DIVIDE, -0.0, &m), WKR_REFUSED);
    EXPECT_EQ(wkrCheckCalcScalar(WKR_OP_DIVIDE, 1e-300, &m), WKR_OK);
    // The operation matters as well as the scalar: multiplying by 0 is allowed.
    EXPECT_EQ(wkrCheckCalcScalar(WKR_OP_MULTIPLY, 0.0, &m), WKR_OK);

    // Skipping exactly all the lines is accepted; the refusal starts one past the end, at 4 of 3.
    EXPECT_EQ(wkrCheckSkip(3, 3, WKR_SPELL_COMMAND_LINE, &m), WKR_OK);
    EXPECT_EQ(wkrCheckSkip(4, 3, WKR_SPELL_COMMAND_LINE, &m), WKR_REFUSED);
    EXPECT_STREQ(m.text, "--skip-lines 4 skips past the end: the file has 3 lines");
    // A count of 1 gives "1 line", not "1 lines", and the Python spelling writes the option as an
    // assignment, skip_lines=2.
    EXPECT_EQ(wkrCheckSkip(2, 1, WKR_SPELL_PYTHON, &m), WKR_REFUSED);
    EXPECT_STREQ(m.text, "skip_lines=2 skips past the end: the file has 1 line");
    // This call takes no counts, so its message can only say "fewer lines" without naming a
    // number.
    EXPECT_EQ(wkrCsvSkipPastEnd(WKR_SPELL_PYTHON, &m), WKR_REFUSED);
    EXPECT_STREQ(m.text, "the file has fewer lines than skip_lines");

    // The first flag says that a code width was given, the second that value_a or value_b was. The
    // width is accepted with int and the values with legacy.
    EXPECT_EQ(wkrCheckFormatOptions("int", 1, 0, WKR_SPELL_COMMAND_LINE, &m), WKR_OK);
    EXPECT_EQ(wkrCheckFormatOptions("legacy", 0, 1, WKR_SPELL_COMMAND_LINE, &m), WKR_OK);
    // Both misplaced: the code width is named first.
    EXPECT_EQ(wkrCheckFormatOptions("text", 1, 1, WKR_SPELL_COMMAND_LINE, &m), WKR_REFUSED);
    EXPECT_EQ(m.code, WKR_ARG_BITS_UNUSED);
    EXPECT_STREQ(m.text, "--bits applies to --to int only");
    EXPECT_EQ(wkrCheckFormatOptions("magic2000", 0, 1, WKR_SPELL_PYTHON, &m), WKR_REFUSED);
    EXPECT_EQ(m.code, WKR_ARG_LEGACY_UNUSED);
    // rfind with position 0 tests for a prefix, so whatever follows these words may change without
    // failing here.
    EXPECT_EQ(std::string(m.text).rfind("value_a and value_b apply to the legacy format only", 0),
              0u);
}

// The return code is kept beside the records because neither implies the other: a warning adds a
// record and still returns WKR_OK.
struct ShapeOutcome {
    int32_t rc;
    std::vector<WkrMessage> messages;
};

// The array holds 4 records whatever capacity says, so a test may claim less room but must not
// claim more. The call has to set n even when it fails, because n decides how many records are
// copied out.
ShapeOutcome checkShape(const char* shape, const WkrShapeArgs& a,
                        int32_t spelling = WKR_SPELL_COMMAND_LINE, int32_t capacity = 4) {
    std::vector<WkrMessage> records(4);
    int32_t n = -1;
    ShapeOutcome out;
    out.rc = wkrCheckShape(shape, &a, spelling, records.data(), capacity, &n);
    out.messages.assign(records.begin(), records.begin() + n);
    return out;
}

// Fills in a clock, a time constant and a step frequency that pass their own checks, so that a
// refusal comes from the length and cycles under test. The remaining members are zero.
WkrShapeArgs segment(double n, double cycles, double clock = 1e8) {
    WkrShapeArgs a{};
    a.segment = n;
    a.cycles = cycles;
    a.clock = clock;
    a.timeConstant = 1;
    a.stepFrequency = 1;
    return a;
}

TEST(ShapeChecks, PeriodsAndBlocksAtTheirLimits) {
    struct Case {
        const char* shape;
        double n, cycles;
        int32_t code;  // 0: accepted
    } const cases[] = {
        // A period rounds: 10 / 20 is half a sample, which rounds to one.
        {"square", 10, 20, 0},
        {"square", 10, 20.5, WKR_SHAPE_PERIOD},
        {"pulse", 10, 0, WKR_SHAPE_PERIOD},
        {"pulse", 10, -1, WKR_SHAPE_PERIOD},
        {"pulse", 10, kNan, WKR_SHAPE_PERIOD},
        {"pulse", 10, 1e-300, 0},
        // A block truncates.
        {"sinc", 10, 10, 0},
        {"sinc", 10, 10.5, WKR_SHAPE_BLOCK},
        {"lorentz", 10, 0, WKR_SHAPE_BLOCK},
        // The exponentials size a block as n x (1 / cycles): 49 x (1 / 49) is just below 1.
        {"sinc", 49, 49, 0},
        {"exp-rise", 49, 49, WKR_SHAPE_BLOCK},
        {"exp-decay", 48, 48, 0},
        // A block is counted in 32 bits: a tiny cycles would make one that lays nothing.
        {"sinc", 2147483647, 1, 0},
        {"sinc", 1024, 1024 / 2147483648.0, WKR_SHAPE_BLOCK},
        {"lorentz", 1000, 1e-9, WKR_SHAPE_BLOCK},
        {"exp-decay", 1000, 1e-12, WKR_SHAPE_BLOCK},
        // The periodic shapes take any cycles.
        {"sine", 10, 0, 0},
        {"dc", 10, -3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shape) + " " + std::to_string(c.n) + " " +
                     std::to_string(c.cycles));
        const ShapeOutcome o = checkShape(c.shape, segment(c.n, c.cycles));
        EXPECT_EQ(o.rc, c.code ? WKR_REFUSED : WKR_OK);
        // ASSERT and not EXPECT, because messages[0] below must not be read from an empty vector.
        ASSERT_EQ(o.messages.size(), c.code ? 1u : 0u);
        if (c.code) {
            EXPECT_EQ(o.messages[0].code, c.code);
        }
    }
    // The two limits in words follow from the two ways of sizing: rounding needs at least half a
    // sample, hence twice the length, while truncating needs a whole one, hence the length itself.
    const ShapeOutcome cli = checkShape("square", segment(10, 0));
    EXPECT_STREQ(cli.messages[0].text,
                 "shape square: --cycles must be above 0 and at most twice the segment length");
    const ShapeOutcome py = checkShape("exp-rise", segment(10, 11), WKR_SPELL_PYTHON);
    EXPECT_STREQ(py.messages[0].text,
                 "exp-rise: cycles must be above 0 and at most the segment length");
}

TEST(ShapeChecks, TimeConstantsTonesSweepsAndAliasing) {
    WkrShapeArgs a = segment(8, 1);
    a.timeConstant = 0;
    ShapeOutcome o = checkShape("exp-decay", a, WKR_SPELL_PYTHON);
    ASSERT_EQ(o.messages.size(), 1u);
    EXPECT_STREQ(o.messages[0].text, "time_constant: must be above 0");
    EXPECT_EQ(checkShape("sinc", a).rc, WKR_OK);  // not a parameter of sinc

    a = segment(16, 0, 8000);
    a.startFrequency = 1000;
    a.stopFrequency = 4000;
    a.stepFrequency = 1000;
    EXPECT_TRUE(checkShape("multitone", a).messages.empty());  // half the clock itself is fine
    a.stopFrequency = 4000.5;
    o = checkShape("multitone", a);
    // Aliasing is only a warning: the return code stays WKR_OK, so a caller who looks at nothing
    // else misses it.
    EXPECT_EQ(o.rc, WKR_OK);
    ASSERT_EQ(o.messages.size(), 1u);
    EXPECT_EQ(o.messages[0].severity, WKR_WARNING);
    EXPECT_STREQ(o.messages[0].text,
                 "shape multitone: 4.0005 kHz is above half the clock (4 kHz): its samples alias "
                 "to a lower frequency");
    // The stop of 4000.5 Hz still stands, so a warning would be due as well; the single record
    // shows that the refusal comes first.
    a.stepFrequency = 0;
    o = checkShape("multitone", a, WKR_SPELL_PYTHON);
    ASSERT_EQ(o.messages.size(), 1u);  // refused before any word about aliasing
    EXPECT_STREQ(o.messages[0].text,
                 "multitone: needs step_frequency above 0 and stop_frequency at or above "
                 "start_frequency");

    // A sweep warns, then refuses: both records, in that order.
    a = segment(16, 0, 8000);
    // 5000 Hz is above half of the 8000 Hz clock, which earns the warning, and the given time of 0
    // then earns the refusal.
    a.startFrequency = 5000;
    a.sweepTimeGiven = 1;
    a.sweepTime = 0;
    o = checkShape("sweep", a);
    EXPECT_EQ(o.rc, WKR_REFUSED);
    ASSERT_EQ(o.messages.size(), 2u);
    EXPECT_EQ(o.messages[0].code, WKR_SHAPE_ALIASING);
    EXPECT_EQ(o.messages[1].code, WKR_SHAPE_SWEEP_TIME);
    EXPECT_STREQ(o.messages[1].text,
                 "--sweep-time: needs a time above 0 and a clock of at least 1 Hz");
    // The time is now valid and the clock of 0.5 Hz is below the 1 Hz minimum, so the same code is
    // reached by its other cause.
    a.sweepTime = 1;
    a.clock = 0.5;
    a.startFrequency = 0;
    EXPECT_EQ(checkShape("sweep", a).messages.back().code, WKR_SHAPE_SWEEP_TIME);
    // Cycles is still 0, which alone would refuse a lorentz with WKR_SHAPE_BLOCK. The one record
    // names the clock, so the clock is checked first and ends the check.
    a.clock = 0;
    o = checkShape("lorentz", a);
    ASSERT_EQ(o.messages.size(), 1u);
    EXPECT_EQ(o.messages[0].code, WKR_SHAPE_CLOCK);

    // No room for the warning: it is counted as lost, not written past the records.
    a = segment(16, 0, 8000);
    a.stopFrequency = 5000;
    a.stepFrequency = 1;
    o = checkShape("multitone", a, WKR_SPELL_COMMAND_LINE, 0);
    EXPECT_EQ(o.rc, WKR_E_CAPACITY);
    EXPECT_TRUE(o.messages.empty());
    int32_t n = 0;
    // A null shape, then a null array that claims room for one record.
    EXPECT_EQ(wkrCheckShape(nullptr, &a, 0, nullptr, 0, &n), WKR_E_ARGUMENT);
    EXPECT_EQ(wkrCheckShape("sine", &a, 0, nullptr, 1, &n), WKR_E_ARGUMENT);
}

TEST(ArgChecks, EngineeringNotation) {
    char out[16];
    // The result is the length without the closing zero: "2.5 us" is 6.
    EXPECT_EQ(wkrFormatSi(2.5e-6, "s", out, sizeof out), 6);
    EXPECT_STREQ(out, "2.5 us");
    // "123.457 MHz" is 11 characters; a buffer of 8 takes 7 of them and the closing zero.
    EXPECT_EQ(wkrFormatSi(123456789, "Hz", out, 8), 11);  // the whole length, a cut text
    EXPECT_STREQ(out, "123.457");
    // A null buffer of size 0 only measures: "0 Hz" is 4.
    EXPECT_EQ(wkrFormatSi(0, "Hz", nullptr, 0), 4);
}

}  // namespace
