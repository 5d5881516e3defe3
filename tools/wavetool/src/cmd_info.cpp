// wavetool info: what a file is and what it holds.
#include <cstdint>
#include <cstdio>
#include <string>

#include "commands.h"
#include "exchange_io.h"
#include "info_text.h"
#include "stats.h"
#include "waveform.h"

namespace wavetool {

namespace {

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    // The bytes are taken as unsigned so that those of a multi-byte UTF-8 character, 0x80 and up,
    // do not turn negative and fall into the control-character branch.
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

void printText(const std::string& path, const Waveform& w, const Stats& s, bool verbose) {
    std::fputs(infoText(path, w, s, verbose).c_str(), stdout);
}

// Builds the object as one string and prints it with puts, whose line feed gives one object per
// line. The format's name is read directly, so w.format must be set.
void printJson(const std::string& path, const Waveform& w, const Stats& s) {
    // False for an empty waveform (0 > 0) and for one whose samples are all non-finite (5 > 5).
    // The sample statistics then mean nothing and are written as null, since JSON has no NaN.
    const bool any = s.points > s.nonFinite;
    auto num = [&](double v) { return any ? formatNumber(v) : std::string("null"); };
    // A CSV layout takes the place of a load type: when csvLayout is nonzero loadType is null, and
    // a csvLayout of zero is itself written as null, so at most one of the two is a number.
    std::string out =
        "{\"file\":" + jsonString(path) + ",\"format\":" + jsonString(w.format->name) +
        ",\"loadType\":" +
        (w.csvLayout || w.loadType == kNoCode ? std::string("null") : std::to_string(w.loadType)) +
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

// Options with nullptr in place of a value name are plain flags, which runInfo tests with has;
// quant-error carries a format name, which it reads with value.
std::vector<OptionDef> infoOptions() {
    return withCommon(
        join({{
                  {"json", 'j', nullptr, "one JSON object per file, one per line"},
                  {"points", 's', nullptr, "print the point count only"},
                  {"rate", 'r', nullptr, "print the clock (Hz) only"},
                  {"format", 't', nullptr, "print the format name only"},
                  {"duration", 'D', nullptr, "print the duration (s) only"},
                  {"verbose", 'v', nullptr, "also show the detection kind and size query"},
                  {"quant-error",
                   0,
                   "FORMAT",
                   "the error of storing the samples as FORMAT's codes (int: 14 bits), "
                   "truncated and rounded",
                   ValueKind::Choice,
                   {},
                   {"int", "magic2000", "magic2003", "fg", "legacy"},
                   "'{}' stores no codes (int, magic2000, magic2003, fg, legacy)"},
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

// Handles the files one after another in the chosen output style. A file that fails is reported
// and the rest are still described, but the exit status then stays at failed.
int runInfo(const Args& args) {
    if (args.positionals().empty()) usageError("info: name at least one FILE");
    LoadOptions lo;
    readLoadOptions(args, lo);
    const bool json = args.has("json");
    // These flags may be combined with each other; only --json rules them out, as it has a line
    // layout of its own.
    const bool single =
        args.has("points") || args.has("rate") || args.has("format") || args.has("duration");
    if (json && single) usageError("info: --json and the single-value flags exclude each other");
    if ((json || single) && args.has("quant-error"))
        usageError("info: --quant-error adds to the text description only");
    int status = kExitOk;
    // Stays true until one file has been printed in full, so the blank line separates text blocks
    // and does not appear at the top when the first file fails to load.
    bool firstBlock = true;
    for (const std::string& path : args.positionals()) {
        try {
            Waveform w = loadWaveform(path, lo);
            if (json) {
                printJson(path, w, computeStats(w));
            } else if (single) {
                std::string out;
                // Puts a space before every value but the first. The order follows the tests below
                // and not the command line: --format --points on a CSV file of 1000 points gives
                // "1000 csv", and "a.csv: 1000 csv" when several files are named.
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
                if (!firstBlock) std::putchar('\n');
                printText(path, w, computeStats(w), args.has("verbose"));
            }
            // Runs after the text description, the only style that reaches this point with the
            // option set, because the checks at the top refuse it with the others.
            if (const std::string* q = args.value("quant-error")) {
                // The result is dereferenced unchecked because the option's choice list limits the
                // name to the formats given there. A name added to that list must also be known to
                // findFormat.
                const ToolFormat& f = *findFormat(*q);
                const std::string codes = (*q == "int" ? "int (14-bit)" : *q) + " codes: ";
                std::printf("Truncated to : %s%s\n", codes.c_str(),
                            quantizeErrorText(w.samples, f, 14, WOP_QUANTIZE_TRUNCATE, 0).c_str());
                std::printf("Rounded to   : %s%s\n", codes.c_str(),
                            quantizeErrorText(w.samples, f, 14, WOP_QUANTIZE_ROUND, 0).c_str());
            }
            firstBlock = false;
        } catch (const ToolError& e) {
            // A usage error concerns the command line as a whole and would come back for every
            // file, so it ends the command instead of being counted against one file.
            if (e.status == kExitUsage) throw;
            // Standard output is buffered, so without the flush the message could appear ahead of
            // the results of earlier files when both streams go to the same place.
            std::fflush(stdout);
            std::fprintf(stderr, "wavetool: %s\n", e.message.c_str());
            status = kExitFailed;
        }
    }
    return status;
}

}  // namespace wavetool
