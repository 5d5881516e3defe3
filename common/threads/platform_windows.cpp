// Windows threads. Each worker holds a reference on the module that contains the pool, taken
// before the thread starts and dropped by FreeLibraryAndExitThread as the thread ends, so a host
// that frees the library while a worker still runs only drops its own reference; the library is
// unloaded once the last idle worker has exited. Nothing is joined, least of all from DllMain
// under the loader lock.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <new>

#include "platform.h"

namespace wavekit::threads {
inline namespace WAVEKIT_THREADS_NS {
namespace platform {
namespace {

struct Start {
    void (*entry)(void*);
    void* arg;
    HMODULE module;
};

DWORD WINAPI trampoline(LPVOID raw) {
    Start s = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    s.entry(s.arg);
    FreeLibraryAndExitThread(s.module, 0);
    return 0;
}

}  // namespace

unsigned processorCount() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned n = 0;
        for (; process; process &= process - 1) ++n;
        return n;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1u;
}

bool startWorker(void (*entry)(void*), void* arg) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&trampoline), &module)) {
        return false;
    }
    Start* s = new (std::nothrow) Start{entry, arg, module};
    if (!s) {
        FreeLibrary(module);
        return false;
    }
    HANDLE h = CreateThread(nullptr, 0, trampoline, s, 0, nullptr);
    if (!h) {
        delete s;
        FreeLibrary(module);
        return false;
    }
    CloseHandle(h);
    return true;
}

void registerForkHandlers(void (*)(), void (*)(), void (*)()) {}

}  // namespace platform
}  // namespace WAVEKIT_THREADS_NS
}  // namespace wavekit::threads
