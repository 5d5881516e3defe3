// The rules of opening a file: how its first bytes route it, the clock taken from a damaged
// header or trailer, the preamble's sample interval, codes that read beyond -1..+1, and the
// count and memory guards, over tables of small byte strings.
#include <gtest/gtest.h>
#include <wavekit/waverules.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// With NaN, the values that pass or slip by a plain "above zero" test, used below for clocks and
// samples.
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

using namespace std::string_literals;

// One file head, the facts known about the file, and the complete plan expected from wkrPlanOpen.
// A new field of the plan is not tested until it is added here and compared in the loop.
struct RouteCase {
    const char* name;
    // A std::string and not a C string, because a head may hold a NUL. The literal with the s
    // suffix keeps all 5 bytes of "ab\0cd", where a const char* would end after 2.
    std::string head;
    // In order: recognised by the library, read as text, named .csv, and the number of a chosen
    // layout, with 0 for none.
    WkrOpenFacts facts;
    int32_t route;
    // Compared with its order, so {1, 2} and {2, 1} are different plans. It is empty when the
    // library takes the file.
    std::vector<int32_t> layouts;
    // checkLines is 1 for the CSV route except on a scope export, which needs no line check.
    int32_t checkLines, binary, scope, bom;
};

TEST(OpenRules, FirstBytesRouteTheFile) {
    const RouteCase cases[] = {
        {"plain text named .csv", "0.5\n0.25\n", {0, 0, 1, 0}, WKR_ROUTE_CSV, {1, 2}, 1, 0, 0, 0},
        {"plain text", "0.5\n0.25\n", {0, 0, 0, 0}, WKR_ROUTE_LIBRARY, {}, 0, 0, 0, 0},
        {"binary named .csv", "ab\0cd"s, {0, 0, 1, 0}, WKR_ROUTE_LIBRARY, {}, 0, 1, 0, 0},
        {"scope export, any name",
         "\"Record Length\",1000\n",
         {0, 0, 0, 0},
         WKR_ROUTE_CSV,
         {2},
         0,
         0,
         1,
         0},
        {"scope export, label in capitals",
         "\"RECORD LENGTH\",3\n",
         {0, 0, 0, 0},
         WKR_ROUTE_CSV,
         {2},
         0,
         0,
         1,
         0},
        {"scope export read as text",
         "\"Record Length\",3\n",
         {0, 1, 0, 0},
         WKR_ROUTE_LIBRARY,
         {},
         0,
         0,
         1,
         0},
        {"scope label cut short",
         "\"Record Lengt",
         {0, 0, 0, 0},
         WKR_ROUTE_LIBRARY,
         {},
         0,
         0,
         0,
         0},
        {"recognised by the library, named .csv",
         "MAGIC 1000\r\n",
         {1, 0, 1, 0},
         WKR_ROUTE_LIBRARY,
         {},
         0,
         0,
         0,
         0},
        {"a chosen layout", "0\n", {1, 0, 0, 3}, WKR_ROUTE_CSV, {3}, 1, 0, 0, 0},
        {"a chosen layout on the scope export",
         "\"record length\",2\n",
         {0, 0, 0, 1},
         WKR_ROUTE_CSV,
         {1},
         0,
         0,
         1,
         0},
        {"a byte-order mark",
         "\xEF\xBB\xBF"
         "0.5\n",
         {0, 0, 1, 0},
         WKR_ROUTE_CSV,
         {1, 2},
         1,
         0,
         0,
         1},
        {"half a byte-order mark", "\xEF\xBB", {0, 0, 0, 0}, WKR_ROUTE_LIBRARY, {}, 0, 0, 0, 0},
        {"nothing at all", "", {0, 0, 1, 0}, WKR_ROUTE_CSV, {1, 2}, 1, 0, 0, 0},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        WkrOpenPlan plan{};
        WkrMessage message{};
        // The length goes with the pointer, so a NUL in the head does not end it.
        ASSERT_EQ(wkrPlanOpen(c.head.data(), static_cast<int64_t>(c.head.size()), &c.facts, &plan,
                              &message),
                  WKR_OK);
        EXPECT_EQ(plan.route, c.route);
        // Only the first layoutCount entries of the fixed array belong to the plan.
        EXPECT_EQ(std::vector<int32_t>(plan.layouts, plan.layouts + plan.layoutCount), c.layouts);
        EXPECT_EQ(plan.checkLines, c.checkLines);
        EXPECT_EQ(plan.binary, c.binary);
        EXPECT_EQ(plan.scopeCsv, c.scope);
        EXPECT_EQ(plan.byteOrderMark, c.bom);
        // The byte-order mark is the only finding that planning reports. A binary file is planned
        // without a message and refused in the next step.
        EXPECT_EQ(message.code, c.bom ? WKR_OPEN_BYTE_ORDER_MARK : 0);
        WkrMessage refusal{};
        // The refusal is worked out from the plan alone, not from the bytes again, so wkrPlanOpen
        // has to run first.
        EXPECT_EQ(wkrCheckTextOpen(&plan, &refusal), c.binary ? WKR_REFUSED : WKR_OK);
        if (c.binary) {
            EXPECT_STREQ(refusal.text, "not a waveform file of any known format");
        }
    }
}

// The NUL sits 10th after the sniffed bytes, at index WKR_SNIFF_BYTES + 9, so the file is not
// taken as binary. The message pointer may be null.
TEST(OpenRules, OnlyTheFirstSniffBytesAreLookedAt) {
    std::string head(WKR_SNIFF_BYTES + 10, 'x');
    head.back() = '\0';
    const WkrOpenFacts facts{0, 0, 1, 0};
    WkrOpenPlan plan{};
    ASSERT_EQ(wkrPlanOpen(head.data(), static_cast<int64_t>(head.size()), &facts, &plan, nullptr),
              WKR_OK);
    EXPECT_EQ(plan.binary, 0);
    // A null head is an error only with a length: null with 0 is an empty file and gets a plan.
    EXPECT_EQ(wkrPlanOpen(nullptr, 1, &facts, &plan, nullptr), WKR_E_ARGUMENT);
    EXPECT_EQ(wkrPlanOpen(nullptr, 0, &facts, &plan, nullptr), WKR_OK);
}

// A rate is any finite number above zero, so even 1e-3 is kept as it stands. The rest becomes 1e8,
// with a warning that quotes the value found.
TEST(OpenRules, AClockThatIsNoRateIsTakenAsAbsent) {
    const struct {
        double clock, taken;
        const char* said;
    } cases[] = {
        {2.5e6, 2.5e6, nullptr},
        {1e-3, 1e-3, nullptr},
        {0, 1e8,
         "the clock the file holds (0) is not a clock rate; taken as absent: 100 MHz "
         "(default)"},
        {-5, 1e8,
         "the clock the file holds (-5) is not a clock rate; taken as absent: 100 MHz "
         "(default)"},
        {kInf, 1e8,
         "the clock the file holds (inf) is not a clock rate; taken as absent: 100 "
         "MHz (default)"},
        {kNan, 1e8,
         "the clock the file holds (nan) is not a clock rate; taken as absent: 100 "
         "MHz (default)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clock);
        double taken = -1;
        WkrMessage m[1];
        int32_t n = -1;
        // A replaced clock still returns WKR_OK, so the count of records is what tells that the
        // default was taken.
        ASSERT_EQ(wkrCheckClock(c.clock, &taken, m, 1, &n), WKR_OK);
        EXPECT_EQ(taken, c.taken);
        ASSERT_EQ(n, c.said ? 1 : 0);
        if (c.said) {
            EXPECT_EQ(m[0].code, WKR_OPEN_BAD_CLOCK);
            EXPECT_EQ(m[0].severity, WKR_WARNING);
            EXPECT_STREQ(m[0].text, c.said);
        }
    }
    double taken = 0;
    int32_t n = 0;
    // Without room for the warning the call returns WKR_E_CAPACITY, yet the default clock has been
    // written and can be used.
    EXPECT_EQ(wkrCheckClock(0, &taken, nullptr, 0, &n), WKR_E_CAPACITY);
    EXPECT_EQ(taken, 1e8);
}

// The end is the place of the '#' plus 2, plus the number of length digits, plus the length they
// spell. "MAGIC 1000\r\n#210" has its '#' at 12, so 12 + 2 + 2 + 10 = 26. In "#2a5" the bad digit
// adds nothing and the length is 5, which gives 4 + 5 = 9. Without a digit count from 1 to 9 after
// the '#' the result is -1.
TEST(OpenRules, TheMagicBlockHeaderGivesTheEndOfTheSamples) {
    const struct {
        std::string head;
        int64_t end;
    } cases[] = {
        {"MAGIC 1000\r\n#210", 12 + 2 + 2 + 10},
        {"MAGIC 2000\r\n#3123xx", 12 + 2 + 3 + 123},
        {"#10", 3 + 0},            // the '#' and a digit count of 1 with the digit '0'
        {"#2a5", 4 + 5},           // a damaged place counts for nothing
        {"#9", 2 + 9 + 0},         // the digits beyond the head are not there
        {"MAGIC 1000\r\n#0", -1},  // no digit count
        {"MAGIC 1000\r\n#", -1},
        {"no block", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        // No row expects 99, so a result that was not written shows.
        int64_t end = 99;
        ASSERT_EQ(wkrMagicSamplesEnd(c.head.data(), static_cast<int64_t>(c.head.size()), &end),
                  WKR_OK);
        EXPECT_EQ(end, c.end);
    }
    // Only the first WKR_MAGIC_HEAD_BYTES count: a '#' beyond them is not a block header.
    const std::string late = std::string(WKR_MAGIC_HEAD_BYTES, ' ') + "#15";
    // Starts at 0, so the -1 below has to come from the call.
    int64_t end = 0;
    wkrMagicSamplesEnd(late.data(), static_cast<int64_t>(late.size()), &end);
    EXPECT_EQ(end, -1);
}

// The cases are tried in an order that matters: a number that is no rate is reported as such even
// when the trailer is also incomplete, as with "CLOCK NaN" without its line end. An incomplete
// trailer with a usable number keeps its clock and only warns.
TEST(OpenRules, TheTrailerSaysWhereTheClockCameFrom) {
    const struct {
        const char* name;
        std::string tail;
        // The byte counts in the messages come from these two and not from the length of the tail:
        // 1040 - 40 gives "the 1000 bytes" with a tail of 64, and a size of 30 against an end of
        // 40 gives "10 bytes before the end".
        int64_t size, end;
        // The clock as the caller already holds it, and the clock after the check. They differ
        // only where the first is no rate, and the second is then 1e8.
        double clock, taken;
        // absent is 1 when the clock is a stand-by default. With no trailer that is judged by the
        // value: 1e8 counts as absent, 5e6 as found elsewhere. Foreign bytes leave it 0 even at
        // 1e8.
        int32_t absent, code;
        const char* said;
    } cases[] = {
        {"a whole trailer", "CLOCK 2.5000000000e+006\n", 100, 77, 2.5e6, 2.5e6, 0, 0, nullptr},
        {"none, default clock", "", 40, 40, 1e8, 1e8, 1, 0, nullptr},
        {"none, a clock from elsewhere", "", 40, 40, 5e6, 5e6, 0, 0, nullptr},
        {"samples cut short", "", 30, 40, 1e8, 1e8, 1, WKR_OPEN_TRAILER_SHORT,
         "the file ends 10 bytes before the end of its samples, and has no clock trailer; the "
         "clock taken is 100 MHz"},
        {"no line end", "CLOCK 2.5000000000e+006", 62, 40, 2.5e6, 2.5e6, 0,
         WKR_OPEN_TRAILER_INCOMPLETE,
         "the clock trailer is incomplete ('CLOCK 2.5000000000e+006', no line end), as in a "
         "file cut short; the clock taken is 2.5 MHz"},
        {"digits cut short", "CLOCK 2.5000\n", 53, 40, 2.5e6, 2.5e6, 0, WKR_OPEN_TRAILER_INCOMPLETE,
         "the clock trailer is incomplete ('CLOCK 2.5000'), as in a file cut short; the clock "
         "taken is 2.5 MHz"},
        {"a line end of CR LF", "CLOCK 2.5000000000e+006\r\n", 64, 40, 2.5e6, 2.5e6, 0,
         WKR_OPEN_TRAILER_INCOMPLETE,
         "the clock trailer is incomplete ('CLOCK 2.5000000000e+006?'), as in a file cut short; "
         "the clock taken is 2.5 MHz"},
        {"zero", "CLOCK 0.0000000000e+000\n", 64, 40, 0, 1e8, 1, WKR_OPEN_TRAILER_NOT_RATE,
         "the clock trailer holds 0.0000000000e+000, which is not a clock rate; taken as absent: "
         "100 MHz (default)"},
        {"negative", "CLOCK -5\n", 49, 40, -5, 1e8, 1, WKR_OPEN_TRAILER_NOT_RATE,
         "the clock trailer holds -5, which is not a clock rate; taken as absent: 100 MHz "
         "(default)"},
        {"an older writer's inf", "CLOCK inf\n", 50, 40, kInf, 1e8, 1, WKR_OPEN_TRAILER_NOT_RATE,
         "the clock trailer holds inf, which is not a clock rate; taken as absent: 100 MHz "
         "(default)"},
        {"nan, no line end", "CLOCK NaN", 49, 40, kNan, 1e8, 1, WKR_OPEN_TRAILER_NOT_RATE,
         "the clock trailer holds NaN, which is not a clock rate; taken as absent: 100 MHz "
         "(default)"},
        {"bytes that are no trailer", "\x01\x02junk\xff", 47, 40, 1e8, 1e8, 0,
         WKR_OPEN_TRAILER_FOREIGN,
         "the 7 bytes after the samples are not a clock trailer ('??junk?'); the clock taken "
         "is 100 MHz"},
        {"many bytes that are no trailer", std::string(64, 'z'), 1040, 40, 1e8, 1e8, 0,
         WKR_OPEN_TRAILER_FOREIGN,
         "the 1000 bytes after the samples are not a clock trailer ('zzzzzzzzzzzzzzzzzzzzzzzz'); "
         "the clock taken is 100 MHz"},
        {"a NUL inside the number", "CLOCK 5\0\n"s, 49, 40, 5, 5, 0, WKR_OPEN_TRAILER_INCOMPLETE,
         "the clock trailer is incomplete ('CLOCK 5?'), as in a file cut short; the clock taken "
         "is 5 Hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WkrTrailerResult r{};
        WkrMessage m[2];
        int32_t n = -1;
        // There is room for two records although no row expects more than one, so a second one
        // would show as a wrong count and not as a capacity error.
        ASSERT_EQ(wkrCheckMagicTrailer(c.tail.data(), static_cast<int64_t>(c.tail.size()), c.size,
                                       c.end, c.clock, &r, m, 2, &n),
                  WKR_OK);
        EXPECT_EQ(r.clock, c.taken);
        EXPECT_EQ(r.absent, c.absent);
        ASSERT_EQ(n, c.said ? 1 : 0);
        if (c.said) {
            EXPECT_EQ(m[0].code, c.code);
            EXPECT_STREQ(m[0].text, c.said);
        }
    }
}

// A key counts at the start of the head or after ':' or ';', with a space behind it and before the
// curve: AXIN, "XINCR1e-9" and a key after CURVE are passed over. A value that is not finite and
// above zero does not end the search, so "XIN 0;XINCR 5e-9" gives 5e-9.
TEST(OpenRules, ThePreambleGivesItsSampleInterval) {
    const struct {
        const char* name;
        std::string head;
        // 0 stands for no interval found; it cannot be mistaken for a real one, since an interval
        // of zero is passed over.
        double interval;
    } cases[] = {
        {"XINCR", ":WFMPRE:NR_PT 4;XINCR 1.0E-9;YMULT 1:CURVE #18abcdefgh", 1e-9},
        {"XIN", ":WFMPRE:NR_PT 4;XIN 2e-6;PT_OFF 0:CURV #14abcd", 2e-6},
        {"at the start", "XIN 4e-3;NR_PT 2", 4e-3},
        {"none", ":WFMPRE:NR_PT 4;YMULT 1:CURVE #14abcd", 0},
        {"only after the curve", ":WFMPRE:NR_PT 4:CURVE #14abcd;XINCR 1e-9", 0},
        {"a key inside another", ":WFMPRE:AXIN 5e-9;NR_PT 4", 0},
        {"no space", ":WFMPRE:XINCR1e-9;NR_PT 4", 0},
        {"zero, then a rate", ":WFMPRE:XIN 0;XINCR 5e-9", 5e-9},
        {"negative, then none", ":WFMPRE:XINCR -1e-9;NR_PT 4", 0},
        {"not a number, then a rate", ":WFMPRE:XIN inf;XIN nan;XINCR 2.5e-9", 2.5e-9},
        {"a number that runs on", ":WFMPRE:XINCR 1.5e-9.25;NR_PT 4", 1.5e-9},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at -1, so that a result of 0 must have been written.
        double interval = -1;
        ASSERT_EQ(
            wkrPreambleInterval(c.head.data(), static_cast<int64_t>(c.head.size()), &interval),
            WKR_OK);
        // An exact comparison: the text has to be read to the same double that the compiler makes
        // of the literal.
        EXPECT_EQ(interval, c.interval);
    }
}

// NaN counts towards the total but not as beyond: {3.0, 0.5, -2.25, NaN} gives 2 of 4. The largest
// is taken by magnitude, so -inf is named as inf. Exactly -1 and 1 are inside.
TEST(OpenRules, CodesBeyondTheirBitsAreCountedAndTheLargestNamed) {
    const struct {
        std::vector<double> samples;
        int32_t bits;
        // The top code is 2^14 - 2 = 16382 for 14 bits and 2^2 - 2 = 2 for 2 bits, but 4294967292
        // for 32 bits, which is 2^32 - 4, so one formula does not cover the three rows. The value
        // named is rounded: 1.0000001 is shown as 1 although it is beyond.
        const char* said;
    } cases[] = {
        {{0.5, -1, 1, 0}, 14, nullptr},
        {{kNan, 0}, 14, nullptr},
        {{3.0, 0.5, -2.25, kNan},
         14,
         "2 of 4 codes lie outside 0..16382 of 14-bit codes and read as values beyond -1..+1 "
         "(up to 3): were they written with more bits?"},
        {{1.0000001},
         2,
         "1 of 1 codes lie outside 0..2 of 2-bit codes and read as values beyond -1..+1 (up to "
         "1): were they written with more bits?"},
        {{12345.678, -kInf},
         32,
         "2 of 2 codes lie outside 0..4294967292 of 32-bit codes and read as values beyond "
         "-1..+1 (up to inf): were they written with more bits?"},
        {{}, 14, nullptr},
    };
    for (const auto& c : cases) {
        WkrMessage m[1];
        int32_t n = -1;
        // The empty row passes a size of 0, for which data() may be null; that is accepted, while
        // a null pointer with a size of 1 is refused below.
        ASSERT_EQ(wkrCheckCodes(c.samples.data(), static_cast<int64_t>(c.samples.size()), c.bits, m,
                                1, &n),
                  WKR_OK);
        ASSERT_EQ(n, c.said ? 1 : 0);
        if (c.said) {
            EXPECT_EQ(m[0].code, WKR_OPEN_CODES_BEYOND_BITS);
            EXPECT_STREQ(m[0].text, c.said);
        }
    }
    WkrMessage m[1];
    int32_t n = 0;
    const double one = 1;
    // 1 and 33 lie just outside the accepted widths; 2 and 32 are used in the table above.
    EXPECT_EQ(wkrCheckCodes(&one, 1, 1, m, 1, &n), WKR_E_ARGUMENT);
    EXPECT_EQ(wkrCheckCodes(&one, 1, 33, m, 1, &n), WKR_E_ARGUMENT);
    EXPECT_EQ(wkrCheckCodes(nullptr, 1, 14, m, 1, &n), WKR_E_ARGUMENT);
}

// The bound depends on the format. In 202 bytes a legacy file can hold 100 points but not 101, an
// fg file of 512 bytes has no room for even one, and csv allows one point for each byte, 10 in 10.
TEST(OpenRules, ACountIsBoundedByTheBytesAfterTheHeader) {
    const struct {
        const char* format;
        // A count of -1 means that the header could not be read and has a code of its own. A size
        // below zero is treated and reported as 0 bytes.
        int64_t count, size;
        int32_t rc, code;
        const char* said;
    } cases[] = {
        {"legacy", 50, 202, WKR_OK, 0, nullptr},
        {"legacy", 60, 202, WKR_OK, 0, nullptr},  // cut short: the load says so
        {"legacy", 100, 202, WKR_OK, 0, nullptr},
        {"legacy", 101, 202, WKR_REFUSED, WKR_OPEN_COUNT_TOO_LARGE,
         "the header promises 101 points but the file holds 202 bytes, too few for the points "
         "it claims"},
        {"fg", 1, 512, WKR_REFUSED, WKR_OPEN_COUNT_TOO_LARGE,
         "the header promises 1 points but the file holds 512 bytes, too few for the points it "
         "claims"},
        {"fg", 0, 100, WKR_OK, 0, nullptr},
        {"magic2000", 2147483647, 4096, WKR_REFUSED, WKR_OPEN_COUNT_TOO_LARGE,
         "the header promises 2147483647 points but the file holds 4096 bytes, too few for the "
         "points it claims"},
        {"csv", 10, 10, WKR_OK, 0, nullptr},
        {"csv", 11, 10, WKR_REFUSED, WKR_OPEN_COUNT_TOO_LARGE,
         "the header promises 11 points but the file holds 10 bytes, too few for the points it "
         "claims"},
        {"magic1000", -1, 100, WKR_REFUSED, WKR_OPEN_COUNT_UNKNOWN,
         "the point count cannot be read from the header"},
        {"text", 1, -1, WKR_REFUSED, WKR_OPEN_COUNT_TOO_LARGE,
         "the header promises 1 points but the file holds 0 bytes, too few for the points it "
         "claims"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.count));
        WkrMessage m{};
        EXPECT_EQ(wkrCheckCountFits(c.format, c.count, c.size, &m), c.rc);
        // Accepted rows expect 0 here, even where the file is shorter or longer than the count
        // calls for.
        EXPECT_EQ(m.code, c.code);
        if (c.said) {
            EXPECT_STREQ(m.text, c.said);
        }
    }
}

// Points times bytes per point may equal the memory but not exceed it: 1000 x 16 is 16000 and
// passes, 1001 x 16 is 16016 and does not.
TEST(OpenRules, AJobBeyondTheMachinesMemoryIsRefused) {
    constexpr double kGiB = 1024.0 * 1024 * 1024;
    WkrMessage m{};
    EXPECT_EQ(wkrCheckMemory(1000, 16, 16000, &m), WKR_OK);
    EXPECT_EQ(wkrCheckMemory(1001, 16, 16000, &m), WKR_REFUSED);
    EXPECT_EQ(m.code, WKR_OPEN_MEMORY);
    // 2^31 points of 16 bytes are 2^35 bytes, the 32 GiB of the message. The product no longer
    // fits 32 bits.
    EXPECT_EQ(wkrCheckMemory(int64_t{1} << 31, 16, 2 * kGiB, &m), WKR_REFUSED);
    EXPECT_STREQ(m.text, "2147483648 points needs 32 GiB, more than this machine has (2 GiB)");
    EXPECT_EQ(wkrCheckMemory(int64_t{1} << 40, 16, 0, &m), WKR_OK);  // unknown: nothing refused
    // The record still held the refusal before, so this shows that an accepted call clears it.
    EXPECT_EQ(m.code, 0);
    EXPECT_EQ(wkrCheckMemory(1, 1, 1, nullptr), WKR_E_ARGUMENT);
}

}  // namespace
