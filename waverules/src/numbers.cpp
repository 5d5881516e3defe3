#include "numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rules {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

const char* scanNumber(const char* p, const char* end, bool* integer) {
    if (p < end && (*p == '+' || *p == '-')) ++p;
    int digits = 0;
    bool point = false;
    for (; p < end; ++p) {
        if (isDigit(*p)) {
            ++digits;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // "5." and ".5" have a digit and pass; a lone sign or point does not.
    if (digits == 0) return nullptr;
    bool exponent = false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < end && (*q == '+' || *q == '-')) ++q;
        // An unfinished exponent spoils the whole number: "1e" and "2e+" give nullptr, not the end
        // of the "1" or "2".
        if (q == end || !isDigit(*q)) return nullptr;
        while (q < end && isDigit(*q)) ++q;
        p = q;
        exponent = true;
    }
    if (integer) *integer = !point && !exponent;
    return p;
}

bool isDecimalNumber(std::string_view s, bool* integer) {
    const char* end = s.data() + s.size();
    bool whole = false;
    // scanNumber's nullptr differs from end too, so one comparison refuses both bad text and
    // trailing characters. *integer is left alone on failure.
    if (s.empty() || scanNumber(s.data(), end, &whole) != end) return false;
    if (integer) *integer = whole;
    return true;
}

// Plain decimals of up to 15 significant digits (what the formats write) are the exact quotient
// m / 10^e, which is the correctly rounded value; others go through strtod.
double toDouble(std::string_view field) {
    const char* p = field.data();
    const char* end = p + field.size();
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    uint64_t m = 0;
    int digits = 0, frac = 0;
    bool point = false, plain = true;
    for (; p < end; ++p) {
        if (isDigit(*p)) {
            m = m * 10 + static_cast<uint64_t>(*p - '0');
            // Leading zeros do not count as significant: "0.00125" gives m = 125, digits = 3, frac
            // = 5, and so 125 / 1e5.
            if (m != 0) ++digits;
            if (point) ++frac;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            plain = false;  // an exponent
            break;
        }
    }
    if (plain && digits <= 15 && frac <= 22) {
        const double v = static_cast<double>(m) / kPow10[frac];
        return negative ? -v : v;
    }
    // A field of a line the text formats read whole is at most 254 characters long.
    char buf[256];
    const std::size_t n = std::min(field.size(), sizeof buf - 1);
    std::memcpy(buf, field.data(), n);
    // strtod needs a terminator, which a string_view does not promise, hence the copy.
    buf[n] = '\0';
    return std::strtod(buf, nullptr);
}

std::string formatNumber(double value) {
    char buf[40] = {};
    // Negative zero is printed as "0". Infinity fails the 1e15 bound and goes on to the loop.
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", value == 0 ? 0.0 : value);
        return buf;
    }
    // Seventeen digits identify every double, so a finite value always finds a match: 1234567.5
    // fails at 6 and 7 digits and is written in full at 8. NaN equals nothing and simply runs the
    // loop out.
    for (int precision = 6; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, value);
        if (std::strtod(buf, nullptr) == value) break;
    }
    return buf;
}

std::string formatSi(double value, std::string_view unit) {
    static constexpr struct {
        double scale;
        const char* prefix;
    } kSteps[] = {{1e12, "T"}, {1e9, "G"},  {1e6, "M"},  {1e3, "k"},  {1, ""},
                  {1e-3, "m"}, {1e-6, "u"}, {1e-9, "n"}, {1e-12, "p"}};
    char buf[64] = {};
    const std::string u(unit);
    if (value == 0 || !std::isfinite(value)) {
        std::snprintf(buf, sizeof buf, "%g %s", value, u.c_str());
        return buf;
    }
    const double mag = std::fabs(value);
    double scale = 1e-12;
    const char* prefix = "p";
    for (const auto& s : kSteps) {
        // The slack keeps values that round up out of the smaller unit: 999999.95 becomes "1 M",
        // not "1000 k". Magnitudes below every step stay in "p".
        if (mag >= s.scale * 0.9999999) {
            scale = s.scale;
            prefix = s.prefix;
            break;
        }
    }
    std::snprintf(buf, sizeof buf, "%.6g %s%s", value / scale, prefix, u.c_str());
    return buf;
}

}  // namespace rules
