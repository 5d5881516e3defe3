// waveops's transform and spectrum beside FFTW in the same binary: complex and real transforms
// of a power of two, a 5-smooth length and a prime (the chirp road), and the whole dBFS
// spectrum (window, transform, decibels) beside the same steps around FFTW's real transform.
// FFTW plans once outside the timed loop (FFTW_ESTIMATE); waveops plans inside every call, as
// its exports do. Arguments: points, threads (1, or 0 for every processor).
#include <benchmark/benchmark.h>
#include <wavekit/waveops.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#if WAVEOPS_BENCH_FFTW
#include <fftw3.h>
#endif

namespace {

// The seed fixes the generator's sequence, so a repeated run times the same values, and each FFTW
// benchmark below passes the seed of its waveops counterpart (1, 2 or 3) to work on equal data.
// The length n counts doubles, so a complex signal of n points needs 2 * n.
std::vector<double> noise(int64_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> g(0.0, 0.3);
    std::vector<double> v(static_cast<size_t>(n));
    for (double& x : v) x = g(rng);
    return v;
}

// Registers eight runs per benchmark: 65536, 1048576, 1000000 (2^6 * 5^6) and the prime 999983,
// each with threads 1 and 0. The length reaches the function as range(0) and the thread count as
// range(1).
void sizes(benchmark::internal::Benchmark* b) {
    for (int64_t n : {int64_t{1} << 16, int64_t{1} << 20, int64_t{1000000}, int64_t{999983}})
        for (int64_t threads : {1, 0}) b->Args({n, threads});
    // Wall time is the measure because work done on other threads does not show in the calling
    // thread's CPU time.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_wopFft(benchmark::State& state) {
    const int64_t n = state.range(0);
    wopSetThreads(static_cast<int32_t>(state.range(1)));
    const auto x = noise(2 * n, 1);
    std::vector<double> data(x);
    for (auto _ : state) {
        // The transform gets a single buffer, so the input is put back before each pass. The copy
        // is inside the timing, and BM_fftwFft times the same copy.
        data = x;
        benchmark::DoNotOptimize(wopFft(data.data(), n, 0));
    }
    // Puts the setting back to 0 so that one benchmark's thread count does not carry into the
    // next.
    wopSetThreads(0);
}
BENCHMARK(BM_wopFft)->Apply(sizes);

void BM_wopRealFft(benchmark::State& state) {
    const int64_t n = state.range(0);
    wopSetThreads(static_cast<int32_t>(state.range(1)));
    const auto x = noise(n, 2);
    // A real input of n points has n / 2 + 1 distinct complex bins, stored as two doubles each:
    // 65536 points give 32769 bins and 65538 doubles.
    std::vector<double> out(static_cast<size_t>(2 * (n / 2 + 1)));
    for (auto _ : state) benchmark::DoNotOptimize(wopRealFft(x.data(), n, out.data(), n / 2 + 1));
    wopSetThreads(0);
}
BENCHMARK(BM_wopRealFft)->Apply(sizes);

void BM_wopSpectrum(benchmark::State& state) {
    const int64_t n = state.range(0);
    wopSetThreads(static_cast<int32_t>(state.range(1)));
    auto x = noise(n, 3);
    // The wave is built on x's own storage, so x must stay alive and unresized until the loop
    // ends.
    WopWave w{x.data(), nullptr, nullptr, n, n, 1e6};
    std::vector<double> db(static_cast<size_t>(n / 2 + 1));
    for (auto _ : state)
        benchmark::DoNotOptimize(wopSpectrum(&w, 0, n, WOP_WINDOW_HANN, db.data(), n / 2 + 1));
    wopSetThreads(0);
}
BENCHMARK(BM_wopSpectrum)->Apply(sizes);

void BM_wopAnalyse(benchmark::State& state) {
    const int64_t n = state.range(0);
    wopSetThreads(static_cast<int32_t>(state.range(1)));
    auto x = noise(n, 4);
    // Adds a tone of amplitude 0.8 and a period of about 628 samples (2 pi / 0.01) to the noise.
    for (int64_t j = 0; j < n; ++j)
        x[static_cast<size_t>(j)] += 0.8 * std::cos(0.01 * static_cast<double>(j));
    WopWave w{x.data(), nullptr, nullptr, n, n, 1e6};
    WopFigures f;
    for (auto _ : state)
        benchmark::DoNotOptimize(wopAnalyse(&w, 0, n, WOP_WINDOW_BLACKMAN_HARRIS, 0, &f));
    wopSetThreads(0);
}
BENCHMARK(BM_wopAnalyse)->Apply(sizes);

#if WAVEOPS_BENCH_FFTW
// Same lengths as sizes(), but one thread only. The FFTW functions read just range(0).
void fftwSizes(benchmark::internal::Benchmark* b) {
    for (int64_t n : {int64_t{1} << 16, int64_t{1} << 20, int64_t{1000000}, int64_t{999983}})
        b->Args({n, 1});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_fftwFft(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto x = noise(2 * int64_t{n}, 1);
    std::vector<std::complex<double>> in(static_cast<size_t>(n)), out(in.size());
    auto* pin = reinterpret_cast<fftw_complex*>(in.data());
    // The plan is tied to these two arrays, so neither vector may be resized before the plan is
    // destroyed.
    fftw_plan p = fftw_plan_dft_1d(n, pin, reinterpret_cast<fftw_complex*>(out.data()),
                                   FFTW_FORWARD, FFTW_ESTIMATE);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), reinterpret_cast<double*>(in.data()));
        fftw_execute(p);
        benchmark::DoNotOptimize(out.data());
    }
    fftw_destroy_plan(p);
}
BENCHMARK(BM_fftwFft)->Apply(fftwSizes);

void BM_fftwRealFft(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto x = noise(n, 2);
    std::vector<std::complex<double>> out(static_cast<size_t>(n / 2 + 1));
    // An out-of-place real-to-complex plan leaves its input intact, so x is not copied back
    // between passes.
    fftw_plan p = fftw_plan_dft_r2c_1d(n, x.data(), reinterpret_cast<fftw_complex*>(out.data()),
                                       FFTW_ESTIMATE);
    for (auto _ : state) {
        fftw_execute(p);
        benchmark::DoNotOptimize(out.data());
    }
    fftw_destroy_plan(p);
}
BENCHMARK(BM_fftwRealFft)->Apply(fftwSizes);

// The spectrum's steps around FFTW: the Hann window, the real transform, 20 log10 of the
// coherent-gain-corrected amplitude.
void BM_fftwSpectrum(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto x = noise(n, 3);
    std::vector<double> w(static_cast<size_t>(n)), xw(w.size()), db(static_cast<size_t>(n / 2 + 1));
    std::vector<std::complex<double>> out(db.size());
    fftw_plan p = fftw_plan_dft_r2c_1d(n, xw.data(), reinterpret_cast<fftw_complex*>(out.data()),
                                       FFTW_ESTIMATE);
    for (auto _ : state) {
        double sum = 0;
        for (int j = 0; j < n; ++j) {
            w[static_cast<size_t>(j)] = 0.5 - 0.5 * std::cos(2 * M_PI * j / n);
            sum += w[static_cast<size_t>(j)];
        }
        for (int j = 0; j < n; ++j)
            xw[static_cast<size_t>(j)] = x[static_cast<size_t>(j)] * w[static_cast<size_t>(j)];
        fftw_execute(p);
        // A sine of amplitude A centred on a bin gives |out[k]| = A * sum / 2, so the factor 2 /
        // sum recovers A. Amplitude 1 reads 0 dB and 0.5 reads about -6.02 dB.
        for (size_t k = 0; k < db.size(); ++k) db[k] = 20 * std::log10(2 * std::abs(out[k]) / sum);
        benchmark::DoNotOptimize(db.data());
    }
    fftw_destroy_plan(p);
}
BENCHMARK(BM_fftwSpectrum)->Apply(fftwSizes);
#endif

}  // namespace

BENCHMARK_MAIN();
