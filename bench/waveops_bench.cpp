// waveops' resampling, quantisation and raw exchange over 10,000,000 points, beside baselines in
// the same binary: libsoxr (the resampler of sox, high quality, double samples) for 48 kHz to
// 44.1 kHz, and plain loops for quantisation and raw encoding. Each library case runs on one
// thread and on all (the pool's setting); the results are the same at both. scipy and the sox
// program are timed beside the tool and Python by bench/waveops_bench.py.
#include <benchmark/benchmark.h>
#include <wavekit/waveops.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(WAVEOPS_BENCH_SOXR)
#include <soxr.h>
#endif

namespace {

constexpr int64_t kPoints = 10'000'000;

const std::vector<double>& input() {
    static const std::vector<double> v = [] {
        std::vector<double> x(kPoints);
        uint64_t z = 7;
        for (int64_t i = 0; i < kPoints; ++i) {
            z = z * 6364136223846793005ull + 1442695040888963407ull;
            const double noise = static_cast<double>(z >> 11) * 0x1.0p-53 - 0.5;
            x[static_cast<size_t>(i)] =
                0.5 * std::sin(0.0654 * static_cast<double>(i)) + 0.1 * noise;
        }
        return x;
    }();
    return v;
}

void resample(benchmark::State& state, int32_t method) {
    const int32_t before = wopSetThreads(static_cast<int32_t>(state.range(0)));
    const std::vector<double>& x = input();
    const int64_t n = 9'187'500;  // 48 kHz -> 44.1 kHz
    std::vector<double> out(static_cast<size_t>(n));
    const WopWave in{const_cast<double*>(x.data()), nullptr, nullptr, kPoints, kPoints, 48000.0};
    for (auto _ : state) {
        WopWave o{out.data(), nullptr, nullptr, 0, n, 0.0};
        if (wopResample(&in, &o, n, method, WOP_EDGE_HOLD) != WOP_OK)
            state.SkipWithError(wopLastDetail());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    wopSetThreads(before);
}

void BM_ResampleBandLimited(benchmark::State& s) {
    resample(s, WOP_RESAMPLE_BANDLIMITED);
}
void BM_ResampleLinear(benchmark::State& s) {
    resample(s, WOP_RESAMPLE_LINEAR);
}
void BM_ResampleHold(benchmark::State& s) {
    resample(s, WOP_RESAMPLE_HOLD);
}
BENCHMARK(BM_ResampleBandLimited)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleLinear)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleHold)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond);

#if defined(WAVEOPS_BENCH_SOXR)
// The baseline: libsoxr's one-shot call, high quality (about 20 bits), double in and out.
void BM_SoxrHighQuality(benchmark::State& state) {
    const std::vector<double>& x = input();
    std::vector<double> out(9'187'600);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t rt = soxr_runtime_spec(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        size_t done = 0;
        const soxr_error_t e = soxr_oneshot(48000, 44100, 1, x.data(), x.size(), nullptr,
                                            out.data(), out.size(), &done, &io, &q, &rt);
        if (e) state.SkipWithError(e);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_SoxrHighQuality)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond);
#endif

void BM_Quantize(benchmark::State& state) {
    const int32_t before = wopSetThreads(static_cast<int32_t>(state.range(0)));
    const std::vector<double>& x = input();
    std::vector<double> out(x.size());
    WopQuantError e{};
    for (auto _ : state) {
        wopQuantize(x.data(), out.data(), kPoints, WOP_CODES_MAGIC2003, 0,
                    static_cast<int32_t>(state.range(1)), 42, &e);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    wopSetThreads(before);
}
BENCHMARK(BM_Quantize)
    ->ArgsProduct({{1, 0}, {WOP_QUANTIZE_ROUND, WOP_QUANTIZE_DITHER}})
    ->ArgNames({"threads", "method"})
    ->Unit(benchmark::kMillisecond);

// The baseline: rounding to the nearest code and back as one plain loop, no error figures.
void BM_QuantizeLoop(benchmark::State& state) {
    const std::vector<double>& x = input();
    std::vector<double> out(x.size());
    for (auto _ : state) {
        for (size_t i = 0; i < x.size(); ++i)
            out[i] = std::floor((x[i] + 1.0) * 32767.0 + 0.5) * (1.0 / 32767.0) - 1.0;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_QuantizeLoop)->Unit(benchmark::kMillisecond);

void BM_RawEncodeI16(benchmark::State& state) {
    const int32_t before = wopSetThreads(static_cast<int32_t>(state.range(0)));
    const std::vector<double>& x = input();
    std::vector<unsigned char> bytes(x.size() * 2);
    const WopWave in{const_cast<double*>(x.data()), nullptr, nullptr, kPoints, kPoints, 1.0};
    for (auto _ : state) {
        wopRawEncode(&in, WOP_RAW_I16, bytes.data(), static_cast<int64_t>(bytes.size()), nullptr);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    wopSetThreads(before);
}
BENCHMARK(BM_RawEncodeI16)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond);

// The baseline: the same conversion as a plain loop into an int16 array.
void BM_RawEncodeLoop(benchmark::State& state) {
    const std::vector<double>& x = input();
    std::vector<int16_t> codes(x.size());
    for (auto _ : state) {
        for (size_t i = 0; i < x.size(); ++i) {
            double c = std::floor(x[i] * 32768.0 + 0.5);
            c = c < -32768.0 ? -32768.0 : (c > 32767.0 ? 32767.0 : c);
            codes[i] = static_cast<int16_t>(c);
        }
        benchmark::DoNotOptimize(codes.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_RawEncodeLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
