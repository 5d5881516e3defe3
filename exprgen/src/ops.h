// The arithmetic of every operation, in one place: the sample-by-sample machine, the block
// machine and constant folding all call these, so the three agree to the last bit.
#pragma once

#include <cmath>
#include <cstdint>

#include "mathlib/libm.h"
#include "types.h"

namespace exprgen::detail {

// Truncation toward zero through a 64-bit integer whose low 32 bits are kept as a signed 32-bit
// value: magnitudes of 2^31 and more wrap modulo 2^32; NaN and magnitudes of 2^63 and more give 0.
inline double wrapToInt32(double a) {
    if (!(std::fabs(a) < 9223372036854775808.0)) return 0.0;
    const auto wide = static_cast<int64_t>(a);
    return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(wide)));
}

inline double opInt(double a) {
    return wrapToInt32(a);
}
inline double opRound(double a) {
    return a >= 0.0 ? wrapToInt32(a + 0.5) : wrapToInt32(a - 0.5);
}

// a / b, except that two zeros give +1.0 for the same sign and -1.0 for opposite signs, so that
// sin(w)/w is 1 at its first sample.
inline double opDiv(double a, double b) {
    const double q = a / b;
    if (a == 0.0 && b == 0.0) return std::copysign(1.0, a) * std::copysign(1.0, b);
    return q;
}
inline double opMax(double a, double b) {
    return b > a ? b : a;
}
inline double opMin(double a, double b) {
    return b < a ? b : a;
}

inline double applyUnary(Op op, double a) {
    switch (op) {
        case Op::Neg:
            return -a;
        case Op::Abs:
            return std::fabs(a);
        case Op::Sin:
            return wkm::sin(a);
        case Op::Cos:
            return wkm::cos(a);
        case Op::Tan:
            return wkm::tan(a);
        case Op::Sqrt:
            return std::sqrt(a);
        case Op::Exp:
            return wkm::exp(a);
        case Op::Log:
            return wkm::log10(a);
        case Op::Ln:
            return wkm::log(a);
        case Op::Int:
            return opInt(a);
        case Op::Round:
            return opRound(a);
        default:
            return a;
    }
}

inline double applyBinary(Op op, double a, double b) {
    switch (op) {
        case Op::Add:
            return a + b;
        case Op::Sub:
            return a - b;
        case Op::Mul:
            return a * b;
        case Op::Div:
            return opDiv(a, b);
        case Op::Pow:
            return wkm::pow(a, b);
        case Op::Max:
            return opMax(a, b);
        case Op::Min:
            return opMin(a, b);
        default:
            return a;
    }
}

inline bool isUnary(Op op) {
    return op >= Op::Neg && op <= Op::Round;
}
inline bool isBinary(Op op) {
    return op >= Op::Add && op <= Op::Min;
}

// One draw of the random source: twelve steps of s = (253 s + 1) mod 2^24, their sum scaled to
// a near-normal value of standard deviation about 1/3. state is the stored state (a double that
// may carry a seed's fraction) and receives the last s.
inline uint32_t randomStep(uint32_t s, uint32_t& sum) {
    sum = 0;
    for (int k = 0; k < 12; ++k) {
        s = (253u * s + 1u) & 0xFFFFFFu;  // 253 * (2^24 - 1) + 1 still fits 32 bits
        sum += s;
    }
    return s;
}
inline double randomValue(uint32_t sum) {
    return (static_cast<double>(sum) * kTwoPowMinus24 - 6.0) * kRandomScale;
}
inline double drawRandom(double& state) {
    uint32_t sum = 0;
    const uint32_t s = randomStep(static_cast<uint32_t>(state), sum);
    state = static_cast<double>(s);
    return randomValue(sum);
}

}  // namespace exprgen::detail
