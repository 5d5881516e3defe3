// The project's own double-precision elementary functions: SSE2 arithmetic only (no long double,
// no x87), no fused multiply-add, no errno, the same results under any C runtime. Each result is
// within 1 ulp of the correctly rounded one over the whole double range, including subnormals,
// signed zeros, infinities and NaN.
#pragma once

namespace wavekit::mathlib {

double sin(double x) noexcept;
double cos(double x) noexcept;
double tan(double x) noexcept;
double asin(double x) noexcept;
double exp(double x) noexcept;
double log(double x) noexcept;
double log10(double x) noexcept;
double pow(double x, double y) noexcept;

}  // namespace wavekit::mathlib
