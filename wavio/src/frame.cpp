// The library's frame: detection, the size query, the load and save dispatchers, float2int.
#include <cstdio>
#include <cstring>

#include "byte_io.h"
#include "export.h"
#include "fpenv_guard.h"
#include "format_table.h"
#include "state.h"

namespace wavio::formats {

using detail::File;

namespace {

constexpr double kDefaultClock = 1.0e8;

bool equalsNoCase(const char* a, std::size_t alen, const char* b) {
    std::size_t blen = std::strlen(b);
    if (alen != blen) return false;
    for (std::size_t i = 0; i < alen; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool beginsWith(const unsigned char* bytes, std::size_t got, const char* id) {
    std::size_t n = std::strlen(id);
    return got >= n && std::memcmp(bytes, id, n) == 0;
}

uint32_t bigEndian32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// The four places an identification can sit, tried in order:
//   1. the first bytes of the file ("MAGIC 1000", ":WFMPRE", ...);
//   2. legacy files only: the big-endian word 20201 (0x4E 0xE9) at offset 0;
//   3. a zero-padded 16-byte name field at offset 0, compared without regard to case;
//   4. offset 2 (the binary oscilloscope record's ":WFM#00n").
bool checkFileId(File& file, const char* id) {
    unsigned char buf[102];
    const std::size_t idLen = std::strlen(id);

    if (!file.seek(0, SEEK_SET)) return false;
    std::size_t got = file.read(buf, 12);
    if (got > 0 && beginsWith(buf, got, id)) return true;
    file.seek(0, SEEK_SET);

    if (std::strcmp(id, "RQW6KWFM") == 0) {
        got = file.read(buf, 102);
        if (got >= 2 && buf[0] == 0x4E && buf[1] == 0xE9) return true;
        file.seek(0, SEEK_SET);
    }

    got = file.read(buf, 16);
    const void* zero = std::memchr(buf, 0, got);
    std::size_t textLen = zero ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - buf)
                               : got;
    if (got > 0 && equalsNoCase(reinterpret_cast<const char*>(buf), textLen, id)) return true;

    if (!file.seek(2, SEEK_SET)) return false;
    got = file.read(buf, 8);
    if (got == 0) return false;
    return idLen <= 8 && beginsWith(buf, got, id);
}

}  // namespace wavio::formats

using namespace wavio;
using namespace wavio::formats;

WAVIO_EXPORT int32_t WAVIO_CALL arbCheckFileFormat(const char* path, int32_t* kind) {
    const wavekit::FpEnvGuard fpEnv;
    File file;
    if (!file.open(path, File::Mode::Read)) return WAVIO_ERR_OPEN;

    struct Probe {
        const char* id;
        int32_t kind;
        int32_t version;  // wfmVersion recorded on a match, 0 for none
    };
    // Detection order: the identifications are tried in this order, first match wins.
    static constexpr Probe kProbes[] = {
        {"MAGIC 1000", WAVIO_KIND_MAGIC1000, 0}, {"MAGIC 2000", WAVIO_KIND_MAGIC2000, 0},
        {"MAGIC 2003", WAVIO_KIND_MAGIC2003, 0}, {":WFM#001", WAVIO_KIND_SCOPE_BINARY, 1},
        {":WFM#002", WAVIO_KIND_SCOPE_BINARY, 2}, {":WFMPRE", WAVIO_KIND_SCOPE_PREAMBLE, 0},
        {"RQW6KWFM", WAVIO_KIND_LEGACY12, 0},    {"QORVSG7100", WAVIO_KIND_FGEN, 0},
    };
    int32_t found = WAVIO_KIND_UNKNOWN;
    bool matched = false;
    for (const Probe& p : kProbes) {
        if (checkFileId(file, p.id)) {
            found = p.kind;
            if (p.version != 0) detail::state().wfmVersion = p.version;
            matched = true;
            break;
        }
    }
    if (!matched) {
        unsigned char buf[6];
        std::size_t got = file.seek(0, SEEK_SET) ? file.read(buf, 4) : 0;
        if (got == 4 && std::memcmp(buf, "Data", 4) == 0) {
            found = WAVIO_KIND_TEXT_DATA;
        } else {
            got = file.seek(0, SEEK_SET) ? file.read(buf, 6) : 0;
            if (got == 6 && std::memcmp(buf, "#CLOCK", 6) == 0) found = WAVIO_KIND_TEXT_CLOCK;
        }
    }
    if (kind) *kind = found;
    return WAVIO_OK;
}

namespace {

constexpr std::size_t kLineMax = 254;  // a text read takes at most this many characters

// Reads the MAGIC byte-count header that follows the first line: "#", one digit n, n digits.
// Anything else (end of file, no "#", a digit count that is not 0..9, a non-digit among the
// digits) is a broken header.
bool readMagicCountHeader(File& text, long* value) {
    if (text.getc() != '#') return false;
    int n = text.getc();
    if (n < '0' || n > '9') return false;
    long v = 0;
    for (int i = 0; i < n - '0'; ++i) {
        int c = text.getc();
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// Counts text lines the way repeated reads of at most kLineMax characters see them: a longer
// line counts once per piece, a last line without line end counts too.
bool countTextLines(File& text, long* lines) {
    long count = 0;
    std::size_t inPiece = 0;
    for (;;) {
        std::size_t avail = 0;
        const unsigned char* p = text.buffered(&avail);
        if (p == nullptr) break;
        std::size_t used = 0;
        while (used < avail) {
            std::size_t room = kLineMax - inPiece;
            std::size_t span = avail - used < room ? avail - used : room;
            const void* nl = std::memchr(p + used, '\n', span);
            if (nl) {
                used = static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - p) + 1;
                ++count;
                inPiece = 0;
            } else if (span == room) {
                used += span;
                ++count;
                inPiece = 0;
            } else {
                inPiece += span;
                used += span;
            }
        }
        text.consume(avail);
    }
    if (text.readFailed()) return false;
    if (inPiece > 0) ++count;
    *lines = count;
    return true;
}

}  // namespace

WAVIO_EXPORT int32_t WAVIO_CALL arbLoadWfmDataSize(int32_t* typeOut, const char* path,
                                                   int32_t* countOut) {
    const wavekit::FpEnvGuard fpEnv;
    int32_t type = -1, count = -1;
    auto finish = [&](int32_t result) {
        if (typeOut) *typeOut = type;
        if (countOut) *countOut = count;
        return result;
    };
    int32_t pending = WAVIO_OK;

    // 1-2. A "MAGIC" first line with its byte-count header.
    {
        File text;
        if (!text.open(path, File::Mode::Read)) return finish(WAVIO_OK);
        char line[kLineMax + 1];
        if (text.readLine(line, sizeof line) && std::strstr(line, "MAGIC") != nullptr) {
            int32_t recordSize;
            if (std::strstr(line, "MAGIC 1000")) {
                type = WAVIO_LOAD_MAGIC1000, recordSize = 5;
            } else if (std::strstr(line, "MAGIC 2000")) {
                type = WAVIO_LOAD_MAGIC2000, recordSize = 2;
            } else if (std::strstr(line, "MAGIC 2003")) {
                type = WAVIO_LOAD_MAGIC2003, recordSize = 3;
            } else {
                return finish(WAVIO_OK);
            }
            long value = 0;
            if (readMagicCountHeader(text, &value)) {
                count = static_cast<int32_t>(value / recordSize);
                return finish(WAVIO_OK);
            }
            pending = WAVIO_ERR_READ;
        }
    }

    // 3. The binary tests.
    File file;
    if (!file.open(path, File::Mode::Read)) return finish(WAVIO_ERR_OPEN);
    unsigned char buf[256];
    bool toLines = false;

    // 4. Oscilloscope binary record: ":WFM#" at offset 2.
    std::size_t got = file.seek(2, SEEK_SET) ? file.read(buf, 8) : 0;
    if (got == 0) {
        pending = WAVIO_ERR_READ;
        toLines = true;
    } else if (got >= 5 && std::memcmp(buf, ":WFM#", 5) == 0) {
        if (scopeBinarySize(file, path, &count)) {
            type = WAVIO_LOAD_SCOPE_BINARY;
            return finish(WAVIO_OK);
        }
        type = -1;
        count = -1;
    }

    // 5. Preamble record: ":WFMPRE" at offset 0.
    if (!toLines) {
        got = file.seek(0, SEEK_SET) ? file.read(buf, 8) : 0;
        if (got == 0) {
            pending = WAVIO_ERR_READ;
            toLines = true;
        } else if (got >= 7 && std::memcmp(buf, ":WFMPRE", 7) == 0) {
            int32_t saved = type;
            type = WAVIO_LOAD_SCOPE_PREAMBLE;
            if (scopePreambleSize(file, path, &count)) return finish(WAVIO_OK);
            type = saved;  // reader not built in: as if there were no match
        }
    }

    if (!toLines) {
        // 6. A MAGIC first line whose byte-count header is broken.
        if (type != -1) return finish(WAVIO_ERR_INSTRUMENT);

        // 7. Legacy format: big-endian word 20201 at offset 0, point count at offset 30.
        std::memset(buf, 0, sizeof buf);
        got = file.seek(0, SEEK_SET) ? file.read(buf, 102) : 0;
        if (got >= 2 && buf[0] == 0x4E && buf[1] == 0xE9) {
            type = WAVIO_LOAD_LEGACY12;
            count = static_cast<int32_t>(bigEndian32(buf + 30));
            return finish(WAVIO_OK);
        }

        // 8. Function-generator format: exact name in the 16-byte field, count at offset 20.
        std::memset(buf, 0, sizeof buf);
        got = file.seek(0, SEEK_SET) ? file.read(buf, 256) : 0;
        if (got > 0 && std::memcmp(buf, "QORVSG7100", 11) == 0) {
            type = WAVIO_LOAD_FGEN;
            count = static_cast<int32_t>(bigEndian32(buf + 20));
            return finish(WAVIO_OK);
        }
    }

    // 9. Everything else is counted as text lines.
    if (type != -1) return finish(pending);
    file.close();
    File text;
    if (!text.open(path, File::Mode::Read)) return finish(WAVIO_ERR_READ);
    char head[6];
    std::size_t h = text.read(head, sizeof head);
    bool twoHeaderLines = (h >= 6 && std::memcmp(head, "#CLOCK", 6) == 0) ||
                          (h >= 4 && std::memcmp(head, "Data", 4) == 0);
    long lines = 0;
    if (!text.seek(0, SEEK_SET) || !countTextLines(text, &lines)) return finish(WAVIO_ERR_READ);
    if (twoHeaderLines) lines -= 2;
    if (lines < 0) lines = 0;
    type = WAVIO_LOAD_TEXT_FLOAT;
    count = lines > INT32_MAX ? INT32_MAX : static_cast<int32_t>(lines);
    return finish(WAVIO_OK);
}

WAVIO_EXPORT int32_t WAVIO_CALL arbLoadWfmData(int32_t type, const char* path, WfmInfo* info,
                                               double* samples, int32_t* marker1,
                                               int32_t* marker2, int32_t skipLines) {
    const wavekit::FpEnvGuard fpEnv;
    if (info == nullptr) return WAVIO_ERR_UNKNOWN_TYPE;
    info->clock = kDefaultClock;
    const FormatRow* row = findByLoadType(type);
    if (row == nullptr) return WAVIO_ERR_UNKNOWN_TYPE;
    LoadFn fn = row->loadType == type ? row->load : row->loadCount;
    return fn(type, path, info, samples, marker1, marker2, skipLines);
}

WAVIO_EXPORT int32_t WAVIO_CALL arbSaveWfmData(int32_t type, const char* path, WfmInfo* info,
                                               double* samples, int32_t* marker1,
                                               int32_t* marker2) {
    const wavekit::FpEnvGuard fpEnv;
    if (type == WAVIO_SAVE_LEGACY12_NOOP) return WAVIO_OK;  // saved by arbSave6200WfmData
    const FormatRow* row = findBySaveType(type);
    if (row == nullptr || info == nullptr) return WAVIO_ERR_UNKNOWN_TYPE;
    return row->save(type, path, info, samples, marker1, marker2);
}

WAVIO_EXPORT void WAVIO_CALL float2int(float value, unsigned char* bytes) {
    const wavekit::FpEnvGuard fpEnv;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
}
