// Windows, the transform exports and the dBFS magnitude spectrum.
#include "magnitude.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

#include "fft.h"
#include "fpenv_guard.h"
#include "status.h"
#include "threads/thread_pool.h"

namespace waveops {

namespace {

// clang-format off
const WindowInfo kWindows[] = {
    {"rect",            1, {1.0, 0, 0, 0, 0}, 1},
    {"hann",            2, {0.5, 0.5, 0, 0, 0}, 2},
    {"blackman-harris", 4, {0.35875, 0.48829, 0.14128, 0.01168, 0}, 4},
    {"flattop",         5, {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368}, 5},
};
// clang-format on

constexpr int64_t kMaxTransform = int64_t{1} << 40;

}  // namespace

// Fills buf from its end, since division by ten yields the last digit first. The longest text is a
// sign and 19 digits, which the 24 characters hold with room to spare.
std::string decimal(int64_t v) {
    char buf[24];
    char* p = buf + sizeof buf;
    // Negating in unsigned arithmetic lets INT64_MIN through: 0 - 2^63 wraps to 2^63, where
    // negating the signed value would overflow.
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // The test comes after the first digit, so zero yields "0" and not an empty text.
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) *--p = '-';
    return std::string(p, buf + sizeof buf);
}

// The public window code is the index into kWindows, so reordering that table changes what callers
// get for a code. The pointer refers to static storage and needs no release.
const WindowInfo* windowInfo(int32_t code) {
    if (code < 0 || code >= static_cast<int32_t>(sizeof kWindows / sizeof kWindows[0]))
        return nullptr;
    return &kWindows[code];
}

// Writes the periodic form of the window: the cosines have period n, so the point that would
// repeat j = 0 is left out. Hann with n = 4 gives 0, 0.5, 1, 0.5. Callers have checked n >= 1 by
// now.
void fillWindow(const WindowInfo& w, int64_t n, double* out) {
    if (w.terms == 1 || n == 1) {  // one point: no shape, and never a zero gain
        for (int64_t j = 0; j < n; ++j) out[j] = 1.0;
        return;
    }
    const RootTable roots(static_cast<uint64_t>(n));
    const uint64_t un = static_cast<uint64_t>(n);
    // Each chunk seeds its own cursors from its start s, and a cursor yields the same values as a
    // direct table lookup, so the cut into chunks cannot change a bit.
    wavekit::threads::parallelFor(static_cast<size_t>(n), 1 << 14, [&](size_t s, size_t e) {
        // cos(2 pi t j / n) for the terms t, one cursor each.
        RootTable::Cursor c1(roots, s % un, 1), c2(roots, 2 * s % un, 2), c3(roots, 3 * s % un, 3),
            c4(roots, 4 * s % un, 4);
        // Entry t - 1 steps t roots per sample. With n = 8 and s = 3, c2 starts at root 6 and goes
        // on to 0 and 2. Five terms is the largest window, so t - 1 stays within the four cursors.
        RootTable::Cursor* cos[4] = {&c1, &c2, &c3, &c4};
        for (size_t j = s; j < e; ++j) {
            double v = w.a[0];
            for (int t = 1; t < w.terms; ++t) {
                const double c = cos[t - 1]->next().re;
                // Odd terms are subtracted and even ones added, as the coefficients in WindowInfo
                // are stored without their signs.
                v = t % 2 ? v - w.a[t] * c : v + w.a[t] * c;
            }
            out[j] = v;
        }
    });
}

// Allows 128 bytes per point (eight Cx of 16 bytes). Dividing SIZE_MAX instead of multiplying n
// keeps the test itself from overflowing; with a 32-bit size_t the limit is 33554431 points.
int32_t checkTransformSize(int64_t n) {
    if (n > kMaxTransform || static_cast<uint64_t>(n) > SIZE_MAX / (8 * sizeof(Cx)))
        return fail(WOP_E_MEMORY, "a transform of " + decimal(n) +
                                      " points does not fit this build's address space");
    return WOP_OK;
}

// Runs from the cheap checks to the expensive one: the record, its array, the range, the size, and
// last a scan of the samples. Each step relies on those before it, so the order matters.
int32_t checkSamples(const WopWave* in, int64_t first, int64_t last, int64_t minPoints) {
    if (!in) return fail(WOP_E_ARGUMENT, "the waveform record is null");
    if (in->count < 0)
        return fail(WOP_E_ARGUMENT, "the waveform's count " + decimal(in->count) + " is negative");
    if (in->count > 0 && !in->samples)
        return fail(WOP_E_ARGUMENT, "the waveform's samples are null");
    // Past this test 0 <= first < last <= count, so last - first is at least 1 and cannot
    // overflow. A record with no samples ends here, whatever range is asked for.
    if (first < 0 || last > in->count || first >= last)
        return fail(WOP_E_RANGE, "the range [" + decimal(first) + ", " + decimal(last) +
                                     ") is not a non-empty part of 0.." + decimal(in->count));
    if (last - first < minPoints)
        return fail(WOP_E_RANGE, "the range holds " + decimal(last - first) +
                                     " points; this needs at least " + decimal(minPoints));
    if (const int32_t r = checkTransformSize(last - first); r != WOP_OK) return r;
    // A serial scan, so the detail names the earliest bad sample, by its index in the whole
    // record. One NaN or infinity would otherwise spread through the transform to the other bins.
    for (int64_t i = first; i < last; ++i)
        if (!std::isfinite(in->samples[i]))
            return fail(WOP_E_ARGUMENT, "sample " + decimal(i) + " is not a finite number");
    return WOP_OK;
}

// Keeps one buffer of n doubles: it holds the window first, then the windowed samples, and finally
// serves as the transform's working storage. The caller's x is not written.
void powerSpectrum(const double* x, int64_t n, const WindowInfo& w, PowerSpectrum& out) {
    std::vector<double> xw(static_cast<size_t>(n));
    fillWindow(w, n, xw.data());
    // The window's sums per block of a fixed size, added in block order (the same bits at every
    // thread count), and the windowed samples, in one pass.
    constexpr size_t kBlock = 1 << 16;
    // Rounds up, so a partial last block counts: n = 100000 makes two blocks, of 65536 and 34464
    // points.
    const size_t blocks = (static_cast<size_t>(n) + kBlock - 1) / kBlock;
    // Two slots per block, the sum and the sum of squares. A block writes just its own pair, so
    // the threads need no lock.
    std::vector<double> sums(2 * blocks);
    wavekit::threads::parallelFor(blocks, 1, [&](size_t b0, size_t b1) {
        for (size_t b = b0; b < b1; ++b) {
            double sum = 0, squares = 0;
            const size_t e = std::min(static_cast<size_t>(n), (b + 1) * kBlock);
            for (size_t j = b * kBlock; j < e; ++j) {
                const double v = xw[j];
                sum = sum + v;
                squares = squares + v * v;
                // The window value was read into v before this overwrites it, so the sums describe
                // the window alone and not the samples.
                xw[j] = x[j] * v;
            }
            sums[2 * b] = sum;
            sums[2 * b + 1] = squares;
        }
    });
    out.sum = out.sumSquares = 0;
    // Floating-point addition depends on its order, hence this serial loop over the block sums in
    // place of a total kept by the threads.
    for (size_t b = 0; b < blocks; ++b) {
        out.sum = out.sum + sums[2 * b];
        out.sumSquares = out.sumSquares + sums[2 * b + 1];
    }
    RealFftPlan plan(n);
    out.n = n;
    out.mag2.resize(static_cast<size_t>(plan.bins()));
    plan.powers(xw.data(), out.mag2.data());
}

// Example: v = 100 splits into m = 0.78125 and e = 7, so s is about -0.1228, ln is 4.85203 -
// 0.24686 = 4.60517, and the result is 20.
double tenLog10(double v) {
    // v = m 2^e with m in [sqrt(1/2), sqrt(2)); ln m = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...)
    // with s = (m - 1) / (m + 1), |s| < 0.172, twelve terms; ln 2 in two parts so that e ln 2
    // keeps its bits. Each step is one IEEE operation: the same bits everywhere.
    constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 32 bits: e * kLn2Hi is exact
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    constexpr double kTenOverLn10 = 4.34294481903251827651;
    int e = 0;
    double m = std::frexp(v, &e);
    // frexp returns m in [0.5, 1); this moves the lower part up so that m lies around 1 and s
    // stays small. It also makes v = 1 exact: 0.5 with e = 1 becomes 1 with e = 0, so s and the
    // result are 0.
    if (m < 0.70710678118654752440) {
        m = m * 2;
        e -= 1;
    }
    const double s = (m - 1) / (m + 1), s2 = s * s;
    // Horner's scheme from the highest term down: 1/23 is the start and the loop adds 1/21, 1/19,
    // ... down to 1. The factor 2s comes in below.
    double p = 1.0 / 23;
    for (int k = 10; k >= 0; --k) p = p * s2 + 1.0 / (2 * k + 1);
    const double de = static_cast<double>(e);
    // The two small parts are added together first and the large exact product last, so their low
    // bits are not lost one at a time.
    const double ln = de * kLn2Hi + (2 * s * p + de * kLn2Lo);
    return ln * kTenOverLn10;
}

// The negated comparison also sends a NaN to the floor, which v < 1e-40 would let through. The
// floor meets the curve, as 10 log10(1e-40) is -400.
double decibels(double v) {
    if (!(v >= 1e-40)) return -400.0;
    return tenLog10(v);
}

}  // namespace waveops

using namespace waveops;

// Turns failed allocations into a status code. The body has to return by itself, as nothing
// follows the macro where it is used, and a comma in it must stand inside parentheses or the
// preprocessor takes it for a second argument.
#define WOP_GUARDED(body)                                                              \
    try {                                                                              \
        body                                                                           \
    } catch (const std::bad_alloc&) {                                                  \
        return fail(WOP_E_MEMORY, "the transform's working storage could not be had"); \
    } catch (const std::length_error&) {                                               \
        return fail(WOP_E_MEMORY, "the transform's working storage could not be had"); \
    }

WAVEOPS_EXPORT const char* WAVEOPS_CALL wopWindowName(int32_t window) {
    const WindowInfo* w = windowInfo(window);
    return w ? w->name : nullptr;
}

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopWindow(int32_t window, int64_t n, double* w) {
    const wavekit::FpEnvGuard fpEnv;
    clearDetail();
    const WindowInfo* info = windowInfo(window);
    if (!info) return fail(WOP_E_ARGUMENT, "unknown window code " + decimal(window));
    if (n < 1) return fail(WOP_E_ARGUMENT, "a window needs n >= 1, not " + decimal(n));
    if (!w) return fail(WOP_E_ARGUMENT, "the output array is null");
    if (const int32_t r = checkTransformSize(n); r != WOP_OK) return r;
    WOP_GUARDED(fillWindow(*info, n, w); return WOP_OK;)
}

// Works in place on n complex values stored as re, im pairs, so data holds 2n doubles. Any nonzero
// inverse selects the inverse with its 1/n scale; a forward call followed by an inverse one gives
// the input back up to rounding.
WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopFft(double* data, int64_t n, int32_t inverse) {
    const wavekit::FpEnvGuard fpEnv;
    clearDetail();
    if (n < 1) return fail(WOP_E_ARGUMENT, "a transform needs n >= 1, not " + decimal(n));
    if (!data) return fail(WOP_E_ARGUMENT, "the data array is null");
    if (const int32_t r = checkTransformSize(n); r != WOP_OK) return r;
    WOP_GUARDED({
        FftPlan plan(n);
        Cx* z = reinterpret_cast<Cx*>(data);
        if (inverse)
            plan.inverse(z);
        else
            plan.forward(z);
        return WOP_OK;
    })
}

// The capacity counts complex bins, not doubles: n = 8 needs a capacity of 5 and an out array of
// 10 doubles.
WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopRealFft(const double* x, int64_t n, double* out,
                                               int64_t capacity) {
    const wavekit::FpEnvGuard fpEnv;
    clearDetail();
    if (n < 1) return fail(WOP_E_ARGUMENT, "a transform needs n >= 1, not " + decimal(n));
    if (!x || !out) return fail(WOP_E_ARGUMENT, "an array is null");
    if (const int32_t r = checkTransformSize(n); r != WOP_OK) return r;
    if (capacity < n / 2 + 1)
        return fail(WOP_E_CAPACITY,
                    decimal(n / 2 + 1) + " bins do not fit a capacity of " + decimal(capacity));
    WOP_GUARDED({
        RealFftPlan plan(n);
        plan.forward(x, reinterpret_cast<Cx*>(out));
        return WOP_OK;
    })
}

WAVEOPS_EXPORT int64_t WAVEOPS_CALL wopSpectrumBins(int64_t n) {
    clearDetail();
    if (n < 1) return fail(WOP_E_ARGUMENT, "a spectrum needs n >= 1, not " + decimal(n));
    return n / 2 + 1;
}

// The samples are checked before the capacity, because the number of bins comes from last - first,
// which means something only once the range is known to be valid.
WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopSpectrum(const WopWave* in, int64_t first, int64_t last,
                                                int32_t window, double* dbfs, int64_t capacity) {
    const wavekit::FpEnvGuard fpEnv;
    clearDetail();
    const WindowInfo* info = windowInfo(window);
    if (!info) return fail(WOP_E_ARGUMENT, "unknown window code " + decimal(window));
    if (!dbfs) return fail(WOP_E_ARGUMENT, "the output array is null");
    if (const int32_t r = checkSamples(in, first, last, 1); r != WOP_OK) return r;
    const int64_t n = last - first;
    if (capacity < n / 2 + 1)
        return fail(WOP_E_CAPACITY,
                    decimal(n / 2 + 1) + " bins do not fit a capacity of " + decimal(capacity));
    WOP_GUARDED({
        PowerSpectrum ps;
        powerSpectrum(in->samples + first, n, *info, ps);
        // Amplitude of bin k: side |X[k]| / sum(w), so a bin-centred sine of amplitude 1 reads 1.
        const double scale = ps.sum * ps.sum;
        wavekit::threads::parallelFor(static_cast<size_t>(ps.bins()), 1 << 13,
                                      [&](size_t s, size_t e) {
                                          for (size_t k = s; k < e; ++k) {
                                              const double side = ps.side(static_cast<int64_t>(k));
                                              // A ratio of squared amplitudes, hence side squared
                                              // here, where PowerSpectrum::power uses it once.
                                              // Rect window, n = 8, a sine of amplitude 1 on bin
                                              // 2: |X| = 4, so 2 * 2 * 16 / 64 = 1, which is 0 dB.
                                              // A constant 1 has |X[0]| = 8 and side 1, and reads
                                              // 0 dB as well.
                                              dbfs[k] = decibels(side * side * ps.mag2[k] / scale);
                                          }
                                      });
        return WOP_OK;
    })
}
