// Oscilloscope CSV import. Not built yet.
#include "../format_table.h"

WAVIO_EXPORT int32_t WAVIO_CALL arbLoadCSVDataSize(int32_t*, const char*, WfmInfo* info, int32_t,
                                                   int32_t, int32_t) {
    if (info) info->pointCount = -1;
    return 2;
}
WAVIO_EXPORT int32_t WAVIO_CALL arbLoadCSVData(int32_t, const char*, WfmInfo*, double*, int32_t*,
                                               int32_t*, int32_t, int32_t, int32_t) {
    return 2;
}
