// Comparison of the project's elementary functions with the C library's, shared by the test
// and the sweep tool: argument sets, the ulp distance and the counts of a sweep.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "mathlib/mathlib.h"

namespace wavekit::mathlib::testing {

// splitmix64: the same arguments on every run and platform.
struct Rng {
    // The whole state, advanced by a fixed step modulo 2^64, so a seed alone decides every later
    // draw.
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double uniform(double lo, double hi) {
        // The top 53 bits fill a double's significand exactly, so the fraction runs from 0 to 1 -
        // 2^-53 in equal steps. A fraction of 0.5 in uniform(-10, 10) gives 0.
        return lo + (hi - lo) * (static_cast<double>(next() >> 11) * 0x1p-53);
    }
    // Reaches every bit pattern, so NaNs, infinities and subnormals come up too.
    double anyDouble() { return std::bit_cast<double>(next()); }
    // Any finite double of either sign with exponent at most maxExp, uniform over binades.
    double logUniform(int minExp, int maxExp) {
        // Both ends are included: (-1074, 1023) chooses among 2098 exponents. maxExp must not be
        // below minExp.
        const int e =
            minExp + static_cast<int>(next() % static_cast<uint64_t>(maxExp - minExp + 1));
        const double m = 1.0 + static_cast<double>(next() >> 12) * 0x1p-52;
        // m is in [1, 2), so magnitudes reach almost 2^(maxExp + 1), not 2^maxExp. Below 2^-1022
        // ldexp rounds to a subnormal, but never to zero, because m is at least 1.
        const double v = std::ldexp(m, e);
        return (next() & 1) ? -v : v;
    }
};

// Steps between two doubles of the same sign (0 for equal values, -0 == +0 here).
inline uint64_t ulpDistance(double a, double b) {
    // Turns sign and magnitude into an ordered integer in which neighbouring doubles differ by 1.
    // Both zeros map to 0, and the smallest subnormals of either sign to 1 and -1.
    auto key = [](double x) {
        const int64_t i = std::bit_cast<int64_t>(x);
        return i < 0 ? -(i & 0x7fffffffffffffffll) : i;
    };
    const int64_t ka = key(a), kb = key(b);
    return ka > kb ? static_cast<uint64_t>(ka - kb) : static_cast<uint64_t>(kb - ka);
}

// NaN, infinity and zero must agree exactly (sign included); other values compare by ulps.
inline bool sameSpecial(double ours, double libc) {
    if (std::isnan(ours) || std::isnan(libc)) return std::isnan(ours) && std::isnan(libc);
    // One special value is enough to demand equal bits: +0 against -0 fails, and so does zero
    // against the smallest subnormal, although they are one step apart.
    if (std::isinf(ours) || std::isinf(libc) || ours == 0.0 || libc == 0.0) {
        return std::bit_cast<uint64_t>(ours) == std::bit_cast<uint64_t>(libc);
    }
    // What is left is finite and nonzero; requiring equal signs here gives ulpDistance the
    // same-sign pair it expects.
    return std::signbit(ours) == std::signbit(libc);
}

// Special results (NaN, infinities, zeros) bit for bit, others within 1 ulp.
inline bool closeEnough(double ours, double libc) {
    if (!sameSpecial(ours, libc)) return false;
    // NaNs leave before the distance is taken, since their payloads may differ and would count as
    // steps.
    return std::isnan(ours) || ulpDistance(ours, libc) <= 1;
}

// One function pair with one argument generator. The members are plain function pointers, so
// generators must be lambdas without captures.
struct SweepSet {
    // Also becomes the GoogleTest parameter name, so it must be unique and hold only letters,
    // digits and underscores.
    std::string name;
    double (*ours)(double, double);
    double (*libc)(double, double);
    // Generators for one-argument functions leave the second argument untouched, so callers set
    // both to 0 first.
    void (*gen)(Rng&, double&, double&);
    // The C library's log10 is itself up to 2 ulps from the correctly rounded result near 1 and
    // below 10; there the bound is the interface's: 1 ulp of the value, or of 1.0 below 1.
    bool libcExact = true;
};

inline void PrintTo(const SweepSet& s, std::ostream* os) {
    *os << s.name;
}

// A bad special result counts in differing and badSpecial only; maxUlp and beyondBound cover the
// finite, nonzero pairs of equal sign.
struct SweepResult {
    uint64_t count = 0;
    uint64_t differing = 0;  // bits differ (NaNs count as equal)
    uint64_t maxUlp = 0;
    uint64_t beyondBound = 0;  // more than 1 ulp of the value and, below 1, of 1.0
    uint64_t badSpecial = 0;
    std::string worstText;
    std::string worstSpecialText;
};

inline std::string argText(const SweepSet& s, double a, double b, double ours, double libc) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%s(%a, %a): ours %a, C library %a", s.name.c_str(), a, b, ours,
                  libc);
    return buf;
}

inline SweepResult runSweep(const SweepSet& s, uint64_t n, uint64_t seed) {
    SweepResult r;
    // Each call starts from the seed again, so a set's arguments do not depend on which other sets
    // ran.
    Rng rng{seed};
    for (uint64_t i = 0; i < n; ++i) {
        double a = 0.0, b = 0.0;
        s.gen(rng, a, b);
        const double ours = s.ours(a, b);
        const double libc = s.libc(a, b);
        ++r.count;
        if (std::isnan(ours) && std::isnan(libc)) continue;
        if (std::bit_cast<uint64_t>(ours) == std::bit_cast<uint64_t>(libc)) continue;
        ++r.differing;
        if (!sameSpecial(ours, libc)) {
            if (r.badSpecial++ == 0) r.worstSpecialText = argText(s, a, b, ours, libc);
            continue;
        }
        const uint64_t d = ulpDistance(ours, libc);
        // At a C library result of 0.01 an ulp is 2^-59, so 3 ulps stay below 2^-52 and pass; at
        // 5.0, 2 ulps count. maxUlp records the distance in both cases.
        if (d > 1 && !(std::fabs(libc) < 1.0 && std::fabs(ours - libc) <= 0x1p-52)) ++r.beyondBound;
        // The strict comparison keeps the first argument that reached the maximum.
        if (d > r.maxUlp) {
            r.maxUlp = d;
            r.worstText = argText(s, a, b, ours, libc);
        }
    }
    return r;
}

// Adapters to one signature.
#define WAVEKIT_MATHLIB_UNARY(fn)               \
    inline double ours_##fn(double a, double) { \
        return wavekit::mathlib::fn(a);         \
    }                                           \
    inline double libc_##fn(double a, double) { \
        return std::fn(a);                      \
    }
// Wrapping also settles the overload: std::sin has several, and the tables below need one function
// of two doubles.
WAVEKIT_MATHLIB_UNARY(sin)
WAVEKIT_MATHLIB_UNARY(cos)
WAVEKIT_MATHLIB_UNARY(tan)
WAVEKIT_MATHLIB_UNARY(asin)
WAVEKIT_MATHLIB_UNARY(exp)
WAVEKIT_MATHLIB_UNARY(log)
WAVEKIT_MATHLIB_UNARY(log10)
#undef WAVEKIT_MATHLIB_UNARY
inline double ours_pow(double a, double b) {
    return wavekit::mathlib::pow(a, b);
}
inline double libc_pow(double a, double b) {
    return std::pow(a, b);
}

// A double within a few ulps of k pi/2 for a random k below 2^maxBits.
inline double nearMultipleOfPio2(Rng& g, int maxBits) {
    // Drawing the bit length first makes small multiples as frequent as huge ones. It is at least
    // 1, which keeps the shift below under 64: 3 bits shift by 61 and give k from 0 to 7.
    const int bits = 1 + static_cast<int>(g.next() % static_cast<uint64_t>(maxBits));
    const double k = static_cast<double>(g.next() >> (64 - bits));
    double x = k * 1.5707963267948966;  // within an ulp or so of k pi/2
    // Between -4 and 4, so at most one of the two loops runs.
    const int steps = static_cast<int>(g.next() % 9) - 4;
    for (int i = 0; i < steps; ++i) x = std::nextafter(x, 1e308);
    for (int i = 0; i > steps; --i) x = std::nextafter(x, -1e308);
    return (g.next() & 1) ? -x : x;
}

// A double within a few ulps of an edge of log's table, 2^e z for z at the start of one of its
// subintervals of [0.6875, 1.375) (steps of 2^-9 below 1 and 2^-8 above) or at 1.375 itself:
// where the reduced argument is largest and the exponent changes.
inline double nearLogTableEdge(Rng& g) {
    const int i = static_cast<int>(g.next() % 257);
    const double z = i < 160 ? 0.6875 + i * 0x1p-9 : 1.0 + (i - 160) * 0x1p-8;
    const int e = static_cast<int>(g.next() % 2045) - 1021;
    double x = std::ldexp(z, e);
    const int steps = static_cast<int>(g.next() % 9) - 4;
    for (int k = 0; k < steps; ++k) x = std::nextafter(x, 1e308);
    for (int k = 0; k > steps; --k) x = std::nextafter(x, 0.0);
    return x;
}

inline std::vector<SweepSet> allSweepSets() {
    using G = void (*)(Rng&, double&, double&);
    std::vector<SweepSet> v;
    struct Fn {
        const char* name;
        double (*ours)(double, double);
        double (*libc)(double, double);
    };
    const Fn trig[] = {
        {"sin", ours_sin, libc_sin}, {"cos", ours_cos, libc_cos}, {"tan", ours_tan, libc_tan}};
    const std::pair<const char*, G> trigSets[] = {
        {"AnyBits", [](Rng& g, double& a, double&) { a = g.anyDouble(); }},
        {"AllBinades", [](Rng& g, double& a, double&) { a = g.logUniform(-1074, 1023); }},
        {"UpTo10", [](Rng& g, double& a, double&) { a = g.uniform(-10, 10); }},
        {"UpTo1e6", [](Rng& g, double& a, double&) { a = g.uniform(-1e6, 1e6); }},
        {"NearPio2Multiples", [](Rng& g, double& a, double&) { a = nearMultipleOfPio2(g, 30); }},
        {"NearPio2MultiplesHuge",
         [](Rng& g, double& a, double&) { a = nearMultipleOfPio2(g, 62); }},
        {"Medium", [](Rng& g, double& a, double&) { a = g.logUniform(19, 31); }},
        {"Large", [](Rng& g, double& a, double&) { a = g.logUniform(19, 1023); }},
        // k pi/256 rounded, as the phases of a tone at a power-of-two fraction of the clock: the
        // rest against the reduction's step is tiny, on every row of its table.
        {"StepMultiples",
         [](Rng& g, double& a, double&) {
             const int bits = 1 + static_cast<int>(g.next() % 27);
             a = static_cast<double>(g.next() >> (64 - bits)) * 0x1.921fb54442d18p-7;
         }},
    };
    for (const Fn& f : trig) {
        for (const auto& [set, gen] : trigSets) {
            v.push_back({std::string(f.name) + "_" + set, f.ours, f.libc, gen});
        }
    }
    v.push_back({"asin_Uniform", ours_asin, libc_asin,
                 [](Rng& g, double& a, double&) { a = g.uniform(-1, 1); }});
    v.push_back({"asin_AllBinades", ours_asin, libc_asin,
                 [](Rng& g, double& a, double&) { a = g.logUniform(-1074, 0); }});
    v.push_back({"asin_NearOne", ours_asin, libc_asin, [](Rng& g, double& a, double&) {
                     a = 1.0 - g.logUniform(-53, -1) * ((g.next() & 1) ? 1 : -1);
                     if (a > 1) a = 2 - a;
                     if (g.next() & 1) a = -a;
                 }});
    v.push_back({"asin_NearHalf", ours_asin, libc_asin,
                 [](Rng& g, double& a, double&) { a = 0.5 + g.logUniform(-60, -4); }});
    v.push_back({"exp_Range", ours_exp, libc_exp,
                 [](Rng& g, double& a, double&) { a = g.uniform(-746, 710); }});
    v.push_back({"exp_AllBinades", ours_exp, libc_exp,
                 [](Rng& g, double& a, double&) { a = g.logUniform(-1074, 10); }});
    v.push_back({"exp_NearOverflow", ours_exp, libc_exp,
                 [](Rng& g, double& a, double&) { a = g.uniform(709.0, 709.8); }});
    v.push_back({"exp_Subnormal", ours_exp, libc_exp,
                 [](Rng& g, double& a, double&) { a = g.uniform(-745.2, -707.0); }});
    v.push_back(
        {"exp_AnyBits", ours_exp, libc_exp, [](Rng& g, double& a, double&) { a = g.anyDouble(); }});
    for (const Fn& f : {Fn{"log", ours_log, libc_log}, Fn{"log10", ours_log10, libc_log10}}) {
        const bool exact = f.ours == ours_log;
        v.push_back({std::string(f.name) + "_AnyBits", f.ours, f.libc,
                     [](Rng& g, double& a, double&) { a = g.anyDouble(); }, exact});
        v.push_back({std::string(f.name) + "_AllBinades", f.ours, f.libc,
                     [](Rng& g, double& a, double&) { a = std::fabs(g.logUniform(-1074, 1023)); },
                     exact});
        v.push_back({std::string(f.name) + "_NearOne", f.ours, f.libc,
                     [](Rng& g, double& a, double&) { a = 1.0 + g.logUniform(-60, -3); }, exact});
        v.push_back({std::string(f.name) + "_Uniform", f.ours, f.libc,
                     [](Rng& g, double& a, double&) { a = g.uniform(0, 100); }, exact});
        v.push_back({std::string(f.name) + "_TableEdges", f.ours, f.libc,
                     [](Rng& g, double& a, double&) { a = nearLogTableEdge(g); }, exact});
    }
    v.push_back({"pow_Moderate", ours_pow, libc_pow, [](Rng& g, double& a, double& b) {
                     a = g.uniform(0, 10);
                     b = g.uniform(-100, 100);
                 }});
    v.push_back({"pow_NegativeIntegerPowers", ours_pow, libc_pow, [](Rng& g, double& a, double& b) {
                     a = g.uniform(-20, 20);
                     b = static_cast<double>(static_cast<int>(g.next() % 400) - 200);
                 }});
    v.push_back({"pow_TwoToTheX", ours_pow, libc_pow, [](Rng& g, double& a, double& b) {
                     a = 2.0;
                     b = g.uniform(-1080, 1025);
                 }});
    v.push_back({"pow_NearOneHugeExponent", ours_pow, libc_pow, [](Rng& g, double& a, double& b) {
                     a = 1.0 + g.logUniform(-53, -10);
                     b = std::fabs(g.logUniform(10, 62)) * ((g.next() & 1) ? 1 : -1);
                 }});
    v.push_back({"pow_AllBinades", ours_pow, libc_pow, [](Rng& g, double& a, double& b) {
                     a = std::fabs(g.logUniform(-1074, 1023));
                     b = g.logUniform(-20, 12);
                 }});
    v.push_back({"pow_AnyBits", ours_pow, libc_pow, [](Rng& g, double& a, double& b) {
                     a = g.anyDouble();
                     b = g.anyDouble();
                 }});
    v.push_back({"pow_TableEdges", ours_pow, libc_pow, [](Rng& g, double& a, double& b) {
                     a = nearLogTableEdge(g);
                     b = g.uniform(-30, 30);
                 }});
    v.push_back({"pow_Square", ours_pow, libc_pow, [](Rng& g, double& a, double& b) {
                     a = g.logUniform(-600, 600);
                     b = 2.0;
                 }});
    return v;
}

// A digest of the results over all argument sets (FNV-1a over the result words, NaNs as one),
// the same on every platform and compiler: kResultDigest, recorded on x86-64 Linux. A change here
// is a change of results: check it with mathlib_sweep and mathlib_exact.py before recording it.
inline constexpr uint64_t kResultDigest = 0xcf5eabd5dbba0334ull;
inline uint64_t resultDigest() {
    uint64_t digest = 0xcbf29ce484222325ull;
    for (const SweepSet& set : allSweepSets()) {
        Rng rng{2024};
        for (int i = 0; i < 20000; ++i) {
            double a = 0.0, b = 0.0;
            set.gen(rng, a, b);
            const double r = set.ours(a, b);
            uint64_t w = std::isnan(r) ? 0x7ff8000000000000ull : std::bit_cast<uint64_t>(r);
            for (int k = 0; k < 8; ++k, w >>= 8) digest = (digest ^ (w & 0xff)) * 0x100000001b3ull;
        }
    }
    return digest;
}

}  // namespace wavekit::mathlib::testing
