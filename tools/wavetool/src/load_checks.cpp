#include "load_checks.h"

#include <sys/stat.h>
#include <wavekit/wavio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "checks.h"
#include "cli.h"
#include "file_error.h"
#include "output.h"

namespace wavetool {

namespace {

// The clock trailer of a MAGIC file as the writer writes it: "CLOCK " and the clock as
// [-]d.dddddddddde+ddd, then a line feed.
bool wholeClockText(std::string_view t) {
    if (!t.empty() && t.front() == '-') t.remove_prefix(1);
    if (t.size() != 17 || t[1] != '.' || (t[13] != '+' && t[13] != '-')) return false;
    for (std::size_t i : {0u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 14u, 15u, 16u})
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    return t[12] == 'e' || t[12] == 'E';
}

}  // namespace

int64_t fileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

// The oscilloscope CSV export opens with a quoted "Record Length" label: that is enough to pick
// the time-and-value layout without being told.
bool looksLikeScopeCsv(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[15] = {};
    in.read(head, 14);
    if (in.gcount() != 14 || head[0] != '"') return false;
    static constexpr char kLabel[] = "record length";
    for (int i = 0; i < 13; ++i)
        if (std::tolower(static_cast<unsigned char>(head[i + 1])) != kLabel[i]) return false;
    return true;
}

// Text files have no identification; a NUL byte near the start says this is not one.
bool looksBinary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[4096];
    in.read(head, sizeof head);
    return std::memchr(head, '\0', static_cast<std::size_t>(in.gcount())) != nullptr;
}

// Refuses counts the file cannot hold before allocating for them.
void checkCountFits(const std::string& path, const std::string& name, const ToolFormat& f,
                    int64_t count) {
    if (count < 0)
        fileError(name, "the point count cannot be read from the header", WAVIO_ERR_READ);
    if (f.bytesPerPoint == 0) return;
    const int64_t size = fileSize(path);
    const int64_t room = size < f.headerBytes ? 0 : (size - f.headerBytes) / f.bytesPerPoint + 1;
    if (count > room)
        fileError(name,
                  "the header promises " + std::to_string(count) + " points but the file holds " +
                      std::to_string(size) + " bytes",
                  WAVIO_ERR_EOF);
}

bool startsWithBom(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[3] = {};
    in.read(head, 3);
    return in.gcount() == 3 && std::memcmp(head, kByteOrderMark, 3) == 0;
}

bool endsWithCsv(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".csv";
}

// The sample interval of a preamble record: the number after its XIN (or XINCR) key.
double preambleInterval(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(65536, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (std::size_t curve = head.find(":CURV"); curve != std::string::npos) head.resize(curve);
    for (std::size_t at = 0; (at = head.find("XIN", at)) != std::string::npos; at += 3) {
        if (at > 0 && head[at - 1] != ';' && head[at - 1] != ':') continue;
        std::size_t p = at + 3;
        if (head.compare(p, 2, "CR") == 0) p += 2;
        if (p >= head.size() || head[p] != ' ') continue;
        const char* begin = head.c_str() + p;
        char* end = nullptr;
        const double x = std::strtod(begin, &end);
        if (end != begin && std::isfinite(x) && x > 0) return x;
    }
    return 0;
}

// A clock that is not a finite positive rate (a damaged header, an older writer's "inf") is
// not passed on: the file is taken to hold none.
void checkClock(const std::string& name, Waveform& w) {
    if (std::isfinite(w.clock) && w.clock > 0) return;
    warn(name + ": the clock the file holds (" + formatNumber(w.clock) +
         ") is not a clock rate; taken as absent: " + formatSi(1.0e8, "Hz") + " (default)");
    w.clock = 1.0e8;
    w.clockSource = kDefaultClockSource;
}

// Reads what follows the samples of a MAGIC file and says what the library made of it: no
// trailer (the file holds no clock), a trailer cut short or damaged (the clock taken is named),
// or a clock that is not a rate (taken as absent).
void checkMagicTrailer(const std::string& path, const std::string& name, Waveform& w) {
    std::ifstream in(path, std::ios::binary);
    char head[30] = {};
    in.read(head, sizeof head);
    const std::string_view h(head, static_cast<std::size_t>(in.gcount()));
    const std::size_t hash = h.find('#');
    if (hash == std::string_view::npos || hash + 1 >= h.size()) return;
    const int digits = h[hash + 1] - '0';
    if (digits < 1 || digits > 9) return;
    const int64_t start = static_cast<int64_t>(hash) + 2 + digits;
    int64_t bytes = 0;
    for (int i = 0; i < digits && start - digits + i < static_cast<int64_t>(h.size()); ++i) {
        const char c = h[static_cast<std::size_t>(start - digits + i)];
        if (c >= '0' && c <= '9') bytes = bytes * 10 + (c - '0');
    }
    const int64_t end = start + bytes;
    const int64_t size = fileSize(path);
    const std::string taken = formatSi(w.clock, "Hz");
    if (size < end) {
        warn(name + ": the file ends " + std::to_string(end - size) +
             " bytes before the end of its samples, and has no clock trailer; the clock taken " +
             "is " + taken);
        if (w.clock == 1.0e8) w.clockSource = kDefaultClockSource;
        return;
    }
    std::string tail(static_cast<std::size_t>(std::min<int64_t>(size - end, 64)), '\0');
    in.clear();
    in.seekg(end);
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    tail.resize(static_cast<std::size_t>(in.gcount()));
    if (tail.empty()) {
        if (w.clock == 1.0e8) w.clockSource = kDefaultClockSource;
        return;
    }
    const bool named = tail.starts_with("CLOCK ");
    const std::size_t lf = tail.find('\n');
    const std::string text =
        named ? tail.substr(6, lf == std::string::npos ? std::string::npos : lf - 6) : tail;
    std::string shown;
    for (char c : text.substr(0, 24))
        shown += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
                     ? '?'
                     : c;
    if (!named) {
        warn(name + ": the " + std::to_string(size - end) +
             " bytes after the samples are not a clock trailer ('" + shown +
             "'); the clock taken is " + taken);
        return;
    }
    char* stop = nullptr;
    const std::string number(text);
    const double clock = std::strtod(number.c_str(), &stop);
    const bool parsed = stop != number.c_str() && *stop == '\0';
    if (parsed && !(std::isfinite(clock) && clock > 0)) {
        warn(name + ": the clock trailer holds " + shown +
             ", which is not a clock rate; taken as absent: " + formatSi(1.0e8, "Hz") +
             " (default)");
        w.clock = 1.0e8;
        w.clockSource = kDefaultClockSource;
        return;
    }
    if (lf == std::string::npos || !wholeClockText(text))
        warn(name + ": the clock trailer is incomplete ('CLOCK " + shown + "'" +
             (lf == std::string::npos ? ", no line end" : "") +
             "), as in a file cut short; the clock taken is " + taken);
}

// Codes above 2 x full (16382 for 14 bits) or below 0 read as values beyond -1..+1: the file
// most likely holds codes of more bits than it was read with.
void warnCodesBeyondBits(const Waveform& w, const std::string& name, int32_t bits) {
    const RangeCount c = countOutside(w.samples, false);
    if (c.outside == 0) return;
    double peak = 0;
    for (double v : w.samples)
        if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
    const int64_t top = bits >= 32 ? 4294967292LL : (int64_t{1} << bits) - 2;
    char most[32];
    std::snprintf(most, sizeof most, "%.3g", peak);
    warn(name + ": " + std::to_string(c.outside) + " of " + std::to_string(w.size()) +
         " codes lie outside 0.." + std::to_string(top) + " of " + std::to_string(bits) +
         "-bit codes and read as values beyond -1..+1 (up to " + most +
         "): were they written with more bits?");
}

}  // namespace wavetool
