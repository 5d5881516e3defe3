/*
 * Holds the command table, the option groups that command option lists can be built from, and the
 * closing steps for a command that writes a waveform. A table row ties a command's name, usage
 * line and summary to its options, details, run and positionals entries; the last may be null, as
 * for equation. The --to choices and the format listing are both derived from formats(), so they
 * follow that table, while the extensions in the --to help text are written out by hand.
 * saveResult goes from the parsed arguments through readSaveOptions and requireOutput to
 * saveWaveform.
 */
#include <algorithm>
#include <cstdio>

#include "commands.h"
#include "waveform.h"

namespace wavetool {

namespace {

// clang-format off
const Verb kVerbs[] = {
    {"info",     "info [options] FILE...",
     "Show the format, point count, clock, duration, value statistics and marker counts.",
     infoOptions, infoDetails, runInfo, infoPositionals},
    {"convert",  "convert [options] IN OUT [--to FORMAT]",
     "Load any readable file (format detected by content) and save it in a writable format.",
     convertOptions, convertDetails, runConvert, convertPositionals},
    {"equation", "equation -n POINTS --clock HZ (-e TEXT | -f FILE) [--in FILE] -o OUT [--to FORMAT]",
     "Run an equation over a zeroed waveform, or over a loaded one with --in.",
     equationOptions, equationDetails, runEquation, nullptr},
    {"shape",    "shape KIND -n POINTS [shape options] [--mode M] [--start I --end J] [--in FILE] -o OUT [--to FORMAT]",
     "Lay a standard shape into a waveform: overwrite, add onto it, or insert it.",
     shapeOptions, shapeDetails, runShape, shapePositionals},
    {"calc",     "calc OP IN (--scalar X | --with FILE2) [--start I --end J] -o OUT [--to FORMAT]",
     "Add, subtract, multiply or divide a range of a waveform by a number or a second waveform.",
     calcOptions, calcDetails, runCalc, calcPositionals},
    {"plot",     "plot [options] FILE -o OUT.png|OUT.svg",
     "Draw the waveform as a min/max envelope per pixel column, with both markers below.",
     plotOptions, plotDetails, runPlot, plotPositionals},
    {"spectrum", "spectrum [options] FILE -o OUT.png|OUT.svg [--window W] [--axis lin|log]",
     "Draw the magnitude spectrum in dBFS, the tone's harmonics labelled.",
     spectrumOptions, spectrumDetails, runSpectrum, spectrumPositionals},
    {"analyse",  "analyse [options] FILE [--json] [--window W] [--fundamental HZ]",
     "Figures of a tone (THD, SFDR, SNR, SINAD, ENOB...), or the peaks of anything else.",
     analyseOptions, analyseDetails, runAnalyse, analysePositionals},
    {"edit",     "edit OP IN... [--start I|TIME --end J|TIME] [op options] -o OUT [--to FORMAT]",
     "Crop, delete, insert, concat, repeat, pad, reverse or normalize, markers included.",
     editOptions, editDetails, runEdit, editPositionals},
    {"markers",  "markers OP IN [--marker 1|2|both] [--start I --end J] [--where RULE] -o OUT",
     "Set, clear or invert markers, mark pulse edges, or copy markers from FILE2.",
     markersOptions, markersDetails, runMarkers, markersPositionals},
    {"resample", "resample IN (-n POINTS | --clock HZ) [--method M] [--edge E] -o OUT [--to FORMAT]",
     "Resample to another point count or clock over the same duration: hold, linear, band-limited.",
     resampleOptions, resampleDetails, runResample, resamplePositionals},
};
// clang-format on

}  // namespace

// The span points at a static array, so it stays valid for the whole run and keeps the order of
// the table.
std::span<const Verb> verbs() {
    return kVerbs;
}

// Copies the groups one after another in the order given. An option present in two groups appears
// twice in the result, so the groups must not overlap.
std::vector<OptionDef> join(std::initializer_list<std::vector<OptionDef>> groups) {
    std::vector<OptionDef> out;
    for (const auto& g : groups) out.insert(out.end(), g.begin(), g.end());
    return out;
}

// Works on its own copy of the list. quiet is added unconditionally, so own must not bring one;
// verbose is added only when missing. A list of just verbose comes back as verbose, quiet, and an
// empty one as quiet, verbose.
std::vector<OptionDef> withCommon(std::vector<OptionDef> own) {
    own.push_back({"quiet", 'q', nullptr, "print nothing on standard error but errors"});
    // -v says more after every verb, as before it; info and shape say what more they tell.
    if (std::none_of(own.begin(), own.end(),
                     [](const OptionDef& o) { return std::string_view(o.name) == "verbose"; }))
        own.push_back({"verbose", 'v', nullptr, "say more about what is done"});
    return own;
}

// Keeps the table's order and leaves out formats without a way to save, such as csv and scope-wfm.
std::vector<std::string> writableFormatNames() {
    std::vector<std::string> out;
    for (const ToolFormat& f : formats())
        if (f.save != SaveVia::None) out.emplace_back(f.name);
    return out;
}

// These entries only describe the options; readLoadOptions applies the limits. It refuses
// --csv-layout 4, for example, and --from together with --in-bits.
const std::vector<OptionDef> kLoadOptions = {
    {"csv-layout", 0, "N",
     "read a CSV file: 1 or 5 value per line, 2 time,value (clock from time), 3 time,value",
     ValueKind::Whole},
    {"csv-markers", 0, nullptr, "CSV lines carry two marker columns"},
    {"csv-skip", 0, "N", "CSV header lines to skip", ValueKind::Whole},
    {"csv-first-column", 0, "N", "first CSV field used in the first data line", ValueKind::Whole},
    {"in-bits", 0, "N", "a text file holds integer codes of N bits (the int format)",
     ValueKind::Whole},
    {"skip-lines", 0, "N", "header lines of a text file to skip (default: 2 with a header, else 0)",
     ValueKind::Whole},
    {"from",
     0,
     "FORMAT",
     "read a text file as the text format: whole numbers are samples as they are, not codes",
     ValueKind::Choice,
     {},
     {"text"},
     "'{}': only text can be named (the other formats are recognised by their content)"},
    exchangeOption("raw"),
    exchangeOption("column"),
    exchangeOption("separator"),
    exchangeOption("channel"),
};

const std::vector<OptionDef> kSaveOptions = {
    {"output", 'o', "OUT", "file to write (written to a temporary name, renamed on success)"},
    {"to",
     't',
     "FORMAT",
     "format to write (default: the one OUT's extension names: .txt .int .m1000 .m2000 .m2003 "
     ".fg .wfm .wav .flac .aif .aiff .raw)",
     ValueKind::Choice,
     {},
     writableFormatNames(),
     "'{}' is not a writable format"},
    {"bits", 0, "N", "bits of the int format's codes (2..32, default 14)", ValueKind::Whole},
    {"value-a", 0, "X", "legacy header value A (default 5)", ValueKind::Number},
    {"value-b", 0, "X", "legacy header value B (default 0)", ValueKind::Number},
    {"clock", 0, "HZ", "sample clock of the result (default: the input's, or 100M)",
     ValueKind::Number, kHzUnits},
    {"force", 0, nullptr,
     "replace a write-protected OUT, or an existing magic2003 file (the format is otherwise "
     "only created)"},
    {"no-clip", 0, nullptr,
     "write samples outside -1..+1 as the format encodes them (default: clip them, NaN to 0)"},
    exchangeOption("quantize"),
    exchangeOption("dither-seed"),
    exchangeOption("quant-report"),
    exchangeOption("encoding"),
};

std::string formatListing() {
    std::string s = "Formats (r = read, w = write):\n";
    for (const ToolFormat& f : formats()) {
        // Besides the description, a line takes 18 characters for a name of up to 10, which leaves
        // 141 for the description. snprintf would cut a longer one and drop its line feed.
        char line[160];
        // A load code marks what the library's loader reads. csv and column have none and cannot
        // be saved, so they are named here, and the Exchange formats are read and written by the
        // same route. Thus csv shows as r- and wav as rw.
        const bool readable = f.loadType != kNoCode || std::string_view(f.name) == "csv" ||
                              std::string_view(f.name) == "column" || f.save == SaveVia::Exchange;
        std::snprintf(line, sizeof line, "  %-10s %c%c  %s\n", f.name, readable ? 'r' : '-',
                      f.save != SaveVia::None ? 'w' : '-', f.description);
        s += line;
    }
    return s;
}

// A missing -o and an empty name are refused alike. The dereference below relies on usageError not
// returning.
std::string requireOutput(const Args& args) {
    const std::string* out = args.value("output");
    if (!out || out->empty()) usageError("-o OUT is required");
    return *out;
}

// Options are read first, so a bad --to or --bits ends the job before an output is touched. wave
// is not const because saving may clip its samples in place; afterwards it may no longer hold the
// computed values.
void saveResult(Waveform& wave, const Args& args) {
    SaveOptions so;
    readSaveOptions(args, so);
    // Must come before the save, which takes the rate from wave.clock. Only the rate changes, not
    // the samples, so the duration does: 1000 points last 10 us at 100 MHz and 20 us at 50 MHz.
    if (auto clock = optClock(args)) wave.clock = *clock;
    saveWaveform(wave, requireOutput(args), so);
}

}  // namespace wavetool
