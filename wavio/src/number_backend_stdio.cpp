// Number conversions through the C library, for C++ libraries without the floating-point
// std::to_chars/std::from_chars. snprintf and strtod are correctly rounded (glibc, musl), so the
// bytes and doubles are those of the std::charconv unit; only the scan of the grammar is ours.
#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "number_backend.h"

namespace wavio::detail {

namespace {

locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

std::size_t print(char* out, std::size_t cap, const char* format, double value, int precision) {
    // The widest fixed result of a double is about 310 digits plus the precision.
    char tmp[400 + 64];
    if (precision < 0) precision = 6;
    if (precision > 64) precision = 64;
    int n = std::snprintf(tmp, sizeof tmp, format, precision, value);
    if (n < 0) return 0;
    std::size_t len =
        static_cast<std::size_t>(n) < sizeof tmp ? static_cast<std::size_t>(n) : sizeof tmp - 1;
    if (len > cap) len = cap;
    std::memcpy(out, tmp, len);
    return len;
}

bool isDigit(char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithWord(const char* p, const char* last, const char* word) {
    for (; *word; ++word, ++p)
        if (p == last || lower(*p) != *word) return false;
    return true;
}

}  // namespace

std::size_t writeScientific(char* out, std::size_t cap, double value, int precision) {
    return print(out, cap, "%.*e", value, precision);
}

std::size_t writeFixed(char* out, std::size_t cap, double value, int precision) {
    return print(out, cap, "%.*f", value, precision);
}

ReadStatus readNumber(const char* first, const char* last, double* value, const char** stop) {
    *stop = first;
    const char* p = first;
    const bool negative = p < last && *p == '-';
    if (negative) ++p;
    // Infinity and NaN.
    if (p < last && (lower(*p) == 'i' || lower(*p) == 'n')) {
        if (startsWithWord(p, last, "inf")) {
            const char* e = startsWithWord(p, last, "infinity") ? p + 8 : p + 3;
            *value = negative ? -HUGE_VAL : HUGE_VAL;
            *stop = e;
            return ReadStatus::Ok;
        }
        if (startsWithWord(p, last, "nan")) {
            const char* e = p + 3;
            // "nan(chars)" when the parenthesis closes over letters, digits and '_'.
            if (e < last && *e == '(') {
                const char* q = e + 1;
                while (q < last &&
                       (isDigit(*q) || (lower(*q) >= 'a' && lower(*q) <= 'z') || *q == '_'))
                    ++q;
                if (q < last && *q == ')') e = q + 1;
            }
            *value = negative ? -std::nan("") : std::nan("");
            *stop = e;
            return ReadStatus::Ok;
        }
        return ReadStatus::Invalid;
    }
    // Decimal: digits, point, digits (one digit at least), then an exponent only when it has
    // digits.
    const char* q = p;
    bool nonZero = false;
    std::size_t digits = 0;
    for (; q < last && isDigit(*q); ++q, ++digits) nonZero |= *q != '0';
    if (q < last && *q == '.') {
        ++q;
        for (; q < last && isDigit(*q); ++q, ++digits) nonZero |= *q != '0';
    }
    if (digits == 0) return ReadStatus::Invalid;
    if (q < last && (*q == 'e' || *q == 'E')) {
        const char* e = q + 1;
        if (e < last && (*e == '+' || *e == '-')) ++e;
        if (e < last && isDigit(*e)) {
            while (e < last && isDigit(*e)) ++e;
            q = e;
        }
    }
    // strtod wants a terminated copy of exactly the number.
    const std::size_t len = static_cast<std::size_t>(q - first);
    char small[128];
    std::string large;
    char* text = small;
    if (len >= sizeof small) {
        large.assign(first, len);
        text = large.data();
    } else {
        std::memcpy(small, first, len);
        small[len] = '\0';
    }
    const double v = strtod_l(text, nullptr, cLocale());
    *stop = q;
    if (std::isinf(v) || (v == 0 && nonZero)) return ReadStatus::OutOfRange;
    *value = v;
    return ReadStatus::Ok;
}

}  // namespace wavio::detail
