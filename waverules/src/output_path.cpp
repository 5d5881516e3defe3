// Where a result may be written, and how. The front end asks its system what the name is; the
// rules decide, and the front end does what they decide (the temporary file, the rename, the
// copy into a stream), since those acts are the system's.
//
// A regular file or a new name is made under a temporary name and renamed over the old file on
// success: a failed job leaves the old file as it was, and the same file may be read and
// written by one job. A FIFO or a device cannot be replaced: the result is copied into it by
// name. A name of an open descriptor would reach the file behind it at its start, and a rename
// would replace that file: the result is copied to the descriptor where it stands.
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "export.h"
#include "messages.h"

namespace rules {
namespace {

int32_t refuse(WkrMessage* message, int32_t code, const std::string& text) {
    Messages one(message, 1);
    one.add(WKR_ERROR, code, 0, text);
    return WKR_REFUSED;
}

bool allDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace
}  // namespace rules

WAVERULES_EXPORT int32_t WAVERULES_CALL wkrDescriptorOfName(const char* path) {
    if (!path) return -1;
    const std::string_view p(path);
    if (p == "/dev/stdout") return 1;
    if (p == "/dev/stderr") return 2;
    for (const std::string_view prefix :
         {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
        if (p.substr(0, prefix.size()) != prefix) continue;
        const std::string_view digits = p.substr(prefix.size());
        if (digits.empty() || digits.size() > 9 || !rules::allDigits(digits)) return -1;
        int32_t fd = 0;
        for (char c : digits) fd = fd * 10 + (c - '0');
        return fd;
    }
    return -1;
}

WAVERULES_EXPORT int32_t WAVERULES_CALL wkrPlanOutput(const char* path, const WkrOutputFacts* facts,
                                                      WkrOutputPlan* plan, WkrMessage* message) {
    if (!path || !facts || !plan || !message) return WKR_E_ARGUMENT;
    *plan = WkrOutputPlan{};
    const bool python = facts->spelling == WKR_SPELL_PYTHON;
    // The library only ever creates such a format's files (it refuses an existing one); the
    // temporary name would get round that, so replacing one takes force.
    if (facts->createOnly && facts->existingFile && !facts->force)
        return rules::refuse(message, WKR_OUTPUT_CREATE_ONLY,
                             python ? "a " + std::string(facts->createOnly) +
                                          " file is only ever created, not overwritten, and the "
                                          "file exists (overwrite=True replaces it)"
                                    : "the file exists, and a " + std::string(facts->createOnly) +
                                          " file is only ever created, not overwritten (give "
                                          "--force to replace it)");
    if (facts->kind == WKR_PATH_DESCRIPTOR) {
        plan->method = WKR_WRITE_DESCRIPTOR;
        return WKR_OK;
    }
    const std::string_view p(path);
    const std::size_t slash = p.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? p : p.substr(slash + 1);
    if (base.empty() || base == "." || base == "..")
        return rules::refuse(message, WKR_OUTPUT_NAMES_FOLDER,
                             "'" + std::string(p) + "' names a folder, not a file");
    switch (facts->kind) {
        case WKR_PATH_FOLDER:
            return rules::refuse(message, WKR_OUTPUT_IS_FOLDER, std::strerror(EISDIR));
        case WKR_PATH_STREAM:
            plan->method = WKR_WRITE_THROUGH;
            return WKR_OK;
        case WKR_PATH_OTHER:
            return rules::refuse(message, WKR_OUTPUT_NOT_FILE,
                                 "neither a file, a FIFO nor a device");
        case WKR_PATH_REGULAR:
            // Refused as cp refuses it: a rename would replace the file all the same.
            if (!facts->writable && !facts->force)
                return rules::refuse(
                    message, WKR_OUTPUT_PROTECTED,
                    python ? std::string("the file is write-protected (overwrite=True replaces it)")
                           : std::string(std::strerror(EACCES)) +
                                 " (the file is write-protected; give --force to replace it)");
            plan->method = WKR_WRITE_REPLACE;
            plan->keepMode = 1;
            return WKR_OK;
        case WKR_PATH_MISSING:
            plan->method = WKR_WRITE_REPLACE;
            return WKR_OK;
        default:
            return WKR_E_ARGUMENT;
    }
}
