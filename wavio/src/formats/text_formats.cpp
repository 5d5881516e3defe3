// Plain-text waveform formats, load and save types 0 and 1.
//
//   line 1      "#CLOCK=%12.10e"   clock, exponent with three digits: #CLOCK=1.0000000000e+008
//   line 2      "#SIZE=%ld"        point count
//   line 3..    type 0: "%11.9f,%1ld,%1ld"  sample, marker1, marker2
//               type 1: "%d,%1ld,%1ld"      code, marker1, marker2; code = (sample + 1) * full,
//                                           full = 2^(sampleBits - 1) - 1
// Every written line ends with CR LF. The readers take any separators: cleanNumberText blanks
// all that is not part of a number, and lines 1 and 2 are skipped by the caller's skipLines.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../format_table.h"
#include "../ordered_pipeline.h"
#include "../parallel.h"
#include "../text_num.h"
#include "../text_regions.h"

namespace wavio::formats {

using detail::File;

namespace {

constexpr std::size_t kLineMax = 254;  // characters taken by one line read
constexpr char kPadding[] = "\t0\t0\t0";

bool isNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Integer scale of type 1: 2^(bits - 1) - 1 in 32-bit arithmetic. Bits outside 2..32 make no
// sense (the scale would be 0 or wrap), so both directions refuse them with 10.
bool validBits(int32_t bits) {
    return bits >= 2 && bits <= 32;
}
int64_t fullScale(int32_t bits) {
    uint32_t one = 1u << ((bits - 1) % 32);
    return static_cast<int32_t>(one - 1u);
}

// The sample of type 1 that a code read as the number a gives.
inline double codeValue(double a, double full) {
    return a / full - 1.0;
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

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

// One point's line, as both save types write it.
struct LineFormat {
    bool integer;  // type 1
    int64_t full;  // its scale
};

// A line is at most: 350 digits of a huge fixed-point sample (or 20 of a code), two markers of
// 11 characters, separators and CR LF.
constexpr std::size_t kMaxLine = 420;

inline std::size_t formatLine(char* out, const LineFormat& f, double sample, int32_t m1,
                              int32_t m2) {
    std::size_t o;
    if (f.integer) {
        // Truncation toward zero, then limited to 0..2 * full. The limits are applied in
        // double first so that huge or NaN samples cannot overflow the conversion. So that
        // every value a code reads back as (codeValue) encodes to that code again, a sample at
        // or above the value of code c + 1 takes c + 1: that value can lie just below the point
        // where truncation reaches c + 1. Every other sample keeps its truncated code.
        const double full = static_cast<double>(f.full);
        double c = (sample + 1.0) * full;
        int64_t code;
        if (!(c > 0.0)) {
            code = 0;
        } else if (c >= static_cast<double>(2 * f.full)) {
            code = 2 * f.full;
        } else {
            code = static_cast<int64_t>(c);
            if (sample >= codeValue(static_cast<double>(code + 1), full)) ++code;
        }
        o = detail::formatInt(out, code);
    } else {
        o = detail::formatFixed(out, sample, 11, 9);
    }
    out[o++] = ',';
    o += detail::formatInt(out + o, m1);
    out[o++] = ',';
    o += detail::formatInt(out + o, m2);
    out[o++] = '\r';
    out[o++] = '\n';
    return o;
}

// Lines of points [begin, end) straight into the file's buffer. False once a write failed.
bool writeLines(File& file, const LineFormat& f, std::size_t begin, std::size_t end,
                const double* samples, const int32_t* marker1, const int32_t* marker2) {
    for (std::size_t i = begin; i < end; ++i) {
        char* out = file.reserve(kMaxLine);
        if (out == nullptr) return false;
        file.commit(formatLine(out, f, samples[i], marker1[i], marker2[i]));
    }
    return true;
}

// Below this many points a save runs on the calling thread alone: starting the others costs
// more than formatting.
constexpr int32_t kParallelSaveMin = 50000;
constexpr std::size_t kSaveChunkPoints = 8192;

// Text of one chunk of points, formatted off the file. Grows when huge samples need it; a
// chunk whose memory could not be had is left to the writer, which formats it into the file.
struct TextBlock {
    char* data = nullptr;
    std::size_t cap = 0, len = 0;
    std::size_t begin = 0, end = 0;  // its points
    bool failed = false;
    ~TextBlock() { std::free(data); }

    void format(const LineFormat& f, const double* samples, const int32_t* marker1,
                const int32_t* marker2) {
        len = 0;
        failed = false;
        for (std::size_t i = begin; i < end; ++i) {
            if (cap - len < kMaxLine) {
                std::size_t want = cap == 0 ? (end - begin) * 16 + kMaxLine : cap * 2;
                char* grown = static_cast<char*>(std::realloc(data, want));
                if (grown == nullptr) {
                    failed = true;
                    return;
                }
                data = grown;
                cap = want;
            }
            len += formatLine(data + len, f, samples[i], marker1[i], marker2[i]);
        }
    }
};

// Chunks of points are formatted on all threads into a ring of blocks and written in order.
bool saveLinesParallel(File& file, const LineFormat& f, std::size_t n, const double* samples,
                       const int32_t* marker1, const int32_t* marker2) {
    const std::size_t chunks = (n + kSaveChunkPoints - 1) / kSaveChunkPoints;
    const std::size_t ring = std::min<std::size_t>(chunks, detail::fileThreadCount() * 4);
    std::vector<TextBlock> blocks(ring);
    return detail::orderedPipeline(
        chunks, blocks.data(), ring,
        [&](std::size_t k, TextBlock& b) {
            b.begin = k * kSaveChunkPoints;
            b.end = std::min(n, b.begin + kSaveChunkPoints);
            b.format(f, samples, marker1, marker2);
        },
        [&](std::size_t, const TextBlock& b) {
            return b.failed ? writeLines(file, f, b.begin, b.end, samples, marker1, marker2)
                            : file.write(b.data, b.len);
        });
}

// One line read (len characters and a terminator in a buffer with room for kPadding after
// them) into its point.
void parseLine(char* line, std::size_t len, bool integer, double full, double* sample, int32_t* m1,
               int32_t* m2) {
    bool b, c;
    double a;
    if (parsePlainLine(line, line + len, &a, &b, &c)) {
        *sample = integer ? codeValue(a, full) : a;
        *m1 = b ? 1 : 0;
        *m2 = c ? 1 : 0;
        return;
    }
    // Short lines find zeros for the missing numbers. A line with a zero byte ends there, as it
    // would for any C string routine.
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
    *sample = integer ? codeValue(v[0], full) : v[0];
    *m1 = v[1] != 0.0 ? 1 : 0;
    *m2 = v[2] != 0.0 ? 1 : 0;
}

// Files from this size on are loaded on all threads.
constexpr std::size_t kParallelLoadMin = std::size_t{1} << 20;

// The load on all threads, over the part of the file that can hold the lines it reads: every
// piece ends within 254 bytes of the previous one. The part is cut into blocks; a block's
// region begins after the first line feed in it (the first block's at 0) and ends after the
// first line feed at or past the block's end, so regions hold whole lines and a block without
// a line feed has none. One pass counts each region's pieces, the second reads the region
// again and parses its pieces under their numbers. The stop conditions follow from the bytes:
// reading stops at piece P (the number of pieces) with 3 when the last piece ended the file
// without a line feed and short of 254 characters (that read met the end), else 4. False when
// the file is small or a read came short: the caller then reads it the one-thread way.
bool loadLinesParallel(const File& file, bool integer, double full, int32_t skipLines, int32_t n,
                       double* samples, int32_t* marker1, int32_t* marker2, int32_t* result) {
    const int64_t fileSize = file.size();
    if (fileSize < static_cast<int64_t>(kParallelLoadMin)) return false;
    const int64_t skip = skipLines > 0 ? skipLines : 0;
    const int64_t need = skip + n;
    const int64_t bound = need * static_cast<int64_t>(kLineMax);
    const auto size = static_cast<std::size_t>(fileSize < bound ? fileSize : bound);
    if (size < kParallelLoadMin) return false;

    const detail::BlockRegions split{0, size, detail::regionBlock(size)};
    const std::size_t blocks = split.count();
    struct Region {
        std::size_t begin = 0, end = 0;  // empty when equal
        std::size_t tail = 0;            // bytes after its last line feed
        int64_t first = 0;               // its pieces, then the number of its first piece
    };
    std::vector<Region> rs(blocks);
    std::atomic<bool> ok{true};

    detail::parallelFor(blocks, 1, [&](std::size_t b, std::size_t e) {
        detail::ReadBuffer buf;
        for (std::size_t k = b; k < e && ok.load(std::memory_order_relaxed); ++k) {
            Region& g = rs[k];
            bool failed;
            const char* p = split.read(file, k, buf, &g.begin, &g.end, &failed);
            if (failed) ok.store(false, std::memory_order_relaxed);
            if (p == nullptr) continue;
            const char* stop = p + (g.end - g.begin);
            int64_t pieces = 0;
            while (p < stop) {
                const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(stop - p));
                const char* next = nl ? static_cast<const char*>(nl) + 1 : stop;
                pieces +=
                    static_cast<int64_t>(detail::piecesOf(static_cast<std::size_t>(next - p)));
                g.tail = nl ? 0 : static_cast<std::size_t>(stop - p);
                p = next;
            }
            g.first = pieces;
        }
    });
    if (!ok.load()) return false;
    int64_t total = 0;
    std::size_t tail = 0;  // bytes after the file's last line feed
    for (std::size_t k = 0; k < blocks; ++k) {
        const int64_t pieces = rs[k].first;
        rs[k].first = total;
        total += pieces;
        if (rs[k].end > rs[k].begin) tail = rs[k].tail;
    }

    detail::parallelFor(blocks, 1, [&](std::size_t b, std::size_t e) {
        detail::ReadBuffer buf;
        char line[kLineMax + sizeof kPadding];
        for (std::size_t k = b; k < e && ok.load(std::memory_order_relaxed); ++k) {
            const Region& r = rs[k];
            int64_t g = r.first;
            if (r.end == r.begin || g >= need) continue;
            if (!buf.read(file, r.begin, r.end - r.begin, 0)) {
                ok.store(false, std::memory_order_relaxed);
                return;
            }
            const char* p = buf.data();
            const char* end = p + (r.end - r.begin);
            while (p < end && g < need) {
                const std::size_t room = std::min(static_cast<std::size_t>(end - p), kLineMax);
                const void* nl = std::memchr(p, '\n', room);
                const std::size_t len =
                    nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1 : room;
                if (g >= skip) {
                    const auto i = static_cast<std::size_t>(g - skip);
                    bool mb, mc;
                    double a;
                    if (parsePlainLine(p, p + len, &a, &mb, &mc)) {
                        samples[i] = integer ? codeValue(a, full) : a;
                        marker1[i] = mb ? 1 : 0;
                        marker2[i] = mc ? 1 : 0;
                    } else {
                        std::memcpy(line, p, len);
                        line[len] = '\0';
                        parseLine(line, len, integer, full, &samples[i], &marker1[i], &marker2[i]);
                    }
                }
                p += len;
                ++g;
            }
        }
    });
    // A read that came short now leaves points written; the one-thread load that follows
    // writes the same points again and stops where it stops.
    if (!ok.load()) return false;

    if (total >= need) {
        *result = WAVIO_OK;
    } else {
        // Fewer pieces than the call reads: size is the whole file here. A short last piece
        // without a line feed is a read that met the end.
        *result = tail % kLineMax != 0 ? WAVIO_ERR_EOF : WAVIO_ERR_READ;
    }
    return true;
}

}  // namespace

// The first position follows the rules of every other one, with both flags clear as if a
// separator stood before the line: "1e-05", "5e3,0,0", "-.5" and "+.5" at the start of a line
// keep their exponent, sign and point.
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
    const double full =
        type == WAVIO_LOAD_TEXT_INT ? static_cast<double>(fullScale(info->sampleBits)) : 0.0;
    File file;
    if (!file.open(path, File::Mode::Read)) return WAVIO_ERR_OPEN;

    const bool integer = type == WAVIO_LOAD_TEXT_INT;
    const int32_t n = info->pointCount;
    if (n > 0 && detail::fileThreadCount() > 1) {
        int32_t result;
        if (loadLinesParallel(file, integer, full, skipLines, n, samples, marker1, marker2,
                              &result))
            return result;
    }

    char line[kLineMax + sizeof kPadding];
    std::size_t len = 0;
    // One line read with the loader's two stop conditions: 3 when an earlier read met the end of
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
    for (int32_t i = 0; i < n; ++i) {
        if (!nextLine(&result)) return result;
        parseLine(line, len, integer, full, &samples[i], &marker1[i], &marker2[i]);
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
    const LineFormat fmt{type == WAVIO_SAVE_TEXT_INT,
                         type == WAVIO_SAVE_TEXT_INT ? fullScale(info->sampleBits) : 0};
    if (n >= kParallelSaveMin && detail::fileThreadCount() > 1) {
        if (!saveLinesParallel(file, fmt, static_cast<std::size_t>(n), samples, marker1, marker2))
            return WAVIO_ERR_WRITE;
    } else if (!writeLines(file, fmt, 0, n > 0 ? static_cast<std::size_t>(n) : 0, samples, marker1,
                           marker2)) {
        return WAVIO_ERR_WRITE;
    }
    if (!file.close()) return WAVIO_ERR_WRITE;
    return WAVIO_OK;
}

}  // namespace wavio::formats
