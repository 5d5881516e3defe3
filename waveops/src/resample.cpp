// Resampling by hold, linear interpolation or a polyphase windowed-sinc filter.
//
// The new waveform of n points covers the old one's duration: new point j lies at input place
// j x count / n. With the ratio reduced to L / M (n / count), place j is b + r / L with
// b = (j x M) div L and r = (j x M) mod L, both exact in 64-bit integers (counts stay below
// 2^31).
//
// The band-limited filter, in input samples t from the new point's place:
//   k(t) = sinc(fc s t) x I0(beta sqrt(1 - (t / W)^2)) for |t| < W, 0 elsewhere,
// s = min(1, L / M) (the lower clock over the input clock), fc = 0.9 (cutoff as a fraction of the
// lower Nyquist frequency), W = 40 / s, beta = 12. Each output point takes the 2 ceil(W) input
// points around its place, weighted by k and divided by the sum of the weights, so every phase
// passes DC exactly as a sum of unit weight. With L phases at most kMaxPhases (all usual clock
// ratios) each phase has its own row of weights; otherwise a grid of rows is laid over the
// interval between two input points (kPhaseGrid, or kPhaseGrid x s going down, as the weights
// change s times slower) and the two rows around a place are interpolated linearly.
//
// Every output point is one sum in a fixed order (four interleaved partial sums, added pairwise
// at the end) over the same weights, whatever the chunk it falls in: the result does not
// depend on the thread count; the weights use no C library function but sqrt (exact in IEEE
// arithmetic), so they are the same on every platform.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include "export.h"
#include "status.h"
#include "threads/thread_pool.h"

namespace waveops {

namespace {

constexpr int64_t kMaxPoints = 2147483647;
constexpr double kCutoff = 0.9;
constexpr double kBeta = 12.0;
constexpr double kHalfWidth = 40.0;  // zero crossings of the lower clock on each side
constexpr int64_t kMaxPhases = 4096;
constexpr int64_t kPhaseGrid = 4096;
constexpr int64_t kMaxWeights = int64_t{1} << 25;  // 256 MB of weights at most
constexpr double kPi = 3.14159265358979323846;
constexpr size_t kChunk = 4096;

// Modified Bessel function of the first kind, order 0: its power series, summed until a term no
// longer changes the sum.
double besselI0(double x) {
    const double q = 0.25 * x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 500; ++k) {
        term *= q / (static_cast<double>(k) * static_cast<double>(k));
        const double next = sum + term;
        if (next == sum) break;
        sum = next;
    }
    return sum;
}

// sin(pi z) from IEEE arithmetic alone: the argument reduced exactly to [-1/2, 1/2] and the
// Taylor series to the 23rd power (its next term is below 1e-20 there). The weights then have
// the same bits on every platform, whatever the C library's sin gives.
double sinPi(double z) {
    double r = z - 2.0 * std::floor(z * 0.5 + 0.5);  // [-1, 1)
    if (r > 0.5)
        r = 1.0 - r;
    else if (r < -0.5)
        r = -1.0 - r;
    const double x = kPi * r;
    const double x2 = x * x;
    constexpr double c[] = {
        -1.0 / 6.0,
        1.0 / 120.0,
        -1.0 / 5040.0,
        1.0 / 362880.0,
        -1.0 / 39916800.0,
        1.0 / 6227020800.0,
        -1.0 / 1307674368000.0,
        1.0 / 355687428096000.0,
        -1.0 / 121645100408832000.0,
        1.0 / 51090942171709440000.0,
        -1.0 / 25852016738884976640000.0,
    };
    double p = c[10];
    for (int k = 9; k >= 0; --k) p = p * x2 + c[k];
    return x + x * (x2 * p);
}

double sinc(double z) {
    if (z == 0.0) return 1.0;
    return sinPi(z) / (kPi * z);
}

// Reads input index i (any integer) by the edge rule.
struct EdgeReader {
    const double* x;
    int64_t n;
    int32_t edge;
    double at(int64_t i) const {
        if (i >= 0 && i < n) return x[i];
        switch (edge) {
            case WOP_EDGE_PERIODIC: {
                int64_t m = i % n;
                if (m < 0) m += n;
                return x[m];
            }
            case WOP_EDGE_ZERO:
                return 0.0;
            default:
                return x[i < 0 ? 0 : n - 1];
        }
    }
};

// The weights of the band-limited filter: `rows` rows of `taps` weights; row p is for the place
// b + p / phases between input points b and b + 1 (phases = rows, or rows - 1 on the grid).
struct Filter {
    int64_t taps = 0;   // 2 ceil(W)
    int64_t reach = 0;  // ceil(W): taps run from b - reach + 1 to b + reach
    int64_t phases = 0;
    bool grid = false;
    std::vector<double> w;

    const double* row(int64_t p) const { return w.data() + p * taps; }
};

// Builds the weights; false when they would not fit kMaxWeights (or memory), with the detail.
bool buildFilter(int64_t L, int64_t M, Filter& f) {
    const double s = L < M ? static_cast<double>(L) / static_cast<double>(M) : 1.0;
    const double width = kHalfWidth / s;
    f.reach = static_cast<int64_t>(std::ceil(width));
    f.taps = 2 * f.reach;
    // The weights change over 1 / s input points: going down, fewer rows per input point give
    // the same resolution over the filter's width.
    const int64_t rowsNeeded =
        std::max<int64_t>(2, static_cast<int64_t>(std::ceil(kPhaseGrid * s)));
    f.grid = L > std::min(kMaxPhases, rowsNeeded);
    f.phases = f.grid ? std::min(kPhaseGrid, rowsNeeded) : L;
    const int64_t rows = f.grid ? f.phases + 1 : f.phases;
    if (f.taps > kMaxWeights / rows) {
        fail(WOP_E_MEMORY, "going down by " + std::to_string(M) + "/" + std::to_string(L) +
                               " needs a filter of " + std::to_string(f.taps) +
                               " taps; resample in steps");
        return false;
    }
    try {
        f.w.assign(static_cast<size_t>(rows * f.taps), 0.0);
    } catch (const std::bad_alloc&) {
        fail(WOP_E_MEMORY, "no memory for the filter's weights");
        return false;
    }
    const double inv = 1.0 / besselI0(kBeta);
    wavekit::threads::parallelFor(static_cast<size_t>(rows), 1, [&](size_t lo, size_t hi) {
        for (size_t p = lo; p < hi; ++p) {
            const double frac = static_cast<double>(p) / static_cast<double>(f.phases);
            double* r = f.w.data() + static_cast<int64_t>(p) * f.taps;
            double sum = 0.0;
            for (int64_t k = 0; k < f.taps; ++k) {
                const double t = frac - static_cast<double>(k - f.reach + 1);
                const double u = t / width;
                double v = 0.0;
                if (u > -1.0 && u < 1.0)
                    v = sinc(kCutoff * s * t) * (besselI0(kBeta * std::sqrt(1.0 - u * u)) * inv);
                r[k] = v;
                sum += v;
            }
            for (int64_t k = 0; k < f.taps; ++k) r[k] /= sum;
        }
    });
    return true;
}

// Sum of w[k] x v[k] over k < n in four interleaved partial sums. On x86-64 Linux the loop is
// also built for AVX2 and picked at load time: the four lanes are the same four sums in one
// register, so the bits do not change. Sanitizer builds go without: the load-time resolver
// would run before the sanitizer's runtime is ready.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
double
dot(const double* w, const double* v, int64_t n) {
    double a[4] = {0.0, 0.0, 0.0, 0.0};
    int64_t k = 0;
    for (; k + 4 <= n; k += 4)
        for (int l = 0; l < 4; ++l) a[l] += w[k + l] * v[k + l];
    for (int l = 0; k < n; ++k, ++l) a[l] += w[k] * v[k];
    return (a[0] + a[1]) + (a[2] + a[3]);
}

int64_t gcd64(int64_t a, int64_t b) {
    while (b != 0) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

bool validWave(const WopWave* w) {
    return w != nullptr && (w->count == 0 || w->samples != nullptr);
}

}  // namespace

}  // namespace waveops

using namespace waveops;

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopResampleLength(int64_t count, double clockIn,
                                                      double clockOut, int64_t* length) {
    clearDetail();
    if (length == nullptr) return fail(WOP_E_ARGUMENT, "length is null");
    if (count < 1 || count > kMaxPoints)
        return fail(WOP_E_ARGUMENT,
                    "the point count " + std::to_string(count) + " is not within 1..2147483647");
    if (!(clockIn > 0.0) || !std::isfinite(clockIn) || !(clockOut > 0.0) ||
        !std::isfinite(clockOut))
        return fail(WOP_E_ARGUMENT, "the clocks must be positive and finite");
    const double exact = static_cast<double>(count) * (clockOut / clockIn);
    const double n = std::floor(exact + 0.5);
    if (!(n <= static_cast<double>(kMaxPoints)))
        return fail(WOP_E_ARGUMENT, "the new clock gives more than 2147483647 points");
    *length = n < 1.0 ? 1 : static_cast<int64_t>(n);
    return WOP_OK;
}

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopResample(const WopWave* in, WopWave* out, int64_t outCount,
                                                int32_t method, int32_t edge) {
    clearDetail();
    if (!validWave(in) || out == nullptr || out->samples == nullptr)
        return fail(WOP_E_ARGUMENT, "a waveform or its sample array is null");
    if (method < WOP_RESAMPLE_HOLD || method > WOP_RESAMPLE_BANDLIMITED)
        return fail(WOP_E_ARGUMENT, "unknown method " + std::to_string(method));
    if (edge < WOP_EDGE_HOLD || edge > WOP_EDGE_ZERO)
        return fail(WOP_E_ARGUMENT, "unknown edge rule " + std::to_string(edge));
    const int64_t n = in->count;
    if (n < 1 || n > kMaxPoints)
        return fail(WOP_E_ARGUMENT,
                    "the input has " + std::to_string(n) + " points, not 1..2147483647");
    if (outCount < 1 || outCount > kMaxPoints)
        return fail(WOP_E_ARGUMENT, "the new point count " + std::to_string(outCount) +
                                        " is not within 1..2147483647");
    if (!(in->clock > 0.0) || !std::isfinite(in->clock))
        return fail(WOP_E_ARGUMENT, "the input clock must be positive and finite");
    if (out->capacity < outCount)
        return fail(WOP_E_CAPACITY, "the result has " + std::to_string(outCount) +
                                        " points, the output holds " +
                                        std::to_string(out->capacity));
    // The output must not overlap the input anywhere: points are read after others are written.
    const auto overlaps = [](const void* a, size_t an, const void* b, size_t bn) {
        if (a == nullptr || b == nullptr) return false;
        const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
        return pa < pb + bn && pb < pa + an;
    };
    const size_t inBytes = static_cast<size_t>(n) * sizeof(double);
    const size_t outBytes = static_cast<size_t>(outCount) * sizeof(double);
    const size_t inMarks = static_cast<size_t>(n) * sizeof(int32_t);
    const size_t outMarks = static_cast<size_t>(outCount) * sizeof(int32_t);
    const void* ins[] = {in->samples, in->marker1, in->marker2};
    const size_t inSizes[] = {inBytes, inMarks, inMarks};
    const void* outs[] = {out->samples, out->marker1, out->marker2};
    const size_t outSizes[] = {outBytes, outMarks, outMarks};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            if (overlaps(ins[a], inSizes[a], outs[b], outSizes[b]))
                return fail(WOP_E_ARGUMENT, "the output's arrays overlap the input's");

    const int64_t g = gcd64(outCount, n);
    const int64_t L = outCount / g;
    const int64_t M = n / g;
    const double* x = in->samples;
    double* y = out->samples;
    const EdgeReader rd{x, n, edge};

    Filter filter;
    if (method == WOP_RESAMPLE_BANDLIMITED && L != M && !buildFilter(L, M, filter))
        return WOP_E_MEMORY;

    bool noMemory = false;
    wavekit::threads::parallelFor(static_cast<size_t>(outCount), kChunk, [&](size_t lo, size_t hi) {
        std::vector<double> gather;
        if (method == WOP_RESAMPLE_BANDLIMITED && L != M) {
            try {
                gather.resize(static_cast<size_t>(filter.taps));
            } catch (const std::bad_alloc&) {
                noMemory = true;
                return;
            }
        }
        for (size_t jj = lo; jj < hi; ++jj) {
            const int64_t j = static_cast<int64_t>(jj);
            const int64_t num = j * M;
            const int64_t b = num / L;
            const int64_t r = num % L;
            double v = 0.0;
            if (L == M || method == WOP_RESAMPLE_HOLD) {
                v = x[b];
            } else if (method == WOP_RESAMPLE_LINEAR) {
                if (r == 0) {
                    v = x[b];
                } else {
                    const double f = static_cast<double>(r) / static_cast<double>(L);
                    const double x0 = x[b];
                    v = x0 + f * (rd.at(b + 1) - x0);
                }
            } else {
                const int64_t first = b - filter.reach + 1;
                const double* src;
                if (first >= 0 && first + filter.taps <= n) {
                    src = x + first;
                } else {
                    for (int64_t k = 0; k < filter.taps; ++k) gather[k] = rd.at(first + k);
                    src = gather.data();
                }
                if (!filter.grid) {
                    v = dot(filter.row(r), src, filter.taps);
                } else {
                    const double pos = static_cast<double>(r) * static_cast<double>(filter.phases) /
                                       static_cast<double>(L);
                    int64_t p = static_cast<int64_t>(pos);
                    if (p >= filter.phases) p = filter.phases - 1;
                    const double w = pos - static_cast<double>(p);
                    const double y0 = dot(filter.row(p), src, filter.taps);
                    const double y1 = dot(filter.row(p + 1), src, filter.taps);
                    v = y0 + w * (y1 - y0);
                }
            }
            y[j] = v;
            if (out->marker1) out->marker1[j] = in->marker1 && in->marker1[b] != 0 ? 1 : 0;
            if (out->marker2) out->marker2[j] = in->marker2 && in->marker2[b] != 0 ? 1 : 0;
        }
    });
    if (noMemory) return fail(WOP_E_MEMORY, "no memory for the filter's working row");
    out->count = outCount;
    out->clock = in->clock * (static_cast<double>(outCount) / static_cast<double>(n));
    return WOP_OK;
}
