// Plain-text waveform formats, load and save types 0 and 1.
//
//   line 1      "#CLOCK=%12.10e"   clock, exponent with three digits: #CLOCK=1.0000000000e+008
//   line 2      "#SIZE=%ld"        point count
//   line 3..    type 0: "%11.9f,%1ld,%1ld"  sample, marker1, marker2
//               type 1: "%d,%1ld,%1ld"      code, marker1, marker2; code = (sample + 1) * full,
//                                           full = 2^(sampleBits - 1) - 1
// Every written line ends with CR LF. The readers take any separators: cleanNumberText blanks
// all that is not part of a number, and lines 1 and 2 are skipped by the caller's skipLines.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "../format_table.h"
#include "../text_num.h"

namespace wavio::formats {

using detail::File;

namespace {

constexpr std::size_t kLineMax = 254;  // characters taken by one line read
constexpr char kPadding[] = "\t0\t0\t0";

bool isNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Integer scale of type 1: 2^(bits - 1) - 1 in 32-bit arithmetic. Bits outside 2..32 make no
// sense (the scale would be 0 or wrap), so both directions refuse them with 10.
bool validBits(int32_t bits) { return bits >= 2 && bits <= 32; }
int64_t fullScale(int32_t bits) {
    uint32_t one = 1u << ((bits - 1) % 32);
    return static_cast<int32_t>(one - 1u);
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Fast path for the lines this format writes: "[-]digits[.digits],[-]digits,[-]digits" and an
// optional CR LF. On such a line cleanNumberText only blanks the separators, so the numbers are
// read here directly: the sample by the exact m / 10^e division (correctly rounded while m <
// 2^53 and e <= 22), the markers as "any nonzero digit". Anything else returns false and takes
// the general path.
bool parsePlainLine(const char* p, const char* end, double* sample, bool* b, bool* c) {
    bool neg = false;
    if (p < end && *p == '-') {
        neg = true;
        ++p;
    }
    uint64_t m = 0;
    int digits = 0, frac = 0;
    const char* start = p;
    while (p < end && isDigit(*p)) {
        m = m * 10 + static_cast<uint64_t>(*p++ - '0');
        if (m != 0) ++digits;
    }
    if (p == start) return false;
    if (p < end && *p == '.') {
        ++p;
        const char* f = p;
        while (p < end && isDigit(*p)) {
            m = m * 10 + static_cast<uint64_t>(*p++ - '0');
            if (m != 0) ++digits;
            ++frac;
        }
        if (p == f) return false;
    }
    if (digits > 15 || frac > 22) return false;
    bool flags[2];
    for (bool& flag : flags) {
        if (p == end || *p != ',') return false;
        ++p;
        if (p < end && *p == '-') ++p;
        const char* d = p;
        flag = false;
        while (p < end && isDigit(*p)) flag |= *p++ != '0';
        if (p == d) return false;
    }
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
    if (p != end) return false;
    double v = static_cast<double>(m) / kPow10[frac];
    *sample = neg ? -v : v;
    *b = flags[0];
    *c = flags[1];
    return true;
}

}  // namespace

void cleanNumberText(char* text) {
    const std::size_t len = std::strlen(text);
    bool inNumber = false, dotSeen = false;
    auto blank = [&](std::size_t pos) {
        text[pos] = ' ';
        inNumber = dotSeen = false;
    };
    std::size_t i = 0;
    while (i < len) {
        const char c = text[i];
        // Lookahead as the text stands before this step; the terminator is a non-digit.
        const char next = i + 1 < len ? text[i + 1] : '\0';
        const char next2 = i + 2 < len ? text[i + 2] : '\0';
        if (!isNumberChar(c)) {
            blank(i);
        } else if (i == 0) {
            if (c == 'e' || c == 'E') {
                blank(0);
            } else if (c == '+' || c == '-' || c == '.') {
                if (!isDigit(next)) {
                    blank(0);
                    if (len > 1) blank(1);
                    i = 2;
                    continue;
                }
            }
        } else if (i == len - 1) {
            if (!isDigit(c)) blank(i);
        } else if (isDigit(c)) {
            inNumber = true;
        } else if (c == '+' || c == '-') {
            if (inNumber) {
                blank(i);
            } else if (isDigit(next)) {
                inNumber = true;
                dotSeen = false;
                i += 2;
                continue;
            } else if (next == '.' && isDigit(next2)) {
                inNumber = dotSeen = true;
                i += 3;
                continue;
            } else {
                blank(i);
            }
        } else if (c == '.') {
            if (!inNumber) {
                if (isDigit(next)) {
                    inNumber = dotSeen = true;
                    i += 2;
                    continue;
                }
                blank(i);
            } else if (dotSeen) {
                blank(i);
            } else if (isDigit(next)) {
                dotSeen = true;
                i += 2;
                continue;
            } else if (next == 'e' || next == 'E') {
                i += 2;
                continue;
            } else {
                blank(i);
            }
        } else {  // 'e' or 'E'
            if (!inNumber) {
                blank(i);
            } else if (isDigit(next)) {
                i += 2;
                continue;
            } else if ((next == '+' || next == '-') && isDigit(next2)) {
                i += 3;
                continue;
            } else {
                blank(i);
            }
        }
        ++i;
    }
}

int32_t loadText(int32_t type, const char* path, WfmInfo* info, double* samples, int32_t* marker1,
                 int32_t* marker2, int32_t skipLines) {
    // The clock stays at the 1.0e8 the dispatcher stored: the file's #CLOCK line is not read.
    if (type == WAVIO_LOAD_TEXT_INT && !validBits(info->sampleBits)) return WAVIO_ERR_UNKNOWN_TYPE;
    const double full = type == WAVIO_LOAD_TEXT_INT
                            ? static_cast<double>(fullScale(info->sampleBits))
                            : 0.0;
    File file;
    if (!file.open(path, File::Mode::Read)) return WAVIO_ERR_OPEN;

    char line[kLineMax + sizeof kPadding];
    std::size_t len = 0;
    // One line read with the Part's two stop conditions: 3 when an earlier read met the end of
    // the file, 4 when nothing can be read.
    auto nextLine = [&](int32_t* result) {
        if (file.atEof()) {
            *result = WAVIO_ERR_EOF;
            return false;
        }
        len = file.readLineLength(line, kLineMax + 1);
        if (len == 0) {
            *result = WAVIO_ERR_READ;
            return false;
        }
        return true;
    };

    int32_t result = WAVIO_OK;
    for (int32_t s = 0; s < skipLines; ++s) {
        if (!nextLine(&result)) return result;
    }
    const int32_t n = info->pointCount;
    for (int32_t i = 0; i < n; ++i) {
        if (!nextLine(&result)) return result;
        bool b, c;
        double a;
        if (parsePlainLine(line, line + len, &a, &b, &c)) {
            samples[i] = type == WAVIO_LOAD_TEXT_INT ? a / full - 1.0 : a;
            marker1[i] = b ? 1 : 0;
            marker2[i] = c ? 1 : 0;
            continue;
        }
        // Short lines find zeros for the missing numbers. A line with a zero byte ends there,
        // as it would for any C string routine.
        len = std::strlen(line);
        std::memcpy(line + len, kPadding, sizeof kPadding);
        cleanNumberText(line);
        const char* p = line;
        const char* end = line + len + sizeof kPadding - 1;
        double v[3] = {0.0, 0.0, 0.0};
        for (double& x : v) {
            std::size_t used = detail::scanDouble(p, end, &x);
            if (used == 0) break;
            p += used;
        }
        samples[i] = type == WAVIO_LOAD_TEXT_INT ? v[0] / full - 1.0 : v[0];
        marker1[i] = v[1] != 0.0 ? 1 : 0;
        marker2[i] = v[2] != 0.0 ? 1 : 0;
    }
    return result;
}

int32_t saveText(int32_t type, const char* path, const WfmInfo* info, const double* samples,
                 const int32_t* marker1, const int32_t* marker2) {
    if (type == WAVIO_SAVE_TEXT_INT && !validBits(info->sampleBits)) return WAVIO_ERR_UNKNOWN_TYPE;
    File file;
    if (!file.open(path, File::Mode::Write)) return WAVIO_ERR_OPEN;

    char head[96];
    std::size_t h = 0;
    std::memcpy(head, "#CLOCK=", 7);
    h = 7 + detail::formatExp3(head + 7, info->clock, 12, 10);
    std::memcpy(head + h, "\r\n#SIZE=", 8);
    h += 8;
    h += detail::formatInt(head + h, info->pointCount);
    head[h++] = '\r';
    head[h++] = '\n';
    if (!file.write(head, h)) return WAVIO_ERR_WRITE;

    const int32_t n = info->pointCount;
    const int64_t full = type == WAVIO_SAVE_TEXT_INT ? fullScale(info->sampleBits) : 0;
    const double fullD = static_cast<double>(full);
    // A line is at most: 350 digits of a huge fixed-point sample (or 20 of a code), two markers
    // of 11 characters, separators and CR LF.
    constexpr std::size_t kMaxLine = 420;
    for (int32_t i = 0; i < n; ++i) {
        char* out = file.reserve(kMaxLine);
        if (out == nullptr) return WAVIO_ERR_WRITE;
        std::size_t o;
        if (type == WAVIO_SAVE_TEXT_INT) {
            // Truncation toward zero, then limited to 0..2 * full. The limits are applied in
            // double first so that huge or NaN samples cannot overflow the conversion.
            double c = (samples[i] + 1.0) * fullD;
            int64_t code;
            if (!(c > 0.0)) {
                code = 0;
            } else if (c >= static_cast<double>(2 * full)) {
                code = 2 * full;
            } else {
                code = static_cast<int64_t>(c);
            }
            o = detail::formatInt(out, code);
        } else {
            o = detail::formatFixed(out, samples[i], 11, 9);
        }
        out[o++] = ',';
        o += detail::formatInt(out + o, marker1[i]);
        out[o++] = ',';
        o += detail::formatInt(out + o, marker2[i]);
        out[o++] = '\r';
        out[o++] = '\n';
        file.commit(o);
    }
    if (!file.close()) return WAVIO_ERR_WRITE;
    return WAVIO_OK;
}

}  // namespace wavio::formats
