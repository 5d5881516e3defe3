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

#include <cmath>
#include <cstring>

#include "../export.h"
#include "fpenv_guard.h"
#include "scope_support.h"

namespace wavio::formats::csv {

using detail::File;

Piece PieceReader::next() {
    n_ = 0;
    for (;;) {
        std::size_t avail = 0;
        const unsigned char* p = file_.buffered(&avail);
        if (p == nullptr) {
            buf_[n_] = '\0';
            if (n_ == kPieceChars) return Piece::Full;
            return file_.readFailed() ? Piece::Error : Piece::End;
        }
        // CR LF reads as LF, also when the CR ended the last buffer fill or filled the piece.
        if (n_ > 0 && buf_[n_ - 1] == '\r' && p[0] == '\n') {
            buf_[n_ - 1] = '\n';
            file_.consume(1);
            buf_[n_] = '\0';
            return Piece::Line;
        }
        if (n_ == kPieceChars) {
            buf_[n_] = '\0';
            return Piece::Full;
        }
        const std::size_t room = kPieceChars - n_;
        const std::size_t window = avail < room + 1 ? avail : room + 1;
        if (const void* nl = std::memchr(p, '\n', window)) {
            const auto i = static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - p);
            if (i > 0 && p[i - 1] == '\r') {  // i <= room: the pair fits as one '\n'
                std::memcpy(buf_ + n_, p, i - 1);
                n_ += i - 1;
                buf_[n_++] = '\n';
                file_.consume(i + 1);
                buf_[n_] = '\0';
                return Piece::Line;
            }
            if (i < room) {
                std::memcpy(buf_ + n_, p, i + 1);
                n_ += i + 1;
                file_.consume(i + 1);
                buf_[n_] = '\0';
                return Piece::Line;
            }
        }
        const std::size_t take = avail < room ? avail : room;
        std::memcpy(buf_ + n_, p, take);
        n_ += take;
        file_.consume(take);
    }
}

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

// The shared line procedure. onLine(counter, markers, x) runs for every accepted data line and
// returns 0 to go on or a result that ends the call. On 0, *lines is the final line counter.
template <typename OnLine>
int32_t runLines(const char* path, const Options& opt, int64_t* lines, OnLine&& onLine) {
    File file;
    if (!file.open(path, File::Mode::Read)) return WAVIO_ERR_OPEN;
    PieceReader reader(file);
    int64_t counter = 0;
    bool columnSkip = false;
    bool markers = opt.markers;
    double x[4] = {0.0, 0.0, 0.0, 0.0};
    for (;;) {
        const Piece piece = reader.next();
        if (piece == Piece::End) break;
        if (piece == Piece::Error) return WAVIO_ERR_READ;
        const char* line = reader.text();
        const std::size_t len = textLength(line, reader.size());  // a zero byte ends the text
        if (line[0] == '"' && isRecordLengthLabel(line, len)) columnSkip = true;
        if (counter < opt.skipLines) {
            ++counter;
            continue;
        }
        const auto c0 = static_cast<unsigned char>(line[0]);
        if (c0 < 32 || c0 == 127) continue;  // empty, or begins with a tab: not a data line
        const char* end = line + len;
        const char* text = columnSkip ? afterThirdComma(line, end) : line;
        const bool first = counter == opt.skipLines;
        int m = 1;
        if (first) {
            if (!readFirstLine(text, end, opt.firstColumn, x)) return WAVIO_ERR_NOT_FORMAT;
        } else {
            m = scanValues(text, end, x);
            if (m == 3) markers = true;
        }
        // The first data line is exempt from the count check, not from the layout check.
        if (!(first ? knownLayout(opt.layout) : acceptsCount(opt.layout, markers, m)))
            return WAVIO_ERR_NOT_FORMAT;
        if (counter - opt.skipLines >= INT32_MAX) return WAVIO_ERR_NOT_FORMAT;  // uncountable
        if (int32_t rc = onLine(counter, markers, x); rc != WAVIO_OK) return rc;
        ++counter;
    }
    *lines = counter;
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
    int32_t rc = runLines(path, opt, &lines, [&](int64_t counter, bool, const double*) {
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
    int32_t rc = runLines(path, opt, &lines, [&](int64_t counter, bool markers, const double* x) {
        const int64_t k = counter - opt.skipLines;
        if (k >= capacity) return int32_t{WAVIO_ERR_NOT_FORMAT};
        const double m1 = markers ? (timeFirst ? x[2] : x[1]) : 0.0;
        const double m2 = markers ? (timeFirst ? x[3] : x[2]) : 0.0;
        marker1[k] = m1 != 0.0 ? 1 : 0;  // NaN counts as set
        marker2[k] = m2 != 0.0 ? 1 : 0;
        samples[k] = timeFirst ? x[1] : x[0];
        if (opt.layout == 2) {
            if (k == 0) {
                t0 = x[0];
            } else if (k == 1) {
                const double clock = 1.0 / (x[0] - t0);
                if (!std::isfinite(clock)) return int32_t{WAVIO_ERR_NOT_FORMAT};
                info->clock = clock;
            }
        }
        return int32_t{WAVIO_OK};
    });
    if (rc != WAVIO_OK) return rc;
    info->pointCount = static_cast<int32_t>(lines - opt.skipLines);
    return WAVIO_OK;
}
