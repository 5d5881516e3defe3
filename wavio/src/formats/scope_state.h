// Module state of the oscilloscope readers, kept in LibraryState::scope.
//
//   binary record   fileLittleEndian, the last static information and the last header of each
//                   layout (overwritten by every reading), and the file whose size query last
//                   accepted a record: load type 7 loads only that file and never more points
//                   than that query reported.
//   preamble        the last WfmPreamble, lastByteCount, and the file the last accepted preamble
//                   came from: load type 10 reads a curve only with the preamble of its own file.
#pragma once

#include <cstdint>

namespace wavio::detail {

// What the system says about an open file. A file replaced or rewritten since shows another
// identity (inode, size or modification time).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t mtimeSec = 0;
    int64_t mtimeNsec = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Static file information at offset 0 of a binary record. Only the fields the reader uses are
// kept; the others are skipped.
struct WfmStaticInfo {
    uint16_t byteOrderMark = 0;  // 0x0F0F little-endian, 0xF0F0 big-endian
    char versionText[8] = {};    // ":WFM#001" or ":WFM#002", no terminator
    uint8_t bytesPerPoint = 0;   // 4: float samples, anything else: int16 samples
    int32_t curveOffset = 0;     // file offset of the curve buffer
};

// Waveform header after the static information (the used fields of it).
struct WfmHeader {
    int32_t dataKind = 0;    // only 2 is loaded
    double scale = 0.0;      // first 156-byte block
    double offset = 0.0;     // first 156-byte block
    int32_t recordSize = 0;  // first 132-byte block: point count = recordSize - 32
};

// Values of the last parsed preamble. All decimal values are single-precision numbers widened.
struct WfmPreamble {
    int32_t byteCount = 0;      // BYT_N: 1 or 2
    int32_t bitCount = 0;       // BIT_N: 8 x byteCount
    bool binary = false;        // ENC: BIN... binary block, ASC text curve
    bool isSigned = false;      // BN_F: RI signed, RP unsigned
    bool littleEndian = false;  // BYT_O: LSB / MSB, for 2-byte samples
    int32_t pointCount = 0;     // NR_P
    double xIncrement = 0.0;    // XIN (kept, not used)
    double xZero = 0.0;         // XZE (kept when present, not used)
    double yMultiplier = 0.0;   // YMU
    double yOffset = 0.0;       // YOF
    double yZero = 0.0;         // YZE
};

struct ScopeState {
    // ---- binary record ----
    bool fileLittleEndian = true;
    WfmStaticInfo staticInfo{};
    WfmHeader header[2]{};  // by layout: [0] version 1, [1] version 2

    bool binarySized = false;  // a size query accepted a record and read its header
    FileIdentity binaryFile{};
    int32_t binaryCount = -1;       // the point count that query reported
    char binaryPath[4096] = {};     // NUL-terminated path of that query ("" when too long)

    // ---- preamble-and-curve record ----
    WfmPreamble preamble{};
    int32_t lastByteCount = 0;  // byte count of the last preamble that had BYT_N
    bool preambleAccepted = false;
    FileIdentity preambleFile{};
    char preamblePath[4096] = {};  // NUL-terminated path the accepted preamble was read from
};

}  // namespace wavio::detail
