// Interval arithmetic over the folded program. Every bound is a value the machine itself could
// compute: the basic operations, sqrt and the index variables are monotonic under rounding, so
// their bounds are exact; the library functions are only known to within a few ulps, so their
// bounds are widened outward. Any bound that is not finite, and any operation that could meet a
// NaN, a zero divisor or a pole, ends the proof.
#include "value_bounds.h"

#include <algorithm>
#include <cmath>

#include "ops.h"

namespace exprgen::detail {
namespace {

struct Span {
    double lo;
    double hi;
};

constexpr double kWiden = 1e-12;            // far beyond the few ulps a library function may be off
constexpr double kIntLimit = 2147483000.0;  // int() and round() wrap from 2^31

Span widen(Span s) {
    return {s.lo - std::fabs(s.lo) * kWiden, s.hi + std::fabs(s.hi) * kWiden};
}

bool finite(const Span& s) {
    return std::isfinite(s.lo) && std::isfinite(s.hi) && s.lo <= s.hi;
}

Span corners(Op op, const Span& a, const Span& b) {
    const double c[4] = {applyBinary(op, a.lo, b.lo), applyBinary(op, a.lo, b.hi),
                         applyBinary(op, a.hi, b.lo), applyBinary(op, a.hi, b.hi)};
    return {*std::min_element(c, c + 4), *std::max_element(c, c + 4)};
}

// Values index * scale for index 0 .. n-1 (one rounding, monotonic in the index).
Span ramp(double first, double last) {
    if (!std::isfinite(first) || !std::isfinite(last)) return {NAN, NAN};
    return {std::min(first, last), std::max(first, last)};
}

bool unary(Op op, Span& a) {
    switch (op) {
        case Op::Neg:
            a = {-a.hi, -a.lo};
            return true;
        case Op::Abs:
            if (a.lo >= 0.0) return true;
            a = a.hi <= 0.0 ? Span{-a.hi, -a.lo} : Span{0.0, std::max(-a.lo, a.hi)};
            return true;
        case Op::Sin:
        case Op::Cos:
            a = widen({-1.0, 1.0});
            return true;
        case Op::Sqrt:
            if (!(a.lo >= 0.0)) return false;
            a = {std::sqrt(a.lo), std::sqrt(a.hi)};
            return true;
        case Op::Exp:
        case Op::Log:
        case Op::Ln:
            if (op != Op::Exp && !(a.lo > 0.0)) return false;
            a = widen({applyUnary(op, a.lo), applyUnary(op, a.hi)});
            return true;
        case Op::Int:
        case Op::Round:
            if (!(a.lo > -kIntLimit && a.hi < kIntLimit)) return false;
            a = {applyUnary(op, a.lo), applyUnary(op, a.hi)};
            return true;
        default:  // tan has poles
            return false;
    }
}

bool binary(Op op, Span& a, const Span& b) {
    switch (op) {
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
            a = corners(op, a, b);
            return true;
        case Op::Div:
            // With no zero divisor the two-zeros rule never applies: a plain monotonic quotient.
            if (!(b.lo > 0.0 || b.hi < 0.0)) return false;
            a = corners(op, a, b);
            return true;
        case Op::Max:
        case Op::Min:
            a = {applyBinary(op, a.lo, b.lo), applyBinary(op, a.hi, b.hi)};
            return true;
        case Op::Pow: {
            if (a.lo > 0.0) {
                // Monotonic in each argument for a positive base: the extremes are corners.
                a = widen(corners(op, a, b));
                return true;
            }
            // A constant whole exponent 1..16 over any base.
            const double e = b.lo;
            if (b.lo != b.hi || e < 1.0 || e > 16.0 || e != std::trunc(e)) return false;
            if (static_cast<int>(e) % 2 == 1) {
                a = widen({applyBinary(op, a.lo, e), applyBinary(op, a.hi, e)});
            } else {
                const double near =
                    (a.lo <= 0.0 && a.hi >= 0.0) ? 0.0 : std::min(std::fabs(a.lo), std::fabs(a.hi));
                const double far = std::max(std::fabs(a.lo), std::fabs(a.hi));
                a = widen({applyBinary(op, near, e), applyBinary(op, far, e)});
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

bool readsV(const Instruction* program) {
    for (const Instruction* in = program; in->operation != Op::End; ++in) {
        if (in->operation == Op::VarV) return true;
    }
    return false;
}

bool allSamplesPass(const Instruction* program, const RangeFrame& frame, const ValueSpan& v) {
    if (frame.rangeLength <= 0) return true;
    const double lastIndex = static_cast<double>(frame.rangeLength - 1);
    const double firstU = static_cast<double>(frame.firstIndex);
    const double lastU =
        static_cast<double>(static_cast<int64_t>(frame.firstIndex) + frame.rangeLength - 1);
    Span stack[kStackSize];
    int top = 0;
    for (const Instruction* in = program; in->operation != Op::End; ++in) {
        const Op op = in->operation;
        Span s{0.0, 0.0};
        bool push = true;
        switch (op) {
            case Op::Pushkonst:
                s = {in->operand, in->operand};
                break;
            case Op::Pi:
                s = {kPi, kPi};
                break;
            case Op::VarT:
                s = ramp(0.0 * frame.period, lastIndex * frame.period);
                break;
            case Op::VarU:
                s = ramp(firstU * frame.period, lastU * frame.period);
                break;
            case Op::VarX:
                s = ramp(0.0 * frame.step, lastIndex * frame.step);
                break;
            case Op::VarW:
                s = ramp(0.0 * frame.step * kTwoPi, lastIndex * frame.step * kTwoPi);
                break;
            case Op::VarV:
                if (!v.known) return false;
                s = {v.lo, v.hi};
                break;
            case Op::Rnd:
                // (sum * 2^-24 - 6) * scale with the sum of twelve 24-bit values below 12 * 2^24.
                s = {randomValue(0), randomValue(12u * 0xFFFFFFu)};
                break;
            default:
                push = false;
                if (isUnary(op)) {
                    if (top < 1 || !unary(op, stack[top])) return false;
                } else if (isBinary(op)) {
                    if (top < 2) return false;
                    const Span b = stack[top--];
                    if (!binary(op, stack[top], b)) return false;
                } else {
                    return false;
                }
                break;
        }
        if (push) {
            if (top + 1 >= kStackSize) return false;
            stack[++top] = s;
        }
        if (top < 1 || !finite(stack[top])) return false;
    }
    return top == 1 && stack[1].lo > -kValueLimit && stack[1].hi < kValueLimit;
}

}  // namespace exprgen::detail
