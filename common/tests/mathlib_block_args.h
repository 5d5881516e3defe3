// The arguments of the block-form checks (mathlib_block_test, mathlib_block_check): a mix of
// classes, so that every vector holds fast-path lanes beside the ones that need the slow path.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "mathlib_compare.h"

namespace wavekit::mathlib::testing {

// One argument from a mix of classes; `domain` shapes the ordinary ones for the function.
enum class Domain { Trig, Asin, Exp, Log };

inline double nextArgument(Rng& g, Domain domain) {
    const double inf = std::numeric_limits<double>::infinity();
    switch (g.next() % 16) {
        case 0:
            return g.anyDouble();  // NaNs with payloads among them
        case 1: {
            const double special[] = {0.0,
                                      -0.0,
                                      inf,
                                      -inf,
                                      std::numeric_limits<double>::quiet_NaN(),
                                      -std::numeric_limits<double>::quiet_NaN(),
                                      std::bit_cast<double>(0x7ff0000000000001ull),
                                      std::bit_cast<double>(0xfff8000000abcdefull),
                                      5e-324,
                                      -5e-324,
                                      0x1p-1022,
                                      0x1.fffffffffffffp-1023,
                                      0x1.fffffffffffffp+1023,
                                      0x1p-27,
                                      0x1.fffffffffffffp-28,
                                      0x1p20,
                                      0x1.fffffffffffffp19,
                                      705.0,
                                      0x1.6080000000001p9,
                                      -705.0,
                                      709.78,
                                      -745.2,
                                      1.0,
                                      std::sqrt(2.0),
                                      std::sqrt(0.5)};
            const double v = special[g.next() % (sizeof special / sizeof special[0])];
            return v;
        }
        case 2:
            return g.logUniform(-1074, -1022);  // subnormal and just normal
        case 3:
            return g.logUniform(-1074, 1023);
        case 4:  // beyond each reduction's range: 2^20, 2^30
            return (g.next() & 1) ? g.logUniform(19, 31) : g.logUniform(19, 1023);
        case 5: {
            // Close to a multiple of pi/256 (the reduction's step), below and above 2^20.
            const int bits = 1 + static_cast<int>(g.next() % 32);
            const double k = static_cast<double>(g.next() >> (64 - bits));
            double x = k * 0.01227184630308513;
            const int steps = static_cast<int>(g.next() % 9) - 4;
            for (int i = 0; i < steps; ++i) x = std::nextafter(x, inf);
            for (int i = 0; i > steps; --i) x = std::nextafter(x, -inf);
            return (g.next() & 1) ? -x : x;
        }
        default:
            switch (domain) {
                case Domain::Trig:
                    return g.uniform(-1e4, 1e4);
                case Domain::Asin: {
                    // Across (-1, 1) and close to 1/2 and 1, where the two forms meet and end.
                    const double edge = (g.next() & 1) ? 0.5 : 1.0;
                    const double v =
                        (g.next() % 3 == 0) ? edge + g.logUniform(-60, -2) : g.uniform(-1.05, 1.05);
                    return (g.next() & 1) ? -v : v;
                }
                case Domain::Exp:
                    return g.uniform(-750.0, 750.0);
                case Domain::Log:
                    return std::fabs(g.logUniform(-1030, 1023));
            }
    }
    return 0.0;
}

// An exponent for pow with base x: around the scalar function's own cases (0, 1, 2, integers,
// halves), the edges of the exp range, and y log x close to the fast path's edge.
inline double nextExponent(Rng& g, double x) {
    switch (g.next() % 8) {
        case 0:
            return nextArgument(g, Domain::Exp);
        case 1: {
            const double special[] = {0.0, -0.0, 1.0, -1.0, 2.0, -2.0, 0.5, -0.5, 3.0, 1e300};
            return special[g.next() % (sizeof special / sizeof special[0])];
        }
        case 2:
            return static_cast<double>(static_cast<int>(g.next() % 400) - 200);
        case 3: {
            // y log x close to the fast path's edge, 705.
            const double l = std::log(std::fabs(x));
            return l != 0.0 && std::isfinite(l) ? (705.0 + g.uniform(-0.01, 0.01)) / l : 1.5;
        }
        default:
            return g.uniform(-30.0, 30.0);
    }
}

}  // namespace wavekit::mathlib::testing
