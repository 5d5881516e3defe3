// Waveform arithmetic in place over an inclusive index range: with a number (arbCalcScalar) or
// sample by sample with a second run of values (arbCalcWfm). Nothing is clipped or rescaled.
//
// There is no array length to check the range against; indices below 0 are the one thing known
// to lie outside the caller's array, and they are skipped.
#include <algorithm>
#include <cstdint>

#include "export.h"
#include "fpenv_guard.h"

namespace shapegen::detail {
namespace {

// The nearest non-zero divisors below and above k, for a zero b[k]. `below` is kept up to date
// as the loop walks upwards; `above` is found once per run of zeros, so a long run of zero
// divisors costs one scan, not one scan per zero.
struct NeighbourSearch {
    const double* b;
    int64_t n;
    int64_t below = -1;  // index of the nearest non-zero below the current k, -1 for none
    int64_t above = -1;  // index of the nearest non-zero above the last zero, n for none

    void startAt(int64_t k) {
        below = -1;
        // k may lie past the run when the whole range is below index 0.
        for (int64_t lo = std::min(k, n) - 1; lo >= 0; --lo) {
            if (b[lo] != 0.0) {
                below = lo;
                break;
            }
        }
    }

    // Substitute for b[k] == 0: the nearer neighbour, a tie to the upper one; 0 for none.
    double substitute(int64_t k) {
        if (above <= k) {
            above = n;
            for (int64_t hi = k + 1; hi < n; ++hi) {
                if (b[hi] != 0.0) {
                    above = hi;
                    break;
                }
            }
        }
        const bool hasBelow = below >= 0;
        const bool hasAbove = above < n;
        if (hasBelow && hasAbove) return k - below < above - k ? b[below] : b[above];
        if (hasBelow) return b[below];
        if (hasAbove) return b[above];
        return 0.0;
    }
};

}  // namespace
}  // namespace shapegen::detail

using namespace shapegen::detail;

SHAPEGEN_EXPORT int32_t SHAPEGEN_CALL arbCalcScalar(int32_t op, double* a, double scalar,
                                                    int32_t startIndex, int32_t endIndex) {
    const wavekit::FpEnvGuard fpEnv;
    if (startIndex > endIndex) return 0;
    const int64_t first = std::max<int32_t>(startIndex, 0);
    const int64_t last = endIndex;
    switch (op) {
        case SHAPEGEN_OP_ADD:
            for (int64_t i = first; i <= last; ++i) a[i] = scalar + a[i];
            return 0;
        case SHAPEGEN_OP_SUBTRACT:
            for (int64_t i = first; i <= last; ++i) a[i] = a[i] - scalar;
            return 0;
        case SHAPEGEN_OP_MULTIPLY:
            for (int64_t i = first; i <= last; ++i) a[i] = scalar * a[i];
            return 0;
        case SHAPEGEN_OP_DIVIDE: {
            if (scalar == 0.0) return 1;
            const double reciprocal = 1 / scalar;  // one reciprocal for the range, by design
            for (int64_t i = first; i <= last; ++i) a[i] = a[i] * reciprocal;
            return 0;
        }
        default:
            return 0;
    }
}

SHAPEGEN_EXPORT int32_t SHAPEGEN_CALL arbCalcWfm(int32_t op, double* a, const double* b,
                                                 double /*ignored*/, int32_t startIndex,
                                                 int32_t endIndex) {
    const wavekit::FpEnvGuard fpEnv;
    if (startIndex > endIndex) return 0;
    const int64_t start = startIndex;
    const int64_t n = static_cast<int64_t>(endIndex) - start + 1;
    const int64_t kFirst = std::max<int64_t>(0, -start);  // skips a[i] with i < 0
    switch (op) {
        case SHAPEGEN_OP_ADD:
            for (int64_t k = kFirst; k < n; ++k) a[start + k] = b[k] + a[start + k];
            return 0;
        case SHAPEGEN_OP_SUBTRACT:
            for (int64_t k = kFirst; k < n; ++k) a[start + k] = a[start + k] - b[k];
            return 0;
        case SHAPEGEN_OP_MULTIPLY:
            for (int64_t k = kFirst; k < n; ++k) a[start + k] = b[k] * a[start + k];
            return 0;
        case SHAPEGEN_OP_DIVIDE:
            break;
        default:
            return 0;
    }

    int32_t result = 0;
    NeighbourSearch search{b, n};
    search.startAt(kFirst);
    for (int64_t k = kFirst; k < n; ++k) {
        double& x = a[start + k];
        const double d = b[k];
        if (d != 0.0) {
            x = x / d;  // a true division per sample
        } else {
            result = 1;
            const double c = search.substitute(k);
            if (c != 0.0) x = x / c;
        }
        // Read after the write: b may be the same run as a (dividing a range in place).
        if (b[k] != 0.0) search.below = k;
    }
    return result;
}
