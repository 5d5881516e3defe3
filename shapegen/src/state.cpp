/*
 * Hands out the calling thread's state and forwards the thread setting to the pool.
 */
#include "state.h"

#include "export.h"
#include "threads/thread_pool.h"

namespace shapegen::detail {

namespace {
// Constant initialisation, so no initialiser runs at first use.
constinit thread_local ThreadState tState{};
}

ThreadState& threadState() {
    return tState;
}

}  // namespace shapegen::detail

SHAPEGEN_EXPORT int32_t SHAPEGEN_CALL arbSetShapeThreads(int32_t n) {
    return wavekit::threads::setThreadSetting(n);
}
