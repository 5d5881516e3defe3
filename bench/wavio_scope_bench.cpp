// Oscilloscope imports of 10,000,000 points, each beside a plain baseline in the same binary:
// the binary record against one fread of the whole file and a decode loop, the CSV import
// against an fgets + sscanf loop.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wavekit/wavio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every size check below compares against this count. The products i * 37 stay inside int32_t at
// this size: the largest is 369,999,963.
constexpr int32_t kPoints = 10'000'000;

struct Files {
    std::string dir, wfm, csv;
    Files() {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/wavio-scope-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        wfm = dir + "/rec.wfm";
        csv = dir + "/rec.csv";
        // Binary record, version 1, little-endian, int16 samples right after the header.
        std::vector<unsigned char> b(820 + 2 * static_cast<std::size_t>(kPoints), 0);
        b[0] = b[1] = 0x0F;
        std::memcpy(&b[2], ":WFM#001", 8);
        b[15] = 2;
        // The size field counts 32 more than the samples; the baseline subtracts the same 32 to
        // get back to 10,000,000.
        int32_t curve = 820, kind = 2, size = kPoints + 32;
        double scale = 1.0e-3, offset = 0.25;
        // Offsets such as 122 and 166 are not aligned for their types, so fields go in through
        // memcpy. It copies the host's byte order, so the record is little-endian only when
        // written on a little-endian machine.
        std::memcpy(&b[16], &curve, 4);
        std::memcpy(&b[122], &kind, 4);
        std::memcpy(&b[166], &scale, 8);
        std::memcpy(&b[174], &offset, 8);
        std::memcpy(&b[494], &size, 4);
        for (int32_t i = 0; i < kPoints; ++i) {
            // A sawtooth from -30000 to 29999 that fits int16_t: i = 0 gives -30000, i = 1 gives
            // -29963, and i = 1622 wraps to -29986.
            int16_t v = static_cast<int16_t>((i * 37) % 60000 - 30000);
            std::memcpy(&b[820 + 2 * static_cast<std::size_t>(i)], &v, 2);
        }
        FILE* f = std::fopen(wfm.c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
        // CSV: time,value per line.
        f = std::fopen(csv.c_str(), "wb");
        // Values run from -1.000 to 0.999 in steps of 0.001, so the first line is
        // 0.000000e+00,-1.00000.
        for (int32_t i = 0; i < kPoints; ++i)
            std::fprintf(f, "%.6e,%.5f\n", i * 1.0e-8, ((i * 37) % 2000 - 1000) * 1.0e-3);
        std::fclose(f);
    }
    // rmdir removes only an empty directory, so both files are unlinked first.
    ~Files() {
        unlink(wfm.c_str());
        unlink(csv.c_str());
        rmdir(dir.c_str());
    }
};

// The first call writes both files and later calls reuse them; they are deleted at normal program
// exit. Each benchmark calls this before its loop, which keeps the file creation out of the
// timings.
Files& files() {
    static Files f;
    return f;
}

// Output arrays shared by the benchmarks and allocated once at start-up, so no loop pays for them.
// They hold exactly kPoints elements.
std::vector<double> gSamples(kPoints);
std::vector<int32_t> gM1(kPoints), gM2(kPoints);

void scopeBinaryLoad(benchmark::State& st) {
    const Files& f = files();
    for (auto _ : st) {
        int32_t type = 0, count = 0;
        arbLoadWfmDataSize(&type, f.wfm.c_str(), &count);
        WfmInfo info{count, 0.0, 0};
        // The || order matters: the load runs only once the type and count match, because the
        // arrays have room for kPoints elements and no more.
        if (type != 7 || count != kPoints ||
            arbLoadWfmData(7, f.wfm.c_str(), &info, gSamples.data(), gM1.data(), gM2.data(), 0) !=
                0)
            st.SkipWithError("load failed");
        benchmark::DoNotOptimize(gSamples.data());
    }
}

void scopeBinaryBaseline(benchmark::State& st) {
    const Files& f = files();
    for (auto _ : st) {
        FILE* in = std::fopen(f.wfm.c_str(), "rb");
        std::fseek(in, 0, SEEK_END);
        long n = std::ftell(in);
        std::fseek(in, 0, SEEK_SET);
        // Allocation and release sit inside the loop, so the baseline's time includes them.
        auto* buf = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(n)));
        if (std::fread(buf, 1, static_cast<std::size_t>(n), in) != static_cast<std::size_t>(n))
            st.SkipWithError("read failed");
        std::fclose(in);
        int32_t curve, size;
        double scale, offset;
        std::memcpy(&curve, buf + 16, 4);
        std::memcpy(&scale, buf + 166, 8);
        std::memcpy(&offset, buf + 174, 8);
        std::memcpy(&size, buf + 494, 4);
        for (int32_t i = 0; i < size - 32; ++i) {
            int16_t v;
            std::memcpy(&v, buf + curve + 2 * static_cast<std::size_t>(i), 2);
            // With scale 0.001 and offset 0.25, a raw -30000 becomes 0.25 - 30000.25 * 0.001 =
            // -29.75025.
            gSamples[i] = offset + (v - offset) * scale;
        }
        std::free(buf);
        benchmark::DoNotOptimize(gSamples.data());
    }
}

void scopeCsvLoad(benchmark::State& st) {
    const Files& f = files();
    // Argument 1 times the size query together with the load, argument 0 the load alone; info
    // already starts at kPoints, so the latter needs no query.
    const bool withSize = st.range(0) != 0;
    for (auto _ : st) {
        WfmInfo info{kPoints, 0.0, 0};
        if (withSize) {
            int32_t layout = 2;
            if (arbLoadCSVDataSize(&layout, f.csv.c_str(), &info, 0, 0, 0) != 0 ||
                info.pointCount != kPoints)
                st.SkipWithError("size failed");
        }
        if (arbLoadCSVData(2, f.csv.c_str(), &info, gSamples.data(), gM1.data(), gM2.data(), 0, 0,
                           0) != 0)
            st.SkipWithError("load failed");
        benchmark::DoNotOptimize(gSamples.data());
    }
}

// The CSV load and the size query at a thread setting (1: the one-thread code, 0: all).
void scopeCsvAt(benchmark::State& st, int32_t threads, bool size) {
    const Files& f = files();
    // The setting outlives this call, so the previous value is kept and put back after the loop;
    // otherwise later benchmarks would run with this thread count.
    const int32_t before = arbSetFileThreads(threads);
    for (auto _ : st) {
        WfmInfo info{kPoints, 0.0, 0};
        int32_t rc;
        if (size) {
            int32_t layout = 2;
            rc = arbLoadCSVDataSize(&layout, f.csv.c_str(), &info, 0, 0, 0);
        } else {
            rc = arbLoadCSVData(2, f.csv.c_str(), &info, gSamples.data(), gM1.data(), gM2.data(), 0,
                                0, 0);
        }
        if (rc != 0 || info.pointCount != kPoints) st.SkipWithError("csv failed");
        benchmark::DoNotOptimize(gSamples.data());
    }
    arbSetFileThreads(before);
}

void scopeCsvBaseline(benchmark::State& st) {
    const Files& f = files();
    for (auto _ : st) {
        FILE* in = std::fopen(f.csv.c_str(), "r");
        char line[256];
        int32_t k = 0;
        double t, v;
        // The bound on k keeps the writes inside the arrays.
        while (std::fgets(line, sizeof line, in) && k < kPoints) {
            // A line that does not yield two numbers is skipped without advancing k, so the stored
            // samples stay contiguous. The time is parsed but not stored.
            if (std::sscanf(line, "%lg,%lg", &t, &v) == 2) {
                gSamples[k] = v;
                gM1[k] = gM2[k] = 0;
                ++k;
            }
        }
        std::fclose(in);
        benchmark::DoNotOptimize(gSamples.data());
    }
}

}  // namespace

BENCHMARK(scopeBinaryLoad)
    ->Name("wavio/scope_wfm_size_and_load")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(scopeBinaryBaseline)
    ->Name("baseline/scope_wfm_fread_decode")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(scopeCsvLoad)
    ->Name("wavio/scope_csv_load")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(scopeCsvLoad)
    ->Name("wavio/scope_csv_size_and_load")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// Wall-clock time is reported here because the default CPU time covers the main thread and would
// miss work done on other threads.
BENCHMARK_CAPTURE(scopeCsvAt, load_one_thread, 1, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(scopeCsvAt, load_all_threads, 0, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK_CAPTURE(scopeCsvAt, size_one_thread, 1, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(scopeCsvAt, size_all_threads, 0, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(scopeCsvBaseline)
    ->Name("baseline/scope_csv_fgets_sscanf")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
