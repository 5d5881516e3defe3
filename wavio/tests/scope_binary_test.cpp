// Oscilloscope binary record (load type 7): records built byte by byte in both layouts and byte
// orders, with 16-bit and float samples.
#include "formats/scope_binary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "byte_io.h"
#include "state.h"
#include "test_support.h"

namespace wavio::test {
namespace {

// Turns a description of a record into raw bytes, stores them in a temporary directory and checks
// what detection, the size query and the load make of them. Most tests fill a WfmRecipe, let
// buildWfm lay it out, and go through the fixture's wrappers; expected() gives the sample value
// that a load must produce. The library keeps state between calls: a size query affects a later
// load of the same file, so the order of calls inside a test matters, and the fixture resets that
// state before each one. The last tests call the two header readers directly and look into the
// state they fill.
constexpr double kUntouched = GuardedArrays::kUntouched;

// Everything a test varies in a record; the defaults make a valid little-endian version-1
// record of 16-bit samples right after the header.
struct WfmRecipe {
    int version = 1;
    bool littleEndian = true;
    // Stored as it is in the header, but only 4 selects float samples; any other value makes the
    // builder write 16-bit ones.
    uint8_t bytesPerPoint = 2;
    int32_t dataKind = 2;
    double scale = 1.0;
    double offset = 0.0;
    std::vector<double> raw;            // written as int16 or float
    // Optional rather than a sentinel, because zero and negative sizes are themselves test inputs.
    std::optional<int32_t> recordSize;  // default: raw.size() + 32
    // A negative value only selects the default position, so a test that wants a negative offset
    // in the header has to patch the bytes afterwards.
    int64_t curveOffset = -1;           // default: right after the header
    std::string versionText;            // default: ":WFM#00<version>"
    std::size_t truncateTo = 0;         // nonzero: cut the file to this many bytes
    int mark = -1;                      // >= 0: both mark bytes hold this instead
};

// Overwrites sizeof(T) bytes starting at `at` without growing the buffer, so the caller must have
// sized it already. For big-endian output the bytes go in reversed: int32 5000 is 88 13 00 00 in
// little-endian order and 00 00 13 88 in big-endian order.
template <typename T>
void put(Bytes& b, std::size_t at, T value, bool littleEndian) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof raw);  // the host is little-endian
    for (std::size_t i = 0; i < sizeof raw; ++i)
        b[at + i] = littleEndian ? raw[i] : raw[sizeof raw - 1 - i];
}

// The first byte after the header. Version 2 is two bytes longer, the same two bytes by which
// buildWfm shifts its later fields.
std::size_t headerEnd(int version) {
    return version == 2 ? 822 : 820;
}

// Lays out the whole record at fixed offsets. The mark, version text, bytes per point, curve
// offset and data kind sit at the same place in both versions; everything from the scale onward
// moves by `shift`. A reader using the wrong layout is therefore two bytes off in scale, offset
// and record size.
Bytes buildWfm(const WfmRecipe& s) {
    const std::size_t shift = s.version == 2 ? 2 : 0;
    const std::size_t curve =
        s.curveOffset >= 0 ? static_cast<std::size_t>(s.curveOffset) : headerEnd(s.version);
    const std::size_t width = s.bytesPerPoint == 4 ? 4 : 2;
    // Taking the larger of the two positions keeps the full header in the buffer even when a curve
    // offset points inside it. The nonzero filler makes a read from a field nobody set show up as
    // an odd value instead of a plausible zero.
    Bytes b(std::max(curve, headerEnd(s.version)) + width * s.raw.size(), 0xA5);  // filler
    b[0] = b[1] = s.mark >= 0 ? static_cast<unsigned char>(s.mark) : s.littleEndian ? 0x0F : 0xF0;
    std::string text =
        s.versionText.empty() ? ":WFM#00" + std::to_string(s.version) : s.versionText;
    // Copies exactly eight characters without the terminator, so a custom version text must have
    // at least eight and the version number must be a single digit.
    std::memcpy(&b[2], text.data(), 8);
    b[15] = s.bytesPerPoint;
    put<int32_t>(
        b, 16,
        s.curveOffset >= 0 ? static_cast<int32_t>(s.curveOffset) : static_cast<int32_t>(curve),
        s.littleEndian);
    put<int32_t>(b, 122, s.dataKind, s.littleEndian);
    put<double>(b, 166 + shift, s.scale, s.littleEndian);
    put<double>(b, 174 + shift, s.offset, s.littleEndian);
    // The unused second blocks get values a misplaced read would pick up.
    put<double>(b, 322 + shift, 99.0, s.littleEndian);
    // Read by mistake as the record size, this would give 5000 - 32 = 4968 points, far from the
    // handful most tests expect.
    put<int32_t>(b, 610 + shift + 16, 5000, s.littleEndian);
    // The stored size counts 32 more than the number of points, so three samples are written as
    // 35.
    put<int32_t>(b, 478 + shift + 16,
                 s.recordSize.value_or(static_cast<int32_t>(s.raw.size()) + 32), s.littleEndian);
    for (std::size_t i = 0; i < s.raw.size(); ++i) {
        if (width == 4)
            put<float>(b, curve + 4 * i, static_cast<float>(s.raw[i]), s.littleEndian);
        else
            put<int16_t>(b, curve + 2 * i, static_cast<int16_t>(s.raw[i]), s.littleEndian);
    }
    // Cutting comes last, when all fields are in place, so a truncated record differs from a
    // complete one only in its length.
    if (s.truncateTo != 0) b.resize(s.truncateTo);
    return b;
}

WfmRecipe withRaw(std::vector<double> raw) {
    WfmRecipe s;
    s.raw = std::move(raw);
    return s;
}

// Repeats the library's scaling so that results can be compared exactly. Float samples are first
// narrowed as the file narrows them: 0.1 is stored as the nearest float, and comparing against the
// double 0.1 would fail.
double expected(const WfmRecipe& s, double r) {
    double raw = s.bytesPerPoint == 4 ? static_cast<double>(static_cast<float>(r)) : r;
    return s.offset + (raw - s.offset) * s.scale;
}

class ScopeBinaryTest : public ::testing::Test, public GuardedArrays {
  protected:
    // Without the reset, a version or size query remembered from an earlier test could change the
    // outcome of this one.
    void SetUp() override { resetLibraryState(); }

    std::string write(const WfmRecipe& s, const std::string& name = "rec.wfm") {
        std::string p = dir.path(name);
        writeFile(p, buildWfm(s));
        return p;
    }
    // The preset -99 makes a call that returns 0 without storing a kind visible to the caller's
    // comparison.
    int32_t detect(const std::string& p) {
        FdGuard g;
        int32_t kind = -99;
        EXPECT_EQ(arbCheckFileFormat(p.c_str(), &kind), 0);
        return kind;
    }
    int32_t size(const std::string& p, int32_t* type, int32_t* count) {
        FdGuard g;
        return arbLoadWfmDataSize(type, p.c_str(), count);
    }
    // Loads into an array of n elements plus guards, all preset to kUntouched.
    int32_t load(const std::string& p, std::size_t n) {
        FdGuard g;
        preset(n);
        // Recognisable start values: a point count still at -55 after a failed load shows that the
        // load gave up before storing it.
        info = WfmInfo{-55, 3.0, 0};
        return arbLoadWfmData(WAVIO_LOAD_SCOPE_BINARY, p.c_str(), &info, samples.data(),
                              marker1.data(), marker2.data(), 0);
    }

    TempDir dir;
    WfmInfo info{};
};

// ---- the whole road, per layout, byte order and sample type ---------------------------------

struct RoadRow {
    const char* name;
    int version;
    bool littleEndian;
    uint8_t bytesPerPoint;
};

// Printed in the parameter listing and in failures.
void PrintTo(const RoadRow& c, std::ostream* os) {
    *os << c.name;
}

class ScopeBinaryRoad : public ScopeBinaryTest, public ::testing::WithParamInterface<RoadRow> {};

TEST_P(ScopeBinaryRoad, DetectSizeLoad) {
    const RoadRow& row = GetParam();
    WfmRecipe s;
    s.version = row.version;
    s.littleEndian = row.littleEndian;
    s.bytesPerPoint = row.bytesPerPoint;
    s.scale = 0.25;
    s.offset = -1.5;
    // The 16-bit list includes both ends of the range, which catches lost signs and swapped bytes.
    // With scale 0.25 and offset -1.5, 32767 becomes -1.5 + 32768.5 * 0.25 = 8190.625.
    s.raw = row.bytesPerPoint == 4
                ? std::vector<double>{0.0, 1.5, -2.25, 1.0e-3, 3.0e8, -7.125, 0.1}
                : std::vector<double>{0, 1, -1, 32767, -32768, 1234, -4321};
    const std::string p = write(s);

    EXPECT_EQ(detect(p), WAVIO_KIND_SCOPE_BINARY);
    EXPECT_EQ(detail::state().wfmVersion, row.version);
    int32_t type = 0, count = 0;
    EXPECT_EQ(size(p, &type, &count), 0);
    EXPECT_EQ(type, WAVIO_LOAD_SCOPE_BINARY);
    // Fatal on mismatch, because the arrays for the load below are sized from the recipe and must
    // agree with the count the library reports.
    ASSERT_EQ(count, static_cast<int32_t>(s.raw.size()));

    ASSERT_EQ(load(p, s.raw.size()), 0);
    // The unary plus yields a temporary value, so the macro binds its reference to that and not to
    // the struct field itself.
    EXPECT_EQ(+info.pointCount, count);
    EXPECT_EQ(+info.clock, 1.0e8);
    for (std::size_t i = 0; i < s.raw.size(); ++i) {
        EXPECT_EQ(samples[i], expected(s, s.raw[i])) << "sample " << i;
        EXPECT_EQ(marker1[i], 7);
        EXPECT_EQ(marker2[i], 7);
    }
    expectUntouchedFrom(s.raw.size());
}

// The last two rows store 1 and 8 bytes per point over 16-bit data, which pins down that only 4
// means float. The lambda turns the row name into part of the test name, so names must be unique.
INSTANTIATE_TEST_SUITE_P(
    ScopeBinary, ScopeBinaryRoad,
    ::testing::Values(RoadRow{"v1_le_int16", 1, true, 2}, RoadRow{"v1_be_int16", 1, false, 2},
                      RoadRow{"v2_le_int16", 2, true, 2}, RoadRow{"v2_be_int16", 2, false, 2},
                      RoadRow{"v1_le_float", 1, true, 4}, RoadRow{"v1_be_float", 1, false, 4},
                      RoadRow{"v2_le_float", 2, true, 4}, RoadRow{"v2_be_float", 2, false, 4},
                      RoadRow{"v1_bpp1_int16", 1, true, 1}, RoadRow{"v2_bpp8_int16", 2, false, 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScopeBinaryTest, ScaleAndOffsetFormula) {
    // offset + (raw - offset) * scale, not raw * scale + offset.
    WfmRecipe s;
    // 3 gives 0.5 + 2.5 * 2 = 5.5 and -3 gives 0.5 - 3.5 * 2 = -6.5, while raw * scale + offset
    // would give 6.5 and -5.5.
    s.scale = 2.0;
    s.offset = 0.5;
    s.raw = std::vector<double>{3, -3};
    const std::string p = write(s);
    int32_t type, count;
    ASSERT_EQ(size(p, &type, &count), 0);
    ASSERT_EQ(load(p, 2), 0);
    EXPECT_EQ(samples[0], 5.5);
    EXPECT_EQ(samples[1], -6.5);
}

TEST_F(ScopeBinaryTest, BothByteOrdersGiveTheSameSamples) {
    WfmRecipe s;
    s.version = 2;
    s.bytesPerPoint = 4;
    s.scale = 1.0e-3;
    s.offset = 0.125;
    for (int i = 0; i < 50; ++i) s.raw.push_back(i * 0.37 - 9.0);
    std::vector<double> results[2];
    for (int order = 0; order < 2; ++order) {
        s.littleEndian = order == 0;
        const std::string p = write(s, "o" + std::to_string(order));
        int32_t type, count;
        ASSERT_EQ(size(p, &type, &count), 0);
        ASSERT_EQ(load(p, s.raw.size()), 0);
        // Copied out because the next load presets the shared arrays again; only the first 50
        // elements are samples, the rest are guards.
        results[order].assign(samples.begin(), samples.begin() + 50);
    }
    EXPECT_EQ(results[0], results[1]);
}

// A large record whose samples straddle the reader's buffer fills (odd curve offset).
TEST_F(ScopeBinaryTest, LargeRecordAcrossBufferFills) {
    for (uint8_t bpp : {uint8_t{2}, uint8_t{4}}) {
        WfmRecipe s;
        s.littleEndian = false;
        s.bytesPerPoint = bpp;
        s.curveOffset = 1001;
        s.scale = 0.5;
        // The multiplier is odd, so the values run through all 65536 16-bit patterns before
        // repeating and a sample shifted by one position cannot match its neighbour. The largest
        // product, 99999 * 7919, still fits in an int, and every value is exact as a float too.
        for (int i = 0; i < 100000; ++i) s.raw.push_back((i * 7919) % 65536 - 32768);
        const std::string p = write(s);
        int32_t type, count;
        ASSERT_EQ(size(p, &type, &count), 0);
        ASSERT_EQ(count, 100000);
        ASSERT_EQ(load(p, s.raw.size()), 0);
        // ASSERT stops at the first wrong sample instead of reporting up to 100000 failures.
        for (std::size_t i = 0; i < s.raw.size(); ++i)
            ASSERT_EQ(samples[i], expected(s, s.raw[i])) << "bpp " << int(bpp) << " sample " << i;
        expectUntouchedFrom(s.raw.size());
    }
}

// ---- counts -----------------------------------------------------------------------------------

TEST_F(ScopeBinaryTest, RecordSizesAtAndBelow32) {
    struct Row {
        int32_t recordSize;
        int32_t count;
    } rows[] = {
        {32, 0}, {33, 1}, {10, -22}, {0, -32}, {INT32_MIN, INT32_MIN}, {INT32_MIN + 31, INT32_MIN}};
    for (const Row& r : rows) {
        WfmRecipe s;
        s.raw = std::vector<double>{5};
        s.recordSize = r.recordSize;
        const std::string p = write(s);
        int32_t type, count;
        ASSERT_EQ(size(p, &type, &count), 0);
        EXPECT_EQ(type, WAVIO_LOAD_SCOPE_BINARY);
        EXPECT_EQ(count, r.count) << "size " << r.recordSize;
        EXPECT_EQ(load(p, 1), 0);
        EXPECT_EQ(+info.pointCount, r.count);
        expectUntouchedFrom(r.count > 0 ? 1 : 0);
    }
}

// Detection and the size query disagree on purpose here: an unlisted version digit is unknown to
// detection, yet the size query and the load accept the record and read it with the version-1
// offsets.
TEST_F(ScopeBinaryTest, OtherVersionTextCountsInVersion1Layout) {
    WfmRecipe s;
    s.version = 1;
    s.versionText = ":WFM#003";
    s.raw = std::vector<double>{1, 2, 3};
    const std::string p = write(s);
    EXPECT_EQ(detect(p), WAVIO_KIND_UNKNOWN);
    int32_t type, count;
    ASSERT_EQ(size(p, &type, &count), 0);
    EXPECT_EQ(type, WAVIO_LOAD_SCOPE_BINARY);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(load(p, 3), 0);
    EXPECT_EQ(samples[2], 3.0);
}

// ---- the layout is the file's own, whatever detection recorded --------------------------------

TEST_F(ScopeBinaryTest, StaleOrMissingVersionNeverPicksAnotherLayout) {
    // The two records differ in count and in scale or offset, so applying one layout to the other
    // file would change the results. For v1 each sample is simply tripled, 10 to 30 and 20 to 60.
    WfmRecipe v1;
    v1.raw = std::vector<double>{10, 20};
    v1.scale = 3.0;
    WfmRecipe v2;
    v2.version = 2;
    v2.raw = std::vector<double>{1, 2, 3, 4};
    v2.offset = 1.0;
    const std::string p1 = write(v1, "v1.wfm"), p2 = write(v2, "v2.wfm");

    // wfmVersion 0: nothing detected since load.
    int32_t type, count;
    ASSERT_EQ(size(p2, &type, &count), 0);
    ASSERT_EQ(count, 4);
    ASSERT_EQ(load(p2, 4), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(samples[i], expected(v2, v2.raw[i]));

    // wfmVersion 1 from another file, then a version-2 file loaded without detection.
    EXPECT_EQ(detect(p1), WAVIO_KIND_SCOPE_BINARY);
    EXPECT_EQ(detail::state().wfmVersion, 1);
    ASSERT_EQ(size(p2, &type, &count), 0);
    ASSERT_EQ(load(p2, 4), 0);
    EXPECT_EQ(+info.pointCount, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(samples[i], expected(v2, v2.raw[i]));

    // And the other way round.
    EXPECT_EQ(detect(p2), WAVIO_KIND_SCOPE_BINARY);
    ASSERT_EQ(size(p1, &type, &count), 0);
    ASSERT_EQ(load(p1, 2), 0);
    EXPECT_EQ(+info.pointCount, 2);
    EXPECT_EQ(samples[0], 30.0);
    EXPECT_EQ(samples[1], 60.0);
}

// ---- the load is bound to the size query of the same file --------------------------------------

TEST_F(ScopeBinaryTest, LoadWithoutSizeQueryOfThatFileUsesItsHeader) {
    // Detection then load, as the record's own description has it: the header's count is used.
    WfmRecipe a;
    a.raw = std::vector<double>{1, 2};
    WfmRecipe b;
    b.raw = std::vector<double>{3, 4, 5};
    const std::string pa = write(a, "a.wfm"), pb = write(b, "b.wfm");
    EXPECT_EQ(detect(pa), WAVIO_KIND_SCOPE_BINARY);
    ASSERT_EQ(load(pa, 2), 0);
    EXPECT_EQ(+info.pointCount, 2);
    EXPECT_EQ(samples[1], expected(a, 2));

    // A size query of another file does not bound this one.
    int32_t type, count;
    // Leaves the count of 3 from the other file in the library's state; the load of `a` must still
    // deliver its own 2.
    ASSERT_EQ(size(pb, &type, &count), 0);
    ASSERT_EQ(load(pa, 2), 0);
    EXPECT_EQ(+info.pointCount, 2);
    expectUntouchedFrom(2);
}

// The arrays were sized from the count of 2, so a load that followed the new header would run far
// past them. It must refuse before storing the point count or any sample.
TEST_F(ScopeBinaryTest, FileRewrittenAfterSizeQueryTouchesNothing) {
    WfmRecipe s;
    s.raw = std::vector<double>{1, 2};
    const std::string p = write(s);
    int32_t type, count;
    ASSERT_EQ(size(p, &type, &count), 0);
    ASSERT_EQ(count, 2);
    s.raw.assign(5000, 9);  // the header now claims 5000 points
    writeFile(p, buildWfm(s));
    EXPECT_EQ(load(p, 2), WAVIO_ERR_NOT_FORMAT);
    EXPECT_EQ(+info.pointCount, -55);
    expectUntouchedFrom(0);
}

// ---- every row of the failure table
// --------------------------------------------------------------

TEST_F(ScopeBinaryTest, MissingFile) {
    EXPECT_EQ(load(dir.path("absent.wfm"), 1), WAVIO_ERR_OPEN);
    expectUntouchedFrom(0);
}

// The size query returns 0 even for these records, so a caller learns of the mismatch from the
// type and not from the result. The load, which is told the type, reports the error itself.
TEST_F(ScopeBinaryTest, RecordsTheSizeQueryDoesNotTakeAsType7) {
    struct Row {
        const char* name;
        WfmRecipe recipe;
    };
    WfmRecipe noId;
    noId.versionText = ":WFX#001";
    WfmRecipe badMark;
    badMark.mark = 0xFF;
    WfmRecipe shortStatic;
    // Fifty bytes hold the mark and version text but not the complete 78-byte static info.
    shortStatic.truncateTo = 50;
    Row rows[] = {{"no_id", noId}, {"bad_mark", badMark}, {"short_static_info", shortStatic}};
    for (Row& r : rows) {
        r.recipe.raw = std::vector<double>{1, 2};
        const std::string p = dir.path(r.name);
        writeFile(p, buildWfm(r.recipe));
        int32_t type = 99, count = 99;
        EXPECT_EQ(size(p, &type, &count), 0) << r.name;
        EXPECT_NE(type, WAVIO_LOAD_SCOPE_BINARY) << r.name;
        EXPECT_EQ(load(p, 2), WAVIO_ERR_NOT_FORMAT) << r.name;
        EXPECT_EQ(+info.pointCount, -55) << r.name;
        expectUntouchedFrom(0);
    }
}

// One byte short of the full header, 819 or 821 bytes. The static info is intact, so the type is
// still recognised, but the count cannot be read and comes back as -1.
TEST_F(ScopeBinaryTest, ShortHeaderIsType7WithoutCount) {
    for (int version : {1, 2}) {
        WfmRecipe s;
        s.version = version;
        s.raw = std::vector<double>{1};
        s.truncateTo = headerEnd(version) - 1;
        const std::string p = write(s);
        int32_t type = 0, count = 0;
        ASSERT_EQ(size(p, &type, &count), 0);
        EXPECT_EQ(type, WAVIO_LOAD_SCOPE_BINARY);
        EXPECT_EQ(count, -1);
        EXPECT_EQ(load(p, 1), WAVIO_ERR_NOT_FORMAT);
        EXPECT_EQ(+info.pointCount, -55);
        expectUntouchedFrom(0);
    }
}

// The size query does not look at the data kind and reports the count as usual; only the load
// rejects it, and does so before storing the point count.
TEST_F(ScopeBinaryTest, DataKindOtherThan2) {
    WfmRecipe s;
    s.dataKind = 3;
    s.raw = std::vector<double>{1, 2};
    const std::string p = write(s);
    int32_t type, count;
    ASSERT_EQ(size(p, &type, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(load(p, 2), WAVIO_ERR_NOT_FORMAT);
    EXPECT_EQ(+info.pointCount, -55);
    expectUntouchedFrom(0);
}

TEST_F(ScopeBinaryTest, CurveOffsetThatCannotBeSought) {
    WfmRecipe s;
    s.raw = std::vector<double>{1, 2};
    // Makes the builder use its default curve position; the real -4 is written over the header
    // field at offset 16 below.
    s.curveOffset = -4;
    Bytes b = buildWfm(s);
    put<int32_t>(b, 16, -4, true);
    const std::string p = dir.path("neg.wfm");
    writeFile(p, b);
    int32_t type, count;
    ASSERT_EQ(size(p, &type, &count), 0);
    EXPECT_EQ(load(p, 2), WAVIO_ERR_NOT_FORMAT);
    EXPECT_EQ(+info.pointCount, 2);  // stored before the seek
    expectUntouchedFrom(0);
}

// A sample counts only if all its bytes are present. Cutting one byte from five 16-bit samples
// leaves half of the fifth, so four are kept. The load reports an error, yet the complete samples
// stay in the array and the point count remains the header's 5.
TEST_F(ScopeBinaryTest, FileEndsInsideTheCurve) {
    struct Row {
        uint8_t bpp;
        std::size_t cutBytes;  // bytes removed from the end
        std::size_t kept;
    } rows[] = {{2, 1, 4}, {2, 2, 4}, {4, 3, 4}, {4, 4, 4}};
    for (const Row& r : rows) {
        WfmRecipe s;
        s.bytesPerPoint = r.bpp;
        s.raw = std::vector<double>{1, 2, 3, 4, 5};
        // The recipe is still uncut when buildWfm runs here, so its size is that of the complete
        // file.
        s.truncateTo = buildWfm(s).size() - r.cutBytes;
        const std::string p = write(s);
        int32_t type, count;
        ASSERT_EQ(size(p, &type, &count), 0);
        EXPECT_EQ(load(p, 5), WAVIO_ERR_NOT_FORMAT);
        EXPECT_EQ(+info.pointCount, 5);
        for (std::size_t i = 0; i < r.kept; ++i) EXPECT_EQ(samples[i], s.raw[i]);
        expectUntouchedFrom(r.kept);
    }
}

TEST_F(ScopeBinaryTest, HeaderClaimingMoreThanTheFileHolds) {
    // A huge count and a curve offset past the end: the load reads what is there and stops.
    WfmRecipe s;
    s.raw = std::vector<double>{1, 2, 3};
    // The array holds just three samples although the count is 1999999968. It suffices because the
    // file ends after three, and the check below confirms that nothing beyond them is written.
    s.recordSize = 2000000000;
    const std::string p = write(s);
    int32_t type, count;
    ASSERT_EQ(size(p, &type, &count), 0);
    EXPECT_EQ(count, 2000000000 - 32);
    EXPECT_EQ(load(p, 3), WAVIO_ERR_NOT_FORMAT);
    expectUntouchedFrom(3);

    Bytes b = buildWfm(withRaw({1, 2, 3}));
    put<int32_t>(b, 16, 1 << 30, true);
    writeFile(p, b);
    // Queried again because the rewritten file has a count of 3, not the huge one reported for the
    // same path before.
    ASSERT_EQ(size(p, &type, &count), 0);
    EXPECT_EQ(load(p, 3), WAVIO_ERR_NOT_FORMAT);
    expectUntouchedFrom(0);
}

// ---- the readers themselves
// ----------------------------------------------------------------------

TEST_F(ScopeBinaryTest, StaticInfoResultCodes) {
    // Result 4 stands for a file that ends within the mark or the version text, 12 for a wrong
    // mark or an end later in the static info. The bad_mark row has only four bytes and still
    // gives 12, so the mark is judged before the version text is read. The last two rows show that
    // 78 bytes are exactly enough.
    struct Row {
        const char* name;
        Bytes bytes;
        int result;
    };
    Bytes good = buildWfm(withRaw({1}));
    Row rows[] = {
        {"empty", {}, 4},
        {"one_byte", {0x0F}, 4},
        {"bad_mark", {0x0F, 0xF0, ':', 'W'}, 12},
        {"short_version", Bytes(good.begin(), good.begin() + 9), 4},
        {"short_rest", Bytes(good.begin(), good.begin() + 77), 12},
        {"complete", Bytes(good.begin(), good.begin() + 78), 0},
    };
    for (const Row& r : rows) {
        const std::string p = dir.path(r.name);
        writeFile(p, r.bytes);
        detail::File f;
        ASSERT_TRUE(f.open(p.c_str(), detail::File::Mode::Read));
        EXPECT_EQ(formats::readWfmStaticInfo(f), r.result) << r.name;
    }
}

TEST_F(ScopeBinaryTest, FieldsFollowTheMarkByteOrder) {
    WfmRecipe s;
    s.version = 2;
    s.littleEndian = false;
    s.raw = std::vector<double>{1, 2, 3};
    s.scale = 1.25;
    s.offset = -0.75;
    s.dataKind = 2;
    const std::string p = write(s);
    detail::File f;
    ASSERT_TRUE(f.open(p.c_str(), detail::File::Mode::Read));
    // Must come before readWfmHeader and copyInFileOrder, since it is the step that records the
    // byte order from the mark.
    ASSERT_EQ(formats::readWfmStaticInfo(f), 0);
    // A reference to the live state, so the later reads in this test show through it without
    // fetching it again.
    const detail::ScopeState& st = detail::state().scope;
    EXPECT_FALSE(st.fileLittleEndian);
    EXPECT_EQ(st.staticInfo.byteOrderMark, 0xF0F0);
    EXPECT_EQ(st.staticInfo.curveOffset, 822);
    EXPECT_EQ(std::string(st.staticInfo.versionText, 8), ":WFM#002");
    ASSERT_EQ(formats::readWfmHeader(f, 2), 0);
    // Headers are stored by version minus one, so version 2 is found at index 1.
    EXPECT_EQ(st.header[1].dataKind, 2);
    EXPECT_EQ(st.header[1].scale, 1.25);
    EXPECT_EQ(st.header[1].offset, -0.75);
    EXPECT_EQ(st.header[1].recordSize, 35);

    const unsigned char be[4] = {0x01, 0x02, 0x03, 0x04};
    uint32_t v = 0;
    // The file is big-endian, so the bytes are reversed on their way into the little-endian host
    // integer, and 01 02 03 04 reads as 0x01020304.
    formats::copyInFileOrder(&v, be, 4);
    EXPECT_EQ(v, 0x01020304u);

    // A short header read leaves the record as it was.
    Bytes cut = buildWfm(s);
    // 800 bytes cover the static info but not the 822-byte header, so the first reader succeeds
    // and the second returns 12.
    cut.resize(800);
    writeFile(p, cut);
    detail::File g;
    ASSERT_TRUE(g.open(p.c_str(), detail::File::Mode::Read));
    ASSERT_EQ(formats::readWfmStaticInfo(g), 0);
    EXPECT_EQ(formats::readWfmHeader(g, 2), 12);
    EXPECT_EQ(st.header[1].scale, 1.25);
}

}  // namespace
}  // namespace wavio::test
