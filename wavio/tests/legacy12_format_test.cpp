// Legacy 12-bit format: arbSave6200WfmData, arbSaveR6200ToR6200 and load type 6.
#include "formats/legacy12_format.h"

#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace wavio::test {
namespace {

// Checks two savers and one loader of a binary waveform format by comparing whole files and
// decoded arrays with hand-built values. Expected files start from defaultHeader(), have single
// fields overwritten with put(), and get their 16-bit sample words from withWords(). The fixture's
// save(), saveRaw() and load() work on its path member, so a test that saves and then loads needs
// no file name, and one that wants a failure changes path first. Parameter tables hold the
// single-word and file cases, and the last tests cover failed opens and writes.
constexpr std::size_t kHeader = 102;

// Overwrites bytes in place and never grows b, so offset plus the field's length must stay within
// b.size(). A caller that wants a short header therefore fills it first and cuts it afterwards.
void put(Bytes& b, std::size_t offset, const Bytes& field) {
    std::copy(field.begin(), field.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The header with its defaults, as hand-written bytes; callers overwrite the fields they set.
Bytes defaultHeader() {
    // Offsets not set below are expected to be zero in the file. Multi-byte fields are stored high
    // byte first: 00 00 03 E8 is 0x3E8, or 1000.
    Bytes h(kHeader, 0);
    put(h, 0, {0x4E, 0xE9, 0x00, 0x02});
    put(h, 30, {0x00, 0x00, 0x03, 0xE8, 0x00, 0x00, 0x03, 0xE8});  // 1000, 1000
    put(h, 42, {0x00, 0x00, 0x00, 0x36});                          // 54
    put(h, 50, {0x00, 0x00, 0x00, 0x66});                          // 102
    put(h, 56, {0x41, 0x97, 0xD7, 0x84, 0x00, 0x00, 0x00, 0x00});  // 1.0e8
    put(h, 68, {0x40, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // 5.0
    put(h, 84, {0x00, 0x14});                                      // 20
    put(h, 88, {0x00, 0x14});                                      // 20
    return h;
}

// Sets the two 32-bit fields at offsets 30 and 34, which both hold the point count after a save.
// Only the low byte is filled, so this helper serves counts up to 255.
Bytes withCount(Bytes h, uint8_t count) {
    put(h, 30, {0, 0, 0, count, 0, 0, 0, count});
    return h;
}

class Legacy12Format : public ::testing::Test {
  protected:
    void SetUp() override { resetLibraryState(); }

    // The point count comes from s alone, so m1 and m2 need at least as many entries as s. The
    // clock goes to offset 56, valueA to 68 and valueB to 76, and the default arguments give the
    // bytes of defaultHeader().
    int32_t save(std::vector<double> s, std::vector<int32_t> m1, std::vector<int32_t> m2,
                 double clock = 1.0e8, double valueA = 5.0, double valueB = 0.0) {
        WfmInfo info{static_cast<int32_t>(s.size()), clock, 0};
        FdGuard g;
        return arbSave6200WfmData(valueA, valueB, path.c_str(), &info, s.data(), m1.data(),
                                  m2.data());
    }
    // The values 77, 88 and 99 are recognisable fillers: the whole-file comparison in
    // RawWordsGoOutAsTheyLieInMemory expects no trace of them. Arguments a, b and c land at
    // offsets 68, 76 and 66.
    int32_t saveRaw(std::vector<uint32_t> words, double clock, double a, double b, double c) {
        FdGuard g;
        return arbSaveR6200ToR6200(77, path.c_str(), words.data(), clock, a, b, c,
                                   static_cast<int32_t>(words.size()), 88, 99);
    }

    struct Loaded {
        int32_t result;
        double clock;
        std::vector<double> samples;
        std::vector<int32_t> m1, m2;
    };
    Loaded load(int32_t pointCount) {
        // The start values 5.0, -7.0 and 7 differ from what the tests expect a load to store, so
        // an element or clock the loader did not touch shows up in the comparison.
        Loaded out{0, 5.0, std::vector<double>(pointCount, -7.0),
                   std::vector<int32_t>(pointCount, 7), std::vector<int32_t>(pointCount, 7)};
        WfmInfo info{pointCount, 5.0, 0};
        {
            FdGuard g;
            out.result = arbLoadWfmData(WAVIO_LOAD_LEGACY12, path.c_str(), &info,
                                        out.samples.data(), out.m1.data(), out.m2.data(), 0);
        }
        out.clock = info.clock;
        return out;
    }

    TempDir dir;
    // Initialised from dir, so it must stay declared after it. Tests may assign another path, and
    // the next save or load then uses that one.
    std::string path = dir.path("wave.wfm");
};

TEST_F(Legacy12Format, WorkedExampleWritesExactFile) {
    // Sample 1.0 gives code 4094 (0x0FFE), and both markers add 0x2000 and 0x4000, which makes
    // 0x6FFE. Sample 0.0 gives 2047 (0x07FF), and -1.0 gives code 0 with only marker2 set, 0x4000.
    ASSERT_EQ(save({1.0, 0.0, -1.0}, {1, 0, 0}, {1, 0, 1}), 0);
    EXPECT_EQ(readFile(path), withWords(withCount(defaultHeader(), 3), {0x6FFE, 0x07FF, 0x4000}));
}

TEST_F(Legacy12Format, HeaderFieldsFromArguments) {
    // Three different values, none of them a default, so exchanged arguments would appear as
    // exchanged fields.
    ASSERT_EQ(save({0.0}, {0}, {0}, 2.5e6, 1.25, -2.0), 0);
    Bytes h = withCount(defaultHeader(), 1);
    put(h, 56, {0x41, 0x43, 0x12, 0xD0, 0x00, 0x00, 0x00, 0x00});  // 2.5e6
    put(h, 68, {0x3F, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // 1.25
    put(h, 76, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // -2.0
    EXPECT_EQ(readFile(path), withWords(h, {0x07FF}));
}

TEST_F(Legacy12Format, RawWordsGoOutAsTheyLieInMemory) {
    // The words are built from bytes with memcpy so that the expected output is the same on a
    // machine of either byte order. The first two bytes in memory of each 32-bit word are written,
    // unswapped, and the other two are dropped.
    uint32_t w0 = 0, w1 = 0;
    const unsigned char b0[4] = {0x78, 0x56, 0x34, 0x12}, b1[4] = {0xDD, 0xCC, 0xBB, 0xAA};
    std::memcpy(&w0, b0, 4);
    std::memcpy(&w1, b1, 4);
    ASSERT_EQ(saveRaw({w0, w1}, 2.5e6, 1.25, -2.0, 3.7), 0);
    Bytes h = withCount(defaultHeader(), 2);
    put(h, 56, {0x41, 0x43, 0x12, 0xD0, 0x00, 0x00, 0x00, 0x00});
    // Value C, 3.7, is stored as the integer 3.
    put(h, 66, {0x00, 0x03});
    put(h, 68, {0x3F, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    put(h, 76, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    // The raw save leaves zeros at offsets 84 to 91, where the other save writes 20 twice.
    put(h, 84, {0, 0, 0, 0, 0, 0, 0, 0});
    h.insert(h.end(), {0x78, 0x56, 0xDD, 0xCC});
    EXPECT_EQ(readFile(path), h);
}

TEST_F(Legacy12Format, RawValueCIsTruncatedToSixteenBits) {
    struct Row {
        double valueC;
        Bytes bytes;
    };
    // The fraction is dropped toward zero, then the low 16 bits are kept: -3.7 becomes -3, or FF
    // FD, and 70000.9 becomes 70000 = 0x11170, of which 0x1170 remains. NaN is stored as 0.
    for (const Row& row :
         {Row{3.7, {0x00, 0x03}}, Row{-3.7, {0xFF, 0xFD}}, Row{70000.9, {0x11, 0x70}},
          Row{std::numeric_limits<double>::quiet_NaN(), {0x00, 0x00}}}) {
        // With no words the file is the header alone, which the size check below relies on.
        ASSERT_EQ(saveRaw({}, 1.0e8, 5.0, 0.0, row.valueC), 0);
        Bytes file = readFile(path);
        ASSERT_EQ(file.size(), kHeader);
        EXPECT_EQ(Bytes(file.begin() + 66, file.begin() + 68), row.bytes) << row.valueC;
    }
}

TEST_F(Legacy12Format, EverySaveStartsFromTheDefaults) {
    // This raw save changes offset 66 and clears 84 to 91. If those changes stayed in a header
    // shared between calls, the save after it would no longer match the defaults.
    ASSERT_EQ(saveRaw({0x07FF}, 1.0e8, 5.0, 0.0, 3.7), 0);
    ASSERT_EQ(save({1.0, 0.0, -1.0}, {1, 0, 0}, {1, 0, 1}), 0);
    EXPECT_EQ(readFile(path), withWords(withCount(defaultHeader(), 3), {0x6FFE, 0x07FF, 0x4000}));
}

TEST_F(Legacy12Format, RawSaveReplacesLongerFile) {
    // The old file is longer than either result, so a save that overwrote it without truncating
    // would leave the size at 5000 instead of 108 and then 104.
    writeFile(path, Bytes(5000, 0x5A));
    ASSERT_EQ(saveRaw({1, 2, 3}, 1.0e8, 5.0, 0.0, 0.0), 0);
    EXPECT_EQ(readFile(path).size(), kHeader + 6);
    ASSERT_EQ(save({0.0}, {0}, {0}), 0);
    EXPECT_EQ(readFile(path).size(), kHeader + 2);
}

// The word of one point: code (limited to 0..4094 after keeping the low 16 bits of the
// truncated value), marker1 in bit 13, marker2 in bit 14; any nonzero marker is set.
struct WordRow {
    const char* name;
    double sample;
    int32_t m1, m2;
    uint16_t word;
};

// Printed in the parameter listing and in failures.
void PrintTo(const WordRow& c, std::ostream* os) {
    *os << c.name << ": sample " << c.sample << " markers " << c.m1 << "/" << c.m2 << " -> word "
        << c.word;
}
// Deriving from the fixture as well as the parameter interface gives the parameterised test access
// to save() and path.
class Legacy12Word : public Legacy12Format, public ::testing::WithParamInterface<WordRow> {};

TEST_P(Legacy12Word, SavesWord) {
    const WordRow& row = GetParam();
    ASSERT_EQ(save({row.sample}, {row.m1}, {row.m2}), 0);
    Bytes file = readFile(path);
    ASSERT_EQ(file.size(), kHeader + 2);
    // Sample words are stored high byte first, unlike the raw save, which copies memory order.
    EXPECT_EQ(file[kHeader], row.word >> 8);
    EXPECT_EQ(file[kHeader + 1], row.word & 0xFF);
}

// The code is sample x 2047 + 2047 with the fraction dropped: 0.5 gives 3070.5, stored as 3070,
// while 1.5 gives 5117 and is limited to 4094 (0x0FFE). In singlePrecisionFirst the sample rounds
// to 1.0f and gives 4094; calculated in double precision it would end just below that and be cut
// to 4093.
INSTANTIATE_TEST_SUITE_P(
    Samples, Legacy12Word,
    ::testing::Values(
        WordRow{"oneBothMarkers", 1.0, 1, 1, 0x6FFE}, WordRow{"zeroNoMarkers", 0.0, 0, 0, 0x07FF},
        WordRow{"minusOneMarker2", -1.0, 0, 1, 0x4000},
        WordRow{"oneMarker1Nonzero", 1.0, -7, 0, 0x2FFE}, WordRow{"half", 0.5, 0, 0, 3070},
        WordRow{"overRangeLimited", 1.5, 0, 0, 0x0FFE},
        WordRow{"underRangeLimited", -1.5, 1, 0, 0x2000},
        WordRow{"singlePrecisionFirst", 0.99999999999, 0, 0, 0x0FFE},
        // 32 x 2047 = 65504 keeps its low 16 bits, -32, which limits to 0
        WordRow{"wrapsBeforeLimit", 31.0, 0, 0, 0x0000}, WordRow{"huge", 1.0e12, 0, 0, 0x0000},
        WordRow{"nan", std::numeric_limits<double>::quiet_NaN(), 0, 1, 0x4000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Legacy12Format, RoundTripDecodesExactValues) {
    ASSERT_EQ(save({1.0, 0.0, -1.0, 0.5, 1.5}, {1, 0, 0, 0, 1}, {1, 0, 1, 0, 0}, 2.5e6), 0);
    {
        FdGuard g;
        // The outputs start at -5 so that a call that returned 0 without storing anything would
        // fail the checks.
        int32_t kind = -5;
        EXPECT_EQ(arbCheckFileFormat(path.c_str(), &kind), 0);
        EXPECT_EQ(kind, WAVIO_KIND_LEGACY12);
        int32_t type = -5, count = -5;
        EXPECT_EQ(arbLoadWfmDataSize(&type, path.c_str(), &count), 0);
        EXPECT_EQ(type, WAVIO_LOAD_LEGACY12);
        EXPECT_EQ(count, 5);
    }
    Loaded l = load(5);
    EXPECT_EQ(l.result, 0);
    EXPECT_EQ(double{l.clock}, 2.5e6);
    // The comparison is exact, so these literals fix the decoder's arithmetic as well as its
    // scale. Full scale comes back slightly below 1.0, 0.5 comes back as about 1023/2047 because
    // its code was cut to 3070, and 1.5 comes back as full scale because the save limited it.
    EXPECT_EQ(l.samples, (std::vector<double>{0.9999999998835847, 0.0, -0.9999999998835847,
                                              0.4997557400492951, 0.9999999998835847}));
    EXPECT_EQ(l.m1, (std::vector<int32_t>{1, 0, 0, 0, 1}));
    EXPECT_EQ(l.m2, (std::vector<int32_t>{1, 0, 1, 0, 0}));
}

TEST_F(Legacy12Format, LongSaveWritesEveryWordAndLoadsBack) {
    // Several buffer flushes, the first one short of a whole block.
    constexpr int32_t n = 100003;
    std::vector<double> s(n);
    std::vector<int32_t> m1(n), m2(n);
    for (int32_t i = 0; i < n; ++i) {
        // The ramp runs from -1.2 to 1.2, so both limits of the code range are reached as well as
        // the values between them.
        s[i] = -1.2 + 2.4 * i / (n - 1);
        // Marker1 is 5 rather than 1 to show that a nonzero marker is loaded back as 1; marker2 is
        // already 0 or 1 and can be compared directly.
        m1[i] = i % 3 == 0 ? 5 : 0;
        m2[i] = i % 5 == 0;
    }
    ASSERT_EQ(save(s, m1, m2), 0);
    Bytes file = readFile(path);
    ASSERT_EQ(file.size(), kHeader + 2 * static_cast<std::size_t>(n));
    Loaded l = load(n);
    EXPECT_EQ(l.result, 0);
    for (int32_t i = 0; i < n; ++i) {
        unsigned char word[2];
        // The expected word comes from the library's own encoder, so this loop checks order,
        // position and buffering over the long file; the encoding itself is checked against
        // literals in Legacy12Word.
        formats::encodeLegacySample(s[i], m1[i] != 0, m2[i] != 0, word);
        ASSERT_EQ(file[kHeader + 2 * i], word[0]) << i;
        ASSERT_EQ(file[kHeader + 2 * i + 1], word[1]) << i;
        ASSERT_EQ(l.samples[i],
                  formats::legacySample(static_cast<uint16_t>(word[0] << 8 | word[1])));
        ASSERT_EQ(l.m1[i], m1[i] != 0) << i;
        ASSERT_EQ(l.m2[i], m2[i]) << i;
    }
}

// Load results: the last condition met (2 no header, 11 wrong word, then 3 and 4 per point),
// every point filled; past the end a point repeats the last word read, and before any word
// was read it holds 0.0 with markers 0. Bits 12 and 15 stay part of the code.
struct LoadRow {
    const char* name;
    // The complete file content including the header, so a row can also cut the header short or
    // leave the file empty.
    Bytes file;
    int32_t pointCount;
    int32_t result;
    double clock;
    std::vector<double> samples;
    std::vector<int32_t> m1, m2;
};

// Printed in the parameter listing and in failures.
void PrintTo(const LoadRow& c, std::ostream* os) {
    *os << c.name << ": pointCount " << c.pointCount << " -> result " << c.result;
}
class Legacy12Load : public Legacy12Format, public ::testing::WithParamInterface<LoadRow> {};

TEST_P(Legacy12Load, ResultAndPoints) {
    const LoadRow& row = GetParam();
    // Written directly rather than through a saver, so the rows can hold files that no save here
    // produces.
    writeFile(path, row.file);
    Loaded l = load(row.pointCount);
    EXPECT_EQ(l.result, row.result);
    EXPECT_EQ(double{l.clock}, row.clock);
    EXPECT_EQ(l.samples, row.samples);
    EXPECT_EQ(l.m1, row.m1);
    EXPECT_EQ(l.m2, row.m2);
}

const double kHi = 0.9999999998835847;
const Bytes kGood = defaultHeader();
Bytes badId() {
    Bytes h = defaultHeader();
    h[1] = 0xEA;
    return h;
}
// The clock's last byte is 1, so a full header decodes to 2500000.0000000005 and a header cut
// inside the clock to exactly 2500000.0. The cut comes after put(), which needs the full length.
Bytes clockHeader(std::size_t length) {
    Bytes h = defaultHeader();
    put(h, 56, {0x41, 0x43, 0x12, 0xD0, 0x00, 0x00, 0x00, 0x01});
    h.resize(length);
    return h;
}

// The header's clock is stored whatever it holds, with a wrong identification too: a front end
// decides what to make of a clock that is not a finite positive number.
Bytes infiniteClockBadId() {
    Bytes h = badId();
    put(h, 56, {0x7F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    return h;
}

// Most rows keep the header's count of 1000 while loading a few points with result 0 or a
// short-file result, so the point count passed in decides how much is read. In the first row
// 0x8000 is taken as the signed code -32768, and (-32768 - 2047) / 2047 gives about -17.008;
// 0xFFFF loses its marker bits and becomes 0x9FFF, or -24577. In wrongIdAndShort the later 4
// replaces the 11.
INSTANTIATE_TEST_SUITE_P(
    Files, Legacy12Load,
    ::testing::Values(
        LoadRow{
            "words",
            withWords(kGood, {0x6FFE, 0x1000, 0x8000, 0xFFFF, 0x23E8}),
            5,
            0,
            1.0e8,
            {kHi, 1.0009770394535735, -17.00781631458085, -13.006350755691528, -0.5114802148891613},
            {1, 0, 0, 1, 1},
            {1, 0, 0, 1, 0}},
        LoadRow{"clockFromHeader",
                withWords(clockHeader(kHeader), {0x07FF}),
                1,
                0,
                2500000.0000000005,
                {0.0},
                {0},
                {0}},
        LoadRow{"wrongIdLoadsAll",
                withWords(badId(), {0x6FFE, 0x07FF}),
                2,
                11,
                1.0e8,
                {kHi, 0.0},
                {1, 0},
                {1, 0}},
        LoadRow{"headerOnly", kGood, 5, 4, 1.0e8, std::vector<double>(5, 0.0),
                std::vector<int32_t>(5, 0), std::vector<int32_t>(5, 0)},
        LoadRow{"shortRepeatsLastWord",
                withWords(kGood, {0x07FF, 0x6FFE}),
                4,
                4,
                1.0e8,
                {0.0, kHi, kHi, kHi},
                {0, 1, 1, 1},
                {0, 1, 1, 1}},
        // bytes of the clock missing from a short header count as zero
        LoadRow{"shortHeaderPartialClock", clockHeader(60), 1, 4, 2500000.0, {0.0}, {0}, {0}},
        LoadRow{"infiniteClockKept",
                withWords(infiniteClockBadId(), {0x07FF}),
                1,
                11,
                std::numeric_limits<double>::infinity(),
                {0.0},
                {0},
                {0}},
        LoadRow{"emptyFile", Bytes{}, 2, 4, 1.0e8, {0.0, 0.0}, {0, 0}, {0, 0}},
        LoadRow{"emptyFileNoPoints", Bytes{}, 0, 2, 1.0e8, {}, {}, {}},
        LoadRow{"wrongIdAndShort",
                withWords(badId(), {0x07FF}),
                2,
                4,
                1.0e8,
                {0.0, 0.0},
                {0, 0},
                {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Legacy12Format, MissingFileLeavesArraysAlone) {
    path = dir.path("missing.wfm");
    Loaded l = load(2);
    // The same result as for an empty file with no points, but here the arrays keep their start
    // values, whereas an empty file that exists has its points filled with zeros. The clock is set
    // to 1.0e8 in both cases.
    EXPECT_EQ(l.result, 2);
    EXPECT_EQ(double{l.clock}, 1.0e8);
    EXPECT_EQ(l.samples, std::vector<double>(2, -7.0));
    EXPECT_EQ(l.m1, std::vector<int32_t>(2, 7));
}

TEST_F(Legacy12Format, SaveFailures) {
    MessageBoxRecorder boxes;
    // The identification word cannot be written: one message per byte, then the save stops.
    path = fullDevicePath();
    EXPECT_EQ(save({0.0}, {0}, {0}), -1);
    EXPECT_EQ(boxes.calls().size(), 2u);
    EXPECT_EQ(saveRaw({0x07FF}, 1.0e8, 5.0, 0.0, 0.0), -1);
    // The recorder was not cleared after the first save, so this total is two messages from each
    // of the two savers.
    ASSERT_EQ(boxes.calls().size(), 4u);
    for (const auto& c : boxes.calls()) {
        EXPECT_EQ(c.text, "Error: Data Write");
        EXPECT_EQ(c.caption, "DUMP");
    }
    boxes.calls().clear();
    // The file cannot be opened in a directory that does not exist, and both savers then return -1
    // without a message.
    path = dir.path("no-such-dir/wave.wfm");
    EXPECT_EQ(save({0.0}, {0}, {0}), -1);
    EXPECT_EQ(saveRaw({0}, 1.0e8, 5.0, 0.0, 0.0), -1);
    EXPECT_TRUE(boxes.calls().empty());
}

TEST_F(Legacy12Format, FailedWritesAfterTheIdentification) {
    if (!haveFileSizeLimit()) GTEST_SKIP() << "no per-process file size limit here";
    MessageBoxRecorder boxes;
    std::vector<double> s(1000, 0.25);
    std::vector<int32_t> m(1000, 0);
    // The field at offset 40 passes the limit: its two bytes fail and the header stops there.
    EXPECT_EQ(runWithFileSizeLimit(40,
                                   [&] {
                                       // The message count is checked inside the callback and
                                       // folded into its result: 99 means a wrong count, so -1
                                       // confirms both the failure and the two messages. The next
                                       // callback expects no messages although boxes is not
                                       // cleared in between, so it relies on this call's messages
                                       // not carrying over.
                                       int r = save(s, m, m);
                                       return boxes.calls().size() == 2 ? r : 99;
                                   }),
              -1);
    // The header fits; the buffered sample words fail at close, without a message.
    EXPECT_EQ(runWithFileSizeLimit(600,
                                   [&] {
                                       int r = save(s, m, m);
                                       return boxes.calls().empty() ? r : 99;
                                   }),
              -1);
    EXPECT_EQ(
        runWithFileSizeLimit(
            600,
            [&] { return saveRaw(std::vector<uint32_t>(1000, 0x07FF), 1.0e8, 5.0, 0.0, 0.0); }),
        -1);
    // The limit equals the exact file size, 102 + 2 x 1000 = 2102 bytes, so a save that just fits
    // must succeed.
    EXPECT_EQ(runWithFileSizeLimit(kHeader + 2000, [&] { return save(s, m, m); }), 0);
}

}  // namespace
}  // namespace wavio::test
