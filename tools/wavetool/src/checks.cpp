#include "checks.h"

#include <wavekit/rules.h>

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
#include "output.h"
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

}  // namespace

bool isDecimalNumber(std::string_view s, bool* integer) {
    const char* end = s.data() + s.size();
    bool whole = false;
    if (scanNumber(s.data(), end, &whole) != end || s.empty()) return false;
    if (integer) *integer = whole;
    return true;
}

double checkTextLines(const std::string& path, const std::string& name, int64_t headerLines,
                      std::span<const double> samples, std::span<const int32_t> marker1,
                      std::span<const int32_t> marker2, int32_t bits, bool readingNamed) {
    const WkrTextOptions options{headerLines, bits, readingNamed ? 1 : 0, WKR_SPELL_COMMAND_LINE,
                                 0};
    WkrTextResult result{};
    WkrMessage messages[16];
    int32_t count = 0;
    const int32_t rc =
        wkrCheckText(path.c_str(), &options, samples.data(), marker1.data(), marker2.data(),
                     static_cast<int64_t>(samples.size()), &result, messages, 16, &count);
    for (int32_t i = 0; i < count; ++i) {
        if (messages[i].severity == WKR_ERROR) jobError(name + ": " + messages[i].text);
        warn(name + ": " + messages[i].text);
    }
    if (rc == WKR_E_MEMORY) jobError(name + ": out of memory while checking its lines");
    return result.clock;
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
