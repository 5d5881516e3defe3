// Oscilloscope preamble-and-curve record (":WFMPRE"): the reader's internal interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../byte_io.h"
#include "../export.h"

namespace wavio::formats {

inline constexpr std::size_t kPreambleBytes = 2000;  // the preamble lies within these
inline constexpr std::size_t kValueChars = 203;      // text work area, without its terminator

// The key lookups. Each finds the first occurrence of key in text and returns 1, or -1 (output
// untouched) when the key or the value's separator is missing. text must be NUL-terminated just
// past its end (text.data()[text.size()] == '\0'); no lookup reads outside it.
//   findIntValue    from the key to the first separator, past all separators: sign and digits
//                   (no digits: 0; beyond the int32 range: the nearest int32)
//   findFloatValue  likewise, a decimal number as strtod reads it (none: 0), rounded to single
//                   precision
//   findTextValue   likewise, the characters up to the terminator (or the end of the text)
//   findQuotedValue the characters between the first '"' at or after the key and the next '"'
//                   (or the end of the text)
// Text values longer than kValueChars are cut there; out holds kValueChars + 1 characters.
int findIntValue(std::string_view text, int32_t* out, const char* key, char separator);
int findFloatValue(std::string_view text, double* out, const char* key, char separator);
int findTextValue(std::string_view text, char* out, const char* key, char separator,
                  char terminator);
int findQuotedValue(std::string_view text, char* out, const char* key);

// Reads the first 2000 bytes from offset 0 and fills the module's WfmPreamble in step order.
// 0 accepted, -1 rejected (fields of the steps before the rejecting one stay updated).
int parseWfmPreamble(detail::File& file);

// Position of the first binary sample, or of the space where the text curve's number search
// begins; -1 when no "CURV" (or, binary, no "#" and length digit after it) is in the preamble.
int64_t findCurveStart(detail::File& file);

// Load type 10: samples[0..pointCount-1] with the last accepted preamble of this file.
// 0, 2 or -1.
int32_t loadScopePreambleWfm(const char* path, WfmInfo* info, double* samples, int32_t* marker1,
                             int32_t* marker2);

}  // namespace wavio::formats
