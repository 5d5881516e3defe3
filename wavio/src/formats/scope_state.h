// Module state of the oscilloscope readers (kept in LibraryState).
#pragma once

#include <cstdint>

namespace wavio::detail {

struct ScopeState {
    // Filled in by the oscilloscope reader units.
    int32_t placeholder = 0;
};

}  // namespace wavio::detail
