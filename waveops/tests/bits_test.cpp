// The bits of the transform, the spectrum and the figures, recorded: every build (Linux with or
// without sanitizers, both Windows DLLs under wine) must give these hashes, at any thread
// setting. A change of arithmetic shows here; when it is meant, record the new hashes.
#include <gtest/gtest.h>
#include <wavekit/waveops.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "mathlib/mathlib.h"

namespace {

uint64_t fnv(uint64_t h, const void* p, size_t bytes) {
    const unsigned char* c = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < bytes; ++i) {
        h ^= c[i];
        h *= 1099511628211ull;
    }
    return h;
}

// A tone with harmonics and a little noise, from integer arithmetic and the project's own cosine.
std::vector<double> signal(int64_t n) {
    std::vector<double> x(static_cast<size_t>(n));
    uint64_t s = 88172645463325252ull;
    for (int64_t j = 0; j < n; ++j) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        const double t = 0.0123 * static_cast<double>(j);
        x[static_cast<size_t>(j)] = 0.7 * wavekit::mathlib::cos(t) +
                                    0.01 * wavekit::mathlib::cos(2 * t + 0.5) +
                                    static_cast<double>(s >> 11) * 0x1.0p-53 * 1e-3;
    }
    return x;
}

uint64_t hashOf(int64_t n) {
    auto x = signal(n);
    WopWave w{x.data(), nullptr, nullptr, n, n, 1e6};
    std::vector<double> db(static_cast<size_t>(n / 2 + 1)), hz(8), lv(8);
    uint64_t h = 1469598103934665603ull;
    for (int32_t win = WOP_WINDOW_RECT; win <= WOP_WINDOW_FLATTOP; ++win) {
        EXPECT_EQ(wopSpectrum(&w, 0, n, win, db.data(), n / 2 + 1), WOP_OK);
        WopFigures f;
        EXPECT_EQ(wopAnalyse(&w, 0, n, win, 0, &f), WOP_OK);
        int64_t found = 0;
        EXPECT_EQ(wopPeaks(&w, 0, n, win, -120, hz.data(), lv.data(), 8, &found), WOP_OK);
        h = fnv(h, db.data(), db.size() * sizeof(double));
        h = fnv(h, &f, sizeof f);
        h = fnv(h, hz.data(), static_cast<size_t>(found) * sizeof(double));
        h = fnv(h, lv.data(), static_cast<size_t>(found) * sizeof(double));
    }
    std::vector<double> z(static_cast<size_t>(2 * n));
    for (int64_t j = 0; j < n; ++j) z[static_cast<size_t>(2 * j)] = x[static_cast<size_t>(j)];
    EXPECT_EQ(wopFft(z.data(), n, 0), WOP_OK);
    h = fnv(h, z.data(), z.size() * sizeof(double));
    EXPECT_EQ(wopFft(z.data(), n, 1), WOP_OK);
    return fnv(h, z.data(), z.size() * sizeof(double));
}

}  // namespace

TEST(Bits, SpectrumFiguresAndTransformsAreTheRecordedOnes) {
    struct Case {
        int64_t n;
        uint64_t hash;
    };
    // Radix 4 and 2; 3, 5 and a generic 7; odd with 11 and 13; a prime on the chirp road; long
    // enough to be cut into chunks.
    const Case cases[] = {
        {4096, 0x5dee7bb60d7a0402ull},         {3 * 5 * 7 * 64, 0x09dabf2f1eb0e45dull},
        {11 * 13 * 17, 0x6cd0bbfe8b5b3772ull}, {100003, 0x5b520d9ce3563885ull},
        {3 << 17, 0x67ccadfc403767ddull},
    };
    const int32_t before = wopSetThreads(1);
    for (const Case& c : cases) {
        const uint64_t one = hashOf(c.n);
        wopSetThreads(4);
        const uint64_t four = hashOf(c.n);
        wopSetThreads(1);
        EXPECT_EQ(one, four) << c.n;
        EXPECT_EQ(one, c.hash) << c.n << ": 0x" << std::hex << one;
    }
    wopSetThreads(before);
}
