// A host that frees the DLL while its workers are still alive: the workers hold the module, so
// it stays loaded until they have gone idle and exited; then it is unloaded. Exit status 0 when
// both hold.
#include <windows.h>

#include <cstdio>

using Sum = long long(__stdcall*)(int, int);
using Workers = unsigned(__stdcall*)();

template <class F>
F find(HMODULE m, const char* plain, const char* decorated) {
    FARPROC p = GetProcAddress(m, plain);
    if (!p) p = GetProcAddress(m, decorated);
    return reinterpret_cast<F>(reinterpret_cast<void*>(p));
}

int main() {
    HMODULE m = LoadLibraryA("pool.dll");
    if (!m) return 1;
    Sum sum = find<Sum>(m, "poolSum", "poolSum@8");
    Workers workers = find<Workers>(m, "poolWorkers", "poolWorkers@0");
    if (!sum || !workers) return 1;
    const long long n = 2000000;
    const bool sumOk = sum(static_cast<int>(n), 8) == n * (n - 1) / 2;
    const unsigned live = workers();
    FreeLibrary(m);
    const bool heldWhileBusy = live == 0 || GetModuleHandleA("pool.dll") != nullptr;
    Sleep(2000);
    const bool unloadedWhenIdle = GetModuleHandleA("pool.dll") == nullptr;
    std::printf("sum %s, %u workers, held while they ran: %s, unloaded once idle: %s\n",
                sumOk ? "right" : "WRONG", live, heldWhileBusy ? "yes" : "NO",
                unloadedWhenIdle ? "yes" : "NO");
    return sumOk && heldWhileBusy && unloadedWhenIdle ? 0 : 2;
}
