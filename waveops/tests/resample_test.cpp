#include <gtest/gtest.h>
#include <wavekit/waveops.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A waveform the test owns, with room for `capacity` points.
struct Owned {
    std::vector<double> s;
    std::vector<int32_t> m1, m2;
    WopWave w{};
    explicit Owned(std::vector<double> v, double clock = 1.0e6, int64_t capacity = -1) : s(v) {
        const size_t cap = capacity < 0 ? v.size() : static_cast<size_t>(capacity);
        s.resize(std::max(cap, v.size()), 0.0);
        m1.assign(s.size(), 0);
        m2.assign(s.size(), 0);
        w = {s.data(),
             m1.data(),
             m2.data(),
             static_cast<int64_t>(v.size()),
             static_cast<int64_t>(s.size()),
             clock};
    }
    std::vector<double> samples() const {
        return {s.begin(), s.begin() + static_cast<std::ptrdiff_t>(w.count)};
    }
};

Owned resampled(const Owned& in, int64_t n, int32_t method, int32_t edge = WOP_EDGE_HOLD) {
    Owned out(std::vector<double>{}, 0.0, n);
    EXPECT_EQ(wopResample(&in.w, &out.w, n, method, edge), WOP_OK) << wopLastDetail();
    return out;
}

std::vector<double> tone(int64_t n, double cyclesPerPoint, double phase = 0.0) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] =
            std::sin(2.0 * kPi * cyclesPerPoint * static_cast<double>(i) + phase);
    return v;
}

TEST(Resample, HoldAndLinearOnSmallWaveforms) {
    struct Case {
        const char* what;
        std::vector<double> in;
        int64_t n;
        int32_t method, edge;
        std::vector<double> want;
    };
    const std::vector<Case> cases = {
        {"hold up x2", {1, 2, 3, 4}, 8, WOP_RESAMPLE_HOLD, WOP_EDGE_HOLD, {1, 1, 2, 2, 3, 3, 4, 4}},
        {"hold down /2", {1, 2, 3, 4, 5, 6}, 3, WOP_RESAMPLE_HOLD, WOP_EDGE_HOLD, {1, 3, 5}},
        {"hold 3 -> 2", {1, 2, 3}, 2, WOP_RESAMPLE_HOLD, WOP_EDGE_HOLD, {1, 2}},
        {"linear end held",
         {1, 2, 3, 4},
         8,
         WOP_RESAMPLE_LINEAR,
         WOP_EDGE_HOLD,
         {1, 1.5, 2, 2.5, 3, 3.5, 4, 4}},
        {"linear periodic",
         {1, 2, 3, 4},
         8,
         WOP_RESAMPLE_LINEAR,
         WOP_EDGE_PERIODIC,
         {1, 1.5, 2, 2.5, 3, 3.5, 4, 2.5}},
        {"linear zero",
         {1, 2, 3, 4},
         8,
         WOP_RESAMPLE_LINEAR,
         WOP_EDGE_ZERO,
         {1, 1.5, 2, 2.5, 3, 3.5, 4, 2}},
        {"linear 2 -> 3", {0, 3}, 3, WOP_RESAMPLE_LINEAR, WOP_EDGE_HOLD, {0, 2, 3}},
        {"same count copies",
         {0.1, -0.7, 0.3},
         3,
         WOP_RESAMPLE_BANDLIMITED,
         WOP_EDGE_ZERO,
         {0.1, -0.7, 0.3}},
    };
    for (const Case& c : cases) {
        const Owned out = resampled(Owned(c.in), c.n, c.method, c.edge);
        EXPECT_EQ(out.samples(), c.want) << c.what;
    }
}

TEST(Resample, MarkersHoldAndClockFollowsCount) {
    Owned in({0, 0, 0, 0}, 1.0e6);
    in.m1 = {1, 0, 0, 5};
    in.m2 = {0, 1, 1, 0};
    in.w.marker1 = in.m1.data();
    in.w.marker2 = in.m2.data();
    for (int32_t method : {WOP_RESAMPLE_HOLD, WOP_RESAMPLE_LINEAR, WOP_RESAMPLE_BANDLIMITED}) {
        Owned out = resampled(in, 6, method);
        EXPECT_EQ(std::vector<int32_t>(out.m1.begin(), out.m1.begin() + 6),
                  (std::vector<int32_t>{1, 1, 0, 0, 0, 1}));
        EXPECT_EQ(std::vector<int32_t>(out.m2.begin(), out.m2.begin() + 6),
                  (std::vector<int32_t>{0, 0, 1, 1, 1, 0}));
        EXPECT_EQ(out.w.clock, 1.5e6);
    }
    // Null marker arrays: zeros in, nothing written out.
    Owned bare({1, 2});
    bare.w.marker1 = bare.w.marker2 = nullptr;
    Owned out = resampled(bare, 4, WOP_RESAMPLE_HOLD);
    EXPECT_EQ(out.m1, std::vector<int32_t>(4, 0));
    out.w.marker1 = nullptr;
    EXPECT_EQ(wopResample(&bare.w, &out.w, 4, WOP_RESAMPLE_LINEAR, WOP_EDGE_HOLD), WOP_OK);
}

// DC passes unchanged, a tone in the pass band keeps its level and phase, and a tone above the
// new Nyquist frequency is removed: up, down, odd ratios and the interpolated phase grid.
TEST(Resample, BandLimitedPassAndStopBands) {
    struct Case {
        int64_t in, out;
    };
    const Case cases[] = {{1000, 3000}, {3000, 1000}, {4410, 4800}, {4800, 4410},
                          {1000, 4099}, {4099, 1000}, {1000, 1001}, {100003, 1000}};
    for (const Case& c : cases) {
        const double lower = static_cast<double>(std::min(c.in, c.out)) / 2.0;  // in cycles
        // DC
        const Owned dc = resampled(Owned(std::vector<double>(static_cast<size_t>(c.in), 0.625)),
                                   c.out, WOP_RESAMPLE_BANDLIMITED);
        for (double v : dc.samples()) ASSERT_NEAR(v, 0.625, 1e-14) << c.in << " -> " << c.out;
        // A tone at 0.7 of the lower Nyquist frequency, whole cycles, periodic edges: the result
        // is the same tone at every new point.
        const double cycles = std::floor(0.7 * lower);
        const Owned t = resampled(Owned(tone(c.in, cycles / static_cast<double>(c.in))), c.out,
                                  WOP_RESAMPLE_BANDLIMITED, WOP_EDGE_PERIODIC);
        const std::vector<double> want = tone(c.out, cycles / static_cast<double>(c.out));
        double worst = 0;
        for (size_t j = 0; j < want.size(); ++j)
            worst = std::max(worst, std::fabs(t.s[j] - want[j]));
        EXPECT_LT(worst, 3e-6) << c.in << " -> " << c.out;
        // A tone at 1.05 of the new Nyquist frequency when going down: gone below -112 dB.
        if (c.out < c.in) {
            const double high = std::floor(1.05 * lower);
            const Owned a = resampled(Owned(tone(c.in, high / static_cast<double>(c.in))), c.out,
                                      WOP_RESAMPLE_BANDLIMITED, WOP_EDGE_PERIODIC);
            double peak = 0;
            for (double v : a.samples()) peak = std::max(peak, std::fabs(v));
            EXPECT_LT(20.0 * std::log10(peak), -112.0) << c.in << " -> " << c.out;
        }
    }
}

TEST(Resample, EdgesOfTheBandLimitedFilter) {
    // Zero edges let a constant fall off at the ends, held ones keep it. At the first point
    // the zeros take the weights of the taps before it: half of the filter less half of the
    // middle tap, whose weight is the cutoff, 0.9.
    const Owned held = resampled(Owned(std::vector<double>(100, 1.0)), 300,
                                 WOP_RESAMPLE_BANDLIMITED, WOP_EDGE_HOLD);
    const Owned zero = resampled(Owned(std::vector<double>(100, 1.0)), 300,
                                 WOP_RESAMPLE_BANDLIMITED, WOP_EDGE_ZERO);
    EXPECT_NEAR(held.s[0], 1.0, 1e-15);
    EXPECT_NEAR(held.s[299], 1.0, 1e-15);
    EXPECT_NEAR(zero.s[0], 0.95, 1e-4);
    EXPECT_NEAR(zero.s[150], 1.0, 1e-12);
    // A waveform shorter than the filter still only reads its own points (and edges).
    const Owned tiny = resampled(Owned({0.5}), 7, WOP_RESAMPLE_BANDLIMITED, WOP_EDGE_PERIODIC);
    for (double v : tiny.samples()) EXPECT_NEAR(v, 0.5, 1e-15);
}

TEST(Resample, SameBitsAtEveryThreadCount) {
    std::vector<double> v(200000);
    uint64_t z = 1;
    for (double& x : v) {
        z = z * 6364136223846793005ull + 1442695040888963407ull;
        x = static_cast<double>(z >> 11) * 0x1.0p-53 - 0.5;
    }
    const Owned in(v);
    for (int32_t method : {WOP_RESAMPLE_LINEAR, WOP_RESAMPLE_BANDLIMITED}) {
        const int32_t before = wopSetThreads(1);
        const Owned one = resampled(in, 183750, method);
        wopSetThreads(4);
        const Owned four = resampled(in, 183750, method);
        wopSetThreads(before);
        EXPECT_EQ(std::memcmp(one.s.data(), four.s.data(), 183750 * sizeof(double)), 0);
    }
}

// The same bits on every platform and build (the Windows DLLs, the page): FNV-1a of the result's
// bytes for a fixed input, one case per method and a grid ratio.
TEST(Resample, SameBitsOnEveryPlatform) {
    std::vector<double> v(5000);
    uint64_t z = 12345;
    for (double& x : v) {
        z = z * 6364136223846793005ull + 1442695040888963407ull;
        x = static_cast<double>(z >> 11) * 0x1.0p-53 - 0.5;
    }
    struct Case {
        int64_t n;
        int32_t method, edge;
        uint64_t hash;
    };
    const Case cases[] = {
        {4594, WOP_RESAMPLE_BANDLIMITED, WOP_EDGE_HOLD, 5973412696473287824ull},
        {15000, WOP_RESAMPLE_BANDLIMITED, WOP_EDGE_PERIODIC, 8774457076128294740ull},
        {4099, WOP_RESAMPLE_BANDLIMITED, WOP_EDGE_ZERO, 1231693032623664727ull},
        {21011, WOP_RESAMPLE_BANDLIMITED, WOP_EDGE_HOLD, 6971845274317253537ull},
        {7777, WOP_RESAMPLE_LINEAR, WOP_EDGE_PERIODIC, 15300642988979951528ull},
    };
    const Owned in(v);
    for (const Case& c : cases) {
        const Owned out = resampled(in, c.n, c.method, c.edge);
        uint64_t h = 14695981039346656037ull;
        const auto* b = reinterpret_cast<const unsigned char*>(out.s.data());
        for (size_t i = 0; i < static_cast<size_t>(c.n) * sizeof(double); ++i)
            h = (h ^ b[i]) * 1099511628211ull;
        EXPECT_EQ(h, c.hash) << c.n << " points";
    }
}

TEST(Resample, RefusalsChangeNothing) {
    Owned in({1, 2, 3, 4});
    Owned out(std::vector<double>{9, 9}, 5.0, 2);
    struct Case {
        const char* what;
        const WopWave* in;
        WopWave* out;
        int64_t n;
        int32_t method, edge, code;
    };
    const Case cases[] = {
        {"capacity", &in.w, &out.w, 3, WOP_RESAMPLE_HOLD, WOP_EDGE_HOLD, WOP_E_CAPACITY},
        {"null in", nullptr, &out.w, 2, WOP_RESAMPLE_HOLD, WOP_EDGE_HOLD, WOP_E_ARGUMENT},
        {"null out", &in.w, nullptr, 2, WOP_RESAMPLE_HOLD, WOP_EDGE_HOLD, WOP_E_ARGUMENT},
        {"zero points", &in.w, &out.w, 0, WOP_RESAMPLE_HOLD, WOP_EDGE_HOLD, WOP_E_ARGUMENT},
        {"method", &in.w, &out.w, 2, 3, WOP_EDGE_HOLD, WOP_E_ARGUMENT},
        {"edge", &in.w, &out.w, 2, WOP_RESAMPLE_HOLD, -1, WOP_E_ARGUMENT},
        {"in place", &in.w, &in.w, 2, WOP_RESAMPLE_HOLD, WOP_EDGE_HOLD, WOP_E_ARGUMENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wopResample(c.in, c.out, c.n, c.method, c.edge), c.code) << c.what;
        EXPECT_STRNE(wopLastDetail(), "") << c.what;
        EXPECT_EQ(out.s, (std::vector<double>{9, 9})) << c.what;
        EXPECT_EQ(out.w.count, 2);
        EXPECT_EQ(out.w.clock, 5.0);
    }
    // A ratio whose filter would not fit is refused with the way out, not allocated.
    Owned many(std::vector<double>(500000, 0.0));
    EXPECT_EQ(wopResample(&many.w, &out.w, 1, WOP_RESAMPLE_BANDLIMITED, WOP_EDGE_HOLD),
              WOP_E_MEMORY);
    EXPECT_NE(std::string(wopLastDetail()).find("resample in steps"), std::string::npos);
    EXPECT_EQ(out.s, (std::vector<double>{9, 9}));
    // Arrays that overlap only in part (a marker array inside the input's samples).
    Owned big(std::vector<double>(16, 0.0));
    WopWave o{big.s.data() + 8, nullptr, nullptr, 0, 8, 0.0};
    WopWave i{big.s.data(), reinterpret_cast<int32_t*>(big.s.data() + 7), nullptr, 4, 4, 1.0};
    EXPECT_EQ(wopResample(&i, &o, 8, WOP_RESAMPLE_HOLD, WOP_EDGE_HOLD), WOP_E_ARGUMENT);
    EXPECT_EQ(wopResample(&in.w, &out.w, 2, WOP_RESAMPLE_HOLD, WOP_EDGE_HOLD), WOP_OK);
    EXPECT_STREQ(wopLastDetail(), "");
}

TEST(Resample, LengthOfANewClock) {
    struct Case {
        int64_t count;
        double from, to;
        int32_t code;
        int64_t want;
    };
    const Case cases[] = {
        {10000000, 48000, 44100, WOP_OK, 9187500},
        {1000, 100e6, 44.1e3, WOP_OK, 1},  // 0.441 rounds to 0: at least one point
        {3, 2, 3, WOP_OK, 5},              // 4.5 rounds up
        {1, 1, 3e9, WOP_E_ARGUMENT, 0},
        {0, 1, 1, WOP_E_ARGUMENT, 0},
        {5, 0, 1, WOP_E_ARGUMENT, 0},
        {5, 1, NAN, WOP_E_ARGUMENT, 0},
        {5, 1, INFINITY, WOP_E_ARGUMENT, 0},
    };
    for (const Case& c : cases) {
        int64_t n = 0;
        EXPECT_EQ(wopResampleLength(c.count, c.from, c.to, &n), c.code) << c.count << " " << c.to;
        if (c.code == WOP_OK) {
            EXPECT_EQ(n, c.want);
        }
    }
    EXPECT_EQ(wopResampleLength(5, 1, 2, nullptr), WOP_E_ARGUMENT);
}

}  // namespace
