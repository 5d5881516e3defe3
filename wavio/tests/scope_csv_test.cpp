// Oscilloscope CSV import: both exports over layouts, markers, options and line ends.
#include "formats/scope_csv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace wavio::test {
namespace {

// Runs the two CSV import calls, the size query and the load, on small files written to a
// temporary directory, and checks their results, counts, samples, markers and clock. A typical
// test writes a file, calls size(), then calls load() with a capacity and looks for writes past
// the samples it expects. The fixture presets arrays and info structs before each call, so a value
// left alone can be told from a value written. The last tests skip files and compare the value
// scanner directly with strtod.
constexpr double kUntouched = GuardedArrays::kUntouched;
// Preset into both info structs before a call. A clock that still reads 5.0 afterwards shows that
// the import left it alone.
constexpr double kCallerClock = 5.0;

// The input must hold LF ends only, because a CR goes in front of every LF: "1\n" becomes "1\r\n",
// but "1\r\n" would become "1\r\r\n".
std::string withCrLf(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

struct CsvOptions {
    // Layout 1 takes one value per line and layout 3 a time followed by a value. Layout 2 reads
    // like 3 but also derives the clock from the times. The rows below expect 5 to read like 1,
    // and 4 to fail with 11 once a data line is reached.
    int32_t layout = 1;
    // Nonzero demands two marker values from the first data line on. With 0, the first data line
    // gives no markers, and a later line with three values switches them on for itself and the
    // lines after it.
    int32_t markerColumns = 0;
    // Counts raw lines, so blank lines use up the skip too.
    int32_t skipLines = 0;
    // Zero-based field where the first data line starts: with 2, "label,unit,1.5" gives 1.5. Later
    // lines are read from their own start.
    int32_t firstColumn = 0;
};

// Keeps the files, the arrays and both info structs of one test. size() and load() can be called
// repeatedly, since each resets what it is about to check.
class ScopeCsvTest : public ::testing::Test, public GuardedArrays {
  protected:
    std::string write(const std::string& content, const std::string& name = "in.csv") {
        std::string p = dir.path(name);
        writeFile(p, content);
        return p;
    }
    int32_t size(const std::string& p, const CsvOptions& o) {
        FdGuard g;
        // -55 is neither a count expected here nor the -1 of a failed query, so either one must
        // have been written by the call.
        sizeInfo = WfmInfo{-55, kCallerClock, 0};
        // The size query takes the layout by pointer, so it gets a local copy and the caller's
        // options stay const.
        int32_t layout = o.layout;
        return arbLoadCSVDataSize(&layout, p.c_str(), &sizeInfo, o.markerColumns, o.skipLines,
                                  o.firstColumn);
    }
    // Loads into arrays of capacity elements plus guards; pointCount carries the capacity in.
    int32_t load(const std::string& p, const CsvOptions& o, int32_t capacity) {
        FdGuard g;
        // A negative capacity must become 0 here, since converting -3 to size_t would ask for a
        // huge array. The import still receives the negative number through info.
        const std::size_t n = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
        // Refills the arrays before each load. Without it, values from an earlier load in the same
        // test could satisfy the checks of a later one.
        preset(n);
        info = WfmInfo{capacity, kCallerClock, 0};
        return arbLoadCSVData(o.layout, p.c_str(), &info, samples.data(), marker1.data(),
                              marker2.data(), o.markerColumns, o.skipLines, o.firstColumn);
    }
    // Pass the number of samples expected to be stored. The check runs from there to the end of
    // the arrays, guards included, so it catches both a stray write within capacity and one past
    // it. The markers' preset value is 7.
    void expectUntouchedFrom(std::size_t from) {
        for (std::size_t i = from; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i], kUntouched) << "sample " << i << " was written";
            EXPECT_EQ(marker1[i], 7) << "marker1 " << i;
            EXPECT_EQ(marker2[i], 7) << "marker2 " << i;
        }
    }

    TempDir dir;
    // Two structs, so that a load cannot overwrite what the size query reported; one test hands
    // that count on as the load's capacity.
    WfmInfo sizeInfo{}, info{};
};

// ---- layouts, markers, options: each row with LF and with CR LF line ends --------------------

struct CsvRow {
    // Becomes part of a test name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    std::string content;  // LF line ends
    CsvOptions options;
    int32_t result;              // of both exports
    // For a failing row, these are the samples of the lines before the one that failed, as the
    // load does not clear them.
    std::vector<double> stored;  // samples written by the load (all lines when result is 0)
    // A non-empty list needs one entry per stored sample, because the test indexes it alongside
    // them. A marker is 1 for a value other than zero: nan and 1e-300 give 1, while 0 and -0 give
    // 0.
    std::vector<int32_t> m1 = {}, m2 = {};  // markers written (empty: all 0)
};

// Printed in the parameter listing and in failures.
void PrintTo(const CsvRow& c, std::ostream* os) {
    *os << c.name << " -> result " << c.result;
}

class ScopeCsvRows : public ScopeCsvTest,
                     public ::testing::WithParamInterface<std::tuple<CsvRow, bool>> {};

// Both calls must return the same code for the same file, and the expected values do not depend on
// the line ends.
TEST_P(ScopeCsvRows, SizeQueryAndLoadAgree) {
    const auto& [row, crlf] = GetParam();
    const std::string p = write(crlf ? withCrLf(row.content) : row.content);
    const auto n = static_cast<int32_t>(row.stored.size());

    EXPECT_EQ(size(p, row.options), row.result);
    // A failed query reports -1. The unary plus hands the macro a plain value instead of a
    // reference to the struct member.
    EXPECT_EQ(+sizeInfo.pointCount, row.result == 0 ? n : -1);

    // The load gets room for a few more samples, so a failing row shows what it wrote.
    EXPECT_EQ(load(p, row.options, n + 8), row.result);
    // Success replaces the capacity with the number of lines read; failure leaves the n + 8 passed
    // in.
    EXPECT_EQ(+info.pointCount, row.result == 0 ? n : n + 8);
    for (std::size_t i = 0; i < row.stored.size(); ++i) {
        EXPECT_EQ(samples[i], row.stored[i]) << "sample " << i;
        // A stored sample gets 0 in both marker arrays even while markers are off, so an empty
        // list means zeros here and not the preset 7.
        EXPECT_EQ(marker1[i], row.m1.empty() ? 0 : row.m1[i]) << "marker1 " << i;
        EXPECT_EQ(marker2[i], row.m2.empty() ? 0 : row.m2[i]) << "marker2 " << i;
    }
    expectUntouchedFrom(row.stored.size());
    EXPECT_EQ(+info.clock, kCallerClock);  // none of these rows is layout 2
}

// Some rows rest on a running state. In markers_stay_on, "2,0,1" switches markers on, so the lone
// "3" after it fails with 11 and two samples remain. In layout_3_three_values_switch_markers_on,
// the line "1,2,1" switches them on but lacks the fourth value it now needs. Long lines are read
// in pieces of 254 characters: 253 spaces and "7" fill one piece, so the "8" behind them counts as
// a line of its own.
const CsvRow kRows[] = {
    {"single_column", "1.5\n-2\n3e-1\n", {}, 0, {1.5, -2, 0.3}},
    {"blank_and_tab_lines_ignored", "1\n\n2\n\tjunk, 9\n\n3\n", {}, 0, {1, 2, 3}},
    {"space_started_lines_read", " 4\n  5\n", {}, 0, {4, 5}},
    {"last_line_without_end_unused", "1\n2\n3", {}, 0, {1, 2}},
    {"layout_5", "7\n8\n", {.layout = 5}, 0, {7, 8}},
    {"markers_switch_on_at_first_3_value_line",
     "1,1,1\n2,1,0\n3,0,1\n",
     {},
     0,
     {1, 2, 3},
     {0, 1, 0},
     {0, 0, 1}},
    {"marker_columns_read_from_the_first_line",
     "1,1,1\n2,1,0\n3,0,1\n",
     {.markerColumns = 1},
     0,
     {1, 2, 3},
     {1, 1, 0},
     {1, 0, 1}},
    {"marker_values", "1,nan,0\n2,-0,1e-300\n", {.markerColumns = 1}, 0, {1, 2}, {1, 0}, {0, 1}},
    {"markers_stay_on", "1\n2,0,1\n3\n", {}, 11, {1, 2}, {0, 0}, {0, 1}},
    {"layout_3_time_and_value", "0,1.5\n1e-6,2.5\n", {.layout = 3}, 0, {1.5, 2.5}},
    {"layout_3_markers",
     "0,1,1,0\n1,2,0,1\n2,3,1,1,99\n",
     {.layout = 3, .markerColumns = 1},
     0,
     {1, 2, 3},
     {1, 0, 1},
     {0, 1, 1}},
    {"layout_3_three_values_switch_markers_on", "0,1\n1,2,1\n", {.layout = 3}, 11, {1}},
    {"layout_1_two_values", "1\n2,3\n4\n", {}, 11, {1}},
    {"layout_3_one_value", "0,1\n1\n", {.layout = 3}, 11, {1}},
    {"unknown_layout", "1\n", {.layout = 4}, 11, {}},
    {"unknown_layout_without_data_lines", "\n\t1\n", {.layout = 4}, 0, {}},
    {"skip_lines", "header\n\"anything\", goes;\n1\n2\n", {.skipLines = 2}, 0, {1, 2}},
    {"skipped_lines_count_even_when_blank", "\n\n1\n2\n", {.skipLines = 2}, 0, {1, 2}},
    {"first_column", "label,unit,1.5\n2\n", {.firstColumn = 2}, 0, {1.5, 2}},
    {"first_column_applies_to_the_first_line_only",
     "t,0,1\n1,2\n",
     {.layout = 3, .firstColumn = 1},
     0,
     {1, 2}},
    {"first_column_missing", "1,2\n3\n", {.firstColumn = 2}, 11, {}},
    {"first_line_not_a_number", "abc\n1\n", {}, 11, {}},
    {"first_line_empty_field", "1,,2\n3\n", {}, 11, {}},
    {"first_line_number_prefix", "1.5V\n2\n", {}, 0, {1.5, 2}},
    {"first_line_spaces_dropped", "1 2,3\n4,5\n", {.layout = 3}, 0, {3, 5}},
    {"first_line_trailing_separator", "1,\n2\n", {}, 0, {1, 2}},
    {"first_line_tab_separated", "0\t1\n1\t2\n", {.layout = 3}, 0, {1, 2}},
    {"first_line_short_of_values", "5\n1,2\n", {.layout = 3}, 0, {0, 2}},
    {"later_separators", "0,1\n1\t2\n2 , 3\n3,,4\n", {.layout = 3}, 0, {1, 2, 3, 4}},
    {"later_text_after_the_numbers", "1\n2abc\n", {}, 0, {1, 2}},
    {"later_line_not_a_number", "1\nx\n", {}, 11, {1}},
    {"later_line_only_separators", "1\n , \n", {}, 11, {1}},
    {"number_forms", "1\n0x10\ninf\n-1e999\n+.5\n", {}, 0, {1, 16, HUGE_VAL, -HUGE_VAL, 0.5}},
    {"long_line_continues_as_a_new_line",
     "1\n" + std::string(253, ' ') + "7" + "8\n",
     {},
     0,
     {1, 7, 8}},
    {"piece_of_254_then_line_end", std::string(253, ' ') + "5\n6\n", {}, 0, {5, 6}},
    {"piece_of_253_and_line_end", std::string(252, ' ') + "5\n6\n", {}, 0, {5, 6}},
    {"zero_byte_ends_the_text", std::string("1\n2\0,3\n", 7), {}, 0, {1, 2}},
};

// Combine pairs each row with false and true, so a new row is tested with both kinds of line end
// without further code.
INSTANTIATE_TEST_SUITE_P(ScopeCsv, ScopeCsvRows,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Bool()),
                         [](const auto& info) {
                             // Gives names such as single_column_lf and single_column_crlf.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_crlf" : "_lf");
                         });

// ---- the oscilloscope convention
// ------------------------------------------------------------------

const std::string kScopeFile =
    "\"Record Length\",2500,Points,-1.25e-05,0.04\n"
    "\"Sample Interval\",1e-08,s,-1.249e-05,0.08\n"
    "\"Trigger Point\",1250,Samples,-1.248e-05,-0.12\n"
    ",,,-1.247e-05,0.16\n"
    ",,,-1.246e-05,0.2\n";

// The quoted label on the first line makes the reader start after the third comma of each line,
// which leaves a time and a value: -1.25e-05 and 0.04 on the first.
TEST_F(ScopeCsvTest, OscilloscopeFileLayout2) {
    for (bool crlf : {false, true}) {
        const std::string p = write(crlf ? withCrLf(kScopeFile) : kScopeFile);
        CsvOptions o{.layout = 2};
        ASSERT_EQ(size(p, o), 0);
        EXPECT_EQ(+sizeInfo.pointCount, 5);
        EXPECT_EQ(+sizeInfo.clock, 1.0e7);  // provisional
        ASSERT_EQ(load(p, o, 5), 0);
        EXPECT_EQ(+info.pointCount, 5);
        EXPECT_EQ(samples[0], 0.04);
        EXPECT_EQ(samples[2], -0.12);
        EXPECT_EQ(samples[4], 0.2);
        // Written as the same subtraction and division the load has to do, because rounding keeps
        // the result from being exactly 1e8 and EXPECT_EQ compares exactly.
        EXPECT_EQ(+info.clock, 1.0 / (-1.249e-05 - -1.25e-05));
        expectUntouchedFrom(5);
    }
}

TEST_F(ScopeCsvTest, OscilloscopeFileLayout1FailsAtTheSecondLine) {
    const std::string p = write(kScopeFile);
    // After the third comma each line holds two values. The first data line may have extra ones,
    // but a later line in layout 1 needs one value, or three with markers, so the second line
    // gives 11.
    EXPECT_EQ(size(p, CsvOptions{}), 11);
    EXPECT_EQ(+sizeInfo.pointCount, -1);
    EXPECT_EQ(load(p, CsvOptions{}, 5), 11);
    EXPECT_EQ(samples[0], -1.25e-05);  // first line: its first value
    expectUntouchedFrom(1);
}

// The label counts in any letter case and even on a skipped line, but only with its opening quote.
// Once it is seen, a line with fewer than three commas fails with 11.
TEST_F(ScopeCsvTest, RecordLengthLabel) {
    struct Row {
        const char* name;
        std::string content;
        int32_t result;
        std::vector<double> stored;
    } rows[] = {
        {"any_case", "\"RECORD length\",1,x,0,1\n,,,1,2\n", 0, {1, 2}},
        {"on_a_skipped_line", "\"Record Length\",junk\n,,,0,1\n,,,1,2\n", 0, {1, 2}},
        {"needs_the_quote", "Record Length,1,x,0,1\n", 11, {}},
        {"later_line_with_fewer_than_three_commas", "\"Record Length\",1,x,0,1\n1,2\n", 11, {1}},
        {"first_line_with_fewer_than_three_commas", "\"Record Length\",1\n", 11, {}},
    };
    for (const Row& r : rows) {
        const std::string p = write(r.content, r.name);
        // The comparison converts to 1 for the row whose label is to be skipped and to 0 for the
        // others.
        const CsvOptions o{.layout = 3, .skipLines = std::string(r.name) == "on_a_skipped_line"};
        EXPECT_EQ(size(p, o), r.result) << r.name;
        EXPECT_EQ(load(p, o, 8), r.result) << r.name;
        for (std::size_t i = 0; i < r.stored.size(); ++i) EXPECT_EQ(samples[i], r.stored[i]);
        expectUntouchedFrom(r.stored.size());
    }
}

// ---- layout 2: the clock ------------------------------------------------------------------------

TEST_F(ScopeCsvTest, Layout2Clock) {
    const std::string data = "0.5,1\n0.75,2\n1.0,3\n";
    struct Row {
        int32_t skipLines;
        std::string content;
        // The line counter starts at 0 and includes skipped lines. The size query sets its
        // provisional clock only when an accepted line has counter 1: skipping 2 leaves counters
        // 2, 3 and 4, so the caller's clock stays.
        double sizeClock;
    } rows[] = {
        {0, data, 1.0e7},
        {1, "t,v\n" + data, 1.0e7},               // the first data line has line counter 1
        {2, "t,v\nunit\n" + data, kCallerClock},  // no accepted line has counter 1
    };
    for (const Row& r : rows) {
        const std::string p = write(r.content);
        const CsvOptions o{.layout = 2, .skipLines = r.skipLines};
        ASSERT_EQ(size(p, o), 0);
        EXPECT_EQ(+sizeInfo.pointCount, 3);
        EXPECT_EQ(+sizeInfo.clock, r.sizeClock) << "skip " << r.skipLines;
        ASSERT_EQ(load(p, o, 3), 0);
        // The load uses the first two data lines whatever their counters are. Times of 0.5 and
        // 0.75 are exact in binary, so the clock is exactly 4.
        EXPECT_EQ(+info.clock, 4.0) << "skip " << r.skipLines;  // 1 / (0.75 - 0.5)
        EXPECT_EQ(samples[2], 3.0);
    }
    // One data line: no clock from the load.
    const std::string p = write("0.5,1\n");
    ASSERT_EQ(load(p, CsvOptions{.layout = 2}, 1), 0);
    EXPECT_EQ(+info.clock, kCallerClock);
}

TEST_F(ScopeCsvTest, Layout2EqualTimes) {
    const std::string p = write("1e-6,1\n1e-6,2\n2e-6,3\n");
    const CsvOptions o{.layout = 2};
    ASSERT_EQ(size(p, o), 0);  // the size query does not look at the times
    EXPECT_EQ(+sizeInfo.pointCount, 3);
    // Two equal times give an interval of zero and so no usable rate. The load fails at the second
    // line and never reaches the third.
    EXPECT_EQ(load(p, o, 3), 11);
    EXPECT_EQ(+info.pointCount, 3);  // unchanged
    EXPECT_EQ(+info.clock, kCallerClock);
    EXPECT_EQ(samples[0], 1.0);
    EXPECT_EQ(samples[1], 2.0);  // stored before the clock check
    expectUntouchedFrom(2);
}

// ---- counts, bounds and failures ---------------------------------------------------------------

TEST_F(ScopeCsvTest, FewerLinesThanSkipLines) {
    const std::string p = write("a\nb\n");
    const CsvOptions o{.skipLines = 5};
    EXPECT_EQ(size(p, o), 0);
    // The count is the lines present minus the lines to skip, 2 - 5 = -3, and the call still
    // returns 0. A caller must therefore test the count as well as the result before sizing arrays
    // from it.
    EXPECT_EQ(+sizeInfo.pointCount, -3);
    EXPECT_EQ(load(p, o, -3), 0);
    EXPECT_EQ(+info.pointCount, -3);
    expectUntouchedFrom(0);
}

TEST_F(ScopeCsvTest, LoadStopsAtTheCountTheSizeQueryReported) {
    const std::string p = write("1\n2\n3\n");
    ASSERT_EQ(size(p, CsvOptions{}), 0);
    ASSERT_EQ(+sizeInfo.pointCount, 3);
    writeFile(p, std::string("1\n2\n3\n4\n5\n"));  // the file grew in between
    // The count passed in is the bound: the fourth line does not fit, so the load returns 11 after
    // storing three samples and leaves the count at 3.
    EXPECT_EQ(load(p, CsvOptions{}, sizeInfo.pointCount), 11);
    EXPECT_EQ(+info.pointCount, 3);
    EXPECT_EQ(samples[2], 3.0);
    expectUntouchedFrom(3);

    EXPECT_EQ(load(p, CsvOptions{}, 5), 0);
    EXPECT_EQ(+info.pointCount, 5);
}

TEST_F(ScopeCsvTest, LoadWithoutACountInInfoReadsEveryDataLine) {
    // A fresh WfmInfo (count 0) passes no bound in: the lines decide.
    const std::string p = write("1\n2\n3\n");
    std::vector<double> s(3, 9.0);
    std::vector<int32_t> m1(3, 9), m2(3, 9);
    WfmInfo fresh{0, 0.0, 0};
    // With a count of 0 nothing limits the writes, so the arrays must have room for each data line
    // of the file. Here that is exactly three, and these vectors have no guards behind them.
    EXPECT_EQ(arbLoadCSVData(1, p.c_str(), &fresh, s.data(), m1.data(), m2.data(), 0, 0, 0), 0);
    EXPECT_EQ(+fresh.pointCount, 3);
    EXPECT_EQ(s, (std::vector<double>{1.0, 2.0, 3.0}));
}

TEST_F(ScopeCsvTest, MissingFile) {
    const std::string p = dir.path("absent.csv");
    EXPECT_EQ(size(p, CsvOptions{}), WAVIO_ERR_OPEN);
    // The size query reports -1 even when the file cannot be opened, whereas the load below keeps
    // the caller's count of 2.
    EXPECT_EQ(+sizeInfo.pointCount, -1);
    EXPECT_EQ(load(p, CsvOptions{}, 2), WAVIO_ERR_OPEN);
    EXPECT_EQ(+info.pointCount, 2);
    expectUntouchedFrom(0);
}

TEST_F(ScopeCsvTest, ReadErrorEndsTheCall) {
    const std::string p = readErrorPath();
    // A failed read must not pass for the end of the file, which would look like a successful
    // import of no lines.
    EXPECT_EQ(size(p, CsvOptions{}), WAVIO_ERR_READ);
    EXPECT_EQ(+sizeInfo.pointCount, -1);
    EXPECT_EQ(load(p, CsvOptions{}, 2), WAVIO_ERR_READ);
    EXPECT_EQ(+info.pointCount, 2);
    expectUntouchedFrom(0);
}

TEST_F(ScopeCsvTest, OptionsUseTheirLow16Bits) {
    const std::string p = write("h1\nh2\n1,1,0\n2,0,1\n");
    // skipLines 0x10002 is 2; markerColumns 0x10000 is 0 (markers only from the second line).
    const CsvOptions o{.markerColumns = 0x10000, .skipLines = 0x10002};
    ASSERT_EQ(size(p, o), 0);
    EXPECT_EQ(+sizeInfo.pointCount, 2);
    ASSERT_EQ(load(p, o, 2), 0);
    EXPECT_EQ(samples[0], 1.0);
    // The file has a 1 in this place. It would show up here if 0x10000 counted as nonzero and
    // switched markers on from the first line.
    EXPECT_EQ(marker1[0], 0);
    EXPECT_EQ(marker2[1], 1);
    // firstColumn 0x10001 is 1.
    const std::string q = write("x,4\n5\n", "q.csv");
    ASSERT_EQ(load(q, CsvOptions{.firstColumn = 0x10001}, 2), 0);
    EXPECT_EQ(samples[0], 4.0);
}

TEST_F(ScopeCsvTest, NegativeOptions) {
    const std::string p = write("1\n2\n");
    // A negative skipLines skips nothing (and shifts nothing); a negative firstColumn names no
    // field.
    const CsvOptions skip{.skipLines = -3};
    ASSERT_EQ(size(p, skip), 0);
    // Subtracting the negative skip from the line count would give 2 + 3 = 5.
    EXPECT_EQ(+sizeInfo.pointCount, 2);
    ASSERT_EQ(load(p, skip, 2), 0);
    EXPECT_EQ(samples[0], 1.0);
    EXPECT_EQ(samples[1], 2.0);
    expectUntouchedFrom(2);
    EXPECT_EQ(size(p, CsvOptions{.firstColumn = -1}), 11);
    // The low 16 bits of 0xFFFF read as a signed number are -1, so this fails in the same way as
    // -1 itself.
    EXPECT_EQ(load(p, CsvOptions{.firstColumn = 0xFFFF}, 2), 11);
    expectUntouchedFrom(0);
}

// CR LF pairs split by the reader's buffer fills read as LF just the same. The first data line
// ends in a comma, which opens no further field only when the line end directly follows it.
TEST_F(ScopeCsvTest, CrLfAcrossBufferFills) {
    std::string lf;
    // With CR LF these lines take 21843 * 3 = 65529 bytes and "hh" takes 4 more, so "7" is byte
    // 65533, its comma 65534, the CR 65535 and the LF 65536. Changing any line ahead of "7," moves
    // the split.
    for (int i = 0; i < 21843; ++i) lf += "h\n";
    lf += "hh\n";  // with CR LF, the CR of the first data line is byte 65535
    lf += "7,\n";
    for (int i = 0; i < 30000; ++i) {
        char line[16];
        // Five digits give all these lines the same length, and the leading zeros do not change
        // the value: "00012" reads as 12.
        std::snprintf(line, sizeof line, "%05d\n", i);
        lf += line;
    }
    const std::string crlf = withCrLf(lf);
    // Confirms that the CR sits at byte 65535; otherwise the test could pass without ever
    // splitting the pair.
    ASSERT_EQ(crlf.substr(65533, 5), "7,\r\n0");
    for (const std::string& content : {lf, crlf}) {
        const std::string p = write(content);
        // The 21843 short lines plus "hh", which leaves "7," as the first data line and 30001 data
        // lines in all.
        const CsvOptions o{.skipLines = 21844};
        ASSERT_EQ(size(p, o), 0);
        ASSERT_EQ(+sizeInfo.pointCount, 30001);
        ASSERT_EQ(load(p, o, 30001), 0);
        ASSERT_EQ(samples[0], 7.0);
        for (int i = 0; i < 30000; ++i) ASSERT_EQ(samples[i + 1], i) << i;
        expectUntouchedFrom(30001);
    }
}

// ---- the value scanner against strtod ----------------------------------------------------------

// Reference: commas, spaces and tabs become spaces, then up to four strtod conversions, each
// after white space, as sscanf's "%lg" skips it.
int referenceScan(std::string text, double x[4]) {
    for (char& c : text)
        if (c == ',' || c == '\t') c = ' ';
    const char* p = text.c_str();
    int m = 0;
    while (m < 4) {
        while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
        // Text with nothing but separators gives -1, while text that does not start with a number
        // gives 0, as sscanf tells EOF from a failed match.
        if (*p == '\0') return m == 0 ? -1 : m;
        char* end = nullptr;
        double v = std::strtod(p, &end);
        // strtod leaves end at p when it converts nothing. The values found so far still count, so
        // "2abc" gives one.
        if (end == p) return m;
        x[m++] = v;
        // Going on right behind the number needs no separator: "1..2" splits into "1." and ".2",
        // and "1-2" into 1 and -2.
        p = end;
    }
    return m;
}

TEST(ScopeCsvScan, MatchesStrtodOnRandomLines) {
    std::mt19937 rng(20240607);
    // The digits 0 to 5 appear twice to make numbers more likely, and the letters can form
    // exponents, inf, nan and hexadecimal forms.
    const char alphabet[] = "0123456789012345.eE+-, \tinfaxp";
    for (int n = 0; n < 200000; ++n) {
        std::string text;
        const int len = 1 + static_cast<int>(rng() % 24);
        // The - 1 keeps the array's closing zero byte out of the choice, as it would end the text
        // early for strtod.
        for (int i = 0; i < len; ++i) text += alphabet[rng() % (sizeof alphabet - 1)];
        double got[4] = {0, 0, 0, 0}, want[4] = {0, 0, 0, 0};
        const int m = formats::csv::scanValues(text.c_str(), text.c_str() + text.size(), got);
        ASSERT_EQ(m, referenceScan(text, want)) << "'" << text << "'";
        for (int i = 0; i < m; ++i) {
            // A NaN never equals itself and its bits may differ between two correct parsers, so
            // only its kind is compared.
            if (std::isnan(want[i])) {
                ASSERT_TRUE(std::isnan(got[i])) << "'" << text << "'";
            } else {
                // Comparing bytes also tells -0 from 0, which == would treat as equal.
                ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(double)), 0)
                    << "'" << text << "' value " << i << ": " << got[i] << " vs " << want[i];
            }
        }
    }
}

// Numbers as programs print them, around the limits of the exact short path (19 digits, a
// mantissa of 2^53, powers of ten up to 22) and far beyond.
TEST(ScopeCsvScan, MatchesStrtodOnPrintedNumbers) {
    std::mt19937_64 rng(77);
    const char* formats[] = {"%.*e", "%.*f", "%.*g", "%.*E"};
    for (int n = 0; n < 300000; ++n) {
        uint64_t bits = rng();
        double v;
        switch (n % 4) {
            case 0:
                std::memcpy(&v, &bits, sizeof v);
                break;  // any double
            case 1:
                v = static_cast<double>(bits >> (rng() % 64));
                break;  // integers near 2^53
            case 2:
                // The shift by 11 leaves 53 bits, which a double holds exactly; ldexp then scales
                // them by a power of two down to 2^-119.
                v = std::ldexp(static_cast<double>(bits >> 11), -static_cast<int>(rng() % 120));
                break;
            default:
                // Gives -1 to 1 in steps of a millionth, the kind of value a sample file holds.
                v = static_cast<double>(static_cast<int64_t>(bits % 2000001) - 1000000) * 1e-6;
        }
        // Random bits in case 0 can form infinities and NaNs, which are not printed as digits.
        if (!std::isfinite(v)) continue;
        // The longest text comes from %f near 1.8e308: 309 digits, a sign, a point and up to 23
        // decimals, 334 characters in all.
        char text[512];
        std::snprintf(text, sizeof text, formats[rng() % 4], static_cast<int>(rng() % 24), v);
        double got[4] = {0, 0, 0, 0}, want[4] = {0, 0, 0, 0};
        const std::size_t len = std::strlen(text);
        ASSERT_EQ(formats::csv::scanValues(text, text + len, got), referenceScan(text, want))
            << text;
        ASSERT_EQ(std::memcmp(&got[0], &want[0], sizeof(double)), 0) << text;
    }
    // Fixed cases on both sides of each limit. 9007199254740993 is 2^53 + 1, which no double
    // holds, so it must round to the even neighbour 9007199254740992. 1e22 is an exact double and
    // 1e23 is not.
    for (const char* text :
         {"9007199254740993", "9007199254740992e-22", "1234567890123456789", "12345678901234567890",
          "0.1e-22", "1e22", "1e23", "123e-22", "4.9406564584124654e-324", "1.7976931348623157e308",
          "-0.0e5", "00000000000000000000001.5", "0x1.8p1", "0X.8"}) {
        double got[4] = {0, 0, 0, 0}, want[4] = {0, 0, 0, 0};
        const std::size_t len = std::strlen(text);
        ASSERT_EQ(formats::csv::scanValues(text, text + len, got), referenceScan(text, want))
            << text;
        ASSERT_EQ(std::memcmp(&got[0], &want[0], sizeof(double)), 0) << text;
    }
}

TEST(ScopeCsvScan, EdgeForms) {
    struct Row {
        // An incomplete exponent is not part of the number: "1e" and "1e+" give 1, and the rest
        // ends the scan.
        const char* text;
        // -1 for nothing but separators, 0 for text that is no number, otherwise the count of
        // values, which stops at 4 even for "1,2,3,4,5".
        int m;
        // Checked only when m is above 0. A number too small for a double still counts: 1e-400 is
        // one value, 0, while 4e-320 survives as a subnormal.
        double x0;
    } rows[] = {
        {"", -1, 0},        {" , \t", -1, 0},      {"x", 0, 0},         {"1e", 1, 1},
        {"1e+", 1, 1},      {"+-1", 0, 0},         {"-", 0, 0},         {".", 0, 0},
        {"1e-400", 1, 0.0}, {"4e-320", 1, 4e-320}, {"0x1p-2", 1, 0.25}, {"-0x10", 1, -16},
        {"1..2", 2, 1},     {"1-2", 2, 1},         {"1,2,3,4,5", 4, 1}, {"  -.5e1", 1, -5},
    };
    for (const Row& r : rows) {
        double x[4] = {0, 0, 0, 0};
        const std::string t = r.text;
        EXPECT_EQ(formats::csv::scanValues(t.c_str(), t.c_str() + t.size(), x), r.m) << r.text;
        if (r.m > 0) {
            EXPECT_EQ(x[0], r.x0) << r.text;
        }
    }
}

}  // namespace
}  // namespace wavio::test
