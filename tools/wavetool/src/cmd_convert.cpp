// wavetool convert: any readable format into any writable one.
#include "commands.h"
#include "waveform.h"

namespace wavetool {

std::vector<OptionDef> convertOptions() {
    return withCommon(join({kSaveOptions, kLoadOptions}));
}

std::vector<PositionalDef> convertPositionals() {
    return {{"IN", "file to read"}, {"OUT", "file to write (or -o OUT)"}};
}

std::string convertDetails() {
    return "OUT may also be given with -o. --clock replaces the clock that was read.\n\n" +
           formatListing();
}

int runConvert(const Args& args) {
    const auto& pos = args.positionals();
    std::string out;
    if (const std::string* o = args.value("output")) out = *o;
    // The second positional counts as OUT only while -o has supplied nothing.
    if (pos.size() == 2 && out.empty()) out = pos[1];
    // Two positionals together with -o would name two outputs, so that is refused. The test asks
    // args for the option because out may already hold pos[1] by now.
    if (pos.empty() || pos.size() > 2 || (pos.size() == 2 && args.has("output")) || out.empty())
        usageError("convert: give IN and OUT (or IN -o OUT)");
    SaveOptions so;
    readSaveOptions(args, so, out);  // usage errors before any work
    LoadOptions lo;
    readLoadOptions(args, lo);
    const auto clock = optClock(args);

    Waveform w = loadWaveform(pos[0], lo);
    // Replaced between load and save, so the samples stay as read and only the clock passed to
    // saveWaveform differs.
    if (clock) w.clock = *clock;
    saveWaveform(w, out, so);
    return kExitOk;
}

}  // namespace wavetool
