// Small helpers shared by the oscilloscope readers: file identity, a strtod-exact number scanner
// that does not allocate or depend on the locale for plain decimals, rounding to single precision
// and a record reader over the file's buffer.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "../byte_io.h"
#include "../number_backend.h"
#include "../platform.h"
#include "scope_state.h"

namespace wavio::detail {

inline bool fileIdentity(int fd, FileIdentity* out) {
    return platform::fileIdentity(fd, out);
}

// White space as the C library's number conversions skip it.
inline bool isCSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads one number at p exactly as strtod would (no leading white space is skipped here). The
// text must be NUL-terminated at end.
//
// Short decimals (at most 19 digits, a mantissa up to 2^53, a power of ten up to 22) take the
// exact path: mantissa and power are both exact doubles, so one multiplication or division
// rounds once and gives the correctly rounded value strtod gives. Other decimals go through
// the number layer's readNumber, also correctly rounded; hex forms and results out of range go to
// strtod. Returns the end of the number, or nullptr when p does not begin a number.
inline const char* scanNumberSlow(const char* p, const char* end, double* out) {
    const char* q = p;
    if (q < end && *q == '+') {
        ++q;
        if (q < end && (*q == '+' || *q == '-')) return nullptr;
    }
    const char* digits = (q < end && *q == '-') ? q + 1 : q;
    if (digits + 1 < end && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        char* e = nullptr;
        double v = platform::strtodC(p, &e);
        if (e == p) return nullptr;
        *out = v;
        return e;
    }
    double v;
    const char* stop = q;
    const ReadStatus status = readNumber(q, end, &v, &stop);
    if (status == ReadStatus::Invalid) return nullptr;
    if (status == ReadStatus::OutOfRange) {
        // Overflow or underflow: strtod's value (infinity, zero or the nearest subnormal).
        char* e = nullptr;
        *out = platform::strtodC(p, &e);
        return e;
    }
    *out = v;
    return stop;
}

inline bool isDecimalDigit(char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}

inline const char* scanNumber(const char* p, const char* end, double* out) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* q = p;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
    uint64_t m = 0;
    int nd = 0, exp10 = 0;
    for (; q < end && isDecimalDigit(*q); ++q, ++nd) m = m * 10 + static_cast<uint64_t>(*q - '0');
    if (nd == 1 && m == 0 && q < end && (*q == 'x' || *q == 'X'))
        return scanNumberSlow(p, end, out);
    if (q < end && *q == '.') {
        const char* f = ++q;
        for (; q < end && isDecimalDigit(*q); ++q, ++nd)
            m = m * 10 + static_cast<uint64_t>(*q - '0');
        exp10 = -static_cast<int>(q - f);
    }
    if (nd == 0 || nd > 19) return scanNumberSlow(p, end, out);
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char* e = q + 1;
        bool expNegative = false;
        if (e < end && (*e == '+' || *e == '-')) expNegative = *e++ == '-';
        if (e < end && isDecimalDigit(*e)) {  // else the 'e' is not part of the number
            int ev = 0;
            for (; e < end && isDecimalDigit(*e); ++e)
                if (ev < 100000) ev = ev * 10 + (*e - '0');
            exp10 += expNegative ? -ev : ev;
            q = e;
        }
    }
    if (m > (uint64_t{1} << 53) || exp10 < -22 || exp10 > 22) return scanNumberSlow(p, end, out);
    double v = static_cast<double>(m);
    v = exp10 < 0 ? v / kPow10[-exp10] : v * kPow10[exp10];
    *out = negative ? -v : v;
    return q;
}

// The nearest single-precision number, widened back to double. Values beyond the float range
// become infinities as an IEEE conversion would make them (the plain cast is undefined there).
inline double roundToSingle(double v) {
    constexpr double kHalfwayPastMax = 0x1.ffffffp127;  // FLT_MAX + half an ulp: rounds up
    if (v >= kHalfwayPastMax) return std::numeric_limits<double>::infinity();
    if (v <= -kHalfwayPastMax) return -std::numeric_limits<double>::infinity();
    return static_cast<double>(static_cast<float>(v));
}

// Hands up to count records of width bytes (width <= 8) to decode(bytes, records, firstIndex)
// straight from the file's buffer, in order. Returns the number of whole records delivered;
// fewer than count means the file ended (or a read failed) inside the curve.
template <typename Decode>
int64_t readRecords(File& file, int64_t count, std::size_t width, Decode&& decode) {
    int64_t done = 0;
    while (done < count) {
        std::size_t avail = 0;
        const unsigned char* p = file.buffered(&avail);
        if (p == nullptr) break;
        if (avail >= width) {
            int64_t whole = static_cast<int64_t>(avail / width);
            if (whole > count - done) whole = count - done;
            decode(p, whole, done);
            file.consume(static_cast<std::size_t>(whole) * width);
            done += whole;
        } else {
            unsigned char one[8];  // a record split across two buffer fills
            if (file.read(one, width) != width) break;
            decode(one, int64_t{1}, done);
            ++done;
        }
    }
    return done;
}

}  // namespace wavio::detail
