// POSIX threads: detached workers with every signal blocked (signals go to the host's threads)
// on the process's CPUs, the processor count from the process's affinity mask, and fork
// handlers. The shared libraries are linked with -z nodelete, so an unload never unmaps code a
// sleeping worker is in.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <new>

#include "platform.h"

namespace wavekit::threads {
inline namespace WAVEKIT_THREADS_NS {
namespace platform {
namespace {

struct Start {
    void (*entry)(void*);
    void* arg;
};

void* trampoline(void* raw) {
    Start s = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    s.entry(s.arg);
    return nullptr;
}

#if defined(__linux__)
// The process's CPUs. Linux keeps a mask per thread and none for the process; the process's is
// that of its main thread (whose thread id is the process id): the mask it was started with or
// that taskset -p gives it. Another thread that pins itself changes only its own.
class ProcessMask {
  public:
    ProcessMask() {
        // The mask may be wider than cpu_set_t on very large machines: grow until it fits.
        for (int cpus = 1024; cpus <= (1 << 16); cpus *= 4) {
            set_ = CPU_ALLOC(cpus);
            if (!set_) return;
            size_ = CPU_ALLOC_SIZE(cpus);
            CPU_ZERO_S(size_, set_);
            if (sched_getaffinity(getpid(), size_, set_) == 0 ||
                (errno == ESRCH && sched_getaffinity(0, size_, set_) == 0)) {
                return;
            }
            const int error = errno;
            CPU_FREE(set_);
            set_ = nullptr;
            if (error != EINVAL) return;
        }
    }
    ~ProcessMask() {
        if (set_) CPU_FREE(set_);
    }
    ProcessMask(const ProcessMask&) = delete;
    ProcessMask& operator=(const ProcessMask&) = delete;

    bool valid() const { return set_ != nullptr; }
    unsigned count() const { return static_cast<unsigned>(CPU_COUNT_S(size_, set_)); }
    const cpu_set_t* set() const { return set_; }
    size_t size() const { return size_; }

  private:
    cpu_set_t* set_ = nullptr;
    size_t size_ = 0;
};
#endif

int create(pthread_t* t, pthread_attr_t* attr, Start* s) {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    int rc = pthread_create(t, attr, trampoline, s);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return rc;
}

}  // namespace

unsigned processorCount() {
#if defined(__linux__)
    const ProcessMask mask;
    if (mask.valid()) {
        const unsigned n = mask.count();
        return n > 0 ? n : 1u;
    }
#endif
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

bool startWorker(void (*entry)(void*), void* arg) {
    Start* s = new (std::nothrow) Start{entry, arg};
    if (!s) return false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete s;
        return false;
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    int rc = -1;
#if defined(__linux__)
    // A new thread would inherit the mask of the thread that starts it, and a worker serves
    // every caller: it runs on the process's CPUs whatever the starter's pinning.
    const ProcessMask mask;
    if (mask.valid() && pthread_attr_setaffinity_np(&attr, mask.size(), mask.set()) == 0) {
        rc = create(&t, &attr, s);
        if (rc != 0) {
            // Without the mask (a CPU of it went offline since it was read, say), rather than
            // without the worker.
            pthread_attr_destroy(&attr);
            pthread_attr_init(&attr);
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        }
    }
#endif
    if (rc != 0) rc = create(&t, &attr, s);
    pthread_attr_destroy(&attr);
    if (rc != 0) delete s;
    return rc == 0;
}

void registerForkHandlers(void (*prepare)(), void (*parent)(), void (*child)()) {
    pthread_atfork(prepare, parent, child);
}

}  // namespace platform
}  // namespace WAVEKIT_THREADS_NS
}  // namespace wavekit::threads
