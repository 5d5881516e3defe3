// Quantisation to the codes of a format, as values: each sample becomes the value its code reads
// back as, so the format's encoder stores exactly that code.
//
// A code format maps a sample s to c = (s + 1) x full (full = the steps per unit), limited to
// 0 .. 2 full. truncate takes the format's own rule (truncation toward zero; fg and legacy first
// round s to single precision, as their encoders do), round takes floor(c + 0.5), dither
// floor(c + d + 0.5) with d the sum of two independent uniform numbers in [-0.5, 0.5) (a
// triangular density over -1..+1 codes). The uniform numbers of point i come from a counter-based
// generator (a 64-bit mix of the seed and i), so they do not depend on how the work is split.
//
// The error figures are summed per block of kBlock points and the block sums added in block
// order, so they too are the same at every thread count.
#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "export.h"
#include "mathlib/libm.h"
#include "status.h"
#include "threads/thread_pool.h"

namespace waveops {

namespace {

constexpr size_t kBlock = 1 << 15;

struct CodeRule {
    double full;     // steps per unit
    double top;      // 2 full
    bool single;     // truncate rounds the sample to single precision first
    int32_t decode;  // how a code reads back
};

enum Decode : int32_t { kDivide, kTimesInverse, kSingleStep };

bool ruleFor(int32_t codes, int32_t bits, CodeRule& r) {
    switch (codes) {
        case WOP_CODES_INT: {
            if (bits < 2 || bits > 32) return false;
            const double full = static_cast<double>((uint64_t{1} << (bits - 1)) - 1);
            r = {full, 2.0 * full, false, kDivide};
            return true;
        }
        case WOP_CODES_MAGIC2000:
            r = {511.0, 1022.0, false, kTimesInverse};
            return true;
        case WOP_CODES_MAGIC2003:
            r = {32767.0, 65534.0, false, kTimesInverse};
            return true;
        case WOP_CODES_FG:
            r = {8191.0, 16382.0, true, kSingleStep};
            return true;
        case WOP_CODES_LEGACY:
            r = {2047.0, 4094.0, true, kSingleStep};
            return true;
        default:
            return false;
    }
}

inline uint64_t mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform in [-0.5, 0.5) from 53 bits.
inline double uniform(uint64_t bits) {
    return static_cast<double>(bits >> 11) * 0x1.0p-53 - 0.5;
}

struct BlockSums {
    double signal = 0.0;
    double error = 0.0;
    double peak = 0.0;
    int64_t limited = 0;
    int64_t finite = 0;
};

// One block of points, with the method and the read-back rule fixed at compile time.
template <int32_t kMethod, int32_t kDecode>
BlockSums quantizeBlock(const double* in, double* out, size_t begin, size_t end,
                        const CodeRule& rule, uint64_t key) {
    BlockSums s;
    const double full = rule.full, top = rule.top;
    const double inv = 1.0 / full;  // the magic formats read a code times the double 1/full
    const double step = static_cast<double>(1.0f / static_cast<float>(full));
    // Four interleaved partial sums (lane = offset in the block mod 4), added in a fixed order at
    // the end: the same bits for any split of the work.
    double sig[4] = {0, 0, 0, 0}, err[4] = {0, 0, 0, 0}, peak[4] = {0, 0, 0, 0};
    const auto one = [&](size_t i, size_t lane) {
        const double x = in[i];
        double c;
        if constexpr (kMethod == WOP_QUANTIZE_TRUNCATE) {
            const double xs =
                kDecode == kSingleStep ? static_cast<double>(static_cast<float>(x)) : x;
            c = (xs + 1.0) * full;
        } else if constexpr (kMethod == WOP_QUANTIZE_ROUND) {
            c = std::floor((x + 1.0) * full + 0.5);
        } else {
            const uint64_t a = mix64(key + 2 * static_cast<uint64_t>(i));
            const uint64_t b = mix64(key + 2 * static_cast<uint64_t>(i) + 1);
            c = std::floor((x + 1.0) * full + (uniform(a) + uniform(b)) + 0.5);
        }
        const bool finite = std::isfinite(x);
        s.limited += (!finite || c < 0.0 || c > top) ? 1 : 0;
        c = c > 0.0 ? c : 0.0;  // NaN to 0 as well
        c = c < top ? c : top;
        if constexpr (kMethod == WOP_QUANTIZE_TRUNCATE) c = std::trunc(c);
        double v;
        if constexpr (kDecode == kDivide)
            v = c / full - 1.0;
        else if constexpr (kDecode == kTimesInverse)
            v = c * inv - 1.0;
        else
            v = (c - full) * step;
        if (out) out[i] = v;
        if (!finite) return;
        ++s.finite;
        const double e = (x - v) * full;
        sig[lane] += x * x;
        err[lane] += e * e;
        const double a = std::fabs(e);
        peak[lane] = a > peak[lane] ? a : peak[lane];
    };
    size_t i = begin;
    for (; i + 4 <= end; i += 4) {
        one(i, 0);
        one(i + 1, 1);
        one(i + 2, 2);
        one(i + 3, 3);
    }
    for (size_t lane = 0; i < end; ++i, ++lane) one(i, lane);
    s.signal = (sig[0] + sig[1]) + (sig[2] + sig[3]);
    s.error = (err[0] + err[1]) + (err[2] + err[3]);
    s.peak = std::max(std::max(peak[0], peak[1]), std::max(peak[2], peak[3]));
    return s;
}

}  // namespace

}  // namespace waveops

using namespace waveops;

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopQuantize(const double* in, double* out, int64_t count,
                                                int32_t codes, int32_t bits, int32_t method,
                                                uint64_t seed, WopQuantError* error) {
    clearDetail();
    if (count < 0) return fail(WOP_E_ARGUMENT, "the count is negative");
    if (count > 0 && in == nullptr) return fail(WOP_E_ARGUMENT, "the input array is null");
    CodeRule rule{};
    if (!ruleFor(codes, bits, rule))
        return fail(WOP_E_ARGUMENT, codes == WOP_CODES_INT
                                        ? "bits " + std::to_string(bits) + " is not within 2..32"
                                        : "unknown code format " + std::to_string(codes));
    if (method < WOP_QUANTIZE_TRUNCATE || method > WOP_QUANTIZE_DITHER)
        return fail(WOP_E_ARGUMENT, "unknown quantisation method " + std::to_string(method));

    const size_t n = static_cast<size_t>(count);
    const size_t blocks = (n + kBlock - 1) / kBlock;
    std::vector<BlockSums> sums;
    try {
        sums.resize(blocks);
    } catch (const std::bad_alloc&) {
        return fail(WOP_E_MEMORY, "no memory for the error sums");
    }
    const uint64_t key = mix64(seed ^ 0x9E3779B97F4A7C15ull);
    const auto run = [&](auto methodTag, auto decodeTag) {
        constexpr int32_t kMethod = decltype(methodTag)::value;
        constexpr int32_t kDecode = decltype(decodeTag)::value;
        wavekit::threads::parallelFor(
            blocks, 1,
            [&](size_t lo, size_t hi) {
                for (size_t blk = lo; blk < hi; ++blk)
                    sums[blk] = quantizeBlock<kMethod, kDecode>(
                        in, out, blk * kBlock, std::min(n, (blk + 1) * kBlock), rule, key);
            },
            1);
    };
    const auto byDecode = [&](auto methodTag) {
        switch (rule.decode) {
            case kDivide:
                return run(methodTag, std::integral_constant<int32_t, kDivide>{});
            case kTimesInverse:
                return run(methodTag, std::integral_constant<int32_t, kTimesInverse>{});
            default:
                return run(methodTag, std::integral_constant<int32_t, kSingleStep>{});
        }
    };
    switch (method) {
        case WOP_QUANTIZE_TRUNCATE:
            byDecode(std::integral_constant<int32_t, WOP_QUANTIZE_TRUNCATE>{});
            break;
        case WOP_QUANTIZE_ROUND:
            byDecode(std::integral_constant<int32_t, WOP_QUANTIZE_ROUND>{});
            break;
        default:
            byDecode(std::integral_constant<int32_t, WOP_QUANTIZE_DITHER>{});
            break;
    }

    if (error) {
        BlockSums t;
        for (size_t blk = 0; blk < blocks; ++blk) {
            t.signal += sums[blk].signal;
            t.error += sums[blk].error;
            if (sums[blk].peak > t.peak) t.peak = sums[blk].peak;
            t.limited += sums[blk].limited;
            t.finite += sums[blk].finite;
        }
        error->rmsCodes = t.finite > 0 ? std::sqrt(t.error / static_cast<double>(t.finite)) : 0.0;
        error->peakCodes = t.peak;
        // Error squares are in codes; the signal's in values: scale the signal to codes.
        const double signalCodes = t.signal * rule.full * rule.full;
        error->snrDb = t.error > 0.0 ? 10.0 * wkm::log10(signalCodes / t.error) : INFINITY;
        error->limited = t.limited;
    }
    return WOP_OK;
}
