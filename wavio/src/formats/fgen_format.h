// Function-generator waveform format: sample codes and the envelope block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "instrument_words.h"

namespace wavio::formats {

inline constexpr std::size_t kFgenHeaderSize = 512;
inline constexpr std::size_t kFgenNameSize = 16;
inline constexpr std::size_t kEnvelopeBlockSize = 484;
inline constexpr int kEnvelopePairs = 206;

// The sample a code reads back as: the word taken as a signed 16-bit number w gives
// (w - 8191) x q, q the single-precision number nearest to 1/8191. Code 16382 reads back as
// 0.9999999850988388.
inline double fgenValue(int32_t w) {
    constexpr double kStep = static_cast<double>(1.0f / 8191.0f);
    return static_cast<double>(w - 8191) * kStep;
}

inline double fgenSample(uint16_t word) {
    return fgenValue(static_cast<int16_t>(word));
}

// 14-bit code of a sample: (s + 1.0) x 8191 with s first rounded to single precision, truncated
// toward zero; the low 16 bits are kept, without limiting (1.5 gives 20477, -1.5 gives 0xF001).
// So that every value a code reads back as encodes to that code again, a sample whose truncated
// code c lies in 0..16381 and that is at or above the value code c + 1 reads back as takes
// c + 1. q lies below 1/8191 and the sample is rounded first, so those values can fall just
// short of the point where truncation gives c + 1; every other sample keeps its truncated code.
inline uint16_t fgenCode(double sample) {
    const double s = static_cast<double>(static_cast<float>(sample));
    int32_t c = truncateToInt32((s + 1.0) * 8191.0);
    if (c >= 0 && c < 16382 && sample >= fgenValue(c + 1)) ++c;
    return static_cast<uint16_t>(static_cast<uint32_t>(c));
}

// Fills the 484-byte block: 206 (low, high) pairs of codes shifted right by 6, then 72 zeros.
// Up to 206 points give one pair (c, c) per point; more points are split into 206 segments and
// each pair is the segment's minimum and maximum, joined to the previous pair so that the
// outline has no gaps.
void buildEnvelope(int32_t n, const uint16_t* codes, unsigned char* block);

}  // namespace wavio::formats
