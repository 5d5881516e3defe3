// The C-library number unit against std::to_chars/std::from_chars: the text formats write and
// read the same bytes and doubles whichever of the two a platform builds.
#include "number_backend.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

namespace {

using wavio::detail::readNumber;
using wavio::detail::ReadStatus;

// Compares the number unit's writers and reader with std::to_chars and std::from_chars, which
// serve as the reference. Two helpers do the comparing: expectSameWrite for text produced from a
// double, expectSameRead for status, stopping point and value of a parsed text. The tests feed
// them first with chosen edge cases, then with random values from fixed seeds. Doubles are
// compared by their bits, because == would take -0.0 for 0.0.
uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Turns any 64-bit pattern into a double, so random integers reach subnormals, huge values,
// infinities and NaNs. Callers filter out what they can't use.
double fromBits(uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// Checks both notations for one value. ASSERT_EQ returns from this helper only, so a scientific
// mismatch skips the fixed check while the caller's loop goes on.
void expectSameWrite(double v, int precision) {
    // The longest text is the largest double in fixed notation at precision 40: a sign, 309
    // digits, a point and 40 decimals, 351 characters in all.
    char want[480], got[480];
    auto w = std::to_chars(want, want + sizeof want, v, std::chars_format::scientific, precision);
    std::size_t n = wavio::detail::writeScientific(got, sizeof got, v, precision);
    ASSERT_EQ(std::string(want, w.ptr), std::string(got, n)) << "%e of bits " << bitsOf(v);
    w = std::to_chars(want, want + sizeof want, v, std::chars_format::fixed, precision);
    n = wavio::detail::writeFixed(got, sizeof got, v, precision);
    ASSERT_EQ(std::string(want, w.ptr), std::string(got, n)) << "%f of bits " << bitsOf(v);
}

// The text is handed over as a range, so both readers have to stop at last and not depend on a
// terminator.
void expectSameRead(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // Both results start from the same value, so neither can pass by accident on a leftover that
    // the other lacks.
    double want = -7.25, got = -7.25;
    auto r = std::from_chars(first, last, want, std::chars_format::general);
    const char* stop = nullptr;
    const ReadStatus status = readNumber(first, last, &got, &stop);
    // Maps the standard's error codes to ReadStatus; an error other than result_out_of_range
    // counts as Invalid.
    const ReadStatus wantStatus = r.ec == std::errc()                      ? ReadStatus::Ok
                                  : r.ec == std::errc::result_out_of_range ? ReadStatus::OutOfRange
                                                                           : ReadStatus::Invalid;
    ASSERT_EQ(wantStatus, status) << '"' << text << '"';
    // For Invalid the status alone is compared, not the stopping point or the value.
    if (status == ReadStatus::Invalid) return;
    // An out-of-range number still has to be consumed to the same place, so a caller can go on
    // behind it. Its value is not compared.
    EXPECT_EQ(r.ptr - first, stop - first) << '"' << text << '"';
    if (status == ReadStatus::Ok) {
        // For NaN only the sign has to agree; the payload bits may differ.
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(got) && std::signbit(got) == std::signbit(want)) << text;
        else
            EXPECT_EQ(bitsOf(want), bitsOf(got)) << '"' << text << '"';
    }
}

TEST(NumberBackend, WritesTheBytesOfToCharsForEdgeValues) {
    // Several values sit on rounding edges. At precision 0, 2.5 and 3.5 are exact ties that go to
    // the even digit, giving 2 and 4. 9.9999999995e-5 at precision 6 carries all the way up to
    // 1.000000e-04, which changes the exponent.
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             -1.5,
                             0.1,
                             1e8,
                             9.9999999995e-5,
                             0.5e-323,
                             2.2250738585072014e-308,
                             1.7976931348623157e308,
                             -123456789.98765432,
                             HUGE_VAL,
                             -HUGE_VAL,
                             std::nan(""),
                             -std::nan(""),
                             5e-324,
                             0.125,
                             2.5,
                             3.5,
                             1e22,
                             1e23};
    // Precisions above 16 ask for more digits than a double needs to be read back, so the writers
    // must give its exact decimal expansion and not pad with zeros.
    for (double v : values)
        for (int precision : {0, 1, 6, 10, 16, 17, 20, 40}) expectSameWrite(v, precision);
}

TEST(NumberBackend, WritesTheBytesOfToCharsForRandomDoubles) {
    std::mt19937_64 rng(20260101);
    for (int i = 0; i < 20000; ++i) {
        // Random bits spread the values evenly over the exponents, so most are very large or very
        // small.
        double v = fromBits(rng());
        if (std::isnan(v)) continue;
        expectSameWrite(v, static_cast<int>(rng() % 18));
    }
    // Values from -2 to 2 are added because random bit patterns rarely fall into the range of
    // ordinary samples.
    std::uniform_real_distribution<double> unit(-2.0, 2.0);
    for (int i = 0; i < 20000; ++i) expectSameWrite(unit(rng), static_cast<int>(rng() % 18));
}

TEST(NumberBackend, ReadsWhatFromCharsReads) {
    // Many texts are valid only up to a point: "1e+" reads as 1 and stops before the "e", "0x12"
    // reads as 0. A leading plus or space is refused. The pairs near 2.47e-324 and 1.79e308 lie on
    // either side of a rounding limit: the larger of each rounds up to the smallest subnormal or
    // overflows. 9007199254740993 is 2^53 + 1, a tie that goes to the even 9007199254740992.
    const char* texts[] = {"0",
                           "-0",
                           "1",
                           "1.5",
                           ".5",
                           "5.",
                           ".",
                           "-.",
                           "-",
                           "",
                           "e5",
                           "1e",
                           "1e+",
                           "1e-x",
                           "1.5e+3x",
                           "1E5",
                           "1e400",
                           "-1e400",
                           "1e-400",
                           "1e-310",
                           "0e99999",
                           "0.000e-99999",
                           "2.4703282292062328e-324",
                           "2.4703282292062327e-324",
                           "1.7976931348623158e308",
                           "1.7976931348623159e308",
                           "+1",
                           " 1",
                           "0x12",
                           "0X1p3",
                           "inf",
                           "INF",
                           "-Infinity",
                           "infinit",
                           "infx",
                           "nan",
                           "-nan",
                           "NaN(123)",
                           "nan(",
                           "nan(1",
                           "nanx",
                           "in",
                           "na",
                           "1,5",
                           "12abc",
                           "00000000000000000000000000000001.5",
                           "0.1000000000000000055511151231257827021181583404541015625",
                           "123456789012345678901234567890e-10",
                           "9007199254740993",
                           "-.5e-3"};
    for (const char* t : texts) expectSameRead(t);
    // A number much longer than any buffer.
    expectSameRead("1." + std::string(3000, '3') + "e-2");
    // 400 digits without an exponent exceed the double range by length alone.
    expectSameRead(std::string(400, '9'));
}

TEST(NumberBackend, ReadsRandomShortestAndLongTextsAsFromCharsDoes) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        double v = fromBits(rng());
        if (!std::isfinite(v)) continue;
        // 64 characters are enough: the longest text here has a sign, a digit, a point, 24
        // decimals and a five-character exponent, 32 in all.
        char buf[64];
        // The shortest form that reads back as the same double.
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        expectSameRead(std::string(buf, r.ptr));
        // 0 to 24 decimals give texts both shorter and longer than a double needs. A short one may
        // name another double, or round past the largest one, so the two readers are compared with
        // each other and not with v.
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific,
                          static_cast<int>(rng() % 25));
        expectSameRead(std::string(buf, r.ptr));
    }
}

}  // namespace
