// Oscilloscope preamble-and-curve record, load type 10 (read only).
//
//   :WFMPRE:BYT_N 2;BIT_N 16;ENC BIN;BN_F RI;BYT_O MSB;WFI "...";NR_P 500;PT_F Y;XUN "s";
//   XIN 1.0E-9;PT_O 0;XZE 0;YUN "V";YMU 1.0E-3;YOF 0;YZE 0;:CURV #41000<1000 bytes>
//
// The preamble is text within the first 2000 bytes (up to the first zero byte); entries are a
// key, separators and a value, separated by semicolons, and keys are found by their leading
// characters ("BYT_N" also finds "BYT_NR"). The curve follows "CURV": binary as "#", a digit n,
// n length digits (skipped) and the samples; or text, decimal integers between any other
// characters. sample = raw * YMU + YZE + YOF in double precision, in that order.
//
// The size query parses the preamble into module state; the load reads the curve with it. The
// load refuses (-1) unless the last parse accepted a preamble of this very file (same path,
// device, inode, size and modification time), so it never reads with another file's values or
// writes more points than the size query reported for this one.
#include "scope_preamble.h"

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

// Start of the value that follows key: past the first separator at or after the key and every
// separator after it. npos when the key or the separator is missing.
std::size_t valueStart(std::string_view text, const char* key, char separator) {
    std::size_t at = text.find(key);
    if (at == std::string_view::npos) return at;
    std::size_t v = text.find(separator, at);
    if (v == std::string_view::npos) return v;
    while (v < text.size() && text[v] == separator) ++v;
    return v;
}

// Copies text[from..) up to stop (or the end) into the work area, cut at kValueChars.
void copyValue(std::string_view text, std::size_t from, char stop, char* out) {
    std::size_t n = 0;
    while (from + n < text.size() && text[from + n] != stop && n < kValueChars) {
        out[n] = text[from + n];
        ++n;
    }
    out[n] = '\0';
}

bool equals(const char* value, const char* word) {
    return std::strcmp(value, word) == 0;
}

// The preamble text of a file: its first 2000 bytes up to the first zero byte.
struct PreambleBuffer {
    char bytes[kPreambleBytes + 1];
    std::size_t size = 0;

    bool read(File& file) {
        if (!file.seek(0, SEEK_SET)) return false;
        std::size_t got = file.read(bytes, kPreambleBytes);
        bytes[got] = '\0';
        size = std::strlen(bytes);
        return true;
    }
    std::string_view text() const { return {bytes, size}; }
};

}  // namespace

int findIntValue(std::string_view text, int32_t* out, const char* key, char separator) {
    std::size_t p = valueStart(text, key, separator);
    if (p == std::string_view::npos) return -1;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    int64_t v = 0;
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
        if (v <= INT32_MAX) v = v * 10 + (text[p] - '0');
    }
    if (negative) v = -v;
    *out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
    return 1;
}

int findFloatValue(std::string_view text, double* out, const char* key, char separator) {
    std::size_t p = valueStart(text, key, separator);
    if (p == std::string_view::npos) return -1;
    while (p < text.size() && detail::isCSpace(static_cast<unsigned char>(text[p]))) ++p;
    double v = 0.0;
    if (detail::scanNumber(text.data() + p, text.data() + text.size(), &v) == nullptr) v = 0.0;
    *out = detail::roundToSingle(v);
    return 1;
}

int findTextValue(std::string_view text, char* out, const char* key, char separator,
                  char terminator) {
    std::size_t p = valueStart(text, key, separator);
    if (p == std::string_view::npos) return -1;
    copyValue(text, p, terminator, out);
    return 1;
}

int findQuotedValue(std::string_view text, char* out, const char* key) {
    std::size_t at = text.find(key);
    if (at == std::string_view::npos) return -1;
    std::size_t open = text.find('"', at);
    if (open == std::string_view::npos) return -1;
    copyValue(text, open + 1, '"', out);
    return 1;
}

int parseWfmPreamble(File& file) {
    ScopeState& s = state().scope;
    detail::WfmPreamble& p = s.preamble;
    s.preambleAccepted = false;
    PreambleBuffer buf;
    if (!buf.read(file)) return -1;
    const std::string_view t = buf.text();
    char v[kValueChars + 1];
    int32_t n = 0;
    double x = 0.0;

    // 1-2: sample width. A preamble without BYT_N keeps the last one seen.
    if (findIntValue(t, &n, "BYT_N", ' ') == 1) s.lastByteCount = n;
    p.byteCount = s.lastByteCount;
    if (p.byteCount != 1 && p.byteCount != 2) return -1;
    if (findIntValue(t, &n, "BIT_N", ' ') != 1) return -1;
    p.bitCount = n;
    if (p.bitCount != 8 * p.byteCount) return -1;

    // 3-5: encoding, number format, byte order.
    if (findTextValue(t, v, "ENC", ' ', ';') != 1) return -1;
    if (equals(v, "ASC")) {
        p.binary = false;
    } else if (std::strncmp(v, "BIN", 3) == 0) {
        p.binary = true;
    } else {
        return -1;
    }
    if (findTextValue(t, v, "BN_F", ' ', ';') != 1) return -1;
    if (equals(v, "RI")) {
        p.isSigned = true;
    } else if (equals(v, "RP")) {
        p.isSigned = false;
    } else {
        return -1;
    }
    if (findTextValue(t, v, "BYT_O", ' ', ';') != 1) return -1;
    if (equals(v, "LSB")) {
        p.littleEndian = true;
    } else if (equals(v, "MSB")) {
        p.littleEndian = false;
    } else {
        return -1;
    }

    // 6-17: entries that must be present; the values kept are the point count and the scaling.
    if (findTextValue(t, v, "WFI", '"', ',') != 1) return -1;
    if (findQuotedValue(t, v, "WFI") != 1) return -1;
    if (findIntValue(t, &n, "NR_P", ' ') != 1) return -1;
    p.pointCount = n;
    if (findTextValue(t, v, "PT_F", ' ', ';') != 1) return -1;
    if (findQuotedValue(t, v, "XUN") != 1) return -1;
    if (findFloatValue(t, &x, "XIN", ' ') != 1) return -1;
    p.xIncrement = x;
    if (findIntValue(t, &n, "PT_O", ' ') != 1) return -1;
    if (findFloatValue(t, &x, "XZE", ' ') == 1) p.xZero = x;  // optional
    if (findQuotedValue(t, v, "YUN") != 1) return -1;
    if (findFloatValue(t, &x, "YMU", ' ') != 1) return -1;
    p.yMultiplier = x;
    if (findFloatValue(t, &x, "YOF", ' ') != 1) return -1;
    p.yOffset = x;
    if (findFloatValue(t, &x, "YZE", ' ') != 1) return -1;
    p.yZero = x;
    return 0;
}

int64_t findCurveStart(File& file) {
    PreambleBuffer buf;
    if (!buf.read(file)) return -1;
    const std::string_view t = buf.text();
    std::size_t at = t.find("CURV");
    if (at == std::string_view::npos) return -1;
    if (!state().scope.preamble.binary) {
        std::size_t space = t.find(' ', at);
        return space == std::string_view::npos ? -1 : static_cast<int64_t>(space);
    }
    std::size_t hash = t.find('#', at);
    if (hash == std::string_view::npos) return -1;
    // "#", then the digit that says how many length digits follow.
    unsigned char head[2];
    if (!file.seek(static_cast<int64_t>(hash), SEEK_SET) || file.read(head, 2) != 2) return -1;
    if (head[1] < '0' || head[1] > '9') return -1;
    return static_cast<int64_t>(hash) + 2 + (head[1] - '0');
}

bool scopePreambleSize(File& file, const char* path, int32_t* count) {
    ScopeState& s = state().scope;
    if (parseWfmPreamble(file) != 0) return true;
    *count = s.preamble.pointCount;
    detail::FileIdentity id;
    const std::size_t len = path ? std::strlen(path) : sizeof s.preamblePath;
    if (len < sizeof s.preamblePath && detail::fileIdentity(file.fd(), &id)) {
        std::memcpy(s.preamblePath, path, len + 1);
        s.preambleFile = id;
        s.preambleAccepted = true;
    }
    return true;
}

namespace {

// Decodes binary samples: 1 byte (signed, or unsigned less 127) or 2 bytes in the preamble's
// byte order (signed, or unsigned less 32767 kept as int16).
struct BinaryDecoder {
    const detail::WfmPreamble& p;
    double* out;

    double scaled(int s) const {
        return static_cast<double>(s) * p.yMultiplier + p.yZero + p.yOffset;
    }
    void operator()(const unsigned char* b, int64_t count, int64_t first) const {
        double* dst = out + first;
        if (p.byteCount == 1) {
            for (int64_t i = 0; i < count; ++i) {
                int s = p.isSigned ? static_cast<int8_t>(b[i]) : b[i] - 127;
                dst[i] = scaled(s);
            }
            return;
        }
        for (int64_t i = 0; i < count; ++i) {
            const unsigned char* q = b + 2 * i;
            uint16_t u = p.littleEndian ? static_cast<uint16_t>(q[0] | (q[1] << 8))
                                        : static_cast<uint16_t>((q[0] << 8) | q[1]);
            if (!p.isSigned) u = static_cast<uint16_t>(u - 32767);
            dst[i] = scaled(static_cast<int16_t>(u));
        }
    }
};

// Text curve: each number is a "-" or digit followed by digits; everything else separates.
// The value kept is the low 16 bits of the integer (a lone "-" is 0).
int32_t readTextCurve(File& file, const detail::WfmPreamble& p, int32_t n, double* samples) {
    for (int32_t i = 0; i < n; ++i) {
        int c;
        do {
            c = file.getc();
            if (c < 0) return -1;
        } while (!(c == '-' || (c >= '0' && c <= '9')));
        const bool negative = c == '-';
        uint32_t v = negative ? 0u : static_cast<uint32_t>(c - '0');
        while ((c = file.getc()) >= '0' && c <= '9') v = v * 10u + static_cast<uint32_t>(c - '0');
        if (negative) v = 0u - v;
        const auto s = static_cast<int16_t>(static_cast<uint16_t>(v));
        samples[i] = static_cast<double>(s) * p.yMultiplier + p.yZero + p.yOffset;
    }
    return WAVIO_OK;
}

}  // namespace

int32_t loadScopePreambleWfm(const char* path, WfmInfo*, double* samples, int32_t*, int32_t*) {
    File file;
    if (!file.open(path, File::Mode::Read)) return WAVIO_ERR_OPEN;
    const ScopeState& s = state().scope;
    detail::FileIdentity id;
    if (!s.preambleAccepted || std::strcmp(path, s.preamblePath) != 0 ||
        !detail::fileIdentity(file.fd(), &id) || !(id == s.preambleFile))
        return -1;
    const int64_t start = findCurveStart(file);
    if (start < 0 || !file.seek(start, SEEK_SET)) return -1;
    const detail::WfmPreamble& p = s.preamble;
    const int32_t n = p.pointCount;
    if (n > state().loadLimit) return -1;
    if (n <= 0) return WAVIO_OK;
    if (!p.binary) return readTextCurve(file, p, n, samples);
    if (p.byteCount == 1 && id.size - start < n) return -1;  // block shorter than the count
    const auto width = static_cast<std::size_t>(p.byteCount);
    return detail::readRecords(file, n, width, BinaryDecoder{p, samples}) == n ? WAVIO_OK : -1;
}

int32_t loadScopePreamble(int32_t, const char* path, WfmInfo* info, double* samples,
                          int32_t* marker1, int32_t* marker2, int32_t) {
    return loadScopePreambleWfm(path, info, samples, marker1, marker2);
}

}  // namespace wavio::formats
