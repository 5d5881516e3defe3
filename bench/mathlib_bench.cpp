// The project's elementary functions beside the C library's on the same arguments: 4096 per
// range, summed so that nothing is optimised away. The argument ranges are those the libraries
// meet (phases of a few thousand radians, exponents of decays, mantissas of sample values) and
// the far ones where the reduction or the table work is heavier.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "mathlib/mathlib.h"

namespace {

std::vector<double> arguments(double lo, double hi, bool logScale) {
    std::vector<double> v(4096);
    uint64_t s = 0x9e3779b97f4a7c15ull;
    for (double& x : v) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        const double u = static_cast<double>(s >> 11) * 0x1p-53;
        x = logScale ? std::exp(std::log(lo) + u * (std::log(hi) - std::log(lo)))
                     : lo + u * (hi - lo);
    }
    return v;
}

// Both sides are called through a pointer: the C library's functions are calls anyway.
void unary(benchmark::State& state, double (*f)(double), double lo, double hi, bool logScale) {
    const std::vector<double> v = arguments(lo, hi, logScale);
    for (auto _ : state) {
        double sum = 0.0;
        for (double x : v) sum += f(x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}

void binary(benchmark::State& state, double (*f)(double, double), double lo, double hi, double ylo,
            double yhi) {
    const std::vector<double> x = arguments(lo, hi, false);
    const std::vector<double> y = arguments(ylo, yhi, false);
    for (auto _ : state) {
        double sum = 0.0;
        for (size_t i = 0; i < x.size(); ++i) sum += f(x[i], y[x.size() - 1 - i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}

double libcSin(double x) {
    return std::sin(x);
}
double libcCos(double x) {
    return std::cos(x);
}
double libcTan(double x) {
    return std::tan(x);
}
double libcAsin(double x) {
    return std::asin(x);
}
double libcExp(double x) {
    return std::exp(x);
}
double libcLog(double x) {
    return std::log(x);
}
double libcLog10(double x) {
    return std::log10(x);
}
double libcPow(double x, double y) {
    return std::pow(x, y);
}

using namespace wavekit;

#define WAVEKIT_PAIR(name, ours, libc, ...)                   \
    BENCHMARK_CAPTURE(unary, name##_libc, libc, __VA_ARGS__); \
    BENCHMARK_CAPTURE(unary, name##_ours, ours, __VA_ARGS__);
WAVEKIT_PAIR(sin_phase, mathlib::sin, libcSin, 0.0, 8000.0, false)
WAVEKIT_PAIR(sin_large, mathlib::sin, libcSin, 1e6, 1e300, true)
WAVEKIT_PAIR(cos_phase, mathlib::cos, libcCos, 0.0, 8000.0, false)
WAVEKIT_PAIR(tan_phase, mathlib::tan, libcTan, 0.0, 8000.0, false)
WAVEKIT_PAIR(asin, mathlib::asin, libcAsin, -1.0, 1.0, false)
WAVEKIT_PAIR(exp, mathlib::exp, libcExp, -700.0, 700.0, false)
WAVEKIT_PAIR(log, mathlib::log, libcLog, 1e-300, 1e300, true)
WAVEKIT_PAIR(log10, mathlib::log10, libcLog10, 1e-300, 1e300, true)
#undef WAVEKIT_PAIR
BENCHMARK_CAPTURE(binary, pow_libc, libcPow, 0.0, 10.0, -30.0, 30.0);
BENCHMARK_CAPTURE(binary, pow_ours, mathlib::pow, 0.0, 10.0, -30.0, 30.0);

}  // namespace

BENCHMARK_MAIN();
