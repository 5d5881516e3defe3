// The fast paths of sin, cos, tan, exp, log and log10, written once for a double and for the
// vectors of doubles of the block forms (mathlib_vec.h). Each operation is the same IEEE
// operation in every instance, in the same order, so a lane gives the scalar function's bits.
//
// Include inside an anonymous namespace, after the tables (mathlib_tables.inc) and, for vector
// instances, after mathlib_vec.h: every unit gets its own copies, compiled for its instruction
// set (an AVX2 copy must never be shared with the baseline code).
//
// Lanes where a fast path does not hold report ok = false and are computed again by the scalar
// functions; the fast path's result for them is meaningless but harmless (every table index is
// masked into range).

constexpr uint64_t kSignBit = 0x8000000000000000ull;
constexpr uint64_t kAbsMask = 0x7fffffffffffffffull;
constexpr uint64_t kExpMask = 0x7ff0000000000000ull;
constexpr uint64_t kMantMask = 0x000fffffffffffffull;
constexpr double kRoundShift = 0x1.8p52;  // v + shift - shift rounds |v| < 2^51 to an integer
constexpr uint64_t kRoundShiftBits = 0x4338000000000000ull;

// ---- the double instance of the lane operations ----
// (the compiler's bit cast: not every C++ library here has std::bit_cast)

inline uint64_t asU(double x) {
    return __builtin_bit_cast(uint64_t, x);
}
inline double asD(uint64_t u) {
    return __builtin_bit_cast(double, u);
}
inline double sel(bool m, double a, double b) {
    return m ? a : b;
}
inline uint64_t selU(bool m, uint64_t a, uint64_t b) {
    return m ? a : b;
}
inline bool anyLane(bool m) {
    return m;
}
inline double sqrtV(double x) {
    return __builtin_sqrt(x);
}
template <class V>
inline V splat(double c);
template <>
inline double splat<double>(double c) {
    return c;
}
// Row j of a table with `stride` doubles per row: row[k] for k < kRow.
template <int kRow>
inline void gatherRow(const double* table, int stride, uint64_t j, double (&out)[kRow]) {
    const double* row = table + stride * j;
    for (int k = 0; k < kRow; ++k) out[k] = row[k];
}

// ---- exact sums and products (round to nearest, no fused multiply-add) ----

// s + e = a + b exactly, for |a| >= |b| (or a == 0).
template <class V>
inline void fastTwoSum(V a, V b, V& s, V& e) {
    s = a + b;
    e = b - (s - a);
}
// s + e = a + b exactly, any order.
template <class V>
inline void twoSum(V a, V b, V& s, V& e) {
    s = a + b;
    const V bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}
// h + l = a with h holding the upper 26 bits (|a| < 2^995).
template <class V>
inline void split(V a, V& h, V& l) {
    const V c = a * 134217729.0;  // 2^27 + 1
    h = c - (c - a);
    l = a - h;
}
// p + e = a * b exactly (no overflow, no underflow).
template <class V>
inline void twoProd(V a, V b, V& p, V& e) {
    p = a * b;
    V ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

template <class V, int N>
inline V horner(const double (&c)[N], V z) {
    V p = splat<V>(c[N - 1]);
    for (int i = N - 2; i >= 0; --i) p = c[i] + z * p;
    return p;
}

// The polynomial without its constant term, divided by z: c[1] + c[2] z + ...
template <class V, int N>
inline V horner1(const double (&c)[N], V z) {
    V p = splat<V>(c[N - 1]);
    for (int i = N - 2; i >= 1; --i) p = c[i] + z * p;
    return p;
}

template <class V>
inline V absV(V x) {
    return asD(asU(x) & kAbsMask);
}

// ---- sin, cos, tan ----
//
// x = k pi/256 + r, |r| <= pi/512 (about), j = k mod 512, and with S = sin(j pi/256), C =
// cos(j pi/256): sin x = S + C r + S (cos r - 1) + C (sin r - r). C is split into a 26-bit head
// and a rest, r into two 26-bit halves, so that the largest correction C r is added exactly;
// the rest is far below an ulp of the result. cos x = sin(x + pi/2) is the same with j + 128.

constexpr double kTrigFastLimit = 0x1p20;    // k * piece exact below
constexpr double kTrigMediumLimit = 0x1p30;  // the double-double reduction below; Payne-Hanek above
// Below 2^20 x - k pi/256 is within 2^-86 (pi/256 to about 2^-114, k < 2^27): a smaller r
// (k != 0) would keep too few good bits where the result is about C r, beside the zeros (table
// rows with S = 0). On the other rows |S| >= sin(pi/256) makes that error harmless, and a tiny
// rest, as in x = k pi/256 rounded, stays on the fast path.
constexpr double kTrigSmallRest = 0x1p-22;
constexpr uint64_t kTrigMask = (uint64_t{1} << kTrigBits) - 1;     // j = k mod 512
constexpr uint64_t kTrigQuarter = uint64_t{1} << (kTrigBits - 2);  // pi/2 in steps

// x = kd pi/256 + a + b for |x| < 2^20; j = k mod 512 (in the low bits). Two 26-bit pieces make
// k * piece exact; x - k piece1 is exact (the two are close), and so is its sum with -k piece2
// as a double-double; the rounded rest piece3 leaves an error below 2^-86.
template <class V, class U>
inline void reduceFast(V x, V& kd, U& j, V& a, V& b) {
    const V t = x * kInvPiStep + kRoundShift;
    kd = t - kRoundShift;
    j = asU(t);
    const V y1 = x - kd * kPiStep1;
    V ah, al;
    twoSum(y1, kd * -kPiStep2, ah, al);
    const V lo = al - kd * kPiStep3;
    // |lo| <= |ah| unless |a| < 2^-22 (k = 0 gives lo = 0): then a + b is still within 2^-86 of
    // ah + lo, enough on the rows where S != 0, and the callers leave the others to the slow path.
    fastTwoSum(ah, lo, a, b);
}

// The same for 2^20 <= |x| < 2^30: k pi/256 with pi/256 in three 53-bit pieces, the first two
// products exact as double-doubles (x - k piece1 is exact, the two being close).
template <class V, class U>
inline void reduceMedium(V x, V& kd, U& j, V& a, V& b) {
    const V t = x * kInvPiStep + kRoundShift;
    kd = t - kRoundShift;
    j = asU(t);
    V p1h, p1l, p2h, p2l;
    twoProd(kd, splat<V>(kPiStepM1), p1h, p1l);
    twoProd(kd, splat<V>(kPiStepM2), p2h, p2l);
    const V y = x - p1h;
    V s1, e1, s2, e2;
    twoSum(y, -p1l, s1, e1);
    twoSum(s1, -p2h, s2, e2);
    const V lo = ((e1 + e2) - p2l) - kd * kPiStepM3;
    twoSum(s2, lo, a, b);
}

// x = kd pi/256 + a + b, j = k mod 512 in the low bits; ok where that holds (|x| < 2^30), and
// restOk where the rest has enough good bits for any row (2^-22 or more, or k = 0).
template <class V, class U, class M>
inline void reduceTrig(V x, V& kd, U& j, V& a, V& b, M& ok, M& restOk) {
    const V ax = absV(x);
    reduceFast(x, kd, j, a, b);
    const auto medium = (ax >= kTrigFastLimit) & (ax < kTrigMediumLimit);
    if (anyLane(medium)) {
        V kd2, a2, b2;
        U j2;
        reduceMedium(x, kd2, j2, a2, b2);
        kd = sel(medium, kd2, kd);
        j = selU(medium, j2, j);
        a = sel(medium, a2, a);
        b = sel(medium, b2, b);
    }
    ok = ax < kTrigMediumLimit;
    restOk = (kd == 0.0) | (absV(a) >= kTrigSmallRest);
}

// sin(j pi/256 + a + b) as hi + lo, |a| <= pi/512 (about), |b| <= ulp(a); sj = sin(j pi/256)
// (0 exactly on the rows beside the zeros).
template <class V, class U>
inline void trigCore(U j, V a, V b, V& hi, V& lo, V& sj) {
    V s0, s1, ch, cl;
    if constexpr (sizeof(V) == sizeof(double)) {
        double row[kTrigStride];
        gatherRow(kTrigTable, kTrigStride, j & kTrigMask, row);
        s0 = row[0];
        s1 = row[1];
        ch = row[2];
        cl = row[3];
    } else {
        gatherRows(kTrigTable, kTrigStride, j & kTrigMask, s0, s1, ch, cl);
    }
    V ah, al;
    split(a, ah, al);
    V s, e;
    fastTwoSum(s0, ch * ah, s, e);  // |sin(j pi/256)| >= 0.012 > |C r|, or 0
    const V z = a * a;
    const V sinTail = a * z * horner(kSinTail, z);  // sin r - r
    const V cosTail = z * horner(kCosTail, z);      // cos r - 1
    const V c0 = ch + cl;
    const V l = ((s1 + ch * al) + (cl * a + c0 * (b + sinTail))) + s0 * cosTail;
    hi = s;
    lo = e + l;
    sj = s0;
}

template <class V, class M>
inline V sinFast(V x, M& ok) {
    V kd, a, b;
    decltype(asU(x)) j;
    M restOk;
    reduceTrig(x, kd, j, a, b, ok, restOk);
    V hi, lo, sj;
    trigCore(j, a, b, hi, lo, sj);
    ok &= restOk | (sj != 0.0);
    return hi + lo;
}

template <class V, class M>
inline V cosFast(V x, M& ok) {
    V kd, a, b;
    decltype(asU(x)) j;
    M restOk;
    reduceTrig(x, kd, j, a, b, ok, restOk);
    V hi, lo, sj;
    trigCore(j + kTrigQuarter, a, b, hi, lo, sj);
    ok &= restOk | (sj != 0.0);
    return hi + lo;
}

// n / d for double-doubles, rounded.
template <class V>
inline V ddDiv(V nh, V nl, V dh, V dl) {
    const V q = nh / dh;
    V ph, pl;
    twoProd(q, dh, ph, pl);
    const V r = (((nh - ph) - pl) + nl - q * dl) / dh;
    return q + r;
}

// tan from the reduced argument: sin / cos as a double-double quotient; sj and cj: the rows'
// sin(j pi/256) and cos(j pi/256).
template <class V, class U>
inline V tanCore(U j, V a, V b, V& sj, V& cj) {
    V sh, sl, ch, cl;
    trigCore(j, a, b, sh, sl, sj);
    trigCore(j + kTrigQuarter, a, b, ch, cl, cj);
    fastTwoSum(sh, sl, sh, sl);
    fastTwoSum(ch, cl, ch, cl);
    return ddDiv(sh, sl, ch, cl);
}

template <class V, class M>
inline V tanFast(V x, M& ok) {
    V kd, a, b;
    decltype(asU(x)) j;
    M restOk;
    reduceTrig(x, kd, j, a, b, ok, restOk);
    V sj, cj;
    const V r = tanCore(j, a, b, sj, cj);
    ok &= restOk | ((sj != 0.0) & (cj != 0.0));
    return r;
}

// ---- exp ----
//
// Tang's table method: x = (1024 m + j) ln2/1024 + r, exp(x) = 2^m 2^(j/1024) e^r with a
// 1024-entry double-double table and a degree-4 polynomial. The fast path covers |x| <= 705,
// where 2^m and the result are normal.

constexpr double kExpFastLimit = 705.0;

// exp(x + xl) without the final scaling: th + lo times 2^m, m as the bits of 2^m. kLow: with
// xl (pow); exp itself has none, and -(kd lo) is what 0 - kd lo gives wherever it counts.
template <bool kLow = true, class V, class U>
inline V expScaled(V x, V xl, U& scaleBits) {
    const V t = x * kExpInvLn2N + kRoundShift;
    const V kd = t - kRoundShift;
    const U tb = asU(t);               // the shift's bits plus k (their lowest is bit 51)
    const V rh = x - kd * kExpLn2NHi;  // exact: kd * kExpLn2NHi has at most 53 bits
    V r, re;
    if constexpr (kLow) {
        twoSum(rh, xl - kd * kExpLn2NLo, r, re);
    } else {
        twoSum(rh, -(kd * kExpLn2NLo), r, re);
    }
    const U j = tb & static_cast<uint64_t>((1 << kExpBits) - 1);  // k mod 1024
    V th, tl;
    if constexpr (sizeof(V) == sizeof(double)) {
        th = kExpTable[2 * j];
        tl = kExpTable[2 * j + 1];
    } else {
        gatherRows(kExpTable, 2, j, th, tl);
    }
    const V p = r + (re + r * r * horner(kExpPoly, r));
    const V lo = tl + th * p;
    // 2^m with m = (k - j) / 128: bits 7 and up of k moved to the exponent field, also for
    // negative m (tb << 42 is k << 42: the shift's bits leave the word).
    scaleBits = ((tb << (52 - kExpBits)) & (~uint64_t{0} << 52)) + (uint64_t{1023} << 52);
    return th + lo;
}

template <class V, class M>
inline V expFast(V x, M& ok) {
    ok = absV(x) <= kExpFastLimit;
    decltype(asU(x)) scale;
    const V y = expScaled<false>(x, splat<V>(0.0), scale);
    return y * asD(scale);
}

// ---- log, log10 ----
//
// x = 2^k z with z in [0.6875, 1.375): the bits of x less those of 0.6875 hold k in their top
// twelve and the subinterval i in the next eight. With a 9-bit invc close to 1/z (1 on the two
// subintervals beside 1), log x = k ln2 - log invc + log1p(r), r = z invc - 1, |r| <= 2^-8.
// r is exact: z with its low 9 bits cleared has 44, so zh invc is exact, zl invc too, and their
// sum less 1 is a double. k ln2hi - log invc (head) is exact as well (both on the 2^-42 grid),
// and at least as large as r unless it is 0: one ordered exact sum, a polynomial and the rests
// give about 0.51 ulp in some 30 operations. The fast path covers the normal positive doubles.

constexpr int kLogN = 1 << kLogBits;

// log(x 2^eAdd) as hi + lo (not normalised: |lo| < 2^-8 |hi|) for a normal finite x > 0 and an
// integer eAdd. kForPow: log1p(r) - r with r^2 / 2 in double-double, and the result normalised,
// for pow, where y log x magnifies the error of log x by up to 2^10 in absolute terms.
template <bool kForPow, class V>
inline void logCore(V x, V eAdd, V& outHi, V& outLo) {
    const auto ix = asU(x);
    const auto tmp = ix - kLogOff;
    const auto i = (tmp >> (52 - kLogBits)) & static_cast<uint64_t>(kLogN - 1);
    // k + 2048 from the top twelve bits of tmp, then as a double (2^52 + k + 2048, less that).
    const V kd =
        (asD(((tmp ^ kSignBit) >> 52) | (uint64_t{0x433} << 52)) - (0x1p52 + 2048.0)) + eAdd;
    const V z = asD(ix - (tmp & (uint64_t{0xfff} << 52)));
    const V zh = asD(asU(z) & ~((uint64_t{1} << kLogInvcBits) - 1));
    const V zl = z - zh;
    V invc, lh, ll;
    if constexpr (sizeof(V) == sizeof(double)) {
        const double* t = &kLogTable[4 * i];
        invc = t[0];
        lh = t[1];
        ll = t[2];
    } else {
        gatherRows(kLogTable, 4, i, invc, lh, ll);
    }
    const V r = (zh * invc - 1.0) + zl * invc;
    V hi, e;
    fastTwoSum(kd * kLn2Hi + lh, r, hi, e);
    if constexpr (kForPow) {
        V qh, ql;
        twoProd(r, r, qh, ql);
        V h2, e2;
        fastTwoSum(hi, -0.5 * qh, h2, e2);  // |hi| >= r^2 / 2
        const V tail = qh * r * horner(kLogPolyPow, r);
        const V lo = (e + e2) + (((kd * kLn2Lo + ll) - 0.5 * ql) + tail);
        fastTwoSum(h2, lo, outHi, outLo);
    } else {
        const V q = (r * r) * horner(kLogPoly, r);
        outHi = hi;
        outLo = e + ((kd * kLn2Lo + ll) + q);
    }
}

template <class V, class M>
inline V logFast(V x, M& ok) {
    ok = (x >= 0x1p-1022) & (x <= 0x1.fffffffffffffp+1023);
    V hi, lo;
    logCore<false>(x, splat<V>(0.0), hi, lo);
    return hi + lo;
}

// log10 from log x = hi + lo: the sum normalised, then times 1/ln10 as a double-double.
template <class V>
inline V log10Of(V hi, V lo) {
    V h, l;
    fastTwoSum(hi, lo, h, l);
    V p, e;
    twoProd(h, splat<V>(kInvLn10Hi), p, e);
    e += h * kInvLn10Lo + l * kInvLn10Hi;
    return p + e;
}

template <class V, class M>
inline V log10Fast(V x, M& ok) {
    ok = (x >= 0x1p-1022) & (x <= 0x1.fffffffffffffp+1023);
    V hi, lo;
    logCore<false>(x, splat<V>(0.0), hi, lo);
    return log10Of(hi, lo);
}

// ---- pow ----
//
// exp(y log x) with log x as a double-double. The fast path covers x normal, positive and not 1,
// y finite and not 0, 1 or 2 (the scalar function's own cases), and |y log x| <= 705.

template <class V, class M>
inline V powFast(V x, V y, M& ok) {
    V hi, lo;
    logCore<true>(x, splat<V>(0.0), hi, lo);
    V th, tl;
    twoProd(y, hi, th, tl);
    tl += y * lo;
    ok = (x >= 0x1p-1022) & (x <= 0x1.fffffffffffffp+1023) & (x != 1.0) &
         (absV(y) <= 0x1.fffffffffffffp+1023) & (y != 0.0) & (y != 1.0) & (y != 2.0) &
         (absV(th) <= kExpFastLimit);
    decltype(asU(x)) scale;
    const V r = expScaled(th, tl, scale);
    return r * asD(scale);
}

// ---- asin ----
//
// A near-minimax polynomial in x^2 below 1/2, and asin x = pi/2 - 2 asin(sqrt((1 - x) / 2))
// above; both through asin(u) = u + u^3 / 6 + u^5 g1(u^2) with the u^3 term in double-double.
// The fast path covers 2^-27 <= |x| < 1 (below, asin x rounds to x).

// u^3 / 6 + u^5 g1(u^2) as h + l, for z + zl = u^2 exactly.
template <class V>
inline void asinOddTail(V u, V z, V zl, V& h, V& l) {
    V ch, cl;  // u^3
    twoProd(u, z, ch, cl);
    cl += u * zl;
    twoProd(ch, splat<V>(-kSinC3Hi), h, l);  // u^3 / 6
    l += -(ch * kSinC3Lo + cl * kSinC3Hi) + ch * z * horner1(kAsinPoly, z);
}

// |x| < 1/2: x + the tail.
template <class V>
inline V asinSmall(V x, V th, V tl) {
    V sh, sl;
    fastTwoSum(x, th, sh, sl);
    return sh + (sl + tl);
}

// |x| >= 1/2: pi/2 - 2 asin(s + sl) for z = (1 - |x|) / 2, s = sqrt(z) (s^2 = ph + pl), with
// 2 asin(s + sl) = 2 s + 2 sl / sqrt(1 - z) + 2 tail(s) and 1 / sqrt(1 - z) to its z^3 term
// (the first term alone left up to 0.03 ulp near |x| = 1/2, where z = 1/4).
template <class V>
inline V asinLarge(V z, V s, V ph, V pl, V th, V tl) {
    const V sl = ((z - ph) - pl) / (2.0 * s);  // sqrt(z) = s + sl
    const V w = 2.0 * s;
    V h1, e1, h2, e2;
    twoSum(splat<V>(kPio2Hi), -w, h1, e1);
    twoSum(h1, -2.0 * th, h2, e2);
    const V slope = 1.0 + z * (0.5 + z * (0.375 + z * 0.3125));
    return h2 + ((e1 + e2) + (kPio2Lo - 2.0 * (sl * slope + tl)));
}

// Both forms on every lane, the argument of the shared tail chosen per lane.
template <class V, class M>
inline V asinFast(V x, M& ok) {
    const V ax = absV(x);
    ok = ax < 1.0;
    const V z = (1.0 - ax) * 0.5;  // exact
    const V s = sqrtV(z);
    const auto small = ax < 0.5;
    const V u = sel(small, x, s);
    V uh, ul;
    twoProd(u, u, uh, ul);
    V th, tl;
    asinOddTail(u, uh, ul, th, tl);
    const V rs = asinSmall(x, th, tl);
    const V rl = asinLarge(z, s, uh, ul, th, tl);
    return sel(small, rs, sel(x > 0.0, rl, -rl));
}
