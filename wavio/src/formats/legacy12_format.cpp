// Legacy 12-bit format (load type 6, arbSave6200WfmData, arbSaveR6200ToR6200). Not built yet.
#include "../format_table.h"

namespace wavio::formats {
int32_t loadLegacy12(int32_t, const char*, WfmInfo*, double*, int32_t*, int32_t*, int32_t) {
    return 10;
}
}  // namespace wavio::formats

WAVIO_EXPORT int32_t WAVIO_CALL arbSave6200WfmData(double, double, const char*, WfmInfo*, double*,
                                                   int32_t*, int32_t*) {
    return -1;
}
WAVIO_EXPORT int32_t WAVIO_CALL arbSaveR6200ToR6200(int32_t, const char*, uint32_t*, double,
                                                    double, double, double, int32_t, int32_t,
                                                    int32_t) {
    return -1;
}
