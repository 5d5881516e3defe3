// The project's elementary functions beside the C library's on the same arguments: 4096 per
// range, summed so that nothing is optimised away. The argument ranges are those the libraries
// meet (phases of a few thousand radians, exponents of decays, mantissas of sample values) and
// the far ones where the reduction or the table work is heavier.
//
// The block rows (name_block_<form>/<n>) run the block forms over blocks of n arguments,
// against the C library's scalar loop over the same block (name_block_libc/<n>); items per
// second are samples.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mathlib/mathlib.h"
#include "mathlib/mathlib_block.h"

namespace {

// Measures elementary functions one call at a time and over whole arrays, with both libraries fed
// identical arguments. A fixed pseudo-random set is prepared before the timed loop, so generating
// it does not count. unary and binary add up scalar results, while blockLibc, blockOurs and
// blockPow write to an output array, so their rows also pay for the stores. Macros turn a function
// name and a range into matching rows, and a form number picks the implementation in the block
// rows.
std::vector<double> arguments(double lo, double hi, bool logScale) {
    std::vector<double> v(4096);
    // The fixed seed makes every call draw the same sequence, so rows with equal ranges see equal
    // arguments.
    uint64_t s = 0x9e3779b97f4a7c15ull;
    for (double& x : v) {
        // A linear congruential step; unsigned overflow wraps modulo 2 to the 64th by definition.
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits fit a double's precision exactly, giving u in [0, 1) without rounding.
        const double u = static_cast<double>(s >> 11) * 0x1p-53;
        // The log form needs lo > 0 and spreads values evenly over the exponents: for 1e-300 to
        // 1e300, u = 0.5 gives about 1. A linear spread there would put nine tenths of the values
        // above 1e299.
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
        // x and y come from the same sequence, so equal indexes would tie them together: u = 0.5
        // would always pair x = 5 with y = 0. Reading y from the far end breaks that link, x[0]
        // meeting y[4095].
        for (size_t i = 0; i < x.size(); ++i) sum += f(x[i], y[x.size() - 1 - i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}

// These wrappers give each overloaded std function a single double signature whose address can be
// passed as a pointer.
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

// Emits two registrations per use, for example sin_phase_libc and sin_phase_ours, with the same
// range for both. The macro supplies its own semicolons, so its uses carry none.
#define WAVEKIT_PAIR(name, ours, libc, ...)                   \
    BENCHMARK_CAPTURE(unary, name##_libc, libc, __VA_ARGS__); \
    BENCHMARK_CAPTURE(unary, name##_ours, ours, __VA_ARGS__);
// The ranges stay inside each function's domain: asin within [-1, 1], the logarithms above zero.
// exp at 700 is still finite, as a double overflows just above 709.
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
// x is never negative here, so a fractional power cannot yield NaN.
BENCHMARK_CAPTURE(binary, pow_ours, mathlib::pow, 0.0, 10.0, -30.0, 30.0);

// ---- block forms ----

using BlockFn = void (*)(const double*, double*, size_t);
using detail = wavekit::mathlib::detail::BlockForms;

// Repeats the 4096 arguments when n is larger: index 4096 takes v[0] again. A block of 256 sees
// just the first 256.
std::vector<double> blockArguments(size_t n, double lo, double hi, bool logScale) {
    std::vector<double> v = arguments(lo, hi, logScale);
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = v[i % v.size()];
    return out;
}

void blockLibc(benchmark::State& state, double (*f)(double), double lo, double hi, bool logScale) {
    // The block length comes from the row's Arg, 256 or 4096.
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<double> x = blockArguments(n, lo, hi, logScale);
    std::vector<double> y(n);
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) y[i] = f(x[i]);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}

// form: 0 the scalar function in a loop, 1 the 128-bit form, 2 AVX2 (skipped where absent).
void blockOurs(benchmark::State& state, double (*scalar)(double), BlockFn detail::*member, int form,
               double lo, double hi, bool logScale) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<double> x = blockArguments(n, lo, hi, logScale);
    std::vector<double> y(n);
    // Staying null is what selects the scalar loop for form 0.
    BlockFn fn = nullptr;
    // member names one entry in the table of block functions, so this code serves sin, exp and the
    // others alike.
    if (form == 1) fn = wavekit::mathlib::detail::blockForms128().*member;
    if (form == 2) {
        const detail* wide = wavekit::mathlib::detail::blockFormsAvx2();
        // Returning before the loop marks the row as skipped; going on with a null fn would time
        // the scalar code under the AVX2 name.
        if (!wide) {
            state.SkipWithError("no AVX2 on this processor");
            return;
        }
        fn = wide->*member;
    }
    for (auto _ : state) {
        // Tested once per block, so the cost of the choice is spread over n samples.
        if (fn) {
            fn(x.data(), y.data(), n);
        } else {
            for (size_t i = 0; i < n; ++i) y[i] = scalar(x[i]);
        }
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}

// name does three jobs: it labels the rows, picks mathlib::name and picks the table entry
// detail::name, so it must exist under that spelling in both. Each use gives four registrations at
// two block sizes, eight rows in all.
#define WAVEKIT_BLOCK(name, libcFn, lo, hi, logScale)                                          \
    BENCHMARK_CAPTURE(blockLibc, name##_block_libc, libcFn, lo, hi, logScale)                  \
        ->Arg(256)                                                                             \
        ->Arg(4096);                                                                           \
    BENCHMARK_CAPTURE(blockOurs, name##_block_scalar, mathlib::name, &detail::name, 0, lo, hi, \
                      logScale)                                                                \
        ->Arg(256)                                                                             \
        ->Arg(4096);                                                                           \
    BENCHMARK_CAPTURE(blockOurs, name##_block_sse2, mathlib::name, &detail::name, 1, lo, hi,   \
                      logScale)                                                                \
        ->Arg(256)                                                                             \
        ->Arg(4096);                                                                           \
    BENCHMARK_CAPTURE(blockOurs, name##_block_avx2, mathlib::name, &detail::name, 2, lo, hi,   \
                      logScale)                                                                \
        ->Arg(256)                                                                             \
        ->Arg(4096);
// The ranges equal those of the scalar rows, so time per item can be compared across the two
// groups.
WAVEKIT_BLOCK(sin, libcSin, 0.0, 8000.0, false)
WAVEKIT_BLOCK(cos, libcCos, 0.0, 8000.0, false)
WAVEKIT_BLOCK(tan, libcTan, 0.0, 8000.0, false)
WAVEKIT_BLOCK(asin, libcAsin, -1.0, 1.0, false)
WAVEKIT_BLOCK(exp, libcExp, -700.0, 700.0, false)
WAVEKIT_BLOCK(log, libcLog, 1e-300, 1e300, true)
WAVEKIT_BLOCK(log10, libcLog10, 1e-300, 1e300, true)
#undef WAVEKIT_BLOCK

// pow over blocks: x in (0, 10), y in (-30, 30), as the scalar rows.
void blockPow(benchmark::State& state, int form) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<double> x = blockArguments(n, 0.0, 10.0, false);
    std::vector<double> e = blockArguments(n, -30.0, 30.0, false);
    // Does the work of the backward index in binary: both arrays come from one sequence and would
    // otherwise rise and fall together.
    std::reverse(e.begin(), e.end());
    std::vector<double> y(n);
    using BinaryFn = void (*)(const double*, const double*, double*, size_t);
    // The numbering differs from blockOurs: 0 is the C library, 1 the scalar mathlib::pow, 2 the
    // 128-bit form and 3 AVX2.
    BinaryFn fn = nullptr;
    if (form == 2) fn = wavekit::mathlib::detail::blockForms128().pow;
    if (form == 3) {
        const detail* wide = wavekit::mathlib::detail::blockFormsAvx2();
        if (!wide) {
            state.SkipWithError("no AVX2 on this processor");
            return;
        }
        fn = wide->pow;
    }
    for (auto _ : state) {
        if (fn) {
            fn(x.data(), e.data(), y.data(), n);
        } else if (form == 0) {
            for (size_t i = 0; i < n; ++i) y[i] = libcPow(x[i], e[i]);
        } else {
            for (size_t i = 0; i < n; ++i) y[i] = mathlib::pow(x[i], e[i]);
        }
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
// The label and the form number have to be kept in step by hand.
BENCHMARK_CAPTURE(blockPow, pow_block_libc, 0)->Arg(256)->Arg(4096);
BENCHMARK_CAPTURE(blockPow, pow_block_scalar, 1)->Arg(256)->Arg(4096);
BENCHMARK_CAPTURE(blockPow, pow_block_sse2, 2)->Arg(256)->Arg(4096);
BENCHMARK_CAPTURE(blockPow, pow_block_avx2, 3)->Arg(256)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
