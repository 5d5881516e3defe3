#include "text_num.h"

#include <charconv>
#include <cstring>

#include "number_backend.h"
#include "platform.h"

namespace wavio::detail {

std::size_t formatExp3(char* out, double value, int width, int precision) {
    char tmp[40];
    std::size_t n = writeScientific(tmp, sizeof tmp, value, precision);
    const char* e = static_cast<const char*>(std::memchr(tmp, 'e', n));
    // The exponent gets its third digit; inf and nan have none.
    std::size_t head = e ? static_cast<std::size_t>(e + 2 - tmp) : n;  // mantissa, 'e', sign
    std::size_t zeros = e && n - head < 3 ? 3 - (n - head) : 0;
    // Right-aligned in the field, as printf does ("         inf" for %12.10e).
    std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
    std::size_t pad = n + zeros < w ? w - (n + zeros) : 0;
    std::memset(out, ' ', pad);
    std::size_t o = pad;
    std::memcpy(out + o, tmp, head);
    o += head;
    std::memset(out + o, '0', zeros);
    o += zeros;
    std::memcpy(out + o, tmp + head, n - head);
    return o + n - head;
}

std::size_t formatFixed(char* out, double value, int width, int precision) {
    char tmp[400];
    std::size_t n = writeFixed(tmp, sizeof tmp, value, precision);
    std::size_t pad = n < static_cast<std::size_t>(width) ? static_cast<std::size_t>(width) - n : 0;
    std::memset(out, ' ', pad);
    std::memcpy(out + pad, tmp, n);
    return pad + n;
}

std::size_t formatInt(char* out, long long value) {
    auto r = std::to_chars(out, out + 21, value);
    return static_cast<std::size_t>(r.ptr - out);
}

namespace {
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

std::size_t scanDouble(const char* begin, const char* end, double* out) {
    const char* p = begin;
    while (p < end && isSpace(*p)) ++p;
    if (p == end) return 0;
    const char* num = p;
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = *p == '-';
        ++p;
    }
    double v = 0.0;
    const char* numEnd = p;
    const ReadStatus status = readNumber(p, end, &v, &numEnd);
    // Hexadecimal, infinities, NaN and out-of-range values take the C library's path.
    bool plain = status == ReadStatus::Ok && !(numEnd - p == 1 && *p == '0' && numEnd < end &&
                                               (*numEnd == 'x' || *numEnd == 'X'));
    if (plain) {
        *out = neg ? -v : v;
        // The scan takes an exponent mark that no digits follow ("1.e", "1.5e+") as part of
        // the number it has read, so the next number starts after it.
        const char* q = numEnd;
        auto has = [&](char ch) { return std::memchr(p, ch, static_cast<std::size_t>(q - p)); };
        if (q < end && (*q == 'e' || *q == 'E') && !has('e') && !has('E') && !has('n') &&
            !has('N')) {
            ++q;
            if (q < end && (*q == '+' || *q == '-')) ++q;
        }
        return static_cast<std::size_t>(q - begin);
    }
    char buf[512];
    std::size_t len = static_cast<std::size_t>(end - num);
    if (len >= sizeof buf) len = sizeof buf - 1;
    std::memcpy(buf, num, len);
    buf[len] = '\0';
    char* stop = nullptr;
    double s = platform::strtodC(buf, &stop);
    if (stop == buf) return 0;
    *out = s;
    return static_cast<std::size_t>(num - begin) + static_cast<std::size_t>(stop - buf);
}

}  // namespace wavio::detail
