/*
 * Keeps the engine's one state object, initialised at compile time and so usable by other static
 * initialisers, and exports the thread setting.
 */
#include "state.h"

#include "export.h"
#include "threads/thread_pool.h"

namespace exprgen::detail {

namespace {
constinit EngineState gState{};
}

EngineState& state() {
    return gState;
}

void resetStateForTesting() {
    gState.clock = 0.0;
    gState.k = {};
    gState.randomState = 0.0;
}

}  // namespace exprgen::detail

EXPRGEN_EXPORT int32_t EXPRGEN_CALL arbSetEquThreads(int32_t n) {
    return wavekit::threads::setThreadSetting(n);
}
