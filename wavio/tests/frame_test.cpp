// The frame: detection, the size query, the dispatchers, float2int, the message box default.
#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cstddef>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "state.h"
#include "test_support.h"

namespace wavio::test {
namespace {

// Fills in only what detection and the size query need: the two identification bytes and the point
// count at offset 30, high byte first. For 1234 (0x04D2), bytes 30 to 33 become 00 00 04 D2. The
// rest stays zero.
Bytes legacyHeader(uint32_t count) {
    Bytes b(102, 0);
    b[0] = 0x4E;
    b[1] = 0xE9;
    b[30] = static_cast<unsigned char>(count >> 24);
    b[31] = static_cast<unsigned char>(count >> 16);
    b[32] = static_cast<unsigned char>(count >> 8);
    b[33] = static_cast<unsigned char>(count);
    return b;
}

// The count sits at offset 20, high byte first, so 70000 (0x00011170) is stored as 00 01 11 70.
// The name is copied without its terminator, and the zero fill supplies it. A name longer than 20
// bytes would be partly overwritten by the count.
Bytes fgenHeader(const char* name, uint32_t count) {
    Bytes b(512, 0);
    std::memcpy(b.data(), name, std::strlen(name));
    b[20] = static_cast<unsigned char>(count >> 24);
    b[21] = static_cast<unsigned char>(count >> 16);
    b[22] = static_cast<unsigned char>(count >> 8);
    b[23] = static_cast<unsigned char>(count);
    return b;
}

struct KindRow {
    const char* name;
    Bytes content;
    int32_t kind;
};

// Printed in the parameter listing and in failures.
void PrintTo(const KindRow& c, std::ostream* os) {
    *os << c.name << " -> kind " << c.kind;
}
// The instantiated suite is called Table/Detection, so it does not collide with the plain
// TEST(Detection, ...) cases further down, which do not use this fixture class.
class Detection : public ::testing::TestWithParam<KindRow> {};
TEST_P(Detection, Kind) {
    TempDir dir;
    std::string p = dir.path("f");
    writeFile(p, GetParam().content);
    // No row expects 1234, so a call that returned 0 without storing a kind would fail here.
    // Content that is not recognised must store -1.
    int32_t kind = 1234;
    FdGuard g;
    ASSERT_EQ(arbCheckFileFormat(p.c_str(), &kind), 0);
    EXPECT_EQ(kind, GetParam().kind);
}
// The explicit length 12 in MagicNoCaseInNameField keeps the two zero bytes that a plain literal
// conversion would drop. DataBeforeClock holds both markers, and the one on the first line
// decides: 8, not 0. ShortClock lacks a single letter of the marker and so is not recognised.
INSTANTIATE_TEST_SUITE_P(
    Table, Detection,
    ::testing::Values(
        KindRow{"Magic1000", toBytes("MAGIC 1000\r\n#10"), 1},
        KindRow{"Magic2000", toBytes("MAGIC 2000\r\n#10"), 2},
        KindRow{"Magic2003", toBytes("MAGIC 2003\r\n#10"), 3},
        KindRow{"MagicNoCaseInNameField", toBytes(std::string("magic 2000\0\0", 12)), 2},
        KindRow{"ScopeBinaryV1", toBytes("\x0f\x0f:WFM#001xxxx"), 7},
        KindRow{"ScopeBinaryV2", toBytes("\xf0\xf0:WFM#002xxxx"), 7},
        KindRow{"Preamble", toBytes(":WFMPRE:BYT_N 1;"), 10},
        KindRow{"Legacy", legacyHeader(5), 6},
        KindRow{"FgenUpper", fgenHeader("QORVSG7100", 3), 9},
        KindRow{"FgenLower", fgenHeader("qorvsg7100", 3), 9},
        KindRow{"DataBeforeClock", toBytes("Data\n#CLOCK=1\n"), 8},
        KindRow{"Clock", toBytes("#CLOCK=1.0000000000e+008\r\n"), 0},
        KindRow{"PlainNumbers", toBytes("0.5\n0.25\n"), -1},
        KindRow{"Empty", Bytes{}, -1},
        KindRow{"ShortClock", toBytes("#CLOC"), -1}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be opened differs from an unrecognised one: the result is 2 and kind keeps
// its old value, whereas unrecognised content gives result 0 and kind -1. Callers must check the
// result before they use kind.
TEST(Detection, MissingFileLeavesKindAndReturnsTwo) {
    int32_t kind = 55;
    FdGuard g;
    EXPECT_EQ(arbCheckFileFormat("/nonexistent-dir/f", &kind), 2);
    EXPECT_EQ(kind, 55);
}

// The scope version lives in library-wide state. Detecting a scope file sets it and detecting
// another format does not clear it, so the value can belong to an earlier file. The reset at the
// start removes what earlier detection cases left, and the one at the end does the same for later
// tests.
TEST(Detection, ScopeVersionIsRecordedAndKept) {
    resetLibraryState();
    TempDir dir;
    std::string v2 = dir.path("v2"), m = dir.path("m");
    writeFile(v2, toBytes("\xf0\xf0:WFM#002"));
    writeFile(m, toBytes("MAGIC 1000\r\n#10"));
    int32_t kind;
    EXPECT_EQ(detail::state().wfmVersion, 0);
    arbCheckFileFormat(v2.c_str(), &kind);
    EXPECT_EQ(detail::state().wfmVersion, 2);
    arbCheckFileFormat(m.c_str(), &kind);
    EXPECT_EQ(detail::state().wfmVersion, 2);
    resetLibraryState();
}

// Only the result matters in the load, so one array serves for both marker outputs. It still needs
// room for the 4 points announced in info.
TEST(Detection, LegacyFileIsNotMagicAndMagicLoaderRefusesIt) {
    TempDir dir;
    std::string p = dir.path("l");
    writeFile(p, legacyHeader(4));
    int32_t kind = 0;
    arbCheckFileFormat(p.c_str(), &kind);
    EXPECT_EQ(kind, 6);
    WfmInfo info{4, 0.0, 0};
    double s[4];
    int32_t m[4];
    FdGuard g;
    EXPECT_EQ(arbLoadWfmData(2, p.c_str(), &info, s, m, m, 0), 11);
}

struct SizeRow {
    const char* name;
    Bytes content;
    int32_t result, type, count;
};

// Printed in the parameter listing and in failures.
void PrintTo(const SizeRow& c, std::ostream* os) {
    *os << c.name << " -> result " << c.result << " type " << c.type << " count " << c.count;
}
class SizeQuery : public ::testing::TestWithParam<SizeRow> {};
TEST_P(SizeQuery, TypeAndCount) {
    const SizeRow& r = GetParam();
    TempDir dir;
    std::string p = dir.path("f");
    writeFile(p, r.content);
    // Starting at 99 shows that both outputs are written even when nothing usable is found,
    // because those rows expect -1.
    int32_t type = 99, count = 99;
    FdGuard g;
    EXPECT_EQ(arbLoadWfmDataSize(&type, p.c_str(), &count), r.result);
    EXPECT_EQ(type, r.type);
    EXPECT_EQ(count, r.count);
}
std::string lines(int n, const char* first = nullptr) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i == 0 && first) ? std::string(first) + "\n" : "0.5,0,0\n";
    return s;
}
// MAGIC counts come from the length in the block header, not from the bytes present: "#210" means
// two digits, length 10, and at 5 bytes per point 2 points. Types 3 and 5 take 2 and 3 bytes per
// point. A broken length keeps the type but gives count -1 and result -1. Text with a marker
// counts two fewer than its lines, never below 0. LongLineCountsPerPiece fits pieces of 254
// characters: 255 splits into 2 and 601 into 3, together 5.
INSTANTIATE_TEST_SUITE_P(
    Table, SizeQuery,
    ::testing::Values(
        SizeRow{"Magic1000", toBytes("MAGIC 1000\r\n#210" + std::string(10, 'x')), 0, 2, 2},
        SizeRow{"Magic2000", toBytes("MAGIC 2000\r\n#3100"), 0, 3, 50},
        SizeRow{"Magic2003", toBytes("MAGIC 2003\r\n#19"), 0, 5, 3},
        SizeRow{"MagicUnknownVersion", toBytes("MAGIC 4000\r\n#19"), 0, -1, -1},
        SizeRow{"MagicAnywhereInLine", toBytes("xx MAGIC 2000 yy\n#14"), 0, 3, 2},
        SizeRow{"MagicBrokenNoHash", toBytes("MAGIC 1000\r\n!210"), -1, 2, -1},
        SizeRow{"MagicBrokenDigitCount", toBytes("MAGIC 1000\r\n#x10"), -1, 2, -1},
        SizeRow{"MagicBrokenNonDigit", toBytes("MAGIC 1000\r\n#31a0"), -1, 2, -1},
        SizeRow{"MagicBrokenAtEnd", toBytes("MAGIC 1000\r\n#51"), -1, 2, -1},
        SizeRow{"MagicNineDigits", toBytes("MAGIC 2000\r\n#9999999999"), 0, 3, 499999999},
        SizeRow{"Legacy", legacyHeader(1234), 0, 6, 1234},
        SizeRow{"LegacyShortFile", Bytes{0x4E, 0xE9, 1}, 0, 6, 0},
        SizeRow{"Fgen", fgenHeader("QORVSG7100", 70000), 0, 9, 70000},
        SizeRow{"FgenLowerCaseIsText", fgenHeader("qorvsg7100", 7), 0, 0, 3},  // 512 bytes: 3 pieces,
        SizeRow{"TextWithClock", toBytes(lines(10, "#CLOCK=1.0000000000e+008")), 0, 0, 8},
        SizeRow{"TextWithData", toBytes(lines(10, "Data")), 0, 0, 8},
        SizeRow{"PlainNumbers", toBytes(lines(10)), 0, 0, 10},
        SizeRow{"LastLineWithoutEnd", toBytes("1\n2\n3"), 0, 0, 3},
        SizeRow{"ClockOnlyNeverBelowZero", toBytes("#CLOCK=1\n"), 0, 0, 0},
        SizeRow{"LongLineCountsPerPiece", toBytes(std::string(254, '1') + "\n" +
                                                  std::string(600, '2') + "\n"),
                0, 0, 5},
        SizeRow{"Empty", Bytes{}, 0, 0, 0},
        SizeRow{"TwoBytes", toBytes("1\n"), 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike arbCheckFileFormat, which returns 2 here, the size query returns 0 for a missing file.
// Only the -1 in type and count tells the caller.
TEST(SizeQuery, MissingFileReturnsZeroWithMinusOnes) {
    int32_t type = 5, count = 5;
    FdGuard g;
    EXPECT_EQ(arbLoadWfmDataSize(&type, "/nonexistent-dir/f", &count), 0);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(count, -1);
}

TEST(Dispatch, UnknownTypesGiveTenAndTheDefaultClock) {
    TempDir dir;
    std::string p = dir.path("f");
    writeFile(p, std::string("1\n"));
    for (int32_t t : {4, 8, 11, 50, 101, 104, 106, -1, 1000}) {
        WfmInfo info{1, 3.0, 14};
        double s = 0;
        int32_t m = 0;
        FdGuard g;
        EXPECT_EQ(arbLoadWfmData(t, p.c_str(), &info, &s, &m, &m, 0), 10) << t;
        // The clock changes from 3.0 to the default although nothing was loaded. The braces make a
        // copy, since the packed struct puts the field at offset 4, where a reference to a double
        // could be misaligned.
        EXPECT_EQ(double{info.clock}, 1.0e8);
    }
    // Load and save types are separate sets: 9 loads a function-generator file but is unknown to
    // the save dispatcher. Each type gets its own path, so a stray file can be traced to the type
    // that made it.
    for (int32_t t : {4, 7, 9, 10, 102, -1}) {
        WfmInfo info{1, 1.0e8, 14};
        double s = 0;
        int32_t m = 0;
        std::string out = dir.path("never" + std::to_string(t));
        EXPECT_EQ(arbSaveWfmData(t, out.c_str(), &info, &s, &m, &m), 10) << t;
        EXPECT_NE(access(out.c_str(), F_OK), 0) << "no file for an unknown save type";
    }
}

// Type 6 is accepted with result 0 yet creates no file, so 0 from arbSaveWfmData does not prove
// that a file exists.
TEST(Dispatch, SaveTypeSixWritesNothing) {
    TempDir dir;
    std::string out = dir.path("six");
    WfmInfo info{1, 1.0e8, 14};
    double s = 0;
    int32_t m = 0;
    EXPECT_EQ(arbSaveWfmData(6, out.c_str(), &info, &s, &m, &m), 0);
    EXPECT_NE(access(out.c_str(), F_OK), 0);
}

// 1.0f has the bit pattern 0x3F800000 and -2.5f has 0xC0200000; the lowest byte comes first.
TEST(Float2Int, LittleEndianBitPattern) {
    unsigned char b[4];
    float2int(1.0f, b);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{0x00, 0x00, 0x80, 0x3F}));
    float2int(-2.5f, b);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{0x00, 0x00, 0x20, 0xC0}));
}

// Without a host handler the system's own message shows once per failed byte: on Linux a line on
// standard error, on Windows MessageBoxA (under wine without a display it returns at once, so
// the save finishes with its error result).
TEST(MessageBoxDefault, SystemMessageOncePerFailedByte) {
    const std::string full = fullDevicePath();
    ASSERT_FALSE(full.empty());
    // A null handler selects the system message, which the test needs because a host handler would
    // receive the messages instead.
    arbSetMessageBoxHandler(nullptr);
    WfmInfo info{2, 1.0e8, 0};
    double s[2] = {0.0, 0.5};
    uint16_t codes[2] = {};
#if defined(_WIN32)
    EXPECT_EQ(arbSave7100WfmData(full.c_str(), &info, s, codes), -1);
#else
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(arbSave7100WfmData(full.c_str(), &info, s, codes), -1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::string want;
    // The first field written is the 16-byte name, and each of its bytes fails on its own, hence
    // 16 lines.
    for (int i = 0; i < 16; ++i) want += "DUMP: Error: Data Write\n";
    EXPECT_EQ(err, want);
#endif
}

// The fields take 4 + 8 + 4 bytes without padding. With usual 8-byte alignment of double, clock
// would move to offset 8 and the size to 24, which would break callers that rely on the packed
// layout. A mismatch stops the build.
TEST(WfmInfoLayout, PackedSixteenBytes) {
    static_assert(sizeof(WfmInfo) == 16);
    static_assert(offsetof(WfmInfo, pointCount) == 0);
    static_assert(offsetof(WfmInfo, clock) == 4);
    static_assert(offsetof(WfmInfo, sampleBits) == 12);
}

#if !defined(_WIN32)
TEST(FileCreation, ModeIsReadWriteLessUmask) {
    TempDir dir;
    std::string p = dir.path("perm.wfm");
    // A fixed umask makes the expected mode independent of the environment: 0666 without the 022
    // bits is 0644.
    mode_t old = umask(022);
    WfmInfo info{1, 1.0e8, 0};
    double s = 0;
    int32_t m = 0;
    ASSERT_EQ(arbSaveWfmData(2, p.c_str(), &info, &s, &m, &m), 0);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}
#else
// The owner's read and write permission: a new file is not read-only, so it can be saved over.
TEST(FileCreation, NewFileIsNotReadOnly) {
    TempDir dir;
    std::string p = dir.path("perm.wfm");
    WfmInfo info{1, 1.0e8, 0};
    double s = 0;
    int32_t m = 0;
    for (int32_t type : {2, 5}) {
        ASSERT_EQ(arbSaveWfmData(type, p.c_str(), &info, &s, &m, &m), 0) << type;
        struct _stat64 st;
        ASSERT_EQ(_stat64(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & (_S_IREAD | _S_IWRITE), _S_IREAD | _S_IWRITE) << type;
        // Saving over the file just created works only if it is writable, so this checks the
        // permission in use as well as in the mode bits.
        EXPECT_EQ(arbSaveWfmData(2, p.c_str(), &info, &s, &m, &m), 0) << type;
        // Permissions are given when a file is created, so the next type must start without one.
        std::remove(p.c_str());
    }
}
#endif

}  // namespace
}  // namespace wavio::test
