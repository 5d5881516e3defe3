// The project's own double-precision elementary functions: SSE2 arithmetic only (no long double,
// no x87), no fused multiply-add, no errno, the same results under any C runtime. Each result is
// within 1 ulp of the correctly rounded one over the whole double range, including subnormals,
// signed zeros, infinities and NaN.
#pragma once

#include <cstddef>

namespace wavekit::mathlib {

double sin(double x) noexcept;
double cos(double x) noexcept;
double tan(double x) noexcept;
double asin(double x) noexcept;
double exp(double x) noexcept;
double log(double x) noexcept;
double log10(double x) noexcept;
double pow(double x, double y) noexcept;

// Block forms: y[i] = f(x[i]) for i < n, exactly the scalar function's bits for every input, on
// the widest vectors the processor has (SSE2 or AVX2 on x86, SIMD128 on WebAssembly). y may be
// x itself (and for pow_block, e).
void sin_block(const double* x, double* y, size_t n) noexcept;
void cos_block(const double* x, double* y, size_t n) noexcept;
void tan_block(const double* x, double* y, size_t n) noexcept;
void asin_block(const double* x, double* y, size_t n) noexcept;
void exp_block(const double* x, double* y, size_t n) noexcept;
void log_block(const double* x, double* y, size_t n) noexcept;
void log10_block(const double* x, double* y, size_t n) noexcept;
// y[i] = pow(x[i], e[i]).
void pow_block(const double* x, const double* e, double* y, size_t n) noexcept;

}  // namespace wavekit::mathlib
