// wavetool spectrum and analyse: the magnitude spectrum as a picture, and the figures of a tone
// (or the peak list of anything else), both computed by waveops.
#include <wavekit/waveops.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "checks.h"
#include "cli.h"
#include "commands.h"
#include "output.h"
#include "plot.h"
#include "record_time.h"
#include "waveform.h"

namespace wavetool {

namespace {

// Both commands here take the same route in: select turns the arguments into a loaded waveform, a
// checked half-open range, a window code and an optional fundamental, and viewOf lends the sample
// and marker arrays to the library without copying. The spectrum path asks for the bins in dB,
// folds them into one low and high per pixel column and labels the tone from figuresOf. The
// analyse path prints those same figures and a peak list as text or as one JSON object. The
// Selection owns the arrays, so it must outlive every view made from it. Failures leave through
// usageError, jobError or opsFailed.
const char* const kAxes[] = {"lin", "log"};
#include "analysis_defaults.inc"
// Working storage of a transform per point: the windowed samples, the half-length complex
// values and their scratch, the twiddles and the bins.
constexpr int64_t kSpectrumBytesPerPoint = 64;

// Window codes run from 0 without gaps and the library returns null past the last one, which ends
// the loop. Option choices and help text are both built from this list, so neither needs its own
// copy of the names.
std::vector<std::string> windowNames() {
    std::vector<std::string> out;
    for (int32_t code = 0; const char* name = wopWindowName(code); ++code) out.emplace_back(name);
    return out;
}

// The code found is the library's own index for the name, ready to be passed back to it. There is
// no return after the loop, so this relies on usageError not coming back.
int32_t windowOf(const Args& args) {
    const std::string* v = args.value("window");
    const std::string name = v ? *v : kDefaultWindow;
    for (int32_t code = 0; const char* known = wopWindowName(code); ++code)
        if (name == known) return code;
    usageError("--window: unknown window '" + name + "' (choose from " + choiceList(windowNames()) +
               ")");
}

// Shared by both commands so that select can read the same names from either. The defaults quoted
// in these texts are applied elsewhere, in windowOf and select, and have to be kept in step with
// them.
std::vector<OptionDef> analysisOptions() {
    return {
        {"window",
         'w',
         "NAME",
         "window: hann (default), blackman-harris, flattop (levels between bins), rect",
         ValueKind::Choice,
         {},
         windowNames()},
        {"fundamental", 0, "HZ",
         "take the tone nearest this frequency as the fundamental (default: the largest)",
         ValueKind::Number, kHzUnits},
        {"clock", 0, "HZ", "clock of the samples (default: the file's)", ValueKind::Number,
         kHzUnits},
        {"start", 0, "I|TIME",
         "first sample analysed: an index (250) or a time on the record's axis (1.5ms)"},
        {"end", 0, "J|TIME", "last sample analysed, likewise (default: the last)"},
    };
}

// The waveform and the stretch [first, last) of it that the options name.
struct Selection {
    // Owns the arrays that viewOf points into; resizing them while a view is in use would leave it
    // dangling.
    Waveform wave;
    // Here last is exclusive, while --end is inclusive: --start 0 --end 999 is stored as 0 and
    // 1000, so last - first is the number of points.
    int64_t first = 0, last = 0;
    // In Hz; 0 means that no frequency was named. The value cannot be mistaken for a real choice,
    // since select refuses a --fundamental that is not above 0.
    double fundamental = 0;
    int32_t window = 0;
};

// Options that need no waveform are read first, so a mistake in them is reported before a large
// file is loaded. The range and the upper limit of the fundamental wait for the load, because they
// depend on the point count and the clock.
Selection select(const Args& args, const char* verb) {
    const auto& pos = args.positionals();
    if (pos.size() != 1) usageError(std::string(verb) + ": name one FILE");
    Selection s;
    s.window = windowOf(args);
    LoadOptions lo;
    readLoadOptions(args, lo);
    const auto clock = optClock(args);
    const auto fundamental = optDoubleIf(args, "fundamental", kHzUnits);
    s.wave = loadWaveform(pos[0], lo);
    Waveform& w = s.wave;
    // The override has to come before the time origin and the range are worked out: a --start
    // given as a time is turned into an index with this clock.
    if (clock) w.clock = *clock;
    // Written as a negated comparison so that NaN is caught as well as zero and negative clocks.
    // Later steps divide by the clock or by values derived from it, so it must be above 0 from
    // here on.
    if (!(w.clock > 0)) w.clock = 1.0e8;
    const TimeOrigin origin = recordTimeOrigin(pos[0], w, lo);
    // An empty waveform gives -1 and a single point gives 0; the signed type keeps the subtraction
    // from wrapping, and the test below refuses both.
    const int64_t lastIndex = static_cast<int64_t>(w.size()) - 1;
    if (lastIndex < 1) jobError(pos[0] + ": a spectrum needs at least 2 points");
    auto indexOf = [&](const char* name, int64_t fallback) {
        return indexOnRecord(args, name, fallback, origin, w.clock);
    };
    s.first = indexOf("start", 0);
    const int64_t final = indexOf("end", lastIndex);
    // Equal ends are refused too, so the stretch holds at least two points: 5 and 6 pass as two
    // points, 5 and 5 do not.
    if (s.first < 0 || final > lastIndex || s.first >= final)
        usageError(std::string(verb) + ": --start and --end must lie in 0.." +
                   std::to_string(lastIndex) + " with --start before --end");
    s.last = final + 1;
    if (fundamental) {
        // The negated test also refuses NaN. Half the clock itself is allowed: at 100 MHz, 50 MHz
        // passes and 50.1 MHz does not.
        if (!(*fundamental > 0) || *fundamental > w.clock / 2)
            usageError("--fundamental: " + formatSi(*fundamental, "Hz") +
                       " is not in (0, clock/2] = (0, " + formatSi(w.clock / 2, "Hz") + "]");
        s.fundamental = *fundamental;
    }
    // Checked on the selected stretch rather than the whole file, so a short range of a long
    // record may still be analysed. One million points count as 64 MB.
    checkMemory(s.last - s.first, kSpectrumBytesPerPoint, "the spectrum");
    return s;
}

// The view borrows the vectors, which is why it takes a mutable reference. Capacity equals count,
// which tells the library that there is no room to grow.
WopWave viewOf(Waveform& w) {
    WopWave v{};
    v.samples = w.samples.data();
    v.marker1 = w.marker1.data();
    v.marker2 = w.marker2.data();
    v.count = static_cast<int64_t>(w.size());
    v.capacity = v.count;
    v.clock = w.clock;
    return v;
}

// Call it straight after the failing library call: wopLastDetail takes no argument, so nothing
// ties its text to a particular call.
[[noreturn]] void opsFailed(const std::string& path, int32_t code) {
    jobError(path + ": " + std::string(wopLastDetail()) + " (" + wopErrorText(code) + ")");
}

// Builds a fresh view for the call and passes the half-open range as it is stored. A fundamental
// of 0 is handed on unchanged and stands for no choice by the user.
WopFigures figuresOf(Selection& s, const std::string& path) {
    WopWave v = viewOf(s.wave);
    WopFigures f{};
    if (const int32_t r = wopAnalyse(&v, s.first, s.last, s.window, s.fundamental, &f); r != 0)
        opsFailed(path, r);
    return f;
}

// NaN and infinities are spelled out here, so the text does not depend on how the C library prints
// them. The buffer bounds the result at 47 characters; fixed(3.14159, 2) gives 3.14.
std::string fixed(double v, int digits) {
    if (std::isnan(v)) return "n/a";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

// JSON has no notation for NaN or infinity, so a figure that could not be given appears as null
// and the object still parses.
std::string jsonNumber(double v) {
    return std::isfinite(v) ? formatNumber(v) : std::string("null");
}

// The frequency axis of the picture: linear from 0 Hz, or logarithmic from the first bin.
struct FrequencyAxis {
    // With log set, low must be above 0 and high above low, since both conversions use the ratio
    // high / low. runSpectrum ensures this by starting at bin 1 and asking for at least three
    // bins.
    bool log = false;
    double low = 0, high = 1;  // Hz at the left and right edge
    // hzAt divides by columns - 1, so the default of 1 has to be replaced before that method is
    // used.
    int left = 0, columns = 1;
    // Low lands on the first column and high on the last, hence columns - 1. On a linear axis from
    // 0 to 50 MHz with left 60 and 701 columns, 25 MHz gives u = 0.5 and x = 410.
    double x(double hz) const {
        const double u =
            log ? std::log10(hz / low) / std::log10(high / low) : (hz - low) / (high - low);
        return left + u * (columns - 1);
    }
    // Inverse of x, except that the column counts from the left edge of the plot and not of the
    // picture: x(hzAt(c)) is left + c. Fractions and values just outside the axis are accepted,
    // which the half-column bounds in runSpectrum need.
    double hzAt(double column) const {
        const double u = column / (columns - 1);
        return log ? low * std::pow(high / low, u) : low + u * (high - low);
    }
};

// A linear axis takes evenly spaced round values; a logarithmic one takes powers of ten, with 2
// and 5 times each of them when few decades are shown.
std::vector<Plot::Tick> frequencyTicks(const FrequencyAxis& a) {
    std::vector<Plot::Tick> out;
    if (!a.log) {
        for (double f : niceTicks(a.low, a.high, 8)) out.push_back({a.x(f), formatSi(f, "Hz")});
        return out;
    }
    // The small slack absorbs rounding in log10: an edge at exactly 1000 Hz whose logarithm comes
    // out a hair above 3 must not be pushed up to the next decade.
    const int firstDecade = static_cast<int>(std::ceil(std::log10(a.low) - 1e-9));
    const int lastDecade = static_cast<int>(std::floor(std::log10(a.high) + 1e-9));
    // From 100 kHz to 50 MHz the decades are 5 and 7, a difference of 2, so the 2 and 5 steps are
    // drawn. From a difference of 3 upwards they are left out to keep the labels apart.
    const bool fine = lastDecade - firstDecade < 3;
    // Starts one decade early for the 2 and 5 steps below the first whole decade. With low at 150
    // kHz, firstDecade is 6, and the ticks at 200 and 500 kHz come from d = 5.
    for (int d = firstDecade - 1; d <= lastDecade; ++d)
        for (double m : {1.0, 2.0, 5.0}) {
            if (m != 1.0 && !fine) continue;
            const double f = m * std::pow(10.0, d);
            // Drops the candidates that the wide loop produced outside the axis; the relative
            // slack keeps a tick that sits exactly on an edge.
            if (f >= a.low * (1 - 1e-9) && f <= a.high * (1 + 1e-9))
                out.push_back({a.x(f), formatSi(f, "Hz")});
        }
    return out;
}

}  // namespace

std::vector<OptionDef> spectrumOptions() {
    return withCommon(join(
        {kPictureOptions,
         {
             {"axis",
              0,
              "lin|log",
              "frequency axis: lin (default, from 0 Hz) or log (from the first "
              "bin)",
              ValueKind::Choice,
              {},
              namesOf(kAxes)},
             {"width", 'W', "PX", "width in pixels (200..20000, default 800)", ValueKind::Whole},
             {"height", 'H', "PX", "height in pixels (120..20000, default 300)", ValueKind::Whole},
         },
         analysisOptions(),
         kLoadOptions}));
}

std::vector<PositionalDef> spectrumPositionals() {
    return {{"FILE", "the waveform whose spectrum is drawn"}};
}

// The text says harmonics 2..10, while the drawing loop starts at order 2 and runs over
// WOP_HARMONICS entries, so a change of that constant needs a change here too.
std::string spectrumDetails() {
    return "The magnitude of each frequency bin in dBFS (0 dBFS: a sine of amplitude 1, the\n"
           "window's gain taken out), from 0 Hz to half the clock. Each pixel column shows the\n"
           "smallest and the largest bin that falls into it. When one tone stands out, it is\n"
           "labelled F and its harmonics 2..10 by their order where they land (folded about\n"
           "half the clock).\n\nWindows: " +
           choiceList(windowNames()) + "\n";
}

// Picture options are settled before select loads anything. The library is then asked twice over
// the same range and window: once for the bins that are drawn, once for the tone that is labelled.
int runSpectrum(const Args& args) {
    const std::string out = requireOutput(args);
    const int format = pictureFormat(args, out, "spectrum");
    // The choice comes back as an index into kAxes, where 1 is log; reordering that array would
    // swap the meaning of the option.
    const bool logAxis =
        optChoice(args, "axis", kAxes, std::string_view(kDefaultAxis) == "log" ? 1 : 0) == 1;
    const int width = static_cast<int>(optInt(args, "width", 800, 200, 20000));
    const int height = static_cast<int>(optInt(args, "height", 300, 120, 20000));
    // Stays empty when no file was named, but select refuses that case before the path is used.
    const std::string path = args.positionals().empty() ? "" : args.positionals()[0];
    Selection s = select(args, "spectrum");
    const int64_t n = s.last - s.first;
    const int64_t bins = wopSpectrumBins(n);

    Progress progress(static_cast<std::size_t>(n));
    progress.stage("transforming");
    std::vector<double> db(static_cast<std::size_t>(bins));
    WopWave v = viewOf(s.wave);
    if (const int32_t r = wopSpectrum(&v, s.first, s.last, s.window, db.data(), bins); r != 0)
        opsFailed(path, r);
    const WopFigures f = figuresOf(s, path);
    progress.stage("drawing");

    Plot plot;
    plot.layout = ownAxisLayout(width, height);
    plot.ownAxis = true;
    PlotLayout& l = plot.layout;
    // The spacing depends on the selected stretch and not on the file: 1000 points at 100 MHz give
    // bins of 100 kHz.
    const double binHz = s.wave.clock / static_cast<double>(n);
    FrequencyAxis axis;
    // A log axis drops bin 0, so three bins are the fewest that leave two different frequencies.
    // With two, low would equal high and the logarithm of their ratio, a divisor, would be 0.
    axis.log = logAxis && bins >= 3;
    if (logAxis && !axis.log) warn("spectrum: too few bins for a log axis; drawing a linear one");
    axis.low = axis.log ? binHz : 0;
    // The last bin sits exactly on the right edge: with 501 bins of 100 kHz that is 50 MHz.
    axis.high = static_cast<double>(bins - 1) * binHz;
    axis.left = l.left;
    axis.columns = l.columns();
    // Bin 0 lies at 0 Hz, which has no logarithm, so on a log axis it is left out of the value
    // range, the trace and the median alike.
    const int64_t firstBin = axis.log ? 1 : 0;

    // The value range: from 0 dBFS (or the top, if above) down to the lowest bin, at most 200 dB.
    double top = -HUGE_VAL, bottom = HUGE_VAL;
    for (int64_t k = firstBin; k < bins; ++k) {
        top = std::max(top, db[static_cast<std::size_t>(k)]);
        bottom = std::min(bottom, db[static_cast<std::size_t>(k)]);
    }
    // Rounded up to a step of 10 dB and never below 0: a top of -3.2 gives 0, a top of 4 gives 10.
    l.valueHigh = std::max(0.0, std::ceil(top / 10) * 10);
    // Rounded down to a step of 10 dB: a bottom of -137 gives -140. A bottom of -260, or of minus
    // infinity, stops 200 dB below the upper end, so a few empty bins do not squash the rest.
    l.valueLow = std::max(std::floor(bottom / 10) * 10, l.valueHigh - 200);
    // Happens when the lowest bin is itself at or above the upper end, for instance when all bins
    // are at exactly 0 dBFS; the range must not have zero height.
    if (l.valueLow >= l.valueHigh) l.valueLow = l.valueHigh - 10;

    PlotTrace trace;
    trace.colour = kTrace;
    trace.name = path + "  (" + wopWindowName(s.window) + " window, " + std::to_string(n) +
                 " points, bins of " + formatSi(binHz, "Hz") + ")";
    Envelope& e = trace.env;
    const std::size_t cols = static_cast<std::size_t>(l.columns());
    e.low.assign(cols, 0);
    e.high.assign(cols, 0);
    // Every column is valid because the loop below gives each one at least one bin.
    e.valid.assign(cols, 1);
    e.marker1.assign(cols, 0);
    e.marker2.assign(cols, 0);
    for (std::size_t c = 0; c < cols; ++c) {
        // A column owns the frequencies from half a column before its centre to half a column
        // after, expressed here in bins.
        const double lo = axis.hzAt(static_cast<double>(c) - 0.5) / binHz;
        const double hi = axis.hzAt(static_cast<double>(c) + 0.5) / binHz;
        // Rounding both bounds up makes the stretch half-open: bounds 2.3 and 5.3 select bins 3, 4
        // and 5, and the next column starts at 6. Neighbours share a bound, so no bin falls
        // between them. The first linear column begins below 0 Hz, hence the inner limit.
        int64_t k0 = std::max(firstBin, static_cast<int64_t>(std::ceil(std::max(lo, 0.0))));
        int64_t k1 = std::min(bins, static_cast<int64_t>(std::ceil(std::max(hi, 0.0))));
        if (k0 >= k1) {  // fewer bins than columns: the nearest one
            // The clamp keeps rounding at the edges from picking a bin off the axis. Several
            // columns may show the same bin here.
            k0 = std::clamp<int64_t>(std::llround(axis.hzAt(static_cast<double>(c)) / binHz),
                                     firstBin, bins - 1);
            k1 = k0 + 1;
        }
        const auto b = db.begin() + k0, end = db.begin() + k1;
        e.low[c] = *std::min_element(b, end);
        e.high[c] = *std::max_element(b, end);
    }
    // Neighbouring columns connect, as in the plot of a waveform: each reaches to where the
    // next one starts.
    const std::vector<double> low = e.low, high = e.high;
    for (std::size_t c = 0; c + 1 < cols; ++c) {
        // If this column spans -90..-80 and the next -60..-50, its high rises to -60 and its low
        // stays. If the next spans -120..-110, its low drops to -110. The last column has no
        // neighbour and is left alone.
        e.low[c] = std::min(e.low[c], high[c + 1]);
        e.high[c] = std::max(e.high[c], low[c + 1]);
    }
    // The move empties trace, and e refers into it, so neither may be used afterwards; the title
    // is therefore read from the plot.
    plot.traces.push_back(std::move(trace));
    plot.axisTicks = frequencyTicks(axis);
    plot.title = plot.traces.front().name;
    plot.valueLabel = "dBFS";

    // The tone and its harmonics, labelled where they stand out of the noise: 10 dB above the
    // median bin.
    std::vector<double> sorted(db.begin() + firstBin, db.end());
    // Puts the middle value in its place without a full sort. The median is used because a few
    // strong tones hardly move it, so it follows the noise.
    std::nth_element(sorted.begin(),
                     sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    // With a median of -120 dBFS labels start at -110, but never below the lower edge of the plot.
    const double labelFloor = std::max(l.valueLow, sorted[sorted.size() / 2] + 10);
    // Silently skips what cannot be placed: a harmonic without a level of its own arrives as NaN,
    // and a log axis does not reach down to 0 Hz.
    auto label = [&](double hz, double level, const std::string& text, Rgb colour) {
        if (!std::isfinite(hz) || !std::isfinite(level) || level < labelFloor) return;
        if (hz < axis.low || hz > axis.high) return;
        // The text sits 3 pixels above its level; the limit keeps labels of tones near the top
        // inside the plot.
        plot.labels.push_back(
            {axis.x(hz), std::max(l.yOf(level) - 3, double(l.top) + 8), text, colour});
    };
    if (f.tone) {
        label(f.fundamentalHz, f.fundamentalDbfs, "F", kMarker1);
        // Entry 0 is the second harmonic. Levels are relative to the fundamental, so -60 dBc on a
        // tone at -1 dBFS is placed at -61 dBFS.
        for (int h = 0; h < WOP_HARMONICS; ++h)
            label(f.harmonicHz[h], f.fundamentalDbfs + f.harmonicDbc[h], std::to_string(h + 2),
                  kMarker2);
    }
    writePicture(out, format, plot);
    return kExitOk;
}

// The defaults written in these texts come from kDefaultPeaks and kDefaultFloorDbfs when
// runAnalyse reads the options, so a change there has to be repeated here.
std::vector<OptionDef> analyseOptions() {
    return withCommon(
        join({{
                  {"json", 'j', nullptr, "one JSON object with every figure"},
                  {"peaks", 0, "N", "peaks listed when there is no single tone (default 10)",
                   ValueKind::Whole},
                  {"floor", 0, "DBFS", "smallest peak listed, in dBFS (default -100)",
                   ValueKind::Number},
              },
              analysisOptions(),
              kLoadOptions}));
}

std::vector<PositionalDef> analysePositionals() {
    return {{"FILE", "the waveform to analyse"}};
}

// By the ENOB formula quoted here, a SINAD of 74 dB gives 72.24 / 6.02 = 12 bits.
std::string analyseDetails() {
    return "For a single tone: its frequency and level, harmonics 2..10 (folded about half the\n"
           "clock), THD, SFDR, SNR, SINAD and ENOB = (SINAD - 1.76) / 6.02; for anything else,\n"
           "the largest peaks of the spectrum. Always: DC offset, RMS, peak and crest factor.\n"
           "docs/operations.md defines every figure.\n\nWindows: " +
           choiceList(windowNames()) + "\n";
}

// Figures and peaks are both computed before the output form is chosen: JSON carries the peak list
// in any case, the text shows it when there is no single tone.
int runAnalyse(const Args& args) {
    const bool json = args.has("json");
    const int64_t maxPeaks = optInt(args, "peaks", kDefaultPeaks, 0, 1000);
    const double floorDbfs = optDouble(args, "floor", kDefaultFloorDbfs);
    const std::string path = args.positionals().empty() ? "" : args.positionals()[0];
    Selection s = select(args, "analyse");
    const WopFigures f = figuresOf(s, path);
    // At least one element, so that --peaks 0 still hands the library real pointers; the limit
    // passed along remains 0.
    std::vector<double> hz(static_cast<std::size_t>(std::max<int64_t>(maxPeaks, 1))),
        dbfs(hz.size());
    // Set by wopPeaks; entries of hz and dbfs from this index on are not results and are not
    // printed.
    int64_t found = 0;
    WopWave v = viewOf(s.wave);
    if (const int32_t r = wopPeaks(&v, s.first, s.last, s.window, floorDbfs, hz.data(), dbfs.data(),
                                   maxPeaks, &found);
        r != 0)
        opsFailed(path, r);

    if (json) {
        std::string o = "{\"file\":\"";
        // Read as unsigned so that bytes from 0x80 up are not negative and taken for control
        // characters; they pass through unchanged, which keeps a UTF-8 path intact.
        for (unsigned char c : path) {
            // Adds just the backslash; the character itself follows in the else branch below.
            if (c == '"' || c == '\\') o += '\\';
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                o += buf;
            } else {
                o += static_cast<char>(c);
            }
        }
        // The keys are written whether or not a tone was found, so a reader of the JSON can rely
        // on them and test tone or null values.
        o += "\",\"points\":" + std::to_string(f.points) + ",\"clock\":" + jsonNumber(f.clock) +
             ",\"window\":\"" + wopWindowName(s.window) + "\",\"binHz\":" + jsonNumber(f.binHz) +
             ",\"dc\":" + jsonNumber(f.dc) + ",\"rms\":" + jsonNumber(f.rms) +
             ",\"peak\":" + jsonNumber(f.peak) + ",\"crestFactor\":" + jsonNumber(f.crestFactor) +
             ",\"tone\":" + (f.tone ? "true" : "false") +
             ",\"toneShare\":" + jsonNumber(f.toneShare) +
             ",\"fundamentalHz\":" + jsonNumber(f.fundamentalHz) +
             ",\"fundamentalDbfs\":" + jsonNumber(f.fundamentalDbfs) + ",\"harmonics\":[";
        for (int h = 0; h < WOP_HARMONICS; ++h)
            o += std::string(h ? "," : "") + "{\"order\":" + std::to_string(h + 2) +
                 ",\"hz\":" + jsonNumber(f.harmonicHz[h]) +
                 ",\"dbc\":" + jsonNumber(f.harmonicDbc[h]) + "}";
        o += "],\"thdDbc\":" + jsonNumber(f.thdDbc) +
             ",\"thdPercent\":" + jsonNumber(f.thdPercent) + ",\"sfdrDb\":" + jsonNumber(f.sfdrDb) +
             ",\"spurHz\":" + jsonNumber(f.spurHz) + ",\"snrDb\":" + jsonNumber(f.snrDb) +
             ",\"sinadDb\":" + jsonNumber(f.sinadDb) + ",\"enob\":" + jsonNumber(f.enob) +
             ",\"noiseDbfs\":" + jsonNumber(f.noiseDbfs) + ",\"peaks\":[";
        for (int64_t p = 0; p < found; ++p)
            o += std::string(p ? "," : "") +
                 "{\"hz\":" + jsonNumber(hz[static_cast<std::size_t>(p)]) +
                 ",\"dbfs\":" + jsonNumber(dbfs[static_cast<std::size_t>(p)]) + "}";
        o += "]}";
        // puts adds the closing newline.
        std::puts(o.c_str());
        return kExitOk;
    }

    std::string t = path + ": " + std::to_string(f.points) + " points at " +
                    formatSi(f.clock, "Hz") + ", " + wopWindowName(s.window) + " window, bins of " +
                    formatSi(f.binHz, "Hz") + "\n";
    // Shared by row and the peak list. snprintf cuts a longer line to 159 characters, and the
    // newline at its end would be lost with it.
    char line[160];
    auto row = [&](const char* name, const std::string& value) {
        std::snprintf(line, sizeof line, "  %-14s %s\n", name, value.c_str());
        t += line;
    };
    row("DC offset", formatNumber(f.dc));
    row("RMS", formatNumber(f.rms));
    row("peak", formatNumber(f.peak));
    // The decibel form is 20 times the logarithm, so a pure sine shows 1.4142 (3.01 dB). A ratio
    // that is not finite has no useful decibel value and prints as n/a.
    row("crest factor",
        std::isfinite(f.crestFactor)
            ? fixed(f.crestFactor, 4) + " (" + fixed(20 * std::log10(f.crestFactor), 2) + " dB)"
            : "n/a");
    if (f.tone) {
        row("fundamental",
            formatSi(f.fundamentalHz, "Hz") + " at " + fixed(f.fundamentalDbfs, 2) + " dBFS");
        for (int h = 0; h < WOP_HARMONICS; ++h) {
            char name[16];
            std::snprintf(name, sizeof name, "harmonic %d", h + 2);
            // NaN marks a harmonic that folded onto bins already counted, so it has a frequency
            // but no level of its own.
            row(name, formatSi(f.harmonicHz[h], "Hz") + "  " +
                          (std::isnan(f.harmonicDbc[h]) ? std::string("on bins already counted")
                                                        : fixed(f.harmonicDbc[h], 2) + " dBc"));
        }
        row("THD", fixed(f.thdDbc, 2) + " dBc (" + fixed(f.thdPercent, 4) + " %)");
        row("SFDR", fixed(f.sfdrDb, 2) + " dB (spur at " + formatSi(f.spurHz, "Hz") + ")");
        row("SNR", fixed(f.snrDb, 2) + " dB");
        row("SINAD", fixed(f.sinadDb, 2) + " dB");
        row("ENOB", fixed(f.enob, 2) + " bits");
        row("noise", fixed(f.noiseDbfs, 2) + " dBFS");
    } else {
        t += "  no single tone: no component stands 20 dB above all but its harmonics\n"
             "  (--fundamental HZ names one); the largest peaks:\n";
        for (int64_t p = 0; p < found; ++p) {
            // Ranks count from 1 while the arrays count from 0.
            std::snprintf(line, sizeof line, "  %3d. %-16s %s dBFS\n", static_cast<int>(p + 1),
                          formatSi(hz[static_cast<std::size_t>(p)], "Hz").c_str(),
                          fixed(dbfs[static_cast<std::size_t>(p)], 2).c_str());
            t += line;
        }
        if (found == 0) t += "  (none at or above " + fixed(floorDbfs, 1) + " dBFS)\n";
    }
    // The report is gathered in one string and written at the end, so a failure on the way leaves
    // no partial output.
    std::fputs(t.c_str(), stdout);
    return kExitOk;
}

}  // namespace wavetool
