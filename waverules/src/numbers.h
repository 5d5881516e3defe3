// Numbers as people write them in waveform text, and as the messages write them back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rules {

// One number at p: optional sign, digits with an optional point, an optional exponent (not
// "nan", "inf" or hexadecimal). Returns the end of it, or nullptr when there is none;
// *integer says whether it has neither point nor exponent.
const char* scanNumber(const char* p, const char* end, bool* integer);

// The whole of text is such a number.
bool isDecimalNumber(std::string_view text, bool* integer = nullptr);

// The value of a number of the scanNumber form, correctly rounded.
double toDouble(std::string_view field);

// Whole numbers without a point, others in the fewest digits (6 at least) that read back as
// the same value.
std::string formatNumber(double value);

// A value with an SI prefix and unit, six significant digits: "2.5 MHz", "100 MHz", "0 Hz".
std::string formatSi(double value, std::string_view unit);

}  // namespace rules
