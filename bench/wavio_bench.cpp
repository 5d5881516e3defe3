// Save and load of 10,000,000 points in the text and MAGIC formats, each beside a plain
// baseline in the same binary: fprintf / fgets+sscanf loops for text, one big encoded buffer with
// one fwrite (one fread, then decode) for the binary formats.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wavekit/wavio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int32_t kPoints = 10'000'000;

// Inputs shared by the benchmarks, together with the temporary directory their files go to. The
// directory and its contents are removed when the object is destroyed.
struct Data {
    std::vector<double> s;
    std::vector<int32_t> m1, m2;
    std::string dir;
    Data() : s(kPoints), m1(kPoints), m2(kPoints) {
        for (int32_t i = 0; i < kPoints; ++i) {
            // The amplitude of 0.9 stays inside -1..1, so the encoders never reach their clamps.
            s[i] = std::sin(i * 0.001) * 0.9;
            // Marker 1 changes state every 64 points and marker 2 every 1024: point 64 has m1 = 1
            // and point 128 has m1 = 0 again.
            m1[i] = (i & 64) != 0;
            m2[i] = (i & 1024) != 0;
        }
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/wavio-bench-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    // Without a shell: the Windows builds have no rm, and left about 1 GB of files behind.
    ~Data() {
        // The error_code overload reports a failure without throwing; an exception leaving a
        // destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        if (ec)
            std::fprintf(stderr, "cleanup of %s failed: %s\n", dir.c_str(), ec.message().c_str());
    }
    std::string path(const char* name) const { return dir + "/" + name; }
};

// Built on the first call and destroyed at normal exit. The benchmarks call it before their loops,
// so the cost of filling 10,000,000 points is not timed.
Data& data() {
    static Data d;
    return d;
}

// aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up to whole
// 4096-byte blocks: 50,000,000 becomes 50,003,968. The caller owns the buffer and releases it with
// std::free.
unsigned char* alignedBuffer(std::size_t n) {
    return static_cast<unsigned char*>(std::aligned_alloc(4096, (n + 4095) / 4096 * 4096));
}

// ---- wavekit -------------------------------------------------------------------------------

void saveWith(benchmark::State& st, int32_t type, const char* name) {
    Data& d = data();
    std::string p = d.path(name);
    WfmInfo info{kPoints, 1.0e8, 14};
    for (auto _ : st) {
        // Each pass starts with no file at this path, which type 5 needs since it does not replace
        // one. The removal counts in the measured time here, unlike in saveAt.
        unlink(p.c_str());
        if (arbSaveWfmData(type, p.c_str(), &info, d.s.data(), d.m1.data(), d.m2.data()) != 0)
            st.SkipWithError("save failed");
    }
}

void loadWith(benchmark::State& st, int32_t saveType, int32_t loadType, const char* name) {
    Data& d = data();
    std::string p = d.path(name);
    WfmInfo info{kPoints, 1.0e8, 14};
    // A file from an earlier run of this function would stop a type 5 save, so it goes first. The
    // file is then written once, and the loop times loads only.
    unlink(p.c_str());
    arbSaveWfmData(saveType, p.c_str(), &info, d.s.data(), d.m1.data(), d.m2.data());
    std::vector<double> s(kPoints);
    std::vector<int32_t> m1(kPoints), m2(kPoints);
    for (auto _ : st) {
        // Set afresh for each pass, so nothing a load may leave in it reaches the next one.
        WfmInfo in{kPoints, 0.0, 14};
        int32_t r = arbLoadWfmData(loadType, p.c_str(), &in, s.data(), m1.data(), m2.data(),
                                   loadType <= 1 ? 2 : 0);
        if (r != 0) st.SkipWithError("load failed");
        benchmark::DoNotOptimize(s.data());
    }
}

// ---- threads -------------------------------------------------------------------------------
// The formats at a thread setting (1: the one-thread code, 0: all processors), for the whole
// data and for its first 10,000 points.

// fresh: each save creates the file anew (removed outside the timing). Otherwise it replaces
// the last one: on ext4 the truncation and the flush that close starts for a replaced file
// then cost as much as a third of the one-thread save, on either path.
void saveAt(benchmark::State& st, int32_t type, int32_t threads, int32_t points, bool fresh) {
    Data& d = data();
    std::string p = d.path(fresh ? "fresh.out" : "threads.out");
    WfmInfo warm{points, 1.0e8, 14};  // the file replaced in the loop has the loop's size
    // The path is shared by runs of different types and sizes. Removing the old file lets the save
    // below set the size that the timed saves will replace.
    unlink(p.c_str());
    arbSaveWfmData(type, p.c_str(), &warm, d.s.data(), d.m1.data(), d.m2.data());
    WfmInfo info{points, 1.0e8, 14};
    // Changed only after the preparatory save, so the setting under test applies to the loop
    // alone. The previous value is kept and put back at the end.
    int32_t before = arbSetFileThreads(threads);
    for (auto _ : st) {
        if (type == 5 || fresh) {  // type 5 never replaces a file
            st.PauseTiming();
            unlink(p.c_str());
            st.ResumeTiming();
        }
        if (arbSaveWfmData(type, p.c_str(), &info, d.s.data(), d.m1.data(), d.m2.data()) != 0)
            st.SkipWithError("save failed");
    }
    arbSetFileThreads(before);
    // kIsRate divides the points handled by the elapsed seconds and kInvert turns that into
    // seconds per point. 10,000,000 points in 3 passes over 6 s are 5,000,000 per second, so the
    // value is 2e-7, shown on the console as 200n. For the binary types a "line" is one point.
    st.counters["ns_per_line"] =
        benchmark::Counter(static_cast<double>(points) * static_cast<double>(st.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Times loads of a file that the library has just saved with the same type. The save runs before
// the thread setting changes, so only the loads are measured under it.
void loadAt(benchmark::State& st, int32_t type, int32_t threads, int32_t points) {
    Data& d = data();
    std::string p = d.path("threads_load.out");
    WfmInfo info{points, 1.0e8, 14};
    unlink(p.c_str());
    arbSaveWfmData(type, p.c_str(), &info, d.s.data(), d.m1.data(), d.m2.data());
    std::vector<double> s(points);
    std::vector<int32_t> m1(points), m2(points);
    int32_t before = arbSetFileThreads(threads);
    for (auto _ : st) {
        WfmInfo in{points, 0.0, 14};
        if (arbLoadWfmData(type, p.c_str(), &in, s.data(), m1.data(), m2.data(),
                           type == 0 ? 2 : 0) != 0)
            st.SkipWithError("load failed");
        benchmark::DoNotOptimize(s.data());
    }
    arbSetFileThreads(before);
    st.counters["ns_per_line"] =
        benchmark::Counter(static_cast<double>(points) * static_cast<double>(st.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Times the query for a text file's type and point count, with no sample buffers involved. The
// file is written once, before the thread setting changes.
void textSizeAt(benchmark::State& st, int32_t threads, int32_t points) {
    Data& d = data();
    std::string p = d.path("threads_size.txt");
    WfmInfo info{points, 1.0e8, 14};
    arbSaveWfmData(0, p.c_str(), &info, d.s.data(), d.m1.data(), d.m2.data());
    int32_t before = arbSetFileThreads(threads);
    for (auto _ : st) {
        int32_t type = 0, count = 0;
        // Both outputs are zeroed in each pass, so a count left by the pass before cannot satisfy
        // this check.
        if (arbLoadWfmDataSize(&type, p.c_str(), &count) != 0 || count != points)
            st.SkipWithError("size query failed");
    }
    arbSetFileThreads(before);
}

// ---- baselines -----------------------------------------------------------------------------

// The text format written the plain way: one fprintf per line.
void fprintfTextFile(const Data& d, const std::string& p) {
    FILE* f = std::fopen(p.c_str(), "wb");
    // The line ends are spelled out as CR LF and the file is opened in binary mode, so no platform
    // turns the LF into a second CR LF.
    std::fprintf(f, "#CLOCK=%12.10e\r\n#SIZE=%ld\r\n", 1.0e8, static_cast<long>(kPoints));
    // Nine decimals in a field of at least 11 characters: point 0 is written as 0.000000000,1 or 0
    // for each marker, and a negative sample takes 12 characters for its sign.
    for (int32_t i = 0; i < kPoints; ++i)
        std::fprintf(f, "%11.9f,%ld,%ld\r\n", d.s[i], static_cast<long>(d.m1[i]),
                     static_cast<long>(d.m2[i]));
    std::fclose(f);
}

void textSaveBaseline(benchmark::State& st) {
    Data& d = data();
    std::string p = d.path("base.txt");
    for (auto _ : st) fprintfTextFile(d, p);
}

// Writes base.txt itself, so it does not depend on textSaveBaseline having run before it.
void textLoadBaseline(benchmark::State& st) {
    Data& d = data();
    std::string p = d.path("base.txt");
    fprintfTextFile(d, p);
    std::vector<double> s(kPoints);
    std::vector<int32_t> m1(kPoints), m2(kPoints);
    char line[256];
    for (auto _ : st) {
        FILE* f = std::fopen(p.c_str(), "rb");
        // Two reads step over the #CLOCK and #SIZE lines; the loop after them expects one point
        // per line.
        std::fgets(line, sizeof line, f);
        std::fgets(line, sizeof line, f);
        for (int32_t i = 0; i < kPoints && std::fgets(line, sizeof line, f); ++i) {
            // Zeroed per line, so a field that sscanf cannot read counts as 0 and does not keep
            // the previous line's value.
            double a = 0, b = 0, c = 0;
            std::sscanf(line, "%lf,%lf,%lf", &a, &b, &c);
            s[i] = a;
            m1[i] = b != 0.0;
            m2[i] = c != 0.0;
        }
        std::fclose(f);
        benchmark::DoNotOptimize(s.data());
    }
}

// Truncation, except that a sample at or above the value code c + 1 reads back as takes c + 1,
// as the library encodes.
inline uint32_t code(double s, double scale, uint32_t top) {
    double c = (s + 1.0) * scale;
    // Written as a negated comparison so that NaN, for which c > 0.0 is false, also becomes code
    // 0. A sample of -1.0 gives c = 0 and ends here too.
    if (!(c > 0.0)) return 0;
    // Tested before the cast, which keeps the conversion to uint32_t in range. With scale 511 and
    // top 1022, a sample of 1.0 lands exactly on 1022.
    if (c >= top) return top;
    const auto k = static_cast<uint32_t>(c);
    // The product above may round to just below a whole number, which would turn a loaded value
    // into the next lower code when it is saved again. The comparison uses the same expression as
    // the decoders in blockLoadBaseline, k * (1.0 / scale) - 1.0, so the two must change together.
    return s >= static_cast<double>(k + 1) * (1.0 / scale) - 1.0 ? k + 1 : k;
}

// Bytes per point: a 4-byte float and a marker byte for type 2, one 16-bit word for type 3, and a
// 16-bit code with a marker byte otherwise. 10,000,000 points take 50, 20 or 30 million bytes. The
// encoder and decoder below step by this size.
std::size_t recordSize(int32_t type) {
    return type == 2 ? 5 : type == 3 ? 2 : 3;
}

// Writes kPoints records back to back with no header, so out needs kPoints * recordSize(type)
// bytes.
void encodeBlock(int32_t type, unsigned char* out) {
    Data& d = data();
    std::size_t rs = recordSize(type);
    for (int32_t i = 0; i < kPoints; ++i) {
        unsigned char* r = out + static_cast<std::size_t>(i) * rs;
        if (type == 2) {
            float f = static_cast<float>(d.s[i]);
            // memcpy, because records 5 bytes apart leave most floats unaligned. The float keeps
            // the machine's byte order.
            std::memcpy(r, &f, 4);
            r[4] = static_cast<unsigned char>((d.m1[i] != 0) | ((d.m2[i] != 0) << 1));
        } else if (type == 3) {
            // The code is at most 1022 and fits bits 0 to 9, clear of the markers in bits 13 and
            // 14. A sample of 0.0 with marker 1 set is 511 | 8192 = 0x21FF, stored low byte first
            // as FF 21.
            uint32_t w =
                code(d.s[i], 511.0, 1022) | (d.m1[i] ? 1u << 13 : 0) | (d.m2[i] ? 1u << 14 : 0);
            r[0] = static_cast<unsigned char>(w);
            r[1] = static_cast<unsigned char>(w >> 8);
        } else {
            uint32_t c = code(d.s[i], 32767.0, 65534);
            r[0] = static_cast<unsigned char>(c);
            r[1] = static_cast<unsigned char>(c >> 8);
            // This record has one flag for both markers: it is 1 when either is set.
            r[2] = (d.m1[i] || d.m2[i]) ? 1 : 0;
        }
    }
}

void blockSaveBaseline(benchmark::State& st, int32_t type) {
    Data& d = data();
    std::string p = d.path("base.bin");
    std::size_t bytes = kPoints * recordSize(type);
    unsigned char* buf = alignedBuffer(bytes);
    for (auto _ : st) {
        // Encoding is part of the timed work, since a library save also starts from the sample and
        // marker arrays.
        encodeBlock(type, buf);
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(buf, 1, bytes, f);
        std::fclose(f);
    }
    std::free(buf);
}

void blockLoadBaseline(benchmark::State& st, int32_t type) {
    Data& d = data();
    std::string p = d.path("base.bin");
    std::size_t bytes = kPoints * recordSize(type);
    std::size_t rs = recordSize(type);
    unsigned char* buf = alignedBuffer(bytes);
    // The file is written here, outside the timing. base.bin is shared by the three types, so its
    // earlier content may have another record size.
    encodeBlock(type, buf);
    {
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(buf, 1, bytes, f);
        std::fclose(f);
    }
    std::vector<double> s(kPoints);
    std::vector<int32_t> m1(kPoints), m2(kPoints);
    for (auto _ : st) {
        FILE* f = std::fopen(p.c_str(), "rb");
        if (std::fread(buf, 1, bytes, f) != bytes) st.SkipWithError("short read");
        std::fclose(f);
        for (int32_t i = 0; i < kPoints; ++i) {
            const unsigned char* r = buf + static_cast<std::size_t>(i) * rs;
            if (type == 2) {
                float v;
                std::memcpy(&v, r, 4);
                s[i] = v;
                m1[i] = r[4] & 1;
                m2[i] = (r[4] >> 1) & 1;
            } else if (type == 3) {
                uint32_t w = r[0] | (uint32_t{r[1]} << 8);
                // The mask drops the marker bits. Code 0 gives -1.0, and codes 511 and 1022 give
                // 0.0 and 1.0 up to rounding.
                s[i] = (w & 0x3FF) * (1.0 / 511) - 1.0;
                m1[i] = (w >> 13) & 1;
                m2[i] = (w >> 14) & 1;
            } else {
                uint32_t c = r[0] | (uint32_t{r[1]} << 8);
                s[i] = c * (1.0 / 32767) - 1.0;
                m1[i] = r[2] & 1;
                m2[i] = (r[2] >> 1) & 1;
            }
        }
        benchmark::DoNotOptimize(s.data());
    }
    std::free(buf);
}

// The first variable argument becomes the case name and the rest go to the function. The pass
// count is fixed at three, so the library does not search for one.
#define WAVIO_BENCH(fn, ...) \
    BENCHMARK_CAPTURE(fn, __VA_ARGS__)->Unit(benchmark::kMillisecond)->Iterations(3)

// The label names the case, iters fixes the number of passes, and the remaining arguments follow
// the state parameter of fn. Wall time is used because worker threads may share the work.
#define THREADS_BENCH(fn, label, iters, ...)  \
    BENCHMARK_CAPTURE(fn, label, __VA_ARGS__) \
        ->Unit(benchmark::kMillisecond)       \
        ->Iterations(iters)                   \
        ->UseRealTime()

// After the pass count come type, threads, points and fresh. loadAt takes no fresh flag, and
// textSizeAt takes only threads and points.
THREADS_BENCH(saveAt, text_10M_one_thread, 3, 0, 1, kPoints, false);
THREADS_BENCH(saveAt, text_10M_all_threads, 5, 0, 0, kPoints, false);
THREADS_BENCH(saveAt, text_10M_one_thread_new_file, 3, 0, 1, kPoints, true);
THREADS_BENCH(saveAt, text_10M_all_threads_new_file, 5, 0, 0, kPoints, true);
THREADS_BENCH(loadAt, text_10M_one_thread, 3, 0, 1, kPoints);
THREADS_BENCH(loadAt, text_10M_all_threads, 5, 0, 0, kPoints);
THREADS_BENCH(textSizeAt, 10M_one_thread, 3, 1, kPoints);
THREADS_BENCH(textSizeAt, 10M_all_threads, 5, 0, kPoints);
// Small files get 300 passes, so that a short save is averaged over more than a few runs.
THREADS_BENCH(saveAt, text_10k_one_thread, 300, 0, 1, 10000, false);
THREADS_BENCH(saveAt, text_10k_all_threads, 300, 0, 0, 10000, false);
THREADS_BENCH(saveAt, text_10k_one_thread_new_file, 300, 0, 1, 10000, true);
THREADS_BENCH(saveAt, text_10k_all_threads_new_file, 300, 0, 0, 10000, true);
THREADS_BENCH(loadAt, text_10k_one_thread, 300, 0, 1, 10000);
THREADS_BENCH(loadAt, text_10k_all_threads, 300, 0, 0, 10000);
THREADS_BENCH(saveAt, text_100k_one_thread_new_file, 50, 0, 1, 100000, true);
THREADS_BENCH(saveAt, text_100k_all_threads_new_file, 50, 0, 0, 100000, true);
THREADS_BENCH(loadAt, text_100k_one_thread, 50, 0, 1, 100000);
THREADS_BENCH(loadAt, text_100k_all_threads, 50, 0, 0, 100000);
THREADS_BENCH(saveAt, magic1000_10M_one_thread, 5, 2, 1, kPoints, false);
THREADS_BENCH(saveAt, magic1000_10M_all_threads, 5, 2, 0, kPoints, false);
THREADS_BENCH(loadAt, magic1000_10M_one_thread, 5, 2, 1, kPoints);
THREADS_BENCH(loadAt, magic1000_10M_all_threads, 5, 2, 0, kPoints);
THREADS_BENCH(saveAt, magic2000_10M_one_thread, 5, 3, 1, kPoints, false);
THREADS_BENCH(saveAt, magic2000_10M_all_threads, 5, 3, 0, kPoints, false);
THREADS_BENCH(loadAt, magic2000_10M_one_thread, 5, 3, 1, kPoints);
THREADS_BENCH(loadAt, magic2000_10M_all_threads, 5, 3, 0, kPoints);

// Each library case is registered next to its baseline, so the two appear together in the report.
WAVIO_BENCH(saveWith, text, 0, "w.txt");
BENCHMARK(textSaveBaseline)
    ->Name("baseline/text_fprintf_save")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
WAVIO_BENCH(loadWith, text, 0, 0, "l.txt");
BENCHMARK(textLoadBaseline)
    ->Name("baseline/text_fgets_sscanf_load")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
WAVIO_BENCH(saveWith, magic1000, 2, "w1000.wfm");
WAVIO_BENCH(blockSaveBaseline, magic1000, 2);
WAVIO_BENCH(loadWith, magic1000, 2, 2, "l1000.wfm");
WAVIO_BENCH(blockLoadBaseline, magic1000, 2);
WAVIO_BENCH(saveWith, magic2000, 3, "w2000.wfm");
WAVIO_BENCH(blockSaveBaseline, magic2000, 3);
WAVIO_BENCH(loadWith, magic2000, 3, 3, "l2000.wfm");
WAVIO_BENCH(blockLoadBaseline, magic2000, 3);
WAVIO_BENCH(saveWith, magic2003, 5, "w2003.wfm");
WAVIO_BENCH(blockSaveBaseline, magic2003, 5);
WAVIO_BENCH(loadWith, magic2003, 5, 5, "l2003.wfm");
WAVIO_BENCH(blockLoadBaseline, magic2003, 5);

}  // namespace

BENCHMARK_MAIN();
