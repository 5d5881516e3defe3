// LibraryState: every value the library keeps between calls, in one place.
//
//   wfmVersion          set by arbCheckFileFormat (":WFM#001" -> 1, ":WFM#002" -> 2), read by
//                       load type 7; never reset.
//   scope               oscilloscope reader state: the byte order of the last binary record, the
//                       last accepted preamble and where it came from, lastByteCount.
//   messageBoxHandler   the host's message box, or null for standard error.
//
// The library is called from one thread at a time, so nothing here is guarded.
#pragma once

#include <cstdint>

#include "formats/scope_state.h"
#include "export.h"

namespace wavio::detail {

struct LibraryState {
    int32_t wfmVersion = 0;
    ScopeState scope{};
    WavioMessageBoxHandler messageBoxHandler = nullptr;
};

LibraryState& state();

// Test builds only: back to the values the library has when it is loaded.
void resetStateForTesting();

}  // namespace wavio::detail
