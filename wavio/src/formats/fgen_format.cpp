// Function-generator waveform format (load type 9, arbSave7100WfmData).
//
// Layout, every number big-endian:
//   offset  size          content
//        0    16          name "QORVSG7100", zero padded
//       16     4          u32 20050114 (0x0131F0C2)
//       20     4          u32 point count (detection and the size query read it)
//       24     4          u32 1
//       28   484          envelope: 206 (low, high) byte pairs, then 72 zero bytes
//      512   2 x count    one u16 14-bit code per point
// There are no markers and no clock: the loader stores markers 0 and the clock 1.0e8.
#include "fgen_format.h"

#include <algorithm>
#include <cstring>

#include "../byte_io.h"
#include "../format_table.h"
#include "fpenv_guard.h"

namespace wavio::formats {

using detail::File;

namespace {

constexpr char kName[] = "QORVSG7100";
constexpr uint32_t kMagicDate = 20050114;
constexpr uint32_t kVersion = 1;

// The double nearest to 1/206 (below the exact value): segment ends are trunc(j x (n x K)),
// which puts some ends one point early where j x n is a multiple of 206. Stored files depend
// on exactly this split.
constexpr double kInvPairs = 0.0048543689320388345;

int writeU32(File& file, uint32_t v) {
    const unsigned char le[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                 static_cast<unsigned char>(v >> 16),
                                 static_cast<unsigned char>(v >> 24)};
    return detail::writeBytesReversed(file, le, sizeof le);  // most significant byte first
}

}  // namespace

void buildEnvelope(int32_t n, const uint16_t* codes, unsigned char* block) {
    std::memset(block, 0, kEnvelopeBlockSize);
    if (n <= 0) return;
    if (n <= kEnvelopePairs) {
        for (int32_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(codes[i] >> 6);
            block[2 * i] = c;
            block[2 * i + 1] = c;
        }
        return;
    }
    const double f = static_cast<double>(n) * kInvPairs;
    unsigned prevLow = 0, prevHigh = 255;
    int32_t begin = 0;
    for (int j = 1; j <= kEnvelopePairs; ++j) {
        int32_t end = j == kEnvelopePairs ? n : static_cast<int32_t>(static_cast<double>(j) * f);
        end = std::min(end, n);  // never past the codes; n > 206 gives every segment a point
        unsigned lo = 0x3FFF, hi = 0;
        for (int32_t i = begin; i < end; ++i) {
            const unsigned c = codes[i] & 0x3FFFu;
            lo = std::min(lo, c);
            hi = std::max(hi, c);
        }
        unsigned low = lo >> 6, high = hi >> 6;
        // Join to the previous pair so neighbouring pairs always overlap.
        if (high < prevLow) {
            high = prevLow;
        } else if (low > prevHigh) {
            low = prevHigh;
        }
        block[2 * (j - 1)] = static_cast<unsigned char>(low);
        block[2 * (j - 1) + 1] = static_cast<unsigned char>(high);
        prevLow = low;
        prevHigh = high;
        begin = end;
    }
}

int32_t loadFgen(int32_t, const char* path, WfmInfo* info, double* samples, int32_t* marker1,
                 int32_t* marker2, int32_t) {
    File file;
    if (!file.open(path, File::Mode::Read)) return WAVIO_ERR_OPEN;

    int32_t result = WAVIO_OK;
    unsigned char header[kFgenHeaderSize] = {};
    const std::size_t got = file.read(header, sizeof header);
    if (got == 0) {
        result = WAVIO_ERR_OPEN;
    } else {
        // The name runs to the first zero byte of its field and must match exactly.
        const auto* end = static_cast<const unsigned char*>(std::memchr(header, 0, kFgenNameSize));
        const std::size_t len = end ? static_cast<std::size_t>(end - header) : kFgenNameSize;
        if (len != sizeof kName - 1 || std::memcmp(header, kName, len) != 0) {
            result = WAVIO_ERR_NOT_FORMAT;
        }
    }
    // The clock stays at the 1.0e8 the dispatcher stored.

    // The header's own count is not consulted: the caller's pointCount decides.
    WordDecoder decoder{samples, marker1, marker2,
                        [](uint16_t w, double& s, int32_t& m1, int32_t& m2) {
                            s = fgenSample(w);
                            m1 = 0;
                            m2 = 0;
                        }};
    return readSampleWords(file, info->pointCount, result, decoder);
}

}  // namespace wavio::formats

using namespace wavio::formats;

// Buffering and write failures: the name field and the three numbers go through the byte-wise
// writers, which flush, so a failed header shows the "Error: Data Write" message there (once
// per byte) and the save returns -1 at once. The envelope block and the codes are buffered: a
// failure among them surfaces at a later buffer flush (reserve) or at close, and the save then
// returns -1 as well. The file is closed on every path (File's destructor).
WAVIO_EXPORT int32_t WAVIO_CALL arbSave7100WfmData(const char* path, WfmInfo* info, double* samples,
                                                   uint16_t* codes) {
    const wavekit::FpEnvGuard fpEnv;
    const int32_t n = info->pointCount;
    for (int32_t i = 0; i < n; ++i) codes[i] = fgenCode(samples[i]);

    unsigned char envelope[kEnvelopeBlockSize];
    buildEnvelope(n, codes, envelope);

    unsigned char name[kFgenNameSize] = {};
    std::memcpy(name, kName, sizeof kName - 1);

    File file;
    if (!file.open(path, File::Mode::ReadWrite)) return WAVIO_ERR_INSTRUMENT;
    if (wavio::detail::writeBytesInOrder(file, name, sizeof name) != 0) return WAVIO_ERR_INSTRUMENT;
    if (writeU32(file, kMagicDate) != 0) return WAVIO_ERR_INSTRUMENT;
    if (writeU32(file, static_cast<uint32_t>(n)) != 0) return WAVIO_ERR_INSTRUMENT;
    if (writeU32(file, kVersion) != 0) return WAVIO_ERR_INSTRUMENT;
    if (!file.write(envelope, sizeof envelope)) return WAVIO_ERR_INSTRUMENT;

    // One buffered two-byte write per point, the code computed again from the sample.
    const bool written =
        writeSampleWords(file, n, [samples](unsigned char* dst, std::size_t i, std::size_t k) {
            const double* __restrict s = samples + i;
            for (std::size_t j = 0; j < k; ++j) {
                const uint16_t c = fgenCode(s[j]);
                dst[2 * j] = static_cast<unsigned char>(c >> 8);
                dst[2 * j + 1] = static_cast<unsigned char>(c);
            }
        });
    if (!written) return WAVIO_ERR_INSTRUMENT;
    return file.close() ? WAVIO_OK : WAVIO_ERR_INSTRUMENT;
}
