#include "threads/thread_pool.h"

#include <gtest/gtest.h>

#include "fork_first_use.h"
#include "quiet_exit.h"
#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace wt = wavekit::threads;

namespace {

// Restores the pool's setting whatever a test does to it.
class ThreadPoolTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = wt::setThreadSetting(0); }
    void TearDown() override {
        wt::setThreadSetting(saved_);
        wt::setIdleTimeoutMs(500);
    }
    int32_t saved_ = 0;
};

struct CutCase {
    size_t count;
    size_t minChunk;
    size_t grain;
    int32_t threads;
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.count << " items, min " << c.minChunk << ", grain " << c.grain << ", threads "
        << c.threads;
}

class ThreadPoolCutTest : public ThreadPoolTest, public ::testing::WithParamInterface<CutCase> {};

// Every index is visited exactly once, by a chunk the plan describes, and the cut obeys the
// minimum size, the grain and the thread budget.
TEST_P(ThreadPoolCutTest, EveryIndexOnceInPlannedChunks) {
    const CutCase c = GetParam();
    wt::setThreadSetting(c.threads);
    wt::ChunkPlan plan = wt::planChunks(c.count, c.minChunk, c.grain);
    std::vector<std::atomic<int>> hits(c.count);
    std::atomic<size_t> chunksRun{0};
    std::atomic<bool> badChunk{false};
    auto body = [&](const wt::Chunk& ch) {
        if (ch.begin != plan.begin(ch.index) || ch.end != plan.end(ch.index) ||
            ch.slot >= plan.threads || ch.begin >= ch.end) {
            badChunk = true;
        }
        for (size_t i = ch.begin; i < ch.end; ++i) hits[i].fetch_add(1);
        chunksRun.fetch_add(1);
    };
    wt::runChunks(plan, wt::ChunkFn(body));

    EXPECT_FALSE(badChunk);
    EXPECT_EQ(chunksRun.load(), plan.chunks);
    for (size_t i = 0; i < c.count; ++i) ASSERT_EQ(hits[i].load(), 1) << "index " << i;

    unsigned budget = wt::threadBudget();
    if (c.count < 2 * c.minChunk || budget == 1) {
        EXPECT_EQ(plan.chunks, c.count ? 1u : 0u);
    } else {
        EXPECT_LE(plan.chunks, size_t{budget} * 8);
        EXPECT_LE(plan.threads, budget);
        EXPECT_GE(plan.chunkSize, c.minChunk);
        EXPECT_EQ(plan.chunkSize % c.grain, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, ThreadPoolCutTest,
    ::testing::Values(CutCase{0, 10, 1, 4}, CutCase{1, 10, 1, 4}, CutCase{19, 10, 1, 4},
                      CutCase{20, 10, 1, 4}, CutCase{21, 10, 1, 4}, CutCase{1000, 1, 1, 7},
                      CutCase{100003, 1000, 64, 3}, CutCase{100003, 1000, 64, 2},
                      CutCase{1 << 20, 4096, 256, 0}, CutCase{1 << 20, 4096, 256, 1},
                      CutCase{999999, 5000, 8, 300}));

TEST_F(ThreadPoolTest, SettingReturnsThePreviousValueAndNegativeOnlyReads) {
    EXPECT_EQ(wt::setThreadSetting(4), 0);
    EXPECT_EQ(wt::setThreadSetting(-1), 4);
    EXPECT_EQ(wt::threadSetting(), 4);
    EXPECT_EQ(wt::threadBudget(), 4u);
    EXPECT_EQ(wt::setThreadSetting(1), 4);
    EXPECT_EQ(wt::threadBudget(), 1u);
    EXPECT_EQ(wt::planChunks(1 << 20, 1, 1).chunks, 1u);
}

// The process's affinity mask: the processors it may run on, and a way to narrow it to one. A
// thread's own mask: whether it is the process's, and a way to pin the thread to one processor.
// On Linux the process's mask is its main thread's, the one the tests run on.
#if defined(_WIN32)
struct Affinity {
    DWORD_PTR mask = 0;
    bool read() {
        DWORD_PTR system = 0;
        return GetProcessAffinityMask(GetCurrentProcess(), &mask, &system) != 0;
    }
    unsigned count() const { return static_cast<unsigned>(__builtin_popcountll(mask)); }
    bool restrictToFirst() const {
        return SetProcessAffinityMask(GetCurrentProcess(), mask & (~mask + 1)) != 0;
    }
    bool restore() const { return SetProcessAffinityMask(GetCurrentProcess(), mask) != 0; }
    bool pinThisThreadToFirst() const {
        return SetThreadAffinityMask(GetCurrentThread(), mask & (~mask + 1)) != 0;
    }
    // Setting the thread's mask answers the one it had.
    bool thisThreadHasIt() const { return SetThreadAffinityMask(GetCurrentThread(), mask) == mask; }
};
#else
struct Affinity {
    cpu_set_t mask;
    bool read() { return sched_getaffinity(getpid(), sizeof mask, &mask) == 0; }
    unsigned count() const { return static_cast<unsigned>(CPU_COUNT(&mask)); }
    cpu_set_t first() const {
        int first = 0;
        while (!CPU_ISSET(first, &mask)) ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        return one;
    }
    bool restrictToFirst() const {
        cpu_set_t one = first();
        return sched_setaffinity(getpid(), sizeof one, &one) == 0;
    }
    bool restore() const { return sched_setaffinity(getpid(), sizeof mask, &mask) == 0; }
    bool pinThisThreadToFirst() const {
        cpu_set_t one = first();
        return sched_setaffinity(0, sizeof one, &one) == 0;
    }
    bool thisThreadHasIt() const {
        cpu_set_t own;
        return sched_getaffinity(0, sizeof own, &own) == 0 && CPU_EQUAL(&own, &mask);
    }
};
#endif

// Setting 0 follows the process's affinity mask, not the machine's processor count.
TEST_F(ThreadPoolTest, AllThreadsMeansTheAffinityMask) {
    Affinity old;
    ASSERT_TRUE(old.read());
    EXPECT_EQ(wt::threadBudget(), old.count());
    ASSERT_TRUE(old.restrictToFirst());
    unsigned restricted = wt::threadBudget();
    size_t chunks = wt::planChunks(1 << 20, 1, 1).chunks;
    ASSERT_TRUE(old.restore());
    EXPECT_EQ(restricted, 1u);
    EXPECT_EQ(chunks, 1u);
}

// Waits until the idle workers of earlier jobs have gone, so the next job starts its own.
bool noWorkersLeft() {
    wt::setIdleTimeoutMs(1);
    // Workers already waiting keep the timeout they started with (at most half a second).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (wt::poolStats().workers != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    wt::setIdleTimeoutMs(500);
    return wt::poolStats().workers == 0;
}

// A host thread pinned to one processor still plans for all of the process's, and the workers
// it starts run on all of them, for it and for the unpinned callers they serve later.
TEST_F(ThreadPoolTest, AllThreadsIgnoresTheCallersPinning) {
    Affinity process;
    ASSERT_TRUE(process.read());
    if (process.count() < 2) GTEST_SKIP() << "the process may run on one processor only";
    ASSERT_TRUE(noWorkersLeft());
    struct Seen {
        unsigned budget = 0;
        int helperChunks = 0;
        int pinnedHelpers = 0;
    };
    auto wideJob = [&](Seen& seen) {
        seen.budget = wt::threadBudget();
        wt::setThreadSetting(4);
        std::atomic<int> helperChunks{0}, pinnedHelpers{0};
        auto body = [&](const wt::Chunk& ch) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (ch.slot == 0) return;
            helperChunks.fetch_add(1);
            if (!process.thisThreadHasIt()) pinnedHelpers.fetch_add(1);
        };
        wt::runChunks(wt::planChunks(32, 1, 1), wt::ChunkFn(body));
        wt::setThreadSetting(0);
        seen.helperChunks = helperChunks.load();
        seen.pinnedHelpers = pinnedHelpers.load();
    };
    Seen pinned, unpinned;
    bool pinnedOk = false;
    std::thread host([&] {
        pinnedOk = process.pinThisThreadToFirst();
        if (pinnedOk) wideJob(pinned);
    });
    host.join();
    ASSERT_TRUE(pinnedOk);
    wideJob(unpinned);
    for (const Seen* seen : {&pinned, &unpinned}) {
        SCOPED_TRACE(seen == &pinned ? "pinned caller" : "unpinned caller");
        EXPECT_EQ(seen->budget, process.count());
        EXPECT_GT(seen->helperChunks, 0);
        EXPECT_EQ(seen->pinnedHelpers, 0);
    }
}

// Several host threads share the pool at once; each call gets exactly its own chunks back. With
// more callers than the pool has job slots, the extra calls run on their callers alone.
struct CallerCase {
    int callers;
    int rounds;
};

class ThreadPoolCallersTest : public ThreadPoolTest,
                              public ::testing::WithParamInterface<CallerCase> {};

TEST_P(ThreadPoolCallersTest, ConcurrentCallersOwnTheirChunks) {
    wt::setThreadSetting(6);
    const int kCallers = GetParam().callers;
    constexpr size_t kCount = 50000;
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t) {
        callers.emplace_back([&, t] {
            std::vector<uint64_t> data(kCount);
            for (int round = 0; round < GetParam().rounds; ++round) {
                uint64_t tag = uint64_t(t) * 1000 + round;
                wt::parallelFor(kCount, 500, [&](size_t b, size_t e) {
                    for (size_t i = b; i < e; ++i) data[i] = tag * kCount + i;
                });
                for (size_t i = 0; i < kCount; ++i) {
                    if (data[i] != tag * kCount + i) {
                        failures.fetch_add(1);
                        break;
                    }
                }
            }
        });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(failures.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Callers, ThreadPoolCallersTest,
                         ::testing::Values(CallerCase{6, 40}, CallerCase{90, 4}),
                         [](const auto& info) {
                             return std::to_string(info.param.callers) + "_callers";
                         });

// Holds every job slot of the pool: kJobSlots callers, each inside a chunk of its own two-chunk
// job until the holder goes. The setting must allow two threads.
class BusySlots {
  public:
    BusySlots() {
        for (unsigned i = 0; i < wt::kJobSlots; ++i) {
            callers_.emplace_back([this] {
                wt::ChunkPlan plan = wt::planChunks(2, 1, 1);
                auto body = [this](const wt::Chunk& ch) {
                    std::unique_lock<std::mutex> lk(m_);
                    if (ch.slot == 0) ++inside_;
                    changed_.notify_all();
                    changed_.wait(lk, [this] { return released_; });
                };
                wt::runChunks(plan, wt::ChunkFn(body));
            });
        }
        std::unique_lock<std::mutex> lk(m_);
        changed_.wait(lk, [this] { return inside_ == wt::kJobSlots; });
    }
    ~BusySlots() {
        {
            std::lock_guard<std::mutex> lk(m_);
            released_ = true;
        }
        changed_.notify_all();
        for (auto& c : callers_) c.join();
    }

  private:
    std::mutex m_;
    std::condition_variable changed_;
    unsigned inside_ = 0;
    bool released_ = false;
    std::vector<std::thread> callers_;
};

// The ways an outer job runs: shared out, or inline on its caller.
enum class Outer { Pooled, OneChunkPlan, ShortParallelFor, NoFreeSlot };

struct NestingCase {
    const char* name;
    Outer outer;
};

void PrintTo(const NestingCase& c, std::ostream* os) {
    *os << c.name;
}

class ThreadPoolNestingTest : public ThreadPoolTest,
                              public ::testing::WithParamInterface<NestingCase> {};

// A job started from inside a chunk runs inline, in one piece, on the same thread, however the
// outer job ran; the inner job leaves the chunk a chunk, and the caller is outside one again
// once the outer job has returned.
TEST_P(ThreadPoolNestingTest, NestedJobsRunInline) {
    wt::setThreadSetting(4);
    constexpr size_t kInner = 1000;
    std::atomic<int> outerRuns{0}, wideInside{0}, otherThread{0}, inPieces{0}, wideAfter{0};
    std::vector<std::atomic<int>> hits(64 * kInner);
    auto outerBody = [&](size_t b, size_t e) {
        outerRuns.fetch_add(1);
        for (size_t i = b; i < e; ++i) {
            const auto self = std::this_thread::get_id();
            if (wt::planChunks(kInner, 1, 1).chunks != 1) wideInside.fetch_add(1);
            std::atomic<int> pieces{0};
            wt::parallelFor(kInner, 1, [&](size_t nb, size_t ne) {
                pieces.fetch_add(1);
                if (std::this_thread::get_id() != self) otherThread.fetch_add(1);
                for (size_t k = nb; k < ne; ++k) hits[i * kInner + k].fetch_add(1);
            });
            if (pieces.load() != 1) inPieces.fetch_add(1);
            if (wt::planChunks(kInner, 1, 1).chunks != 1) wideAfter.fetch_add(1);
        }
    };
    auto chunkBody = [&](const wt::Chunk& c) { outerBody(c.begin, c.end); };
    // The outer job covers all 64 rows, except the short ones, which cover row 0.
    size_t rows = 64;
    switch (GetParam().outer) {
        case Outer::Pooled:
            wt::parallelFor(64, 1, outerBody);
            EXPECT_GT(outerRuns.load(), 1);
            break;
        case Outer::OneChunkPlan: {
            const wt::ChunkPlan plan = wt::planChunks(64, 64, 1);
            ASSERT_EQ(plan.chunks, 1u);
            wt::runChunks(plan, wt::ChunkFn(chunkBody));
            break;
        }
        case Outer::ShortParallelFor:
            rows = 1;
            wt::parallelFor(1, 1, outerBody);
            break;
        case Outer::NoFreeSlot: {
            const BusySlots busy;
            const wt::ChunkPlan plan = wt::planChunks(64, 1, 1);
            ASSERT_GT(plan.chunks, 1u);
            wt::runChunks(plan, wt::ChunkFn(chunkBody));
            break;
        }
    }
    EXPECT_GE(outerRuns.load(), 1);
    EXPECT_EQ(wideInside.load(), 0);
    EXPECT_EQ(otherThread.load(), 0);
    EXPECT_EQ(inPieces.load(), 0);
    EXPECT_EQ(wideAfter.load(), 0);
    for (size_t i = 0; i < rows * kInner; ++i) ASSERT_EQ(hits[i].load(), 1) << "item " << i;
    EXPECT_GT(wt::planChunks(kInner, 1, 1).chunks, 1u);
}

INSTANTIATE_TEST_SUITE_P(Outer, ThreadPoolNestingTest,
                         ::testing::Values(NestingCase{"Pooled", Outer::Pooled},
                                           NestingCase{"OneChunkPlan", Outer::OneChunkPlan},
                                           NestingCase{"ShortParallelFor", Outer::ShortParallelFor},
                                           NestingCase{"NoFreeSlot", Outer::NoFreeSlot}),
                         [](const auto& info) { return std::string(info.param.name); });

// Helpers really join a wide job, and their slots stay inside the plan.
TEST_F(ThreadPoolTest, HelpersJoinWideJobs) {
    wt::setThreadSetting(4);
    wt::ChunkPlan plan = wt::planChunks(32, 1, 1);
    ASSERT_EQ(plan.threads, 4u);
    std::mutex m;
    std::set<std::thread::id> ids;
    std::set<unsigned> slots;
    auto body = [&](const wt::Chunk& ch) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard<std::mutex> lk(m);
        ids.insert(std::this_thread::get_id());
        slots.insert(ch.slot);
    };
    wt::runChunks(plan, wt::ChunkFn(body));
    EXPECT_GT(ids.size(), 1u);
    EXPECT_EQ(ids.size(), slots.size());
    EXPECT_LT(*slots.rbegin(), plan.threads);
}

// Idle workers leave, so an idle library holds no threads (a host may unload it).
TEST_F(ThreadPoolTest, IdleWorkersExit) {
    wt::setThreadSetting(4);
    wt::setIdleTimeoutMs(20);
    wt::parallelFor(
        64, 1, [](size_t, size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (wt::poolStats().workers != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(wt::poolStats().workers, 0u);
    // And the pool comes back for the next job.
    std::atomic<size_t> sum{0};
    wt::parallelFor(1000, 10, [&](size_t b, size_t e) { sum.fetch_add(e - b); });
    EXPECT_EQ(sum.load(), 1000u);
}

// After fork the child has none of the parent's workers; its jobs still run (no deadlock on
// state the parent's threads held) and start workers of their own.
#if !defined(_WIN32)  // no fork there
TEST_F(ThreadPoolTest, ForkedChildRunsJobs) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer does not follow fork with live threads";
#endif
    wt::setThreadSetting(4);
    std::atomic<bool> stop{false};
    // Keep the pool busy from another thread while this one forks.
    std::thread busy([&] {
        while (!stop) {
            wt::parallelFor(4000, 10, [](size_t b, size_t e) {
                std::atomic<size_t> x{0};
                for (size_t i = b; i < e; ++i) x.fetch_add(i, std::memory_order_relaxed);
            });
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pid_t pid = fork();
    if (pid == 0) {
        alarm(20);  // a deadlock ends the child with SIGALRM
        std::vector<int> v(100000, 0);
        for (int round = 0; round < 20; ++round) {
            wt::parallelFor(v.size(), 100, [&](size_t b, size_t e) {
                for (size_t i = b; i < e; ++i) v[i] += 1;
            });
        }
        bool ok = std::all_of(v.begin(), v.end(), [](int x) { return x == 20; });
        _exit(ok ? 0 : 3);
    }
    ASSERT_GT(pid, 0);
    stop = true;
    busy.join();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The fork may come while the hosts' first jobs build the pool.
TEST_F(ThreadPoolTest, ForkDuringFirstUseLeavesAWorkingPool) {
    wt::testing::expectForkDuringFirstUseLeavesAWorkingPool(
        {[] {
             wt::setThreadSetting(4);
             return std::function<void()>([] {
                 std::atomic<size_t> sum{0};
                 wt::parallelFor(4000, 10, [&](size_t b, size_t e) { sum.fetch_add(e - b); });
             });
         },
         [] {
             wt::setThreadSetting(4);
             std::vector<int> v(100000, 0);
             wt::parallelFor(v.size(), 100, [&](size_t b, size_t e) {
                 for (size_t i = b; i < e; ++i) v[i] += 1;
             });
             return std::all_of(v.begin(), v.end(), [](int x) { return x == 1; });
         }});
}
#endif

}  // namespace
