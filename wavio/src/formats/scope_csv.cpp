// Oscilloscope CSV import: arbLoadCSVDataSize and arbLoadCSVData.
//
// Both exports run the same line procedure, so the size query's count is the number of samples
// the load stores. Layouts (values per data line, markers off / on):
//
//   1, 5   x1                      1 / 3   sample x1, markers x2 x3
//   2, 3   t x2                    2 / 4   sample x2, markers x3 x4; layout 2: clock 1 / (t1 - t0)
//
// Oscilloscope files put three header columns (label, value, unit) before time and value; their
// first line begins with "Record Length" in quotes, and from that line on each line is read
// from the character after its third comma:
//
//   "Record Length",2500,Points,-1.25e-05,0.04
//   "Sample Interval",1e-08,s,-1.249e-05,0.04
//   ,,,-1.248e-05,0.08
//
// Lines are read as a text stream reads them (CR LF as LF, pieces of at most 254 characters), so
// files with either line end give the same result. A last line without a line end is not used.
#include "scope_csv.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../export.h"
#include "fpenv_guard.h"
#include "../parallel.h"
#include "../text_regions.h"
#include "scope_support.h"

namespace wavio::formats::csv {

using detail::File;

namespace {

// Separators of a later data line: the comma, space and tab that become spaces, and the white
// space "%lg" skips anyway.
inline bool isSeparator(unsigned char c) {
    return c == ',' || detail::isCSpace(c);
}

// "%lg" on a field: optional white space, then a number prefix.
bool scanField(const char* field, const char* end, double* v) {
    while (field < end && detail::isCSpace(static_cast<unsigned char>(*field))) ++field;
    return field < end && detail::scanNumber(field, end, v) != nullptr;
}

}  // namespace

int scanValues(const char* text, const char* end, double x[4]) {
    int m = 0;
    const char* p = text;
    while (m < 4) {
        while (p < end && isSeparator(static_cast<unsigned char>(*p))) ++p;
        if (p == end) return m == 0 ? -1 : m;
        const char* q = detail::scanNumber(p, end, &x[m]);
        if (q == nullptr) return m;
        ++m;
        p = q;
    }
    return m;
}

bool readFirstLine(const char* text, const char* end, int firstColumn, double x[4]) {
    x[0] = x[1] = x[2] = x[3] = 0.0;
    if (firstColumn < 0) return false;
    char field[kPieceChars + 1];
    std::size_t len = 0;
    int index = 0, stored = 0;
    bool found = false;
    const char* p = text;
    if (p == end || *p == '\n') return false;  // no field at all
    for (;;) {
        const bool lineEnd = p == end || *p == '\n';
        if (lineEnd || *p == ',' || *p == '\t') {
            if (index >= firstColumn) {
                field[len] = '\0';
                double v;
                if (!scanField(field, field + len, &v)) return false;
                if (stored < 4) x[stored++] = v;
                found = true;
            }
            if (lineEnd) break;
            ++p;
            if (p == end || *p == '\n') break;  // a trailing separator opens no field
            ++index;
            len = 0;
            continue;
        }
        if (*p != ' ') field[len++] = *p;  // spaces are dropped wherever they stand
        ++p;
    }
    return found;
}

namespace {

constexpr double kProvisionalClock = 1.0e7;

// Low 16 bits of an option, as a signed 16-bit number.
int32_t option16(int32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}

struct Options {
    int32_t layout;
    bool markers;
    int32_t skipLines;
    int32_t firstColumn;
};

Options makeOptions(int32_t layout, int32_t markerColumns, int32_t skipLines, int32_t firstColumn) {
    Options o{layout, option16(markerColumns) != 0, option16(skipLines), option16(firstColumn)};
    if (o.skipLines < 0) o.skipLines = 0;  // no line counter runs backwards
    return o;
}

// Length of the text up to its first zero byte (at most n), eight bytes at a time.
std::size_t textLength(const char* s, std::size_t n) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, s + i, 8);
        if (((v - kOnes) & ~v & kHighs) != 0) break;
    }
    while (i < n && s[i] != '\0') ++i;
    return i;
}

bool isRecordLengthLabel(const char* s, std::size_t len) {
    static constexpr char kLabel[] = "\"record length";  // 14 characters, any case
    constexpr std::size_t n = sizeof kLabel - 1;
    if (len < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kLabel[i]) return false;
    }
    return true;
}

const char* afterThirdComma(const char* t, const char* end) {
    for (int i = 0; i < 3; ++i) {
        const void* c = std::memchr(t, ',', static_cast<std::size_t>(end - t));
        if (c == nullptr) return end;
        t = static_cast<const char*>(c) + 1;
    }
    return t;
}

bool knownLayout(int32_t layout) {
    return layout == 1 || layout == 2 || layout == 3 || layout == 5;
}

bool acceptsCount(int32_t layout, bool markers, int m) {
    switch (layout) {
        case 1:
        case 5:
            return m == (markers ? 3 : 1);
        case 2:
        case 3:
            return m == (markers ? 4 : 2);
        default:
            return false;
    }
}

enum class Step {
    Skipped,   // one of the skipLines: counted
    Ignored,   // begins with a control character: not counted
    Accepted,  // a data line the layout takes: x holds its values
    Rejected,  // the call ends with 11
};

// The state of the line procedure and its step for one piece. The counter is not advanced for
// an accepted line: the caller does that after its own step.
struct LineState {
    int64_t counter = 0;
    bool columnSkip = false;
    bool markers = false;
    double x[4] = {0.0, 0.0, 0.0, 0.0};

    Step step(const Options& opt, const char* line, std::size_t size) {
        const std::size_t len = textLength(line, size);  // a zero byte ends the text
        if (line[0] == '"' && isRecordLengthLabel(line, len)) columnSkip = true;
        if (counter < opt.skipLines) {
            ++counter;
            return Step::Skipped;
        }
        const auto c0 = static_cast<unsigned char>(line[0]);
        if (c0 < 32 || c0 == 127) return Step::Ignored;  // empty, or begins with a tab
        const char* end = line + len;
        const char* text = columnSkip ? afterThirdComma(line, end) : line;
        const bool first = counter == opt.skipLines;
        int m = 1;
        if (first) {
            if (!readFirstLine(text, end, opt.firstColumn, x)) return Step::Rejected;
        } else {
            m = scanValues(text, end, x);
            if (m == 3) markers = true;
        }
        // The first data line is exempt from the count check, not from the layout check.
        if (!(first ? knownLayout(opt.layout) : acceptsCount(opt.layout, markers, m)))
            return Step::Rejected;
        return Step::Accepted;
    }
};

// Runs one piece through the procedure and the caller's step; 0 to go on, or the result that
// ends the call.
template <typename OnLine>
int32_t takePiece(LineState& st, const Options& opt, const char* line, std::size_t size,
                  OnLine& onLine) {
    switch (st.step(opt, line, size)) {
        case Step::Skipped:
        case Step::Ignored:
            return WAVIO_OK;
        case Step::Rejected:
            return WAVIO_ERR_NOT_FORMAT;
        case Step::Accepted:
            break;
    }
    if (st.counter - opt.skipLines >= INT32_MAX) return WAVIO_ERR_NOT_FORMAT;  // uncountable
    if (int32_t rc = onLine(st.counter, st.markers, st.x); rc != WAVIO_OK) return rc;
    ++st.counter;
    return WAVIO_OK;
}

// Files from this size on are read on all threads.
constexpr int64_t kParallelMin = int64_t{1} << 20;

using MemoryReader = BasicPieceReader<MemorySource>;

// What the load stores for an accepted line: its sample and both marker bits.
struct Point {
    double sample;
    uint8_t marks;  // bit 0 marker1, bit 1 marker2
};

inline Point pointOf(bool timeFirst, bool markers, const double* x) {
    const double m1 = markers ? (timeFirst ? x[2] : x[1]) : 0.0;
    const double m2 = markers ? (timeFirst ? x[3] : x[2]) : 0.0;
    // NaN counts as set.
    return {timeFirst ? x[1] : x[0],
            static_cast<uint8_t>((m1 != 0.0 ? 1 : 0) | (m2 != 0.0 ? 2 : 0))};
}

// The caller's arrays, for the load; the size query stores nothing.
struct PointSink {
    double* samples;
    int32_t* marker1;
    int32_t* marker2;
    bool timeFirst;
    void put(int64_t k, Point p) const {
        marker1[k] = p.marks & 1;
        marker2[k] = p.marks >> 1;
        samples[k] = p.sample;
    }
};

// What one region of whole lines gives when both flags stay as they are at its start: the
// accepted lines before the first line that would switch a flag or is rejected (the event), and
// where that line begins (the region's end when there is none).
struct RegionScan {
    int64_t accepted = 0;
    std::size_t stop = 0;
    bool event = false;
};

// Scans the region's bytes [p, p + n); stop is an offset into them.
template <typename Each>
RegionScan scanRegion(const char* p, std::size_t n, const Options& opt, bool columnSkip,
                      bool markers, Each&& each) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    MemorySource src{bytes, bytes + n};
    MemoryReader reader(src);
    LineState st;
    st.counter = int64_t{opt.skipLines} + 2;  // past the skipped lines and the first data line
    st.columnSkip = columnSkip;
    st.markers = markers;
    RegionScan r;
    for (;;) {
        const auto at = static_cast<std::size_t>(src.pos - bytes);
        if (reader.next() == Piece::End) break;
        const Step step = st.step(opt, reader.text(), reader.size());
        if (step == Step::Rejected || st.columnSkip != columnSkip || st.markers != markers) {
            r.stop = at;
            r.event = true;
            return r;
        }
        if (step == Step::Accepted) each(r.accepted++, st.x);
    }
    r.stop = n;
    return r;
}

// The procedure on all threads. The lines up to the second data line (and the rest of a line
// read in pieces) go one by one through the file; the rest is cut into regions of whole lines,
// each read by its thread and scanned with the flags as they stand. Every region up to the
// first event holds what the one-thread procedure would find; the event's region goes on one by
// one from the event, and the regions after it are scanned again with the flags it left (each
// flag switches once, so this happens at most twice before a rejection ends the call). Then
// the regions store their lines, each from its first data index. Returns false when a read
// came short or memory could not be had: the caller then starts again the one-thread way.
template <typename OnLine>
bool runLinesParallel(File& file, int64_t fileSize, const Options& opt, int64_t capacity,
                      const PointSink* sink, int64_t* lines, OnLine& onLine, int32_t* result) {
    const auto size = static_cast<std::size_t>(fileSize);
    LineState st;
    st.markers = opt.markers;
    {
        PieceReader reader(file);
        for (bool atLineStart = true; st.counter < int64_t{opt.skipLines} + 2 || !atLineStart;) {
            const Piece piece = reader.next();
            if (piece == Piece::End || piece == Piece::Error) {
                *lines = st.counter;
                *result = piece == Piece::End ? WAVIO_OK : WAVIO_ERR_READ;
                return true;
            }
            atLineStart = piece == Piece::Line;
            if (int32_t rc = takePiece(st, opt, reader.text(), reader.size(), onLine); rc != 0) {
                *result = rc;
                return true;
            }
        }
    }
    const auto from = static_cast<std::size_t>(file.tell());
    if (from >= size) {
        *lines = st.counter;
        *result = WAVIO_OK;
        return true;
    }

    // The data index limit: the caller's arrays, and what the counter can count.
    const int64_t limit = std::min<int64_t>(capacity, INT32_MAX);
    const detail::BlockRegions split{from, size, detail::regionBlock(size - from)};
    const std::size_t regions = split.count();
    struct Region {
        std::size_t begin = 0, end = 0;  // its bytes, found by the first scan
        RegionScan scan;
        int64_t first = 0;        // data index of its first line
        std::vector<Point> kept;  // the load's points of its lines before the event
    };
    std::vector<Region> rs(regions);
    std::atomic<bool> failed{false};
    int64_t k = st.counter - opt.skipLines;  // the next data index
    std::size_t r = 0;
    int32_t rc = WAVIO_OK;
    bool bounded = false;  // the regions' bytes are known
    while (r < regions && rc == WAVIO_OK) {
        const bool cs = st.columnSkip, mk = st.markers;
        detail::parallelFor(regions - r, 1, [&](std::size_t b, std::size_t e) {
            detail::ReadBuffer buf;
            for (std::size_t j = r + b; j < r + e; ++j) {
                Region& g = rs[j];
                g.kept.clear();
                g.scan = RegionScan{};
                const char* p = nullptr;
                bool short_ = false;
                if (!bounded) {
                    p = split.read(file, j, buf, &g.begin, &g.end, &short_);
                } else if (g.end > g.begin) {
                    short_ = !buf.read(file, g.begin, g.end - g.begin, 0);
                    p = buf.data();
                }
                if (short_) failed.store(true, std::memory_order_relaxed);
                if (short_ || p == nullptr) continue;
                g.scan = scanRegion(p, g.end - g.begin, opt, cs, mk, [&](int64_t, const double* x) {
                    if (sink == nullptr) return;
                    try {
                        g.kept.push_back(pointOf(sink->timeFirst, mk, x));
                    } catch (...) {  // std::bad_alloc
                        failed.store(true, std::memory_order_relaxed);
                    }
                });
            }
        });
        bounded = true;
        if (failed.load()) return false;
        for (; r < regions; ++r) {
            Region& g = rs[r];
            g.first = k;
            k += g.scan.accepted;
            if (k > limit) {  // the line at the limit was accepted: stores up to it, then 11
                rc = WAVIO_ERR_NOT_FORMAT;
                ++r;
                break;
            }
            if (!g.scan.event) continue;
            // One by one from the event to the end of the region, with the true state.
            st.counter = int64_t{opt.skipLines} + k;
            detail::ReadBuffer buf;
            const std::size_t at = g.begin + g.scan.stop;
            if (!buf.read(file, at, g.end - at, 0)) return false;
            const auto* rest = reinterpret_cast<const unsigned char*>(buf.data());
            MemorySource src{rest, rest + (g.end - at)};
            MemoryReader one(src);
            while (one.next() != Piece::End) {
                rc = takePiece(st, opt, one.text(), one.size(), onLine);
                if (rc != WAVIO_OK) break;
            }
            k = st.counter - opt.skipLines;
            ++r;
            break;  // the regions after this one are scanned again
        }
    }

    if (sink != nullptr) {
        detail::parallelFor(r, 1, [&](std::size_t b, std::size_t e) {
            for (std::size_t j = b; j < e; ++j) {
                const Region& g = rs[j];
                const int64_t n =
                    std::min<int64_t>(static_cast<int64_t>(g.kept.size()), limit - g.first);
                for (int64_t i = 0; i < n; ++i) sink->put(g.first + i, g.kept[i]);
            }
        });
    }
    *lines = int64_t{opt.skipLines} + k;
    *result = rc;
    return true;
}

// The shared line procedure. onLine(counter, markers, x) runs for every accepted data line and
// returns 0 to go on or a result that ends the call; from the third data line on it may run on
// several threads at once, each call for its own counter. On 0, *lines is the final line
// counter. capacity is the number of data lines the caller can take (onLine refuses more).
template <typename OnLine>
int32_t runLines(const char* path, const Options& opt, int64_t capacity, const PointSink* sink,
                 int64_t* lines, OnLine&& onLine) {
    File file;
    if (!file.open(path, File::Mode::Read)) return WAVIO_ERR_OPEN;
    if (detail::fileThreadCount() > 1) {
        const int64_t size = file.size();
        int32_t rc;
        if (size >= kParallelMin) {
            if (runLinesParallel(file, size, opt, capacity, sink, lines, onLine, &rc)) return rc;
            // Short of memory or of bytes: everything again from the start, on this thread.
            if (!file.seek(0, SEEK_SET)) return WAVIO_ERR_READ;
        }
    }
    PieceReader reader(file);
    LineState st;
    st.markers = opt.markers;
    for (;;) {
        const Piece piece = reader.next();
        if (piece == Piece::End) break;
        if (piece == Piece::Error) return WAVIO_ERR_READ;
        if (int32_t rc = takePiece(st, opt, reader.text(), reader.size(), onLine); rc != 0)
            return rc;
    }
    *lines = st.counter;
    return WAVIO_OK;
}

}  // namespace

}  // namespace wavio::formats::csv

using namespace wavio::formats::csv;

WAVIO_EXPORT int32_t WAVIO_CALL arbLoadCSVDataSize(int32_t* csvLayout, const char* path,
                                                   WfmInfo* info, int32_t markerColumns,
                                                   int32_t skipLines, int32_t firstColumn) {
    const wavekit::FpEnvGuard fpEnv;
    info->pointCount = -1;
    const Options opt =
        makeOptions(csvLayout ? *csvLayout : 0, markerColumns, skipLines, firstColumn);
    int64_t lines = 0;
    int32_t rc =
        runLines(path, opt, INT64_MAX, nullptr, &lines, [&](int64_t counter, bool, const double*) {
            if (opt.layout == 2 && counter == 1) info->clock = kProvisionalClock;
            return int32_t{WAVIO_OK};
        });
    if (rc != WAVIO_OK) return rc;
    info->pointCount = static_cast<int32_t>(lines - opt.skipLines);
    return WAVIO_OK;
}

WAVIO_EXPORT int32_t WAVIO_CALL arbLoadCSVData(int32_t csvLayout, const char* path, WfmInfo* info,
                                               double* samples, int32_t* marker1, int32_t* marker2,
                                               int32_t markerColumns, int32_t skipLines,
                                               int32_t firstColumn) {
    const wavekit::FpEnvGuard fpEnv;
    const Options opt = makeOptions(csvLayout, markerColumns, skipLines, firstColumn);
    // When the host passes in the count the size query left in pointCount, the arrays hold
    // that many: a file that has grown since stops the load there (11). A count of 0 or less
    // passes nothing in, and the file's lines decide, as the size query counted them.
    const int64_t capacity = info->pointCount > 0 ? info->pointCount : INT64_MAX;
    const bool timeFirst = opt.layout == 2 || opt.layout == 3;
    double t0 = 0.0;
    int64_t lines = 0;
    const PointSink sink{samples, marker1, marker2, timeFirst};
    int32_t rc = runLines(path, opt, capacity, &sink, &lines,
                          [&](int64_t counter, bool markers, const double* x) {
                              const int64_t k = counter - opt.skipLines;
                              if (k >= capacity) return int32_t{WAVIO_ERR_NOT_FORMAT};
                              sink.put(k, pointOf(timeFirst, markers, x));
                              if (opt.layout == 2) {
                                  if (k == 0) {
                                      t0 = x[0];
                                  } else if (k == 1) {
                                      const double clock = 1.0 / (x[0] - t0);
                                      if (!std::isfinite(clock))
                                          return int32_t{WAVIO_ERR_NOT_FORMAT};
                                      info->clock = clock;
                                  }
                              }
                              return int32_t{WAVIO_OK};
                          });
    if (rc != WAVIO_OK) return rc;
    info->pointCount = static_cast<int32_t>(lines - opt.skipLines);
    return WAVIO_OK;
}
