// wavetool info: what a file is and what it holds.
#include <cstdio>
#include <string>

#include "commands.h"
#include "stats.h"
#include "waveform.h"

namespace wavetool {

namespace {

std::string jsonString(const std::string& s) {
    std::string out = "\"";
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

std::string loadTypeText(const Waveform& w) {
    if (w.csvLayout != 0) return "CSV import, layout " + std::to_string(w.csvLayout);
    return std::to_string(w.loadType);
}

void printText(const std::string& path, const Waveform& w, const Stats& s, bool verbose) {
    auto line = [](const char* key, const std::string& value) {
        std::printf("%-13s: %s\n", key, value.c_str());
    };
    const double duration = static_cast<double>(s.points) / w.clock;
    line("File", path);
    line("Format", std::string(w.format->name) + " (" + w.format->description + ")");
    line("Load type", loadTypeText(w));
    if (verbose) {
        line("Kind", w.kind == kNoCode ? "-" : std::to_string(w.kind));
        line("Size query", w.csvLayout ? "CSV size query, count " + std::to_string(w.sizeCount)
                                       : "type " + std::to_string(w.sizeType) + ", count " +
                                             std::to_string(w.sizeCount));
    }
    line("Points", std::to_string(s.points));
    line("Clock", formatNumber(w.clock) + " Hz (" + formatSi(w.clock, "Hz") + ")");
    if (!w.clockSource.empty()) line("Clock from", w.clockSource);
    line("Duration", formatNumber(duration) + " s (" + formatSi(duration, "s") + ")");
    const bool any = s.points > s.nonFinite;
    line("Minimum", any ? formatNumber(s.minimum) : "-");
    line("Maximum", any ? formatNumber(s.maximum) : "-");
    line("Mean", any ? formatNumber(s.mean) : "-");
    line("RMS", any ? formatNumber(s.rms) : "-");
    line("Peak-to-peak", any ? formatNumber(s.maximum - s.minimum) : "-");
    if (s.nonFinite) line("Non-finite", std::to_string(s.nonFinite));
    line("Marker 1", std::to_string(s.marker1Set) + " of " + std::to_string(s.points) + " set");
    line("Marker 2", std::to_string(s.marker2Set) + " of " + std::to_string(s.points) + " set");
}

void printJson(const std::string& path, const Waveform& w, const Stats& s) {
    const bool any = s.points > s.nonFinite;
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

std::vector<OptionDef> infoOptions() {
    return withCommon(join({{
                                {"json", 'j', nullptr, "one JSON object per file, one per line"},
                                {"points", 's', nullptr, "print the point count only"},
                                {"rate", 'r', nullptr, "print the clock (Hz) only"},
                                {"format", 't', nullptr, "print the format name only"},
                                {"duration", 'D', nullptr, "print the duration (s) only"},
                            },
                            kLoadOptions}));
}

std::vector<PositionalDef> infoPositionals() {
    return {{"FILE", "waveform files to describe", true}};
}

std::string infoDetails() {
    return "Several single-value flags print their values on one line, in the order\n"
           "points, rate, format, duration.\n\n" +
           formatListing();
}

int runInfo(const Args& args) {
    if (args.positionals().empty()) usageError("info: name at least one FILE");
    LoadOptions lo;
    readLoadOptions(args, lo);
    const bool json = args.has("json");
    const bool single =
        args.has("points") || args.has("rate") || args.has("format") || args.has("duration");
    if (json && single) usageError("info: --json and the single-value flags exclude each other");
    int status = kExitOk;
    bool firstBlock = true;
    for (const std::string& path : args.positionals()) {
        try {
            Waveform w = loadWaveform(path, lo);
            if (json) {
                printJson(path, w, computeStats(w));
            } else if (single) {
                std::string out;
                auto add = [&](const std::string& v) { out += (out.empty() ? "" : " ") + v; };
                if (args.has("points")) add(std::to_string(w.size()));
                if (args.has("rate")) add(formatNumber(w.clock));
                if (args.has("format")) add(w.format->name);
                if (args.has("duration"))
                    add(formatNumber(static_cast<double>(w.size()) / w.clock));
                std::puts(out.c_str());
            } else {
                if (!firstBlock) std::putchar('\n');
                printText(path, w, computeStats(w), args.has("verbose"));
            }
            firstBlock = false;
        } catch (const ToolError& e) {
            if (e.status == kExitUsage) throw;
            std::fflush(stdout);
            std::fprintf(stderr, "wavetool: %s\n", e.message.c_str());
            status = kExitFailed;
        }
    }
    return status;
}

}  // namespace wavetool
