// Sine, triangle and sin(x)/x against the formulas written out with their stored constants.
#include <cmath>
#include <string>

#include "mathlib/libm.h"
#include "test_support.h"

namespace shapegen::test {
namespace {

enum class Periodic { Sine, Triangle, DC };

// start and end are both inclusive sample indices, total is the length of the whole array, and
// phase is in degrees.
struct PeriodicRow {
    const char* name;
    Periodic shape;
    double cycles, phase, amplitude, offset;
    int32_t start, end, total;
};

constexpr PeriodicRow kRows[] = {
    {"SineWhole", Periodic::Sine, 1.0, 0.0, 2.0, 0.5, 0, 63, 64},
    {"SineFractional", Periodic::Sine, 3.7, 123.0, 1.2, -0.1, 5, 104, 120},
    {"SineNegativePhase", Periodic::Sine, 2.0, -400.0, 0.8, 0.0, 17, 49, 60},
    {"SineNoCycles", Periodic::Sine, 0.0, 30.0, 1.0, 0.25, 3, 12, 20},
    {"TriangleWhole", Periodic::Triangle, 2.0, 0.0, 2.0, 0.0, 0, 99, 100},
    {"TrianglePhase", Periodic::Triangle, 1.3, 90.0, 1.5, 0.2, 7, 77, 90},
    {"TriangleNoCycles", Periodic::Triangle, 0.0, 200.0, 1.0, -0.5, 2, 9, 12},
    {"DCCurve", Periodic::DC, 2.5, -180.0, 1.0, 0.125, 4, 83, 90},
    {"DCThroughZero", Periodic::DC, 3.0, 0.0, 0.75, 0.25, 10, 40, 50},
    {"DCNoCycles", Periodic::DC, 0.0, 0.0, 0.6, 0.3, 1, 8, 10},
    {"DCNoCyclesPhase", Periodic::DC, 0.0, 45.0, 0.6, 0.3, 1, 8, 10},
};

// DC runs through the default branch, so a new enumerator would call the DC export until it gets
// its own case here and in periodicFormula.
int32_t callShape(Periodic shape, const WfmSegment* seg, const PeriodicParams* p, double* a) {
    switch (shape) {
        case Periodic::Sine:
            return arbMakeWfmSine(seg, p, a);
        case Periodic::Triangle:
            return arbMakeWfmTriangle(seg, p, a);
        default:
            return arbMakeWfmDC(seg, p, a);
    }
}

// The row and the segment are captured by value, so the returned formula does not depend on the
// arguments staying alive. Its i counts from the segment's first sample, not from array index 0.
Formula periodicFormula(const PeriodicRow& r, const WfmSegment& seg) {
    return [r, seg](int64_t i, double old, bool adds) {
        const double n = r.end - r.start + 1;
        const double half = r.amplitude * 0.5;
        const double phase0 = r.phase * 0.017453292522222223;
        // With zero cycles, n / 0.0 is infinity and the step becomes 0, so x stays at the phase:
        // SineNoCycles expects the sine of 30 degrees in all 10 samples.
        const double step = 6.283185307 / (n / r.cycles);
        const double x = phase0 + step * double(i);
        switch (r.shape) {
            case Periodic::Sine: {
                const double s = half * wkm::sin(x);
                // The order of the additions is part of the expectation, because regrouped
                // floating-point sums can differ in the last bit and the comparison is bit for
                // bit.
                return adds ? s + old + seg.offset : s + seg.offset;
            }
            case Periodic::Triangle: {
                // asin folds the angle back into -pi/2..pi/2 and the last factor, about 2/pi,
                // stretches that range to -1..1.
                const double s = half * wkm::asin(wkm::sin(x)) * 0.6366197722844561;
                return adds ? s + old + seg.offset : s + seg.offset;
            }
            default:
                // Only an exact zero comes here, and it leaves the offset out. In DCCurve, i = 16
                // gives about -3.141592654 + 3.1415926535 = -5e-10, which is not zero, so that
                // sample goes through the quotient and does get the offset.
                if (x == 0) return adds ? old + r.amplitude : r.amplitude;
                return adds ? r.amplitude * wkm::sin(x) / x + old + seg.offset
                            : r.amplitude * wkm::sin(x) / x + seg.offset;
        }
    };
}

class PeriodicShapes : public ::testing::TestWithParam<std::tuple<PeriodicRow, int32_t>> {};

TEST_P(PeriodicShapes, MatchTheFormulaBitForBit) {
    const auto [row, mode] = GetParam();
    const WfmSegment seg =
        makeSegment(mode, row.amplitude, row.offset, row.start, row.end, row.total);
    const PeriodicParams p{row.cycles, row.phase};
    // A lambda cannot portably capture a structured binding before C++20, so the shape is copied
    // into a plain variable first.
    const Periodic shape = row.shape;
    expectMatchesReference(
        seg, oldSamples(size_t(row.total)),
        [shape, p](const WfmSegment* s, double* a) { return callShape(shape, s, &p, a); },
        periodicFormula(row, seg));
}

INSTANTIATE_TEST_SUITE_P(Periodic, PeriodicShapes,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::ValuesIn(kLayModes)),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs unique names, so row names must follow that and mode codes
                             // must not be negative.
                             return std::string(std::get<0>(info.param).name) + "_mode" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(Periodic, SineOfFourSamples) {
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 2.0, 0.5, 0, 3, 4);
    const PeriodicParams p{1.0, 0.0};
    double a[4] = {};
    arbMakeWfmSine(&seg, &p, a);
    const double expected[4] = {0.5, 1.5, 0.5, -0.5};
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(sameBits(a[k], wkm::sin(k * (6.283185307 / 4)) + 0.5));
        // The shortened 2 pi leaves sin at about 9e-11 for k = 2, hence a tolerance next to the
        // exact check.
        EXPECT_NEAR(a[k], expected[k], 1e-9);
    }
}

TEST(Periodic, TriangleAtNinetyDegreesStartsAtThePeak) {
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 2.0, 0.25, 0, 99, 100);
    const PeriodicParams p{1.0, 90.0};
    double a[100];
    arbMakeWfmTriangle(&seg, &p, a);
    // Near a peak asin magnifies rounding errors in the sine, so the tolerance is far wider here
    // than on the flank.
    EXPECT_NEAR(a[0], 1.25, 1e-6);
    EXPECT_NEAR(a[50], -0.75, 1e-6);                   // half a period on: the trough
    EXPECT_NEAR(a[25] - a[24], a[26] - a[25], 1e-12);  // straight flank
}

TEST(Periodic, DCWithoutCyclesOrPhaseIsTheAmplitudeItself) {
    const WfmSegment write = makeSegment(SHAPEGEN_MODE_OVERWRITE, 0.7, 0.3, 0, 5, 6);
    const WfmSegment add = makeSegment(SHAPEGEN_MODE_ADD, 0.7, 0.3, 0, 5, 6);
    const PeriodicParams p{0.0, 0.0};
    double a[6] = {1, 2, 3, 4, 5, 6};
    arbMakeWfmDC(&write, &p, a);
    for (double v : a) EXPECT_EQ(v, 0.7);  // the offset is not added
    double b[6] = {1, 2, 3, 4, 5, 6};
    arbMakeWfmDC(&add, &p, b);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(b[k], (k + 1) + 0.7);
}

}  // namespace
}  // namespace shapegen::test
