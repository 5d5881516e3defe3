#include "state.h"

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
