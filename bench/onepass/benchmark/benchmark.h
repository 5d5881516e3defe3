// A one-pass stand-in for the part of Google Benchmark's interface the benchmarks use, for
// builds that have no Google Benchmark (the Windows cross build; Debian ships no sources of it to
// cross-compile). Every benchmark runs once: its fixed Iterations() count, else one iteration,
// one run per Arg(). The output is Google Benchmark's CSV form (time per iteration), so that
// bench/windows_ratio.sh can set each line beside the same benchmark of the Linux build.
// --benchmark_repetitions=N runs each benchmark N times and prints the fastest run alone (not
// Google Benchmark's line per run and aggregates): a single run of a few milliseconds on a busy
// machine says little.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace benchmark {

// Runs registered benchmarks and prints one CSV row per run. The macros and RegisterBenchmark
// append Benchmark objects to a shared registry, Initialize stores the name filter, and
// RunSpecifiedBenchmarks walks the registry in order of registration, so registering and
// Initialize must both come before it. A run hands a fresh State to the benchmark function, whose
// range-for loop over that State counts the iterations and also starts and stops the clock; setup
// done before the loop isn't timed.
enum TimeUnit { kNanosecond, kMicrosecond, kMillisecond, kSecond };

// User counters are kept but not printed: the ratio script compares times only.
class Counter {
  public:
    enum Flags { kDefaults = 0, kIsRate = 1, kInvert = 2 };
    Counter(double value = 0.0, Flags flags = kDefaults) : value_(value), flags_(flags) {}
    double value() const { return value_; }
    Flags flags() const { return flags_; }

  private:
    double value_;
    Flags flags_;
};

inline Counter::Flags operator|(Counter::Flags a, Counter::Flags b) {
    return static_cast<Counter::Flags>(static_cast<int>(a) | static_cast<int>(b));
}

class State {
  public:
    struct __attribute__((unused)) Value {};  // "for (auto _ : state)" names it unused
    class Iterator {
      public:
        Iterator(State* s, int64_t left) : s_(s), left_(left) {}
        Value operator*() const { return {}; }
        Iterator& operator++() {
            --left_;
            return *this;
        }
        // Ends the loop and stops the clock as well. The argument is ignored, so what end()
        // returns doesn't matter. With 3 iterations the body runs at left_ 3, 2 and 1, and the
        // test at 0 stops; after a skip the next test stops early.
        bool operator!=(const Iterator&) const {
            if (left_ > 0 && !s_->skipped_) return true;
            s_->stop();
            return false;
        }

      private:
        State* s_;
        int64_t left_;
    };

    State(int64_t iterations, std::vector<int64_t> args)
        : iterations_(iterations), args_(std::move(args)) {}
    Iterator begin() {
        start();
        return Iterator(this, iterations_);
    }
    Iterator end() { return Iterator(this, 0); }

    int64_t iterations() const { return iterations_; }
    int64_t range(std::size_t i = 0) const { return i < args_.size() ? args_[i] : 0; }
    // Just sets a flag: the current loop body runs on unless it leaves by itself, and run() then
    // prints an error row without a time.
    void SkipWithError(const char* why) {
        skipped_ = true;
        error_ = why ? why : "";
    }
    // Adds the stretch since the last start or resume. Starting at 0, pausing at 2, resuming at 10
    // and ending at 15 gives 2 + 5 = 7. Calls must alternate: a second pause without a resume
    // would count the first stretch again.
    void PauseTiming() { elapsed_ += clock::now() - started_; }
    void ResumeTiming() { started_ = clock::now(); }
    void SetItemsProcessed(int64_t) {}
    void SetBytesProcessed(int64_t) {}

    std::map<std::string, Counter> counters;

    double seconds() const { return std::chrono::duration<double>(elapsed_).count(); }
    bool skipped() const { return skipped_; }
    const std::string& error() const { return error_; }

  private:
    using clock = std::chrono::steady_clock;
    void start() { started_ = clock::now(); }
    void stop() {
        if (!stopped_) elapsed_ += clock::now() - started_;
        stopped_ = true;
    }
    int64_t iterations_;
    std::vector<int64_t> args_;
    clock::time_point started_{};
    clock::duration elapsed_{};
    bool skipped_ = false, stopped_ = false;
    std::string error_;
};

class Benchmark {
  public:
    Benchmark(std::string name, std::function<void(State&)> fn)
        : name_(std::move(name)), fn_(std::move(fn)) {}
    Benchmark* Unit(TimeUnit u) {
        unit_ = u;
        return this;
    }
    Benchmark* Iterations(int64_t n) {
        iterations_ = n;
        return this;
    }
    Benchmark* Name(const std::string& n) {
        name_ = n;
        return this;
    }
    Benchmark* Arg(int64_t a) {
        args_.push_back(a);
        return this;
    }
    // Google Benchmark's "name/argname:value" form of the run's name.
    Benchmark* ArgName(const std::string& n) {
        argName_ = n;
        return this;
    }
    // Every time here is the wall clock's already.
    Benchmark* UseRealTime() { return this; }

    void run(const std::string& filter, int repetitions) const {
        std::vector<std::vector<int64_t>> runs;
        for (int64_t a : args_) runs.push_back({a});
        if (runs.empty()) runs.push_back({});
        for (const auto& r : runs) {
            const std::string arg =
                r.empty() ? "" : (argName_.empty() ? "" : argName_ + ":") + std::to_string(r[0]);
            const std::string name = r.empty() ? name_ : name_ + "/" + arg;
            if (!filter.empty() && name.find(filter) == std::string::npos) continue;
            double best = 0.0;
            std::string error;
            for (int rep = 0; rep < repetitions && error.empty(); ++rep) {
                State st(iterations_, r);
                fn_(st);
                if (st.skipped()) {
                    error = st.error().empty() ? "skipped" : st.error();
                } else if (rep == 0 || st.seconds() < best) {
                    best = st.seconds();
                }
            }
            if (!error.empty()) {
                std::printf("\"%s\",0,0,0,ms,,,,,true,\"%s\"\n", name.c_str(), error.c_str());
                continue;
            }
            const double perIteration = best / static_cast<double>(iterations_);
            const double scale[] = {1e9, 1e6, 1e3, 1.0};
            const char* unit[] = {"ns", "us", "ms", "s"};
            std::printf("\"%s\",%lld,%.6f,%.6f,%s\n", name.c_str(),
                        static_cast<long long>(iterations_), perIteration * scale[unit_],
                        perIteration * scale[unit_], unit[unit_]);
            std::fflush(stdout);
        }
    }

  private:
    std::string name_;
    std::function<void(State&)> fn_;
    TimeUnit unit_ = kNanosecond;
    int64_t iterations_ = 1;
    std::vector<int64_t> args_;
    std::string argName_;
};

namespace internal {
inline std::vector<std::unique_ptr<Benchmark>>& registry() {
    static std::vector<std::unique_ptr<Benchmark>> r;
    return r;
}
inline std::string& filter() {
    static std::string f;
    return f;
}
inline int& repetitions() {
    static int n = 1;
    return n;
}
inline Benchmark* add(std::string name, std::function<void(State&)> fn) {
    registry().push_back(std::make_unique<Benchmark>(std::move(name), std::move(fn)));
    return registry().back().get();
}
}  // namespace internal

template <class Fn, class... Args>
Benchmark* RegisterBenchmark(const char* name, Fn&& fn, Args&&... args) {
    // fn and args are copied into the closure, but whatever a pointer argument refers to must
    // still exist when the benchmarks run.
    return internal::add(name, [=](State& st) { fn(st, args...); });
}

// --benchmark_filter=TEXT runs the benchmarks whose name contains TEXT, and
// --benchmark_repetitions=N is read as above; other options are accepted and ignored.
inline void Initialize(int* argc, char** argv) {
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0)
            internal::filter() = argv[i] + 19;
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0) {
            const int n = std::atoi(argv[i] + 24);
            internal::repetitions() = n > 0 ? n : 1;
        }
    }
}

inline void RunSpecifiedBenchmarks() {
    std::printf("name,iterations,real_time,cpu_time,time_unit\n");
    for (const auto& b : internal::registry()) b->run(internal::filter(), internal::repetitions());
}

inline void Shutdown() {}

template <class T>
inline void DoNotOptimize(T&& value) {
    // The empty asm takes the address of value and claims to touch memory, so the compiler has to
    // complete the writes that lead up to it.
    asm volatile("" : : "g"(&value) : "memory");
}

inline void ClobberMemory() {
    asm volatile("" : : : "memory");
}

}  // namespace benchmark

// The second level lets __LINE__ expand before ## joins it; without it all the variables would
// share one name.
#define WAVEKIT_BENCH_CAT2(a, b) a##b
#define WAVEKIT_BENCH_CAT(a, b) WAVEKIT_BENCH_CAT2(a, b)
#define BENCHMARK(fn)                                                                             \
    static ::benchmark::Benchmark* WAVEKIT_BENCH_CAT(wavekit_bench_, __LINE__) [[maybe_unused]] = \
        ::benchmark::internal::add(#fn, fn)
// The arguments sit in the body of a captureless lambda, so they are evaluated when the benchmark
// runs. The macro ends without a semicolon, which lets a caller append ->Unit(...).
#define BENCHMARK_CAPTURE(fn, name, ...)                                                          \
    static ::benchmark::Benchmark* WAVEKIT_BENCH_CAT(wavekit_bench_, __LINE__) [[maybe_unused]] = \
        ::benchmark::internal::add(#fn "/" #name,                                                 \
                                   [](::benchmark::State& st) { fn(st, __VA_ARGS__); })
#define BENCHMARK_MAIN()                       \
    int main(int argc, char** argv) {          \
        ::benchmark::Initialize(&argc, argv);  \
        ::benchmark::RunSpecifiedBenchmarks(); \
        ::benchmark::Shutdown();               \
        return 0;                              \
    }
