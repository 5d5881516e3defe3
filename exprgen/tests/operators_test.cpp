// The whole-range statements: normalise, differentiate, integrate and the markers.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mathlib/libm.h"
#include "range_operators.h"
#include "test_support.h"

namespace exprgen::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Operators = EngineTest;

// The range is samples 2..(2 + n - 1) of an array of n + 4; the samples around it are NaN, so
// reading them would show in the result.
struct Fenced {
    explicit Fenced(const std::vector<double>& values)
        : n(static_cast<int32_t>(values.size())), data(values.size() + 4, kNaN) {
        // With three values the array has seven elements: 2, 3 and 4 hold the values, while 0, 1,
        // 5 and 6 stay NaN.
        std::copy(values.begin(), values.end(), data.begin() + 2);
    }
    std::vector<double> range() const { return {data.begin() + 2, data.begin() + 2 + n}; }
    void expectFenceIntact() const {
        // NaN compares unequal even to itself, so the check uses isnan. Two samples are looked at
        // on each side, enough for an operator that reaches one or two neighbours too far.
        for (size_t k : {size_t{0}, size_t{1}, data.size() - 2, data.size() - 1}) {
            EXPECT_TRUE(std::isnan(data[k])) << "sample " << k << " outside the range written";
        }
    }
    int32_t n;
    std::vector<double> data;
};

// The normalisation, written out once more for the expectations.
std::vector<double> normalised(std::vector<double> f) {
    // Needs at least one value, since the search starts from f[0]. The argument is a copy, so the
    // caller keeps its input.
    double largest = f[0], smallest = f[0];
    for (double y : f) {
        largest = std::max(largest, y);
        smallest = std::min(smallest, y);
    }
    const double peak = std::max(std::fabs(largest), std::fabs(smallest));
    // Multiplying by the reciprocal can round differently from dividing by the peak, and the
    // results are compared bit for bit, so keep this form. For -0.5, 0.2, 0.3 the peak is 0.5 and
    // the factor 2, giving -1.0, 0.4, 0.6. An all-zero range takes factor 0 and avoids 1 / 0.
    const double factor = peak == 0.0 ? 0.0 : 1.0 / peak;
    for (double& y : f) y *= factor;
    return f;
}

void expectBits(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        // Comparing bit patterns tells 0.0 from -0.0 and lets a NaN match an identical NaN,
        // neither of which == would do.
        EXPECT_EQ(bits(got[k]), bits(want[k]))
            << "sample " << k << ": " << got[k] << " vs " << want[k];
    }
}

TEST_F(Operators, NormaliseKeepsShapeAndSign) {
    struct Case {
        std::vector<double> in, out;
    };
    for (const Case& c : {
             Case{{-0.5, 0.2, 0.3}, {-1.0, 0.4, 0.6}},
             Case{{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
             Case{{0.5, 0.5}, {1.0, 1.0}},  // a constant positive range becomes +1
             Case{{-0.5, -0.5}, {-1.0, -1.0}},
             Case{{-0.5, 0.5, 0.25}, {-1.0, 1.0, 0.5}},
             Case{{0.25}, {1.0}},
         }) {
        Fenced f(c.in);
        detail::normaliseRange(f.data.data(), 2, f.n);
        expectBits(f.range(), c.out);
        f.expectFenceIntact();
    }
    // A rising ramp from -1.0 to 0.98 keeps its values (factor 1 / 1.0).
    std::vector<double> ramp;
    for (int k = 0; k < 100; ++k) ramp.push_back(-1.0 + k * 0.02);
    Fenced f(ramp);
    detail::normaliseRange(f.data.data(), 2, f.n);
    expectBits(f.range(), ramp);
}

TEST_F(Operators, NormaliseStatementOverASine) {
    Waveform wave(1000, 9.0);
    ASSERT_EQ(runEquation("range(0,1ms)\nsin(w)*0.5\nnorm()", wave, 1.0e6).result, 0);
    std::vector<double> sine;
    // At 1 MHz, 1 ms is 1000 samples. The step 1.0 / 1000 is formed first and then multiplied by k
    // and by the constant; another order could change the last bit and fail the exact comparison.
    for (int k = 0; k < 1000; ++k) sine.push_back(wkm::sin(k * (1.0 / 1000) * 6.283185307) * 0.5);
    expectBits({wave.samples.begin(), wave.samples.begin() + 1000}, normalised(sine));
    double peak = 0.0;
    for (int k = 0; k < 1000; ++k) peak = std::max(peak, std::fabs(wave.samples[k]));
    EXPECT_NEAR(peak, 1.0, 1e-15);
}

TEST_F(Operators, EmptyRangeChangesNothing) {
    Waveform wave(10, 0.5);
    // The four whole-range statements come before any range(), so they have no samples to work on.
    // The range set afterwards is followed only by an assignment to k1, which leaves the samples
    // alone.
    const Result r =
        runEquation("norm()\ndiff()\ninteg()\nmark(1)\nrange(0,10us)\nk1=1", wave, 1.0e6);
    EXPECT_EQ(r.result, 0);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(wave.samples[k], 0.5);
        EXPECT_EQ(wave.marker1[k], 0);
    }
}

// Differences written out once more: three-point ends, central inside, times n / 2.
std::vector<double> derivative(const std::vector<double>& f) {
    const size_t n = f.size();
    // The division is on integers, so 7 samples give a factor of 3, not 3.5.
    const double h = static_cast<double>(n / 2);
    std::vector<double> d(n);
    // Needs at least three samples. On the ramp 0, 1, 2, 3 this gives (4 - 2) - 0 = 2, the central
    // form gives 2 - 0 = 2 and the last sample (9 - 8) + 1 = 2, so a straight line has one slope
    // throughout. The brackets fix the rounding order that the bit comparison relies on.
    d[0] = ((4.0 * f[1] - f[2]) - 3.0 * f[0]) * h;
    for (size_t k = 1; k + 1 < n; ++k) d[k] = (f[k + 1] - f[k - 1]) * h;
    d[n - 1] = ((3.0 * f[n - 1] - 4.0 * f[n - 2]) + f[n - 3]) * h;
    return normalised(d);
}

TEST_F(Operators, DifferentiateUsesOnlyTheRange) {
    // Three is the shortest length the three-point ends allow, with a single central sample
    // between them; 7 and 100 cover odd and even lengths.
    for (int n : {3, 4, 7, 100}) {
        std::vector<double> f;
        for (int k = 0; k < n; ++k) f.push_back(wkm::sin(k * 0.37) + 0.1 * k);
        Fenced fenced(f);
        detail::differentiateRange(fenced.data.data(), 2, n);
        expectBits(fenced.range(), derivative(f));
        fenced.expectFenceIntact();
    }
}

TEST_F(Operators, DifferentiateShortRanges) {
    Fenced one({0.7});
    detail::differentiateRange(one.data.data(), 2, 1);
    // A single sample has no neighbour to subtract, so its derivative is 0, and normalising leaves
    // 0.
    expectBits(one.range(), {0.0});
    one.expectFenceIntact();

    Fenced two({0.2, 0.7});
    detail::differentiateRange(two.data.data(), 2, 2);
    expectBits(two.range(), {1.0, 1.0});  // the one difference, then normalised
    two.expectFenceIntact();

    Fenced falling({0.7, 0.2});
    detail::differentiateRange(falling.data.data(), 2, 2);
    // The difference is -0.5 for both samples; normalising divides out the size but keeps the
    // sign.
    expectBits(falling.range(), {-1.0, -1.0});
}

TEST_F(Operators, DiffOfTheRampIsOne) {
    // Also when the range does not start at sample 0.
    Waveform wave(30, 5.0);
    // At 1 MHz the range covers samples 10 to 29. The slope of x is constant, so after normalising
    // it is 1 up to rounding, hence the tolerance below.
    ASSERT_EQ(runEquation("range(10us,30us)\nx\ndiff()", wave, 1.0e6).result, 0);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(wave.samples[k], 5.0);
    for (int k = 10; k < 30; ++k) EXPECT_NEAR(wave.samples[k], 1.0, 1e-14) << k;
}

TEST_F(Operators, IntegrateIsTheTrapezoidalSum) {
    for (int n : {2, 3, 10, 257}) {
        std::vector<double> f;
        for (int k = 0; k < n; ++k) f.push_back(wkm::cos(k * 0.11) - 0.3);
        Fenced fenced(f);
        detail::integrateRange(fenced.data.data(), 2, n);
        std::vector<double> sum(static_cast<size_t>(n), 0.0);
        // The sum starts at 0 in the first sample, and each later sample adds the mean of two
        // neighbours. The spacing is left out because normalising would cancel it.
        for (int k = 1; k < n; ++k) sum[k] = sum[k - 1] + (f[k - 1] + f[k]) * 0.5;
        expectBits(fenced.range(), normalised(sum));
        fenced.expectFenceIntact();
    }
    Fenced one({0.7});
    detail::integrateRange(one.data.data(), 2, 1);
    expectBits(one.range(), {0.0});
}

TEST_F(Operators, IntegOfOneIsTheRamp) {
    Waveform wave(10);
    ASSERT_EQ(runEquation("range(0,10us)\n1\ninteg()", wave, 1.0e6).result, 0);
    // The running sum of ones is 0, 1, ..., 9, so the peak is 9 and each sample is k times the
    // rounded 1 / 9, not k / 9.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(bits(wave.samples[k]), bits(k * (1.0 / 9.0))) << k;
    EXPECT_EQ(wave.samples[9], 1.0);
}

TEST_F(Operators, StatementsAreRecognisedAfterCleanUp) {
    // "Norm ( )" is norm(); text after the ")" makes an ordinary (failing) expression.
    Waveform wave(3);
    // No expression runs before norm(), so it scales these incoming values; the largest, about
    // 0.3, becomes 1.
    for (int k = 0; k < 3; ++k) wave.samples[k] = 0.1 * (k + 1);
    ASSERT_EQ(runEquation("range(0,3us)\nNorm ( )", wave, 1.0e6).result, 0);
    EXPECT_EQ(wave.samples[2], 1.0);
    for (const char* statement : {"norm()x", "diff()+1", "integ()2", "norm(1)"}) {
        const Result r = runEquation(std::string("range(0,3us)\n") + statement, wave, 1.0e6);
        EXPECT_EQ(r.error, 9921) << statement;
        EXPECT_EQ(r.line, 2) << statement;
    }
}

struct MarkCase {
    const char* statement;
    int32_t error;
    int marker;  // 1 or 2 when set
};

class Markers : public EngineTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(Markers, Table) {
    const MarkCase& c = GetParam();
    Waveform wave(10);
    for (int k = 0; k < 10; ++k) {
        // The old marks 5 and 6 lie outside samples 2 to 4, so they show whether a mark statement
        // touches anything beyond its range.
        wave.marker1[k] = k == 0 ? 5 : 0;
        wave.marker2[k] = k == 9 ? 6 : 0;
    }
    const Result r = runEquation(std::string("range(2us,5us)\n") + c.statement, wave, 1.0e6);
    EXPECT_EQ(r.error, c.error) << c.statement;
    EXPECT_EQ(r.line, c.error == 0 ? 4 : 2);
    for (int k = 0; k < 10; ++k) {
        const bool inside = k >= 2 && k < 5;
        // The && binds tighter than the ?:, so 1 is expected only inside the range and only for
        // the chosen marker. Failing rows have marker 0 and expect both arrays unchanged.
        EXPECT_EQ(wave.marker1[k], c.marker == 1 && inside ? 1 : (k == 0 ? 5 : 0)) << k;
        EXPECT_EQ(wave.marker2[k], c.marker == 2 && inside ? 1 : (k == 9 ? 6 : 0)) << k;
    }
}

// The rows pin down how loosely the statement is read: marker(1) and mark)(1) both set marker 1,
// and text after the bracket is accepted, unlike after norm().
INSTANTIATE_TEST_SUITE_P(
    Cases, Markers,
    ::testing::Values(
        MarkCase{"mark(1)", 0, 1}, MarkCase{"mark(2)", 0, 2}, MarkCase{"MARK( 2 )", 0, 2},
        MarkCase{"mark(2)x", 0, 2}, MarkCase{"marker(1)", 0, 1}, MarkCase{"mark)(1)", 0, 1},
        MarkCase{"mark(3)", 9921, 0}, MarkCase{"mark()", 9921, 0}, MarkCase{"mark( )x", 9922, 0},
        MarkCase{"mark(12)", 9921, 0}, MarkCase{"mark(1", 9921, 0}, MarkCase{"mark1)", 9921, 0},
        MarkCase{"markab1)", 9921, 0}, MarkCase{"mark((1)", 9921, 0}, MarkCase{"mark=1", 9921, 0}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so the row index is used
        // instead of the statement text.
        std::string row = "r";
        row += std::to_string(info.index);
        return row;
    });

TEST_F(Operators, MarkersStaySetAcrossStatements) {
    Waveform wave(10);
    ASSERT_EQ(
        runEquation("range(0,4us)\nmark(1)\nrange(2us,6us)\nmark(1)\n0.5", wave, 1.0e6).result, 0);
    // The ranges cover samples 0 to 3 and 2 to 5. Their union stays marked, and the overlap still
    // holds 1, not 2.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(wave.marker1[k], k < 6 ? 1 : 0) << k;
}

}  // namespace
}  // namespace exprgen::test
