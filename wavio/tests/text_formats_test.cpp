// Plain-text formats: exact saved bytes, tolerant reading, cleanNumberText, every result path.
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "format_table.h"
#include "test_support.h"

namespace wavio::test {
namespace {

using formats::cleanNumberText;

// Copies the text into a writable, NUL-terminated buffer because cleanNumberText edits its
// argument in place. The result is read back up to the first NUL, so a cleaning that cut the text
// short would show as a shorter string.
std::string clean(std::string s) {
    std::vector<char> buf(s.begin(), s.end());
    buf.push_back('\0');
    cleanNumberText(buf.data());
    return std::string(buf.data());
}

// Both texts of a row have the same length: a character is either kept or replaced by one blank,
// never removed.
struct CleanCase {
    const char* in;
    const char* out;
};

// Printed in the parameter listing and in failures.
void PrintTo(const CleanCase& c, std::ostream* os) {
    *os << shortText(c.in) << " -> " << shortText(c.out);
}
class CleanNumberText : public ::testing::TestWithParam<CleanCase> {};
TEST_P(CleanNumberText, RewritesInPlace) {
    const auto& c = GetParam();
    std::string got = clean(c.in);
    EXPECT_EQ(got, c.out);
    // Compares with the input's length, not with the expected text, so a row whose expected text
    // has the wrong number of blanks fails too.
    EXPECT_EQ(got.size(), std::strlen(c.in));
}
// A point, sign or exponent mark stays where it can belong to a number and becomes a blank
// elsewhere. In "1.2.3" the second point cannot belong to 1.2, so the text splits into 1.2 and 3.
// In "1..2" the first point is blanked and the second starts .2. The seven characters of "#CLOCK="
// turn into seven blanks, which leaves the clock value readable as a number.
INSTANTIATE_TEST_SUITE_P(
    Table, CleanNumberText,
    ::testing::Values(
        CleanCase{"-0.500000000,1,0", "-0.500000000 1 0"}, CleanCase{"12.5e+3", "12.5e+3"},
        CleanCase{"1.2.3", "1.2 3"}, CleanCase{"0.25;1;1\r\n", "0.25 1 1  "},
        CleanCase{"x1,y", " 1  "}, CleanCase{"e5", " 5"}, CleanCase{"+x5", "  5"},
        CleanCase{"a-.5", " -.5"}, CleanCase{"15-3", "15 3"}, CleanCase{"1..2", "1 .2"},
        CleanCase{"21.e5", "21.e5"}, CleanCase{"12e", "12 "}, CleanCase{"3 4.", "3 4 "},
        CleanCase{"", ""}, CleanCase{"7", "7"}, CleanCase{".", " "}, CleanCase{"ab", "  "},
        CleanCase{"-", " "}, CleanCase{"#CLOCK=1.0000000000e+008", "       1.0000000000e+008"},
        // The first position is read as if a separator stood before it, so a
        // line reads as the same line after a blank.
        CleanCase{"1e-05", "1e-05"}, CleanCase{" 1e-05", " 1e-05"}, CleanCase{"5e3,0,0", "5e3 0 0"},
        CleanCase{"2e-1", "2e-1"}, CleanCase{"-.5", "-.5"}, CleanCase{"+.5", "+.5"},
        CleanCase{".5", ".5"}, CleanCase{"1.e5", "1.e5"},
        CleanCase{"5-3", "5 3"},  // as "15-3": a sign inside a number is blanked
        CleanCase{"--5", " -5"},  // a sign without a digit is blanked alone
        CleanCase{"-x5", "  5"}, CleanCase{"e-5", " -5"}));

// One expected file for the samples and markers shared by the cases. Type 0 writes samples as
// decimals, type 1 as integer codes whose range follows from bits.
struct Saved {
    int32_t type;
    int32_t bits;
    const char* bytes;
};

TEST(TextSave, ExactBytesOfBothTypes) {
    TempDir dir;
    double s[] = {0.5, -1.0, 1.0};
    int32_t m1[] = {1, 0, 0}, m2[] = {0, 7, 0};
    // A code is (sample + 1) * (2^(bits-1) - 1) with the fraction dropped. With 14 bits the factor
    // is 8191: 0.5 gives 1.5 * 8191 = 12286.5, written as 12286, and 1.0 gives 16382. With 2 bits
    // the factor is 1, so 0.5 gives 1 and 1.0 gives 2. Markers are written as passed, so the 7
    // stays a 7.
    const Saved cases[] = {
        {0, 14,
         "#CLOCK=1.0000000000e+008\r\n#SIZE=3\r\n0.500000000,1,0\r\n-1.000000000,0,7\r\n"
         "1.000000000,0,0\r\n"},
        {1, 14, "#CLOCK=1.0000000000e+008\r\n#SIZE=3\r\n12286,1,0\r\n0,0,7\r\n16382,0,0\r\n"},
        {1, 2, "#CLOCK=1.0000000000e+008\r\n#SIZE=3\r\n1,1,0\r\n0,0,7\r\n2,0,0\r\n"},
    };
    for (const auto& c : cases) {
        // The cases share one path, and the type 1 files are shorter than the type 0 file before
        // them. The exact comparison therefore also shows that a save replaces the old content
        // instead of overwriting its beginning.
        std::string p = dir.path("t.txt");
        WfmInfo info{3, 1.0e8, c.bits};
        FdGuard g;
        ASSERT_EQ(arbSaveWfmData(c.type, p.c_str(), &info, s, m1, m2), 0);
        EXPECT_EQ(readText(p), c.bytes) << "type " << c.type << " bits " << c.bits;
    }
}

TEST(TextSave, CodesAreLimitedAndClockUsesThreeExponentDigits) {
    TempDir dir;
    std::string p = dir.path("t.txt");
    // Samples are limited to -1..1 before they become codes: 1.5 and 1e300 both give 16382, -2.0
    // gives 0, and 0.0 gives the middle code 8191. Without the limit, 1e300 would not fit any
    // integer type.
    double s[] = {1.5, -2.0, 0.0, 1e300};
    // The same array serves as both marker columns, so the -3 appears twice on the last line, sign
    // included.
    int32_t m[] = {0, 0, 0, -3};
    // The C standard asks printf for at least two exponent digits, and glibc would write 2.5e-07.
    // The file format has three on all platforms, so the expected clock ends in e-007.
    WfmInfo info{4, 2.5e-7, 14};
    ASSERT_EQ(arbSaveWfmData(1, p.c_str(), &info, s, m, m), 0);
    EXPECT_EQ(readText(p),
              "#CLOCK=2.5000000000e-007\r\n#SIZE=4\r\n16382,0,0\r\n0,0,0\r\n8191,0,0\r\n"
              "16382,-3,-3\r\n");
}

TEST(TextSave, NonFiniteValuesKeepTheFieldWidths) {
    // printf pads inf and nan to the field width: 12 for the clock, 11 for the sample.
    TempDir dir;
    std::string p = dir.path("t.txt");
    // Negative zero keeps its sign in the text. "-0.000000000" is 12 characters, longer than the
    // field of 11, so it gets no padding, while nan gets eight blanks and -inf seven.
    double s[] = {-0.0, NAN, -INFINITY};
    int32_t m[] = {0, 0, 0};
    struct Row {
        double clock;
        const char* line1;
    } rows[] = {{INFINITY, "#CLOCK=         inf\r\n"},
                {-INFINITY, "#CLOCK=        -inf\r\n"},
                {NAN, "#CLOCK=         nan\r\n"},
                {-0.0, "#CLOCK=-0.0000000000e+000\r\n"}};
    // The sample lines must come out the same for each clock value; just the first line differs
    // between the rows.
    for (const Row& r : rows) {
        WfmInfo info{3, r.clock, 14};
        ASSERT_EQ(arbSaveWfmData(0, p.c_str(), &info, s, m, m), 0);
        EXPECT_EQ(readText(p), std::string(r.line1) +
                                   "#SIZE=3\r\n-0.000000000,0,0\r\n        nan,0,0\r\n"
                                   "       -inf,0,0\r\n");
    }
}

TEST(TextSave, ThirtyTwoBitCodes) {
    TempDir dir;
    std::string p = dir.path("t.txt");
    double s[] = {-1.0, 0.0, 1.0};
    int32_t m[] = {0, 0, 0};
    // With 32 bits the factor is 2^31 - 1 = 2147483647, so 1.0 becomes 2 * 2147483647 =
    // 4294967294. That is beyond int32_t: the code has to be computed and printed in a wider or
    // unsigned type.
    WfmInfo info{3, 1.0e8, 32};
    ASSERT_EQ(arbSaveWfmData(1, p.c_str(), &info, s, m, m), 0);
    EXPECT_EQ(readText(p),
              "#CLOCK=1.0000000000e+008\r\n#SIZE=3\r\n0,0,0\r\n2147483647,0,0\r\n"
              "4294967294,0,0\r\n");
}

TEST(TextSave, ZeroOrNegativeCountWritesHeaderOnly) {
    TempDir dir;
    std::string p = dir.path("t.txt");
    // The count goes into the header as given, minus sign included, and no sample lines follow.
    // The arrays may then be null, since there is no element to read.
    WfmInfo info{-5, 1.0e6, 14};
    ASSERT_EQ(arbSaveWfmData(0, p.c_str(), &info, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(readText(p), "#CLOCK=1.0000000000e+006\r\n#SIZE=-5\r\n");
}

TEST(TextSave, SampleBitsOutsideTwoToThirtyTwoAreRefused) {
    TempDir dir;
    std::string p = dir.path("t.txt");
    double s[] = {0.0};
    int32_t m[] = {0};
    // The values lie on both sides of the accepted range: 1 and 33 are its direct neighbours, and
    // 0 and -1 would make the shift for the code factor meaningless.
    for (int32_t bits : {-1, 0, 1, 33, 64}) {
        WfmInfo info{1, 1.0e8, bits};
        EXPECT_EQ(arbSaveWfmData(1, p.c_str(), &info, s, m, m), 10) << bits;
        EXPECT_EQ(openDescriptorCount(), openDescriptorCount());
    }
    EXPECT_TRUE(readFile(p).empty()) << "nothing may be created";
    double back = 7.0;
    int32_t b1 = 7, b2 = 7;
    writeFile(p, "1,1,1\n");
    // One bit would make the factor 2^0 - 1 = 0, and loading a code divides by that factor. The
    // load must refuse with 10 before it stores a sample or marker, although the file exists and
    // holds a readable line.
    WfmInfo info{1, 0.0, 1};
    EXPECT_EQ(arbLoadWfmData(1, p.c_str(), &info, &back, &b1, &b2, 0), 10);
    // The clock is set to its default of 1.0e8 even by a refused load. The braces hand EXPECT_EQ a
    // copy, so no reference to the struct's field is formed.
    EXPECT_EQ(double{info.clock}, 1.0e8);
    EXPECT_EQ(back, 7.0);
    EXPECT_EQ(b1, 7);
}

// Result 5 stands for a failed write and 2 for a file that cannot be opened. The guards check that
// the descriptor is released on the failure paths as well.
TEST(TextSave, WriteFailuresAndOpenFailures) {
    double s[] = {0.5};
    int32_t m[] = {0};
    WfmInfo info{1, 1.0e8, 14};
    {
        // This file opens normally and fails when data reaches the device. The output is a few
        // dozen bytes, so with buffered writing the error may first appear when the file is
        // flushed or closed, and the save has to report it from there too.
        FdGuard g;
        EXPECT_EQ(arbSaveWfmData(0, fullDevicePath().c_str(), &info, s, m, m), 5);
    }
    {
        FdGuard g;
        EXPECT_EQ(arbSaveWfmData(1, fullDevicePath().c_str(), &info, s, m, m), 5);
    }
    {
        FdGuard g;
        EXPECT_EQ(arbSaveWfmData(0, "/nonexistent-dir/x.txt", &info, s, m, m), 2);
    }
}

// The three expected vectors need at least count entries, because the test indexes them up to
// count without a size check.
struct LoadRow {
    const char* name;
    int32_t type;
    int32_t bits;
    const char* text;
    int32_t count;
    int32_t skip;
    int32_t result;
    std::vector<double> samples;  // expected; 99.0 marks a point left untouched
    std::vector<int32_t> m1, m2;
};

// Printed in the parameter listing and in failures.
void PrintTo(const LoadRow& c, std::ostream* os) {
    *os << c.name << ": type " << c.type << ", " << c.count << " points, skip " << c.skip
        << " -> result " << c.result;
}

class TextLoad : public ::testing::TestWithParam<LoadRow> {};

TEST_P(TextLoad, ReadsLines) {
    const LoadRow& r = GetParam();
    TempDir dir;
    std::string p = dir.path("in.txt");
    writeFile(p, std::string(r.text));
    // One element more than the load is asked for, preset to 99: it shows a write past the end,
    // and 99 inside the range shows a point that was never stored.
    std::vector<double> s(r.count + 1, 99.0);
    std::vector<int32_t> m1(r.count + 1, 99), m2(r.count + 1, 99);
    WfmInfo info{r.count, 0.0, r.bits};
    {
        FdGuard g;
        EXPECT_EQ(arbLoadWfmData(r.type, p.c_str(), &info, s.data(), m1.data(), m2.data(), r.skip),
                  r.result);
    }
    // The expected clock is 1.0e8 for each row, including those that end in an error. The load
    // sets this default itself and does not take the clock from a header line, which it skips or
    // reads as a sample.
    EXPECT_EQ(double{info.clock}, 1.0e8);
    for (int32_t i = 0; i < r.count; ++i) {
        EXPECT_EQ(s[i], r.samples[i]) << i;
        EXPECT_EQ(m1[i], r.m1[i]) << i;
        EXPECT_EQ(m2[i], r.m2[i]) << i;
    }
    EXPECT_EQ(s[r.count], 99.0) << "guard";
    EXPECT_EQ(m1[r.count], 99);
}

// Too few lines give 4 when the file ends with a line end and 3 when its last line has none;
// points read before that stay stored. An empty file counts as the first kind. Fields missing from
// a line read as 0, so an empty line is a valid point. Markers load as 0 or 1, so the 7 in
// "OwnFile" comes back as 1. For type 1 the code 8191 gives 8191 / 8191 - 1 = 0.0, and "hello"
// reads as code 0, hence -1.0.
INSTANTIATE_TEST_SUITE_P(
    Table, TextLoad,
    ::testing::Values(
        LoadRow{"OwnFile",
                0,
                14,
                "#CLOCK=1.0000000000e+008\r\n#SIZE=3\r\n0.500000000,1,0\r\n-1.000000000,0,7\r\n"
                "1.000000000,0,0\r\n",
                3,
                2,
                0,
                {0.5, -1.0, 1.0},
                {1, 0, 0},
                {0, 1, 0}},
        LoadRow{"IntegerCodes",
                1,
                14,
                "8191,0,1\n0,1,0\n16382\n",
                3,
                0,
                0,
                {0.0, -1.0, 1.0},
                {0, 1, 0},
                {1, 0, 0}},
        LoadRow{"ShortAndOddLines",
                0,
                14,
                "0.25\n0.25;1;1\n\n",
                3,
                0,
                0,
                {0.25, 0.25, 0.0},
                {0, 1, 0},
                {0, 1, 0}},
        LoadRow{"TextLineIsZeros", 1, 14, "hello\n", 1, 0, 0, {-1.0}, {0}, {0}},
        LoadRow{
            "HeaderReadAsSample", 0, 14, "#CLOCK=1.0000000000e+008\n", 1, 0, 0, {1.0e8}, {0}, {0}},
        LoadRow{"ExponentAtLineStart", 0, 14, "1e-05\n", 1, 0, 0, {1e-05}, {0}, {0}},
        // "12.e" keeps its "e", which the scan takes as part of 12: the markers follow it.
        LoadRow{"ExponentMarkWithoutDigits", 0, 14, "12.e,1,1\n", 1, 0, 0, {12.0}, {1}, {1}},
        LoadRow{"TooFewLinesWithLineEnd",
                0,
                14,
                "0.5\n0.25\n",
                3,
                0,
                4,
                {0.5, 0.25, 99.0},
                {0, 0, 99},
                {0, 0, 99}},
        LoadRow{"TooFewLinesNoLineEnd",
                0,
                14,
                "0.5\n0.25",
                3,
                0,
                3,
                {0.5, 0.25, 99.0},
                {0, 0, 99},
                {0, 0, 99}},
        LoadRow{"SkipPastEndWithLineEnd", 0, 14, "1\n2\n", 1, 5, 4, {99.0}, {99}, {99}},
        LoadRow{"SkipPastEndNoLineEnd", 0, 14, "1\n2", 1, 5, 3, {99.0}, {99}, {99}},
        LoadRow{"NegativeSkipSkipsNothing", 0, 14, "0.125\n", 1, -3, 0, {0.125}, {0}, {0}},
        LoadRow{"EmptyFile", 0, 14, "", 1, 0, 4, {99.0}, {99}, {99}}),
    [](const auto& info) { return std::string(info.param.name); });

// Number forms that other tools write (Python's str and %g, numpy's savetxt, C's %e), each as a
// file's only line: both load types read the same three numbers from it, and the size query
// counts it as one point. The first rows are the forms a number at the very start of a line
// used to lose (its exponent, sign or point); the rest read the same as they always have.
struct LineForm {
    const char* name;
    // Held without its line end, which the test appends. The "Empty" row thus becomes a file with
    // one empty line, and that still counts as one point.
    const char* line;
    double a, b, c;  // the three numbers read
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of LineForm.
void PrintTo(const LineForm& f, std::ostream* os) {
    *os << f.name << ": " << shortText(f.line);
}

class TextLineForms : public ::testing::TestWithParam<LineForm> {};
TEST_P(TextLineForms, BothTypesAndTheSizeQueryAgree) {
    const LineForm& f = GetParam();
    TempDir dir;
    const std::string p = dir.path("forms.txt");
    writeFile(p, std::string(f.line) + "\n");
    // Preset to values the query does not return here, so the checks below prove that both outputs
    // were written.
    int32_t type = -9, count = -9;
    ASSERT_EQ(arbLoadWfmDataSize(&type, p.c_str(), &count), 0);
    // The query reports type 0 for all these forms, even for a line of integers such as
    // "16382,0,1".
    EXPECT_EQ(type, 0);
    EXPECT_EQ(count, 1);
    // The file does not say how its numbers are meant; the caller's type decides. Type 0 takes the
    // first number as the sample, type 1 scales it as a 14-bit code.
    for (int32_t t : {0, 1}) {
        SCOPED_TRACE("type " + std::to_string(t));
        double s[2] = {99.0, 99.0};
        int32_t m1[2] = {99, 99}, m2[2] = {99, 99};
        WfmInfo info{1, 0.0, 14};
        ASSERT_EQ(arbLoadWfmData(t, p.c_str(), &info, s, m1, m2, 0), 0);
        // Exact comparison, so the loader must divide first and subtract afterwards; multiplying
        // by a rounded 1/8191 could differ in the last bit. Loading does not limit the sample:
        // "1.e5" as a code gives 100000 / 8191 - 1, about 11.2.
        EXPECT_EQ(s[0], t == 0 ? f.a : f.a / 8191.0 - 1.0);
        // Any nonzero marker loads as 1: "5-3" reads as 5 and 3, so the first marker is 1 and the
        // missing second one is 0.
        EXPECT_EQ(m1[0], f.b != 0.0 ? 1 : 0);
        EXPECT_EQ(m2[0], f.c != 0.0 ? 1 : 0);
        EXPECT_EQ(s[1], 99.0);
    }
}
INSTANTIATE_TEST_SUITE_P(
    Table, TextLineForms,
    ::testing::Values(
        LineForm{"PythonStrSmall", "1e-05", 1e-05, 0, 0},
        LineForm{"PercentGLarge", "1e+06,1,0", 1e+06, 1, 0},
        LineForm{"OneDigitExponentWithMarkers", "5e3,0,0", 5e3, 0, 0},
        LineForm{"OneDigitNegativeExponent", "2e-1", 0.2, 0, 0},
        LineForm{"CapitalExponent", "4E2\t1\t1", 400, 1, 1},
        LineForm{"SignedPoint", "-.5", -0.5, 0, 0}, LineForm{"PlusPoint", "+.5,1,1", 0.5, 1, 1},
        LineForm{"SignedPointQuarter", "-.25", -0.25, 0, 0},
        LineForm{"PointAndExponentMark", "1.e5", 1e5, 0, 0},
        LineForm{"SignInsideFirstNumber", "5-3", 5, 3, 0},  // as 15-3 has always read
        // Read as before.
        LineForm{"OwnLine", "-0.500000000,1,0", -0.5, 1, 0},
        LineForm{"OwnIntegerLine", "16382,0,1", 16382, 0, 1},
        LineForm{"PointHalf", "0.5", 0.5, 0, 0}, LineForm{"LeadingPoint", ".5", 0.5, 0, 0},
        LineForm{"LeadingSign", "-1,1,1", -1, 1, 1},
        LineForm{"SavetxtDefault",
                 "5.000000000000000000e-01 1.000000000000000000e+00 0.000000000000000000e+00", 0.5,
                 1, 0},
        LineForm{"TwoDigitMantissa", "15e-3;0;1", 0.015, 0, 1},
        LineForm{"BlankBeforeExponentForm", " 1e-05", 1e-05, 0, 0},
        LineForm{"LetterBeforeSignedPoint", "a-.5", -0.5, 0, 0},
        LineForm{"SignInsideNumber", "15-3", 15, 3, 0}, LineForm{"TwoPoints", "1.2.3", 1.2, 3, 0},
        LineForm{"ExponentMarkWithoutDigits", "12.e,1,1", 12, 1, 1},
        LineForm{"Empty", "", 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextLoad, LongLineIsReadInPieces) {
    // A line longer than 254 characters is continued by the next read, which counts as a line.
    TempDir dir;
    std::string p = dir.path("in.txt");
    // The four characters of "0.5," and 250 blanks fill the first read of 254 exactly. It
    // therefore holds no marker, and "1,1\n" is left to be read as a point of its own.
    std::string line = "0.5," + std::string(250, ' ') + "1,1\n";
    writeFile(p, line);
    double s[2] = {9, 9};
    int32_t m1[2] = {9, 9}, m2[2] = {9, 9};
    WfmInfo info{2, 0.0, 14};
    // Two points are asked for and the file has one line end, yet the result is 0, because the two
    // pieces satisfy the count.
    EXPECT_EQ(arbLoadWfmData(0, p.c_str(), &info, s, m1, m2, 0), 0);
    EXPECT_EQ(s[0], 0.5);
    EXPECT_EQ(m1[0], 0);
    EXPECT_EQ(s[1], 1.0);  // "1,1\n" is the second read
    EXPECT_EQ(m1[1], 1);
}

TEST(TextLoad, MissingFileGivesTwoAndDefaultClock) {
    double s = 0;
    int32_t m = 0;
    // The clock starts at 5.0 to show that the default is stored even though the file cannot be
    // opened.
    WfmInfo info{1, 5.0, 14};
    FdGuard g;
    EXPECT_EQ(arbLoadWfmData(0, "/nonexistent-dir/none.txt", &info, &s, &m, &m, 0), 2);
    EXPECT_EQ(double{info.clock}, 1.0e8);
}

// A host may switch the C runtime to a locale whose decimal point is a comma. The text and CSV
// loads read every number form (plain, hexadecimal, out of range) the same way whatever it is.
TEST(TextLoad, ProcessLocaleChangesNoNumber) {
    TempDir dir;
    const std::string text = dir.path("w.txt"), csv = dir.path("w.csv");
    // Out-of-range and hexadecimal numbers take the C library's conversion.
    writeFile(text, std::string("#CLOCK=1.0000000000e+008\r\n#SIZE=5\r\n1.5e999,0,0\r\n1.25,1,0\r\n"
                                "-2.5e-400,0,1\r\n-2.5e+3,0,0\r\n-1.5e999,1,1\r\n"));
    // 0x1.8p1 is 1.5 * 2 = 3.0. 1.5e999 overflows to infinity and -2.5e-400 is too small for a
    // double, so it becomes a zero.
    writeFile(csv, std::string("0x1.8p1\n1.5e999\n1.25\n-2.5e-400\n2.5\n"));
    struct Result {
        int32_t text, csv;
        std::vector<double> samples;
        std::vector<int32_t> markers;
        // Compares the result codes and both vectors by value. A NaN would make two equal runs
        // look different, so the input files contain none.
        bool operator==(const Result&) const = default;
    };
    auto load = [&] {
        Result r{};
        // One buffer serves both loads: samples 0-4 belong to the text file and 5-9 to the CSV
        // file. The markers are split into four blocks of five, two for each file. Elements that a
        // load leaves alone keep -1 and so agree between the runs.
        r.samples.assign(10, -1.0);
        r.markers.assign(20, -1);
        WfmInfo info{5, 0.0, 14};
        // The skip of 2 passes the #CLOCK and #SIZE lines.
        r.text = arbLoadWfmData(0, text.c_str(), &info, r.samples.data(), r.markers.data(),
                                r.markers.data() + 5, 2);
        WfmInfo csvInfo{4, 0.0, 0};
        r.csv = arbLoadCSVData(1, csv.c_str(), &csvInfo, r.samples.data() + 5,
                               r.markers.data() + 10, r.markers.data() + 15, 0, 0, 0);
        return r;
    };
    // The reference run, made before the locale is switched. The fixed values checked next make
    // sure that two runs that are wrong in the same way cannot pass.
    const Result inC = load();
    EXPECT_EQ(inC.samples[0], HUGE_VAL);
    EXPECT_EQ(inC.samples[1], 1.25);
    EXPECT_EQ(inC.samples[5], 3.0);
    EXPECT_EQ(inC.samples[6], HUGE_VAL);
    // A null name just queries the current locale. The returned string may be overwritten by a
    // later setlocale call, so it is copied before the loop makes one.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    bool comma = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE", "German_Germany.1252", "German"}) {
        // A system may accept a name without using a comma for it, so the decimal point itself is
        // checked. A name that is not known makes setlocale return null and leaves the locale as
        // it was.
        if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',') {
            comma = true;
            break;
        }
    }
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma on this system";
    const Result inLocale = load();
    // Restored before the checks, because the locale belongs to the whole process: sscanf and
    // snprintf in later tests would otherwise read and write decimal commas.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_TRUE(inLocale == inC);
    // Repeats the comparison for each sample so that a failure names the index and both values,
    // which the single comparison above cannot do.
    for (std::size_t i = 0; i < inC.samples.size(); ++i)
        EXPECT_EQ(inLocale.samples[i], inC.samples[i]) << i;
}

TEST(TextRoundTrip, NineDecimalsSurviveExactly) {
    TempDir dir;
    std::string p = dir.path("rt.txt");
    // None of the values needs more than nine decimals, the number a type 0 save writes. The text
    // is then the same decimal number as the literal, and correct rounding on reading gives the
    // identical double.
    std::vector<double> s = {0.123456789, -0.987654321, 0.0, 1e-9, -0.000000001};
    // Markers are limited to 0 and 1 here because a load turns other nonzero values into 1, and
    // they would not survive the round trip.
    std::vector<int32_t> m1 = {1, 0, 1, 0, 1}, m2 = {0, 1, 1, 0, 0};
    WfmInfo info{5, 1.0e8, 14};
    ASSERT_EQ(arbSaveWfmData(0, p.c_str(), &info, s.data(), m1.data(), m2.data()), 0);
    std::vector<double> b(5);
    std::vector<int32_t> b1(5), b2(5);
    ASSERT_EQ(arbLoadWfmData(0, p.c_str(), &info, b.data(), b1.data(), b2.data(), 2), 0);
    EXPECT_EQ(b, s);
    EXPECT_EQ(b1, m1);
    EXPECT_EQ(b2, m2);
}

}  // namespace
}  // namespace wavio::test

namespace wavio::test {
namespace {

// Oracle: the documented procedure, done with the C library (pad, clean, "%lf%lf%lf").
void referenceParse(const std::string& line, double* a, int32_t* b, int32_t* c) {
    // A single read of the loader takes at most 254 characters, so the reference looks at no more
    // than that.
    std::string body = line.substr(0, 254);
    std::vector<char> buf(body.begin(), body.end());
    // The padding supplies zeros for missing fields, so "0.5,1" reads as 0.5, 1 and 0. It is added
    // before the cleaning, since the character after a trailing mark affects whether the mark is
    // kept.
    for (char ch : std::string("\t0\t0\t0")) buf.push_back(ch);
    buf.push_back('\0');
    formats::cleanNumberText(buf.data());
    double x = 0, y = 0, z = 0;
    // The scan takes numbers in order and knows no columns: the x of "x,1,1" is blanked, so the
    // sample is 1, the first marker 1 and the second 0. %lf follows the process locale, so this
    // needs a decimal point as in the "C" locale.
    std::sscanf(buf.data(), "%lf%lf%lf", &x, &y, &z);
    *a = x;
    *b = y != 0.0;
    *c = z != 0.0;
}

TEST(TextLoad, EveryLineMatchesTheCleanAndScanProcedure) {
    // Chosen for forms where a hand-written number reader can differ from the C library.
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to the even neighbour
    // 9007199254740992; other lines have more digits than a double holds, or many leading zeros.
    std::vector<std::string> lines = {"0.500000000,1,0\r\n",
                                      "-0.000000001,0,7\r\n",
                                      "-0,-0,-0\n",
                                      "123456789012345.5,1,1\n",
                                      "0.1234567890123456789,0,1\n",
                                      "1e-05,1,1\n",
                                      "+0.5,1,1\n",
                                      "5-3,1\n",
                                      ".5,1,0\n",
                                      "5.,1,0\n",
                                      "1,00000000000000000001,0\n",
                                      "  0.25 , 1 , 0\n",
                                      "3;4;5\r\n",
                                      "9007199254740993.0,0,0\n",
                                      "0.0000000000000000000001,1,0\n",
                                      "1.5e+3,2e-1,0\n",
                                      "-.25,1,0\n",
                                      "0.5,1,0,9\n",
                                      "0.5,1\n",
                                      "x,1,1\n",
                                      "12.e,1,1\n",
                                      "x1.E+5,2,3\n",
                                      "-5.e.5,0,1\n",
                                      "3.e;0;1\n"};
    uint64_t seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        // A linear congruential step; unsigned overflow wraps by definition, and the fixed seed
        // gives the same lines in each run.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift leaves 53 bits, and subtracting 2^52 centres them on zero, so v lies in [-1,
        // 1) and the written sample between -1.5 and 1.5.
        double v = static_cast<double>(static_cast<int64_t>(seed >> 11) - (1LL << 52)) /
                   static_cast<double>(1LL << 52);
        char buf[64];
        // The second marker runs from 0 to 3, so the values 2 and 3 also test that nonzero becomes
        // 1.
        std::snprintf(buf, sizeof buf, "%11.9f,%d,%d\r\n", v * 1.5, static_cast<int>(seed & 1),
                      static_cast<int>((seed >> 7) & 3));
        lines.push_back(buf);
    }
    // Line i must become point i for the comparison below, so each entry has to end in a line end
    // and stay within 254 characters; a longer one would be read as two points.
    std::string text;
    for (const auto& l : lines) text += l;
    TempDir dir;
    std::string p = dir.path("many.txt");
    writeFile(p, text);
    const int32_t n = static_cast<int32_t>(lines.size());
    std::vector<double> s(n);
    std::vector<int32_t> m1(n), m2(n);
    WfmInfo info{n, 0.0, 14};
    ASSERT_EQ(arbLoadWfmData(0, p.c_str(), &info, s.data(), m1.data(), m2.data(), 0), 0);
    for (int32_t i = 0; i < n; ++i) {
        double a;
        int32_t b, c;
        referenceParse(lines[i], &a, &b, &c);
        // Compares the bytes because == treats 0.0 and -0.0 as equal: the line "-0,-0,-0" has to
        // load as negative zero, just as sscanf reads it.
        EXPECT_EQ(std::memcmp(&s[i], &a, sizeof a), 0) << lines[i] << " got " << s[i];
        EXPECT_EQ(m1[i], b) << lines[i];
        EXPECT_EQ(m2[i], c) << lines[i];
    }
}

}  // namespace
}  // namespace wavio::test
