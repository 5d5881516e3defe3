// Version, result texts, the per-thread failure detail and the thread setting.
#include <string>
#include <utility>

#include "export.h"
#include "status.h"
#include "threads/thread_pool.h"

namespace waveops {

namespace {
// Keeps one failure text per thread and holds the library-wide entry points. fail() stores the
// text and returns the code it was given, so a check can store and return in one statement;
// wopLastDetail then reads it on the same thread.
thread_local std::string tDetail;
}

int32_t fail(int32_t code, std::string detail) {
    tDetail = std::move(detail);
    return code;
}

void clearDetail() {
    tDetail.clear();
}

}  // namespace waveops

WAVEOPS_EXPORT const char* WAVEOPS_CALL wopVersion(void) {
    return WAVEOPS_VERSION;
}

WAVEOPS_EXPORT const char* WAVEOPS_CALL wopErrorText(int32_t code) {
    switch (code) {
        case WOP_OK:
            return "success";
        case WOP_E_ARGUMENT:
            return "invalid argument";
        case WOP_E_RANGE:
            return "range outside the waveform";
        case WOP_E_CAPACITY:
            return "result larger than the arrays given";
        case WOP_E_MEMORY:
            return "out of memory";
        case WOP_E_FORMAT:
            return "not a valid file of its format";
        case WOP_E_IO:
            return "file error";
        case WOP_E_UNSUPPORTED:
            return "not available in this build";
        default:
            return "unknown result code";
    }
}

WAVEOPS_EXPORT const char* WAVEOPS_CALL wopLastDetail(void) {
    // The pointer leads into this thread's string, so it holds until the next fail() or
    // clearDetail() on the thread, or its end; copy the text to keep it.
    return waveops::tDetail.c_str();
}

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopSetThreads(int32_t n) {
    return wavekit::threads::setThreadSetting(n);
}
