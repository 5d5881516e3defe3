// Checks of the waveform records and ranges the edit and marker exports take, and the block
// copies they share. Every check reports through fail() with the values it saw.
#pragma once

#include <wavekit/waveops.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace waveops::detail {

// The most points one array may hold on this platform: a byte count of doubles must fit.
inline constexpr int64_t kMaxPoints =
    static_cast<int64_t>(PTRDIFF_MAX / static_cast<ptrdiff_t>(sizeof(double))) < (INT64_MAX / 16)
        ? static_cast<int64_t>(PTRDIFF_MAX / static_cast<ptrdiff_t>(sizeof(double)))
        : INT64_MAX / 16;

// A waveform record: not null, 0 <= count <= kMaxPoints, samples not null when count > 0.
// With needCapacity, also count <= capacity <= kMaxPoints and samples not null when
// capacity > 0. `what` names the argument in the detail.
int32_t checkWave(const WopWave* wave, const char* what, bool needCapacity);

// 0 <= first <= last <= count.
int32_t checkRange(const WopWave& wave, int64_t first, int64_t last);

// WOP_E_CAPACITY unless `length` points fit wave.capacity.
int32_t checkFits(const WopWave& wave, int64_t length, const char* what);

// Whether the arrays of a (up to `aPoints`) and b (up to `bPoints`) share memory.
bool overlaps(const WopWave& a, int64_t aPoints, const WopWave& b, int64_t bPoints);

// dst[i] = src[i] for i in [0, n) (no overlap), shared out over the pool for long runs.
void copyPoints(double* dst, const double* src, int64_t n);
// Markers are stored as 0 or 1: dst[i] = src[i] != 0.
void copyMarkers(int32_t* dst, const int32_t* src, int64_t n);
// Moves n points from src to dst within one array (dst < src: forward; dst > src: backward),
// markers stored as 0 or 1.
void movePoints(double* base, int64_t dst, int64_t src, int64_t n);
void moveMarkers(int32_t* base, int64_t dst, int64_t src, int64_t n);
void fillPoints(double* dst, double value, int64_t n);
void fillMarkers(int32_t* dst, int32_t value, int64_t n);

std::string num(int64_t v);
std::string num(double v);
inline std::string num(int32_t v) {
    return num(static_cast<int64_t>(v));
}

}  // namespace waveops::detail
