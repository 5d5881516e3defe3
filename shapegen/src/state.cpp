#include "state.h"

namespace shapegen::detail {

namespace {
constinit thread_local ThreadState tState{};
}

ThreadState& threadState() {
    return tState;
}

}  // namespace shapegen::detail
