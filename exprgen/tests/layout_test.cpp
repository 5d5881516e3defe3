// Entry, text layout, line clean-up, range statements and the two passes.
#include <clocale>
#include <limits>
#include <ostream>
#include <string>

#include "entry.h"
#include "test_support.h"

namespace exprgen::test {
namespace {

using Layout = EngineTest;

// Checks how a text is split into lines, cleaned and searched for range statements before and
// while it runs, partly through whole equations and partly by calling cleanLine,
// parseRangeStatement and truncToIndex directly. Small helpers build texts of an exact line length
// or line-feed count, so that the table rows can sit right at a limit and one step past it. A
// first pass looks at the range statements and the sample count, and the second compiles and runs
// the lines, so errors of the first win over those of the second.
std::string repeat(char c, int n) {
    return std::string(static_cast<size_t>(n), c);
}

// A statement of exactly n characters that evaluates to a small value: "0" padded with "+0".
std::string statementOfLength(int n) {
    // The text grows by two characters and so keeps an odd length; an even n is reached with one
    // leading blank. For 58 the loop stops at 57 and the blank completes it, while 61 is met
    // exactly. n has to be at least 1.
    std::string s = "0";
    while (static_cast<int>(s.size()) + 2 <= n) s += "+0";
    if (static_cast<int>(s.size()) < n) s.insert(s.begin(), 1, ' ');  // blanks count too
    return s;
}

TEST_F(Layout, EmptyTextGives10001AndLeavesLine) {
    Waveform wave(4);
    // The line starts at a recognisable value because error 10001 must leave it alone, for an
    // empty text as well as for a null pointer.
    int32_t error = -1, line = 4711;
    EXPECT_EQ(arbMakeWfmEqu("", wave.count, wave.data(), wave.marker1.data(), wave.marker2.data(),
                            &error, &line),
              1);
    EXPECT_EQ(error, 10001);
    EXPECT_EQ(line, 4711);
    EXPECT_EQ(arbMakeWfmEqu(nullptr, wave.count, wave.data(), wave.marker1.data(),
                            wave.marker2.data(), &error, &line),
              1);
    EXPECT_EQ(error, 10001);
    EXPECT_EQ(line, 4711);
}

struct LimitCase {
    const char* name;
    std::string text;
    int32_t result, error, line;
};

// Printed in the parameter listing and in failures.
void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name << " -> result " << c.result << " error " << c.error << " line " << c.line;
}

class LayoutLimits : public EngineTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LayoutLimits, Table) {
    const LimitCase& c = GetParam();
    Waveform wave(10);
    const Result r = runEquation(c.text, wave);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.line, c.line);
}

// The text has n line feeds and therefore n + 1 lines, the first of which is the range.
std::string lineFeeds(int n) {
    return "range(0,10us)" + repeat('\n', n);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutLimits,
    ::testing::Values(
        LimitCase{"line60", "range(0,10us)\n" + statementOfLength(60) + "\nx", 0, 0, 5},
        LimitCase{"line61", "range(0,10us)\n" + statementOfLength(61) + "\nx", 1, 10003, 2},
        LimitCase{"firstLine61", repeat(' ', 48) + "range(0,10us)\nx", 1, 10003, 1},
        LimitCase{"final58", "range(0,10us)\n" + statementOfLength(58), 0, 0, 4},
        LimitCase{"final59", "range(0,10us)\n" + statementOfLength(59), 1, 10003, 2},
        LimitCase{"feeds99", lineFeeds(99), 0, 0, 102},
        LimitCase{"feeds100", lineFeeds(100), 1, 10002, 0},
        LimitCase{"feeds150", lineFeeds(150), 1, 10002, 0},
        // An overlong line met by the scan wins over the line-feed count, also past line 100.
        LimitCase{"longAfter100", lineFeeds(100) + repeat('x', 70), 1, 10003, 101},
        LimitCase{"longBefore100", "range(0,10us)\n" + repeat('x', 70) + lineFeeds(120), 1, 10003,
                  2},
        // The carriage return is a character of its line.
        LimitCase{"crlf", "range(0,10us)\r\nx\r\n", 1, 9921, 2},
        LimitCase{"noFeed", "range(0,1ms)", 1, 9920, 1},
        LimitCase{"finalLineRuns", "range(0,10us)\nx", 0, 0, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Layout, FinalLineOf58RunsAndIsWritten) {
    Waveform wave(10);
    const std::string s = statementOfLength(58);
    // Guards the helper: a shorter line would pass without testing the limit.
    ASSERT_EQ(s.size(), 58u);
    EXPECT_EQ(runEquation("range(0,10us)\n" + s, wave).result, 0);
}

TEST_F(Layout, CleanLineDropsBlanksCommentsAndLowerCases) {
    // The array has the full slot size, the form in which cleanLine receives a line. Blanks go
    // even inside words and numbers, so 1 0MS becomes 10MS, and the comment is cut, which leaves
    // 13 characters.
    char slot[detail::kLineSlotSize] = " Ran ge(\t0 , 1 0MS ) # Note";
    detail::CleanLine cl;
    detail::cleanLine(slot, cl);
    EXPECT_STREQ(cl.typed, "Range(0,10MS)");
    EXPECT_STREQ(cl.lower, "range(0,10ms)");
    EXPECT_EQ(cl.length, 13);

    char comment[detail::kLineSlotSize] = "   # only a comment";
    // The same CleanLine is used again, so length 0 also shows that nothing of the previous line
    // is kept.
    detail::cleanLine(comment, cl);
    EXPECT_EQ(cl.length, 0);

    // The X ends the hexadecimal escape because it is no hex digit, so the text is three bytes:
    // 0xC4, X and the carriage return.
    char high[detail::kLineSlotSize] = "\xC4X\r";
    detail::cleanLine(high, cl);
    EXPECT_STREQ(cl.lower, "\xC4x\r");  // only A-Z change, the carriage return stays
}

TEST_F(Layout, LowerCasingIgnoresTheHostLocale) {
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    // The name is copied because a later setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string saved = previous != nullptr ? previous : "C";
    std::setlocale(LC_CTYPE, "C.UTF-8");
    char slot[detail::kLineSlotSize] = "SIN(W)\xC9";
    detail::CleanLine cl;
    detail::cleanLine(slot, cl);
    EXPECT_STREQ(cl.lower, "sin(w)\xC9");
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST_F(Layout, BlanksCommentsAndCaseDoNotChangeTheResult) {
    Waveform a(10), b(10);
    ASSERT_EQ(runEquation("range(0,10us)\nsin(w)*0.5", a).result, 0);
    // The second text spreads the same equation over blanks, tabs, comments and capitals; even 0 .
    // 5 has to join up to 0.5. The samples are then compared for exact equality.
    ASSERT_EQ(
        runEquation("# heading\n   \n\t\nRan ge( 0 , 1 0 us )\nSIN ( W ) * 0 . 5 # note", b).result,
        0);
    EXPECT_EQ(a.samples, b.samples);
}

struct RangeCase {
    const char* name;
    const char* text;  // as typed, after clean-up
    // When this is false, start and end are not compared, so their values in the row have no
    // meaning.
    bool valid;
    double start, end;
};

// Printed in the parameter listing and in failures.
void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name << ": " << shortText(c.text) << (c.valid ? " valid" : " invalid");
}

class RangeStatements : public EngineTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeStatements, Table) {
    const RangeCase& c = GetParam();
    double start = -1.0, end = -1.0;
    const bool valid = detail::parseRangeStatement(c.text, start, end);
    EXPECT_EQ(valid, c.valid);
    if (c.valid) {
        // Compared as bit patterns because the rows also fix the order of the roundings in the
        // number parser.
        EXPECT_EQ(bits(start), bits(c.start));
        EXPECT_EQ(bits(end), bits(c.end));
    }
}

// The rows mark the edges of the accepted form. An empty start means 0, but an empty end is
// refused; .5ms is refused and +.5ms accepted; 1e-12 passes and a third exponent digit does not. A
// unit cannot follow an exponent and has to be in lower case, although RANGE and E may be
// capitals. The end must be greater than the start, so 1ms,1ms fails. Text after the closing
// bracket is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeStatements,
    ::testing::Values(RangeCase{"plain", "range(0,10us)", true, 0.0, 10.0 * 1e-6},
                      RangeCase{"startUs", "range(5us,10us)", true, 5.0 * 1e-6, 10.0 * 1e-6},
                      RangeCase{"emptyStart", "range(,1ms)", true, 0.0, 1.0 * 0.001},
                      RangeCase{"pointStart", "range(.5ms,1ms)", false, 0, 0},
                      RangeCase{"minusZero", "range(-0,1ms)", false, 0, 0},
                      RangeCase{"plusPoint", "range(+.5ms,1ms)", true, 0.5 * 0.001, 0.001},
                      RangeCase{"equal", "range(1ms,1ms)", false, 0, 0},
                      RangeCase{"reversed", "range(2ms,1ms)", false, 0, 0},
                      RangeCase{"exponent", "range(0,1e-3)", true, 0.0, 1.0 * 0.1 * 0.1 * 0.1},
                      RangeCase{"exponentPlus", "range(0,2E+2)", true, 0.0, 2.0 * 10.0 * 10.0},
                      RangeCase{"exponentTwoDigits", "range(0,1e-12)", true, 0.0,
                                [] {
                                    double v = 1.0;
                                    // The exponent is applied as repeated multiplication by 0.1,
                                    // which rounds at each step, so the literal 1e-12 need not
                                    // have the same bits.
                                    for (int k = 0; k < 12; ++k) v *= 0.1;
                                    return v;
                                }()},
                      RangeCase{"exponentThreeDigits", "range(0,1e-123)", false, 0, 0},
                      RangeCase{"exponentNoDigit", "range(0,1e)", false, 0, 0},
                      RangeCase{"unitAfterExponent", "range(0,1e-3ms)", false, 0, 0},
                      RangeCase{"upperUnit", "range(0,1MS)", false, 0, 0},
                      RangeCase{"upperWord", "RANGE(0,1ms)", true, 0.0, 0.001},
                      RangeCase{"ns", "range(0,250ns)", true, 0.0, 250.0 * 1e-9},
                      RangeCase{"seconds", "range(0.25s,1.5)", true, 0.25, 1.5},
                      RangeCase{"fraction", "range(0,1.234ms)", true, 0.0,
                                [] {
                                    // each fraction digit adds digit * weight, the weight a tenth
                                    // each time
                                    double v = 1.0, weight = 0.1;
                                    // For 1.234 this adds 2 tenths, 3 hundredths and 4 thousandths
                                    // to 1, with the weight rounded anew at each digit.
                                    for (int d : {2, 3, 4}) {
                                        v = v + d * weight;
                                        weight *= 0.1;
                                    }
                                    // The unit is applied last, to the finished number; scaling
                                    // the digits one by one could round differently.
                                    return v * 0.001;
                                }()},
                      RangeCase{"twoPoints", "range(0,1.2.3ms)", false, 0, 0},
                      RangeCase{"missingComma", "range(0;1ms)", false, 0, 0},
                      RangeCase{"missingClose", "range(0,1ms", false, 0, 0},
                      RangeCase{"trailingIgnored", "range(0,1ms)sin(w)", true, 0.0, 0.001},
                      RangeCase{"loneM", "range(0,1m)", false, 0, 0},
                      RangeCase{"emptyEnd", "range(0,)", false, 0, 0},
                      RangeCase{"doublePlus", "range(++1,2)", false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct PassCase {
    const char* name;
    const char* text;
    // The row sets the count and the clock freely, so that zero, negative and non-finite cases can
    // be reached.
    int32_t count;
    double clock;
    int32_t result, error, line;
};

// Printed in the parameter listing and in failures.
void PrintTo(const PassCase& c, std::ostream* os) {
    *os << c.name << ": " << c.count << " samples -> result " << c.result << " error " << c.error
        << " line " << c.line;
}

class Passes : public EngineTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(Passes, Table) {
    const PassCase& c = GetParam();
    Waveform wave(c.count);
    const Result r = runEquation(c.text, wave, c.clock);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.line, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Passes,
    ::testing::Values(
        PassCase{"malformedRange", "x\nrange(0,1MS)\nx", 10, 1e6, 1, 9920, 2},
        PassCase{"noRangeLine", "x\n1\n", 10, 1e6, 1, 9920, 3},
        PassCase{"rangeOnlyOnFinalLine", "x\nrange(0,10us)", 10, 1e6, 1, 9920, 2},
        // Each range statement: trunc((end - start) * clock) against the count, no rounding.
        PassCase{"rangeTooLong", "range(0,10us)\nrange(0,11us)\nx", 10, 1e6, 1, 10004, 2},
        PassCase{"rangeExactlyFits", "range(0,10us)\nx", 10, 1e6, 0, 0, 4},
        // The extent rounds: 10.4 samples fit 10, 10.5 do not; the line is not written.
        PassCase{"extentRoundsDown", "range(0,10.4us)\nx", 10, 1e6, 0, 0, 4},
        PassCase{"extentRoundsUp", "range(5us,10.7us)\nx", 10, 1e6, 1, 10004, -1},
        PassCase{"extentFromLaterRange", "range(0,2us)\nrange(9us,11us)\nx", 10, 1e6, 1, 10004, -1},
        // The check pass reports the first failing line before running anything.
        PassCase{"checkBeforeRun", "range(0,10us)\nsin()\nrange(0,1MS)\nx", 10, 1e6, 1, 9920, 3},
        PassCase{"finalLineMalformedRange", "range(0,10us)\nx\nrange(0,1MS)", 10, 1e6, 1, 9920, 3},
        PassCase{"finalLineRangeUnchecked", "range(0,10us)\nx\nrange(0,1s)", 10, 1e6, 0, 0, 5},
        PassCase{"clockZero", "range(0,1s)\nx", 0, 0.0, 0, 0, 4},
        PassCase{"nanClock", "range(0,1s)\nx", 10, std::numeric_limits<double>::quiet_NaN(), 1,
                 10004, 1},
        PassCase{"infiniteClock", "range(0,1s)\nx", 10, std::numeric_limits<double>::infinity(), 1,
                 10004, 1},
        PassCase{"hugeProduct", "range(0,1e99)\nx", 10, 1e6, 1, 10004, 1},
        PassCase{"negativeCount", "range(0,1s)\nx", -1, 0.0, 1, 10004, 1},
        PassCase{"success", "range(0,10us)\n\nx\n# c\n", 10, 1e6, 0, 0, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Layout, RangesCoverTheirSamples) {
    Waveform wave(10, -1.0);
    ASSERT_EQ(runEquation("range(5us,10us)\n0.5", wave).result, 0);
    // At 1 MHz, 5us falls on index 5, which is the first sample written.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(wave.samples[k], k < 5 ? -1.0 : 0.5) << k;
}

// The times become -1e12 and -2e12 samples, far below the int32 range. None of the statements,
// norm, diff and integ included, may turn them into a usable index.
TEST_F(Layout, NegativeClockCoversNothing) {
    Waveform wave(10, -1.0);
    const Result r =
        runEquation("range(1s,2s)\n0.5\nmark(1)\nnorm()\ndiff()\ninteg()", wave, -1e12);
    EXPECT_EQ(r.result, 0);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(wave.samples[k], -1.0);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(wave.marker1[k], 0);
}

TEST_F(Layout, TruncToIndexNeverWraps) {
    EXPECT_EQ(detail::truncToIndex(2.9), 2);
    EXPECT_EQ(detail::truncToIndex(-2.9), -2);
    EXPECT_EQ(detail::truncToIndex(1e300), INT32_MAX);
    EXPECT_EQ(detail::truncToIndex(-1e300), INT32_MIN);
    // NaN becomes 0, which would fit any array. The nanClock row still expects 10004, so the size
    // check cannot rest on this value alone.
    EXPECT_EQ(detail::truncToIndex(std::numeric_limits<double>::quiet_NaN()), 0);
}

}  // namespace
}  // namespace exprgen::test
