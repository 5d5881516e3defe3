// Oscilloscope preamble-and-curve reader (load type 10). Not built yet.
#include "../format_table.h"

namespace wavio::formats {
int32_t loadScopePreamble(int32_t, const char*, WfmInfo*, double*, int32_t*, int32_t*, int32_t) {
    return -1;
}
bool scopePreambleSize(detail::File&, const char*, int32_t*) { return false; }
}  // namespace wavio::formats
