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
    // The record starts at offset 15: 12 bytes of first line with CR LF, then "#", the digit count
    // and a single size digit. That holds only because one record is at most 5 bytes; ten bytes or
    // more would add a size digit and shift the data.
    Bytes rec(all.begin() + 15, all.begin() + 15 + static_cast<long>(r.record.size()));
    EXPECT_EQ(rec, r.record);
}
// Codes are (sample + 1) times 511 for type 3 or 32767 for type 5, cut to an integer after
// limiting. For 0.999 that is 1.999 x 511 = 1021.489, so 1021, where rounding up would give 1022.
// Full scale is therefore 1022 or 65534, one below the largest value the bits can hold. Type 3
// puts the markers into the code word: 1022 with both is 0x03FE + 0x6000 = 0x63FE, stored low byte
// first.
INSTANTIATE_TEST_SUITE_P(
    Table, MagicCodes,
    ::testing::Values(
        CodeRow{3, 1.0, 0, 0, {0xFE, 0x03}},      // 1022, not 1023
        CodeRow{3, -1.0, 0, 0, {0x00, 0x00}},     // 0
        CodeRow{3, 0.0, 0, 0, {0xFF, 0x01}},      // 511
        CodeRow{3, 0.999, 0, 0, {0xFD, 0x03}},    // 1021 by truncation
        CodeRow{3, 5.0, 1, 1, {0xFE, 0x63}},      // limited, bits 13 and 14
        CodeRow{3, -7.0, 0, 1, {0x00, 0x40}},     // limited to 0
        CodeRow{3, NAN, 0, 0, {0x00, 0x00}},      // no code for NaN: 0
        CodeRow{3, 1e300, 0, 0, {0xFE, 0x03}},    // huge samples take the top code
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
    // 9.0 can't be a decoded sample: even code 65535 gives about 1.00003. The leading elements
    // that differ from 9.0 are therefore the points written.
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
// Two type 5 records: code 32767 with marker 0, which decodes to 0.0, and code 65534 with marker
// 1, which decodes to 1.0.
const Bytes kTwoRecords = {0xFF, 0x7F, 0x00, 0xFE, 0xFF, 0x01};
// Takes a by value, so the shared constants stay unchanged. It serves the rows whose first line
// doesn't end the way magic2003 writes it.
Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Without a usable CLOCK the result stays 0 and the clock is 1.0e8, the same value kTrailer holds;
// only ClockTrailerParsed, with 2.0e9, proves the trailer is read. "#212" promises 12 bytes, four
// records. With "AB" the third record is cut and gives 3; with "ABC" it is whole, the fourth is
// absent, and the result is 4. Both write three points.
INSTANTIATE_TEST_SUITE_P(
    Table, MagicLoadPaths,
    ::testing::Values(
        LoadRow{"Good", 5, magic2003("#16", kTwoRecords, kTrailer), 0, 1.0e8, 2},
        LoadRow{"NegativeClock", 5, magic2003("#16", kTwoRecords, "CLOCK -5\n......................"),
                0, 1.0e8, 2},
        LoadRow{"NoTrailer", 5, magic2003("#16", kTwoRecords, "...................."), 0, 1.0e8,
                2},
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
        LoadRow{"DigitsBeyondRead", 5, toBytes("MAGIC 2003\r\n" + std::string(15, ' ') + "#912345678"),
                4, 1.0e8, 0},
        // Count larger than the records: the trailer's bytes are read as records, then the end.
        LoadRow{"CountPastEndCutRecord", 5, magic2003("#212", kTwoRecords, "AB"), 3, 1.0e8, 3},
        LoadRow{"CountPastEndWholeRecords", 5, magic2003("#212", kTwoRecords, "ABC"), 4, 1.0e8, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MagicLoad, RecordCutShortDecodesMissingBytesAsZero) {
    TempDir dir;
    std::string p = dir.path("cut.wfm");
    Bytes b = toBytes("MAGIC 2003\r\n#16");
    // The header promises 6 bytes and 4 follow. The lone 0x10 becomes code 16 with a zero high
    // byte and marker. The result is still 0 because the cut record is the last one counted; in
    // CountPastEndCutRecord another is due after it.
    b.insert(b.end(), {0xFF, 0x7F, 0x00, 0x10});  // second record has one byte
    writeFile(p, b);
    double s[2] = {9, 9};
    int32_t m1[2] = {9, 9}, m2[2] = {9, 9};
    WfmInfo info{0, 0.0, 0};
    EXPECT_EQ(arbLoadWfmData(5, p.c_str(), &info, s, m1, m2, 0), 0);
    EXPECT_EQ(s[1], 16 * (1.0 / 32767) - 1.0);
    EXPECT_EQ(m1[1], 0);
}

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
