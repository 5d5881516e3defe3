/*
 * Checks wopQuantize on the samples it writes, the error figures it reports and the calls it
 * refuses. Expected results are listed as integer codes, and readBack turns each into the sample
 * it stands for, so outputs can be compared exactly. Longer signals are judged by the statistics
 * in WopQuantError, where a null output asks for the figures alone. The dither test also changes
 * the library's thread setting and puts it back, since that setting outlives a call.
 */
#include <gtest/gtest.h>
#include <wavekit/waveops.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The value a code reads back as, from each format's loader (docs/formats.md).
double readBack(int32_t codes, int32_t bits, int64_t c) {
    switch (codes) {
        case WOP_CODES_INT:
            // The shift is done in 64 bits because 32-bit codes need 1 << 31, which int32_t cannot
            // hold. At 14 bits full scale is 8191, so code 10921 reads as 10921 / 8191 - 1, about
            // 0.3333.
            return static_cast<double>(c) / static_cast<double>((int64_t{1} << (bits - 1)) - 1) -
                   1.0;
        case WOP_CODES_MAGIC2000:
            return static_cast<double>(c) * 0.0019569471624266144 - 1.0;
        case WOP_CODES_MAGIC2003:
            return static_cast<double>(c) * 3.051850947599719e-05 - 1.0;
        case WOP_CODES_FG:
            // The step is rounded to single precision before it is widened. A step computed in
            // double would differ in the low bits and fail the exact comparison.
            return static_cast<double>(c - 8191) * static_cast<double>(1.0f / 8191.0f);
        default:
            return static_cast<double>(c - 2047) * static_cast<double>(1.0f / 2047.0f);
    }
}

TEST(Quantize, CodesOfEachFormatAndMethod) {
    struct Case {
        const char* what;
        int32_t codes, bits, method;
        double x;
        int64_t code;
    };
    // Two codes worked out: -0.25 in magic2003 is 0.75 * 32767 = 24575.25, rounded to 24575, and
    // -0.999 in legacy is 0.001 * 2047 = 2.047, rounded to 2.
    const Case cases[] = {
        // 0.5 is 766.5 steps of magic2000: the format truncates, round goes up.
        {"magic2000 truncate", WOP_CODES_MAGIC2000, 0, WOP_QUANTIZE_TRUNCATE, 0.5, 766},
        {"magic2000 round", WOP_CODES_MAGIC2000, 0, WOP_QUANTIZE_ROUND, 0.5, 767},
        {"magic2000 round down", WOP_CODES_MAGIC2000, 0, WOP_QUANTIZE_ROUND, 0.4999, 766},
        {"magic2003 round", WOP_CODES_MAGIC2003, 0, WOP_QUANTIZE_ROUND, -0.25, 24575},
        {"int 14 truncate", WOP_CODES_INT, 14, WOP_QUANTIZE_TRUNCATE, 1.0 / 3.0, 10921},
        {"int 14 round", WOP_CODES_INT, 14, WOP_QUANTIZE_ROUND, 1.0 / 3.0, 10921},
        {"int 2 round", WOP_CODES_INT, 2, WOP_QUANTIZE_ROUND, 0.6, 2},
        {"int 32 round", WOP_CODES_INT, 32, WOP_QUANTIZE_ROUND, 0.0, 2147483647},
        {"fg truncate", WOP_CODES_FG, 0, WOP_QUANTIZE_TRUNCATE, 0.5, 12286},
        {"fg round", WOP_CODES_FG, 0, WOP_QUANTIZE_ROUND, 0.5, 12287},
        {"legacy round", WOP_CODES_LEGACY, 0, WOP_QUANTIZE_ROUND, -0.999, 2},
        {"legacy top", WOP_CODES_LEGACY, 0, WOP_QUANTIZE_ROUND, 1.0, 4094},
        {"limited above", WOP_CODES_MAGIC2000, 0, WOP_QUANTIZE_ROUND, 1.7, 1022},
        {"limited below", WOP_CODES_FG, 0, WOP_QUANTIZE_TRUNCATE, -3.0, 0},
        {"NaN", WOP_CODES_MAGIC2003, 0, WOP_QUANTIZE_ROUND, NAN, 0},
    };
    for (const Case& c : cases) {
        // No code reads back as 99, so an output left unwritten fails the comparison.
        double out = 99.0;
        WopQuantError e{};
        ASSERT_EQ(wopQuantize(&c.x, &out, 1, c.codes, c.bits, c.method, 0, &e), WOP_OK)
            << c.what << ": " << wopLastDetail();
        EXPECT_EQ(out, readBack(c.codes, c.bits, c.code)) << c.what;
        // The range test is negated so that NaN, for which both comparisons are false, counts as
        // outside.
        const bool outside = !(c.x >= -1.0 && c.x <= 1.0);
        EXPECT_EQ(e.limited, outside ? 1 : 0) << c.what;
    }
}

TEST(Quantize, ErrorFigures) {
    // A full-scale sine at 16 bits rounded: about 1/sqrt(12) codes RMS, at most half a code,
    // SNR near 6.02 N + 1.76 dB.
    std::vector<double> x(1 << 16);
    // 1001 is odd and shares no factor with 65536, so every sample falls on a different phase and
    // the errors do not repeat from cycle to cycle.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] =
            std::sin(2.0 * kPi * 1001.0 * static_cast<double>(i) / static_cast<double>(x.size()));
    WopQuantError e{};
    ASSERT_EQ(wopQuantize(x.data(), nullptr, static_cast<int64_t>(x.size()), WOP_CODES_INT, 16,
                          WOP_QUANTIZE_ROUND, 0, &e),
              WOP_OK);
    EXPECT_NEAR(e.rmsCodes, 1.0 / std::sqrt(12.0), 0.005);
    EXPECT_LE(e.peakCodes, 0.5);
    EXPECT_GT(e.peakCodes, 0.49);
    EXPECT_NEAR(e.snrDb, 6.02 * 16 + 1.76, 0.2);
    // Truncation errs by 0..1 code: RMS near sqrt(1/3).
    ASSERT_EQ(wopQuantize(x.data(), nullptr, static_cast<int64_t>(x.size()), WOP_CODES_INT, 16,
                          WOP_QUANTIZE_TRUNCATE, 0, &e),
              WOP_OK);
    EXPECT_NEAR(e.rmsCodes, std::sqrt(1.0 / 3.0), 0.01);
    // Exactly representable values: no error, SNR infinite; non-finite ones left out.
    const double exact[] = {-1.0, 0.0, 1.0, NAN, INFINITY};
    ASSERT_EQ(wopQuantize(exact, nullptr, 5, WOP_CODES_MAGIC2000, 0, WOP_QUANTIZE_ROUND, 0, &e),
              WOP_OK);
    EXPECT_LT(e.peakCodes, 1e-12);
    EXPECT_GT(e.snrDb, 200.0);
    // NaN and infinity stay out of the error figures but still count as limited.
    EXPECT_EQ(e.limited, 2);
    const double zero[] = {-1.0, -1.0};
    ASSERT_EQ(wopQuantize(zero, nullptr, 2, WOP_CODES_INT, 8, WOP_QUANTIZE_ROUND, 0, &e), WOP_OK);
    // At 8 bits -1 is code 0, which reads back as exactly 0 / 127 - 1, so no tolerance is needed.
    EXPECT_EQ(e.rmsCodes, 0.0);
    EXPECT_TRUE(std::isinf(e.snrDb) && e.snrDb > 0);
    // Nothing at all.
    ASSERT_EQ(wopQuantize(nullptr, nullptr, 0, WOP_CODES_FG, 0, WOP_QUANTIZE_DITHER, 1, &e),
              WOP_OK);
    EXPECT_EQ(e.rmsCodes, 0.0);
}

TEST(Quantize, DitherIsTriangularRepeatableAndThreadFree) {
    // A constant between two codes: each result lies within 1.5 codes of it and the mean error
    // is about 0.
    const size_t n = 300000;
    const std::vector<double> x(n, 0.1234);
    std::vector<double> a(n), b(n), c(n);
    WopQuantError ea{}, eb{};
    const int32_t before = wopSetThreads(1);
    ASSERT_EQ(
        wopQuantize(x.data(), a.data(), n, WOP_CODES_MAGIC2000, 0, WOP_QUANTIZE_DITHER, 42, &ea),
        WOP_OK);
    wopSetThreads(4);
    ASSERT_EQ(
        wopQuantize(x.data(), b.data(), n, WOP_CODES_MAGIC2000, 0, WOP_QUANTIZE_DITHER, 42, &eb),
        WOP_OK);
    ASSERT_EQ(wopQuantize(x.data(), c.data(), n, WOP_CODES_MAGIC2000, 0, WOP_QUANTIZE_DITHER, 43,
                          nullptr),
              WOP_OK);
    wopSetThreads(before);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), n * sizeof(double)), 0);
    // Adding errors in another order can change a sum's last bits, so this holds the figures, too,
    // to the same result however many threads run.
    EXPECT_EQ(std::memcmp(&ea, &eb, sizeof ea), 0);
    EXPECT_NE(a, c);
    double mean = 0;
    for (double v : a) {
        // One unit is 511 codes. The input sits at 1.1234 * 511 = 574.06, so an output of code 573
        // is off by about 1.06.
        const double codes = (0.1234 - v) * 511.0;
        ASSERT_LT(std::fabs(codes), 1.5);
        mean += codes;
    }
    mean /= static_cast<double>(n);
    // With errors of 0.5 codes RMS, the mean of 300000 has a standard error near 0.0009, well
    // inside 0.01.
    EXPECT_NEAR(mean, 0.0, 0.01);
    // TPDF dither makes the error independent of the signal: 1/6 code^2 of dither plus 1/12 of
    // rounding, 0.5 codes RMS.
    EXPECT_NEAR(ea.rmsCodes, 0.5, 0.005);
    // In place works too.
    std::vector<double> y = x;
    ASSERT_EQ(wopQuantize(y.data(), y.data(), n, WOP_CODES_MAGIC2000, 0, WOP_QUANTIZE_DITHER, 42,
                          nullptr),
              WOP_OK);
    EXPECT_EQ(y, a);
}

TEST(Quantize, Refusals) {
    double x = 0.0, y = 7.0;
    // One bit would make full scale 2^0 - 1 = 0, a division by zero in readBack's formula.
    EXPECT_EQ(wopQuantize(&x, &y, 1, WOP_CODES_INT, 1, WOP_QUANTIZE_ROUND, 0, nullptr),
              WOP_E_ARGUMENT);
    EXPECT_EQ(wopQuantize(&x, &y, 1, WOP_CODES_INT, 33, WOP_QUANTIZE_ROUND, 0, nullptr),
              WOP_E_ARGUMENT);
    EXPECT_EQ(wopQuantize(&x, &y, 1, 9, 0, WOP_QUANTIZE_ROUND, 0, nullptr), WOP_E_ARGUMENT);
    EXPECT_EQ(wopQuantize(&x, &y, 1, WOP_CODES_FG, 0, 3, 0, nullptr), WOP_E_ARGUMENT);
    // Null input is refused because the count is 1; ErrorFigures passes null with count 0 and
    // expects success.
    EXPECT_EQ(wopQuantize(nullptr, &y, 1, WOP_CODES_FG, 0, 0, 0, nullptr), WOP_E_ARGUMENT);
    EXPECT_EQ(wopQuantize(&x, &y, -1, WOP_CODES_FG, 0, 0, 0, nullptr), WOP_E_ARGUMENT);
    // Still the starting value, so none of the refused calls wrote to the output.
    EXPECT_EQ(y, 7.0);
    EXPECT_STRNE(wopLastDetail(), "");
}

}  // namespace
