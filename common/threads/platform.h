// What the pool needs from the operating system; one unit per platform implements it.
#pragma once

#ifndef WAVEKIT_THREADS_NS
#error "WAVEKIT_THREADS_NS must name the library that compiles the thread pool"
#endif

namespace wavekit::threads {
inline namespace WAVEKIT_THREADS_NS {
namespace platform {

// Processors this process may run on now (the process's affinity mask, whatever the calling
// thread's own), at least 1. A build without threads answers 1.
unsigned processorCount();

// Starts a detached thread running entry(arg) on the process's processors, not only those the
// calling thread may be pinned to. While the thread runs it keeps the library loaded; when
// entry returns the thread ends without returning into library code that may be unloaded by
// then. Returns false when no thread could be started.
bool startWorker(void (*entry)(void*), void* arg);

// Registers handlers around fork() where the platform has it (once per library).
void registerForkHandlers(void (*prepare)(), void (*parent)(), void (*child)());

}  // namespace platform
}  // namespace WAVEKIT_THREADS_NS
}  // namespace wavekit::threads
