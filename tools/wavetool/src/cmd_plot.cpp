// wavetool plot: a picture of the waveform.
#include <cmath>
#include <cstdint>

#include "cli.h"
#include "commands.h"
#include "output.h"
#include "plot.h"
#include "record_time.h"
#include "waveform.h"

namespace wavetool {

namespace {
// The position in this list is the format number that pictureFormat returns and writePicture
// expects: 0 for png, 1 for svg. Reordering it means changing both.
const char* const kPictureFormats[] = {"png", "svg"};
}  // namespace

const std::vector<OptionDef> kPictureOptions = {
    {"output", 'o', "OUT", "picture to write: .png or .svg"},
    {"format",
     't',
     "FMT",
     "picture format (default: from the extension of OUT)",
     ValueKind::Choice,
     {},
     namesOf(kPictureFormats)},
};

// An explicit --format wins over the extension. Otherwise only all-lower or all-upper endings
// count, so "a.Png" or a name without an extension needs --format. The verb is the prefix of the
// error message.
int pictureFormat(const Args& args, const std::string& out, const std::string& verb) {
    int format = optChoice(args, "format", kPictureFormats, -1);
    if (format >= 0) return format;
    auto ends = [&](std::string_view ext) {
        return out.size() >= ext.size() &&
               out.compare(out.size() - ext.size(), ext.size(), ext) == 0;
    };
    if (ends(".png") || ends(".PNG")) return 0;
    if (ends(".svg") || ends(".SVG")) return 1;
    usageError(verb + ": OUT must end in .png or .svg (or give --format png|svg)");
}

// Anything but 0 is drawn as SVG, so pass only numbers that pictureFormat returned.
void writePicture(const std::string& out, int format, const Plot& plot) {
    writeFileAtomically(out, format == 0 ? renderPng(plot) : renderSvg(plot));
}

namespace {

// The file name without its folders: the title names the file, the folders stay in the shell.
std::string displayName(const std::string& path) {
    if (path == "-") return "standard input";
    const std::size_t slash = path.rfind('/');
    // "/tmp/s.csv" becomes "s.csv". A path that ends in a slash is returned whole, because cutting
    // it would leave an empty name.
    return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

// Generator formats hold full-scale samples; the oscilloscope records their own units.
std::string valueAxisLabel(const Waveform& w) {
    // A waveform without a format gets an empty name here and so falls through to the full-scale
    // label.
    const std::string_view name = w.format ? w.format->name : "";
    if (name == "scope-wfm" || name == "scope-pre" || name == "csv")
        return "value (the record's units)";
    return "sample value (full scale -1..+1)";
}

}  // namespace

// The pixel limits and defaults in these help texts are repeated from the optInt calls in runPlot,
// so the two must be changed together.
std::vector<OptionDef> plotOptions() {
    return withCommon(join(
        {kPictureOptions,
         {
             {"width", 'W', "PX", "width in pixels (200..20000, default 800)", ValueKind::Whole},
             {"height", 'H', "PX", "height in pixels (120..20000, default 300)", ValueKind::Whole},
             {"clock", 0, "HZ", "clock for the time axis (default: the file's)", ValueKind::Number,
              kHzUnits},
             {"start", 0, "I|TIME",
              "first sample drawn: an index (250) or a time on the record's axis (-2us, 1.5ms)"},
             {"end", 0, "J|TIME", "last sample drawn, likewise (default: the last)"},
             {"with", 0, "FILE2", "draw a second waveform over the first, in another colour"},
         },
         kLoadOptions}));
}

std::vector<PositionalDef> plotPositionals() {
    return {{"FILE", "the waveform to draw"}};
}

std::string plotDetails() {
    return "Each pixel column shows the smallest and the largest sample that falls into it, so\n"
           "single-sample spikes stay visible and the drawing time does not depend on the\n"
           "point count. Marker 1 and marker 2 are the bands below the time axis: a column is\n"
           "marked when any of its samples has the marker set.\n\nPicture formats: png, svg\n\n" +
           formatListing();
}

int runPlot(const Args& args) {
    const auto& pos = args.positionals();
    if (pos.size() != 1) usageError("plot: name one FILE");
    const std::string out = requireOutput(args);
    const int format = pictureFormat(args, out, "plot");
    // The bounds passed to optInt keep both sizes well within int, so the casts lose nothing.
    const int width = static_cast<int>(optInt(args, "width", 800, 200, 20000));
    const int height = static_cast<int>(optInt(args, "height", 300, 120, 20000));
    LoadOptions lo;
    readLoadOptions(args, lo);
    const auto clock = optClock(args);

    Waveform w = loadWaveform(pos[0], lo);
    // Set before the time origin and the indices are worked out, so --start and --end times are
    // converted with the clock that the axis shows.
    if (clock) w.clock = *clock;
    // Written as a negated comparison so that NaN is caught along with zero and negative clocks. A
    // usable clock is needed because the times below divide by it.
    if (!(w.clock > 0)) w.clock = 1.0e8;
    const TimeOrigin origin = recordTimeOrigin(pos[0], w, lo);
    if (!origin.source.empty())
        note(pos[0] + ": time axis from " + origin.source + ", starting at " +
             formatSi(origin.seconds, "s"));

    // The stretch to draw, by index or by time on the record's axis.
    const int64_t last = static_cast<int64_t>(w.size()) - 1;
    // Times count from the record's origin and not from zero: with an origin of -2us and a 100 MHz
    // clock, --start -1us is index 100.
    auto indexOf = [&](const char* name, int64_t fallback) {
        return indexOnRecord(args, name, fallback, origin, w.clock);
    };
    const int64_t first = indexOf("start", 0);
    const int64_t final = indexOf("end", last);
    if (last < 0) jobError(pos[0] + ": the waveform has no points");
    // The times in the message run to the last sample, not to the end of the record: 1000 points
    // at 1 MHz from zero end at 999us.
    if (first < 0 || final > last || first > final)
        usageError("plot: --start and --end must lie in 0.." + std::to_string(last) + " (times " +
                   formatSi(origin.seconds, "s") + " to " +
                   formatSi(origin.seconds + static_cast<double>(last) / w.clock, "s") +
                   ") with --start at or before --end");
    if (first > 0 || final < last) {
        // The end index is inclusive but iterator ranges stop before their end, hence the added
        // one: 10 to 19 copies ten points. Samples and both markers are cut alike so that they
        // stay aligned.
        const auto a = static_cast<std::ptrdiff_t>(first),
                   b = static_cast<std::ptrdiff_t>(final) + 1;
        w.samples = std::vector<double>(w.samples.begin() + a, w.samples.begin() + b);
        w.marker1 = std::vector<int32_t>(w.marker1.begin() + a, w.marker1.begin() + b);
        w.marker2 = std::vector<int32_t>(w.marker2.begin() + a, w.marker2.begin() + b);
    }

    // The cut waveform starts later on the axis: an origin of -2us and a first index of 100 at 100
    // MHz put its first point at -1us.
    std::vector<TimedWave> waves{
        {&w, origin.seconds + static_cast<double>(first) / w.clock, displayName(pos[0])}};
    // Declared outside the branch because waves keeps a pointer to it that makePlot still uses.
    // Left empty, it adds nothing to the progress count.
    Waveform second;
    if (const std::string* with = args.value("with")) {
        second = loadWaveform(*with, lo);
        if (!(second.clock > 0)) second.clock = 1.0e8;
        // One --clock applies to both waveforms. The second keeps its own time origin and is drawn
        // whole, since --start and --end cut only the first.
        if (clock) second.clock = *clock;
        waves.push_back({&second, recordTimeOrigin(*with, second, lo).seconds, displayName(*with)});
    }
    Progress progress(w.size() + second.size());
    progress.stage("drawing");
    Plot plot = makePlot(waves, width, height);
    plot.title = pos[0] + (waves.size() > 1 ? " with " + waves[1].name : std::string());
    // The axis has a single label, taken from the first waveform even when the second is in other
    // units.
    plot.valueLabel = valueAxisLabel(w);
    writePicture(out, format, plot);
    return kExitOk;
}

}  // namespace wavetool
