// wavetool plot: a picture of the waveform.
#include "commands.h"
#include "output.h"
#include "plot.h"
#include "waveform.h"

namespace wavetool {

namespace {
const char* const kPictureFormats[] = {"png", "svg"};
}

std::vector<OptionDef> plotOptions() {
    return withCommon(join(
        {{
             {"output", 'o', "OUT", "picture to write: .png or .svg"},
             {"format",
              't',
              "FMT",
              "picture format (default: from the extension of OUT)",
              ValueKind::Choice,
              {},
              namesOf(kPictureFormats)},
             {"width", 'W', "PX", "width in pixels (200..20000, default 800)", ValueKind::Whole},
             {"height", 'H', "PX", "height in pixels (120..20000, default 300)", ValueKind::Whole},
             {"clock", 0, "HZ", "clock for the time axis (default: the file's)", ValueKind::Number,
              kHzUnits},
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
    int format = optChoice(args, "format", kPictureFormats, -1);
    if (format < 0) {
        auto ends = [&](std::string_view ext) {
            return out.size() >= ext.size() &&
                   out.compare(out.size() - ext.size(), ext.size(), ext) == 0;
        };
        if (ends(".png") || ends(".PNG"))
            format = 0;
        else if (ends(".svg") || ends(".SVG"))
            format = 1;
        else
            usageError("plot: OUT must end in .png or .svg (or give --format png|svg)");
    }
    const int width = static_cast<int>(optInt(args, "width", 800, 200, 20000));
    const int height = static_cast<int>(optInt(args, "height", 300, 120, 20000));
    LoadOptions lo;
    readLoadOptions(args, lo);
    const auto clock = optClock(args);

    Waveform w = loadWaveform(pos[0], lo);
    if (clock) w.clock = *clock;
    if (!(w.clock > 0)) w.clock = 1.0e8;
    Progress progress(w.size());
    progress.stage("drawing");
    const PlotLayout layout = makeLayout(w, width, height);
    const Envelope env = buildEnvelope(w, layout.columns());
    writeFileAtomically(out, format == 0 ? renderPng(layout, env) : renderSvg(layout, env, pos[0]));
    return kExitOk;
}

}  // namespace wavetool
