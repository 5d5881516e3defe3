#include "thread_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>

#include "fpenv_guard.h"
#include "platform.h"

namespace wavekit::threads {
inline namespace WAVEKIT_THREADS_NS {
namespace {

std::atomic<int32_t> gSetting{0};
std::atomic<unsigned> gIdleTimeoutMs{500};

// Set while a thread runs chunks, pooled or inline: a job started from inside one runs inline.
thread_local bool tlInChunk = false;

// Marks the thread as inside a chunk for a scope; nested scopes give the outer state back.
class InChunk {
  public:
    InChunk() : outer_(tlInChunk) { tlInChunk = true; }
    ~InChunk() { tlInChunk = outer_; }
    InChunk(const InChunk&) = delete;
    InChunk& operator=(const InChunk&) = delete;

  private:
    bool outer_;
};

// A job lives in one of the pool's slots, not on the caller's stack: the caller returns as soon
// as its chunks are done, and a helper that joined late (and found nothing left) leaves the slot
// in its own time.
struct Job {
    ChunkPlan plan;
    const ChunkFn* fn = nullptr;  // the caller's; called only for claimed chunks
    std::atomic<size_t> next{0};
    std::atomic<uint32_t> done{0};     // chunks finished
    std::condition_variable finished;  // with the pool's mutex: done reached plan.chunks
    // Guarded by the pool's mutex.
    unsigned refs = 0;  // the caller and the helpers that joined
    unsigned nextSlot = 1;
    bool listed = false;
    Job* prev = nullptr;
    Job* after = nullptr;

    bool wantsHelper() const {
        return next.load(std::memory_order_relaxed) < plan.chunks && nextSlot < plan.threads;
    }
};

// The pool is never destroyed: a worker may still sleep on its condition variable while the
// process exits.
struct Pool {
    std::mutex m;
    std::condition_variable work;  // idle workers wait here
    Job slots[kJobSlots];
    Job* head = nullptr;  // listed jobs, oldest first
    Job* tail = nullptr;
    unsigned workers = 0;
    unsigned idle = 0;
};

// Built on first use, in storage of its own (building it allocates nothing, also in the child of
// a fork), and published once; the build lock is held only while a thread builds it. A fork may
// come at any moment, also while another thread builds the pool: the fork handlers hold the
// build lock and the pool's mutex across it, so the child finds the pool either unbuilt or
// whole and unlocked. They are registered as the library loads, before any thread can call in,
// so no first call is ever without them.
alignas(Pool) unsigned char gPoolStorage[sizeof(Pool)];
std::atomic<Pool*> gPool{nullptr};
std::mutex gBuild;

void forkPrepare() {
    gBuild.lock();
    if (Pool* p = gPool.load(std::memory_order_acquire)) p->m.lock();
}
void forkParent() {
    if (Pool* p = gPool.load(std::memory_order_relaxed)) p->m.unlock();
    gBuild.unlock();
}
// The child has only the forking thread: no workers, no other callers, no jobs. The condition
// variables may record waiters that no longer exist, so they start afresh.
void forkChild() {
    if (Pool* p = gPool.load(std::memory_order_relaxed)) {
        new (&p->work) std::condition_variable();
        for (Job& j : p->slots) {
            new (&j.finished) std::condition_variable();
            j.refs = 0;
            j.listed = false;
        }
        p->head = p->tail = nullptr;
        p->workers = 0;
        p->idle = 0;
        p->m.unlock();
    }
    gBuild.unlock();
}

[[maybe_unused]] const bool gForkHandlers =
    (platform::registerForkHandlers(forkPrepare, forkParent, forkChild), true);

Pool& pool() {
    Pool* p = gPool.load(std::memory_order_acquire);
    if (p == nullptr) {
        std::lock_guard<std::mutex> lk(gBuild);
        p = gPool.load(std::memory_order_relaxed);
        if (p == nullptr) {
            p = new (gPoolStorage) Pool();
            gPool.store(p, std::memory_order_release);
        }
    }
    return *p;
}

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void runJob(Job& j, unsigned slot) {
    const ChunkPlan& plan = j.plan;
    for (;;) {
        size_t c = j.next.fetch_add(1, std::memory_order_relaxed);
        if (c >= plan.chunks) break;
        (*j.fn)(Chunk{c, plan.begin(c), plan.end(c), slot});
        j.done.fetch_add(1, std::memory_order_acq_rel);
    }
}

Job* findJob(Pool& p) {
    for (Job* j = p.head; j; j = j->after) {
        if (j->wantsHelper()) return j;
    }
    return nullptr;
}

void unlist(Pool& p, Job& j) {
    if (!j.listed) return;
    (j.prev ? j.prev->after : p.head) = j.after;
    (j.after ? j.after->prev : p.tail) = j.prev;
    j.prev = j.after = nullptr;
    j.listed = false;
}

// With the mutex held: one reference less; the last one frees the slot.
void release(Pool& p, Job& j) {
    if (--j.refs == 0) unlist(p, j);
}

void workerMain(void*);

// Called with the mutex held: brings up to n more helpers to job j, waking idle workers first
// and starting new ones only while the pool is below the job's budget.
void recruit(Pool& p, const Job& j, unsigned n) {
    unsigned woken = std::min(n, p.idle);
    for (unsigned i = 0; i < woken; ++i) p.work.notify_one();
    for (unsigned i = woken; i < n && p.workers + 1 < j.plan.threads; ++i) {
        ++p.workers;
        if (!platform::startWorker(workerMain, nullptr)) {
            --p.workers;
            break;
        }
    }
}

void workerMain(void*) {
    // Workers compute for exports: the same floating-point environment as a guarded export call.
    const FpEnvGuard fpEnv;
    Pool& p = pool();
    tlInChunk = true;
    std::unique_lock<std::mutex> lk(p.m);
    for (;;) {
        Job* j = findJob(p);
        if (!j) {
            ++p.idle;
            auto timeout = std::chrono::milliseconds(gIdleTimeoutMs.load());
            p.work.wait_for(lk, timeout, [&] { return (j = findJob(p)) != nullptr; });
            --p.idle;
            if (!j) {
                --p.workers;
                return;
            }
        }
        unsigned slot = j->nextSlot++;
        ++j->refs;
        // Each joiner brings up to two more, so a wide job reaches all threads in a few steps
        // without the caller paying for every wake-up.
        if (j->wantsHelper()) recruit(p, *j, 2);
        lk.unlock();
        runJob(*j, slot);
        lk.lock();
        if (j->done.load(std::memory_order_acquire) == j->plan.chunks) j->finished.notify_all();
        release(p, *j);
    }
}

}  // namespace

int32_t setThreadSetting(int32_t n) {
    if (n < 0) return gSetting.load();
    return gSetting.exchange(n);
}

int32_t threadSetting() {
    return gSetting.load();
}

unsigned threadBudget() {
    int32_t s = gSetting.load(std::memory_order_relaxed);
    if (s == 1) return 1;
    unsigned n = s == 0 ? platform::processorCount() : static_cast<unsigned>(s);
    return std::clamp(n, 1u, kMaxThreads);
}

ChunkPlan planChunks(size_t count, size_t minChunk, size_t grain) {
    ChunkPlan plan;
    plan.count = count;
    plan.chunkSize = count;
    plan.chunks = count > 0 ? 1 : 0;
    plan.threads = 1;
    minChunk = std::max<size_t>(minChunk, 1);
    grain = std::max<size_t>(grain, 1);
    if (tlInChunk || count / 2 < minChunk) return plan;
    unsigned t = threadBudget();
    if (t <= 1) return plan;

    size_t chunks = std::min(count / minChunk, size_t{t} * kChunksPerThread);
    size_t size = (count + chunks - 1) / chunks;
    size = (size + grain - 1) / grain * grain;
    chunks = (count + size - 1) / size;
    if (chunks <= 1) return plan;
    plan.chunkSize = size;
    plan.chunks = chunks;
    plan.threads = static_cast<unsigned>(std::min<size_t>(t, chunks));
    return plan;
}

void runChunks(const ChunkPlan& plan, ChunkFn fn) {
    if (plan.chunks == 0) return;
    auto inline_ = [&] {
        const InChunk inChunk;
        for (size_t c = 0; c < plan.chunks; ++c) fn(Chunk{c, plan.begin(c), plan.end(c), 0});
    };
    if (plan.chunks == 1 || plan.threads <= 1 || tlInChunk) return inline_();
    Pool& p = pool();
    Job* j = nullptr;
    {
        std::lock_guard<std::mutex> lk(p.m);
        for (Job& slot : p.slots) {
            if (slot.refs == 0) {
                j = &slot;
                break;
            }
        }
        if (j != nullptr) {
            j->plan = plan;
            j->fn = &fn;
            j->next.store(0, std::memory_order_relaxed);
            j->done.store(0, std::memory_order_relaxed);
            j->refs = 1;
            j->nextSlot = 1;
            j->listed = true;
            j->prev = p.tail;
            j->after = nullptr;
            (p.tail ? p.tail->after : p.head) = j;
            p.tail = j;
            recruit(p, *j, 2);
        }
    }
    if (j == nullptr) return inline_();  // every slot busy
    {
        const InChunk inChunk;
        runJob(*j, 0);
    }

    // Every chunk is claimed; wait for those still running on helpers, briefly spinning first
    // (a chunk in flight is short), then asleep until the helper that ends the last one wakes us.
    const auto chunks = static_cast<uint32_t>(plan.chunks);
    for (int spin = 0; spin < 512 && j->done.load(std::memory_order_acquire) != chunks; ++spin) {
        cpuRelax();
    }
    std::unique_lock<std::mutex> lk(p.m);
    j->finished.wait(lk, [&] { return j->done.load(std::memory_order_acquire) == chunks; });
    unlist(p, *j);
    release(p, *j);
}

PoolStats poolStats() {
    Pool& p = pool();
    std::lock_guard<std::mutex> lk(p.m);
    return {p.workers, p.idle};
}

void setIdleTimeoutMs(unsigned ms) {
    gIdleTimeoutMs.store(ms);
}

}  // namespace WAVEKIT_THREADS_NS
}  // namespace wavekit::threads
