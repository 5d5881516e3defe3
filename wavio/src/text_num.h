// Number text in the forms the formats store, independent of the process locale.
#pragma once

#include <cstddef>

namespace wavio::detail {

// "%<width>.<precision>e" with an exponent of at least three digits ("1.0000000000e+008"), the
// form the formats store; this platform's printf writes two. Returns the number of characters
// written (no terminator). out must hold 32 + width bytes.
std::size_t formatExp3(char* out, double value, int width, int precision);

// "%<width>.<precision>f". out must hold 350 + width bytes for the largest doubles.
std::size_t formatFixed(char* out, double value, int width, int precision);

// Decimal integer, no padding. out must hold 21 bytes.
std::size_t formatInt(char* out, long long value);

// One floating-point number the way "%lf" scans it: optional white space, sign, decimal digits
// with point and exponent, or "inf"/"nan"/hexadecimal forms. Reads no further than end. Returns
// the number of characters consumed (white space included), 0 when nothing converts.
std::size_t scanDouble(const char* begin, const char* end, double* out);

}  // namespace wavio::detail
