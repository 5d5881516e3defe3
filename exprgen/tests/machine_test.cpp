// The evaluation machine: variables, operators, functions, integer results, the two-zero
// division and the random source, checked to the bit through whole equations.
#include "machine.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "mathlib/libm.h"
#include "state.h"
#include "test_support.h"

namespace exprgen::test {
namespace {

// Runs short equations and compares samples, constants and the random state with values computed
// here in plain C++, mostly bit by bit. Because of that the expected expressions repeat the
// engine's order of operations and its roundings, and regrouping them can break a test though the
// mathematics stays the same. Variables covers whole ranges, Values single samples and their
// errors, Random the generator against a separate model, and Constants the k values. The last two
// also read detail::state() after a call, and the state lasts from one call to the next.
constexpr double kClock = 1.0e6;
constexpr double kPeriod = 1.0 / kClock;
// Shortened to the digits the engine uses for w; a more exact constant would change the low bits.
constexpr double kTwoPi = 6.283185307;

// Initial samples for the variable v.
double initial(int k) {
    // Quarters are exact in binary, so reading and writing v adds no rounding. The twelve values
    // run from -1.0 to 1.75, well within the bounds.
    return 0.25 * k - 1.0;
}

// The samples a range covers, with step as 1 / length, the amount by which x grows per sample.
struct Frame {
    int first;
    int length;
    double step;
};

struct VariableCase {
    const char* expression;
    // i counts from the start of the range; a row that needs the array index adds f.first.
    std::function<double(int i, const Frame& f)> expected;
};

// Every row runs in two ranges of a 12-sample array: samples 0..9 and samples 5..9.
class Variables : public EngineTest, public ::testing::WithParamInterface<VariableCase> {};

TEST_P(Variables, EverySampleExact) {
    const VariableCase& c = GetParam();
    for (const auto& [rangeText, frame] :
         {std::pair{std::string("range(0,10us)"), Frame{0, 10, 1.0 / 10}},
          std::pair{std::string("range(5us,10us)"), Frame{5, 5, 1.0 / 5}}}) {
        // Two samples more than the longest range, so a write past its end is noticed.
        Waveform wave(12);
        for (int k = 0; k < 12; ++k) wave.samples[k] = initial(k);
        const Result r = runEquation(rangeText + "\n" + c.expression, wave, kClock);
        ASSERT_EQ(r.result, 0) << c.expression << " error " << r.error;
        for (int k = 0; k < 12; ++k) {
            const bool inside = k >= frame.first && k < frame.first + frame.length;
            // Samples outside the range must still hold their initial value, to the bit.
            const double want = inside ? c.expected(k - frame.first, frame) : initial(k);
            EXPECT_EQ(bits(wave.samples[k]), bits(want))
                << c.expression << " " << rangeText << " sample " << k << ": " << wave.samples[k]
                << " vs " << want;
        }
    }
}

double x(int i, const Frame& f) {
    // Multiplied by the rounded step and not divided by the length: 3 * 0.1 gives
    // 0.30000000000000004, whereas 3 / 10 gives 0.3.
    return i * f.step;
}
double v(int i, const Frame& f) {
    // The expected value uses the content from before the statement, since each sample is read
    // before it is overwritten.
    return initial(f.first + i);
}

// A decimal literal is its digits as a whole number times 0.1 for each decimal place, so 0.5 is
// modelled as 5 * 0.1 and 1.5 as 15 * 0.1. Operators do not follow the usual precedence
// throughout: 2*3^2 is (2*3)^2 = 36, and the sign in -2^2 is applied first, giving 4. In (-t)/t
// the first sample is -0/0, which yields -1 like the rest.
INSTANTIATE_TEST_SUITE_P(
    Cases, Variables,
    ::testing::Values(
        VariableCase{"t", [](int i, const Frame&) { return i * kPeriod; }},
        VariableCase{"u", [](int i, const Frame& f) { return (f.first + i) * kPeriod; }},
        VariableCase{"x", x},
        VariableCase{"w", [](int i, const Frame& f) { return i * f.step * kTwoPi; }},
        VariableCase{"v", v},
        VariableCase{"v*2", [](int i, const Frame& f) { return v(i, f) * 2.0; }},
        VariableCase{"pi", [](int, const Frame&) { return 3.141592654; }},
        VariableCase{"PI", [](int, const Frame&) { return 3.141592654; }},
        VariableCase{"-x", [](int i, const Frame& f) { return -x(i, f); }},
        VariableCase{"abs(x-0.5)", [](int i, const Frame& f) { return std::fabs(x(i, f) - 5 * 0.1); }},
        VariableCase{"sin(w)", [](int i, const Frame& f) { return wkm::sin(i * f.step * kTwoPi); }},
        VariableCase{"cos(3*w)", [](int i, const Frame& f) { return wkm::cos(3.0 * (i * f.step * kTwoPi)); }},
        VariableCase{"tan(x)", [](int i, const Frame& f) { return wkm::tan(x(i, f)); }},
        VariableCase{"sqrt(x)", [](int i, const Frame& f) { return std::sqrt(x(i, f)); }},
        VariableCase{"exp(-x)", [](int i, const Frame& f) { return wkm::exp(-x(i, f)); }},
        VariableCase{"log(x+1)", [](int i, const Frame& f) { return wkm::log10(x(i, f) + 1.0); }},
        VariableCase{"ln(x+1)", [](int i, const Frame& f) { return wkm::log(x(i, f) + 1.0); }},
        VariableCase{"int(7*x-3)", [](int i, const Frame& f) { return static_cast<double>(static_cast<int>(7.0 * x(i, f) - 3.0)); }},
        VariableCase{"round(7*x-3)", [](int i, const Frame& f) {
                         // Half is added away from zero and the rest cut off: at x = 0.1 the value
                         // is about -2.3, becomes -2.8 and ends as -2.
                         const double a = 7.0 * x(i, f) - 3.0;
                         // through an integer: -0.4 rounds to +0.0
                         return static_cast<double>(static_cast<int>(a >= 0 ? a + 0.5 : a - 0.5));
                     }},
        VariableCase{"x^1.5", [](int i, const Frame& f) { return wkm::pow(x(i, f), 15 * 0.1); }},
        VariableCase{"pow(2,x)", [](int i, const Frame& f) { return wkm::pow(2.0, x(i, f)); }},
        VariableCase{"max(x,0.5)", [](int i, const Frame& f) { return x(i, f) > 0.5 ? x(i, f) : 0.5; }},
        VariableCase{"min(0.5,x)", [](int i, const Frame& f) { return x(i, f) < 0.5 ? x(i, f) : 0.5; }},
        VariableCase{"(x-0.5)/(t+1)", [](int i, const Frame& f) { return (x(i, f) - 5 * 0.1) / (i * kPeriod + 1.0); }},
        // 0/0 at the first sample: +1 for the same signs, -1 for opposite ones
        VariableCase{"sin(w)/w", [](int i, const Frame& f) {
                         const double a = i * f.step * kTwoPi;
                         return i == 0 ? 1.0 : wkm::sin(a) / a;
                     }},
        VariableCase{"(-t)/t", [](int, const Frame&) { return -1.0; }},
        VariableCase{"t/t", [](int, const Frame&) { return 1.0; }},
        VariableCase{"x-x+2*x*x", [](int i, const Frame& f) { return x(i, f) - x(i, f) + 2.0 * x(i, f) * x(i, f); }},
        VariableCase{"2*3^2-x", [](int i, const Frame& f) { return 36.0 - x(i, f); }},
        VariableCase{"-2^2+x", [](int i, const Frame& f) { return 4.0 + x(i, f); }},
        VariableCase{"2--3+x", [](int i, const Frame& f) { return 5.0 + x(i, f); }}),
    [](const auto& info) {
        // The test framework accepts letters, digits and underscores in such names, so the row
        // number stands in for the expression.
        std::string row = "r";
        row += std::to_string(info.index);
        return row;
    });

struct ValueCase {
    const char* expression;
    double value;  // expected sample when code is 0
    int32_t code;
};

class Values : public EngineTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(Values, SingleSample) {
    const ValueCase& c = GetParam();
    // One sample is enough here; -7.0 is no expected value of a row, so it shows whether the
    // sample was written.
    Waveform wave(1, -7.0);
    const Result r = runEquation(std::string("range(0,1us)\n") + c.expression, wave, kClock);
    EXPECT_EQ(r.error, c.code) << c.expression;
    if (c.code == 0) {
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(bits(wave.samples[0]), bits(c.value))
            << c.expression << ": " << wave.samples[0] << " vs " << c.value;
    } else {
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.line, 2);
        // A failing sample is not stored.
        EXPECT_EQ(wave.samples[0], -7.0);
    }
}

// Large integers are divided by 1e9 to keep the sample below 50. int(3e9) keeps the low 32 bits,
// 3000000000 - 4294967296 = -1294967296, and 12884901893 is three times 2^32 plus 5, hence 5. NaN,
// the infinities and 1e19, which exceeds 64 bits, become 0. In max and min a comparison with NaN
// is false and the first operand stays, so max(1,sqrt(-1)) is 1 but max(sqrt(-1),1) fails with
// 2000. For 0/0 the signs of the zeros decide between 1 and -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Values,
    ::testing::Values(
        ValueCase{"int(-2.7)", -2.0, 0}, ValueCase{"round(-2.5)", -3.0, 0},
        ValueCase{"round(2.5)", 3.0, 0}, ValueCase{"round(-0.4)", 0.0, 0},
        ValueCase{"int(-0.5)", 0.0, 0}, ValueCase{"int(sqrt(-1))", 0.0, 0},
        ValueCase{"int(1/0)", 0.0, 0}, ValueCase{"round(-1/0)", 0.0, 0},
        ValueCase{"int(1e19)", 0.0, 0},
        // 64-bit truncation, then the low 32 bits as a signed value
        ValueCase{"int(3e9)/1e9", -1294967296.0 / 1e9, 0},
        ValueCase{"int(-3e9)/1e9", 1294967296.0 / 1e9, 0},
        ValueCase{"int(5e18)/1e9", 1156841472.0 / 1e9, 0},
        ValueCase{"round(2147483647.5)/1e9", -2147483648.0 / 1e9, 0},
        ValueCase{"int(12884901893)", 5.0, 0}, ValueCase{"max(1,2)", 2.0, 0},
        ValueCase{"min(1,2)", 1.0, 0}, ValueCase{"max(1,sqrt(-1))", 1.0, 0},
        ValueCase{"min(1,sqrt(-1))", 1.0, 0}, ValueCase{"max(sqrt(-1),1)", 0.0, 2000},
        ValueCase{"pow(2,3)", 8.0, 0}, ValueCase{"2^0.5", std::sqrt(2.0), 0},
        ValueCase{"0/0", 1.0, 0}, ValueCase{"-0/0", -1.0, 0}, ValueCase{"0/-0", -1.0, 0},
        ValueCase{"-0/-0", 1.0, 0}, ValueCase{"log(100)", 2.0, 0}, ValueCase{"exp(0)", 1.0, 0},
        ValueCase{"ln(1)", 0.0, 0}, ValueCase{"1/0", 0.0, 2001}, ValueCase{"-1/0", 0.0, 2001},
        ValueCase{"sqrt(-1)", 0.0, 2000}, ValueCase{"ln(0)", 0.0, 2001},
        ValueCase{"log(0)", 0.0, 2001}, ValueCase{"ln(-1)", 0.0, 2000},
        ValueCase{"pow(-8,1/3)", 0.0, 2000}, ValueCase{"pow(0,-1)", 0.0, 2001},
        ValueCase{"exp(1000)", 0.0, 2001}, ValueCase{"49.999", 49999.0 * 0.1 * 0.1 * 0.1, 0},
        ValueCase{"-49.999", -(49999.0 * 0.1 * 0.1 * 0.1), 0}, ValueCase{"50", 0.0, 2002},
        ValueCase{"-50", 0.0, 2003}, ValueCase{"1e300", 0.0, 2002}, ValueCase{"-1e300", 0.0, 2003}),
    [](const auto& info) {
        std::string row = "r";
        row += std::to_string(info.index);
        return row;
    });

// The random source, modelled independently: 64-bit arithmetic and a remainder.
struct RandomModel {
    // Starts as the seed and stays below 2^24 after each step, so the engine's double can hold it
    // exactly.
    uint64_t s;
    // Adds twelve states, scales the sum to the range 0 to 12, shifts it to centre on 0 and takes
    // about a third, which leaves a value between -2 and 2.
    double next() {
        uint64_t sum = 0;
        for (int k = 0; k < 12; ++k) {
            // From seed 1 the states run 254, 64263 and so on. The added 1 keeps seed 0 from
            // standing still.
            s = (253 * s + 1) % 16777216;
            sum += s;
        }
        return (static_cast<double>(sum) / 16777216.0 - 6.0) * 0.3333333;
    }
};

using Random = EngineTest;

TEST_F(Random, DocumentedValuesOfSeedsOneAndZero) {
    RandomModel one{1};
    EXPECT_NEAR(one.next(), -0.265524639, 1e-9);
    // The state is compared exactly, while the value is given to nine places and needs a
    // tolerance.
    EXPECT_EQ(one.s, 6980341u);
    EXPECT_NEAR(one.next(), 0.417705693, 1e-9);
    EXPECT_EQ(one.s, 3716777u);
    RandomModel zero{0};
    EXPECT_NEAR(zero.next(), -0.404211520, 1e-9);
}

TEST_F(Random, SequenceMatchesTheModel) {
    struct Case {
        const char* statement;
        uint64_t seed;
        int drawsPerSample;
    };
    // A fractional seed is cut, so 2.5 gives 2, and rnd() starts from 1. Two calls in a statement
    // share one stream, seeded by the later one: rnd(3)*rnd(5) starts from 5.
    for (const Case& c : {Case{"rnd()", 1, 1}, Case{"rnd(0)", 0, 1}, Case{"rnd(5)", 5, 1},
                          Case{"rnd(2.5)", 2, 1}, Case{"rnd(16777215)", 16777215, 1},
                          Case{"rnd(5)+rnd(5)", 5, 2}, Case{"rnd(3)*rnd(5)", 5, 2}}) {
        const int n = 600;  // more than two blocks
        Waveform wave(n);
        const Result r = runEquation("range(0,600us)\n" + std::string(c.statement), wave, kClock);
        ASSERT_EQ(r.result, 0) << c.statement;
        // The model is seeded once for all 600 samples, so an engine that reseeded per sample or
        // per block would differ.
        RandomModel model{c.seed};
        for (int k = 0; k < n; ++k) {
            double want = model.next();
            if (c.drawsPerSample == 2) {
                // The second draw of a sample continues from the first, which makes the order of
                // draws part of the expected result.
                const double second = model.next();
                want = std::string(c.statement).find('*') != std::string::npos ? want * second
                                                                               : want + second;
            }
            ASSERT_EQ(bits(wave.samples[k]), bits(want)) << c.statement << " sample " << k;
        }
        EXPECT_EQ(detail::state().randomState, static_cast<double>(model.s)) << c.statement;
    }
}

TEST_F(Random, StatePersistsAcrossCallsUntilReseeded) {
    Waveform wave(10);
    ASSERT_EQ(runEquation("range(0,10us)\nrnd(7)", wave, kClock).result, 0);
    RandomModel model{7};
    for (int k = 0; k < 10; ++k) model.next();
    EXPECT_EQ(detail::state().randomState, static_cast<double>(model.s));
    // A call without rnd leaves it as it is.
    ASSERT_EQ(runEquation("range(0,10us)\nx", wave, kClock).result, 0);
    EXPECT_EQ(detail::state().randomState, static_cast<double>(model.s));
    // An assignment draws once.
    ASSERT_EQ(runEquation("range(0,10us)\nk2=rnd(7)", wave, kClock).result, 0);
    // The same seed again starts the sequence afresh, and one draw is expected although the range
    // has ten samples.
    RandomModel again{7};
    EXPECT_EQ(bits(detail::state().k[2]), bits(again.next()));
    EXPECT_EQ(detail::state().randomState, static_cast<double>(again.s));
}

TEST_F(Random, FailingSampleStopsTheSequence) {
    // The draws of the samples after the failing one never happen, in the block machine (one
    // draw per sample) and in the sample-by-sample one (two draws).
    for (const char* statement : {"rnd(9)*200", "rnd(9)*100+rnd(9)*100"}) {
        const int draws = std::string(statement).find('+') != std::string::npos ? 2 : 1;
        Waveform wave(600, 3.0);
        const Result r = runEquation("range(0,600us)\n" + std::string(statement), wave, kClock);
        ASSERT_EQ(r.result, 1);
        RandomModel model{9};
        int failing = -1;
        for (int k = 0; k < 600 && failing < 0; ++k) {
            // Multiplying by 100 and then by 2 gives the same bits as multiplying by 200, because
            // doubling is exact.
            double y = model.next() * 100.0 * (draws == 1 ? 2.0 : 1.0);
            if (draws == 2) y += model.next() * 100.0;
            // Written as a negated comparison so that exactly 50 counts as failing too.
            if (!(std::fabs(y) < 50.0)) {
                failing = k;
                EXPECT_EQ(r.error, y > 0 ? 2002 : 2003);
            } else {
                EXPECT_EQ(bits(wave.samples[k]), bits(y));
            }
        }
        // Without a failing sample in the model the checks below would have nothing to compare.
        ASSERT_GE(failing, 0);
        EXPECT_EQ(wave.samples[failing], 3.0);
        // The model stopped after the draws of the failing sample, so these are included in the
        // state and no later ones are.
        EXPECT_EQ(detail::state().randomState, static_cast<double>(model.s)) << statement;
    }
}

using Constants = EngineTest;

TEST_F(Constants, KeepTheirValuesBetweenCalls) {
    Waveform wave(10);
    // The assignment stands before the range, where samples are not touched but constants are set.
    ASSERT_EQ(runEquation("k3=0.5\nrange(0,1us)\n", wave, kClock).result, 0);
    ASSERT_EQ(runEquation("range(0,10us)\nk3*x", wave, kClock).result, 0);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(bits(wave.samples[k]), bits(0.5 * (k * 0.1)));
    // The value a statement sees is the one k holds when it is compiled.
    ASSERT_EQ(runEquation("range(0,10us)\nk3*2\nk3=4\nk3+x", wave, kClock).result, 0);
    // The first statement writes 1.0 everywhere, then k3 becomes 4 and the last statement
    // overwrites the samples with 4.0 to 4.9.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(bits(wave.samples[k]), bits(4.0 + k * 0.1));
    EXPECT_EQ(detail::state().k[3], 4.0);
}

// An assignment is evaluated at the first sample of the range, index 5 here: u is 5 periods, v is
// 0.25, and x, t and w are 0. The sample checks are skipped, so 100 and infinity are stored as
// they are.
TEST_F(Constants, AssignmentRunsOnceAtTheRangeStartWithoutChecks) {
    Waveform wave(12);
    for (int k = 0; k < 12; ++k) wave.samples[k] = initial(k);
    ASSERT_EQ(
        runEquation("range(5us,10us)\nk1=u\nk2=v\nk3=x+t\nk4=100\nk5=1/0\nk6=w+1", wave, kClock)
            .result,
        0);
    const detail::EngineState& st = detail::state();
    EXPECT_EQ(bits(st.k[1]), bits(5 * kPeriod));
    EXPECT_EQ(bits(st.k[2]), bits(initial(5)));
    EXPECT_EQ(bits(st.k[3]), bits(0.0));
    EXPECT_EQ(st.k[4], 100.0);
    EXPECT_EQ(st.k[5], std::numeric_limits<double>::infinity());
    EXPECT_EQ(st.k[6], 1.0);
    // The stored infinity fails where a sample uses it.
    const Result r = runEquation("range(0,10us)\nk5", wave, kClock);
    EXPECT_EQ(r.error, 2001);
    EXPECT_EQ(r.line, 2);
}

TEST_F(Constants, AssignmentReadsVOnlyInsideTheArray) {
    // Clock 0 and an empty array: the range starts at index 0, which the array does not have.
    Waveform empty(0);
    ASSERT_EQ(runEquation("k1=v+2\nrange(0,1s)\n", empty, 0.0).result, 0);
    // With no sample to read, v counts as 0 and k1 becomes 0 + 2.
    EXPECT_EQ(detail::state().k[1], 2.0);
    Waveform wave(4, 1.5);
    ASSERT_EQ(runEquation("k1=v+2\nrange(0,1s)\n", wave, 0.0).result, 0);
    // Here index 0 exists and holds 1.5, although the range covers no samples.
    EXPECT_EQ(detail::state().k[1], 3.5);
}

TEST_F(Constants, MalformedAssignments) {
    // The left side has to be k, one digit and a single equals sign, and the right side must not
    // be empty.
    for (const char* text : {"k10=1", "k1==2", "x=1", "k=1", "kx=1", "1=k1", "k1="}) {
        Waveform wave(10);
        const Result r = runEquation(std::string("range(0,10us)\n") + text, wave, kClock);
        EXPECT_EQ(r.error, 9921) << text;
        EXPECT_EQ(r.line, 2) << text;
    }
}

}  // namespace
}  // namespace exprgen::test
