// POSIX threads: detached workers with every signal blocked (signals go to the host's threads),
// the processor count from the affinity mask, and fork handlers. The shared libraries are
// linked with -z nodelete, so an unload never unmaps code a sleeping worker is in.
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

}  // namespace

unsigned processorCount() {
#if defined(__linux__)
    // The mask may be wider than cpu_set_t on very large machines: grow until it fits.
    for (int cpus = 1024; cpus <= (1 << 16); cpus *= 4) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            int n = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return n > 0 ? static_cast<unsigned>(n) : 1u;
        }
        CPU_FREE(set);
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
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t t;
    int rc = pthread_create(&t, &attr, trampoline, s);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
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
