/*
 * Runs equations on arrays that carry guard elements past their end, and checks after each call
 * that the guards are unchanged. The fixture resets the engine's state before each test.
 */
#include "test_support.h"

#include <cstring>

#include "state.h"

namespace exprgen::test {

Waveform::Waveform(int32_t n, double initial)
    : count(n),
      samples(static_cast<size_t>(n) + kGuards, kGuardSample),
      marker1(static_cast<size_t>(n) + kGuards, kGuardMarker),
      marker2(static_cast<size_t>(n) + kGuards, kGuardMarker) {
    // The vectors start out filled with guard values; only the first n elements are overwritten,
    // so the rest remain guards.
    for (int32_t k = 0; k < n; ++k) {
        samples[static_cast<size_t>(k)] = initial;
        marker1[static_cast<size_t>(k)] = 0;
        marker2[static_cast<size_t>(k)] = 0;
    }
}

void Waveform::expectGuardsIntact() const {
    for (size_t k = static_cast<size_t>(count); k < samples.size(); ++k) {
        EXPECT_EQ(bits(samples[k]), bits(kGuardSample)) << "sample guard " << k << " written";
        EXPECT_EQ(marker1[k], kGuardMarker) << "marker1 guard " << k << " written";
        EXPECT_EQ(marker2[k], kGuardMarker) << "marker2 guard " << k << " written";
    }
}

Result runEquation(const std::string& text, Waveform& wave, double clock) {
    // The clock is set before the call, since it decides how many samples a time range covers.
    arbSetClockVal(clock);
    Result r;
    r.result = arbMakeWfmEqu(text.c_str(), wave.count, wave.samples.data(), wave.marker1.data(),
                             wave.marker2.data(), &r.error, &r.line);
    wave.expectGuardsIntact();
    return r;
}

uint64_t bits(double value) {
    uint64_t b;
    // Copying the bytes avoids the undefined behaviour of reading a double through an integer
    // pointer.
    std::memcpy(&b, &value, sizeof b);
    return b;
}

void EngineTest::SetUp() {
    detail::resetStateForTesting();
}

}  // namespace exprgen::test
