#include "checks.h"

#include <sys/random.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cli.h"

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

// Calls fn(lineNumber, line) for every line of the file, the line without its line feed.
template <typename Fn>
void forEachLine(const std::string& path, Fn fn) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;  // the loader reports the reason
    char* buf = nullptr;
    std::size_t cap = 0;
    int64_t number = 0;
    for (ssize_t len; (len = ::getline(&buf, &cap, f)) >= 0;) {
        ++number;
        std::string_view line(buf, static_cast<std::size_t>(len));
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        if (!fn(number, line)) break;
    }
    std::free(buf);
    std::fclose(f);
}

// A sample line: the sample and up to two markers, numbers separated by commas, semicolons or
// white space. Returns the sample field, or an empty view when the line is anything else.
std::string_view sampleField(std::string_view line) {
    line = trim(line);
    std::string_view first;
    int fields = 0;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t end = std::min(line.find_first_of(",; \t", at), line.size());
        const std::string_view field = line.substr(at, end - at);
        if (!field.empty()) {
            if (++fields > 3 || !isDecimalNumber(field)) return {};
            if (fields == 1) first = field;
        } else if (line[at - 1] != ' ' && line[at - 1] != '\t' && end < line.size() &&
                   line[end] != ' ' && line[end] != '\t') {
            return {};  // an empty field between two separators
        }
        at = end + 1;
    }
    return first;
}

}  // namespace

bool isDecimalNumber(std::string_view s, bool* integer) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    bool point = false, exponent = false;
    while (i < s.size() && (isDigit(s[i]) || (s[i] == '.' && !point))) {
        if (s[i] == '.')
            point = true;
        else
            ++digits;
        ++i;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j == s.size() || !isDigit(s[j])) return false;
        while (j < s.size() && isDigit(s[j])) ++j;
        i = j;
        exponent = true;
    }
    if (i != s.size()) return false;
    if (integer) *integer = !point && !exponent;
    return true;
}

TextScan scanText(const std::string& path, int64_t headerLines) {
    TextScan scan;
    forEachLine(path, [&](int64_t number, std::string_view line) {
        if (number == 1 && line.starts_with("#CLOCK=")) {
            const std::string value(trim(line.substr(7)));
            char* end = nullptr;
            const double clock = std::strtod(value.c_str(), &end);
            if (end != value.c_str() && *end == '\0' && std::isfinite(clock) && clock > 0)
                scan.clock = clock;
        }
        if (number == 2 && line.starts_with("#SIZE=")) {
            bool integer = false;
            const std::string_view value = trim(line.substr(6));
            if (isDecimalNumber(value, &integer) && integer)
                scan.sizeHeader = std::strtoll(std::string(value).c_str(), nullptr, 10);
        }
        if (number <= headerLines) return true;
        ++scan.lines;
        bool integer = false;
        const std::string_view field = sampleField(line);
        if (!isDecimalNumber(field, &integer)) {
            if (scan.firstBad == 0) {
                scan.firstBad = number;
                scan.firstBadText = shorten(line);
            }
            return true;
        }
        ++scan.numeric;
        if (!integer) {
            scan.allIntegers = false;
        } else if (!scan.outsideUnit) {
            const double v = std::strtod(std::string(field).c_str(), nullptr);
            if (v < -1 || v > 1) scan.outsideUnit = true;
        }
        return true;
    });
    if (scan.numeric == 0) scan.allIntegers = false;
    return scan;
}

CsvScan scanCsv(const std::string& path, int64_t skipLines) {
    CsvScan scan;
    forEachLine(path, [&](int64_t number, std::string_view line) {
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
    struct sysinfo si {};
    if (::sysinfo(&si) != 0) return;
    const double have = (static_cast<double>(si.totalram) + static_cast<double>(si.totalswap)) *
                        static_cast<double>(si.mem_unit);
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
    if (::getrandom(&seed, sizeof seed, 0) == static_cast<ssize_t>(sizeof seed)) return seed;
    // No random source: the clock in nanoseconds still differs from run to run.
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint32_t>(ts.tv_nsec) ^ static_cast<uint32_t>(ts.tv_sec);
}

}  // namespace wavetool
