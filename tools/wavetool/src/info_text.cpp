// The text of `wavetool info` for one file, also shown by the page's info panel.
#include "info_text.h"

#include <cstdint>
#include <cstdio>

#include "cli.h"
#include "stats.h"
#include "waveform.h"

namespace wavetool {

namespace {

// The load type with what it names: "5 (MAGIC 2003)".
std::string loadTypeText(const Waveform& w) {
    // There is no entry for 8 because text files beginning with Data are loaded as type 0. A type
    // missing from this list is still shown, as its bare number.
    static constexpr struct {
        int32_t type;
        const char* name;
    } kNames[] = {{0, "plain text, floating-point samples"},
                  {1, "plain text, integer codes"},
                  {2, "MAGIC 1000"},
                  {3, "MAGIC 2000"},
                  {5, "MAGIC 2003"},
                  {6, "legacy 12-bit"},
                  {7, "oscilloscope binary record"},
                  {9, "function generator"},
                  {10, "oscilloscope preamble and curve"}};
    // CSV is tested first because loadCsv records the layout it used and sets no load type.
    if (w.csvLayout != 0) {
        // The position in this array is the layout number, so entries must keep their places.
        static constexpr const char* kLayouts[] = {
            "", "one value per line", "time and value, clock from the times", "time and value",
            "", "one value per line"};
        // The range test has to come before the array is indexed. Layout 2 gives "CSV import,
        // layout 2 (time and value, clock from the times)"; a number outside 1 to 5 is shown
        // without a description.
        const bool known = w.csvLayout > 0 && w.csvLayout < 6 && *kLayouts[w.csvLayout];
        return "CSV import, layout " + std::to_string(w.csvLayout) +
               (known ? std::string(" (") + kLayouts[w.csvLayout] + ")" : std::string());
    }
    if (w.loadType == kNoCode) return "none: read through waveops";
    for (const auto& n : kNames)
        if (n.type == w.loadType) return std::to_string(w.loadType) + " (" + n.name + ")";
    return std::to_string(w.loadType);
}

// What detection said, in words: most kinds name their format, two are text by default.
std::string kindText(int32_t kind) {
    // kNoCode is handled before any number is formed, so a file without a detection code shows a
    // dash.
    if (kind == kNoCode) return "-";
    const std::string code = std::to_string(kind);
    if (kind == -1)
        return code + " (nothing recognised: counted as text, one sample per line, no header)";
    if (kind == 8) return code + " (begins with \"Data\": counted as text after two header lines)";
    if (kind == 0) return code + " (begins with \"#CLOCK\": text with its two header lines)";
    return code + " (identified by its header)";
}

// Numbers for people: six significant digits (exact values stay in --json).
std::string readable(double value) {
    char buf[32];
    // Negative zero also compares equal to 0 and is replaced, so "-0" is never printed.
    // 0.123456789 becomes "0.123457" and 1234567 becomes "1.23457e+06".
    std::snprintf(buf, sizeof buf, "%.6g", value == 0 ? 0.0 : value);
    return buf;
}

}  // namespace

// Builds the block line by line in a fixed order, with some lines present only when they apply.
// The clock is used as a divisor, so it must not be zero: 1000 points at 1e8 Hz give a duration of
// 1e-5 s.
std::string infoText(const std::string& path, const Waveform& w, const Stats& s, bool verbose) {
    std::string out;
    auto line = [&out](const char* key, const std::string& value) {
        char head[32];
        // Keys are padded to 13 characters so the colons line up; a longer key would push its
        // colon out of the column.
        std::snprintf(head, sizeof head, "%-13s: ", key);
        out += head + value + "\n";
    };
    const double duration = static_cast<double>(s.points) / w.clock;
    line("File", path);
    if (w.format) {
        line("Format", std::string(w.format->name) + " (" + w.format->description + ")");
        line("Load type", loadTypeText(w));
    } else {
        line("Format", "none yet (made here, not read from a file)");
    }
    // These two kinds are shown even without verbose because the file was merely counted as text,
    // which the user may want to check.
    if (w.kind == -1 || w.kind == 8 || verbose) line("Detected", kindText(w.kind));
    if (verbose)
        line("Size query", w.csvLayout ? "CSV size query, count " + std::to_string(w.sizeCount)
                                       : "type " + std::to_string(w.sizeType) + ", count " +
                                             std::to_string(w.sizeCount));
    line("Points", std::to_string(s.points));
    // The default source is short enough to follow the clock in parentheses. Other sources can be
    // long, so they get their own line, and an empty one adds nothing.
    if (w.clockSource == kDefaultClockSource) {
        line("Clock", formatSi(w.clock, "Hz") + " (" + w.clockSource + ")");
    } else {
        line("Clock", formatSi(w.clock, "Hz"));
        if (!w.clockSource.empty()) line("Clock from", w.clockSource);
    }
    line("Duration", formatSi(duration, "s"));
    // False for an empty waveform (0 > 0) and when every sample is non-finite; the statistics then
    // have no value to show and print a dash.
    const bool any = s.points > s.nonFinite;
    line("Minimum", any ? readable(s.minimum) : "-");
    line("Maximum", any ? readable(s.maximum) : "-");
    line("Mean", any ? readable(s.mean) : "-");
    line("RMS", any ? readable(s.rms) : "-");
    // The difference is taken from the full values and rounded once, so it may not match the two
    // rounded figures above in the last digit.
    line("Peak-to-peak", any ? readable(s.maximum - s.minimum) : "-");
    if (s.nonFinite) line("Non-finite", std::to_string(s.nonFinite));
    line("Marker 1", std::to_string(s.marker1Set) + " of " + std::to_string(s.points) + " set");
    line("Marker 2", std::to_string(s.marker2Set) + " of " + std::to_string(s.points) + " set");
    return out;
}

}  // namespace wavetool
