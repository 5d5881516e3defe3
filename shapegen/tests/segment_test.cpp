// The segment frame: the mode codes, the insert move, and records outside the contract, which
// must never lead to an access outside the array.
#include <cmath>
#include <string>
#include <vector>

#include "mathlib/libm.h"
#include "test_support.h"

namespace shapegen::test {
namespace {

PeriodicParams sineParams() {
    return {1.5, 30.0};
}

// The sine as written out for the frame tests.
double sineAt(const WfmSegment& seg, const PeriodicParams& p, int64_t i) {
    // Widening to 64 bits before the subtraction keeps far-apart indices from overflowing. The
    // length is that of the unclipped record: -4..15 counts as 20 samples even in an array of 10.
    const double n = static_cast<double>(int64_t{seg.endIndex} - seg.startIndex + 1);
    const double step = 6.283185307 / (n / p.cycles);
    return seg.amplitude * 0.5 * wkm::sin(p.phase * 0.017453292522222223 + step * double(i));
}

// Both records are copied into the closure, so the formula stays valid after the caller's
// variables are gone.
Formula sineFormula(const WfmSegment& seg, const PeriodicParams& p) {
    return [seg, p](int64_t i, double old, bool adds) {
        const double s = sineAt(seg, p, i);
        return adds ? s + old + seg.offset : s + seg.offset;
    };
}

// The export gets the address of the closure's own copy of p, which lives as long as the returned
// call.
ShapeCall sineCall(const PeriodicParams& p) {
    return [p](const WfmSegment* s, double* a) { return arbMakeWfmSine(s, &p, a); };
}

// Only 2 adds and only 3 inserts; every other code overwrites.
class ModeCodes : public ::testing::TestWithParam<int32_t> {};

TEST_P(ModeCodes, LayDownAsTheFrameSays) {
    // Seven samples lie behind the segment, so the insert code has a tail to move: old samples
    // 3..9 end up at 13..19.
    const WfmSegment seg = makeSegment(GetParam(), 1.5, 0.25, 3, 12, 20);
    const PeriodicParams p = sineParams();
    expectMatchesReference(seg, oldSamples(20), sineCall(p), sineFormula(seg, p));
}

// Without a name generator GoogleTest numbers the cases, which is what allows -1 in this list.
INSTANTIATE_TEST_SUITE_P(Frame, ModeCodes, ::testing::Values(0, 1, 2, 3, 4, -1, 7));

TEST(Frame, InsertMovesTheTailAboveTheSegment) {
    std::vector<double> a = {0, 1, 2, 3, 4, 5, 6, -1, -1, -1};
    // The segment covers 3 samples and 10 - 4 - 1 = 5 places lie above it. Old samples 2..6
    // therefore move to 5..9, and the three -1 values at the end drop out.
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_INSERT, 2.0, 0.0, 2, 4, 10);
    const PeriodicParams p{1.0, 0.0};
    GuardedArray array(a);
    ASSERT_EQ(arbMakeWfmSine(&seg, &p, array.data()), 0);
    const std::vector<double> out = array.contents();
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 1.0);
    for (int j = 2; j <= 4; ++j) EXPECT_TRUE(sameBits(out[j], sineAt(seg, p, j - 2)));
    // The moved samples hold their old index as value, so position j must show j - 3.
    for (int j = 5; j <= 9; ++j) EXPECT_EQ(out[j], double(j - 3));
    EXPECT_TRUE(array.guardsIntact());
}

TEST(Frame, InsertAtTheEndOfTheArrayMovesNothing) {
    const PeriodicParams p = sineParams();
    // The segment ends on the last index, which leaves 10 - 9 - 1 = 0 samples to move, so insert
    // and overwrite must give identical arrays.
    const WfmSegment insert = makeSegment(SHAPEGEN_MODE_INSERT, 1.0, 0.5, 6, 9, 10);
    const WfmSegment overwrite = makeSegment(SHAPEGEN_MODE_OVERWRITE, 1.0, 0.5, 6, 9, 10);
    GuardedArray a(oldSamples(10)), b(oldSamples(10));
    arbMakeWfmSine(&insert, &p, a.data());
    arbMakeWfmSine(&overwrite, &p, b.data());
    EXPECT_TRUE(sameSamples(a.contents(), b.contents()));
}

TEST(Frame, OneSampleSegmentWritesOneSample) {
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 3.0, 0.125, 4, 4, 8);
    const PeriodicParams p{2.0, 45.0};
    std::vector<double> expected = oldSamples(8);
    // The only sample has index 0, so the step drops out and the phase alone decides the value,
    // whatever the number of cycles.
    expected[4] = 3.0 * 0.5 * wkm::sin(45.0 * 0.017453292522222223) + 0.125;
    GuardedArray array(oldSamples(8));
    arbMakeWfmSine(&seg, &p, array.data());
    EXPECT_TRUE(sameSamples(expected, array.contents()));
}

// Every export that takes a segment, with ordinary parameters.
struct ShapeExport {
    const char* name;
    ShapeCall call;
};

// The parameter records are static because the lambdas capture nothing and are called after this
// function has returned. Noise is listed twice, with two different records, so both settings go
// through the same checks.
std::vector<ShapeExport> shapeExports() {
    static const PeriodicParams periodic{2.0, 10.0};
    static const SquareParams square{2.0, 0.0, 50.0, 1.0, 1.0, 1, 0};
    static const PulseParams pulse{2.0, 0.0, 2.0, 1.0, 1.0, 1, 0, 0, 1};
    static const SincParams sinc{1.5, 0.0, 2};
    static const ExpParams exp{1.5, 0.0, 0.25};
    static const LorentzParams lorentz{1.5, 0.0, 0.002, 0.001};
    static const ToneParams tones{100.0, 300.0, 100.0};
    // At a clock of 1000, a time of 0.02 asks for 20 samples, more than the longest array of
    // kBadRecords holds, so the sweep has to stop at the array's end.
    static const SweepParams sweep{10.0, 200.0, 0.02};
    static const NoiseParams white{0.0, 0};
    static const NoiseParams pink{0.0, 1};
    static const double clock = 1000.0;
    return {
        {"Sine", [](auto s, auto a) { return arbMakeWfmSine(s, &periodic, a); }},
        {"Triangle", [](auto s, auto a) { return arbMakeWfmTriangle(s, &periodic, a); }},
        {"DC", [](auto s, auto a) { return arbMakeWfmDC(s, &periodic, a); }},
        {"Square", [](auto s, auto a) { return arbMakeWfmSquare(s, &square, a); }},
        {"Pulse", [](auto s, auto a) { return arbMakeWfmPulse(s, &pulse, a); }},
        {"Sinc", [](auto s, auto a) { return arbMakeWfmSinc(s, &sinc, a); }},
        {"ExpRise", [](auto s, auto a) { return arbMakeWfmExpRise(s, &exp, a); }},
        {"ExpDecay", [](auto s, auto a) { return arbMakeWfmExpDecay(s, &exp, a); }},
        {"Lorentz", [](auto s, auto a) { return arbMakeWfmLorentz(s, &clock, &lorentz, a); }},
        {"MultiTone", [](auto s, auto a) { return arbMakeWfmMultiTone(s, &clock, &tones, a); }},
        {"Sweep", [](auto s, auto a) { return arbMakeWfmSweep(s, &clock, &sweep, a); }},
        {"SweepT", [](auto s, auto a) { return arbMakeWfmSweep_T(s, &clock, &sweep, a); }},
        {"White", [](auto s, auto a) { return arbMakeWfmNoise(s, &white, a); }},
        {"Pink", [](auto s, auto a) { return arbMakeWfmNoise(s, &pink, a); }},
    };
}

struct BadRecord {
    const char* name;
    int32_t start, end, total;
};

// Each record breaks the rule 0 <= start <= end < total in at least one way. The lowest int32 is
// written as -2147483647 - 1 because 2147483648 does not fit an int. HugeRange spans 2^32 samples,
// so its length overflows 32-bit arithmetic.
constexpr BadRecord kBadRecords[] = {
    {"NegativeStart", -5, 6, 12},
    {"BothNegative", -9, -2, 12},
    {"StartAfterEnd", 8, 3, 12},
    {"EndAtLength", 4, 12, 12},
    {"EndFarBeyond", 4, 40, 12},
    {"StartBeyond", 20, 30, 12},
    {"ZeroLength", 0, 5, 0},
    {"NegativeLength", 0, 5, -3},
    {"HugeRange", -2147483647 - 1, 2147483647, 12},
};

// Samples a clipped record may change: the part of [start, end] inside [0, total) for the
// segment shapes, the run from index 0 for the sweeps.
bool mayChange(const std::string& shape, const BadRecord& r, int64_t j) {
    // For the sweeps this allows the whole array, which leaves the guards as their real check.
    if (shape == "Sweep" || shape == "SweepT") return j < r.total;
    // There is no allowance for an insert move, whatever the mode: NegativeStart may change
    // samples 0..6 but must leave 7..11 alone, and BothNegative may change nothing.
    return j >= r.start && j <= r.end && j < r.total;
}

class OutOfContract : public ::testing::TestWithParam<std::tuple<BadRecord, int32_t>> {};

TEST_P(OutOfContract, StaysInsideTheArray) {
    const auto [record, mode] = GetParam();
    // A negative length cannot size a vector, so the array becomes empty and its data pointer sits
    // directly between the guards. The segment still carries the raw, negative total.
    const int32_t length = std::max(record.total, 0);
    const WfmSegment seg = makeSegment(mode, 1.0, 0.25, record.start, record.end, record.total);
    const std::vector<double> initial = oldSamples(static_cast<size_t>(length));
    for (const ShapeExport& shape : shapeExports()) {
        SCOPED_TRACE(shape.name);
        GuardedArray array(initial);
        // A record outside the contract is expected to return 0 like a good one; the export clips
        // or does nothing instead of reporting an error.
        EXPECT_EQ(shape.call(&seg, array.data()), 0);
        EXPECT_TRUE(array.guardsIntact());
        const std::vector<double> out = array.contents();
        for (int64_t j = 0; j < length; ++j) {
            if (!mayChange(shape.name, record, j)) {
                EXPECT_TRUE(sameBits(out[j], initial[j])) << "sample " << j;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Frame, OutOfContract,
                         ::testing::Combine(::testing::ValuesIn(kBadRecords),
                                            ::testing::ValuesIn(kLayModes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_mode" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A clipped segment keeps the values the same record gives in a large enough array.
TEST(Frame, ClippedSegmentKeepsItsPhase) {
    const PeriodicParams p = sineParams();
    const WfmSegment seg = makeSegment(SHAPEGEN_MODE_OVERWRITE, 1.0, 0.25, -4, 15, 10);
    GuardedArray array(oldSamples(10));
    arbMakeWfmSine(&seg, &p, array.data());
    const std::vector<double> out = array.contents();
    for (int j = 0; j < 10; ++j) {
        // Array sample j is sample j + 4 of the record, because the segment starts at -4.
        // Restarting the phase at index 0 would fail here.
        EXPECT_TRUE(sameBits(out[j], sineAt(seg, p, j + 4) + 0.25)) << "sample " << j;
    }
    EXPECT_TRUE(array.guardsIntact());
}

}  // namespace
}  // namespace shapegen::test
