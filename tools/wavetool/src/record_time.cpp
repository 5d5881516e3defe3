#include "record_time.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "cli.h"
#include "sysfile.h"
#include "waveform.h"

namespace wavetool {

namespace {

bool startsWithRecordLength(const std::string& line) {
    static constexpr char kLabel[] = "\"record length";
    if (line.size() < 14) return false;
    for (int i = 0; i < 14; ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != kLabel[i]) return false;
    return true;
}

// The first number of a text, as strtod reads it; NaN when there is none.
double leadingNumber(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    return end == begin || !std::isfinite(v) ? NAN : v;
}

// The first data line's time, read by the rules the CSV import applies to that line: skipped
// lines, ignored lines that start with a control character, the three label columns of the
// oscilloscope's export, fields split at commas and tabs with spaces dropped.
double csvFirstTime(const std::string& path, const LoadOptions& o) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    bool labels = false;
    int32_t counted = 0;
    bool first = true;
    while (std::getline(in, line)) {
        // The load skipped a UTF-8 byte-order mark; so does this.
        if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        first = false;
        if (startsWithRecordLength(line)) labels = true;
        if (counted < o.csvSkip) {
            ++counted;
            continue;
        }
        if (line.empty() || static_cast<unsigned char>(line[0]) < 32 || line[0] == 127) continue;
        std::string text = line;
        if (labels) {
            std::size_t from = 0;
            for (int commas = 0; commas < 3; ++commas) {
                const std::size_t at = text.find(',', from);
                if (at == std::string::npos) return NAN;
                from = at + 1;
            }
            text = text.substr(from);
        }
        std::string field;
        int index = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            const char ch = i < text.size() ? text[i] : ',';
            if (ch == ',' || ch == '\t' || ch == '\r' || ch == '\n') {
                if (index == o.csvFirstColumn) return leadingNumber(field);
                field.clear();
                ++index;
            } else if (ch != ' ') {
                field += ch;
            }
        }
        return NAN;
    }
    return NAN;
}

// The XZE entry of a preamble: the time of the first point.
double preambleOrigin(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(2000, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    head = head.substr(0, head.find('\0'));
    const std::size_t curve = head.find("CURV");
    const std::size_t at = head.find("XZE");
    if (at == std::string::npos || (curve != std::string::npos && at > curve)) return NAN;
    std::size_t i = at + 3;
    while (i < head.size() && std::isalpha(static_cast<unsigned char>(head[i]))) ++i;  // XZERO
    while (i < head.size() && head[i] == ' ') ++i;
    return leadingNumber(head.substr(i, 40));
}

}  // namespace

TimeOrigin recordTimeOrigin(const std::string& path, const Waveform& w, const LoadOptions& o) {
    // A pipe or a FIFO was read to its end by the load (a FIFO would wait for another writer).
    if (pathKind(path, nullptr) != PathKind::Regular) return {};
    if (w.csvLayout == 2 || w.csvLayout == 3) {
        LoadOptions csv = o;
        if (csv.csvLayout == 0) csv.csvLayout = w.csvLayout;
        if (const double t = csvFirstTime(path, csv); std::isfinite(t))
            return {t, "the time column"};
    }
    if (w.format && std::string_view(w.format->name) == "scope-pre")
        if (const double t = preambleOrigin(path); std::isfinite(t)) return {t, "XZE"};
    return {};
}

int64_t indexOnRecord(const Args& args, const char* name, int64_t fallback,
                      const TimeOrigin& origin, double clock) {
    const std::string* v = args.value(name);
    if (!v) return fallback;
    static constexpr std::string_view kSeconds[] = {"s"};
    std::string_view unit;
    const auto number = parseScaled(*v, kSeconds, &unit);
    if (number && unit.empty() && *number == std::floor(*number))
        return static_cast<int64_t>(*number);
    if (!number || unit != "s")
        usageError("--" + std::string(name) + ": '" + *v +
                   "' is neither an index (250) nor a time with its unit (10us)");
    return static_cast<int64_t>(std::llround((*number - origin.seconds) * clock));
}

}  // namespace wavetool
