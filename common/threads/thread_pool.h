// The worker pool each library uses for large jobs.
//
// Every library compiles these units into its own objects under its own inline namespace
// (WAVEKIT_THREADS_NS, set by the build), so three libraries in one process have three
// independent pools and three independent thread settings, and nothing here is exported.
//
// A job is a range [0, count) cut into chunks. The calling thread works too: it and any helper
// that joins take the next chunk from one shared counter, so a descheduled worker never holds
// the call up; there are about eight chunks per participating thread. The cut depends only on
// the count, the minimum chunk size and the thread budget, but the work function must give the
// same bits for any cut: the libraries' results never depend on the number of threads.
//
// Calls from several host threads at once are independent (each call owns its chunks). A call
// made from inside a chunk runs inline on the calling thread, also when the outer job itself ran
// inline (one chunk, a short parallelFor, or no free job slot). Workers that stay idle for a
// short while exit, so an idle library holds no threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#ifndef WAVEKIT_THREADS_NS
#error "WAVEKIT_THREADS_NS must name the library that compiles the thread pool"
#endif

namespace wavekit::threads {
inline namespace WAVEKIT_THREADS_NS {

inline constexpr unsigned kMaxThreads = 256;
inline constexpr size_t kChunksPerThread = 8;
inline constexpr size_t kMaxChunks = size_t{kMaxThreads} * kChunksPerThread;  // in any plan
inline constexpr unsigned kJobSlots = 64;  // pooled jobs in flight at once; more run inline

// The library's thread setting: 0 = every processor the process may run on, 1 = one thread
// (the caller's), n > 1 = at most n threads. A negative n changes nothing. Returns the previous
// setting. The processors of the process are its affinity mask as the job starts: on Windows
// the process's mask, on Linux that of the process's main thread (what the process was started
// with or taskset -p gave it), 1 on WebAssembly. A calling thread pinned to fewer processors
// still gets the process's count, and the workers run on all of the process's processors,
// whichever thread started them.
int32_t setThreadSetting(int32_t n);
int32_t threadSetting();

// Threads a job may use now under the setting: >= 1.
unsigned threadBudget();

// How a job of `count` items is cut. `chunks == 1` means the job runs inline in one piece
// [0, count): one thread, a job below two minimum chunks, or a call from inside a chunk.
// Chunk sizes are multiples of `grain` (except the last chunk), never below `minChunk`.
struct ChunkPlan {
    size_t count = 0;
    size_t chunkSize = 0;
    size_t chunks = 0;
    unsigned threads = 1;  // participants at most: the caller plus helpers

    size_t begin(size_t chunk) const { return chunk * chunkSize; }
    size_t end(size_t chunk) const {
        size_t e = (chunk + 1) * chunkSize;
        return e < count ? e : count;
    }
};

ChunkPlan planChunks(size_t count, size_t minChunk, size_t grain = 1);

// One chunk handed to a work function. `slot` is the participant running it, 0 for the
// caller, below plan.threads, distinct among the participants of one job: per-participant
// scratch can be indexed by it. A job started from inside a chunk runs inline with slot 0, so
// scratch indexed by slot belongs to one level of jobs only.
struct Chunk {
    size_t index;
    size_t begin;
    size_t end;
    unsigned slot;
};

// Non-owning reference to a callable taking a Chunk. It must not throw.
class ChunkFn {
  public:
    template <class F>
    requires(!std::is_same_v<std::remove_cv_t<F>, ChunkFn>)
        ChunkFn(F& f)  // NOLINT: implicit by design
        : ctx_(static_cast<void*>(&f)),
          call_([](void* c, const Chunk& ch) { (*static_cast<F*>(c))(ch); }) {}
    void operator()(const Chunk& ch) const { call_(ctx_, ch); }

  private:
    void* ctx_;
    void (*call_)(void*, const Chunk&);
};

// Runs every chunk of the plan once; returns when all have finished (helpers that joined late
// and found nothing left are not waited for). A one-chunk plan runs inline without touching
// the pool, and so does a job when the pool's job slots are all taken by other callers; either
// way the chunks count as chunks for the jobs they start.
void runChunks(const ChunkPlan& plan, ChunkFn fn);

// fn(begin, end) over [0, count) in chunks of at least minChunk items; a short job is one call
// fn(0, count) on the calling thread.
template <class F>
void parallelFor(size_t count, size_t minChunk, F&& fn, size_t grain = 1) {
    auto body = [&fn](const Chunk& c) { fn(c.begin, c.end); };
    runChunks(planChunks(count, minChunk, grain), ChunkFn(body));
}

// What the tests look at: live and idle workers of this library's pool.
struct PoolStats {
    unsigned workers;
    unsigned idle;
};
PoolStats poolStats();

// How long an idle worker waits for work before it exits (milliseconds). Tests shorten it.
void setIdleTimeoutMs(unsigned ms);

}  // namespace WAVEKIT_THREADS_NS
}  // namespace wavekit::threads
