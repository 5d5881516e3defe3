// Shared helpers of the exprgen tests: a waveform with guard values behind its samples and
// markers, and one call of the engine on it.
#pragma once

#include <gtest/gtest.h>
#include <wavekit/exprgen.h>

#include <cstdint>
#include <string>
#include <vector>

namespace exprgen::test {

inline constexpr double kGuardSample = 12345.678;
inline constexpr int32_t kGuardMarker = -77;
inline constexpr int kGuards = 8;

// sampleCount samples (all set to initial) and markers (all 0), followed by guard values that
// no call may touch. The vectors are exactly as large as the data plus guards, so an overrun
// past the guards also trips the address sanitizer.
struct Waveform {
    explicit Waveform(int32_t count, double initial = 0.0);
    int32_t count;
    std::vector<double> samples;
    std::vector<int32_t> marker1, marker2;
    double* data() { return samples.data(); }
    // Fails the test when a guard value changed.
    void expectGuardsIntact() const;
};

struct Result {
    int32_t result = -1;
    int32_t error = -1;
    int32_t line = -1;
};

// Sets the clock, runs text over the waveform and checks the guards. line starts at -1 so a
// path that leaves it untouched shows -1.
Result runEquation(const std::string& text, Waveform& wave, double clock = 1.0e6);

// Bit pattern of a double, for exact comparisons that also tell -0.0 from 0.0.
uint64_t bits(double value);

// Fresh engine state (clock 0, constants 0, random state 0) before each test.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override;
};

// A text for a test's parameter listing: quoted and escaped, cut to max characters, so that a
// failure names its row in one short line.
inline std::string shortText(const std::string& text, std::size_t max = 48) {
    if (text.size() <= max) return ::testing::PrintToString(text);
    return ::testing::PrintToString(text.substr(0, max)) + "...";
}

}  // namespace exprgen::test
