// A DLL with its own copy of the pool, for the unload check in run.sh.
#include <atomic>

#include "threads/thread_pool.h"

extern "C" __declspec(dllexport) long long __stdcall poolSum(int n, int threads) {
    wavekit::threads::setThreadSetting(threads);
    wavekit::threads::setIdleTimeoutMs(100);
    std::atomic<long long> sum{0};
    wavekit::threads::parallelFor(static_cast<size_t>(n), 1000, [&](size_t b, size_t e) {
        long long part = 0;
        for (size_t i = b; i < e; ++i) part += static_cast<long long>(i);
        sum += part;
    });
    return sum.load();
}

extern "C" __declspec(dllexport) unsigned __stdcall poolWorkers() {
    return wavekit::threads::poolStats().workers;
}
