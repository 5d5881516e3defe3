#include "state.h"

namespace wavio::detail {

namespace {
constinit LibraryState gState{};
}

LibraryState& state() { return gState; }

void resetStateForTesting() { gState = LibraryState{}; }

}  // namespace wavio::detail
