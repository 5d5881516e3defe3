// The correctly rounded conversions the number text is built on. One unit per platform implements
// them (CMake picks it): std::to_chars/std::from_chars where the C++ library has the
// floating-point forms, the C library's snprintf/strtod where it does not. Both give the same
// bytes and the same doubles.
#pragma once

#include <cstddef>

namespace wavio::detail {

// value as "%.<precision>e" / "%.<precision>f" print it in the C locale ("inf", "-nan" for the
// non-finite values). Returns the characters written; nothing is written past out + cap, and the
// result is cut at cap if it does not fit (callers size out for the widest result).
std::size_t writeScientific(char* out, std::size_t cap, double value, int precision);
std::size_t writeFixed(char* out, std::size_t cap, double value, int precision);

enum class ReadStatus { Ok, Invalid, OutOfRange };

// One number in the grammar of std::from_chars (general format): an optional '-', decimal digits
// with an optional point and exponent, or "inf", "infinity", "nan", "nan(...)" in any case; no
// white space, no '+', no hexadecimal. On Ok, *value is set and *stop points past the number.
// OutOfRange: the decimal rounds to infinity or, having a non-zero digit, to zero; *value is left
// alone and *stop points past the number.
ReadStatus readNumber(const char* first, const char* last, double* value, const char** stop);

}  // namespace wavio::detail
