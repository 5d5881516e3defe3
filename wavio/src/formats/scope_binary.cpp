// Oscilloscope binary waveform record, load type 7 (read only).
//
// Every multi-byte number, samples included, is in the byte order the mark gives; text is never
// reordered. Offsets from the start of the file; "v1 / v2" where the layouts differ (version 2
// has one more 2-byte field at 154, so everything after it lies 2 bytes further on).
//
//   Static information (78 bytes)
//     0    2   byte-order mark: 0F 0F little-endian, F0 F0 big-endian, else not this format
//     2    8   version text ":WFM#001" / ":WFM#002", no terminator
//     10   5   not used (1 + 4)
//     15   1   bytes per point: 4 = float32 samples, anything else int16
//     16   4   int32 curve offset: file offset of the first sample
//     20  58   not used (four numeric fields, 32 bytes of text, 4 + 2)
//   Header (742 / 744 bytes, read in one piece)
//     122        4   int32 data kind: only 2 is loaded
//     154        2   version 2 only, not used
//     166 / 168  156 first 156-byte block: +0 double scale, +8 double offset
//     322 / 324  156 second 156-byte block, not used
//     478 / 480  132 first 132-byte block: +16 int32 record size, point count = size - 32
//     610 / 612  132 second 132-byte block, not used
//     742 / 744   78 trailer, not used
//   Curve buffer at the curve offset: point count int16 or float32 samples.
//
// sample = offset + (raw - offset) * scale, in double precision, in that order.
//
// The layout is the file's own (version 2 for exactly ":WFM#002", else version 1), the one the
// size query counted with; the version detection recorded last is not consulted, so a stale
// detection of another record can neither choose the layout nor bring in its header values.
// When the last accepted size query was of this very file (same device, inode, size and
// modification time), the load never writes more points than that query reported: the caller's
// arrays were sized from it. The path of that query naming a file that has changed since gives
// 11 without writing. Without a size query of the file the caller sized its arrays from the
// header by other means, and the header's count is used.
#include "scope_binary.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "../format_table.h"
#include "../state.h"
#include "scope_support.h"

namespace wavio::formats {

using detail::File;
using detail::ScopeState;
using detail::state;

namespace {

constexpr char kVersion2[] = ":WFM#002";

// Header fields, as offsets inside the header (file offset - 78) of the version-1 layout; the
// fields behind offset 154 of the file lie kV2Shift bytes further on in version 2.
constexpr std::size_t kHeaderStart = kWfmStaticInfoSize;
constexpr std::size_t kDataKind = 122 - kHeaderStart;
constexpr std::size_t kScale = 166 - kHeaderStart;
constexpr std::size_t kOffset = 166 + 8 - kHeaderStart;
constexpr std::size_t kRecordSize = 478 + 16 - kHeaderStart;
constexpr std::size_t kV2Shift = 2;

uint16_t byteSwap(uint16_t v) {
    return __builtin_bswap16(v);
}
uint32_t byteSwap(uint32_t v) {
    return __builtin_bswap32(v);
}

bool hostLittleEndian() {
    return std::endian::native == std::endian::little;
}

// Point count from the record size; sizes that would wrap stay negative.
int32_t pointCountOf(int32_t recordSize) {
    int64_t n = int64_t{recordSize} - 32;
    return n < INT32_MIN ? INT32_MIN : static_cast<int32_t>(n);
}

// Decodes whole samples of one type; swap when the file's byte order is not the host's.
template <typename Raw>
struct CurveDecoder {
    bool swap;
    double offset, scale;
    double* out;

    void operator()(const unsigned char* p, int64_t count, int64_t first) const {
        using Bits = std::conditional_t<sizeof(Raw) == 2, uint16_t, uint32_t>;
        double* dst = out + first;
        for (int64_t i = 0; i < count; ++i) {
            Bits bits;
            std::memcpy(&bits, p + i * static_cast<int64_t>(sizeof bits), sizeof bits);
            if (swap) bits = byteSwap(bits);
            double r = static_cast<double>(std::bit_cast<Raw>(bits));
            dst[i] = offset + (r - offset) * scale;
        }
    }
};

}  // namespace

void copyInFileOrder(void* destination, const void* source, std::size_t length) {
    auto* dst = static_cast<unsigned char*>(destination);
    const auto* src = static_cast<const unsigned char*>(source);
    if (state().scope.fileLittleEndian == hostLittleEndian()) {
        std::memcpy(dst, src, length);
        return;
    }
    for (std::size_t i = 0; i < length; ++i) dst[i] = src[length - 1 - i];
}

int wfmLayoutOf(const char versionText[8]) {
    return std::memcmp(versionText, kVersion2, 8) == 0 ? 2 : 1;
}

int readWfmStaticInfo(File& file) {
    ScopeState& s = state().scope;
    unsigned char b[kWfmStaticInfoSize];
    if (!file.seek(0, SEEK_SET)) return 4;
    std::size_t got = file.read(b, sizeof b);
    if (got < 2) return 4;
    if (b[0] == 0xF0 && b[1] == 0xF0) {
        s.fileLittleEndian = false;
    } else if (b[0] == 0x0F && b[1] == 0x0F) {
        s.fileLittleEndian = true;
    } else {
        return 12;
    }
    copyInFileOrder(&s.staticInfo.byteOrderMark, b, 2);
    if (got < 10) return 4;
    std::memcpy(s.staticInfo.versionText, b + 2, 8);
    if (got < sizeof b) return 12;
    s.staticInfo.bytesPerPoint = b[15];
    copyInFileOrder(&s.staticInfo.curveOffset, b + 16, 4);
    return 0;
}

int readWfmHeader(File& file, int version) {
    const std::size_t size = version == 2 ? kWfmHeaderSizeV2 : kWfmHeaderSizeV1;
    const std::size_t shift = version == 2 ? kV2Shift : 0;
    unsigned char b[kWfmHeaderSizeV2];
    if (file.read(b, size) != size) return 12;
    detail::WfmHeader& h = state().scope.header[version == 2 ? 1 : 0];
    copyInFileOrder(&h.dataKind, b + kDataKind, 4);
    copyInFileOrder(&h.scale, b + kScale + shift, 8);
    copyInFileOrder(&h.offset, b + kOffset + shift, 8);
    copyInFileOrder(&h.recordSize, b + kRecordSize + shift, 4);
    return 0;
}

bool scopeBinarySize(File& file, const char* path, int32_t* count) {
    ScopeState& s = state().scope;
    s.binarySized = false;
    if (readWfmStaticInfo(file) != 0 || std::memcmp(s.staticInfo.versionText, ":WFM#", 5) != 0)
        return false;
    const int version = wfmLayoutOf(s.staticInfo.versionText);
    if (readWfmHeader(file, version) == 0) {
        const int32_t n = pointCountOf(s.header[version - 1].recordSize);
        *count = n;
        detail::FileIdentity id;
        if (detail::fileIdentity(file.fd(), &id)) {
            s.binarySized = true;
            s.binaryFile = id;
            s.binaryCount = n;
            const std::size_t len = path ? std::strlen(path) : 0;
            if (len < sizeof s.binaryPath) {
                std::memcpy(s.binaryPath, path, len);
                s.binaryPath[len] = '\0';
            } else {
                s.binaryPath[0] = '\0';
            }
        }
    }
    return true;
}

int32_t loadScopeWfm(const char* path, WfmInfo* info, double* samples, int32_t*, int32_t*) {
    File file;
    if (!file.open(path, File::Mode::Read)) return WAVIO_ERR_OPEN;
    ScopeState& s = state().scope;
    detail::FileIdentity id;
    const bool haveId = detail::fileIdentity(file.fd(), &id);
    const bool samePath = s.binarySized && s.binaryPath[0] != '\0' &&
                          std::strcmp(path, s.binaryPath) == 0;
    const bool sameFile = s.binarySized && haveId && id == s.binaryFile;
    // The file the last size query measured, changed since: the arrays fit the old count only.
    if (samePath && !sameFile) return WAVIO_ERR_NOT_FORMAT;
    const bool sized = sameFile;
    if (readWfmStaticInfo(file) != 0) return WAVIO_ERR_NOT_FORMAT;
    // Without ":WFM#" the record has no layout of its own to read it in.
    if (std::memcmp(s.staticInfo.versionText, ":WFM#", 5) != 0) return WAVIO_ERR_NOT_FORMAT;
    const int version = wfmLayoutOf(s.staticInfo.versionText);
    if (readWfmHeader(file, version) != 0) return WAVIO_ERR_NOT_FORMAT;
    const detail::WfmHeader& h = s.header[version - 1];
    if (h.dataKind != 2) return WAVIO_ERR_NOT_FORMAT;
    const int32_t n = pointCountOf(h.recordSize);
    if (sized && n > s.binaryCount) return WAVIO_ERR_NOT_FORMAT;  // more than the arrays hold
    info->pointCount = n;
    if (!file.seek(s.staticInfo.curveOffset, SEEK_SET)) return WAVIO_ERR_NOT_FORMAT;
    if (n <= 0) return WAVIO_OK;

    const bool swap = s.fileLittleEndian != hostLittleEndian();
    int64_t done;
    if (s.staticInfo.bytesPerPoint == 4) {
        done =
            detail::readRecords(file, n, 4, CurveDecoder<float>{swap, h.offset, h.scale, samples});
    } else {
        done = detail::readRecords(file, n, 2,
                                   CurveDecoder<int16_t>{swap, h.offset, h.scale, samples});
    }
    return done == n ? WAVIO_OK : WAVIO_ERR_NOT_FORMAT;
}

int32_t loadScopeBinary(int32_t, const char* path, WfmInfo* info, double* samples, int32_t* marker1,
                        int32_t* marker2, int32_t) {
    return loadScopeWfm(path, info, samples, marker1, marker2);
}

}  // namespace wavio::formats
