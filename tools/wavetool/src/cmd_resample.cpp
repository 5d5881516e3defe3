// wavetool resample: a waveform moved to another point count or clock over the same duration.
#include <wavekit/waveops.h>

#include <algorithm>

#include "checks.h"
#include "commands.h"
#include "exchange_io.h"
#include "output.h"
#include "waveform.h"

namespace wavetool {

// The accepted words and the choices shown in the help come from the same tables that opCode reads
// in runResample, so a new method or edge rule reaches all three at once. The words inside the two
// error texts are spelled by hand and have to be kept in step.
std::vector<OptionDef> resampleOptions() {
    return withCommon(join({{
                                {"points", 'n', "POINTS", "points of the result", ValueKind::Whole},
                                {"method",
                                 'm',
                                 "HOW",
                                 choiceHelp("", kMethodChoice),
                                 ValueKind::Choice,
                                 {},
                                 opNames(kMethodChoice),
                                 "'{}' is not a method (hold, linear, band-limited)"},
                                {"edge",
                                 0,
                                 "RULE",
                                 choiceHelp("beyond the ends: ", kEdgeChoice),
                                 ValueKind::Choice,
                                 {},
                                 opNames(kEdgeChoice),
                                 "'{}' is not an edge rule (hold, periodic, zero)"},
                            },
                            kSaveOptions,
                            kLoadOptions}));
}

std::vector<PositionalDef> resamplePositionals() {
    return {{"IN", "the waveform to resample"}};
}

std::string resampleDetails() {
    return "The result covers IN's duration: -n N gives N points (the clock scaled to match),\n"
           "--clock HZ the points that clock needs (IN's count x HZ / IN's clock, rounded);\n"
           "both give N points labelled HZ. New point j lies at IN's point j x count / N.\n"
           "Markers follow by holding. band-limited is a Kaiser-windowed sinc filter: flat to\n"
           "0.8 of the lower clock's Nyquist frequency, over 115 dB down from 1.0. --edge says\n"
           "what linear and band-limited read beyond the ends; periodic suits a waveform\n"
           "played in a loop.\n\n" +
           formatListing();
}

// Every option is read before IN is loaded, so a usage error is reported without touching the
// file.
int runResample(const Args& args) {
    const auto& pos = args.positionals();
    if (pos.size() != 1) usageError("resample: give IN (and -n POINTS or --clock HZ)");
    const auto points = optPoints(args);
    const auto clock = optClock(args);
    if (!points && !clock) usageError("resample: give -n POINTS or --clock HZ");
    const int32_t method = opCode(args, "method", kMethodChoice);
    const int32_t edge = opCode(args, "edge", kEdgeChoice);
    // The test is on whether --edge was typed, because edge holds a code from its default in any
    // case.
    if (args.has("edge") && method == WOP_RESAMPLE_HOLD)
        usageError("--edge applies to the linear and band-limited methods");
    SaveOptions so;
    readSaveOptions(args, so);
    const std::string out = requireOutput(args);
    LoadOptions lo;
    readLoadOptions(args, lo);

    Waveform in = loadWaveform(pos[0], lo);
    if (in.size() == 0) jobError(pos[0] + ": the waveform has no points");
    const auto count = static_cast<int64_t>(in.size());
    // An explicit -n is taken as it stands, even with --clock; only a lone --clock has the library
    // derive the count from IN's duration. By that rule 1000 points at 100 MHz taken to 50 MHz
    // give 500.
    int64_t n = points ? *points : 0;
    if (!points) {
        const int32_t rc = wopResampleLength(count, in.clock, *clock, &n);
        if (rc != WOP_OK)
            jobError(pos[0] + ": cannot resample to " + formatNumber(*clock) +
                     " Hz: " + wopLastDetail());
    }
    // Source and result are in memory together, hence the sum. A point takes 16 bytes: an 8-byte
    // double and two 4-byte markers.
    checkMemory(n + count, 16, pos[0]);
    Waveform w;
    w.resize(static_cast<std::size_t>(n));
    // Markers that are all clear stay clear: the new arrays are zero already.
    const auto any = [](const std::vector<int32_t>& m) {
        return std::any_of(m.begin(), m.end(), [](int32_t v) { return v != 0; });
    };
    // One flag picks the pointer in both src and dst, so a marker track is passed on both sides or
    // on neither.
    const bool m1 = any(in.marker1), m2 = any(in.marker2);
    const WopWave src{in.samples.data(),
                      m1 ? in.marker1.data() : nullptr,
                      m2 ? in.marker2.data() : nullptr,
                      count,
                      count,
                      in.clock};
    // The capacity n is the room w was just given. The count and clock start at zero, and
    // dst.clock is read back after the call when --clock was not given.
    WopWave dst{w.samples.data(),
                m1 ? w.marker1.data() : nullptr,
                m2 ? w.marker2.data() : nullptr,
                0,
                n,
                0.0};
    Progress progress(static_cast<std::size_t>(std::max(n, count)));
    progress.stage("resampling " + pos[0]);
    const int32_t rc = wopResample(&src, &dst, n, method, edge);
    if (rc != WOP_OK)
        jobError(pos[0] + ": cannot resample: " + wopLastDetail() + " (code " + std::to_string(rc) +
                 ")");
    // With both options the requested clock is only a label: -n 500 --clock 80M marks the 500
    // points as 80 MHz, whatever clock IN's duration would imply.
    w.clock = clock ? *clock : dst.clock;
    note(pos[0] + ": " + std::to_string(count) + " points at " + formatSi(in.clock, "Hz") + " to " +
         std::to_string(n) + " at " + formatSi(w.clock, "Hz") + " (" +
         opName(kMethodChoice, method) + ")");
    saveWaveform(w, out, so);
    return kExitOk;
}

}  // namespace wavetool
