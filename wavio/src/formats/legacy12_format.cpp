// Legacy 12-bit waveform format (load type 6, arbSave6200WfmData, arbSaveR6200ToR6200).
//
// Header, 102 bytes, every number big-endian:
//   offset  size  type  default  content
//        0     2  u16     20201  identification (0x4EE9); detection and the loader test it
//        2     2  u16         2
//        4    26  bytes       0
//       30     4  u32      1000  point count (the size query reads it)
//       34     4  u32      1000  point count again
//       38     2  u16         0
//       40     2  u16         0
//       42     4  u32        54
//       46     4  u32         0
//       50     4  u32       102  header length
//       54     2  u16         0
//       56     8  f64     1.0e8  clock in samples per second (the loader reads it)
//       64     2  u16         0
//       66     2  i16         0  valueC of the raw-word saver
//       68     8  f64       5.0  valueA
//       76     8  f64       0.0  valueB
//       84     2  u16        20  (0 from the raw-word saver)
//       86     2  u16         0
//       88     2  u16        20  (0 from the raw-word saver)
//       90     2  u16         0
//       92    10  bytes       0
// Then one u16 word per point: bits 0-11 code, 13 marker1, 14 marker2, 12 and 15 written as 0.
#include "legacy12_format.h"

#include <bit>
#include <cstring>

#include "../byte_io.h"
#include "../format_table.h"
#include "fpenv_guard.h"

namespace wavio::formats {

using detail::File;

namespace {

// Numbers go out most significant byte first through the byte-wise writer: the value is laid
// out least significant byte first here, and the writer reverses it.
int writeBE(File& file, uint64_t v, std::size_t n) {
    unsigned char le[8];
    for (std::size_t k = 0; k < n; ++k) le[k] = static_cast<unsigned char>(v >> (8 * k));
    return detail::writeBytesReversed(file, le, n);
}

int writeDouble(File& file, double v) {
    return writeBE(file, std::bit_cast<uint64_t>(v), 8);
}

bool writeZeros(File& file, std::size_t n) {
    static constexpr unsigned char kZeros[32] = {};
    return file.write(kZeros, n);
}

// Fields in offset order; the first failure ends the header.
bool writeLegacyHeader(File& file, const LegacyHeader& h) {
    return writeBE(file, h.id, 2) == 0 && writeBE(file, h.word2, 2) == 0 && writeZeros(file, 26) &&
           writeBE(file, h.count, 4) == 0 && writeBE(file, h.count2, 4) == 0 &&
           writeBE(file, h.word38, 2) == 0 && writeBE(file, h.word40, 2) == 0 &&
           writeBE(file, h.long42, 4) == 0 && writeBE(file, h.long46, 4) == 0 &&
           writeBE(file, h.length, 4) == 0 && writeBE(file, h.word54, 2) == 0 &&
           writeDouble(file, h.clock) == 0 && writeBE(file, h.word64, 2) == 0 &&
           writeBE(file, static_cast<uint16_t>(h.valueC), 2) == 0 &&
           writeDouble(file, h.valueA) == 0 && writeDouble(file, h.valueB) == 0 &&
           writeBE(file, h.word84, 2) == 0 && writeBE(file, h.word86, 2) == 0 &&
           writeBE(file, h.word88, 2) == 0 && writeBE(file, h.word90, 2) == 0 &&
           writeZeros(file, 10);
}

// Buffering and write failures: every numeric header field goes through the byte-wise writer,
// which flushes, so a failed header shows the "Error: Data Write" message there (once per byte
// of the field) and the save returns -1 at once. A zero block of the header and the sample
// words are buffered: a failure among them surfaces at the next flush (the next header field,
// a reserve, or close), and the save then returns -1 as well. The file is closed on every path
// (File's destructor).
template <class EncodeRun>
int32_t saveLegacy(const char* path, const LegacyHeader& header, int32_t count, EncodeRun encode) {
    File file;
    // Create or truncate: an existing longer file keeps nothing of its old content.
    if (!file.open(path, File::Mode::ReadWrite)) return WAVIO_ERR_INSTRUMENT;
    if (!writeLegacyHeader(file, header)) return WAVIO_ERR_INSTRUMENT;

    // One buffered two-byte write per point.
    if (!writeSampleWords(file, count, encode)) return WAVIO_ERR_INSTRUMENT;
    return file.close() ? WAVIO_OK : WAVIO_ERR_INSTRUMENT;
}

}  // namespace

void resetLegacyHeader(LegacyHeader& h) {
    h = LegacyHeader{};
    h.id = kLegacyId;
    h.word2 = 2;
    h.count = 1000;
    h.count2 = 1000;
    h.long42 = 54;
    h.length = kLegacyHeaderSize;
    h.clock = 1.0e8;
    h.valueA = 5.0;
    h.valueB = 0.0;
    h.word84 = 20;
    h.word88 = 20;
}

int32_t loadLegacy12(int32_t, const char* path, WfmInfo* info, double* samples, int32_t* marker1,
                     int32_t* marker2, int32_t) {
    File file;
    if (!file.open(path, File::Mode::Read)) return WAVIO_ERR_OPEN;

    int32_t result = WAVIO_OK;
    unsigned char header[kLegacyHeaderSize] = {};  // bytes missing from a short header are 0
    const std::size_t got = file.read(header, sizeof header);
    if (got == 0) {
        result = WAVIO_ERR_OPEN;
    } else {
        if (((header[0] << 8) | header[1]) != kLegacyId) result = WAVIO_ERR_NOT_FORMAT;
        uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits = (bits << 8) | header[56 + k];
        info->clock = std::bit_cast<double>(bits);
    }

    // The header's own count is not consulted: the caller's pointCount decides.
    WordDecoder decoder{samples, marker1, marker2,
                        [](uint16_t w, double& s, int32_t& m1, int32_t& m2) {
                            s = legacySample(w);
                            m1 = (w >> 13) & 1;
                            m2 = (w >> 14) & 1;
                        }};
    return readSampleWords(file, info->pointCount, result, decoder);
}

}  // namespace wavio::formats

using namespace wavio::formats;

WAVIO_EXPORT int32_t WAVIO_CALL arbSave6200WfmData(double valueA, double valueB, const char* path,
                                                   WfmInfo* info, double* samples, int32_t* marker1,
                                                   int32_t* marker2) {
    const wavekit::FpEnvGuard fpEnv;
    const int32_t n = info->pointCount;
    LegacyHeader header;
    resetLegacyHeader(header);
    header.clock = info->clock;
    header.count = static_cast<uint32_t>(n);
    header.count2 = static_cast<uint32_t>(n);
    header.valueA = valueA;
    header.valueB = valueB;
    return saveLegacy(path, header, n, [&](unsigned char* dst, std::size_t i, std::size_t k) {
        const double* __restrict s = samples + i;
        const int32_t* __restrict m1 = marker1 + i;
        const int32_t* __restrict m2 = marker2 + i;
        for (std::size_t j = 0; j < k; ++j) {
            encodeLegacySample(s[j], m1[j] != 0, m2[j] != 0, dst + 2 * j);
        }
    });
}

// The words are the caller's already encoded points: the first two bytes of each 4-byte
// element go out as they lie in memory, without conversion.
WAVIO_EXPORT int32_t WAVIO_CALL arbSaveR6200ToR6200(int32_t, const char* path, uint32_t* words,
                                                    double clock, double valueA, double valueB,
                                                    double valueC, int32_t count, int32_t,
                                                    int32_t) {
    const wavekit::FpEnvGuard fpEnv;
    LegacyHeader header;
    resetLegacyHeader(header);
    header.clock = clock;
    header.count = static_cast<uint32_t>(count);
    header.count2 = static_cast<uint32_t>(count);
    header.valueC =
        static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(truncateToInt32(valueC))));
    header.valueA = valueA;
    header.valueB = valueB;
    header.word84 = header.word86 = header.word88 = header.word90 = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(words);
    return saveLegacy(path, header, count, [&](unsigned char* dst, std::size_t i, std::size_t k) {
        const unsigned char* src = bytes + 4 * i;
        for (std::size_t j = 0; j < k; ++j) {
            dst[2 * j] = src[4 * j];
            dst[2 * j + 1] = src[4 * j + 1];
        }
    });
}
