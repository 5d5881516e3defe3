// A waveform the tests own: the arrays hold `capacity` points and a few guard points after
// them, so a test can see that a call wrote nothing past what it was given.
#pragma once

#include <wavekit/waveops.h>

#include <cstdint>
#include <vector>

namespace waveops_test {

inline constexpr double kGuardSample = -12345.5;
inline constexpr int32_t kGuardMarker = 77;
inline constexpr int64_t kGuardPoints = 4;

struct TestWave {
    std::vector<double> s;
    std::vector<int32_t> m1, m2;
    WopWave w{};
    int64_t cap = 0;  // the capacity the arrays were made with

    TestWave(std::vector<double> samples, std::vector<int32_t> marker1,
             std::vector<int32_t> marker2, int64_t capacity = -1, double clock = 1e6) {
        const auto n = static_cast<int64_t>(samples.size());
        if (capacity < n) capacity = n;
        s = samples;
        m1 = marker1.empty() ? std::vector<int32_t>(samples.size(), 0) : marker1;
        m2 = marker2.empty() ? std::vector<int32_t>(samples.size(), 0) : marker2;
        const auto total = static_cast<size_t>(capacity + kGuardPoints);
        s.resize(total, kGuardSample);
        m1.resize(total, kGuardMarker);
        m2.resize(total, kGuardMarker);
        w = WopWave{s.data(), m1.data(), m2.data(), n, capacity, clock};
        cap = capacity;
    }
    explicit TestWave(std::vector<double> samples, int64_t capacity = -1)
        : TestWave(std::move(samples), {}, {}, capacity) {}
    // A copy points at its own arrays.
    TestWave(const TestWave& o) : s(o.s), m1(o.m1), m2(o.m2), w(o.w), cap(o.cap) { rebind(); }
    TestWave& operator=(const TestWave& o) {
        s = o.s;
        m1 = o.m1;
        m2 = o.m2;
        w = o.w;
        cap = o.cap;
        rebind();
        return *this;
    }
    void rebind() {
        w.samples = s.data();
        w.marker1 = m1.data();
        w.marker2 = m2.data();
    }

    std::vector<double> samples() const {
        return {s.begin(), s.begin() + static_cast<std::ptrdiff_t>(w.count)};
    }
    std::vector<int32_t> marker1() const {
        return {m1.begin(), m1.begin() + static_cast<std::ptrdiff_t>(w.count)};
    }
    std::vector<int32_t> marker2() const {
        return {m2.begin(), m2.begin() + static_cast<std::ptrdiff_t>(w.count)};
    }
    // The points past capacity still hold the guard values.
    bool guardsIntact() const {
        for (auto i = static_cast<size_t>(cap); i < s.size(); ++i)
            if (s[i] != kGuardSample || m1[i] != kGuardMarker || m2[i] != kGuardMarker)
                return false;
        return true;
    }
};

// n samples of a fixed pseudo-random sequence in -1..1, markers from its bits.
inline TestWave randomWave(int64_t n, int64_t capacity = -1, uint64_t seed = 1) {
    std::vector<double> s(static_cast<size_t>(n));
    std::vector<int32_t> a(s.size()), b(s.size());
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < s.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        s[i] = static_cast<double>(x >> 11) / 4503599627370496.0 - 1.0;
        a[i] = static_cast<int32_t>((x >> 3) & 1);
        b[i] = static_cast<int32_t>((x >> 5) & 1) * 5;  // any nonzero is set
    }
    return TestWave(std::move(s), std::move(a), std::move(b), capacity);
}

}  // namespace waveops_test
