// Legacy 12-bit waveform format: the header record and the sample word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "instrument_words.h"

namespace wavio::formats {

inline constexpr std::size_t kLegacyHeaderSize = 102;
inline constexpr uint16_t kLegacyId = 20201;  // 0x4EE9

// The header's fields, named by offset where they have no known role. Written field by field in
// offset order, big-endian; the two byte blocks (offsets 4 and 92) are zeros.
struct LegacyHeader {
    uint16_t id;      //  0
    uint16_t word2;   //  2
    uint32_t count;   // 30
    uint32_t count2;  // 34
    uint16_t word38;  // 38
    uint16_t word40;  // 40
    uint32_t long42;  // 42
    uint32_t long46;  // 46
    uint32_t length;  // 50, the header length
    uint16_t word54;  // 54
    double clock;     // 56
    uint16_t word64;  // 64
    int16_t valueC;   // 66
    double valueA;    // 68
    double valueB;    // 76
    uint16_t word84;  // 84
    uint16_t word86;  // 86
    uint16_t word88;  // 88
    uint16_t word90;  // 90
};

// Back to the defaults every save starts from, so nothing of an earlier save reaches a file.
void resetLegacyHeader(LegacyHeader& header);

// The sample the signed code c reads back as: (c - 2047) x q with q the single-precision number
// nearest to 1/2047. Code 4094 reads back as 0.9999999998835847.
inline double legacyValue(int32_t c) {
    constexpr double kStep = static_cast<double>(1.0f / 2047.0f);
    return static_cast<double>(c - 2047) * kStep;
}

// Sample code: (s + 1.0) x 2047 with s first rounded to single precision, truncated toward zero,
// its low 16 bits taken as a signed number and then limited to 0..4094. So that every value a
// code reads back as encodes to that code again, a sample whose truncated code c lies in
// 0..4093 and that is at or above the value code c + 1 reads back as takes c + 1: those values
// can fall just short of the point where truncation gives c + 1. Every other sample keeps its
// truncated code.
inline uint16_t legacyCode(double sample) {
    const double s = static_cast<double>(static_cast<float>(sample));
    int32_t t = truncateToInt32((s + 1.0) * 2047.0);
    if (t >= 0 && t < 4094 && sample >= legacyValue(t + 1)) ++t;
    const auto c = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(t)));
    return static_cast<uint16_t>(c < 0 ? 0 : (c > 4094 ? 4094 : c));
}

// The word of one point, most significant byte first: code in bits 0-11, marker1 in bit 13,
// marker2 in bit 14.
inline void encodeLegacySample(double sample, bool marker1, bool marker2, unsigned char* out) {
    const unsigned word = legacyCode(sample) + (marker1 ? 0x2000u : 0u) + (marker2 ? 0x4000u : 0u);
    out[0] = static_cast<unsigned char>(word >> 8);
    out[1] = static_cast<unsigned char>(word);
}

// Bits 13 and 14 are the markers; the rest, bits 12 and 15 included, is the signed code.
inline double legacySample(uint16_t word) {
    return legacyValue(static_cast<int16_t>(word & 0x9FFFu));
}

}  // namespace wavio::formats
