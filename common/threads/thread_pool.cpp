#include "thread_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform.h"

namespace wavekit::threads {
inline namespace WAVEKIT_THREADS_NS {
namespace {

std::atomic<int32_t> gSetting{0};
std::atomic<unsigned> gIdleTimeoutMs{500};

// Set while a thread runs chunks: a job started from inside one runs inline.
thread_local bool tlInChunk = false;

struct Job {
    ChunkPlan plan;
    ChunkFn fn;
    std::atomic<size_t> next{0};
    // Guarded by the pool's mutex.
    unsigned helpers = 0;
    unsigned nextSlot = 1;
    Job* prev = nullptr;
    Job* after = nullptr;

    Job(const ChunkPlan& p, ChunkFn f) : plan(p), fn(f) {}
    bool wantsHelper() const {
        return next.load(std::memory_order_relaxed) < plan.chunks && nextSlot < plan.threads;
    }
};

// The pool is never destroyed: a worker may still sleep on its condition variable while the
// process exits.
struct Pool {
    std::mutex m;
    std::condition_variable work;  // idle workers wait here
    std::condition_variable done;  // callers wait here for their helpers to leave
    Job* head = nullptr;
    Job* tail = nullptr;
    unsigned workers = 0;
    unsigned idle = 0;
};

Pool* gPool = nullptr;

void forkPrepare() {
    gPool->m.lock();
}
void forkParent() {
    gPool->m.unlock();
}
// The child has only the forking thread: no workers, no other callers. The condition variables
// may record waiters that no longer exist, so they start afresh.
void forkChild() {
    Pool& p = *gPool;
    new (&p.work) std::condition_variable();
    new (&p.done) std::condition_variable();
    p.head = p.tail = nullptr;
    p.workers = 0;
    p.idle = 0;
    p.m.unlock();
}

Pool& pool() {
    static Pool* p = [] {
        gPool = new Pool();
        platform::registerForkHandlers(forkPrepare, forkParent, forkChild);
        return gPool;
    }();
    return *p;
}

void runJob(Job& j, unsigned slot) {
    const ChunkPlan& plan = j.plan;
    for (;;) {
        size_t c = j.next.fetch_add(1, std::memory_order_relaxed);
        if (c >= plan.chunks) break;
        j.fn(Chunk{c, plan.begin(c), plan.end(c), slot});
    }
}

Job* findJob(Pool& p) {
    for (Job* j = p.head; j; j = j->after) {
        if (j->wantsHelper()) return j;
    }
    return nullptr;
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
        ++j->helpers;
        // Each joiner brings up to two more, so a wide job reaches all threads in a few steps
        // without the caller paying for every wake-up.
        if (j->wantsHelper()) recruit(p, *j, 2);
        lk.unlock();
        runJob(*j, slot);
        lk.lock();
        if (--j->helpers == 0) p.done.notify_all();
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
    if (plan.chunks == 1 || plan.threads <= 1 || tlInChunk) {
        for (size_t c = 0; c < plan.chunks; ++c) fn(Chunk{c, plan.begin(c), plan.end(c), 0});
        return;
    }
    Pool& p = pool();
    Job j(plan, fn);
    {
        std::lock_guard<std::mutex> lk(p.m);
        j.prev = p.tail;
        (p.tail ? p.tail->after : p.head) = &j;
        p.tail = &j;
        recruit(p, j, 2);
    }
    tlInChunk = true;
    runJob(j, 0);
    tlInChunk = false;

    // Every chunk is claimed; wait for the helpers still inside one. The job leaves the list
    // first so that no worker joins it any more.
    std::unique_lock<std::mutex> lk(p.m);
    (j.prev ? j.prev->after : p.head) = j.after;
    (j.after ? j.after->prev : p.tail) = j.prev;
    p.done.wait(lk, [&] { return j.helpers == 0; });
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
