// Version, thread setting, the message records and the number form of the messages.
#include <algorithm>
#include <cstring>

#include "export.h"
#include "messages.h"
#include "numbers.h"
#include "threads/thread_pool.h"

namespace rules {

// Fills the caller's message records and passes version, thread setting and number text over the C
// interface. Messages::add stores records in order until the capacity is reached; later ones are
// dropped and set overflowed_, so the earliest findings survive. A text too long for its record is
// cut, with the last byte kept for the terminator.
void Messages::add(int32_t severity, int32_t code, int64_t line, const std::string& text) {
    if (count_ >= capacity_) {
        overflowed_ = true;
        return;
    }
    WkrMessage& m = records_[count_++];
    m.severity = severity;
    m.code = code;
    m.line = line;
    const std::size_t n = std::min(text.size(), sizeof m.text - 1);
    std::memcpy(m.text, text.data(), n);
    m.text[n] = '\0';
}

}  // namespace rules

WAVERULES_EXPORT const char* WAVERULES_CALL wkrVersion(void) {
    return WAVERULES_VERSION;
}

WAVERULES_EXPORT int32_t WAVERULES_CALL wkrSetThreads(int32_t n) {
    return wavekit::threads::setThreadSetting(n);
}

// Returns the uncut length, so a result of size or more means that the copy was cut.
WAVERULES_EXPORT int32_t WAVERULES_CALL wkrFormatNumber(double value, char* out, int32_t size) {
    const std::string text = rules::formatNumber(value);
    if (out && size > 0) {
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return static_cast<int32_t>(text.size());
}
