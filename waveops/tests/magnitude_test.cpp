// The transform against a direct sum (and FFTW where the build has it), the windows, the dBFS
// spectrum, the figures of known signals and the refusals of the exports.
#include <gtest/gtest.h>
#include <wavekit/waveops.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#if WAVEOPS_TEST_FFTW
#include <fftw3.h>
#endif

namespace {

using cd = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

std::vector<cd> randomComplex(int64_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> g;
    std::vector<cd> v(static_cast<size_t>(n));
    for (cd& z : v) z = {g(rng), g(rng)};
    return v;
}

// The transform as the definition says, in long double.
std::vector<cd> directDft(const std::vector<cd>& x) {
    const size_t n = x.size();
    std::vector<cd> out(n);
    for (size_t k = 0; k < n; ++k) {
        long double re = 0, im = 0;
        for (size_t j = 0; j < n; ++j) {
            const long double a =
                -2.0L * 3.14159265358979323846264338L * static_cast<long double>((j * k) % n) / n;
            re += x[j].real() * cosl(a) - x[j].imag() * sinl(a);
            im += x[j].real() * sinl(a) + x[j].imag() * cosl(a);
        }
        out[k] = {static_cast<double>(re), static_cast<double>(im)};
    }
    return out;
}

// Largest error relative to the RMS of the reference.
double relativeError(const std::vector<cd>& got, const std::vector<cd>& want) {
    double worst = 0, power = 0;
    for (size_t k = 0; k < want.size(); ++k) {
        worst = std::max(worst, std::abs(got[k] - want[k]));
        power += std::norm(want[k]);
    }
    return worst / std::sqrt(power / static_cast<double>(want.size()));
}

std::vector<cd> forward(std::vector<cd> x, int32_t inverse = 0) {
    EXPECT_EQ(wopFft(reinterpret_cast<double*>(x.data()), static_cast<int64_t>(x.size()), inverse),
              WOP_OK);
    return x;
}

WopWave waveOf(std::vector<double>& s, double clock = 1e6) {
    WopWave w{};
    w.samples = s.data();
    w.count = static_cast<int64_t>(s.size());
    w.capacity = w.count;
    w.clock = clock;
    return w;
}

// A sum of cosines: amplitude, cycles over the record, phase.
struct Tone {
    double amplitude, cycles, phase;
};
std::vector<double> tones(int64_t n, std::initializer_list<Tone> list, double dc = 0) {
    std::vector<double> s(static_cast<size_t>(n), dc);
    for (const Tone& t : list)
        for (int64_t j = 0; j < n; ++j)
            s[static_cast<size_t>(j)] +=
                t.amplitude *
                std::cos(2 * kPi * t.cycles * static_cast<double>(j) / static_cast<double>(n) +
                         t.phase);
    return s;
}

WopFigures analyse(std::vector<double>& s, int32_t window, double fundamental = 0,
                   double clock = 1e6) {
    WopWave w = waveOf(s, clock);
    WopFigures f{};
    EXPECT_EQ(wopAnalyse(&w, 0, w.count, window, fundamental, &f), WOP_OK) << wopLastDetail();
    return f;
}

}  // namespace

// Every length class: the radices alone and mixed, the generic primes, the chirp lengths (a
// prime above the direct ones, or a factor of one), 1 and 2.
TEST(Fft, MatchesTheDefinitionForEveryKindOfLength) {
    const int64_t lengths[] = {1,   2,   3,   4,   5,    6,    7,    8,         9,   12,
                               15,  16,  25,  30,  32,   45,   49,   60,        61,  64,
                               67,  77,  121, 127, 128,  210,  243,  256,       334, 499,
                               500, 512, 720, 997, 1000, 1024, 1031, 3 * 61 * 4};
    for (int64_t n : lengths) {
        const auto x = randomComplex(n, static_cast<unsigned>(n));
        const auto want = directDft(x);
        EXPECT_LT(relativeError(forward(x), want), 2e-15 * std::log2(2.0 * n) + 1e-15)
            << "n = " << n;
        EXPECT_LT(relativeError(forward(forward(x), 1), x), 1e-14) << "inverse, n = " << n;
    }
}

TEST(Fft, RealTransformIsTheComplexOneOfRealValues) {
    for (int64_t n : {1, 2, 3, 10, 17, 64, 101, 1000, 4098}) {
        std::vector<double> x(static_cast<size_t>(n));
        std::vector<cd> z(static_cast<size_t>(n));
        std::mt19937 rng(static_cast<unsigned>(n));
        std::uniform_real_distribution<double> u(-1, 1);
        for (int64_t j = 0; j < n; ++j)
            z[static_cast<size_t>(j)] = x[static_cast<size_t>(j)] = u(rng);
        const auto full = forward(z);
        std::vector<cd> half(static_cast<size_t>(n / 2 + 1));
        ASSERT_EQ(wopRealFft(x.data(), n, reinterpret_cast<double*>(half.data()), n / 2 + 1),
                  WOP_OK);
        EXPECT_LT(relativeError(half, std::vector<cd>(full.begin(), full.begin() + n / 2 + 1)),
                  1e-14)
            << "n = " << n;
    }
}

#if WAVEOPS_TEST_FFTW
// Long transforms against FFTW: powers of two, a 5-smooth length, a generic prime among the
// factors, and a prime that takes the chirp road.
TEST(Fft, AgreesWithFftwOnLongTransforms) {
    for (int64_t n : {int64_t{1} << 20, int64_t{1000000}, int64_t{7 * 11 * 13 * 64},
                      int64_t{999983}, int64_t{2 * 104729}}) {
        auto x = randomComplex(n, 7);
        std::vector<cd> want(x.size());
        fftw_plan p = fftw_plan_dft_1d(
            static_cast<int>(n), reinterpret_cast<fftw_complex*>(x.data()),
            reinterpret_cast<fftw_complex*>(want.data()), FFTW_FORWARD, FFTW_ESTIMATE);
        fftw_execute(p);
        fftw_destroy_plan(p);
        EXPECT_LT(relativeError(forward(x), want), 1e-13) << "n = " << n;
    }
}
#endif

// The pool cuts each pass differently at each setting; the bits must not move.
TEST(Fft, SameBitsAtEveryThreadSetting) {
    const int64_t n = (int64_t{1} << 19) * 3;
    const auto x = randomComplex(n, 3);
    std::vector<double> s(static_cast<size_t>(n));
    for (int64_t j = 0; j < n; ++j) s[static_cast<size_t>(j)] = x[static_cast<size_t>(j)].real();
    const int32_t before = wopSetThreads(1);
    const auto one = forward(x);
    WopWave w = waveOf(s);
    std::vector<double> spec1(static_cast<size_t>(n / 2 + 1)), spec4(spec1.size());
    ASSERT_EQ(wopSpectrum(&w, 0, n, WOP_WINDOW_HANN, spec1.data(), n / 2 + 1), WOP_OK);
    WopFigures f1{}, f4{};
    ASSERT_EQ(wopAnalyse(&w, 0, n, WOP_WINDOW_BLACKMAN_HARRIS, 0, &f1), WOP_OK);
    wopSetThreads(4);
    const auto four = forward(x);
    ASSERT_EQ(wopSpectrum(&w, 0, n, WOP_WINDOW_HANN, spec4.data(), n / 2 + 1), WOP_OK);
    ASSERT_EQ(wopAnalyse(&w, 0, n, WOP_WINDOW_BLACKMAN_HARRIS, 0, &f4), WOP_OK);
    wopSetThreads(before);
    EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(cd)), 0);
    EXPECT_EQ(std::memcmp(spec1.data(), spec4.data(), spec1.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&f1, &f4, sizeof f1), 0);
}

TEST(Window, CoefficientsAndNames) {
    struct Case {
        int32_t code;
        const char* name;
        std::vector<double> a;
    };
    const Case cases[] = {
        {WOP_WINDOW_RECT, "rect", {1}},
        {WOP_WINDOW_HANN, "hann", {0.5, 0.5}},
        {WOP_WINDOW_BLACKMAN_HARRIS, "blackman-harris", {0.35875, 0.48829, 0.14128, 0.01168}},
        {WOP_WINDOW_FLATTOP,
         "flattop",
         {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368}},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(wopWindowName(c.code), c.name);
        for (int64_t n : {1, 7, 64, 1001}) {
            std::vector<double> w(static_cast<size_t>(n));
            ASSERT_EQ(wopWindow(c.code, n, w.data()), WOP_OK);
            for (int64_t j = 0; j < n; ++j) {
                double want = n == 1 ? 1.0 : 0.0;  // one point: no shape
                for (size_t t = 0; t < c.a.size() && n > 1; ++t)
                    want += (t % 2 ? -1 : 1) * c.a[t] * std::cos(2 * kPi * t * j / n);
                EXPECT_NEAR(w[static_cast<size_t>(j)], want, 1e-15)
                    << c.name << " " << n << " " << j;
            }
        }
    }
    EXPECT_EQ(wopWindowName(4), nullptr);
    EXPECT_EQ(wopWindowName(-1), nullptr);
}

// The library's decibels against the C library's over the whole range of bin powers.
TEST(Spectrum, DecibelsAreTheLogarithmsOfThePowers) {
    for (double v = 1e-39; v < 1e39; v *= 1.0137) {
        std::vector<double> dc(2, std::sqrt(v));
        WopWave w = waveOf(dc);
        double db[2];
        ASSERT_EQ(wopSpectrum(&w, 0, 2, WOP_WINDOW_RECT, db, 2), WOP_OK);
        ASSERT_NEAR(db[0], 10 * std::log10(dc[0] * dc[0]), 1e-12 * std::max(1.0, std::fabs(db[0])))
            << v;
    }
}

// dBFS: a bin-centred sine of amplitude A reads 20 log10 A in every window; off-bin, the
// flat-top window still reads it within 0.01 dB; DC reads its value.
TEST(Spectrum, LevelsInDbfs) {
    const int64_t n = 4096;
    for (int32_t window :
         {WOP_WINDOW_RECT, WOP_WINDOW_HANN, WOP_WINDOW_BLACKMAN_HARRIS, WOP_WINDOW_FLATTOP}) {
        auto s = tones(n, {{0.5, 100, 0.3}}, 0.25);
        WopWave w = waveOf(s);
        std::vector<double> db(static_cast<size_t>(wopSpectrumBins(n)));
        ASSERT_EQ(wopSpectrum(&w, 0, n, window, db.data(), static_cast<int64_t>(db.size())),
                  WOP_OK);
        EXPECT_NEAR(db[100], 20 * std::log10(0.5), 1e-9) << window;
        EXPECT_NEAR(db[0], 20 * std::log10(0.25), 1e-9) << window;
    }
    for (double cycles : {100.25, 100.5, 333.125}) {
        auto s = tones(n, {{1.0, cycles, 0}});
        WopWave w = waveOf(s);
        std::vector<double> db(static_cast<size_t>(n / 2 + 1));
        ASSERT_EQ(wopSpectrum(&w, 0, n, WOP_WINDOW_FLATTOP, db.data(), n / 2 + 1), WOP_OK);
        double top = -1000;
        for (double v : db) top = std::max(top, v);
        EXPECT_NEAR(top, 0.0, 0.01) << cycles;
    }
    // The last bin: half the clock for an even record (one-sided, stands for itself), an
    // ordinary bin for an odd one.
    for (int64_t len : {4096, 4095}) {
        auto t = tones(len, {{0.5, static_cast<double>(len / 2), len % 2 ? 0.4 : 0.0}});
        WopWave w = waveOf(t);
        std::vector<double> db(static_cast<size_t>(len / 2 + 1));
        ASSERT_EQ(wopSpectrum(&w, 0, len, WOP_WINDOW_RECT, db.data(), len / 2 + 1), WOP_OK);
        EXPECT_NEAR(db.back(), 20 * std::log10(0.5), 1e-9) << len;
    }
    // A stretch of the record: its own bins.
    auto s = tones(3000, {{1.0, 0, 0}});
    for (int64_t j = 1000; j < 2000; ++j)
        s[static_cast<size_t>(j)] = std::cos(2 * kPi * 50 * j / 1000.0);
    WopWave w = waveOf(s);
    std::vector<double> db(501);
    ASSERT_EQ(wopSpectrum(&w, 1000, 2000, WOP_WINDOW_HANN, db.data(), 501), WOP_OK);
    EXPECT_NEAR(db[50], 0.0, 1e-9);
    EXPECT_LT(db[10], -200);
}

// A tone and harmonics 2, 3 and 5 of known level: the fundamental, each harmonic in dBc, THD
// as their power sum; the largest harmonic is the spur.
TEST(Analyse, ToneWithThreeHarmonics) {
    const int64_t n = 8192;
    const double a = 0.8, h2 = -40, h3 = -50, h5 = -60;
    auto lvl = [&](double dbc) { return a * std::pow(10.0, dbc / 20); };
    auto s = tones(
        n, {{a, 101, 0.1}, {lvl(h2), 202, 1.0}, {lvl(h3), 303, 2.0}, {lvl(h5), 505, 0.5}}, 0.01);
    for (int32_t window : {WOP_WINDOW_HANN, WOP_WINDOW_BLACKMAN_HARRIS, WOP_WINDOW_FLATTOP}) {
        const WopFigures f = analyse(s, window);
        EXPECT_EQ(f.tone, 1);
        EXPECT_NEAR(f.fundamentalHz, 101 * 1e6 / n, 1e-6);
        EXPECT_NEAR(f.fundamentalDbfs, 20 * std::log10(a), 1e-9);
        EXPECT_NEAR(f.harmonicDbc[0], h2, 1e-6);
        EXPECT_NEAR(f.harmonicDbc[1], h3, 1e-6);
        EXPECT_NEAR(f.harmonicDbc[3], h5, 1e-6);
        EXPECT_LT(f.harmonicDbc[2], -200);
        const double thd =
            10 * std::log10(std::pow(10, h2 / 10) + std::pow(10, h3 / 10) + std::pow(10, h5 / 10));
        EXPECT_NEAR(f.thdDbc, thd, 1e-6);
        EXPECT_NEAR(f.thdPercent, 100 * std::pow(10, thd / 20), 1e-6);
        EXPECT_NEAR(f.sfdrDb, -h2, 1e-6);
        EXPECT_NEAR(f.spurHz, 202 * 1e6 / n, 1e-9);
        EXPECT_NEAR(f.sinadDb, -thd, 1e-3);  // no noise but rounding: SINAD is the THD's
        EXPECT_NEAR(f.enob, (f.sinadDb - 1.76) / 6.02, 1e-12);
        EXPECT_NEAR(f.dc, 0.01, 1e-12);
    }
}

// Between bins the power of a tone's bins still gives its level, and their centre its
// frequency, as closely as each window's main lobe allows.
TEST(Analyse, ToneBetweenBins) {
    const int64_t n = 8192;
    struct Case {
        int32_t window;
        double bins, db;
    };
    const Case cases[] = {{WOP_WINDOW_HANN, 0.002, 0.005},
                          {WOP_WINDOW_BLACKMAN_HARRIS, 2e-4, 2e-4},
                          {WOP_WINDOW_FLATTOP, 2e-4, 2e-4}};
    for (const Case& c : cases)
        for (double offset = 0; offset <= 0.5; offset += 0.0625) {
            auto s = tones(n, {{0.5, 500 + offset, 0.3}});
            const WopFigures f = analyse(s, c.window, 0, static_cast<double>(n));
            EXPECT_NEAR(f.fundamentalHz, 500 + offset, c.bins) << c.window << " " << offset;
            EXPECT_NEAR(f.fundamentalDbfs, 20 * std::log10(0.5), c.db) << c.window << " " << offset;
        }
}

// Harmonics above Nyquist show folded: with the fundamental at 0.3 fs the 2nd harmonic lands at
// 0.4 fs, the 3rd at 0.1 fs; the 4th (0.2 fs) falls on nothing.
TEST(Analyse, HarmonicsFoldAboutNyquist) {
    const int64_t n = 1000;
    auto s = tones(n, {{1.0, 300, 0}, {0.01, 400, 0}, {0.001, 100, 0}});
    const WopFigures f = analyse(s, WOP_WINDOW_HANN, 0, 1000.0);
    EXPECT_NEAR(f.harmonicHz[0], 400, 1e-9);
    EXPECT_NEAR(f.harmonicHz[1], 100, 1e-9);
    EXPECT_NEAR(f.harmonicHz[2], 200, 1e-9);
    EXPECT_NEAR(f.harmonicDbc[0], -40, 1e-6);
    EXPECT_NEAR(f.harmonicDbc[1], -60, 1e-6);
    // The 5th (1500 Hz) folds onto Nyquist; the 6th (1800 Hz) onto the 4th's 200 Hz and the
    // 10th (3000 Hz) onto DC: those two are not counted again.
    EXPECT_NEAR(f.harmonicHz[3], 500, 1e-9);
    EXPECT_FALSE(std::isnan(f.harmonicDbc[3]));
    EXPECT_NEAR(f.harmonicHz[4], 200, 1e-9);
    EXPECT_TRUE(std::isnan(f.harmonicDbc[4]));
    EXPECT_NEAR(f.harmonicHz[8], 0, 1e-9);
    EXPECT_TRUE(std::isnan(f.harmonicDbc[8]));
}

// Quantised full-scale sines: SNR and SINAD near 6.02 N + 1.76 dB and ENOB near N.
TEST(Analyse, QuantisedSinesFollowTheBitsRule) {
    const int64_t n = 1 << 16;
    for (int bits : {10, 16}) {
        const double q = 2.0 / std::pow(2.0, bits);
        auto s = tones(n, {{1.0 - q, 4099, 0.2}});  // a prime number of cycles: every code hit
        for (double& v : s) v = std::floor(v / q + 0.5) * q;
        const WopFigures f = analyse(s, WOP_WINDOW_BLACKMAN_HARRIS);
        const double rule = 6.02 * bits + 1.76;
        EXPECT_NEAR(f.sinadDb, rule, 0.5) << bits;
        EXPECT_NEAR(f.snrDb, rule, 0.5) << bits;
        EXPECT_NEAR(f.enob, bits, 0.1) << bits;
    }
}

// Two equal tones are not a single tone: the peak list gives both, largest first, and nothing
// below the floor.
TEST(Analyse, TwoTonesGiveAPeakList) {
    const int64_t n = 4096;
    auto s = tones(n, {{0.5, 200, 0}, {0.4, 230, 1}, {1e-4, 700, 0}});
    const WopFigures f = analyse(s, WOP_WINDOW_HANN);
    EXPECT_EQ(f.tone, 0);
    double hz[8], db[8];
    int64_t found = -1;
    WopWave w = waveOf(s, 4096.0);
    ASSERT_EQ(wopPeaks(&w, 0, n, WOP_WINDOW_HANN, -60, hz, db, 8, &found), WOP_OK);
    ASSERT_EQ(found, 2);
    EXPECT_NEAR(hz[0], 200, 1e-6);
    EXPECT_NEAR(db[0], 20 * std::log10(0.5), 1e-6);
    EXPECT_NEAR(hz[1], 230, 1e-6);
    EXPECT_NEAR(db[1], 20 * std::log10(0.4), 1e-6);
    ASSERT_EQ(wopPeaks(&w, 0, n, WOP_WINDOW_HANN, -100, hz, db, 8, &found), WOP_OK);
    ASSERT_EQ(found, 3);
    EXPECT_NEAR(hz[2], 700, 1e-6);
    ASSERT_EQ(wopPeaks(&w, 0, n, WOP_WINDOW_HANN, -100, hz, db, 1, &found), WOP_OK);
    EXPECT_EQ(found, 1);
    // Named, the smaller tone is the fundamental and the larger its spur.
    const WopFigures g = analyse(s, WOP_WINDOW_HANN, 230, 4096.0);
    EXPECT_EQ(g.tone, 1);
    EXPECT_NEAR(g.fundamentalHz, 230, 1e-6);
    EXPECT_NEAR(g.sfdrDb, 20 * std::log10(0.4 / 0.5), 1e-6);
}

TEST(Analyse, TimeDomainFigures) {
    std::vector<double> s = {1, -1, 1, -1, 3, -1, 1, -1};
    const WopFigures f = analyse(s, WOP_WINDOW_RECT);
    EXPECT_DOUBLE_EQ(f.dc, 0.25);
    EXPECT_DOUBLE_EQ(f.rms, std::sqrt(16.0 / 8));
    EXPECT_DOUBLE_EQ(f.peak, 3);
    EXPECT_DOUBLE_EQ(f.crestFactor, 3 / std::sqrt(2.0));
    std::vector<double> zeros(16, 0.0);
    const WopFigures z = analyse(zeros, WOP_WINDOW_HANN);
    EXPECT_TRUE(std::isnan(z.crestFactor));
    EXPECT_EQ(z.tone, 0);
}

// Every export checks its arguments before it works and says what was wrong.
TEST(Spectrum, RefusesBadArguments) {
    std::vector<double> s(64, 0.0);
    WopWave w = waveOf(s);
    double out[64];
    WopFigures f;
    int64_t found;
    double hz[4], db[4];
    struct Case {
        const char* what;
        int32_t code;
        int32_t (*call)(WopWave&, double*, WopFigures&, int64_t&, double*, double*);
    };
    const Case cases[] = {
        {"null record", WOP_E_ARGUMENT,
         [](WopWave&, double* o, WopFigures&, int64_t&, double*, double*) {
             return wopSpectrum(nullptr, 0, 1, WOP_WINDOW_HANN, o, 64);
         }},
        {"unknown window", WOP_E_ARGUMENT,
         [](WopWave& w, double* o, WopFigures&, int64_t&, double*, double*) {
             return wopSpectrum(&w, 0, 64, 9, o, 64);
         }},
        {"empty range", WOP_E_RANGE,
         [](WopWave& w, double* o, WopFigures&, int64_t&, double*, double*) {
             return wopSpectrum(&w, 10, 10, WOP_WINDOW_HANN, o, 64);
         }},
        {"range past the end", WOP_E_RANGE,
         [](WopWave& w, double* o, WopFigures&, int64_t&, double*, double*) {
             return wopSpectrum(&w, 0, 65, WOP_WINDOW_HANN, o, 64);
         }},
        {"small capacity", WOP_E_CAPACITY,
         [](WopWave& w, double* o, WopFigures&, int64_t&, double*, double*) {
             return wopSpectrum(&w, 0, 64, WOP_WINDOW_HANN, o, 32);
         }},
        {"zero clock", WOP_E_ARGUMENT,
         [](WopWave& w, double*, WopFigures& f, int64_t&, double*, double*) {
             WopWave c = w;
             c.clock = 0;
             return wopAnalyse(&c, 0, 64, WOP_WINDOW_HANN, 0, &f);
         }},
        {"fundamental above Nyquist", WOP_E_ARGUMENT,
         [](WopWave& w, double*, WopFigures& f, int64_t&, double*, double*) {
             return wopAnalyse(&w, 0, 64, WOP_WINDOW_HANN, 6e5, &f);
         }},
        {"fundamental on DC's bins", WOP_E_ARGUMENT,
         [](WopWave& w, double*, WopFigures& f, int64_t&, double*, double*) {
             return wopAnalyse(&w, 0, 64, WOP_WINDOW_HANN, 1e6 / 64, &f);
         }},
        {"NaN fundamental", WOP_E_ARGUMENT,
         [](WopWave& w, double*, WopFigures& f, int64_t&, double*, double*) {
             return wopAnalyse(&w, 0, 64, WOP_WINDOW_HANN, NAN, &f);
         }},
        {"null figures", WOP_E_ARGUMENT,
         [](WopWave& w, double*, WopFigures&, int64_t&, double*, double*) {
             return wopAnalyse(&w, 0, 64, WOP_WINDOW_HANN, 0, nullptr);
         }},
        {"null peak arrays", WOP_E_ARGUMENT,
         [](WopWave& w, double*, WopFigures&, int64_t& found, double*, double*) {
             return wopPeaks(&w, 0, 64, WOP_WINDOW_HANN, -100, nullptr, nullptr, 4, &found);
         }},
        {"NaN floor", WOP_E_ARGUMENT,
         [](WopWave& w, double*, WopFigures&, int64_t& found, double* hz, double* db) {
             return wopPeaks(&w, 0, 64, WOP_WINDOW_HANN, NAN, hz, db, 4, &found);
         }},
        {"transform of 0 points", WOP_E_ARGUMENT,
         [](WopWave&, double* o, WopFigures&, int64_t&, double*, double*) {
             return wopFft(o, 0, 0);
         }},
        {"real transform capacity", WOP_E_CAPACITY,
         [](WopWave& w, double* o, WopFigures&, int64_t&, double*, double*) {
             return wopRealFft(w.samples, 64, o, 32);
         }},
        {"transform too long for any build", WOP_E_MEMORY,
         [](WopWave&, double* o, WopFigures&, int64_t&, double*, double*) {
             return wopFft(o, int64_t{1} << 41, 0);
         }},
        {"window of null", WOP_E_ARGUMENT,
         [](WopWave&, double*, WopFigures&, int64_t&, double*, double*) {
             return wopWindow(WOP_WINDOW_HANN, 8, nullptr);
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(w, out, f, found, hz, db), c.code) << c.what;
        EXPECT_STRNE(wopLastDetail(), "") << c.what;
    }
    s[17] = NAN;
    EXPECT_EQ(wopSpectrum(&w, 0, 64, WOP_WINDOW_HANN, out, 64), WOP_E_ARGUMENT);
    EXPECT_NE(std::string(wopLastDetail()).find("sample 17"), std::string::npos);
    EXPECT_EQ(wopSpectrum(&w, 18, 64, WOP_WINDOW_HANN, out, 64), WOP_OK);  // outside the range
    EXPECT_STREQ(wopLastDetail(), "");
    EXPECT_EQ(wopSpectrumBins(0), WOP_E_ARGUMENT);
    EXPECT_EQ(wopSpectrumBins(5), 3);
}
