// The whole-range statements: normalise, differentiate, integrate, set a marker.
#pragma once

#include <cstdint>

#include "types.h"

namespace exprgen::detail {

// Each works on the n = rangeLength samples from firstIndex (nothing when n <= 0) and writes
// nothing outside them.
void normaliseRange(double* samples, int32_t firstIndex, int32_t rangeLength);
void differentiateRange(double* samples, int32_t firstIndex, int32_t rangeLength);
void integrateRange(double* samples, int32_t firstIndex, int32_t rangeLength);

// "mark(1)" or "mark(2)" on the cleaned statement text: 0, 9921 or 9922 (nothing written then).
int16_t markRange(const char* text, int32_t* marker1, int32_t* marker2, int32_t firstIndex,
                  int32_t rangeLength);

}  // namespace exprgen::detail
