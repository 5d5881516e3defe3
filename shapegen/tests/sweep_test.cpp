// Sweeps: a run from array index 0, whatever the segment's indices, over the run length of the
// export, with 6.283185308 as 2 pi.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "mathlib/libm.h"
#include "test_support.h"

namespace shapegen::test {
namespace {

// The run written out: insert move by the segment, then samples 0 .. min(N, total) - 1.
std::vector<double> referenceSweep(const WfmSegment& seg, double clock, double start, double stop,
                                   unsigned N, std::vector<double> a) {
    if (seg.mode == SHAPEGEN_MODE_INSERT) {
        // The formula hands back the old value, so this call only moves the tail and leaves the
        // segment's own samples as they were. The run from index 0 is then written over the moved
        // array.
        a = referenceLayDown(seg, a, [](int64_t, double old, bool) { return old; });
    }
    const double inv = 1 / clock;
    // Frequencies are multiplied by the reciprocal of the clock rather than divided by it, since
    // the two can differ in the last bit.
    const double fa = start * inv, fb = stop * inv;
    // N may be 0, as for NoTime. The division then gives no finite number, but the loop below does
    // not run and k is never used.
    const double k = (fb - fa) * 6.283185308 / N;
    const double w0 = fa * 6.283185308;
    const double H = seg.amplitude * 0.5;
    for (unsigned i = 0; i < N && i < unsigned(seg.totalLength); ++i) {
        // The phase grows with the square of i, so the angular step per sample is w0 + k * i: it
        // begins at the start frequency and would reach the stop frequency at i = N.
        const double s = H * wkm::sin(i * (w0 + k * i * 0.5));
        a[i] = seg.mode == SHAPEGEN_MODE_ADD ? s + a[i] + seg.offset : s + seg.offset;
    }
    return a;
}

struct SweepRow {
    const char* name;
    double clock;
    SweepParams params;
    int32_t start, end, total;
};

// NoTime and ClockBelowOne give a run of 0 samples for the timed sweep, while the whole-array
// sweep still fills all 20. LongerThanArray asks for 500 samples in an array of 200 and so tests
// the cut at the end.
constexpr SweepRow kRows[] = {
    {"Rising", 1000, {10, 200, 0.1}, 20, 39, 150},
    {"Falling", 1000, {300, 5, 0.12}, 0, 9, 150},
    {"LongerThanArray", 500, {1, 100, 1.0}, 5, 14, 200},
    {"FractionalClock", 10.7, {0.5, 2, 1.05}, 2, 3, 20},
    {"HalfUp", 100, {1, 20, 0.125}, 30, 40, 60},
    {"NoTime", 100, {1, 20, 0.0}, 3, 6, 20},
    {"ClockBelowOne", 0.5, {1, 20, 3.0}, 3, 6, 20},
};

class Sweeps : public ::testing::TestWithParam<std::tuple<SweepRow, int32_t>> {};

TEST_P(Sweeps, SweepOverTheSweepTime) {
    const auto [row, mode] = GetParam();
    const WfmSegment seg = makeSegment(mode, 1.6, 0.1, row.start, row.end, row.total);
    // The clock loses its fraction for the run length only; the frequencies are still scaled by
    // the full value. A clock of 0.5 counts as 0 here, so the run is empty.
    const unsigned N = unsigned(unsigned(row.clock) * row.params.sweepTime + 0.5);
    GuardedArray a(oldSamples(size_t(row.total)));
    EXPECT_EQ(arbMakeWfmSweep(&seg, &row.clock, &row.params, a.data()), 0);
    EXPECT_TRUE(a.guardsIntact());
    EXPECT_TRUE(
        sameSamples(referenceSweep(seg, row.clock, row.params.startFrequency,
                                   row.params.stopFrequency, N, oldSamples(size_t(row.total))),
                    a.contents()));
}

// The run length is the array length, so neither the sweep time nor the segment's end decides how
// far the samples go.
TEST_P(Sweeps, SweepOverTheWholeArray) {
    const auto [row, mode] = GetParam();
    const WfmSegment seg = makeSegment(mode, 1.6, 0.1, row.start, row.end, row.total);
    GuardedArray a(oldSamples(size_t(row.total)));
    EXPECT_EQ(arbMakeWfmSweep_T(&seg, &row.clock, &row.params, a.data()), 0);
    EXPECT_TRUE(a.guardsIntact());
    EXPECT_TRUE(sameSamples(
        referenceSweep(seg, row.clock, row.params.startFrequency, row.params.stopFrequency,
                       unsigned(row.total), oldSamples(size_t(row.total))),
        a.contents()));
}

INSTANTIATE_TEST_SUITE_P(Sweep, Sweeps,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::ValuesIn(kLayModes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_mode" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(Sweep, RunLengthFromClockAndTime) {
    // 100 * 0.125 + 0.5 = 13 samples, indices 0..12, whatever the segment's start.
    const double clock = 100.0;
    const SweepParams sp{1, 20, 0.125};
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 1.0, 0.0, 30, 40, 60);
    std::vector<double> a(60, 5.0);
    arbMakeWfmSweep(&seg, &clock, &sp, a.data());
    // Comparing two truth values checks both directions: samples below 13 must have changed and
    // the rest must not. It works because the sweep stays within -0.5..0.5 and cannot produce 5.
    for (int j = 0; j < 60; ++j) EXPECT_EQ(a[j] == 5.0, j >= 13) << j;
    // 10.7 samples per second is taken as 10: 10 * 1.05 + 0.5 gives 11.
    const double slow = 10.7;
    const SweepParams sp2{1, 2, 1.05};
    std::vector<double> b(20, 5.0);
    arbMakeWfmSweep(&seg, &slow, &sp2, b.data());
    for (int j = 0; j < 20; ++j) EXPECT_EQ(b[j] == 5.0, j >= 11) << j;
}

TEST(Sweep, EqualFrequenciesGiveAPureSine) {
    const double clock = 800.0;
    const SweepParams sp{37.0, 37.0, 0.0};
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 2.0, 0.25, 4, 9, 64);
    std::vector<double> a(64);
    arbMakeWfmSweep_T(&seg, &clock, &sp, a.data());
    for (int i = 0; i < 64; ++i) {
        // Equal frequencies make k zero, leaving a fixed step per sample. The sweep time of 0 does
        // no harm, as this export takes its run from the array length.
        EXPECT_TRUE(sameBits(a[i], wkm::sin(i * (37.0 * (1 / clock) * 6.283185308)) + 0.25));
    }
}

// The whole-array sweep reads only the two frequencies: a caller may pass a shorter block.
TEST(Sweep, WholeArraySweepReadsTwoFields) {
    const double clock = 1000.0;
    // The block holds exactly two doubles, so a memory checker can report a read of the third
    // field. This relies on the two frequencies coming first in SweepParams.
    auto* two = static_cast<double*>(std::malloc(2 * sizeof(double)));
    two[0] = 10.0;
    two[1] = 40.0;
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 1.0, 0.0, 0, 0, 16);
    std::vector<double> a(16);
    EXPECT_EQ(arbMakeWfmSweep_T(&seg, &clock, reinterpret_cast<const SweepParams*>(two), a.data()),
              0);
    std::free(two);
}

}  // namespace
}  // namespace shapegen::test
