// Oscilloscope binary record reader (load type 7). Not built yet.
#include "../format_table.h"

namespace wavio::formats {
int32_t loadScopeBinary(int32_t, const char*, WfmInfo*, double*, int32_t*, int32_t*, int32_t) {
    return 11;
}
bool scopeBinarySize(detail::File&, int32_t*) { return false; }
}  // namespace wavio::formats
