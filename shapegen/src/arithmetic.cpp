// Waveform arithmetic in place over an inclusive index range: with a number (arbCalcScalar) or
// sample by sample with a second run of values (arbCalcWfm). Nothing is clipped or rescaled.
//
// There is no array length to check the range against; indices below 0 are the one thing known
// to lie outside the caller's array, and they are skipped.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "export.h"
#include "parallel.h"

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

// Division in index order with the neighbour search: the one-thread loop.
int32_t divideInOrder(double* a, const double* b, int64_t start, int64_t n, int64_t kFirst) {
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

// Division of runs that do not overlap, on the pool. b is not written, so the nearest non-zero
// divisor on either side of any index is fixed before the division starts: a first pass finds
// the outermost non-zero divisors of each chunk, which give each chunk its neighbours beyond
// its edges; the second pass divides with the one-thread search confined to the chunk. False
// when the run is too short to share out (nothing has been done).
bool divideShared(double* a, const double* b, int64_t start, int64_t n, int64_t kFirst,
                  int32_t& result) {
    namespace wt = wavekit::threads;
    const wt::ChunkPlan plan = wt::planChunks(static_cast<size_t>(n - kFirst), kMemoryChunk);
    if (plan.chunks <= 1) return false;
    // First pass: a chunk's first and last non-zero divisor (-1 for none); then the nearest
    // beyond the chunk on either side.
    struct Edges {
        int64_t firstNonZero, lastNonZero;
        int32_t zeroSeen;
    };
    std::unique_ptr<Edges[]> edges(new (std::nothrow) Edges[plan.chunks]);
    if (!edges) return false;
    auto scan = [&](const wt::Chunk& c) {
        const int64_t lo = kFirst + static_cast<int64_t>(c.begin);
        const int64_t hi = kFirst + static_cast<int64_t>(c.end);
        Edges& e = edges[c.index];
        e = {-1, -1, 0};
        for (int64_t k = lo; k < hi; ++k) {
            if (b[k] != 0.0) {
                e.firstNonZero = k;
                break;
            }
        }
        for (int64_t k = hi - 1; k >= lo && e.firstNonZero >= 0; --k) {
            if (b[k] != 0.0) {
                e.lastNonZero = k;
                break;
            }
        }
    };
    wt::runChunks(plan, wt::ChunkFn(scan));

    // The nearest non-zero divisor below each chunk and at or after its end. Non-zero divisors
    // below the run count as neighbours too.
    NeighbourSearch before{b, n};
    before.startAt(kFirst);
    int64_t below = before.below;
    for (size_t c = 0; c < plan.chunks; ++c) {
        const int64_t last = edges[c].lastNonZero;
        edges[c].lastNonZero = below;
        if (last >= 0) below = last;
    }
    int64_t beyond = n;
    for (size_t c = plan.chunks; c-- > 0;) {
        const int64_t first = edges[c].firstNonZero;
        edges[c].firstNonZero = beyond;
        if (first >= 0) beyond = first;
    }
    auto divide = [&](const wt::Chunk& c) {
        const int64_t lo = kFirst + static_cast<int64_t>(c.begin);
        const int64_t hi = kFirst + static_cast<int64_t>(c.end);
        int64_t below = edges[c.index].lastNonZero;
        const int64_t beyond = edges[c.index].firstNonZero;
        int64_t above = -1;
        int32_t zeroSeen = 0;
        for (int64_t k = lo; k < hi; ++k) {
            double& x = a[start + k];
            const double d = b[k];
            if (d != 0.0) {
                x = x / d;
                below = k;
                continue;
            }
            zeroSeen = 1;
            if (above <= k) {
                above = beyond;
                for (int64_t up = k + 1; up < hi; ++up) {
                    if (b[up] != 0.0) {
                        above = up;
                        break;
                    }
                }
            }
            const bool hasBelow = below >= 0;
            const bool hasAbove = above < n;
            double sub = 0.0;
            if (hasBelow && hasAbove) {
                sub = k - below < above - k ? b[below] : b[above];
            } else if (hasBelow) {
                sub = b[below];
            } else if (hasAbove) {
                sub = b[above];
            }
            if (sub != 0.0) x = x / sub;
        }
        edges[c.index].zeroSeen = zeroSeen;
    };
    wt::runChunks(plan, wt::ChunkFn(divide));
    result = 0;
    for (size_t c = 0; c < plan.chunks; ++c) result |= edges[c].zeroSeen;
    return true;
}

enum class Overlap { None, Same, Other };

// How the n doubles at x and at y share memory.
Overlap overlapOf(const double* x, const double* y, int64_t n) {
    if (x == y) return Overlap::Same;
    const auto xs = reinterpret_cast<uintptr_t>(x);
    const auto ys = reinterpret_cast<uintptr_t>(y);
    const auto bytes = static_cast<uintptr_t>(n) * sizeof(double);
    return (xs < ys + bytes && ys < xs + bytes) ? Overlap::Other : Overlap::None;
}

}  // namespace
}  // namespace shapegen::detail

using namespace shapegen::detail;

SHAPEGEN_EXPORT int32_t SHAPEGEN_CALL arbCalcScalar(int32_t op, double* a, double scalar,
                                                    int32_t startIndex, int32_t endIndex) {
    if (startIndex > endIndex) return 0;
    const int64_t first = std::max<int32_t>(startIndex, 0);
    const int64_t last = endIndex;
    switch (op) {
        case SHAPEGEN_OP_ADD:
            forSpan(first, last, kMemoryChunk, [&](int64_t lo, int64_t hi) {
                for (int64_t i = lo; i <= hi; ++i) a[i] = scalar + a[i];
            });
            return 0;
        case SHAPEGEN_OP_SUBTRACT:
            forSpan(first, last, kMemoryChunk, [&](int64_t lo, int64_t hi) {
                for (int64_t i = lo; i <= hi; ++i) a[i] = a[i] - scalar;
            });
            return 0;
        case SHAPEGEN_OP_MULTIPLY:
            forSpan(first, last, kMemoryChunk, [&](int64_t lo, int64_t hi) {
                for (int64_t i = lo; i <= hi; ++i) a[i] = scalar * a[i];
            });
            return 0;
        case SHAPEGEN_OP_DIVIDE: {
            if (scalar == 0.0) return 1;
            const double reciprocal = 1 / scalar;  // one reciprocal for the range, by design
            forSpan(first, last, kMemoryChunk, [&](int64_t lo, int64_t hi) {
                for (int64_t i = lo; i <= hi; ++i) a[i] = a[i] * reciprocal;
            });
            return 0;
        }
        default:
            return 0;
    }
}

SHAPEGEN_EXPORT int32_t SHAPEGEN_CALL arbCalcWfm(int32_t op, double* a, const double* b,
                                                 double /*ignored*/, int32_t startIndex,
                                                 int32_t endIndex) {
    if (startIndex > endIndex) return 0;
    const int64_t start = startIndex;
    const int64_t n = static_cast<int64_t>(endIndex) - start + 1;
    const int64_t kFirst = std::max<int64_t>(0, -start);  // skips a[i] with i < 0
    if (kFirst >= n) return op == SHAPEGEN_OP_DIVIDE ? divideInOrder(a, b, start, n, kFirst) : 0;
    // Each a[start + k] depends on b[k] alone unless the two runs overlap at another offset:
    // then one thread keeps the order of reads and writes.
    const Overlap overlap = overlapOf(a + (start + kFirst), b + kFirst, n - kFirst);
    const bool shared =
        overlap == Overlap::None || (overlap == Overlap::Same && op != SHAPEGEN_OP_DIVIDE);
    const int64_t spanFirst = shared ? kFirst : n;  // an empty span: nothing shared out
    switch (op) {
        case SHAPEGEN_OP_ADD:
            forSpan(spanFirst, n - 1, kMemoryChunk, [&](int64_t lo, int64_t hi) {
                for (int64_t k = lo; k <= hi; ++k) a[start + k] = b[k] + a[start + k];
            });
            if (!shared) {
                for (int64_t k = kFirst; k < n; ++k) a[start + k] = b[k] + a[start + k];
            }
            return 0;
        case SHAPEGEN_OP_SUBTRACT:
            forSpan(spanFirst, n - 1, kMemoryChunk, [&](int64_t lo, int64_t hi) {
                for (int64_t k = lo; k <= hi; ++k) a[start + k] = a[start + k] - b[k];
            });
            if (!shared) {
                for (int64_t k = kFirst; k < n; ++k) a[start + k] = a[start + k] - b[k];
            }
            return 0;
        case SHAPEGEN_OP_MULTIPLY:
            forSpan(spanFirst, n - 1, kMemoryChunk, [&](int64_t lo, int64_t hi) {
                for (int64_t k = lo; k <= hi; ++k) a[start + k] = b[k] * a[start + k];
            });
            if (!shared) {
                for (int64_t k = kFirst; k < n; ++k) a[start + k] = b[k] * a[start + k];
            }
            return 0;
        case SHAPEGEN_OP_DIVIDE:
            if (shared) {
                int32_t result = 0;
                if (divideShared(a, b, start, n, kFirst, result)) return result;
            }
            return divideInOrder(a, b, start, n, kFirst);
        default:
            return 0;
    }
}
