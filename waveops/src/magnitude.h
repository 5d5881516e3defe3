// What the spectrum and the figures share: the windows, the checks of a sample range and the
// one-sided power spectrum.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export.h"

namespace waveops {

struct WindowInfo {
    const char* name;
    int terms;          // cosine terms, a[0..terms)
    double a[5];        // w[j] = a0 - a1 cos(2 pi j / n) + a2 cos(4 pi j / n) - ...
    int64_t halfWidth;  // main-lobe half-width in bins: the bins a tone owns each side of its peak
};

// Decimal text of a whole number for the failure details (std::to_string would export the
// digit table of its inline template from the shared library).
std::string decimal(int64_t v);

// nullptr for an unknown code.
const WindowInfo* windowInfo(int32_t code);
void fillWindow(const WindowInfo& w, int64_t n, double* out);

// Checks the record, the range [first, last) (at least minPoints long) and that every sample in
// it is finite; the failure's code with its detail, or WOP_OK.
int32_t checkSamples(const WopWave* in, int64_t first, int64_t last, int64_t minPoints);
// The points a transform may have here: the plan's arrays must fit the address space.
int32_t checkTransformSize(int64_t n);

// The windowed spectrum of n samples: |X[k]|^2 for bins 0..n/2 and the window's sums. The
// one-sided power of bin k is side(k) |X[k]|^2 / (n sumSquares), in the units of the samples'
// mean square: a noise's bins add up to its variance, a tone's bins to A^2 / 2.
struct PowerSpectrum {
    int64_t n = 0;
    std::vector<double> mag2;
    double sum = 0, sumSquares = 0;
    int64_t bins() const { return n / 2 + 1; }
    // 1 for DC and (even n) Nyquist, 2 for the bins that stand for two.
    double side(int64_t k) const { return k == 0 || 2 * k == n ? 1.0 : 2.0; }
    double power(int64_t k) const {
        return side(k) * mag2[static_cast<size_t>(k)] / (static_cast<double>(n) * sumSquares);
    }
};
// std::bad_alloc escapes.
void powerSpectrum(const double* x, int64_t n, const WindowInfo& w, PowerSpectrum& out);

// 10 log10(v) for a positive finite v, from frexp and a series in plain IEEE arithmetic (within
// a few ulps; the same bits on every platform).
double tenLog10(double v);
// tenLog10(v), or -400 for v below 1e-40 (and 0).
double decibels(double v);

}  // namespace waveops
