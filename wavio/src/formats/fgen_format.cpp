// Function-generator format (load type 9, arbSave7100WfmData). Not built yet.
#include "../format_table.h"

namespace wavio::formats {
int32_t loadFgen(int32_t, const char*, WfmInfo*, double*, int32_t*, int32_t*, int32_t) {
    return 10;
}
}  // namespace wavio::formats

WAVIO_EXPORT int32_t WAVIO_CALL arbSave7100WfmData(const char*, WfmInfo*, double*, uint16_t*) {
    return -1;
}
