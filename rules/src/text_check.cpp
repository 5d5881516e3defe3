// The check of a text waveform file after a load: one pass over the file's lines, compared
// with what the load read.
//
// The file is read in blocks of whole lines. A block is cut into pieces of about kPiece bytes at
// line ends (the cut depends on the file only); the pieces' lines are counted, then the pieces
// are scanned on the pool, each knowing its first line's number, and their findings are merged
// in file order. The findings are those of one scan from the top, at any thread count.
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
#include "messages.h"
#include "numbers.h"
#include "threads/thread_pool.h"

namespace rules {

namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;
constexpr std::size_t kBlock = std::size_t{32} << 20;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// A line for a message: trimmed, control characters as '?', 40 bytes at most.
std::string shorten(std::string_view line) {
    line = trim(line);
    std::string out;
    for (char c : line.substr(0, 40)) out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    if (line.size() > 40) out += "...";
    return out;
}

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
};

// The findings of one piece.
struct Piece {
    const char* begin = nullptr;
    const char* end = nullptr;
    int64_t firstNumber = 0;  // the number of its first line
    int64_t lineCount = 0;    // its lines, a last one without a line feed included
    int64_t lines = 0, numeric = 0, bad = 0, misread = 0, oddMarkers = 0;
    LineRef firstBad, firstMisread, firstOddMarker;
    Header header;  // of the piece that holds the first lines
    Stop stop = Stop::None;
    int64_t stopLine = 0;
    bool allIntegers = true, outsideUnit = false;
};

int64_t countLines(const char* p, const char* end) {
    int64_t n = 0;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
        ++n;
        if (!nl) break;
        p = nl + 1;
    }
    return n;
}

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
        const std::string_view value = trim(line.substr(7));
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
        const std::string_view value = trim(line.substr(6));
        if (isDecimalNumber(value, &integer) && integer) {
            int64_t v = 0;
            for (char c : value) {
                if (c < '0' || c > '9') continue;
                v = v > (INT64_MAX - 9) / 10 ? INT64_MAX : v * 10 + (c - '0');
            }
            h.sizeHeader = value.front() == '-' ? -v : v;
        }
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
    const char* p = s.begin;
    int64_t number = s.firstNumber;
    while (p < s.end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', s.end - p));
        const char* lineEnd = nl ? nl : s.end;
        if (!scanLine(s, r, number++, std::string_view(p, static_cast<std::size_t>(lineEnd - p)),
                      nl != nullptr))
            return;
        if (!nl) return;
        p = nl + 1;
    }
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
};

Findings::Line describe(const LineRef& ref, const Reading& r) {
    Findings::Line out;
    out.number = ref.number;
    out.text = shorten(ref.text);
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
    if (s.firstNumber <= 2) {
        if (s.header.clock > 0) f.clock = s.header.clock;
        if (s.header.badClock) {
            f.badClock = true;
            f.badClockText = shorten(s.header.badClockText);
        }
        if (s.header.sizeHeader >= 0) f.sizeHeader = s.header.sizeHeader;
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

// Scans the block [begin, end) of whole lines (the last without a line feed at the end of the
// file), whose first line has the number `number`. Returns false once the scan stops.
bool scanBlock(const char* begin, const char* end, int64_t& number, std::vector<Piece>& pieces,
               Findings& f, const Reading& r) {
    pieces.clear();
    for (const char* p = begin; p < end;) {
        const char* cut = end;
        if (static_cast<std::size_t>(end - p) > kPiece) {
            const char* nl = static_cast<const char*>(
                std::memchr(p + kPiece - 1, '\n', static_cast<std::size_t>(end - p) - kPiece + 1));
            if (nl) cut = nl + 1;
        }
        Piece s;
        s.begin = p;
        s.end = cut;
        pieces.push_back(s);
        p = cut;
    }
    namespace th = wavekit::threads;
    th::parallelFor(pieces.size(), 4, [&](std::size_t b, std::size_t e) {
        for (std::size_t k = b; k < e; ++k)
            pieces[k].lineCount = countLines(pieces[k].begin, pieces[k].end);
    });
    for (Piece& s : pieces) {
        s.firstNumber = number;
        number += s.lineCount;
    }
    th::parallelFor(pieces.size(), 1, [&](std::size_t b, std::size_t e) {
        for (std::size_t k = b; k < e; ++k) scanPiece(pieces[k], r);
    });
    for (const Piece& s : pieces)
        if (!merge(f, s, r)) return false;
    return true;
}

void scanFile(std::FILE* file, Findings& f, const Reading& r) {
    // A small file takes a buffer of its size (and a byte, to see its end in one read).
    std::size_t capacity = kBlock;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size >= 0 && static_cast<unsigned long>(size) < kBlock)
            capacity = static_cast<std::size_t>(size) + 1;
    }
    std::rewind(file);
    const std::unique_ptr<char[]> storage(new char[capacity]);
    const std::span<char> buf(storage.get(), capacity);
    std::vector<Piece> pieces;
    std::size_t kept = 0;  // bytes of an unfinished line at the start of buf
    int64_t number = 1;
    for (;;) {
        const std::size_t got = std::fread(buf.data() + kept, 1, buf.size() - kept, file);
        const std::size_t size = kept + got;
        const bool last = got < buf.size() - kept;
        if (size == 0) return;
        std::size_t whole = size;  // the block's bytes that end in a line feed
        if (!last) {
            while (whole > 0 && buf[whole - 1] != '\n') --whole;
            // A block without a line end holds part of a line longer than any the formats
            // read: scanned as it is, it stops the scan.
            if (whole == 0) whole = size;
        }
        if (!scanBlock(buf.data(), buf.data() + whole, number, pieces, f, r) || last) return;
        kept = size - whole;
        std::memmove(buf.data(), buf.data() + whole, kept);
    }
}

// std::to_string would bring a table of the C++ library's into the exports.
std::string decimal(int64_t n) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
    return buf;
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

RULES_EXPORT int32_t RULES_CALL wkrCheckText(const char* path, const WkrTextOptions* options,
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
