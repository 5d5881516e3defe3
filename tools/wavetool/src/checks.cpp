#include "checks.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "cli.h"
#include "sysfile.h"

namespace wavetool {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::string shorten(std::string_view line) {
    line = trim(line);
    std::string out;
    for (char c : line.substr(0, 40)) out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    if (line.size() > 40) out += "...";
    return out;
}

// Calls fn(lineNumber, line, ended) for every line of the file, the line without its line
// feed (ended: it had one), until fn returns false. The file is read in large blocks; a line
// longer than a block is cut there.
template <typename Fn>
void forEachLine(const std::string& path, Fn fn) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;  // the loader reports the reason
    constexpr std::size_t kBlock = 1 << 20;
    std::vector<char> buf(kBlock);
    std::size_t kept = 0;  // bytes of an unfinished line at the start of buf
    int64_t number = 0;
    bool going = true;
    while (going) {
        if (kept == buf.size()) {
            going = fn(++number, std::string_view(buf.data(), kept), false);
            kept = 0;
            continue;
        }
        const std::size_t got = std::fread(buf.data() + kept, 1, buf.size() - kept, f);
        if (got == 0) {
            if (kept > 0) fn(++number, std::string_view(buf.data(), kept), false);
            break;
        }
        const char* p = buf.data();
        const char* end = p + kept + got;
        while (going) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
            if (!nl) break;
            going = fn(++number, std::string_view(p, static_cast<std::size_t>(nl - p)), true);
            p = nl + 1;
        }
        kept = static_cast<std::size_t>(end - p);
        std::memmove(buf.data(), p, kept);
    }
    std::fclose(f);
}

// One number at p: sign, digits with an optional point, an optional exponent. Returns the end
// of it, or nullptr when there is none.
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
    if (digits == 0) return nullptr;
    bool exponent = false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < end && (*q == '+' || *q == '-')) ++q;
        if (q == end || !isDigit(*q)) return nullptr;
        while (q < end && isDigit(*q)) ++q;
        p = q;
        exponent = true;
    }
    if (integer) *integer = !point && !exponent;
    return p;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// A sample line: the sample and up to two markers, numbers separated by a comma, a semicolon
// or blanks. Returns the number of fields (0 when the line is anything else) and puts them in
// out; *integer says whether the first is a whole number.
int sampleFields(std::string_view line, std::string_view out[3], bool* integer) {
    const char* p = line.data();
    const char* end = p + line.size();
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

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A number of the scanNumber form. Plain decimals of up to 15 significant digits (what the
// formats write) are the exact quotient m / 10^e, which is the correctly rounded value; others
// go through strtod.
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
    char buf[kTextLineChars + 2];
    const std::size_t n = std::min(field.size(), sizeof buf - 1);
    std::memcpy(buf, field.data(), n);
    buf[n] = '\0';
    return std::strtod(buf, nullptr);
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

}  // namespace

bool isDecimalNumber(std::string_view s, bool* integer) {
    const char* end = s.data() + s.size();
    bool whole = false;
    if (scanNumber(s.data(), end, &whole) != end || s.empty()) return false;
    if (integer) *integer = whole;
    return true;
}

std::string readsAs(const TextLine& line) {
    std::string out = formatNumber(line.reads);
    if (line.marker1 && line.marker2)
        out += " with markers 1 and 2 set";
    else if (line.marker1 || line.marker2)
        out += line.marker1 ? " with marker 1 set" : " with marker 2 set";
    return out;
}

TextScan scanText(const std::string& path, int64_t headerLines, const TextReading* reading) {
    TextScan scan;
    const double full = reading && reading->bits ? fullScale(reading->bits) : 0.0;
    forEachLine(path, [&](int64_t number, std::string_view line, bool ended) {
        // A line read takes kTextLineChars characters and the line feed; the rest of a longer
        // line is read as further points.
        if (static_cast<int64_t>(line.size()) > kTextLineChars + (ended ? 0 : 1)) {
            scan.longLine = number;
            return false;
        }
        if (line.size() > 1 && std::memchr(line.data(), '\r', line.size() - 1)) {
            scan.crLine = number;
            return false;
        }
        if (number == 1 && line.starts_with("#CLOCK=")) {
            const std::string value(trim(line.substr(7)));
            char* end = nullptr;
            const double clock = std::strtod(value.c_str(), &end);
            if (end != value.c_str() && *end == '\0' && std::isfinite(clock) && clock > 0)
                scan.clock = clock;
            else
                scan.badClock = shorten(value);
        }
        if (number == 2 && number <= headerLines && line.starts_with("#SIZE=")) {
            bool integer = false;
            const std::string_view value = trim(line.substr(6));
            if (isDecimalNumber(value, &integer) && integer)
                scan.sizeHeader = std::strtoll(std::string(value).c_str(), nullptr, 10);
        }
        if (number <= headerLines) return true;
        const auto index = static_cast<std::size_t>(scan.lines++);
        const bool read = reading && index < reading->samples.size();
        TextLine here;
        auto describe = [&] {
            here.number = number;
            here.text = shorten(line);
            if (read) {
                here.reads = reading->samples[index];
                here.marker1 = reading->marker1[index] != 0;
                here.marker2 = reading->marker2[index] != 0;
            }
            return here;
        };
        bool integer = false;
        std::string_view fields[3];
        const int count = sampleFields(line, fields, &integer);
        if (count == 0) {
            if (scan.bad++ == 0) scan.firstBad = describe();
            return true;
        }
        ++scan.numeric;
        const double value = toDouble(fields[0]);
        if (!integer) {
            scan.allIntegers = false;
        } else if (value < -1 || value > 1) {
            scan.outsideUnit = true;
        }
        double marks[2] = {0, 0};
        for (int k = 1; k < count; ++k) marks[k - 1] = toDouble(fields[k]);
        for (double m : marks) {
            if (m == 0 || m == 1) continue;
            if (scan.oddMarkers++ == 0) {
                scan.firstOddMarker = describe();
                scan.firstOddMarker.value = m;
            }
            break;
        }
        if (read) {
            const double meant = full != 0 ? value / full - 1.0 : value;
            if (!sameValue(meant, reading->samples[index]) ||
                (marks[0] != 0) != (reading->marker1[index] != 0) ||
                (marks[1] != 0) != (reading->marker2[index] != 0)) {
                if (scan.misread++ == 0) {
                    scan.firstMisread = describe();
                    scan.firstMisread.value = meant;
                }
            }
        }
        return true;
    });
    if (scan.numeric == 0) scan.allIntegers = false;
    return scan;
}

namespace {

// Numbers separated by sep instead of commas (a decimal comma allowed): the separator of
// another convention, which the CSV import does not read.
bool splitBy(std::string_view line, char sep) {
    if (line.find(sep) == std::string_view::npos) return false;
    for (std::size_t begin = 0;;) {
        const std::size_t at = line.find(sep, begin);
        std::string field(trim(line.substr(begin, at - begin)));
        if (const std::size_t comma = field.find(','); comma != std::string::npos)
            field[comma] = '.';
        if (!isDecimalNumber(field)) return false;
        if (at == std::string_view::npos) return true;
        begin = at + 1;
    }
}

}  // namespace

CsvScan scanCsv(const std::string& path, int64_t skipLines) {
    CsvScan scan;
    forEachLine(path, [&](int64_t number, std::string_view line, bool) {
        if (number <= skipLines) return true;
        line = trim(line);
        if (line.empty()) return true;
        bool numeric = true;
        for (std::size_t begin = 0; numeric;) {
            const std::size_t comma = line.find(',', begin);
            numeric = isDecimalNumber(trim(line.substr(begin, comma - begin)));
            if (comma == std::string_view::npos) break;
            begin = comma + 1;
        }
        if (numeric) {
            ++scan.dataLines;
            return true;
        }
        if (scan.dataLines == 0) {
            if (scan.leadingBad++ == 0) {
                scan.leadingText = shorten(line);
                scan.leadingLine = number;
            }
            for (char sep : {';', '\t'}) {
                if (scan.separator == 0 && splitBy(line, sep)) {
                    scan.separator = sep;
                    scan.separatorLine = number;
                    scan.separatorText = shorten(line);
                }
            }
            scan.lastLeadingLine = number;
            return true;
        }
        scan.laterBad = number;
        scan.laterText = shorten(line);
        return false;
    });
    return scan;
}

RangeCount countOutside(std::span<const double> samples, bool finiteOnly) {
    RangeCount c;
    for (double v : samples) {
        if (std::isnan(v))
            ++c.nan;
        else if (finiteOnly ? std::isinf(v) : (v < -1.0 || v > 1.0))
            ++c.outside;
    }
    return c;
}

void clipSamples(std::span<double> samples, bool finiteOnly) {
    for (double& v : samples) {
        if (std::isnan(v))
            v = 0.0;
        else if (finiteOnly && !std::isinf(v))
            continue;
        else if (v > 1.0)
            v = 1.0;
        else if (v < -1.0)
            v = -1.0;
    }
}

void checkMemory(int64_t points, int64_t bytesPerPoint, const std::string& what) {
    const double have = memoryBytes();
    if (have <= 0) return;
    const double need = static_cast<double>(points) * static_cast<double>(bytesPerPoint);
    if (need <= have) return;
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    char msg[160];
    std::snprintf(msg, sizeof msg, "needs %.3g GiB, more than this machine has (%.3g GiB)",
                  need / kGiB, have / kGiB);
    jobError(what + ": " + std::to_string(points) + " points " + msg);
}

uint32_t freshSeed() {
    uint32_t seed = 0;
    if (systemRandom(&seed, sizeof seed)) return seed;
    // No random source: the clock in nanoseconds still differs from run to run.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    return static_cast<uint32_t>(ns) ^ static_cast<uint32_t>(ns >> 32);
}

}  // namespace wavetool
