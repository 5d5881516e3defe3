// Number conversions through the C++ library's floating-point std::to_chars/std::from_chars.
#include <charconv>
#include <system_error>

#include "number_backend.h"

namespace wavio::detail {

// No terminating zero is written, so callers need the returned length: 1.5 at precision 2 gives
// 1.50e+00 and returns 8.
std::size_t writeScientific(char* out, std::size_t cap, double value, int precision) {
    auto r = std::to_chars(out, out + cap, value, std::chars_format::scientific, precision);
    return r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - out) : 0;
}

std::size_t writeFixed(char* out, std::size_t cap, double value, int precision) {
    auto r = std::to_chars(out, out + cap, value, std::chars_format::fixed, precision);
    return r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - out) : 0;
}

// Trailing text is no error: "12x" gives 12 and Ok with *stop on the x, so a caller wanting the
// whole range used must compare *stop with last.
ReadStatus readNumber(const char* first, const char* last, double* value, const char** stop) {
    auto r = std::from_chars(first, last, *value, std::chars_format::general);
    *stop = r.ptr;
    // Here r.ptr equals first, so *stop shows nothing consumed.
    if (r.ec == std::errc::invalid_argument) return ReadStatus::Invalid;
    return r.ec == std::errc::result_out_of_range ? ReadStatus::OutOfRange : ReadStatus::Ok;
}

}  // namespace wavio::detail
