// The binary interface: record layouts as C and C++ see them, and the Lorentz export's two names.
#include <gtest/gtest.h>
#include <wavekit/shapegen.h>

#include <cstddef>

// Defined in header_c_check.c and declared by hand here, so a signature changed there must be
// changed here too; C linkage keeps the names unmangled, and the linker would not notice a
// mismatch.
extern "C" size_t shapegenCSegmentSize(void);
extern "C" size_t shapegenCSegmentOffset(int field);
extern "C" size_t shapegenCParamsSize(int block);

// The record is packed: mode takes 4 bytes and amplitude follows at 4, where natural alignment
// would put an eight-byte value at 8. The sizes add up to 4 + 8 + 8 + 4 + 4 + 4 = 32.
static_assert(sizeof(WfmSegment) == 32);
static_assert(offsetof(WfmSegment, mode) == 0);
static_assert(offsetof(WfmSegment, amplitude) == 4);
static_assert(offsetof(WfmSegment, offset) == 12);
static_assert(offsetof(WfmSegment, startIndex) == 20);
static_assert(offsetof(WfmSegment, endIndex) == 24);
static_assert(offsetof(WfmSegment, totalLength) == 28);

// Parameter blocks are naturally aligned, fields in their documented order.
static_assert(offsetof(SquareParams, duty) == 16 && offsetof(SquareParams, riseShape) == 40 &&
              offsetof(SquareParams, fallShape) == 44 && sizeof(SquareParams) == 48);
// Five eight-byte fields fill 0 to 39, then four four-byte ones end at 56, a multiple of 8, so no
// tail padding.
static_assert(offsetof(PulseParams, delay) == 40 && offsetof(PulseParams, polarity) == 44 &&
              offsetof(PulseParams, fallShape) == 52 && sizeof(PulseParams) == 56);
static_assert(offsetof(SincParams, zeroCrossings) == 16);
static_assert(offsetof(ExpParams, timeConstant) == 16);
static_assert(offsetof(LorentzParams, halfWidth) == 24);
static_assert(offsetof(SweepParams, sweepTime) == 16);
static_assert(offsetof(NoiseParams, noiseType) == 8);

// Both lists must keep the order of the C switches. Field 5 and block 8 land in their default
// branches, so a new entry needs its own case there.
TEST(Interface, CSeesTheSameLayout) {
    EXPECT_EQ(shapegenCSegmentSize(), sizeof(WfmSegment));
    const size_t offsets[] = {0, 4, 12, 20, 24, 28};
    for (int f = 0; f < 6; ++f) EXPECT_EQ(shapegenCSegmentOffset(f), offsets[f]) << "field " << f;
    const size_t sizes[] = {sizeof(PeriodicParams), sizeof(SquareParams), sizeof(PulseParams),
                            sizeof(SincParams),     sizeof(ExpParams),    sizeof(LorentzParams),
                            sizeof(ToneParams),     sizeof(SweepParams),  sizeof(NoiseParams)};
    for (int b = 0; b < 9; ++b) EXPECT_EQ(shapegenCParamsSize(b), sizes[b]) << "block " << b;
}

TEST(Interface, LorentzHasOneEntryPointUnderTwoNames) {
    EXPECT_EQ(reinterpret_cast<void*>(&arbMakeWfmLorentz),
              reinterpret_cast<void*>(&arbMakeWfmLorentz_T));
}
