// Double-precision elementary functions in plain IEEE double arithmetic.
//
// Every function works in double-double where one rounding would cost too much: the exact
// product and sum (Dekker's splitting, Knuth's two-sum) need round to nearest and no fused
// multiply-add, which -ffp-contract=off and the exports' environment guard give. The result is
// the final rounding of a double-double whose error is far below half an ulp, so each function
// stays within 1 ulp (in practice within about 0.52 ulp).
//
//   sin, cos, tan  x = k pi/256 + r with |r| <= pi/512, and sin x = S + C r + S (cos r - 1) +
//                  C (sin r - r) with S, C of k pi/256 from a 512-entry table (C r exactly, the
//                  rest in double). Below 2^20 Cody and Waite's reduction with pi/256 in two
//                  26-bit pieces and a rest (k * piece is exact), below 2^30 with 53-bit pieces and
//                  exact double-double products; above, and whenever the cancellation leaves too
//                  few bits, Payne and Hanek's reduction: x times the bits of 2/pi in exact integer
//                  arithmetic. cos x = sin(x + pi/2) from the same table; tan = sin / cos as a
//                  double-double quotient.
//   exp            Tang's table method: x = (1024 m + j) ln2/1024 + r, exp(x) = 2^m
//                  2^(j/1024) e^r with a 1024-entry double-double table and a degree-4
//                  polynomial.
//   log, log10     x = 2^k z with z in [0.6875, 1.375), z invc - 1 = r exactly for a
//                  tabulated 9-bit invc close to 1/z, log x = k ln2 - log invc + log1p(r).
//   pow            exp(y log x) with log x as a double-double (log1p(r) to about 2^-70).
//   asin           a near-minimax polynomial in x^2 below 1/2, and
//                  asin x = pi/2 - 2 asin(sqrt((1 - x) / 2)) above.
//
// The fast paths live in mathlib_kernels.h, shared with the block forms (mathlib_block.cpp).
#include "mathlib/mathlib.h"

#include <bit>
#include <cfloat>
#include <cstdint>

#if FLT_EVAL_METHOD != 0 || ((defined(__i386__) || defined(_M_IX86)) && !defined(__SSE2_MATH__))
#error "mathlib needs double arithmetic without extended precision: build with -msse2 -mfpmath=sse"
#endif

namespace wavekit::mathlib::detail {
#include "mathlib/mathlib_tables.inc"
}  // namespace wavekit::mathlib::detail

namespace wavekit::mathlib {

namespace {

using namespace detail;
#include "mathlib/mathlib_kernels.h"

constexpr double kInf = __builtin_bit_cast(double, kExpMask);

inline uint64_t toBits(double x) {
    return __builtin_bit_cast(uint64_t, x);
}
inline double fromBits(uint64_t b) {
    return __builtin_bit_cast(double, b);
}
inline double absd(double x) {
    return fromBits(toBits(x) & kAbsMask);
}
inline double quietNaN(double x) {
    return (x - x) / (x - x);
}
// 2^n for -1022 <= n <= 1023.
inline double pow2(int n) {
    return fromBits(static_cast<uint64_t>(n + 1023) << 52);
}
// Nearest integer of |v| < 2^51 (round to nearest).
inline double roundToInt(double v) {
    return (v + kRoundShift) - kRoundShift;
}

struct DD {
    double hi;
    double lo;
};

// ---- sin, cos, tan ----

// Payne-Hanek: |x| 128 = m 2^ex with m a 53-bit integer; x 256/pi mod 512 from the product of m
// with 256 bits of 2/pi taken where they matter, in 32-bit limbs (no 128-bit integer type
// needed). Returns k mod 512 with x = k pi/256 + a + b, |a + b| <= pi/512. x finite,
// |x| >= 2^-40.
int reduceLarge(double x, double& a, double& b) {
    const uint64_t ix = toBits(x) & kAbsMask;
    const int ex = static_cast<int>(ix >> 52) - 1075 + 7;
    const uint64_t m = (ix & kMantMask) | (uint64_t{1} << 52);

    // Words before j0 only add multiples of 512 to x 256/pi.
    const int j0 = ex - 9 >= 0 ? (ex - 9) / 32 : 0;
    constexpr int kWords = 8;
    uint32_t w[kWords];  // little-endian limbs of the 256-bit window
    for (int i = 0; i < kWords; ++i) w[i] = kTwoOverPiBits[j0 + kWords - 1 - i];

    uint32_t p[kWords + 3] = {};
    const uint64_t m0 = m & 0xffffffffu;
    const uint64_t m1 = m >> 32;
    for (int i = 0; i < kWords; ++i) {
        uint64_t t = m0 * w[i] + p[i];
        p[i] = static_cast<uint32_t>(t);
        uint64_t carry = t >> 32;
        t = m1 * w[i] + p[i + 1] + carry;
        p[i + 1] = static_cast<uint32_t>(t);
        carry = t >> 32;
        for (int k = i + 2; carry != 0 && k < kWords + 3; ++k) {
            t = uint64_t{p[k]} + carry;
            p[k] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
    }
    // The product is x 256/pi times 2^s: s fraction bits.
    const int s = 32 * (j0 + kWords) - ex;
    auto bitsAt = [&](int pos) -> uint32_t {  // 32 bits starting at bit pos
        uint64_t v = 0;
        const int limb = pos >> 5;
        const int sh = pos & 31;
        for (int k = 1; k >= 0; --k) {
            const int idx = limb + k;
            v = (v << 32) | (idx >= 0 && idx < kWords + 3 ? p[idx] : 0u);
        }
        return static_cast<uint32_t>(v >> sh);
    };
    int q = static_cast<int>(bitsAt(s) & kTrigMask);
    constexpr int kFracWords = 6;
    uint32_t f[kFracWords];  // fraction, most significant first
    for (int i = 0; i < kFracWords; ++i) f[i] = bitsAt(s - 32 * (i + 1));
    double sign = 1.0;
    if (f[0] & 0x80000000u) {  // fraction >= 1/2: take the next multiple, fraction - 1
        q = (q + 1) & static_cast<int>(kTrigMask);
        sign = -1.0;
        uint64_t borrow = 1;  // two's complement negation
        for (int i = kFracWords - 1; i >= 0; --i) {
            const uint64_t v = uint64_t{static_cast<uint32_t>(~f[i])} + borrow;
            f[i] = static_cast<uint32_t>(v);
            borrow = v >> 32;
        }
    }
    double h = 0.0, l = 0.0;
    for (int i = 0; i < kFracWords; ++i) {
        double e;
        twoSum(h, static_cast<double>(f[i]) * pow2(-32 * (i + 1)), h, e);
        l += e;
    }
    fastTwoSum(h, l, h, l);
    constexpr double kStepHi = kPio2Hi * 0x1p-7;  // pi/256
    constexpr double kStepLo = kPio2Lo * 0x1p-7;
    double rh, rl;
    twoProd(h, kStepHi, rh, rl);
    rl += h * kStepLo + l * kStepHi;
    fastTwoSum(rh, rl, a, b);
    a *= sign;
    b *= sign;
    if (toBits(x) & kSignBit) {
        a = -a;
        b = -b;
        q = (512 - q) & static_cast<int>(kTrigMask);
    }
    return q;
}

constexpr uint64_t kTinyTrig = 0x3e40000000000000ull;  // 2^-27: sin x, tan x round to x

// The slow paths: infinities and NaN, |x| >= 2^30, and the rare k != 0 with a tiny rest on a
// row beside a zero.
double sinSlow(double x) {
    if ((toBits(x) & kAbsMask) >= kExpMask) return x - x;
    double a, b, hi, lo, sj;
    const uint64_t j = static_cast<uint64_t>(reduceLarge(x, a, b));
    trigCore(j, a, b, hi, lo, sj);
    return hi + lo;
}
double cosSlow(double x) {
    if ((toBits(x) & kAbsMask) >= kExpMask) return x - x;
    double a, b, hi, lo, sj;
    const uint64_t j = static_cast<uint64_t>(reduceLarge(x, a, b));
    trigCore(j + kTrigQuarter, a, b, hi, lo, sj);
    return hi + lo;
}
double tanSlow(double x) {
    if ((toBits(x) & kAbsMask) >= kExpMask) return x - x;
    double a, b, sj, cj;
    const uint64_t j = static_cast<uint64_t>(reduceLarge(x, a, b));
    return tanCore(j, a, b, sj, cj);
}

// ---- exp ----

// 2^m y for y in about [1/2, 4], one rounding at most (subnormal results).
inline double scaleResult(double y, int m) {
    if (m > 1000) return (y * pow2(m - 64)) * 0x1p64;
    if (m < -1000) return (y * pow2(m + 64)) * 0x1p-64;
    return y * pow2(m);
}

// exp(x + xl) for -746 < x < 710 (and |xl| tiny against 1).
double expCore(double x, double xl) {
    const double kd = roundToInt(x * kExpInvLn2N);
    const int k = static_cast<int>(kd);
    const double rh = x - kd * kExpLn2NHi;  // exact: kd * kExpLn2NHi has at most 53 bits
    double r, re;
    twoSum(rh, xl - kd * kExpLn2NLo, r, re);
    const int j = k & ((1 << kExpBits) - 1);
    const int m = (k - j) >> kExpBits;
    const double th = kExpTable[2 * j];
    const double tl = kExpTable[2 * j + 1];
    const double p = r + (re + r * r * horner(kExpPoly, r));
    const double lo = tl + th * p;
    if (m < -1021) {
        // Possibly subnormal: th + lo scaled into the normal range, then rounded once at the
        // subnormal spacing by adding the smallest normal (scaled) and taking it off again.
        const double s = pow2(m + 64);
        const double hs = th * s;
        const double ls = lo * s;
        constexpr double kMinNormalScaled = 0x1p-958;
        if (hs + ls < kMinNormalScaled) {
            double t, te;
            twoSum(kMinNormalScaled, hs, t, te);
            return ((t + (te + ls)) - kMinNormalScaled) * 0x1p-64;
        }
    }
    return scaleResult(th + lo, m);
}

// ---- log ----

// log x as a double-double for finite x > 0, subnormals included.
template <bool kForPow>
DD logScalar(double x) {
    DD out;
    if (toBits(x) < 0x0010000000000000ull) {
        logCore<kForPow>(x * 0x1p54, -54.0, out.hi, out.lo);
    } else {
        logCore<kForPow>(x, 0.0, out.hi, out.lo);
    }
    return out;
}

// Special cases of log and log10; returns true with the result in out.
inline bool logSpecial(double x, double& out) {
    const uint64_t ix = toBits(x);
    if (ix - 1 < kExpMask - 1) return false;  // finite, > 0
    if (x != x) {
        out = x + x;
    } else if ((ix & kAbsMask) == 0) {
        out = -kInf;
    } else if (ix & kSignBit) {
        out = quietNaN(x);
    } else {
        out = x;  // +inf
    }
    return true;
}

// ---- pow ----

// 0: not an integer, 1: odd integer, 2: even integer (and the infinities).
inline int integerKind(double y) {
    const uint64_t iy = toBits(y) & kAbsMask;
    const int ex = static_cast<int>(iy >> 52) - 1023;
    if (ex >= 53) return 2;
    if (ex < 0) return 0;
    const uint64_t frac = kMantMask >> ex;
    if (iy & frac) return 0;
    return ((iy >> (52 - ex)) & 1u) ? 1 : 2;
}

}  // namespace

double sin(double x) noexcept {
    if ((toBits(x) & kAbsMask) < kTinyTrig) return x;
    bool ok;
    const double r = sinFast(x, ok);
    return ok ? r : sinSlow(x);
}

double cos(double x) noexcept {
    if ((toBits(x) & kAbsMask) < kTinyTrig) return 1.0;
    bool ok;
    const double r = cosFast(x, ok);
    return ok ? r : cosSlow(x);
}

double tan(double x) noexcept {
    if ((toBits(x) & kAbsMask) < kTinyTrig) return x;
    bool ok;
    const double r = tanFast(x, ok);
    return ok ? r : tanSlow(x);
}

double asin(double x) noexcept {
    const double ax = absd(x);
    if (!(ax < 1.0)) {
        if (ax == 1.0) return x > 0 ? kPio2Hi : -kPio2Hi;
        return x != x ? x + x : quietNaN(x);
    }
    if (ax < 0x1p-27) return x;
    if (ax < 0.5) {
        double zh, zl, th, tl;
        twoProd(x, x, zh, zl);
        asinOddTail(x, zh, zl, th, tl);
        return asinSmall(x, th, tl);
    }
    const double z = (1.0 - ax) * 0.5;  // exact
    const double s = __builtin_sqrt(z);
    double ph, pl, th, tl;
    twoProd(s, s, ph, pl);
    asinOddTail(s, ph, pl, th, tl);  // with s^2 itself: asinLarge adds the sl term
    const double r = asinLarge(z, s, ph, pl, th, tl);
    return x > 0 ? r : -r;
}

double exp(double x) noexcept {
    bool ok;
    const double r = expFast(x, ok);
    if (ok) return r;
    if (x != x) return x + x;
    if (x > 710.0) return kInf;
    if (x < -746.0) return 0.0;
    return expCore(x, 0.0);
}

double log(double x) noexcept {
    bool ok;
    const double r = logFast(x, ok);
    if (ok) return r;
    double out;
    if (logSpecial(x, out)) return out;
    const DD l = logScalar<false>(x);  // subnormal
    return l.hi + l.lo;
}

double log10(double x) noexcept {
    bool ok;
    const double r = log10Fast(x, ok);
    if (ok) return r;
    double out;
    if (logSpecial(x, out)) return out;
    const DD l = logScalar<false>(x);
    return log10Of(l.hi, l.lo);
}

double pow(double x, double y) noexcept {
    if (y == 0.0 || x == 1.0) return 1.0;
    if (x != x || y != y) return x + y;
    if (y == 2.0) return x * x;
    if (y == 1.0) return x;

    const uint64_t ix = toBits(x);
    const uint64_t iy = toBits(y);
    const int kind = integerKind(y);
    bool negate = false;
    if (ix & kSignBit) {
        if (kind == 1) negate = true;
        if (kind == 0 && x != 0.0 && (ix & kAbsMask) != kExpMask) return quietNaN(x);
    }
    const double ax = absd(x);
    const bool yNeg = (iy & kSignBit) != 0;
    double r;
    if (ax == 0.0) {
        r = yNeg ? kInf : 0.0;
    } else if ((toBits(ax)) == kExpMask) {
        r = yNeg ? 0.0 : kInf;
    } else if ((iy & kAbsMask) == kExpMask) {
        if (ax == 1.0) return 1.0;
        r = (ax < 1.0) == yNeg ? kInf : 0.0;
    } else if (ax == 1.0) {
        r = 1.0;  // x = -1 with an integer y
    } else {
        const DD l = logScalar<true>(ax);
        const double t = y * l.hi;
        if (t > 710.0) {
            r = kInf;
        } else if (t < -746.0) {
            r = 0.0;
        } else {
            double th, tl;
            twoProd(y, l.hi, th, tl);
            tl += y * l.lo;
            r = expCore(th, tl);
        }
    }
    return negate ? -r : r;
}

}  // namespace wavekit::mathlib
