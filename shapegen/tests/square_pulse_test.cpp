// Square and pulse against the position table walked sample by sample, as written: p = K, then
// per sample p = p % N (sign of the dividend), look up, p = p + 1.
#include <cmath>
#include <string>
#include <vector>

#include "mathlib/libm.h"
#include "test_support.h"

namespace shapegen::test {
namespace {

// Ties go up for negative values too: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3. The value must be finite and fit an int, or the conversion is undefined.
int roundHalfUp(double x) {
    return static_cast<int>(std::floor(x + 0.5));
}

// u runs from 0 up to but not including 1. Shape 0 is a straight line; any other code subtracts
// sin(2 pi u) / (2 pi), which flattens both ends: u = 0.25 gives about 0.091 instead of 0.25.
double rising(double u, int shape) {
    return shape == 0 ? u : u - wkm::sin(6.283185307 * u) * 0.15915494309644432;
}

// Mathematically this is 1 - rising(u), but it is written out in its own order of operations
// because the results are compared bit for bit.
double falling(double u, int shape) {
    return shape == 0 ? 1 - u : 1 - u + wkm::sin(6.283185307 * u) * 0.15915494309644432;
}

// Turns a 10-to-90 percent time into the full length of the edge. A straight edge covers 80
// percent in that time, hence 1 / 0.8 = 1.25; the curved edge needs the larger factor.
double edge(double t, int shape) {
    return t * (shape == 0 ? 1.25 : 2.073878);
}

// Values v(i) of the segment's samples, offset included.
std::vector<double> squareValues(const WfmSegment& seg, const SquareParams& sp) {
    const int n = seg.endIndex - seg.startIndex + 1;
    const double P = n / sp.cycles;
    const int N = roundHalfUp(P);
    // The factor is 1/360, so the phase in degrees becomes a start position in samples. LargePhase
    // has P = 20 and K = round(55.56) = 56, which the first remainder brings down to 16.
    const int K = roundHalfUp(sp.phase * 0.002777777777777778 * P);
    const double R = edge(sp.riseTime, sp.riseShape), F = edge(sp.fallTime, sp.fallShape);
    const int Rn = roundHalfUp(R), Fn = roundHalfUp(F);
    // The plateau is what half a period leaves after half of each edge, scaled by duty / 50.
    // LinearEdges has P = 66.67, R = 10 and F = 3.75, so 26.46 * 0.4 * 2 = 21.17 gives 21 samples.
    const int Dn = roundHalfUp((((P * 0.5 - R * 0.5) - F * 0.5) * (sp.duty * 0.01)) * 2);
    // Long edges make Dn negative, and clamping it keeps T1 from falling below Rn.
    // EdgesLongerThanPeriod gets Dn = -15 and Rn = 25 with N = 10, so its positions never leave
    // the rising edge.
    const int T1 = Rn + std::max(Dn, 0), T2 = T1 + Fn;
    const double H = seg.amplitude * 0.5, low = seg.offset - H, high = seg.offset + H;
    std::vector<double> v;
    int p = K;
    for (int i = 0; i < n; ++i) {
        // N is the rounded period, so the pattern repeats in whole samples: ManyPeriods has P =
        // 53.6 and repeats every 54. N must not be 0 here, which the rows ensure.
        p = p % N;
        if (0 <= p && p < Rn) {
            v.push_back(low + seg.amplitude * rising(double(p) / Rn, sp.riseShape));
        } else if (Rn <= p && p < T1) {
            // A negative Rn opens this range below zero. NegativeEdgeTime has Rn = -4 and K = -2,
            // so its first two samples, at positions -2 and -1, are high rather than low.
            v.push_back(high);
        } else if (T1 <= p && p < T2) {
            v.push_back(low + seg.amplitude * falling(double(p - T1) / Fn, sp.fallShape));
        } else {
            v.push_back(low);
        }
        p = p + 1;
    }
    return v;
}

std::vector<double> pulseValues(const WfmSegment& seg, const PulseParams& pp) {
    const int n = seg.endIndex - seg.startIndex + 1;
    const double P = n / pp.cycles;
    const int N = roundHalfUp(P);
    const int K = roundHalfUp(pp.phase * 0.002777777777777778 * P);
    const double R = edge(pp.riseTime, pp.riseShape), F = edge(pp.fallTime, pp.fallShape);
    const int Rn = roundHalfUp(R), Fn = roundHalfUp(F);
    // The width is measured between the midpoints of the edges, so half of each edge comes off it.
    // NarrowerThanEdges has width 1 against half edges that add up to 13.3; D = -12 is clamped to
    // 0 and the fall follows the rise directly.
    const int D = roundHalfUp(pp.width - R * 0.5 - F * 0.5);
    const int E1 = pp.delay + Rn, E2 = E1 + std::max(D, 0), E3 = E2 + Fn;
    // base is the level outside the pulse: low for polarity 0, high for any other code, as with
    // the 7 in NegativePhase. d then turns the pulse away from it, so one set of branches serves
    // both polarities.
    const double base =
        pp.polarity == 0 ? seg.offset - seg.amplitude * 0.5 : seg.offset + seg.amplitude * 0.5;
    const double d = pp.polarity == 0 ? 1.0 : -1.0;
    std::vector<double> v;
    int p = K;
    for (int i = 0; i < n; ++i) {
        p = p % N;
        if (0 <= p && p < pp.delay) {
            v.push_back(base);
        } else if (pp.delay <= p && p < E1) {
            // With a negative delay the edge begins below position 0. NegativeDelay has delay -4,
            // Rn = 6 and K = -1, so its first sample is already 3/6 of the way through the rise.
            v.push_back(base + d * seg.amplitude * rising(double(p - pp.delay) / Rn, pp.riseShape));
        } else if (E1 <= p && p < E2) {
            v.push_back(base + d * seg.amplitude);
        } else if (E2 <= p && p < E3) {
            v.push_back(base + d * seg.amplitude * falling(double(p - E2) / Fn, pp.fallShape));
        } else {
            // A pulse longer than N never gets this far, because the position wraps first and the
            // next period starts over at 0.
            v.push_back(base);
        }
        p = p + 1;
    }
    return v;
}

// The tabulated values already include the offset, so the old sample is added last. That grouping
// differs from the s + old + offset of the sine and must match the exports bit for bit.
Formula fromValues(std::vector<double> values) {
    return [values](int64_t i, double old, bool adds) {
        return adds ? values[size_t(i)] + old : values[size_t(i)];
    };
}

struct SquareRow {
    const char* name;
    SquareParams params;
    int32_t start, end, total;
};

// The rows cover rounding, wrapping, long and negative edges and negative cycles. OneSamplePeriod
// has P = 0.67, so N = 1 and Dn = round(0.33) = 0, which leaves every sample low.
constexpr SquareRow kSquareRows[] = {
    {"Plain", {1, 0, 50, 0, 0, 0, 0}, 0, 9, 10},
    {"TwoCycles", {2, 0, 50, 0, 0, 0, 0}, 3, 12, 16},
    {"Phase90", {1, 90, 50, 0, 0, 0, 0}, 0, 9, 10},
    {"PhaseMinus90", {1, -90, 50, 0, 0, 0, 0}, 2, 11, 14},
    {"LinearEdges", {1.5, 20, 40, 8, 3, 0, 0}, 5, 104, 110},
    {"SineEdges", {2.25, 0, 30, 8, 5.5, 1, 1}, 1, 120, 125},
    {"MixedEdges", {3, 45, 70, 2.4, 6, 0, 7}, 10, 130, 140},
    {"EdgesLongerThanPeriod", {4, 0, 50, 12, 12, 1, 0}, 0, 39, 40},
    {"NegativeEdgeTime", {2, -30, 50, -3, 2, 0, 0}, 4, 43, 50},
    {"LargePhase", {3, 1000, 25, 2, 2, 1, 1}, 0, 59, 60},
    {"NegativeCycles", {-2, 100, 50, 1, 1, 0, 0}, 0, 29, 30},
    {"OneSamplePeriod", {15, 0, 50, 0, 0, 0, 0}, 0, 9, 10},
    {"ManyPeriods", {371.3, -77, 45, 3, 4, 1, 1}, 100, 19999, 20100},
    {"FewLongPeriods", {1.9, 33, 60, 300, 200, 1, 0}, 7, 9006, 9010},
};

class SquareShape : public ::testing::TestWithParam<std::tuple<SquareRow, int32_t>> {};

TEST_P(SquareShape, MatchesThePositionTable) {
    const auto [row, mode] = GetParam();
    const WfmSegment seg = makeSegment(mode, 1.5, 0.125, row.start, row.end, row.total);
    // Copied out of the structured binding so that the lambda below can capture it.
    const SquareParams sp = row.params;
    expectMatchesReference(
        seg, oldSamples(size_t(row.total)),
        [sp](const WfmSegment* s, double* a) { return arbMakeWfmSquare(s, &sp, a); },
        fromValues(squareValues(seg, sp)));
}

INSTANTIATE_TEST_SUITE_P(Square, SquareShape,
                         ::testing::Combine(::testing::ValuesIn(kSquareRows),
                                            ::testing::ValuesIn(kLayModes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_mode" +
                                    std::to_string(std::get<1>(info.param));
                         });

struct PulseRow {
    const char* name;
    PulseParams params;
    int32_t start, end, total;
};

constexpr PulseRow kPulseRows[] = {
    {"Plain", {1, 0, 5, 0, 0, 2, 0, 0, 0}, 0, 19, 20},
    {"Inverted", {1, 0, 5, 0, 0, 2, 1, 0, 0}, 0, 19, 20},
    {"Edges", {2, 15, 10, 4, 6, 3, 0, 0, 1}, 6, 85, 90},
    {"NarrowerThanEdges", {1, 0, 1, 8, 8, 1, 0, 1, 0}, 0, 49, 50},
    {"NegativeDelay", {2, -20, 6, 3, 3, -4, 0, 1, 1}, 3, 52, 60},
    {"NegativePhase", {3, -200, 4, 2, 2, 1, 7, 0, 0}, 0, 59, 60},
    {"Wrapping", {5, 0, 9, 5, 5, 0, 0, 1, 1}, 0, 49, 50},
    {"ManyPeriods", {523.7, 12, 7, 2, 3, 4, 1, 1, 0}, 50, 20049, 20100},
};

class PulseShape : public ::testing::TestWithParam<std::tuple<PulseRow, int32_t>> {};

TEST_P(PulseShape, MatchesThePositionTable) {
    const auto [row, mode] = GetParam();
    const WfmSegment seg = makeSegment(mode, 2.0, -0.25, row.start, row.end, row.total);
    const PulseParams pp = row.params;
    expectMatchesReference(
        seg, oldSamples(size_t(row.total)),
        [pp](const WfmSegment* s, double* a) { return arbMakeWfmPulse(s, &pp, a); },
        fromValues(pulseValues(seg, pp)));
}

INSTANTIATE_TEST_SUITE_P(Pulse, PulseShape,
                         ::testing::Combine(::testing::ValuesIn(kPulseRows),
                                            ::testing::ValuesIn(kLayModes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_mode" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Levels: amplitude 2 around 0, so high is +1 and low is -1.
std::vector<double> square10(const SquareParams& sp) {
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 2.0, 0.0, 0, 9, 10);
    // 9 is neither level, so a sample the export skips shows up in the comparison.
    std::vector<double> a(10, 9.0);
    arbMakeWfmSquare(&seg, &sp, a.data());
    return a;
}

TEST(Square, WholeSamplePlacement) {
    using V = std::vector<double>;
    EXPECT_EQ(square10({1, 0, 50, 0, 0, 0, 0}), (V{1, 1, 1, 1, 1, -1, -1, -1, -1, -1}));
    // P = 5 and Dn = round(2.5) = 3: three high, two low.
    EXPECT_EQ(square10({2, 0, 50, 0, 0, 0, 0}), (V{1, 1, 1, -1, -1, 1, 1, 1, -1, -1}));
    // K = round(2.5) = 3, and -90 degrees gives K = -2: two low samples first.
    EXPECT_EQ(square10({1, 90, 50, 0, 0, 0, 0}), (V{1, 1, -1, -1, -1, -1, -1, 1, 1, 1}));
    EXPECT_EQ(square10({1, -90, 50, 0, 0, 0, 0}), (V{-1, -1, 1, 1, 1, 1, 1, -1, -1, -1}));
}

TEST(Square, EdgeLengthsFromTheTenToNinetyTime) {
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 2.0, 0.0, 0, 99, 100);
    std::vector<double> a(100);
    const SquareParams linear{1, 0, 50, 8, 0, 0, 0};
    arbMakeWfmSquare(&seg, &linear, a.data());
    EXPECT_EQ(a[0], -1.0);
    // Sample 9 sits at u = 9/10, which gives -1 + 2 * 0.9 = 0.8, still short of the plateau.
    EXPECT_LT(a[9], 1.0);  // the 10-sample edge ends at sample 9
    EXPECT_EQ(a[10], 1.0);
    const SquareParams sine{1, 0, 50, 8, 0, 1, 0};
    arbMakeWfmSquare(&seg, &sine, a.data());
    EXPECT_LT(a[16], 1.0);  // 8 * 2.073878 = 16.59 rounds to 17 samples
    EXPECT_EQ(a[17], 1.0);
}

TEST(Pulse, DelayWidthAndPolarity) {
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 2.0, 0.0, 0, 19, 20);
    std::vector<double> up(20), down(20);
    const PulseParams pu{1, 0, 5, 0, 0, 2, 0, 0, 0};
    const PulseParams pd{1, 0, 5, 0, 0, 2, 1, 0, 0};
    arbMakeWfmPulse(&seg, &pu, up.data());
    arbMakeWfmPulse(&seg, &pd, down.data());
    for (int j = 0; j < 20; ++j) {
        // Without edges the pulse starts at the delay, 2, and lasts 5 samples, so 2..6 are high.
        // The offset is 0, so the inverted pulse is the exact negative.
        const double expected = (j >= 2 && j <= 6) ? 1.0 : -1.0;
        EXPECT_EQ(up[j], expected) << j;
        EXPECT_EQ(down[j], -expected) << j;
    }
}

// cycles above 2n: the period rounds to no sample. Nothing is written, not even the insert
// move, and there is no remainder by zero.
TEST(SquarePulse, PeriodOfNoSampleWritesNothing) {
    for (int32_t mode : kLayModes) {
        const WfmSegment seg = makeSegment(mode, 1.0, 0.0, 2, 5, 10);
        // Four samples over 9 cycles give P = 0.44, which rounds to 0. With 8 cycles P would be
        // exactly 0.5 and round up to a period of one sample.
        const SquareParams sp{9.0, 0, 50, 0, 0, 0, 0};
        const PulseParams pp{9.0, 0, 1, 0, 0, 0, 0, 0, 0};
        GuardedArray a(oldSamples(10)), b(oldSamples(10));
        EXPECT_EQ(arbMakeWfmSquare(&seg, &sp, a.data()), 0);
        EXPECT_EQ(arbMakeWfmPulse(&seg, &pp, b.data()), 0);
        EXPECT_TRUE(sameSamples(oldSamples(10), a.contents()));
        EXPECT_TRUE(sameSamples(oldSamples(10), b.contents()));
    }
}

// cycles 0 makes the period infinite: no crash, the positions count up from the start.
TEST(SquarePulse, NoCyclesStaysDefined) {
    // The expected level is written as a plain number because squareValues would have to convert
    // an infinite period to int, which is undefined.
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 2.0, 0.0, 0, 9, 10);
    const SquareParams sp{0.0, 0, 50, 0, 0, 0, 0};
    GuardedArray a(oldSamples(10));
    EXPECT_EQ(arbMakeWfmSquare(&seg, &sp, a.data()), 0);
    for (double v : a.contents()) EXPECT_EQ(v, -1.0);
    EXPECT_TRUE(a.guardsIntact());
}

}  // namespace
}  // namespace shapegen::test
