// Raw little-endian samples and a column of a plain text table.
//
// Bytes are assembled and taken apart one by one, so the result is the same on every host byte
// order. Text numbers are read by the C++ library's from_chars where it has the floating-point
// forms (correctly rounded), else by strtod on a terminated copy.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#if __has_include(<charconv>)
#include <charconv>
#endif

#include "export.h"
#include "status.h"
#include "threads/thread_pool.h"

namespace waveops {

namespace {

// Converts between a waveform and two outside forms, packed binary samples and one column of
// delimited text. The binary calls handle samples in parallel, since each has its own fixed place
// in the bytes. Text takes two passes: wopColumnScan finds the separator, the header lines and the
// row count, which lets the caller size the arrays, and wopColumnRead then stores the values and
// fails if the text does not match. Both passes split and parse lines with the same helpers, so
// they agree on what a row is.
constexpr size_t kChunk = 1 << 16;

// 0 marks an unknown encoding; callers test for it before they divide by the size.
int32_t rawSize(int32_t encoding) {
    switch (encoding) {
        case WOP_RAW_F32:
            return 4;
        case WOP_RAW_F64:
            return 8;
        case WOP_RAW_I16:
            return 2;
        default:
            return 0;
    }
}

// Neither outside form carries markers, so those left from earlier contents are cleared for the n
// points read.
void zeroMarkers(WopWave* w, int64_t n) {
    if (w->marker1) std::memset(w->marker1, 0, static_cast<size_t>(n) * sizeof(int32_t));
    if (w->marker2) std::memset(w->marker2, 0, static_cast<size_t>(n) * sizeof(int32_t));
}

// A number that fills the whole field [p, end) (spaces around it allowed), or false.
bool parseNumber(const char* p, const char* end, double* out) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    while (end > p && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) --end;
    // One pair of quotes is taken off, with the spaces just inside it: " 1.5 " in quotes reads as
    // 1.5. The length test keeps a lone quote from counting as both ends.
    if (end - p >= 2 && *p == '"' && end[-1] == '"') {
        ++p;
        --end;
        while (p < end && *p == ' ') ++p;
        while (end > p && end[-1] == ' ') --end;
    }
    // from_chars does not accept a leading plus sign, so it is dropped first.
    if (p < end && *p == '+') ++p;
    if (p == end) return false;
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    const auto r = std::from_chars(p, end, *out, std::chars_format::general);
    // The number must reach the end of the field: 12abc stops after 12 and is refused. A value
    // outside the range of a double sets ec and is refused too.
    return r.ec == std::errc() && r.ptr == end;
#else
    // The field is followed by more text, not by a terminator, so strtod gets a bounded copy; 400
    // characters plus the terminator fill buf exactly.
    const size_t len = static_cast<size_t>(end - p);
    if (len > 400) return false;
    char buf[401];
    std::memcpy(buf, p, len);
    buf[len] = '\0';
    // strtod takes hexadecimal numbers and leading spaces; the other reader does not.
    for (size_t i = 0; i < len; ++i)
        if (buf[i] == 'x' || buf[i] == 'X' || buf[i] == ' ') return false;
    char* stop = nullptr;
    *out = std::strtod(buf, &stop);
    return stop == buf + len;
#endif
}

// Field `column` (1-based) of the line [p, end) split by sep (' ' = runs of spaces and tabs).
// Returns false when the line has fewer fields; *fields gets the number of fields seen.
bool fieldOf(const char* p, const char* end, int32_t sep, int32_t column, const char** fb,
             const char** fe, int32_t* fields) {
    int32_t index = 0;
    if (sep == ' ') {
        const char* q = p;
        bool found = false;
        while (q < end) {
            while (q < end && (*q == ' ' || *q == '\t' || *q == '\r')) ++q;
            // Spaces at the end of the line lead here and do not count as another field.
            if (q == end) break;
            const char* s = q;
            while (q < end && *q != ' ' && *q != '\t' && *q != '\r') ++q;
            // The loop goes on after the wanted field is found, because *fields must give the
            // total for the line.
            ++index;
            if (index == column) {
                *fb = s;
                *fe = q;
                found = true;
            }
        }
        *fields = index;
        return found;
    }
    const char* s = p;
    bool found = false;
    bool quoted = false;
    for (const char* q = p;; ++q) {
        // A separator between quotes does not split: with ';' as separator, "a;b";2 has two
        // fields. A doubled quote flips the state twice and so changes nothing.
        if (q < end && *q == '"') quoted = !quoted;
        // The end is tested before *q is read, and it closes the last field even if that is empty:
        // 1,2, has three fields.
        if (q == end || (*q == sep && !quoted)) {
            ++index;
            if (index == column) {
                *fb = s;
                *fe = q;
                found = true;
            }
            if (q == end) break;
            s = q + 1;
        }
    }
    *fields = index;
    return found;
}

// The carriage return counts as blank because lines are cut at the LF, which leaves it behind in
// files with CR LF endings.
bool blankLine(const char* p, const char* end) {
    for (; p < end; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r') return false;
    return true;
}

// The order matters: a comma may be a decimal sign in a table split by semicolons, so 1,5;2,5 has
// to be split at the ';'.
int32_t detectSeparator(const char* p, const char* end) {
    if (std::memchr(p, '\t', static_cast<size_t>(end - p))) return '\t';
    if (std::memchr(p, ';', static_cast<size_t>(end - p))) return ';';
    if (std::memchr(p, ',', static_cast<size_t>(end - p))) return ',';
    return ' ';
}

// Cuts the quoted text at 60 bytes, so one long line does not flood the failure detail.
std::string shown(const char* p, const char* end) {
    std::string s(p, static_cast<size_t>(std::min<ptrdiff_t>(end - p, 60)));
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// Calls line(begin, end, number) for each line (without its LF) until it returns false.
template <class F>
void eachLine(const char* text, int64_t length, F&& line) {
    const char* p = text;
    const char* stop = text + length;
    int64_t number = 0;
    // A last line without an LF is still delivered, while an LF at the very end starts no further
    // line: both "a LF b" and "a LF b LF" give two.
    while (p < stop) {
        const char* nl =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(stop - p)));
        const char* e = nl ? nl : stop;
        ++number;
        if (!line(p, e, number)) return;
        p = nl ? nl + 1 : stop;
    }
}

}  // namespace

}  // namespace waveops

using namespace waveops;

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopRawLength(int64_t byteCount, int32_t encoding,
                                                 int64_t* count) {
    clearDetail();
    const int32_t size = rawSize(encoding);
    if (size == 0) return fail(WOP_E_ARGUMENT, "unknown raw encoding " + std::to_string(encoding));
    if (count == nullptr || byteCount < 0)
        return fail(WOP_E_ARGUMENT, "count is null or the byte count negative");
    // A cut-off value is refused, not dropped: 10 bytes are no whole number of 4-byte values,
    // while 12 bytes make 3.
    if (byteCount % size != 0)
        return fail(WOP_E_FORMAT, std::to_string(byteCount) + " bytes are not a whole number of " +
                                      std::to_string(size) + "-byte values");
    *count = byteCount / size;
    return WOP_OK;
}

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopRawDecode(const void* bytes, int64_t byteCount,
                                                 int32_t encoding, WopWave* out) {
    int64_t n = 0;
    // Also clears the detail and checks the encoding, so the branches below can treat the last
    // case as F64.
    if (const int32_t rc = wopRawLength(byteCount, encoding, &n); rc != WOP_OK) return rc;
    if (out == nullptr || (n > 0 && (bytes == nullptr || out->samples == nullptr)))
        return fail(WOP_E_ARGUMENT, "a pointer is null");
    if (out->capacity < n)
        return fail(WOP_E_CAPACITY, "the data holds " + std::to_string(n) + " points, the output " +
                                        std::to_string(out->capacity));
    const auto* b = static_cast<const unsigned char*>(bytes);
    double* s = out->samples;
    wavekit::threads::parallelFor(static_cast<size_t>(n), kChunk, [&](size_t lo, size_t hi) {
        for (size_t i = lo; i < hi; ++i) {
            if (encoding == WOP_RAW_I16) {
                // The low byte comes first: bytes 00 80 (hex) make 8000, which as a signed value
                // is -32768 and decodes to -1.0. The largest result is 32767/32768, just below 1.
                const auto c = static_cast<int16_t>(
                    static_cast<uint16_t>(b[2 * i] | (static_cast<unsigned>(b[2 * i + 1]) << 8)));
                s[i] = static_cast<double>(c) / 32768.0;
            } else if (encoding == WOP_RAW_F32) {
                uint32_t u = 0;
                // Starts at the highest byte, which lies last in little-endian data, and shifts it
                // up as the lower ones follow.
                for (int k = 3; k >= 0; --k) u = (u << 8) | b[4 * i + static_cast<size_t>(k)];
                float f;
                // Copying the bits is the defined way to read an integer's pattern as a float; a
                // pointer cast would break the aliasing rules.
                std::memcpy(&f, &u, 4);
                s[i] = static_cast<double>(f);
            } else {
                uint64_t u = 0;
                for (int k = 7; k >= 0; --k) u = (u << 8) | b[8 * i + static_cast<size_t>(k)];
                std::memcpy(&s[i], &u, 8);
            }
        }
    });
    zeroMarkers(out, n);
    out->count = n;
    return WOP_OK;
}

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopRawEncode(const WopWave* in, int32_t encoding, void* bytes,
                                                 int64_t byteCapacity, int64_t* limited) {
    clearDetail();
    const int32_t size = rawSize(encoding);
    if (size == 0) return fail(WOP_E_ARGUMENT, "unknown raw encoding " + std::to_string(encoding));
    if (in == nullptr || in->count < 0 || (in->count > 0 && (in->samples == nullptr || !bytes)))
        return fail(WOP_E_ARGUMENT, "a pointer is null or the count negative");
    const int64_t n = in->count;
    if (n > INT64_MAX / size || byteCapacity < n * size)
        return fail(WOP_E_CAPACITY, std::to_string(n) + " points take " + std::to_string(n * size) +
                                        " bytes, the buffer holds " + std::to_string(byteCapacity));
    auto* b = static_cast<unsigned char*>(bytes);
    const double* s = in->samples;
    const size_t blocks = (static_cast<size_t>(n) + kChunk - 1) / kChunk;
    std::vector<int64_t> counts(blocks, 0);
    wavekit::threads::parallelFor(blocks, 1, [&](size_t lo, size_t hi) {
        for (size_t blk = lo; blk < hi; ++blk) {
            // Counted in a local and stored once per block, so threads do not share a counter.
            int64_t lim = 0;
            const size_t end = std::min(static_cast<size_t>(n), (blk + 1) * kChunk);
            for (size_t i = blk * kChunk; i < end; ++i) {
                if (encoding == WOP_RAW_I16) {
                    // Rounds to the nearest step with halves going up: 2.5 becomes 3 and -2.5
                    // becomes -2. A sample of 1.0 gives 32768, one step too many, and is limited
                    // to 32767.
                    const double c = std::floor(s[i] * 32768.0 + 0.5);
                    int32_t v;
                    // NaN must be caught first: both comparisons below are false for it, and
                    // converting it to an integer is undefined.
                    if (std::isnan(c)) {
                        v = 0;
                        ++lim;
                    } else if (c < -32768.0) {
                        v = -32768;
                        ++lim;
                    } else if (c > 32767.0) {
                        v = 32767;
                        ++lim;
                    } else {
                        v = static_cast<int32_t>(c);
                    }
                    // The conversion wraps modulo 65536, giving two's complement: -1 becomes FFFF
                    // (hex).
                    const auto u = static_cast<uint16_t>(v);
                    b[2 * i] = static_cast<unsigned char>(u);
                    b[2 * i + 1] = static_cast<unsigned char>(u >> 8);
                } else if (encoding == WOP_RAW_F32) {
                    const auto f = static_cast<float>(s[i]);
                    uint32_t u;
                    std::memcpy(&u, &f, 4);
                    for (int k = 0; k < 4; ++k)
                        b[4 * i + static_cast<size_t>(k)] =
                            static_cast<unsigned char>(u >> (8 * k));
                } else {
                    // The bit pattern is stored unchanged, so F64 samples survive encoding and
                    // decoding exactly.
                    uint64_t u;
                    std::memcpy(&u, &s[i], 8);
                    for (int k = 0; k < 8; ++k)
                        b[8 * i + static_cast<size_t>(k)] =
                            static_cast<unsigned char>(u >> (8 * k));
                }
            }
            counts[blk] = lim;
        }
    });
    // The total can differ from 0 for I16 alone; the two floating-point encodings do not count.
    if (limited) {
        int64_t t = 0;
        for (int64_t c : counts) t += c;
        *limited = t;
    }
    return WOP_OK;
}

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopColumnScan(const char* text, int64_t length, int32_t column,
                                                  int32_t separator, WopColumnInfo* info) {
    clearDetail();
    if (info == nullptr || length < 0 || (length > 0 && text == nullptr))
        return fail(WOP_E_ARGUMENT, "a pointer is null or the length negative");
    if (column < 1)
        return fail(WOP_E_ARGUMENT, "columns count from 1, not " + std::to_string(column));
    if (separator != 0 && separator != '\t' && separator != ';' && separator != ',' &&
        separator != ' ')
        return fail(WOP_E_ARGUMENT, "the separator must be a tab, ';', ',' or ' '");
    // A separator of 0 asks for detection; one that was given is kept for the whole text.
    WopColumnInfo r{0, 0, separator, 0, 0};
    int64_t header = 0;
    int32_t rc = WOP_OK;
    bool inData = false;
    eachLine(text, length, [&](const char* p, const char* e, int64_t number) {
        // A blank line before the data counts as a header line, so that headerLines stays a line
        // number; later ones are skipped.
        if (blankLine(p, e)) {
            if (!inData) ++header;
            return true;
        }
        // Until data begins, each line is judged by its own separator, so a title containing
        // commas does not settle the choice; the first data line does.
        const int32_t sep = r.separator != 0 ? r.separator : detectSeparator(p, e);
        const char *fb = nullptr, *fe = nullptr;
        int32_t fields = 0;
        double v = 0;
        const bool has = fieldOf(p, e, sep, column, &fb, &fe, &fields);
        const bool numeric = has && parseNumber(fb, fe, &v);
        // The first line with a number in the wanted field starts the data. From then on a missing
        // or unreadable field is an error, no longer a header.
        if (!inData) {
            if (!numeric) {
                ++header;
                return true;
            }
            inData = true;
            r.separator = sep;
            r.columns = fields;
        }
        if (!has) {
            rc = fail(WOP_E_FORMAT, "line " + std::to_string(number) + " ('" + shown(p, e) +
                                        "') has " + std::to_string(fields) + " fields, not " +
                                        std::to_string(column));
            return false;
        }
        if (!numeric) {
            rc = fail(WOP_E_FORMAT, "line " + std::to_string(number) + ": field " +
                                        std::to_string(column) + " ('" + shown(fb, fe) +
                                        "') is not a number");
            return false;
        }
        ++r.rows;
        return true;
    });
    if (rc != WOP_OK) return rc;
    if (!inData)
        return fail(WOP_E_FORMAT, "no line holds a number in field " + std::to_string(column));
    // Lines are counted in 64 bits but reported in 32, so the count is tested before it is
    // narrowed.
    if (header > INT32_MAX) return fail(WOP_E_FORMAT, "too many header lines");
    r.headerLines = static_cast<int32_t>(header);
    *info = r;
    return WOP_OK;
}

// Expects the text and column that the description was made from; a failed read can leave some
// samples written, but count and markers change on success alone.
WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopColumnRead(const char* text, int64_t length, int32_t column,
                                                  const WopColumnInfo* info, WopWave* out) {
    clearDetail();
    if (info == nullptr || out == nullptr || length < 0 || (length > 0 && text == nullptr))
        return fail(WOP_E_ARGUMENT, "a pointer is null or the length negative");
    if (column < 1)
        return fail(WOP_E_ARGUMENT, "columns count from 1, not " + std::to_string(column));
    if (info->rows < 0 || info->headerLines < 0)
        return fail(WOP_E_ARGUMENT, "the column description is not one wopColumnScan made");
    if (info->rows > 0 && out->samples == nullptr)
        return fail(WOP_E_ARGUMENT, "the sample array is null");
    if (out->capacity < info->rows)
        return fail(WOP_E_CAPACITY, "the column has " + std::to_string(info->rows) +
                                        " points, the output holds " +
                                        std::to_string(out->capacity));
    int64_t i = 0;
    int32_t rc = WOP_OK;
    eachLine(text, length, [&](const char* p, const char* e, int64_t number) {
        // Line numbers include blank lines, just as the scan counted them in the header, so the
        // two passes skip the same lines.
        if (number <= info->headerLines || blankLine(p, e)) return true;
        const char *fb = nullptr, *fe = nullptr;
        int32_t fields = 0;
        double v = 0;
        // The row limit is tested first: capacity was checked against info->rows, so a further row
        // would be written past what was checked.
        if (i >= info->rows || !fieldOf(p, e, info->separator, column, &fb, &fe, &fields) ||
            !parseNumber(fb, fe, &v)) {
            rc = fail(WOP_E_FORMAT, "line " + std::to_string(number) +
                                        " does not match the column's description");
            return false;
        }
        out->samples[i++] = v;
        return true;
    });
    if (rc != WOP_OK) return rc;
    // Catches a text with fewer rows than described; too many were refused inside the loop.
    if (i != info->rows)
        return fail(WOP_E_FORMAT, "the text holds " + std::to_string(i) + " rows, not " +
                                      std::to_string(info->rows));
    zeroMarkers(out, i);
    out->count = i;
    return WOP_OK;
}
