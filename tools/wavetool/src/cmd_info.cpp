// wavetool info: what a file is and what it holds.
#include <cstdint>
#include <cstdio>
#include <string>

#include "commands.h"
#include "stats.h"
#include "waveform.h"

namespace wavetool {

namespace {

// Loads each named waveform file and reports on it as a labelled text block, as a JSON object on
// one line, or as a few bare values. runInfo picks the form once from the flags; for text and JSON
// it hands the loaded waveform and the result of computeStats to printText or printJson. Both
// printers withhold the sample statistics when no sample is finite, one with dashes and the other
// with null. A file that fails is reported and remembered in the exit status while the loop goes
// on, but a usage error ends the run.
std::string jsonString(const std::string& s) {
    std::string out = "\"";
    // Read as unsigned char, because with a signed char the bytes from 0x80 up would be negative
    // and fall into the control-character branch. As it is they are copied unchanged, so UTF-8
    // text stays intact.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The load type with what it names: "5 (MAGIC 2003)".
std::string loadTypeText(const Waveform& w) {
    // A type without a row here, such as 4, is printed as its bare number by the last line of the
    // function.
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
    // A nonzero CSV layout takes precedence, and the load type is then not looked at.
    if (w.csvLayout != 0) {
        // Indexed by the layout number. Entries 0 and 4 are empty and count as unnamed, so layout
        // 4 prints without a bracketed text. The bound of 6 in the test below must follow the
        // length of this array, and it is checked before the array is read.
        static constexpr const char* kLayouts[] = {
            "", "one value per line", "time and value, clock from the times", "time and value",
            "", "one value per line"};
        const bool known = w.csvLayout > 0 && w.csvLayout < 6 && *kLayouts[w.csvLayout];
        return "CSV import, layout " + std::to_string(w.csvLayout) +
               (known ? std::string(" (") + kLayouts[w.csvLayout] + ")" : std::string());
    }
    for (const auto& n : kNames)
        if (n.type == w.loadType) return std::to_string(w.loadType) + " (" + n.name + ")";
    return std::to_string(w.loadType);
}

// What detection said, in words: most kinds name their format, two are text by default.
std::string kindText(int32_t kind) {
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
    // Negative zero compares equal to 0, so it is replaced here and prints as "0" instead of "-0".
    std::snprintf(buf, sizeof buf, "%.6g", value == 0 ? 0.0 : value);
    return buf;
}

void printText(const std::string& path, const Waveform& w, const Stats& s, bool verbose) {
    auto line = [](const char* key, const std::string& value) {
        // The longest key, "Peak-to-peak", has 12 characters, so a width of 13 keeps the colons in
        // one column. A key longer than 13 would push its colon out of line.
        std::printf("%-13s: %s\n", key, value.c_str());
    };
    // Each point counts as one full clock period, the last one included: 1000 points at 1 MHz give
    // 1 ms, although the first and last samples are 999 us apart.
    const double duration = static_cast<double>(s.points) / w.clock;
    line("File", path);
    line("Format", std::string(w.format->name) + " (" + w.format->description + ")");
    line("Load type", loadTypeText(w));
    if (w.kind == -1 || w.kind == 8 || verbose) line("Detected", kindText(w.kind));
    if (verbose)
        line("Size query", w.csvLayout ? "CSV size query, count " + std::to_string(w.sizeCount)
                                       : "type " + std::to_string(w.sizeType) + ", count " +
                                             std::to_string(w.sizeCount));
    line("Points", std::to_string(s.points));
    line("Clock", formatSi(w.clock, "Hz"));
    if (!w.clockSource.empty()) line("Clock from", w.clockSource);
    line("Duration", formatSi(duration, "s"));
    // True when at least one sample is finite. An empty waveform gives 0 > 0, which is false, so
    // it shows dashes as well.
    const bool any = s.points > s.nonFinite;
    line("Minimum", any ? readable(s.minimum) : "-");
    line("Maximum", any ? readable(s.maximum) : "-");
    line("Mean", any ? readable(s.mean) : "-");
    line("RMS", any ? readable(s.rms) : "-");
    line("Peak-to-peak", any ? readable(s.maximum - s.minimum) : "-");
    if (s.nonFinite) line("Non-finite", std::to_string(s.nonFinite));
    line("Marker 1", std::to_string(s.marker1Set) + " of " + std::to_string(s.points) + " set");
    line("Marker 2", std::to_string(s.marker2Set) + " of " + std::to_string(s.points) + " set");
}

// The object is built in one string and printed by puts, which adds the line feed, so each file
// takes exactly one line. One of loadType and csvLayout is null in each object: a nonzero layout
// blanks the first, a zero layout the second.
void printJson(const std::string& path, const Waveform& w, const Stats& s) {
    const bool any = s.points > s.nonFinite;
    // JSON has no notation for NaN or infinity, so the five statistics that pass through here
    // become null when no sample is finite.
    auto num = [&](double v) { return any ? formatNumber(v) : std::string("null"); };
    std::string out =
        "{\"file\":" + jsonString(path) + ",\"format\":" + jsonString(w.format->name) +
        ",\"loadType\":" + (w.csvLayout ? std::string("null") : std::to_string(w.loadType)) +
        ",\"csvLayout\":" + (w.csvLayout ? std::to_string(w.csvLayout) : "null") +
        ",\"points\":" + std::to_string(s.points) + ",\"clock\":" + formatNumber(w.clock) +
        ",\"clockSource\":" + (w.clockSource.empty() ? "null" : jsonString(w.clockSource)) +
        ",\"duration\":" + formatNumber(static_cast<double>(s.points) / w.clock) +
        ",\"min\":" + num(s.minimum) + ",\"max\":" + num(s.maximum) + ",\"mean\":" + num(s.mean) +
        ",\"rms\":" + num(s.rms) + ",\"peakToPeak\":" + num(s.maximum - s.minimum) +
        ",\"nonFinite\":" + std::to_string(s.nonFinite) +
        ",\"marker1\":" + std::to_string(s.marker1Set) +
        ",\"marker2\":" + std::to_string(s.marker2Set) + "}";
    std::puts(out.c_str());
}

}  // namespace

// runInfo asks just for the presence of these six, so they carry no value name.
std::vector<OptionDef> infoOptions() {
    return withCommon(
        join({{
                  {"json", 'j', nullptr, "one JSON object per file, one per line"},
                  {"points", 's', nullptr, "print the point count only"},
                  {"rate", 'r', nullptr, "print the clock (Hz) only"},
                  {"format", 't', nullptr, "print the format name only"},
                  {"duration", 'D', nullptr, "print the duration (s) only"},
                  {"verbose", 'v', nullptr, "also show the detection kind and size query"},
              },
              kLoadOptions}));
}

std::vector<PositionalDef> infoPositionals() {
    return {{"FILE", "waveform files to describe", true}};
}

std::string infoDetails() {
    return "Several single-value flags print their values on one line, in the order\n"
           "points, rate, format, duration; with several files each line starts with\n"
           "'FILE: '. Numbers are shown to six digits; --json has them exact.\n\n" +
           formatListing();
}

int runInfo(const Args& args) {
    if (args.positionals().empty()) usageError("info: name at least one FILE");
    LoadOptions lo;
    readLoadOptions(args, lo);
    const bool json = args.has("json");
    const bool single =
        args.has("points") || args.has("rate") || args.has("format") || args.has("duration");
    // Checked before the first file is loaded, so a bad combination prints no partial output.
    if (json && single) usageError("info: --json and the single-value flags exclude each other");
    int status = kExitOk;
    bool firstBlock = true;
    for (const std::string& path : args.positionals()) {
        // The try block sits inside the loop so that one unreadable file does not keep the later
        // ones from being described.
        try {
            Waveform w = loadWaveform(path, lo);
            if (json) {
                printJson(path, w, computeStats(w));
            } else if (single) {
                std::string out;
                // Puts one space between values and none in front. The order of the tests below
                // fixes the order of the output, whatever the order of the flags on the command
                // line.
                auto add = [&](const std::string& v) { out += (out.empty() ? "" : " ") + v; };
                if (args.has("points")) add(std::to_string(w.size()));
                if (args.has("rate")) add(formatNumber(w.clock));
                if (args.has("format")) add(w.format->name);
                if (args.has("duration"))
                    add(formatNumber(static_cast<double>(w.size()) / w.clock));
                // Like file(1): one "FILE: value" line per file when there are several.
                if (args.positionals().size() > 1) out = path + ": " + out;
                std::puts(out.c_str());
            } else {
                // The flag is cleared after a file has been printed, so a first file that fails
                // does not leave a blank line at the top.
                if (!firstBlock) std::putchar('\n');
                printText(path, w, computeStats(w), args.has("verbose"));
            }
            firstBlock = false;
        } catch (const ToolError& e) {
            if (e.status == kExitUsage) throw;
            // Flushed so that, when both streams go to the same place, the message appears after
            // the output of the files before it.
            std::fflush(stdout);
            std::fprintf(stderr, "wavetool: %s\n", e.message.c_str());
            status = kExitFailed;
        }
    }
    // A later success does not reset the status, so one failed file is enough for kExitFailed.
    return status;
}

}  // namespace wavetool
