// Instrument formats (function-generator and legacy 12-bit): save and load of 10,000,000 points
// beside a block baseline that produces or reads the same bytes with one buffer and one fwrite
// or one fread. The library should stay within 1.3x of its baseline.
//
//   wavio_instrument_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wavekit/wavio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kPoints = 10'000'000;
// Bytes before the first sample word. The save baseline, the load baseline and the byte counter
// all use it, so they stay in agreement.
constexpr std::size_t kFgenHeader = 512;
constexpr std::size_t kLegacyHeader = 102;

// Inputs, output buffers and files shared by the benchmarks. They use the same block and load
// vectors, so what one leaves there is overwritten by the next.
struct Fixture {
    std::string dir;
    std::vector<double> samples;
    std::vector<int32_t> marker1, marker2;
    std::vector<uint16_t> codes;
    std::vector<unsigned char> block;  // the baselines' one buffer
    std::vector<double> loadSamples;
    std::vector<int32_t> loadM1, loadM2;

    Fixture() {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR is treated like an unset one. The six X characters must end the string,
        // as mkdtemp requires.
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/wavio-bench-XXXXXX";
        // mkdtemp changes the name in place, so it gets a writable copy with its own terminating
        // zero.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) std::abort();
        dir = buf.data();
        samples.resize(kPoints);
        marker1.resize(kPoints);
        marker2.resize(kPoints);
        for (int32_t i = 0; i < kPoints; ++i) {
            // The two amplitudes add up to 0.95 at most, which keeps the codes inside their range.
            samples[i] = 0.9 * std::sin(i * 0.0007) + 0.05 * std::sin(i * 0.31);
            // Marker 1 switches every 1000 points, while marker 2 is a single point in each seven,
            // starting at point 0.
            marker1[i] = (i / 1000) % 2;
            marker2[i] = (i % 7) == 0;
        }
        codes.resize(kPoints);
        // Sized with the larger of the two headers, 20,000,512 bytes, so a legacy image with its
        // 102-byte header fits as well.
        block.resize(kFgenHeader + 2 * static_cast<std::size_t>(kPoints));
        loadSamples.resize(kPoints);
        loadM1.resize(kPoints);
        loadM2.resize(kPoints);
        // The files the loads read, so that any benchmark can run first.
        WfmInfo info{kPoints, 1.0e8, 0};
        arbSave7100WfmData(path("lib.fg").c_str(), &info, samples.data(), codes.data());
        arbSave6200WfmData(5.0, 0.0, path("lib.wfm").c_str(), &info, samples.data(), marker1.data(),
                           marker2.data());
    }
    ~Fixture() {
        // rmdir removes only an empty directory, so a file that a new benchmark creates here has
        // to be added to this list.
        for (const char* f : {"/lib.fg", "/base.fg", "/lib.wfm", "/base.wfm"}) {
            std::remove((dir + f).c_str());
        }
        rmdir(dir.c_str());
    }
    std::string path(const char* name) const { return dir + "/" + name; }
};

// Built on the first call, which the benchmarks make before their loops, so creating the data and
// files is not timed.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Compares byte by byte until a difference or a common end. If one file is shorter, its EOF meets
// a real byte of the other and the result is false. A file that cannot be opened also gives false.
bool sameFile(const std::string& a, const std::string& b) {
    std::FILE* fa = std::fopen(a.c_str(), "rb");
    std::FILE* fb = std::fopen(b.c_str(), "rb");
    bool same = fa && fb;
    while (same) {
        int ca = std::fgetc(fa), cb = std::fgetc(fb);
        if (ca != cb) same = false;
        if (ca == EOF) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

// Writes the low n bytes of v, highest first: 10,000,000 in four bytes becomes 00 98 96 80. n may
// be at most 8, which keeps the shift below 64.
void putBE(unsigned char* p, uint64_t v, int n) {
    for (int k = 0; k < n; ++k) p[k] = static_cast<unsigned char>(v >> (8 * (n - 1 - k)));
}

// Converting a double that does not fit in int32_t is undefined, so such values and NaN, which
// fails both comparisons, return INT32_MIN. The bounds are open because the cast drops the
// fraction: -2147483648.5 still fits.
int32_t truncate(double x) {
    return (x > -2147483649.0 && x < 2147483648.0) ? static_cast<int32_t>(x) : INT32_MIN;
}

// The codes as the library encodes them: truncation, except that a sample at or above the value
// code c + 1 reads back as takes c + 1.
int32_t fgenCode(double s) {
    // The code is formed from the sample rounded to float, while the comparison below uses the
    // full double. 0.0 gives 8191, -1.0 gives 0 and 1.0 gives 16382.
    const double x = static_cast<double>(static_cast<float>(s));
    int32_t c = truncate((x + 1.0) * 8191.0);
    // The limit of 16382 stops the step up from passing the top code. The float quotient 1.0f /
    // 8191.0f is the same factor baselineLoadFgen multiplies by, so a value loaded there compares
    // equal to its own code.
    if (c >= 0 && c < 16382 && s >= static_cast<double>(c + 1 - 8191) * (1.0f / 8191.0f)) ++c;
    return c;
}

// Same method as fgenCode with 2047 steps to each side of zero: 0.0 gives 2047 and 1.0 gives 4094.
int32_t legacyCode(double s) {
    const double x = static_cast<double>(static_cast<float>(s));
    int32_t c = truncate((x + 1.0) * 2047.0);
    if (c >= 0 && c < 4094 && s >= static_cast<double>(c + 1 - 2047) * (1.0f / 2047.0f)) ++c;
    return c;
}

// ---- baselines: the same files, built in one buffer -------------------------------------

int baselineSaveFgen(const char* path, const double* s, uint16_t* codes, int32_t n) {
    Fixture& f = fixture();
    unsigned char* out = f.block.data();
    // The codes come first because the header holds a min/max outline that needs them before the
    // samples are laid out.
    for (int32_t i = 0; i < n; ++i) codes[i] = static_cast<uint16_t>(fgenCode(s[i]));
    // The block still holds what an earlier baseline put there. Header bytes not set below must be
    // zero, or the comparison with the library's file would fail.
    std::memset(out, 0, kFgenHeader);
    std::memcpy(out, "QORVSG7100", 10);
    putBE(out + 16, 20050114, 4);
    putBE(out + 20, static_cast<uint32_t>(n), 4);
    putBE(out + 24, 1, 4);
    // The constant is 1 / 206, one share for each outline column: 10,000,000 points give about
    // 48543.69 per column.
    const double step = static_cast<double>(n) * 0.0048543689320388345;
    unsigned prevLow = 0, prevHigh = 255;
    int32_t begin = 0;
    for (int j = 1; j <= 206; ++j) {
        // Bounds are truncated from j * step, so column 1 ends at 48543 and column 2 at 97087. The
        // last column ends at n itself, so rounding cannot drop the final points.
        const int32_t end = j == 206 ? n : static_cast<int32_t>(j * step);
        unsigned lo = 0x3FFF, hi = 0;
        for (int32_t i = begin; i < end; ++i) {
            lo = std::min(lo, codes[i] & 0x3FFFu);
            hi = std::max(hi, codes[i] & 0x3FFFu);
        }
        // Reduces 14-bit codes to 8 bits: 8191 becomes 127 and 16382 becomes 255.
        unsigned low = lo >> 6, high = hi >> 6;
        // Stretches a column that does not touch its predecessor until the two meet. After
        // 100..120, a column of 60..80 becomes 60..100 and one of 130..150 becomes 120..150. The
        // starting range of 0..255 leaves the first column unchanged.
        if (high < prevLow) {
            high = prevLow;
        } else if (low > prevHigh) {
            low = prevHigh;
        }
        // Pairs start at byte 28, straight after the last field above, and column 206 ends at byte
        // 439, inside the 512-byte header.
        out[28 + 2 * (j - 1)] = static_cast<unsigned char>(low);
        out[29 + 2 * (j - 1)] = static_cast<unsigned char>(high);
        // The stretched values are carried on, not the raw ones, so the next column joins what was
        // actually stored.
        prevLow = low;
        prevHigh = high;
        begin = end;
    }
    unsigned char* p = out + kFgenHeader;
    // Words are stored high byte first: code 8191 becomes 1F FF.
    for (int32_t i = 0; i < n; ++i) {
        const auto c = static_cast<uint16_t>(fgenCode(s[i]));
        p[2 * i] = static_cast<unsigned char>(c >> 8);
        p[2 * i + 1] = static_cast<unsigned char>(c);
    }
    std::FILE* fp = std::fopen(path, "wb");
    if (!fp) return -1;
    const std::size_t len = kFgenHeader + 2 * static_cast<std::size_t>(n);
    const bool ok = std::fwrite(out, 1, len, fp) == len;
    // fclose runs first, so the file is closed even after a short write. Its result counts because
    // buffered data may only fail to reach the file at that point.
    return (std::fclose(fp) == 0 && ok) ? 0 : -1;
}

int baselineSaveLegacy(const char* path, const WfmInfo& info, const double* s, const int32_t* m1,
                       const int32_t* m2) {
    Fixture& f = fixture();
    unsigned char* out = f.block.data();
    const int32_t n = info.pointCount;
    // Clears what an earlier user of the block left, since the fields below do not cover the whole
    // header.
    std::memset(out, 0, kLegacyHeader);
    putBE(out + 0, 20201, 2);
    putBE(out + 2, 2, 2);
    putBE(out + 30, static_cast<uint32_t>(n), 4);
    putBE(out + 34, static_cast<uint32_t>(n), 4);
    putBE(out + 42, 54, 4);
    putBE(out + 50, 102, 4);
    uint64_t bits;
    // Copies the double's bit pattern into an integer so that putBE can write it high byte first,
    // whatever the machine's own order.
    std::memcpy(&bits, &info.clock, 8);
    putBE(out + 56, bits, 8);
    // Must equal the first argument the benchmarks pass to arbSave6200WfmData, or the two files
    // differ.
    const double a = 5.0;
    std::memcpy(&bits, &a, 8);
    putBE(out + 68, bits, 8);
    putBE(out + 84, 20, 2);
    putBE(out + 88, 20, 2);
    unsigned char* p = out + kLegacyHeader;
    for (int32_t i = 0; i < n; ++i) {
        const auto c = static_cast<int16_t>(static_cast<uint16_t>(legacyCode(s[i])));
        // Limits the code to 0..4094. The fixture's samples already lie inside, so this matters
        // only for other input.
        const unsigned code = c < 0 ? 0 : (c > 4094 ? 4094 : c);
        // The code stays below 0x2000, so adding the markers cannot carry into other bits. Code
        // 2047 with marker 1 is 0x27FF.
        const unsigned w = code + (m1[i] != 0 ? 0x2000u : 0u) + (m2[i] != 0 ? 0x4000u : 0u);
        p[2 * i] = static_cast<unsigned char>(w >> 8);
        p[2 * i + 1] = static_cast<unsigned char>(w);
    }
    std::FILE* fp = std::fopen(path, "wb");
    if (!fp) return -1;
    const std::size_t len = kLegacyHeader + 2 * static_cast<std::size_t>(n);
    const bool ok = std::fwrite(out, 1, len, fp) == len;
    return (std::fclose(fp) == 0 && ok) ? 0 : -1;
}

// One fread of the whole file, then decode.
template <class Decode>
int baselineLoad(const char* path, std::size_t header, int32_t n, Decode decode) {
    // Returns 0 on success, 2 if the file does not open and 4 if it is shorter than the header
    // plus n words. Bytes beyond that length are not read.
    Fixture& f = fixture();
    std::FILE* fp = std::fopen(path, "rb");
    if (!fp) return 2;
    const std::size_t len = header + 2 * static_cast<std::size_t>(n);
    const std::size_t got = std::fread(f.block.data(), 1, len, fp);
    std::fclose(fp);
    if (got != len) return 4;
    const unsigned char* p = f.block.data() + header;
    for (int32_t i = 0; i < n; ++i) {
        // Joins the two bytes high first and hands over the point's index with its word; decode
        // decides where the values go.
        decode(i, static_cast<uint16_t>((p[2 * i] << 8) | p[2 * i + 1]));
    }
    return 0;
}

int baselineLoadFgen(const char* path, int32_t n) {
    Fixture& f = fixture();
    double* s = f.loadSamples.data();
    int32_t* m1 = f.loadM1.data();
    int32_t* m2 = f.loadM2.data();
    // A float quotient widened to double, the same factor fgenCode uses in its comparison.
    constexpr double q = static_cast<double>(1.0f / 8191.0f);
    return baselineLoad(path, kFgenHeader, n, [&](int32_t i, uint16_t w) {
        // Code 8191 is the zero level, so 8191 reads as 0.0, 0 as about -1.0 and 16382 as about
        // 1.0.
        s[i] = static_cast<double>(static_cast<int16_t>(w) - 8191) * q;
        // These words carry no marker bits, so both markers are set to 0, which keeps the number
        // of arrays written the same as in the legacy load.
        m1[i] = 0;
        m2[i] = 0;
    });
}

int baselineLoadLegacy(const char* path, int32_t n) {
    Fixture& f = fixture();
    double* s = f.loadSamples.data();
    int32_t* m1 = f.loadM1.data();
    int32_t* m2 = f.loadM2.data();
    constexpr double q = static_cast<double>(1.0f / 2047.0f);
    return baselineLoad(path, kLegacyHeader, n, [&](int32_t i, uint16_t w) {
        // 0x9FFF clears marker bits 13 and 14 before the level is taken: 0x27FF becomes 2047,
        // which reads as 0.0.
        s[i] = static_cast<double>(static_cast<int16_t>(w & 0x9FFF) - 2047) * q;
        m1[i] = (w >> 13) & 1;
        m2[i] = (w >> 14) & 1;
    });
}

// ---- the benchmarks ----------------------------------------------------------------------

void setBytes(benchmark::State& state, std::size_t header) {
    // One pass moves the header and two bytes per point, 20,000,512 bytes for the
    // function-generator file. The product is formed in 64 bits because a few hundred passes
    // exceed 32.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(header + 2 * static_cast<std::size_t>(kPoints)));
}

// The library's thread setting for one benchmark (1: the one-thread code, 0: all processors).
struct ThreadSetting {
    // The setting in force before this object, as returned by arbSetFileThreads.
    int32_t before;
    explicit ThreadSetting(int64_t n) : before(arbSetFileThreads(static_cast<int32_t>(n))) {}
    // Runs however the benchmark function ends, so a failed pass does not leave its thread count
    // to the next benchmark.
    ~ThreadSetting() { arbSetFileThreads(before); }
};

void BM_FgenSave(benchmark::State& state) {
    // Needs a name: an unnamed temporary would be destroyed at the end of this statement and
    // restore the old setting before the loop.
    const ThreadSetting threads(state.range(0));
    Fixture& f = fixture();
    const std::string path = f.path("lib.fg");
    for (auto _ : state) {
        WfmInfo info{kPoints, 1.0e8, 0};
        if (arbSave7100WfmData(path.c_str(), &info, f.samples.data(), f.codes.data()) != 0) {
            state.SkipWithError("save failed");
            // A range-based loop over the state goes on after SkipWithError, so the break is what
            // ends it.
            break;
        }
    }
    setBytes(state, kFgenHeader);
}

void BM_FgenSaveBaseline(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string path = f.path("base.fg");
    for (auto _ : state) {
        if (baselineSaveFgen(path.c_str(), f.samples.data(), f.codes.data(), kPoints) != 0) {
            state.SkipWithError("save failed");
            break;
        }
    }
    // Writes the library's file from the same samples after the loop, so the check does not depend
    // on BM_FgenSave having run and adds nothing to the measured time.
    WfmInfo info{kPoints, 1.0e8, 0};
    arbSave7100WfmData(f.path("lib.fg").c_str(), &info, f.samples.data(), f.codes.data());
    if (!sameFile(path, f.path("lib.fg"))) state.SkipWithError("baseline file differs");
    setBytes(state, kFgenHeader);
}

void BM_FgenLoad(benchmark::State& state) {
    const ThreadSetting threads(state.range(0));
    Fixture& f = fixture();
    const std::string path = f.path("lib.fg");
    for (auto _ : state) {
        WfmInfo info{kPoints, 0.0, 0};
        if (arbLoadWfmData(WAVIO_LOAD_FGEN, path.c_str(), &info, f.loadSamples.data(),
                           f.loadM1.data(), f.loadM2.data(), 0) != 0) {
            state.SkipWithError("load failed");
            break;
        }
    }
    setBytes(state, kFgenHeader);
}

void BM_FgenLoadBaseline(benchmark::State& state) {
    Fixture& f = fixture();
    // Reads the library's file, not base.fg, so both loaders work on the same bytes and no save
    // baseline has to run first.
    const std::string path = f.path("lib.fg");
    for (auto _ : state) {
        if (baselineLoadFgen(path.c_str(), kPoints) != 0) {
            state.SkipWithError("load failed");
            break;
        }
    }
    setBytes(state, kFgenHeader);
}

void BM_LegacySave(benchmark::State& state) {
    const ThreadSetting threads(state.range(0));
    Fixture& f = fixture();
    const std::string path = f.path("lib.wfm");
    for (auto _ : state) {
        WfmInfo info{kPoints, 1.0e8, 0};
        if (arbSave6200WfmData(5.0, 0.0, path.c_str(), &info, f.samples.data(), f.marker1.data(),
                               f.marker2.data()) != 0) {
            state.SkipWithError("save failed");
            break;
        }
    }
    setBytes(state, kLegacyHeader);
}

void BM_LegacySaveBaseline(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string path = f.path("base.wfm");
    for (auto _ : state) {
        WfmInfo info{kPoints, 1.0e8, 0};
        if (baselineSaveLegacy(path.c_str(), info, f.samples.data(), f.marker1.data(),
                               f.marker2.data()) != 0) {
            state.SkipWithError("save failed");
            break;
        }
    }
    // The clock and point count match those given to the baseline, since both go into its header
    // and a difference would fail the comparison below.
    WfmInfo info{kPoints, 1.0e8, 0};
    arbSave6200WfmData(5.0, 0.0, f.path("lib.wfm").c_str(), &info, f.samples.data(),
                       f.marker1.data(), f.marker2.data());
    if (!sameFile(path, f.path("lib.wfm"))) state.SkipWithError("baseline file differs");
    setBytes(state, kLegacyHeader);
}

void BM_LegacyLoad(benchmark::State& state) {
    const ThreadSetting threads(state.range(0));
    Fixture& f = fixture();
    const std::string path = f.path("lib.wfm");
    for (auto _ : state) {
        WfmInfo info{kPoints, 0.0, 0};
        if (arbLoadWfmData(WAVIO_LOAD_LEGACY12, path.c_str(), &info, f.loadSamples.data(),
                           f.loadM1.data(), f.loadM2.data(), 0) != 0) {
            state.SkipWithError("load failed");
            break;
        }
    }
    setBytes(state, kLegacyHeader);
}

void BM_LegacyLoadBaseline(benchmark::State& state) {
    Fixture& f = fixture();
    // The same file that BM_LegacyLoad reads; the fixture wrote it, so this can run alone.
    const std::string path = f.path("lib.wfm");
    for (auto _ : state) {
        if (baselineLoadLegacy(path.c_str(), kPoints) != 0) {
            state.SkipWithError("load failed");
            break;
        }
    }
    setBytes(state, kLegacyHeader);
}

// The save baselines check, after timing, that they wrote the library's bytes.
BENCHMARK(BM_FgenSave)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// No thread argument here, as the baseline does its work on the calling thread.
BENCHMARK(BM_FgenSaveBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FgenLoad)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FgenLoadBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegacySave)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LegacySaveBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegacyLoad)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LegacyLoadBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
