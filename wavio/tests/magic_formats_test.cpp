// MAGIC 1000 / 2000 / 2003: exact bytes, codes and limits, round trips, the count-and-clock
// types, header and trailer parsing, and every result path.
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "format_table.h"
#include "test_support.h"

namespace wavio::test {
namespace {

const std::string kTrailer = "CLOCK 1.0000000000e+008\n";

TEST(MagicSave, Magic1000TwoPointsExactBytes) {
    TempDir dir;
    std::string p = dir.path("m.wfm");
    double s[] = {1.0, -0.5};
    // Marker values other than 0 and 1 are allowed: the 5 in m2 must still come out as one set
    // bit.
    int32_t m1[] = {1, 0}, m2[] = {0, 5};
    WfmInfo info{2, 1.0e8, 0};
    {
        FdGuard g;
        ASSERT_EQ(arbSaveWfmData(2, p.c_str(), &info, s, m1, m2), 0);
    }
    // The count header is "#", the number of digits, then the byte count: two points of 5 bytes
    // make 10, which has two digits, hence "#210".
    Bytes want = toBytes("MAGIC 1000\r\n#210");
    // Each record is a little-endian float and a marker byte with marker1 in bit 0 and marker2 in
    // bit 1. So 1.0 is 00 00 80 3F with 0x01, and -0.5 is 00 00 00 BF with 0x02.
    Bytes rec = {0x00, 0x00, 0x80, 0x3F, 0x01, 0x00, 0x00, 0x00, 0xBF, 0x02};
    want.insert(want.end(), rec.begin(), rec.end());
    Bytes t = toBytes(kTrailer);
    want.insert(want.end(), t.begin(), t.end());
    EXPECT_EQ(readFile(p), want);

    WfmInfo q{0, 0.0, 0};
    FdGuard g;
    // Type 102 needs no arrays. It gets pointCount by dividing the header's 10 bytes by the record
    // width of 5.
    EXPECT_EQ(arbLoadWfmData(102, p.c_str(), &q, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(q.pointCount, 2);
    EXPECT_EQ(double{q.clock}, 1.0e8);
}

// One sample with its markers and the bytes its record must have. The length of record follows the
// type: 5 bytes for type 2, 2 for type 3, 3 for type 5.
struct CodeRow {
    int32_t type;
    double sample;
    int32_t m1, m2;
    Bytes record;
};

// Printed in the parameter listing and in failures.
void PrintTo(const CodeRow& c, std::ostream* os) {
    *os << "type " << c.type << ": sample " << c.sample << " markers " << c.m1 << "/" << c.m2;
}
class MagicCodes : public ::testing::TestWithParam<CodeRow> {};
TEST_P(MagicCodes, RecordBytes) {
    const CodeRow& r = GetParam();
    TempDir dir;
    std::string p = dir.path("c.wfm");
    double s[] = {r.sample};
    int32_t m1[] = {r.m1}, m2[] = {r.m2};
    WfmInfo info{1, 1.0e8, 0};
    ASSERT_EQ(arbSaveWfmData(r.type, p.c_str(), &info, s, m1, m2), 0);
    Bytes all = readFile(p);
    Bytes rec(all.begin() + 15, all.begin() + 15 + static_cast<long>(r.record.size()));
    EXPECT_EQ(rec, r.record);
}
INSTANTIATE_TEST_SUITE_P(
    Table, MagicCodes,
    ::testing::Values(CodeRow{3, 1.0, 0, 0, {0xFE, 0x03}},         // 1022, not 1023
                      CodeRow{3, -1.0, 0, 0, {0x00, 0x00}},        // 0
                      CodeRow{3, 0.0, 0, 0, {0xFF, 0x01}},         // 511
                      CodeRow{3, 0.999, 0, 0, {0xFD, 0x03}},       // 1021 by truncation
                      CodeRow{3, 5.0, 1, 1, {0xFE, 0x63}},         // limited, bits 13 and 14
                      CodeRow{3, -7.0, 0, 1, {0x00, 0x40}},        // limited to 0
                      CodeRow{3, NAN, 0, 0, {0x00, 0x00}},         // no code for NaN: 0
                      CodeRow{3, 1e300, 0, 0, {0xFE, 0x03}},       // huge samples take the top code
                      CodeRow{5, 1.0, 0, 0, {0xFE, 0xFF, 0x00}},   // 65534
                      CodeRow{5, 0.0, 0, 0, {0xFF, 0x7F, 0x00}},   // 32767
                      CodeRow{5, 2.0, 1, 0, {0xFE, 0xFF, 0x01}},   // limited
                      CodeRow{5, -1.0, 0, 3, {0x00, 0x00, 0x01}},  // marker2 alone: byte 1
                      CodeRow{2, 0.1, 9, 9, {0xCD, 0xCC, 0xCC, 0x3D, 0x03}}));

TEST(MagicLoad, DecodesCodesWithTheStoredFactors) {
    // 1022 reads back as 1.0; MAGIC 2003 marker byte 1 reads as marker1 only.
    TempDir dir;
    std::string p = dir.path("c.wfm");
    // "#16" is one digit saying 6 bytes, which is three records of 2 bytes.
    Bytes b = toBytes("MAGIC 2000\r\n#16");
    Bytes recs = {0xFE, 0x03, 0x00, 0x00, 0xFF, 0x61};  // 1022; 0; 511 + both markers
    b.insert(b.end(), recs.begin(), recs.end());
    // The clock here is shorter than the saver's own form, so the loader has to parse the number
    // and can't rely on a fixed width.
    Bytes tr = toBytes("CLOCK 2.5e6\n");
    b.insert(b.end(), tr.begin(), tr.end());
    writeFile(p, b);
    // The arrays have one element more than the file has records, so a write past the byte count
    // shows up in element 3.
    double s[4] = {9, 9, 9, 9};
    int32_t m1[4] = {9, 9, 9, 9}, m2[4] = {9, 9, 9, 9};
    WfmInfo info{0, 0.0, 0};
    {
        FdGuard g;
        ASSERT_EQ(arbLoadWfmData(3, p.c_str(), &info, s, m1, m2, 0), 0);
    }
    EXPECT_EQ(double{info.clock}, 2.5e6);
    // Exact equality works because the expected value repeats the loader's arithmetic, a
    // multiplication by the factor. Dividing by 511 could differ in the last bit for some codes.
    EXPECT_EQ(s[0], 1022 * (1.0 / 511) - 1.0);
    EXPECT_EQ(s[0], 1.0);
    EXPECT_EQ(s[1], -1.0);
    EXPECT_EQ(s[2], 511 * 0.0019569471624266144 - 1.0);
    EXPECT_EQ(m1[2], 1);
    EXPECT_EQ(m2[2], 1);
    EXPECT_EQ(s[3], 9.0) << "nothing past the byte count";
    EXPECT_EQ(info.pointCount, 0) << "types 2, 3, 5 leave pointCount alone";
}

TEST(MagicRoundTrip, EveryVariant) {
    TempDir dir;
    // The odd count makes the data size differ per type: 5005, 2002 and 3003 bytes, all with a
    // four-digit header.
    const int n = 1001;
    std::vector<double> s(n);
    std::vector<int32_t> m1(n), m2(n);
    for (int i = 0; i < n; ++i) {
        s[i] = std::sin(i * 0.01) * 0.999;
        m1[i] = i % 3 == 0;
        // -1 checks that a negative marker counts as set, just like a positive one.
        m2[i] = i % 5 == 0 ? -1 : 0;
    }
    struct Row {
        int32_t type;
        // Type 2 must match exactly after narrowing to float. The other two may be off by one code
        // step, since truncation can lose almost a whole step.
        double tolerance;
    } rows[] = {{2, 0.0}, {3, 1.0 / 511}, {5, 1.0 / 32767}};
    for (const Row& r : rows) {
        std::string p = dir.path("rt" + std::to_string(r.type));
        WfmInfo info{n, 1.2345e9, 0};
        ASSERT_EQ(arbSaveWfmData(r.type, p.c_str(), &info, s.data(), m1.data(), m2.data()), 0);
        int32_t type = -1, count = -1, kind = -9;
        ASSERT_EQ(arbCheckFileFormat(p.c_str(), &kind), 0);
        // The format check numbers the variants 1, 2, 3 without a gap, while the save types are 2,
        // 3, 5; hence the special case for 5.
        EXPECT_EQ(kind, r.type == 5 ? 3 : r.type - 1);
        ASSERT_EQ(arbLoadWfmDataSize(&type, p.c_str(), &count), 0);
        EXPECT_EQ(type, r.type);
        EXPECT_EQ(count, n);
        // The extra element at index n is a guard, checked after the loop.
        std::vector<double> b(n + 1, 42.0);
        std::vector<int32_t> b1(n + 1, 42), b2(n + 1, 42);
        WfmInfo in{0, 0.0, 0};
        ASSERT_EQ(arbLoadWfmData(r.type, p.c_str(), &in, b.data(), b1.data(), b2.data(), 0), 0);
        EXPECT_EQ(double{in.clock}, 1.2345e9);
        for (int i = 0; i < n; ++i) {
            if (r.type == 2)
                EXPECT_EQ(b[i], static_cast<double>(static_cast<float>(s[i])));
            else
                EXPECT_LE(std::fabs(b[i] - s[i]), r.tolerance);
            // Type 5 has one marker byte for both markers, so they merge and return as marker1. At
            // i = 5 only m2 is set, yet b1 reads 1 and b2 reads 0.
            if (r.type == 5) {
                EXPECT_EQ(b1[i], (m1[i] || m2[i]) ? 1 : 0);
                EXPECT_EQ(b2[i], 0);
            } else {
                EXPECT_EQ(b1[i], m1[i] != 0);
                EXPECT_EQ(b2[i], m2[i] != 0);
            }
        }
        EXPECT_EQ(b[n], 42.0);
    }
}

// Builds a MAGIC 2003 file from pieces.
Bytes magic2003(const std::string& countHeader, const Bytes& records, const std::string& tail) {
    // countHeader goes in as given, with no check against the size of records, so callers can
    // build headers that are malformed or promise too much.
    Bytes b = toBytes("MAGIC 2003\r\n" + countHeader);
    b.insert(b.end(), records.begin(), records.end());
    Bytes t = toBytes(tail);
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

// One file image with what loading it as the given type must return and leave behind. The clock is
// checked on failures too.
struct LoadRow {
    const char* name;
    int32_t type;
    Bytes file;
    int32_t result;
    double clock;
    int32_t loaded;  // points expected to be written
};

// Printed in the parameter listing and in failures.
void PrintTo(const LoadRow& c, std::ostream* os) {
    *os << c.name << ": type " << c.type << " -> result " << c.result << ", " << c.loaded
        << " points";
}
class MagicLoadPaths : public ::testing::TestWithParam<LoadRow> {};
TEST_P(MagicLoadPaths, ResultClockAndPoints) {
    const LoadRow& r = GetParam();
    TempDir dir;
    std::string p = dir.path("f.wfm");
    writeFile(p, r.file);
    std::vector<double> s(8, 9.0);
    std::vector<int32_t> m1(8, 9), m2(8, 9);
    WfmInfo info{0, 0.0, 0};
    {
        FdGuard g;
        EXPECT_EQ(arbLoadWfmData(r.type, p.c_str(), &info, s.data(), m1.data(), m2.data(), 0),
                  r.result);
    }
    EXPECT_EQ(double{info.clock}, r.clock);
    int written = 0;
    while (written < 8 && s[written] != 9.0) ++written;
    EXPECT_EQ(written, r.loaded);
}
const Bytes kTwoRecords = {0xFF, 0x7F, 0x00, 0xFE, 0xFF, 0x01};
Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
INSTANTIATE_TEST_SUITE_P(
    Table, MagicLoadPaths,
    ::testing::Values(
        LoadRow{"Good", 5, magic2003("#16", kTwoRecords, kTrailer), 0, 1.0e8, 2},
        LoadRow{"NegativeClock", 5,
                magic2003("#16", kTwoRecords, "CLOCK -5\n......................"), 0, 1.0e8, 2},
        LoadRow{"NoTrailer", 5, magic2003("#16", kTwoRecords, "...................."), 0, 1.0e8, 2},
        LoadRow{"ShortFileNoTrailer", 5, magic2003("#16", kTwoRecords, ""), 0, 1.0e8, 2},
        LoadRow{"ClockTrailerParsed", 5, magic2003("#16", kTwoRecords, "CLOCK 2.0000000000e+009\n"),
                0, 2.0e9, 2},
        LoadRow{"ZeroPoints", 5, magic2003("#10", {}, kTrailer), 0, 1.0e8, 0},
        LoadRow{"WrongVariant", 3, magic2003("#16", kTwoRecords, kTrailer), 11, 1.0e8, 0},
        LoadRow{"NoHash", 5, magic2003("x16", kTwoRecords, kTrailer), 4, 1.0e8, 0},
        // A "#" in the first line: the size query would read the header after the line, the
        // loader would take the first "#": refused instead of writing a count nobody sized for.
        LoadRow{"HashInFirstLine", 5, toBytes("MAGIC 2003#9999999990\r\n#10"), 4, 1.0e8, 0},
        LoadRow{"NoLineEnd", 5, join(toBytes("MAGIC 2003#16"), kTwoRecords), 4, 1.0e8, 0},
        LoadRow{"LineFeedOnly", 5, join(toBytes("MAGIC 2003\n#16"), kTwoRecords), 0, 1.0e8, 2},
        LoadRow{"DigitsBeyondRead", 5,
                toBytes("MAGIC 2003\r\n" + std::string(15, ' ') + "#912345678"), 4, 1.0e8, 0},
        // Count larger than the records: the trailer's bytes are read as records while they
        // make whole ones; a record that the file cannot hold whole is the end (3).
        LoadRow{"CountPastEndCutRecord", 5, magic2003("#212", kTwoRecords, "AB"), 3, 1.0e8, 2},
        LoadRow{"CountPastEndWholeRecords", 5, magic2003("#212", kTwoRecords, "ABC"), 4, 1.0e8, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A file cut inside a record, in each variant: the whole records before the cut load, the cut
// record is the end of the file (3), and it and the points after it keep the caller's values.
struct CutRow {
    int32_t type;
    std::size_t recordSize;
    std::size_t keep;     // bytes of the cut record left in the file
    std::string trailer;  // what follows them (nothing: the file ends in the record)
    int32_t loaded;
};
void PrintTo(const CutRow& c, std::ostream* os) {
    *os << "type " << c.type << ", " << c.keep << " of " << c.recordSize << " bytes of "
        << "record " << c.loaded + 1;
}
class MagicCutRecord : public ::testing::TestWithParam<CutRow> {};
TEST_P(MagicCutRecord, IsTheEndOfTheFile) {
    const CutRow& r = GetParam();
    const char* id = r.type == 2 ? "MAGIC 1000" : r.type == 3 ? "MAGIC 2000" : "MAGIC 2003";
    const std::size_t points = 3;
    const std::string count = std::to_string(points * r.recordSize);
    Bytes b = toBytes(std::string(id) + "\r\n#" + std::to_string(count.size()) + count);
    // Records of nonzero bytes, so a cut record padded with zeros would show.
    for (std::size_t i = 0; i < static_cast<std::size_t>(r.loaded) * r.recordSize + r.keep; ++i)
        b.push_back(static_cast<unsigned char>(0x41 + i % 3));
    Bytes t = toBytes(r.trailer);
    b.insert(b.end(), t.begin(), t.end());
    TempDir dir;
    std::string p = dir.path("cut.wfm");
    writeFile(p, b);
    GuardedArrays a;
    a.preset(points);
    WfmInfo info{0, 0.0, 0};
    {
        FdGuard g;
        EXPECT_EQ(arbLoadWfmData(r.type, p.c_str(), &info, a.samples.data(), a.marker1.data(),
                                 a.marker2.data(), 0),
                  3);
    }
    for (int32_t i = 0; i < r.loaded; ++i) EXPECT_NE(a.samples[i], GuardedArrays::kUntouched);
    a.expectUntouchedFrom(static_cast<std::size_t>(r.loaded));
    EXPECT_EQ(a.marker1[r.loaded], GuardedArrays::kMarkerUntouched);
    EXPECT_EQ(a.marker2[r.loaded], GuardedArrays::kMarkerUntouched);
}
INSTANTIATE_TEST_SUITE_P(
    Table, MagicCutRecord,
    ::testing::Values(CutRow{2, 5, 1, "", 2}, CutRow{2, 5, 4, "", 2}, CutRow{2, 5, 2, "", 0},
                      CutRow{3, 2, 1, "", 2}, CutRow{3, 2, 1, "", 0}, CutRow{5, 3, 1, "", 2},
                      CutRow{5, 3, 2, "", 1}, CutRow{5, 3, 2, "", 0},
                      // The count runs into a trailer that is too short for a whole record.
                      CutRow{2, 5, 0, "CL", 2}, CutRow{5, 3, 0, "\n", 2}));

// A file whose trailer and the last byte of its last record are gone, as a copy cut short
// leaves it: the samples before the last load as saved, the last keeps the caller's value.
TEST(MagicLoad, FileCutBeforeItsTrailerKeepsTheLastPoint) {
    TempDir dir;
    for (int32_t type : {2, 3, 5}) {
        SCOPED_TRACE("type " + std::to_string(type));
        std::string p = dir.path("a" + std::to_string(type));
        double s[] = {0.5, -0.25, -0.033};
        int32_t m1[] = {1, 0, 1}, m2[] = {0, 1, 1};
        WfmInfo info{3, 1.0e6, 0};
        ASSERT_EQ(arbSaveWfmData(type, p.c_str(), &info, s, m1, m2), 0);
        Bytes b = readFile(p);
        b.resize(b.size() - kTrailer.size() - 1);  // the trailer (as long as kTrailer) and a byte
        writeFile(p, b);
        GuardedArrays a;
        a.preset(3);
        WfmInfo in{0, 0.0, 0};
        EXPECT_EQ(arbLoadWfmData(type, p.c_str(), &in, a.samples.data(), a.marker1.data(),
                                 a.marker2.data(), 0),
                  3);
        EXPECT_NEAR(a.samples[0], 0.5, 0.002);
        EXPECT_NEAR(a.samples[1], -0.25, 0.002);
        a.expectUntouchedFrom(2);
        EXPECT_EQ(double{in.clock}, 1.0e8) << "no trailer";
    }
}

// The trailer's clock is taken when it is a finite positive number; any other, or none, reads
// as 1.0e8. The same for the loads and for the count-and-clock types of every variant.
struct ClockRow {
    const char* trailer;
    double clock;
};
void PrintTo(const ClockRow& c, std::ostream* os) {
    *os << shortText(c.trailer) << " -> " << c.clock;
}
class MagicTrailerClock : public ::testing::TestWithParam<ClockRow> {};
TEST_P(MagicTrailerClock, IsAFinitePositiveNumberOrTheDefault) {
    const ClockRow& r = GetParam();
    TempDir dir;
    const struct {
        int32_t type;
        const char* id;
        Bytes record;
    } variants[] = {{2, "MAGIC 1000", {0, 0, 0, 0, 1}},
                    {3, "MAGIC 2000", {0xFF, 0x21}},
                    {5, "MAGIC 2003", {0xFF, 0x7F, 0x01}}};
    for (const auto& v : variants) {
        SCOPED_TRACE(v.id);
        const std::string p = dir.path(std::to_string(v.type));
        Bytes b = toBytes(std::string(v.id) + "\r\n#1" + std::to_string(v.record.size()));
        b.insert(b.end(), v.record.begin(), v.record.end());
        // Bytes after the record, and the trailer among the last 30.
        Bytes t = toBytes(std::string(20, '.') + r.trailer + "\n");
        b.insert(b.end(), t.begin(), t.end());
        writeFile(p, b);
        double s[2] = {9, 9};
        int32_t m1[2] = {9, 9}, m2[2] = {9, 9};
        WfmInfo info{0, 0.0, 0};
        EXPECT_EQ(arbLoadWfmData(v.type, p.c_str(), &info, s, m1, m2, 0), 0);
        EXPECT_EQ(double{info.clock}, r.clock);
        EXPECT_EQ(s[1], 9.0);
        WfmInfo count{0, 0.0, 0};
        EXPECT_EQ(arbLoadWfmData(v.type + 100, p.c_str(), &count, nullptr, nullptr, nullptr, 0), 0);
        EXPECT_EQ(double{count.clock}, r.clock);
        EXPECT_EQ(count.pointCount, 1);
    }
}
INSTANTIATE_TEST_SUITE_P(
    Table, MagicTrailerClock,
    ::testing::Values(ClockRow{"CLOCK 2.5000000000e+006", 2.5e6}, ClockRow{"CLOCK 2.5", 2.5},
                      ClockRow{"CLOCK 1e-300", 1e-300}, ClockRow{"CLOCK 1e300", 1e300},
                      ClockRow{"CLOCK 0", 1.0e8}, ClockRow{"CLOCK -5", 1.0e8},
                      ClockRow{"CLOCK nan", 1.0e8}, ClockRow{"CLOCK NAN", 1.0e8},
                      ClockRow{"CLOCK -nan", 1.0e8}, ClockRow{"CLOCK inf", 1.0e8},
                      ClockRow{"CLOCK infinity", 1.0e8}, ClockRow{"CLOCK -inf", 1.0e8},
                      ClockRow{"CLOCK 1e400", 1.0e8}, ClockRow{"CLOCK -1e400", 1.0e8},
                      ClockRow{"CLOCK 1e-400", 1.0e8}, ClockRow{"CLOCK x", 1.0e8},
                      ClockRow{"no trailer", 1.0e8}));

TEST(MagicSave, TypeFiveNeverReplacesAFile) {
    TempDir dir;
    std::string p = dir.path("keep.wfm");
    writeFile(p, std::string("precious"));
    double s[] = {0.0};
    int32_t m[] = {0};
    WfmInfo info{1, 1.0e8, 0};
    {
        FdGuard g;
        // Result 2 is the code for a file that can't be opened, the same as for a missing
        // directory. The old content must survive.
        EXPECT_EQ(arbSaveWfmData(5, p.c_str(), &info, s, m, m), 2);
    }
    EXPECT_EQ(readText(p), "precious");
    // Types 2 and 3 do replace an existing file, so the file is rewritten before each pass.
    for (int32_t t : {2, 3}) {
        writeFile(p, std::string("precious"));
        EXPECT_EQ(arbSaveWfmData(t, p.c_str(), &info, s, m, m), 0);
        EXPECT_NE(readText(p), "precious");
    }
}

TEST(MagicSave, NegativeCountAndNonFiniteClockAsFormatted) {
    // The header states pointCount x 5 as it is; the trailer pads inf to the 12-wide field.
    TempDir dir;
    std::string p = dir.path("neg.wfm");
    WfmInfo info{-1, INFINITY, 0};
    // Null arrays are fine here, as a negative count leaves no point to read.
    ASSERT_EQ(arbSaveWfmData(2, p.c_str(), &info, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(readText(p), "MAGIC 1000\r\n#2-5CLOCK          inf\n");
}

TEST(MagicSave, FailuresAndLimits) {
    double s[] = {0.0};
    int32_t m[] = {0};
    WfmInfo info{1, 1.0e8, 0};
    for (int32_t t : {2, 3}) {
        FdGuard g;
        EXPECT_EQ(arbSaveWfmData(t, fullDevicePath().c_str(), &info, s, m, m), 5) << t;
    }
    FdGuard g;
    // A path that can't be opened gives 2, while a write that fails after opening gives 5.
    EXPECT_EQ(arbSaveWfmData(2, "/nonexistent-dir/x", &info, s, m, m), 2);
    // 200,000,000 records of 5 bytes need ten digits: refused before anything is written.
    TempDir dir;
    std::string p = dir.path("big.wfm");
    // The size of 1,000,000,000 still fits an int32; the limit is the header, whose single length
    // digit can't say 10. The arrays hold one element, so the refusal must come before the samples
    // are walked.
    WfmInfo big{200000000, 1.0e8, 0};
    EXPECT_EQ(arbSaveWfmData(2, p.c_str(), &big, s, m, m), 5);
    EXPECT_TRUE(readFile(p).empty());
}

TEST(MagicCountTypes, ClockIsSetEvenWhenTheCountHeaderIsBroken) {
    TempDir dir;
    std::string p = dir.path("b.wfm");
    writeFile(p, magic2003("zz", {}, "..................CLOCK 3e3\n"));  // 30 bytes of tail
    // 77 is a preset that must survive, because a broken count header gives no count to store.
    WfmInfo info{77, 0.0, 0};
    EXPECT_EQ(arbLoadWfmData(105, p.c_str(), &info, nullptr, nullptr, nullptr, 0), 4);
    EXPECT_EQ(double{info.clock}, 3e3);
    EXPECT_EQ(info.pointCount, 77);
    // The variant is checked for the count-and-clock types too: 102 expects MAGIC 1000 and gets 11
    // for this 2003 file.
    EXPECT_EQ(arbLoadWfmData(102, p.c_str(), &info, nullptr, nullptr, nullptr, 0), 11);
    EXPECT_EQ(arbLoadWfmData(103, "/nonexistent-dir/x", &info, nullptr, nullptr, nullptr, 0), 2);
}

TEST(FindBytes, SingleForwardScan) {
    auto find = [](const std::string& block, const std::string& pat) {
        // Lengths are passed explicitly, so the block needs no terminating zero. The result is the
        // offset of the match, or -1.
        return formats::findBytes(reinterpret_cast<const unsigned char*>(block.data()),
                                  static_cast<long>(block.size()), pat.c_str(),
                                  static_cast<long>(pat.size()));
    };
    EXPECT_EQ(find("xxCLOCK 1", "CLOCK "), 2);
    // A full search would find the pattern at offset 3. This scan has matched "CLOC" when it meets
    // "L", drops the partial match and doesn't go back to the second "C".
    EXPECT_EQ(find("CLOCLOCK ", "CLOCK "), -1);  // overlapping prefixes are not retried
    // The byte that breaks a match is itself tried as a new start: the second "C" fails as "L" but
    // begins the match at 1.
    EXPECT_EQ(find("CCLOCK ", "CLOCK "), 1);
    EXPECT_EQ(find("ab#c", "#"), 2);
    EXPECT_EQ(find("abc", "#"), -1);
    EXPECT_EQ(find("", "#"), -1);
}

}  // namespace
}  // namespace wavio::test
