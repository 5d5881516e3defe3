// Number conversions with the results of the x86 conversion instructions the shapes were first
// built with, but without undefined behaviour: a double that is NaN or outside the int32 range
// becomes INT32_MIN ("integer indefinite"), int32 sums wrap. Degenerate parameters (cycles 0,
// huge phases) therefore give the same positions as before instead of a crash or a sanitizer
// report.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace shapegen::detail {

inline int32_t truncToInt32(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    return std::numeric_limits<int32_t>::min();
}

// round(x) of the square and pulse: floor(x + 0.5), halves go up.
inline int32_t roundHalfUp(double x) {
    return truncToInt32(std::floor(x + 0.5));
}

// Unsigned conversion through 64 bits, keeping the low 32 bits; NaN and huge values give 0.
inline uint32_t truncToUint32(double x) {
    if (x > -9223372036854775808.0 && x < 9223372036854775808.0) {
        return static_cast<uint32_t>(static_cast<int64_t>(x));
    }
    return 0;
}

inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace shapegen::detail
