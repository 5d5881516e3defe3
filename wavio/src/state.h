// LibraryState: every value the library keeps between calls, in one place.
//
//   wfmVersion          set by arbCheckFileFormat (":WFM#001" -> 1, ":WFM#002" -> 2), read by
//                       load type 7; never reset.
//   scope               oscilloscope reader state: the byte order of the last binary record, the
//                       last accepted preamble and where it came from, lastByteCount.
//   messageBoxHandler   the host's message box, or null for standard error.
//   lastCount           the last point count reported to the host and the file it describes;
//                       the load dispatcher holds array loads of that file to it.
//   loadLimit           during one load: the most points the loader may write (kNoLoadLimit
//                       when no count binds it). Set and cleared by the dispatcher.
//
// The library is called from one thread at a time, so nothing here is guarded.
#pragma once

#include <cstdint>

#include "formats/scope_state.h"
#include "export.h"

namespace wavio::detail {

// A point count as the host learned it: from the size query (its type) or from a count-and-clock
// load (the MAGIC load type it belongs to), with the path and identity of the file counted.
struct CountRecord {
    bool taken = false;
    int32_t type = -1;
    int32_t count = -1;
    bool identified = false;  // false: the file could not be identified when it was counted
    FileIdentity file{};
    char path[4096] = {};  // NUL-terminated
};

inline constexpr int64_t kNoLoadLimit = INT64_MAX;

struct LibraryState {
    int32_t wfmVersion = 0;
    ScopeState scope{};
    WavioMessageBoxHandler messageBoxHandler = nullptr;
    CountRecord lastCount{};
    int64_t loadLimit = kNoLoadLimit;
};

LibraryState& state();

// Test builds only: back to the values the library has when it is loaded.
void resetStateForTesting();

}  // namespace wavio::detail
