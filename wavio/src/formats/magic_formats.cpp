// The three MAGIC binary formats: save and load types 2, 3, 5; count-and-clock types 102, 103,
// 105.
//
//   offset  size      content
//   0       12        "MAGIC 1000" / "MAGIC 2000" / "MAGIC 2003", CR LF
//   12      2 + n     "#", digit n, byte count in n decimal digits (n <= 9)
//   ...     count     records back to back:
//                       1000: 5 bytes  float32 LE sample; byte 4 bit 0 = marker1, bit 1 = marker2
//                       2000: 2 bytes  LE word: bits 0-9 code = (s + 1) * 511 (0..1022),
//                                      bit 13 marker1, bit 14 marker2; read as c * (1/511) - 1
//                       2003: 3 bytes  LE code = (s + 1) * 32767 (0..65534); byte 2 = 1 when
//                                      either marker is set (read back as bit 0 / bit 1); read
//                                      as c * (1/32767) - 1
//                     A code is truncated, except that a sample at or above the value code
//                     c + 1 reads back as takes c + 1: see code() below.
//   ...               "CLOCK " clock as %12.10e with a three-digit exponent, LF
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "../format_table.h"
#include "../parallel_records.h"
#include "../state.h"
#include "../text_num.h"

namespace wavio::formats {

using detail::File;

namespace {

struct Variant {
    int32_t loadType;
    const char* id;
    std::size_t recordSize;
};
constexpr Variant kVariants[] = {
    {WAVIO_LOAD_MAGIC1000, "MAGIC 1000", 5},
    {WAVIO_LOAD_MAGIC2000, "MAGIC 2000", 2},
    {WAVIO_LOAD_MAGIC2003, "MAGIC 2003", 3},
};

const Variant* variantFor(int32_t type) {
    if (type > 100) type -= 100;
    for (const Variant& v : kVariants)
        if (v.loadType == type) return &v;
    return nullptr;
}

// The nearest doubles to 1/511 and 1/32767: reading multiplies by them.
constexpr double kInv511 = 1.0 / 511.0;
constexpr double kInv32767 = 1.0 / 32767.0;
static_assert(kInv511 == 0.0019569471624266144);
static_assert(kInv32767 == 3.051850947599719e-05);

// The samples the codes read back as. Rounding of the factor and of the subtraction puts many
// of them a little below the code's exact point c / scale - 1.
inline double magic2000Value(uint32_t c) {
    return static_cast<double>(c) * kInv511 - 1.0;
}
inline double magic2003Value(uint32_t c) {
    return static_cast<double>(c) * kInv32767 - 1.0;
}

// Code of a sample: (s + 1) * scale truncated toward zero and limited to 0..top, so that every
// value a code reads back as encodes to that code again. The value of code c + 1 can lie just
// below the point (c + 1) / scale - 1 where truncation reaches c + 1; a sample in that sliver,
// at or above the value c + 1 reads back as, takes c + 1. Every other sample keeps its
// truncated code, and a file loaded and saved again keeps every code. The limits are applied
// before the conversion, so NaN gives 0 and huge samples the top code.
template <double (*kValue)(uint32_t)>
inline uint32_t code(double s, double scale, uint32_t top) {
    double c = (s + 1.0) * scale;
    if (!(c > 0.0)) return 0;
    if (c >= static_cast<double>(top)) return top;
    const auto k = static_cast<uint32_t>(c);
    return s >= kValue(k + 1) ? k + 1 : k;  // k < top here
}

inline void encode(int32_t type, unsigned char* r, double s, int32_t m1, int32_t m2) {
    if (type == WAVIO_SAVE_MAGIC1000) {
        float f = static_cast<float>(s);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        r[0] = static_cast<unsigned char>(bits);
        r[1] = static_cast<unsigned char>(bits >> 8);
        r[2] = static_cast<unsigned char>(bits >> 16);
        r[3] = static_cast<unsigned char>(bits >> 24);
        r[4] = static_cast<unsigned char>((m1 != 0 ? 1 : 0) | (m2 != 0 ? 2 : 0));
    } else if (type == WAVIO_SAVE_MAGIC2000) {
        uint32_t w = code<magic2000Value>(s, 511.0, 1022) | (m1 != 0 ? 1u << 13 : 0) |
                     (m2 != 0 ? 1u << 14 : 0);
        r[0] = static_cast<unsigned char>(w);
        r[1] = static_cast<unsigned char>(w >> 8);
    } else {
        uint32_t c = code<magic2003Value>(s, 32767.0, 65534);
        r[0] = static_cast<unsigned char>(c);
        r[1] = static_cast<unsigned char>(c >> 8);
        r[2] = (m1 != 0 || m2 != 0) ? 1 : 0;
    }
}

template <int32_t kType>
void decodeRun(const unsigned char* p, std::size_t count, double* s, int32_t* m1, int32_t* m2);

inline void decode(int32_t type, const unsigned char* r, double* s, int32_t* m1, int32_t* m2) {
    if (type == WAVIO_LOAD_MAGIC1000) {
        uint32_t bits =
            uint32_t{r[0]} | uint32_t{r[1]} << 8 | uint32_t{r[2]} << 16 | uint32_t{r[3]} << 24;
        float f;
        std::memcpy(&f, &bits, 4);
        *s = f;
        *m1 = r[4] & 1;
        *m2 = (r[4] >> 1) & 1;
    } else if (type == WAVIO_LOAD_MAGIC2000) {
        uint32_t w = uint32_t{r[0]} | uint32_t{r[1]} << 8;
        *s = magic2000Value(w & 0x3FF);
        *m1 = (w >> 13) & 1;
        *m2 = (w >> 14) & 1;
    } else {
        uint32_t c = uint32_t{r[0]} | uint32_t{r[1]} << 8;
        *s = magic2003Value(c);
        *m1 = r[2] & 1;
        *m2 = (r[2] >> 1) & 1;
    }
}

// A run of whole records with the variant fixed at compile time, so the loop has no branch.
template <int32_t kType>
void decodeRun(const unsigned char* p, std::size_t count, double* s, int32_t* m1, int32_t* m2) {
    constexpr std::size_t rs = kType == WAVIO_LOAD_MAGIC1000   ? 5
                               : kType == WAVIO_LOAD_MAGIC2000 ? 2
                                                               : 3;
    for (std::size_t k = 0; k < count; ++k) decode(kType, p + k * rs, s + k, m1 + k, m2 + k);
}

// Byte count of the sample block, or -4 when the "#" header cannot be read. Leaves the file at
// the first record.
long readByteCount(File& file) {
    unsigned char buf[30];
    if (!file.seek(0, SEEK_SET)) return -4;
    std::size_t got = file.read(buf, sizeof buf);
    if (got == 0) return -4;
    long p = findBytes(buf, static_cast<long>(got), "#", 1);
    if (p < 0 || static_cast<std::size_t>(p) + 1 >= got) return -4;
    // The header must open the line after the first one, where the size query reads it: a
    // "#" inside the first line would make the two disagree on the count, and the host sizes
    // its arrays from the size query.
    const void* nl = std::memchr(buf, '\n', static_cast<std::size_t>(p));
    if (p == 0 || nl != buf + p - 1) return -4;
    long n = buf[p + 1] - '0';
    if (n < 0 || static_cast<std::size_t>(p + 2 + n) > got) return -4;
    if (!file.seek(p + 2 + n, SEEK_SET)) return -4;
    // "%d" over the n digit characters: white space, a sign, digits.
    const unsigned char* d = buf + p + 2;
    const unsigned char* e = d + n;
    while (d < e && (*d == ' ' || (*d >= '\t' && *d <= '\r'))) ++d;
    bool neg = false;
    if (d < e && (*d == '+' || *d == '-')) neg = *d++ == '-';
    if (d == e || *d < '0' || *d > '9') return -4;
    long long v = 0;
    while (d < e && *d >= '0' && *d <= '9') {
        v = v * 10 + (*d++ - '0');
        if (v > INT32_MAX) return -4;  // never more than 28 digits are read, but stay in range
    }
    return static_cast<long>(neg ? -v : v);
}

// The clock in the "CLOCK " trailer among the last 30 bytes, or -4.0.
double readClockTrailer(File& file) {
    char buf[31];
    if (!file.seek(-30, SEEK_END)) return -4.0;
    std::size_t got = file.read(buf, 30);
    if (got == 0) return -4.0;
    long p =
        findBytes(reinterpret_cast<const unsigned char*>(buf), static_cast<long>(got), "CLOCK ", 6);
    if (p < 0) return -4.0;
    double v = 0.0;
    if (detail::scanDouble(buf + p + 6, buf + got, &v) == 0) return -4.0;
    return v;
}

// Steps shared by the sample load and the count-and-clock load: identification, clock, count.
// The clock is the trailer's when that is a finite positive number, else 1.0e8 (no trailer,
// none that parses, 0 or less, NaN, an infinity or a number too large for a double). It is
// read once the identification matched, before the count; the callers store it for a load
// they go on with and for a broken count (4), never for a load they refuse (11).
int32_t openAndReadHeader(File& file, const Variant& v, const char* path, double* clock,
                          long* byteCount) {
    if (!file.open(path, File::Mode::Read)) return WAVIO_ERR_OPEN;
    if (!checkFileId(file, v.id)) return WAVIO_ERR_NOT_FORMAT;
    const double c = readClockTrailer(file);
    *clock = std::isfinite(c) && c > 0.0 ? c : 1.0e8;
    *byteCount = readByteCount(file);
    if (*byteCount < 0) return WAVIO_ERR_READ;
    return WAVIO_OK;
}

}  // namespace

long findBytes(const unsigned char* block, long length, const char* pattern, long m) {
    if (m <= 0) return -1;
    long k = 0;
    for (long j = 0; j < length; ++j) {
        if (block[j] == static_cast<unsigned char>(pattern[k])) {
            if (++k == m) return j - m + 1;
        } else {
            k = block[j] == static_cast<unsigned char>(pattern[0]) ? 1 : 0;
        }
    }
    return -1;
}

int32_t loadMagic(int32_t type, const char* path, WfmInfo* info, double* samples, int32_t* marker1,
                  int32_t* marker2, int32_t) {
    const Variant* v = variantFor(type);
    File file;
    long byteCount = 0;
    double clock = 1.0e8;
    int32_t r = openAndReadHeader(file, *v, path, &clock, &byteCount);
    if (r == WAVIO_ERR_READ) info->clock = clock;
    if (r != WAVIO_OK) return r;

    const std::size_t rs = v->recordSize;
    const long points = byteCount / static_cast<long>(rs);
    // More than the count the caller's arrays were sized from: not the file that was counted.
    // Refused as the identification test refuses, with the clock left at 1.0e8.
    if (points > detail::state().loadLimit) return WAVIO_ERR_NOT_FORMAT;
    info->clock = clock;
    long i = 0;
    // The whole records in the file go to the threads; the loop below takes what is left (a
    // record cut short by the end of the file and the points past it) as it would have.
    const int64_t start = file.tell();
    const int64_t whole = (file.size() - start) / static_cast<int64_t>(rs);
    const auto take = static_cast<std::size_t>(std::clamp<int64_t>(whole, 0, points));
    if (detail::splitRecords(take)) {
        auto run = [&](const unsigned char* p, std::size_t k, std::size_t at) {
            if (type == WAVIO_LOAD_MAGIC1000) {
                decodeRun<WAVIO_LOAD_MAGIC1000>(p, k, samples + at, marker1 + at, marker2 + at);
            } else if (type == WAVIO_LOAD_MAGIC2000) {
                decodeRun<WAVIO_LOAD_MAGIC2000>(p, k, samples + at, marker1 + at, marker2 + at);
            } else {
                decodeRun<WAVIO_LOAD_MAGIC2003>(p, k, samples + at, marker1 + at, marker2 + at);
            }
        };
        if (detail::decodeRecordsParallel(file, start, take, rs, run) &&
            file.seek(start + static_cast<int64_t>(take * rs), SEEK_SET)) {
            i = static_cast<long>(take);
        }  // else the file is still at the first record: the loop reads them all
    }
    while (i < points) {
        if (file.atEof()) return WAVIO_ERR_EOF;
        // Decode every whole record that lies in the buffer without copying it.
        std::size_t avail = 0;
        const unsigned char* p = file.buffered(&avail);
        std::size_t whole = avail / rs;
        if (whole > static_cast<std::size_t>(points - i))
            whole = static_cast<std::size_t>(points - i);
        if (whole > 0) {
            if (type == WAVIO_LOAD_MAGIC1000) {
                decodeRun<WAVIO_LOAD_MAGIC1000>(p, whole, samples + i, marker1 + i, marker2 + i);
            } else if (type == WAVIO_LOAD_MAGIC2000) {
                decodeRun<WAVIO_LOAD_MAGIC2000>(p, whole, samples + i, marker1 + i, marker2 + i);
            } else {
                decodeRun<WAVIO_LOAD_MAGIC2003>(p, whole, samples + i, marker1 + i, marker2 + i);
            }
            i += static_cast<long>(whole);
            file.consume(whole * rs);
            continue;
        }
        // A record across the buffer's end, or cut short by the end of the file. A read that
        // returns nothing, or fails inside the record, is a failed read (4); a record that the
        // file cannot hold whole is the end of the file (3). Either way it is not decoded, and
        // it and the points after it keep the caller's values.
        unsigned char rec[5] = {0, 0, 0, 0, 0};
        const std::size_t got = file.read(rec, rs);
        if (got == 0) return WAVIO_ERR_READ;
        if (got < rs) return file.readFailed() ? WAVIO_ERR_READ : WAVIO_ERR_EOF;
        decode(type, rec, &samples[i], &marker1[i], &marker2[i]);
        ++i;
    }
    return WAVIO_OK;
}

int32_t loadMagicCount(int32_t type, const char* path, WfmInfo* info, double*, int32_t*, int32_t*,
                       int32_t) {
    const Variant* v = variantFor(type);
    File file;
    long byteCount = 0;
    double clock = 1.0e8;
    int32_t r = openAndReadHeader(file, *v, path, &clock, &byteCount);
    if (r == WAVIO_OK || r == WAVIO_ERR_READ) info->clock = clock;
    if (r != WAVIO_OK) return r;
    info->pointCount = static_cast<int32_t>(byteCount / static_cast<long>(v->recordSize));
    return WAVIO_OK;
}

int32_t saveMagic(int32_t type, const char* path, const WfmInfo* info, const double* samples,
                  const int32_t* marker1, const int32_t* marker2) {
    const Variant* v = variantFor(type);
    const int32_t n = info->pointCount > 0 ? info->pointCount : 0;
    const std::size_t rs = v->recordSize;
    // The header states pointCount x record size as it is, a negative count included. Its
    // length is one digit: a longer byte count cannot be written readably.
    char digits[24];
    std::size_t nd = detail::formatInt(
        digits, static_cast<long long>(info->pointCount) * static_cast<long long>(rs));
    if (nd > 9) return WAVIO_ERR_WRITE;
    File file;
    // Type 5 never replaces an existing file.
    File::Mode mode = type == WAVIO_SAVE_MAGIC2003 ? File::Mode::WriteNew : File::Mode::Write;
    if (!file.open(path, mode)) return WAVIO_ERR_OPEN;

    char head[48];
    std::memcpy(head, v->id, 10);
    head[10] = '\r';
    head[11] = '\n';
    head[12] = '#';
    head[13] = static_cast<char>('0' + nd);
    std::memcpy(head + 14, digits, nd);
    if (!file.write(head, 14 + nd)) return WAVIO_ERR_WRITE;

    int32_t i = 0;
    if (detail::splitRecords(static_cast<std::size_t>(n))) {
        const bool ok = detail::writeRecordsParallel(
            file, 0, static_cast<std::size_t>(n), rs,
            [&](unsigned char* o, std::size_t at, std::size_t k) {
                for (std::size_t j = 0; j < k; ++j)
                    encode(type, o + j * rs, samples[at + j], marker1[at + j], marker2[at + j]);
            });
        if (!ok) return WAVIO_ERR_WRITE;
        i = n;
    }
    while (i < n) {
        // Records are laid straight into the write buffer, a buffer's worth at a time.
        std::size_t batch = File::kBufferSize / rs;
        if (batch > static_cast<std::size_t>(n - i)) batch = static_cast<std::size_t>(n - i);
        char* out = file.reserve(batch * rs);
        if (out == nullptr) return WAVIO_ERR_WRITE;
        auto* o = reinterpret_cast<unsigned char*>(out);
        for (std::size_t k = 0; k < batch; ++k, ++i)
            encode(type, o + k * rs, samples[i], marker1[i], marker2[i]);
        file.commit(batch * rs);
    }

    char tail[48];
    std::memcpy(tail, "CLOCK ", 6);
    std::size_t t = 6 + detail::formatExp3(tail + 6, info->clock, 12, 10);
    tail[t++] = '\n';
    if (!file.write(tail, t)) return WAVIO_ERR_WRITE;
    if (!file.close()) return WAVIO_ERR_WRITE;
    return WAVIO_OK;
}

}  // namespace wavio::formats
