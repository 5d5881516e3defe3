// The check of a text waveform file after a load: one pass over the file's lines (lines.h),
// compared with what the load read.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export.h"
#include "lines.h"
#include "messages.h"
#include "numbers.h"
#include "threads/thread_pool.h"

namespace rules {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// A sample line: the sample and up to two markers, numbers separated by a comma, a semicolon
// or blanks. Returns the number of fields (0 when the line is anything else) and puts them in
// out; *integer says whether the first is a whole number.
int sampleFields(const char* p, const char* end, std::string_view out[3], bool* integer) {
    while (p < end && isBlank(*p)) ++p;
    while (end > p && isBlank(end[-1])) --end;
    int fields = 0;
    while (p < end) {
        bool whole = false;
        const char* q = scanNumber(p, end, &whole);
        if (!q || fields == 3) return 0;
        if (fields == 0) *integer = whole;
        out[fields++] = std::string_view(p, static_cast<std::size_t>(q - p));
        p = q;
        if (p == end) break;
        while (p < end && isBlank(*p)) ++p;
        if (p < end && (*p == ',' || *p == ';'))
            ++p;
        else if (p == q)
            return 0;  // no separator after the number
        while (p < end && isBlank(*p)) ++p;
        if (p == end) return 0;  // a separator ends the line
    }
    return fields;
}

// The library's value and the line's own agree; the last bits may differ where a system's
// number reader rounds differently.
bool sameValue(double a, double b) {
    if (a == b) return true;
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    return std::fabs(a - b) <= 1e-15 * std::max(std::fabs(a), std::fabs(b));
}

// The integer scale of the int format: 2^(bits - 1) - 1, as the library computes it.
double fullScale(int32_t bits) {
    const uint32_t one = 1u << ((bits - 1) % 32);
    return static_cast<double>(static_cast<int32_t>(one - 1u));
}

struct Reading {
    const double* samples;
    const int32_t* marker1;
    const int32_t* marker2;
    int64_t count;
    double full;  // the codes' scale, 0 for samples
    int64_t headerLines;
};

// A line a message will name; its text lies in the block being scanned.
struct LineRef {
    int64_t number = 0;
    std::string_view text;
    double value = 0;  // the number the line holds (a misread or an odd marker)
};

enum class Stop { None, CarriageReturn, LongLine };

// What the header lines hold.
struct Header {
    double clock = 0;
    bool badClock = false;
    std::string_view badClockText;
    int64_t sizeHeader = -1;
    bool clockLine = false;    // line 1 is a #CLOCK line
    bool notSizeLine = false;  // line 2 is a header line but no #SIZE line
    std::string_view secondLine;
};

// The findings of one piece.
struct Piece {
    PieceSpan span;
    int64_t lines = 0, numeric = 0, bad = 0, misread = 0, oddMarkers = 0;
    LineRef firstBad, firstMisread, firstOddMarker;
    Header header;  // of the piece that holds the first lines
    Stop stop = Stop::None;
    int64_t stopLine = 0;
    bool allIntegers = true, outsideUnit = false;
};

// One line; false stops the scan.
bool scanLine(Piece& s, const Reading& r, int64_t number, std::string_view line, bool ended) {
    // A line read takes WKR_TEXT_LINE_CHARS characters and the line feed; the rest of a longer
    // line is read as further points.
    if (static_cast<int64_t>(line.size()) > WKR_TEXT_LINE_CHARS + (ended ? 0 : 1)) {
        s.stop = Stop::LongLine;
        s.stopLine = number;
        return false;
    }
    if (line.size() > 1 && std::memchr(line.data(), '\r', line.size() - 1)) {
        s.stop = Stop::CarriageReturn;
        s.stopLine = number;
        return false;
    }
    Header& h = s.header;
    if (number == 1 && line.starts_with("#CLOCK=")) {
        h.clockLine = true;
        const std::string_view value = trimLine(line.substr(7));
        const double clock = isDecimalNumber(value) ? toDouble(value) : 0.0;
        if (std::isfinite(clock) && clock > 0) {
            h.clock = clock;
        } else {
            h.badClock = true;
            h.badClockText = value;
        }
    }
    if (number == 2 && number <= r.headerLines && line.starts_with("#SIZE=")) {
        bool integer = false;
        const std::string_view value = trimLine(line.substr(6));
        if (isDecimalNumber(value, &integer) && integer) {
            int64_t v = 0;
            for (char c : value) {
                if (c < '0' || c > '9') continue;
                v = v > (INT64_MAX - 9) / 10 ? INT64_MAX : v * 10 + (c - '0');
            }
            h.sizeHeader = value.front() == '-' ? -v : v;
        }
    } else if (number == 2 && number <= r.headerLines) {
        h.notSizeLine = true;
        h.secondLine = line;
    }
    if (number <= r.headerLines) return true;
    const int64_t index = number - r.headerLines - 1;
    ++s.lines;
    const bool read = index < r.count;
    bool integer = false;
    std::string_view fields[3];
    const int count = sampleFields(line.data(), line.data() + line.size(), fields, &integer);
    if (count == 0) {
        if (s.bad++ == 0) s.firstBad = {number, line, 0};
        return true;
    }
    ++s.numeric;
    const double value = toDouble(fields[0]);
    if (!integer) {
        s.allIntegers = false;
    } else if (value < -1 || value > 1) {
        s.outsideUnit = true;
    }
    double marks[2] = {0, 0};
    for (int k = 1; k < count; ++k) marks[k - 1] = toDouble(fields[k]);
    for (double m : marks) {
        if (m == 0 || m == 1) continue;
        if (s.oddMarkers++ == 0) s.firstOddMarker = {number, line, m};
        break;
    }
    if (read) {
        const auto i = static_cast<std::size_t>(index);
        const double meant = r.full != 0 ? value / r.full - 1.0 : value;
        if (!sameValue(meant, r.samples[i]) || (marks[0] != 0) != (r.marker1[i] != 0) ||
            (marks[1] != 0) != (r.marker2[i] != 0)) {
            if (s.misread++ == 0) s.firstMisread = {number, line, meant};
        }
    }
    return true;
}

void scanPiece(Piece& s, const Reading& r) {
    forEachLine(s.span, [&](int64_t number, std::string_view line, bool ended) {
        return scanLine(s, r, number, line, ended);
    });
}

// The findings of the whole file so far.
struct Findings {
    int64_t lines = 0, numeric = 0, bad = 0, misread = 0, oddMarkers = 0;
    struct Line {
        int64_t number = 0;
        std::string text;
        double reads = 0;
        bool marker1 = false, marker2 = false;
        double value = 0;
    } firstBad, firstMisread, firstOddMarker;
    Stop stop = Stop::None;
    int64_t stopLine = 0;
    bool allIntegers = true, outsideUnit = false;
    double clock = 0;
    bool badClock = false;
    std::string badClockText;
    int64_t sizeHeader = -1;
    bool clockLine = false, notSizeLine = false;
    std::string secondLine;
};

Findings::Line describe(const LineRef& ref, const Reading& r) {
    Findings::Line out;
    out.number = ref.number;
    out.text = shortLine(ref.text);
    out.value = ref.value;
    const int64_t index = ref.number - r.headerLines - 1;
    if (index >= 0 && index < r.count) {
        const auto i = static_cast<std::size_t>(index);
        out.reads = r.samples[i];
        out.marker1 = r.marker1[i] != 0;
        out.marker2 = r.marker2[i] != 0;
    }
    return out;
}

// Adds a piece's findings; false once a piece stopped the scan.
bool merge(Findings& f, const Piece& s, const Reading& r) {
    if (s.bad && f.bad == 0) f.firstBad = describe(s.firstBad, r);
    if (s.misread && f.misread == 0) f.firstMisread = describe(s.firstMisread, r);
    if (s.oddMarkers && f.oddMarkers == 0) f.firstOddMarker = describe(s.firstOddMarker, r);
    if (s.span.firstNumber <= 2) {
        if (s.header.clock > 0) f.clock = s.header.clock;
        if (s.header.badClock) {
            f.badClock = true;
            f.badClockText = shortLine(s.header.badClockText);
        }
        if (s.header.sizeHeader >= 0) f.sizeHeader = s.header.sizeHeader;
        f.clockLine = f.clockLine || s.header.clockLine;
        if (s.header.notSizeLine) {
            f.notSizeLine = true;
            f.secondLine = shortLine(s.header.secondLine);
        }
    }
    f.lines += s.lines;
    f.numeric += s.numeric;
    f.bad += s.bad;
    f.misread += s.misread;
    f.oddMarkers += s.oddMarkers;
    f.allIntegers = f.allIntegers && s.allIntegers;
    f.outsideUnit = f.outsideUnit || s.outsideUnit;
    if (s.stop == Stop::None) return true;
    f.stop = s.stop;
    f.stopLine = s.stopLine;
    return false;
}

void scanFile(std::FILE* file, Findings& f, const Reading& r) {
    scanLines<Piece>(
        file, [&](Piece& s) { scanPiece(s, r); }, [&](const Piece& s) { return merge(f, s, r); });
}

std::string suchLines(int64_t n) {
    return n > 1 ? " (" + decimal(n) + " such lines)" : std::string();
}

std::string readsAs(const Findings::Line& line) {
    std::string out = formatNumber(line.reads);
    if (line.marker1 && line.marker2)
        out += " with markers 1 and 2 set";
    else if (line.marker1 || line.marker2)
        out += line.marker1 ? " with marker 1 set" : " with marker 2 set";
    return out;
}

// The messages, in the order a front end shows them; false after an error.
bool report(const Findings& f, const WkrTextOptions& o, Messages& m) {
    const std::string n = decimal(f.stopLine);
    if (f.stop == Stop::CarriageReturn) {
        m.add(WKR_ERROR, WKR_TEXT_CR_ONLY, f.stopLine,
              "line " + n +
                  " holds a carriage return inside it: the file's lines end in CR only, and the "
                  "text formats, which end lines with LF or CR LF, would read them as one line; "
                  "convert the line ends first (tr '\\r' '\\n')");
        return false;
    }
    if (f.stop == Stop::LongLine) {
        m.add(WKR_ERROR, WKR_TEXT_LONG_LINE, f.stopLine,
              "line " + n + " is longer than " + decimal(WKR_TEXT_LINE_CHARS) +
                  " characters, the most the text formats read as one line: the rest would be "
                  "read as further samples");
        return false;
    }
    // Some stray lines are read with a warning; text that is mostly something else is not a
    // waveform at all. (A file with no lines is an empty waveform.)
    if (f.bad > f.numeric) {
        m.add(WKR_ERROR, WKR_TEXT_NOT_WAVEFORM, f.firstBad.number,
              "not a waveform: line " + decimal(f.firstBad.number) + " is not a number ('" +
                  f.firstBad.text + "'; " + decimal(f.bad) + " of " + decimal(f.lines) +
                  " lines are not)");
        return false;
    }
    if (f.bad)
        m.add(WKR_WARNING, WKR_TEXT_NOT_NUMBER, f.firstBad.number,
              "line " + decimal(f.firstBad.number) + " ('" + f.firstBad.text +
                  "') is not a number and reads as " + readsAs(f.firstBad) + suchLines(f.bad));
    if (f.misread)
        m.add(WKR_WARNING, WKR_TEXT_MISREAD, f.firstMisread.number,
              "line " + decimal(f.firstMisread.number) + " ('" + f.firstMisread.text +
                  "') reads as " + readsAs(f.firstMisread) + suchLines(f.misread));
    if (f.oddMarkers)
        m.add(WKR_WARNING, WKR_TEXT_ODD_MARKER, f.firstOddMarker.number,
              "line " + decimal(f.firstOddMarker.number) + " ('" + f.firstOddMarker.text +
                  "') holds " + formatNumber(f.firstOddMarker.value) +
                  " in a marker column, where 0 and 1 belong (a time column first, or a decimal "
                  "comma?); any value but 0 sets the marker" +
                  suchLines(f.oddMarkers));
    // The text format's header is two lines: a #CLOCK line without its #SIZE line costs the
    // first sample, which is read as the second header line.
    if (f.clockLine && f.notSizeLine)
        m.add(WKR_WARNING, WKR_TEXT_NO_SIZE_LINE, 2,
              "line 2 ('" + f.secondLine +
                  "') stands where the #SIZE line belongs after the #CLOCK line: it is taken as "
                  "a header line and not read (add a #SIZE line, or " +
                  (o.spelling == WKR_SPELL_PYTHON ? "skip_lines=1" : "--skip-lines 1") +
                  " reads it)");
    if (f.sizeHeader >= 0 && f.sizeHeader != f.lines)
        m.add(WKR_WARNING, WKR_TEXT_SIZE_HEADER, 2,
              "line 2 says #SIZE=" + decimal(f.sizeHeader) + " but " + decimal(f.lines) +
                  " sample lines follow");
    if (!o.readingNamed && f.numeric > 0 && f.allIntegers && f.outsideUnit) {
        const bool py = o.spelling == WKR_SPELL_PYTHON;
        m.add(WKR_ERROR, WKR_TEXT_INTEGER_CODES, 0,
              std::string("every sample is a whole number and some lie outside -1..+1: these look "
                          "like integer codes, which ") +
                  (py ? "sample_bits=N reads (N bits per code, e.g. sample_bits=14); "
                        "format=\"text\" takes them as samples"
                      : "--in-bits N reads (N bits per code, e.g. --in-bits 14); --from text "
                        "takes them as samples"));
        return false;
    }
    if (f.badClock)
        m.add(WKR_WARNING, WKR_TEXT_BAD_CLOCK, 1,
              "the #CLOCK line holds '" + f.badClockText +
                  "', which is not a clock rate; taken as absent: 100 MHz (default)");
    return true;
}

}  // namespace

}  // namespace rules

WAVERULES_EXPORT int32_t WAVERULES_CALL wkrCheckText(const char* path,
                                                     const WkrTextOptions* options,
                                                     const double* samples, const int32_t* marker1,
                                                     const int32_t* marker2, int64_t count,
                                                     WkrTextResult* result, WkrMessage* messages,
                                                     int32_t capacity, int32_t* messageCount) {
    if (messageCount) *messageCount = 0;
    if (!path || !options || !result || !messageCount || count < 0 || capacity < 0 ||
        (capacity > 0 && !messages) || options->headerLines < 0 ||
        (count > 0 && (!samples || !marker1 || !marker2)) || options->bits < 0 ||
        options->bits > 32)
        return WKR_E_ARGUMENT;
    using namespace rules;
    *result = WkrTextResult{0, 0, 0, 0, 0, -1, 0.0};
    const Reading r{samples,
                    marker1,
                    marker2,
                    count,
                    options->bits ? fullScale(options->bits) : 0.0,
                    options->headerLines};
    Findings f;
    try {
        struct Closer {
            void operator()(std::FILE* file) const { std::fclose(file); }
        };
        if (std::unique_ptr<std::FILE, Closer> file{std::fopen(path, "rb")})
            scanFile(file.get(), f, r);
        Messages m(messages, capacity);
        const bool fine = report(f, *options, m);
        *messageCount = m.count();
        result->lines = f.lines;
        result->numeric = f.numeric;
        result->notNumbers = f.bad;
        result->misread = f.misread;
        result->oddMarkers = f.oddMarkers;
        result->sizeHeader = f.sizeHeader;
        result->clock = f.clock;
        if (m.overflowed()) return WKR_E_CAPACITY;
        return fine ? WKR_OK : WKR_REFUSED;
    } catch (const std::bad_alloc&) {
        return WKR_E_MEMORY;
    }
}
