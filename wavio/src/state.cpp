/*
 * Holds the one LibraryState, constant-initialised so that other static constructors already find
 * it ready, and forwards the thread setting to the pool.
 */
#include "state.h"

#include "export.h"
#include "threads/thread_pool.h"

namespace wavio::detail {

namespace {
constinit LibraryState gState{};
}

LibraryState& state() {
    return gState;
}

void resetStateForTesting() {
    gState = LibraryState{};
}

}  // namespace wavio::detail

WAVIO_EXPORT int32_t WAVIO_CALL arbSetFileThreads(int32_t n) {
    return wavekit::threads::setThreadSetting(n);
}
