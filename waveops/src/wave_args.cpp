/*
 * Checks waveform arguments and copies, moves and fills their sample and marker arrays. The checks
 * return WOP_OK or a code from fail, which also stores the detail text built with num. The
 * copying, moving and filling functions test neither bounds nor null pointers, so the checks have
 * to come first. Large work is split through forPoints, and the moves choose between a parallel
 * copy, parallel rounds and a serial pass by how far source and destination lie apart.
 */
#include "wave_args.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "status.h"
#include "threads/thread_pool.h"

namespace waveops::detail {

namespace {
constexpr size_t kMemoryChunk = size_t{1} << 16;

template <class F>
void forPoints(int64_t n, F&& fn) {
    // Must precede the cast: a negative n would turn into a huge size_t.
    if (n <= 0) return;
    wavekit::threads::parallelFor(static_cast<size_t>(n), kMemoryChunk, fn);
}

// Comparing integers avoids relational comparison of pointers into different arrays, whose result
// C++ leaves unspecified.
std::uintptr_t address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

// Half-open byte ranges, so arrays that only touch do not overlap: 80 bytes at 1000 end at 1080,
// and a range starting at 1080 gives false. Null or empty ranges overlap nothing.
bool spans(const void* a, int64_t aBytes, const void* b, int64_t bBytes) {
    if (!a || !b || aBytes <= 0 || bBytes <= 0) return false;
    const std::uintptr_t a0 = address(a), b0 = address(b);
    const std::uintptr_t a1 = a0 + static_cast<std::uintptr_t>(aBytes);
    const std::uintptr_t b1 = b0 + static_cast<std::uintptr_t>(bBytes);
    return a0 < b1 && b0 < a1;
}
}  // namespace

std::string num(int64_t v) {
    // snprintf, not std::to_string: its template helpers would be exported as weak symbols.
    char buf[24];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    return buf;
}

std::string num(double v) {
    char buf[32];
    // 17 significant digits are enough to read the same double back.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

int32_t checkWave(const WopWave* wave, const char* what, bool needCapacity) {
    if (!wave) return fail(WOP_E_ARGUMENT, std::string(what) + " is null");
    if (wave->count < 0 || wave->count > kMaxPoints)
        return fail(WOP_E_ARGUMENT, std::string(what) + "->count is " + num(wave->count) +
                                        ", not 0.." + num(kMaxPoints));
    if (needCapacity) {
        if (wave->capacity < wave->count || wave->capacity > kMaxPoints)
            return fail(WOP_E_ARGUMENT, std::string(what) + "->capacity is " + num(wave->capacity) +
                                            ", not count (" + num(wave->count) + ").." +
                                            num(kMaxPoints));
    }
    // With needCapacity the whole capacity counts, so an empty waveform with room for points still
    // needs a sample array.
    const int64_t points = needCapacity ? wave->capacity : wave->count;
    if (points > 0 && !wave->samples)
        return fail(WOP_E_ARGUMENT, std::string(what) + "->samples is null");
    return WOP_OK;
}

int32_t checkRange(const WopWave& wave, int64_t first, int64_t last) {
    // The range is half-open and may be empty, even at the end: with 10 points, [10, 10) passes.
    if (first < 0 || last < first || last > wave.count)
        return fail(WOP_E_RANGE, "the range [" + num(first) + ", " + num(last) +
                                     ") is not within the waveform's " + num(wave.count) +
                                     " points (0 <= first <= last <= count)");
    return WOP_OK;
}

int32_t checkFits(const WopWave& wave, int64_t length, const char* what) {
    if (length > wave.capacity)
        return fail(WOP_E_CAPACITY, std::string(what) + " needs " + num(length) +
                                        " points; the arrays hold " + num(wave.capacity));
    return WOP_OK;
}

bool overlaps(const WopWave& a, int64_t aPoints, const WopWave& b, int64_t bPoints) {
    const int64_t aD = aPoints * static_cast<int64_t>(sizeof(double));
    const int64_t bD = bPoints * static_cast<int64_t>(sizeof(double));
    const int64_t aM = aPoints * static_cast<int64_t>(sizeof(int32_t));
    const int64_t bM = bPoints * static_cast<int64_t>(sizeof(int32_t));
    const void* as[] = {a.samples, a.marker1, a.marker2};
    const int64_t ab[] = {aD, aM, aM};
    const void* bs[] = {b.samples, b.marker1, b.marker2};
    const int64_t bb[] = {bD, bM, bM};
    // All nine pairs are tested, since one waveform's markers could share memory with the other's
    // samples.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (spans(as[i], ab[i], bs[j], bb[j])) return true;
    return false;
}

void copyPoints(double* dst, const double* src, int64_t n) {
    forPoints(n,
              [&](size_t b, size_t e) { std::memcpy(dst + b, src + b, (e - b) * sizeof(double)); });
}

// Any nonzero marker becomes 1. With dst equal to src this normalises in place, as each element
// depends only on itself.
void copyMarkers(int32_t* dst, const int32_t* src, int64_t n) {
    forPoints(n, [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) dst[i] = src[i] != 0 ? 1 : 0;
    });
}

// An overlapping move by a shift of at least this many points goes in rounds of `shift`
// points: the source and the destination of one round do not overlap, so a round is a parallel
// copy, and the rounds run in the order that reads every point before it is overwritten.
constexpr int64_t kRoundShift = int64_t{1} << 16;

template <class T, class Copy>
void moveInRounds(T* base, int64_t dst, int64_t src, int64_t n, Copy copy) {
    const int64_t shift = dst < src ? src - dst : dst - src;
    // Moving down, rounds run upwards. With dst 0, src 70000 and n 150000, the first round fills
    // 0..69999 from 70000..139999; the second overwrites places already read.
    if (dst < src) {
        for (int64_t done = 0; done < n; done += shift)
            copy(base + dst + done, base + src + done, std::min(shift, n - done));
    } else {
        // Moving up, rounds run from the end, so the short round comes last, at the front: for n
        // 150000 and shift 70000 the sizes are 70000, 70000, 10000.
        for (int64_t left = n; left > 0; left -= shift) {
            const int64_t k = std::min(shift, left);
            copy(base + dst + left - k, base + src + left - k, k);
        }
    }
}

void movePoints(double* base, int64_t dst, int64_t src, int64_t n) {
    if (n <= 0 || dst == src) return;
    // Ranges far enough apart do not overlap and may be copied in parallel.
    if (dst + n <= src || src + n <= dst) return copyPoints(base + dst, base + src, n);
    if (std::abs(dst - src) >= kRoundShift) return moveInRounds(base, dst, src, n, copyPoints);
    // A short shift would give many tiny rounds; memmove handles the overlap in one serial pass.
    std::memmove(base + dst, base + src, static_cast<size_t>(n) * sizeof(double));
}

void moveMarkers(int32_t* base, int64_t dst, int64_t src, int64_t n) {
    if (n <= 0) return;
    // Unlike movePoints, an unmoved range is still processed, so its markers become 0 or 1 too.
    if (dst == src || dst + n <= src || src + n <= dst)
        return copyMarkers(base + dst, base + src, n);
    if (std::abs(dst - src) >= kRoundShift) return moveInRounds(base, dst, src, n, copyMarkers);
    if (dst < src) {
        for (int64_t i = 0; i < n; ++i) base[dst + i] = base[src + i] != 0 ? 1 : 0;
    } else {
        for (int64_t i = n - 1; i >= 0; --i) base[dst + i] = base[src + i] != 0 ? 1 : 0;
    }
}

void fillPoints(double* dst, double value, int64_t n) {
    forPoints(n, [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) dst[i] = value;
    });
}

void fillMarkers(int32_t* dst, int32_t value, int64_t n) {
    forPoints(n, [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) dst[i] = value;
    });
}

}  // namespace waveops::detail
