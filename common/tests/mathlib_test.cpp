// The project's elementary functions against the C library's (glibc's, itself within about
// half an ulp): on random arguments over the whole double range and on dense sets near the hard
// cases, every result must be within 1 ulp of the C library's, with identical special values
// (NaN, infinities, signed zeros). WAVEKIT_MATHLIB_SWEEP=<n> sets the arguments per set
// (default 300000); the tool mathlib_sweep runs the large sweeps and prints the counts. On every
// platform: exact results stay exact and the results are the same bits as on Linux.
#include "mathlib/mathlib.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "mathlib_compare.h"

namespace {

using namespace wavekit::mathlib::testing;

#if defined(__GLIBC__)
// glibc is the reference: within about half an ulp itself. Other C libraries are not (the
// Windows runtimes' sin and cos are far less accurate), so there only the tests below run.
inline void expectClose(const char* fn, double a, double ours, double libc) {
    EXPECT_TRUE(closeEnough(ours, libc))
        << fn << "(" << std::hexfloat << a << ") = " << ours << ", C library " << libc;
}
inline void expectClose2(const char* fn, double a, double b, double ours, double libc) {
    EXPECT_TRUE(closeEnough(ours, libc))
        << fn << "(" << std::hexfloat << a << ", " << b << ") = " << ours << ", C library " << libc;
}

size_t sweepSize() {
    const char* env = std::getenv("WAVEKIT_MATHLIB_SWEEP");
    return env ? std::strtoull(env, nullptr, 10) : 300000;
}

class MathlibSweep : public ::testing::TestWithParam<SweepSet> {};

TEST_P(MathlibSweep, WithinOneUlpOfTheCLibrary) {
    const SweepSet& set = GetParam();
    const SweepResult r = runSweep(set, sweepSize(), 12345);
    EXPECT_EQ(r.beyondBound, 0u) << set.name << ": worst argument " << r.worstText;
    if (set.libcExact) {
        EXPECT_LE(r.maxUlp, 1u) << set.name << ": worst argument " << r.worstText;
    }
    EXPECT_EQ(r.badSpecial, 0u) << set.name << ": " << r.worstSpecialText;
    RecordProperty("differing", std::to_string(r.differing));
}

INSTANTIATE_TEST_SUITE_P(Sets, MathlibSweep, ::testing::ValuesIn(allSweepSets()),
                         [](const auto& info) { return info.param.name; });

// Every combination of the special and boundary values: signed zeros, infinities and NaN come
// out exactly as the C library's, the rest within 1 ulp. Among them the extremes, the integers
// and halves that decide pow's sign, and the edges of exp's range.
TEST(MathlibSpecial, BoundaryValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> v = {
        0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 2.0, -2.0, 3.0, -3.0, 2.5, -2.5, inf, -inf, nan, 1e308,
        -1e308, 5e-324, -5e-324, 2.2e-308, 0x1p-27, -0x1p-27, 0x1p-26, 0x1p53, -0x1p53, 0x1p53 + 2,
        0x1p63, -0x1p63, 1e300, -1e300, 709.78, -745.13, 710.0, -746.0, 1023.0, -1074.0, 1024.0,
        -1075.0, 0.999999, 1.000001,
        // sin(1e22); pi/4, pi/2, pi; the largest double; the edge between the two reductions.
        1e22, 0x1.921fb54442d18p-1, 0x1.921fb54442d19p-1, 0x1.921fb54442d18p+0,
        0x1.921fb54442d18p+1, 0x1.fffffffffffffp+1023, 0x1p19, 0x1.fffffffffffffp+18};
    for (double a : v) {
        expectClose("sin", a, wavekit::mathlib::sin(a), std::sin(a));
        expectClose("cos", a, wavekit::mathlib::cos(a), std::cos(a));
        expectClose("tan", a, wavekit::mathlib::tan(a), std::tan(a));
        expectClose("asin", a, wavekit::mathlib::asin(a), std::asin(a));
        expectClose("exp", a, wavekit::mathlib::exp(a), std::exp(a));
        expectClose("log", a, wavekit::mathlib::log(a), std::log(a));
        expectClose("log10", a, wavekit::mathlib::log10(a), std::log10(a));
        for (double b : v) {
            expectClose2("pow", a, b, wavekit::mathlib::pow(a, b), std::pow(a, b));
        }
    }
}

#endif  // __GLIBC__

// Arguments where the reduction is hardest, against the correctly rounded values (mpmath at
// 5000 bits): the double closest to a multiple of pi/2 (glibc 2.36's cos is 8 ulps off there),
// 1e22, the largest doubles, the doubles nearest pi/2, pi and 3 pi/4, the edge between the two
// reductions.
TEST(MathlibSpecial, HardReductionsAgainstCorrectlyRounded) {
    struct Row {
        double x, sin, cos, tan;
    };
    const Row rows[] = {
        {0x1.6ac5b262ca1ffp+849, 0x1.0000000000000p+0, -0x1.14ae72e6ba22fp-61,
         -0x1.d9ba9a7975636p+60},
        {0x1.0f0cf064dd592p+73, -0x1.b453ab76bf397p-1, 0x1.0be2cef01c8f4p-1, -0x1.a0f79c1b6b257p+0},
        {0x1.fffffffffffffp+1023, 0x1.452fc98b34e97p-8, -0x1.fffe62ecfab75p-1,
         -0x1.4530cfe729484p-8},
        {0x1p+1023, 0x1.205248cbdb760p-1, -0x1.a719f26c232bfp-1, -0x1.5ce6b4c0d02a3p-1},
        {0x1.921fb54442d18p+0, 0x1.0000000000000p+0, 0x1.1a62633145c07p-54, 0x1.d02967c31cdb5p+53},
        {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53, -0x1.0000000000000p+0,
         -0x1.1a62633145c07p-53},
        {0x1.2d97c7f3321d2p+1, 0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bccp-1, -0x1.0000000000001p+0},
        {0x1.fffffffffffffp+18, 0x1.57481ec7171cap-3, 0x1.f8c1986cbbf43p-1, 0x1.5c354a2f9979ep-3},
    };
    for (const Row& r : rows) {
        for (double sign : {1.0, -1.0}) {
            const double x = sign * r.x;
            EXPECT_LE(ulpDistance(wavekit::mathlib::sin(x), sign * r.sin), 1u)
                << std::hexfloat << x;
            EXPECT_LE(ulpDistance(wavekit::mathlib::cos(x), r.cos), 1u) << std::hexfloat << x;
            EXPECT_LE(ulpDistance(wavekit::mathlib::tan(x), sign * r.tan), 1u)
                << std::hexfloat << x;
        }
    }
}

// Exact results stay exact: integer powers, powers of ten through log10, exp(0), log(1).
TEST(MathlibSpecial, ExactResultsAreExact) {
    for (int k = -1074; k <= 1023; ++k) {
        const double p2 = std::ldexp(1.0, k);
        ASSERT_EQ(wavekit::mathlib::pow(2.0, k), p2) << k;
        ASSERT_EQ(wavekit::mathlib::pow(p2, 0.5),
                  k % 2 == 0 ? std::ldexp(1.0, k / 2) : std::sqrt(p2))
            << k;
    }
    double p10 = 1.0;
    for (int k = 0; k <= 22; ++k, p10 *= 10.0) {
        ASSERT_EQ(wavekit::mathlib::log10(p10), k) << k;
        ASSERT_EQ(wavekit::mathlib::pow(10.0, k), p10) << k;
    }
    for (int b = -20; b <= 20; ++b) {
        double want = 1.0;  // exact below 2^53
        for (int n = 0; n <= 20 && std::fabs(want) < 0x1p53; ++n, want *= b) {
            ASSERT_EQ(wavekit::mathlib::pow(b, n), want) << b << "^" << n;
        }
    }
    EXPECT_EQ(wavekit::mathlib::exp(0.0), 1.0);
    EXPECT_EQ(wavekit::mathlib::log(1.0), 0.0);
    EXPECT_FALSE(std::signbit(wavekit::mathlib::log(1.0)));
}

// The same bits on every platform and compiler: a digest of the results over all argument sets,
// recorded on x86-64 Linux. A change here is a change of results: check it with mathlib_sweep
// and mathlib_exact.py before recording the new digest.
TEST(MathlibPlatform, SameBitsEverywhere) {
    const uint64_t digest = resultDigest();
    EXPECT_EQ(digest, kResultDigest) << std::hex << digest;
}

}  // namespace
