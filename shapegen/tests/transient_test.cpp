// Sinc, exponential rise and decay, Lorentz and multi-tone against their formulas. The block
// shapes are written out as: block r = i / M and c = i % M of segment sample i, laid down while
// r < cycles; samples no block reaches keep their value.
#include <cmath>
#include <string>
#include <vector>

#include "mathlib/libm.h"
#include "test_support.h"

namespace shapegen::test {
namespace {

// The block frame: value(c) includes the offset, add mode adds it onto the old sample.
Formula blockFormula(int M, double cycles, std::function<double(int c)> value) {
    // Everything is captured by value, because the returned function outlives this call. M <= 0
    // comes first since i / M would divide by zero; 10 samples in 12 cycles give M = 0, and the
    // whole segment keeps its old samples.
    return [=](int64_t i, double old, bool adds) {
        if (M <= 0) return old;
        const int64_t r = i / M;
        // A fractional count lets a last, partial block through: with cycles 1.5, blocks 0 and 1
        // pass. With 10 samples and cycles 3.0, M is 3, so sample 9 falls in block 3 and keeps its
        // old value.
        if (!(double(r) < cycles)) return old;
        const double v = value(int(i % M));
        return adds ? v + old : v;
    };
}

// Both ends belong to the segment, so 0..100 is 101 samples.
int segmentLength(const WfmSegment& s) {
    return s.endIndex - s.startIndex + 1;
}

struct BlockRow {
    const char* name;
    double cycles;
    // Each test scales this itself: 4 becomes 4 zero crossings, a time constant of 0.28 or a half
    // width of 0.016 s, which is 4 samples at kClock.
    double param;   // zeroCrossings, time constant or half width (seconds)
    double centre;  // Lorentz only
    int32_t start, end, total;
};

constexpr double kClock = 250.0;

constexpr BlockRow kBlockRows[] = {
    {"OneBlock", 1.0, 4, 0.2, 0, 100, 101},
    {"Fractional", 1.5, 3, 0.1, 5, 104, 110},
    {"ThreeBlocksLeaveOne", 3.0, 2, 0.01, 2, 11, 14},
    {"ManyBlocks", 7.3, 5, 0.05, 11, 210, 230},
    {"MoreBlocksThanSamples", 12.0, 2, 0.1, 0, 9, 10},
};

// The parameter is auto so that block rows and tone rows can share it. The mode must be in the
// name, because each row is instantiated once per mode and gtest needs unique names.
std::string rowName(const auto& info) {
    return std::string(std::get<0>(info.param).name) + "_mode" +
           std::to_string(std::get<1>(info.param));
}

class BlockShapes : public ::testing::TestWithParam<std::tuple<BlockRow, int32_t>> {};

TEST_P(BlockShapes, Sinc) {
    const auto [row, mode] = GetParam();
    const WfmSegment seg = makeSegment(mode, 1.4, 0.1, row.start, row.end, row.total);
    // The 99.0 does not enter the expected formula, so a result that depended on that field would
    // fail the comparison.
    const SincParams sp{row.cycles, 99.0, int32_t(row.param)};
    const int M = int(segmentLength(seg) / row.cycles);
    const double H = 1.4 * 0.5;
    // For 101 samples and 4 crossings this is 6.283185307 / 25.25, about 0.2488 per sample. Keep
    // the constant's digits and the order of the divisions: the comparison is bit for bit, and
    // either change can move the last bit.
    const double step = 6.283185307 / (double(M) / sp.zeroCrossings);
    // Integer division puts the peak on a whole sample, c = 50 for M = 101.
    const int half = M / 2;
    expectMatchesReference(
        seg, oldSamples(size_t(row.total)),
        [sp](const WfmSegment* s, double* a) { return arbMakeWfmSinc(s, &sp, a); },
        blockFormula(M, row.cycles, [=](int c) {
            const double x = (c - half) * step;
            // At c == half the quotient would be 0 / 0, a NaN, so the peak is its own case.
            return x == 0 ? H + 0.1 : H * wkm::sin(x) / x + 0.1;
        }));
}

TEST_P(BlockShapes, ExponentialRiseAndDecay) {
    const auto [row, mode] = GetParam();
    const WfmSegment seg = makeSegment(mode, 0.9, -0.2, row.start, row.end, row.total);
    const ExpParams ep{row.cycles, 99.0, row.param * 0.07};
    // The length is multiplied by the reciprocal here, not divided as in the other shapes. After
    // truncation the two can differ: 49 * (1 / 49.0) falls just below 1 and gives 0, while 49 /
    // 49.0 gives 1.
    const int M = int(segmentLength(seg) * (1 / row.cycles));
    // Within a block c * dt runs toward cycles, not toward 1: M = 66 and cycles 1.5 give dt =
    // 1/44, so c = 65 reaches about 1.48. With M = 0 this is infinite, but blockFormula returns
    // before using it.
    const double dt = 1 / (M * (1 / row.cycles));
    auto e = [=](int c) {
        // The decay is a power of two with a scaled exponent. Writing it with wkm::exp could round
        // differently and break the bitwise match.
        return wkm::pow(2.0, c * dt * (-1 / ep.timeConstant) * 1.4426950408889634);
    };
    expectMatchesReference(
        seg, oldSamples(size_t(row.total)),
        [ep](const WfmSegment* s, double* a) { return arbMakeWfmExpRise(s, &ep, a); },
        blockFormula(M, row.cycles, [=](int c) { return (1 - e(c)) * 0.9 + -0.2; }));
    // Decay starts again from fresh old samples, so it does not build on the rise.
    expectMatchesReference(
        seg, oldSamples(size_t(row.total)),
        [ep](const WfmSegment* s, double* a) { return arbMakeWfmExpDecay(s, &ep, a); },
        blockFormula(M, row.cycles, [=](int c) { return e(c) * 0.9 + -0.2; }));
}

TEST_P(BlockShapes, Lorentz) {
    const auto [row, mode] = GetParam();
    const WfmSegment seg = makeSegment(mode, 1.1, 0.05, row.start, row.end, row.total);
    const LorentzParams lp{row.cycles, 99.0, row.centre, row.param * 0.004};
    const int M = int(segmentLength(seg) / row.cycles);
    const double H = 1.1 * 0.5, C2 = lp.centre * kClock, W = lp.halfWidth * kClock;
    // M / 2 is an integer division before the conversion, so M = 101 gives 50.0, not 50.5.
    const double half = M / 2;
    const ShapeCall call = [lp](const WfmSegment* s, double* a) {
        return arbMakeWfmLorentz(s, &kClock, &lp, a);
    };
    expectMatchesReference(seg, oldSamples(size_t(row.total)), call,
                           blockFormula(M, row.cycles, [=](int c) {
                               // The peak lies where c = C2 - half. In OneBlock both are 50, so it
                               // falls on c = 0; in Fractional, 25 - 33 puts it before the block
                               // and only the falling flank is laid down.
                               const double u = c + half - C2;
                               return H / (1 + wkm::pow(u * (1 / W), 2)) + 0.05;
                           }));
}

INSTANTIATE_TEST_SUITE_P(Transient, BlockShapes,
                         ::testing::Combine(::testing::ValuesIn(kBlockRows),
                                            ::testing::ValuesIn(kLayModes)),
                         [](const auto& info) { return rowName(info); });

TEST(Sinc, MainLobeAndSymmetry) {
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 2.0, 0.25, 0, 100, 101);
    const SincParams sp{1.0, 0.0, 4};
    std::vector<double> a(101);
    arbMakeWfmSinc(&seg, &sp, a.data());
    EXPECT_EQ(a[50], 1.25);
    // Exact equality holds because M = 101 is odd, which leaves 50 samples on each side of the
    // peak, and x only changes sign between them.
    for (int k = 1; k <= 50; ++k) EXPECT_EQ(a[50 - k], a[50 + k]) << k;
}

TEST(Sinc, NoZeroCrossingsGivesThePeakEverywhere) {
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 2.0, 0.25, 0, 9, 10);
    // With 0 crossings M / 0.0 is infinite and the step becomes 0, so x is 0 at every sample and
    // each one gets 2.0 * 0.5 + 0.25.
    const SincParams sp{1.0, 0.0, 0};
    std::vector<double> a(10);
    arbMakeWfmSinc(&seg, &sp, a.data());
    for (double v : a) EXPECT_EQ(v, 1.25);
}

TEST(Sinc, FractionalCyclesCutTheLastBlockAtTheEnd) {
    // n = 100, cycles 1.5: M = 66, the second block stops after 34 samples at endIndex.
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 2.0, 0.0, 0, 99, 100);
    const SincParams sp{1.5, 0.0, 3};
    GuardedArray a(oldSamples(100));
    arbMakeWfmSinc(&seg, &sp, a.data());
    const std::vector<double> out = a.contents();
    for (int c = 0; c < 34; ++c) EXPECT_EQ(out[66 + c], out[c]) << c;
    EXPECT_TRUE(a.guardsIntact());
}

TEST(Exponential, RiseStartsAtTheOffset) {
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 1.0, 0.3, 0, 999, 1000);
    const ExpParams ep{1.0, 0.0, 0.2};
    std::vector<double> a(1000);
    arbMakeWfmExpRise(&seg, &ep, a.data());
    EXPECT_EQ(a[0], 0.3);
    EXPECT_NEAR(a[999], 0.3 + (1 - wkm::exp(-0.999 / 0.2)), 1e-12);
}

TEST(Exponential, ZeroTimeConstantWritesNothing) {
    // The plain formula would compute 0 * -infinity, a NaN, at c = 0. The segment must be left
    // alone, though insert mode still moves the tail up.
    const ExpParams ep{1.0, 0.0, 0.0};
    for (int32_t mode : kLayModes) {
        const WfmSegment seg = makeSegment(mode, 1.0, 0.3, 2, 5, 10);
        GuardedArray rise(oldSamples(10)), decay(oldSamples(10));
        arbMakeWfmExpRise(&seg, &ep, rise.data());
        arbMakeWfmExpDecay(&seg, &ep, decay.data());
        // After an insert the segment holds the moved-up copy of the old samples.
        const std::vector<double> expected =
            referenceLayDown(seg, oldSamples(10), [](int64_t, double old, bool) { return old; });
        EXPECT_TRUE(sameSamples(expected, rise.contents()));
        EXPECT_TRUE(sameSamples(expected, decay.contents()));
    }
}

TEST(Lorentz, PeakAndHalfWidth) {
    // M = 100 and centre * clock = M: the peak on c = 50, half height at c = 50 +- W.
    const double clock = 1000.0;
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 2.0, 0.5, 0, 99, 100);
    const LorentzParams lp{1.0, 0.0, 0.1, 0.008};
    std::vector<double> a(100);
    arbMakeWfmLorentz_T(&seg, &clock, &lp, a.data());
    EXPECT_EQ(a[50], 1.5);
    // W is 8 samples, so c = 42 gives u = -8 and 1 / (1 + 1) + 0.5 = 1.0.
    EXPECT_EQ(a[42], 1.0);
    EXPECT_EQ(a[58], 1.0);
}

TEST(Lorentz, ZeroWidthIsThePeakEverywhere) {
    const double clock = 1000.0;
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 2.0, 0.5, 0, 9, 10);
    // The plain formula would give the bare offset, 0.5, because u runs from -95 to -86 and 1 / W
    // is infinite. The expected 1.5 makes zero width a case of its own.
    const LorentzParams lp{1.0, 0.0, 0.1, 0.0};
    std::vector<double> a(10);
    arbMakeWfmLorentz(&seg, &clock, &lp, a.data());
    for (double v : a) EXPECT_EQ(v, 1.5);
}

struct ToneRow {
    const char* name;
    ToneParams tones;
    int32_t start, end, total;
};

constexpr ToneRow kToneRows[] = {
    {"OneTone", {50, 50, 10}, 0, 99, 100},
    {"FiveTones", {1000, 5000, 1000}, 7, 606, 620},
    {"StopBetweenSteps", {1000, 5500, 1000}, 3, 302, 310},
    {"TenTones", {130, 1030, 100}, 250, 899, 900},
    {"Falling", {4000, 1000, -1000}, 1, 40, 50},
};

class MultiTone : public ::testing::TestWithParam<std::tuple<ToneRow, int32_t>> {};

TEST_P(MultiTone, SumsTheTonesInOrder) {
    const auto [row, mode] = GetParam();
    const double clock = 20000.0;
    const WfmSegment seg = makeSegment(mode, 1.3, -0.05, row.start, row.end, row.total);
    const ToneParams tp = row.tones;
    const double inv = 1 / clock;
    const double f0 = tp.startFrequency * inv, df = tp.stepFrequency * inv;
    // The quotient is truncated before the 1 is added: 1000 to 5500 in steps of 1000 gives 4.5, so
    // five tones and none at 5500. Falling has a negative difference and a negative step, so its
    // count is still positive, 4.
    const int count = int((tp.stopFrequency - tp.startFrequency) / tp.stepFrequency) + 1;
    const double n = segmentLength(seg);
    // Tone by tone over the segment, then the scaling pass.
    std::vector<double> sum(size_t(row.total), 0.0);
    for (int k = 0; k < count; ++k) {
        const double w = 6.283185307 / (n / (n * (f0 + k * df)));
        // The phase follows the record index j, not the position in the segment, so a segment
        // starting at 250 begins in mid-wave. Tones are added in order of k because floating-point
        // sums depend on the order.
        for (int j = row.start; j <= row.end; ++j) sum[size_t(j)] += wkm::sin(w * j);
    }
    const int32_t start = row.start;
    expectMatchesReference(
        seg, oldSamples(size_t(row.total)),
        [tp, clock](const WfmSegment* s, double* a) {
            return arbMakeWfmMultiTone(s, &clock, &tp, a);
        },
        [=](int64_t i, double old, bool adds) {
            const double v = 1.3 * 0.5 * sum[size_t(start + i)] / count + -0.05;
            return adds ? v + old : v;
        });
}

INSTANTIATE_TEST_SUITE_P(Transient, MultiTone,
                         ::testing::Combine(::testing::ValuesIn(kToneRows),
                                            ::testing::ValuesIn(kLayModes)),
                         [](const auto& info) { return rowName(info); });

// Stop more than a step below start, or a zero step: no tone to normalise by.
TEST(MultiToneZero, FewerThanOneToneWritesNothing) {
    const double clock = 1000.0;
    // The counts would be -3, infinity and NaN; converting the last two to int is undefined, so
    // these rows cannot go through the formula of SumsTheTonesInOrder.
    const ToneParams rows[] = {{500, 100, 100}, {100, 300, 0}, {0, 0, 0}};
    for (const ToneParams& tp : rows) {
        for (int32_t mode : kLayModes) {
            const WfmSegment seg = makeSegment(mode, 1.0, 0.0, 2, 5, 10);
            GuardedArray a(oldSamples(10));
            EXPECT_EQ(arbMakeWfmMultiTone(&seg, &clock, &tp, a.data()), 0);
            // Insert mode must not even move the tail here, unlike the zero time constant, where
            // the move still happens.
            EXPECT_TRUE(sameSamples(oldSamples(10), a.contents()));
        }
    }
}

}  // namespace
}  // namespace shapegen::test
