// wavetool shape: the standard shapes of shapegen, their parameters in everyday units.
#include <wavekit/shapegen.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "checks.h"
#include "commands.h"
#include "output.h"
#include "waveform.h"

namespace wavetool {

namespace {

enum class Fn {
    Sine,
    Triangle,
    DC,
    Square,
    Pulse,
    Sinc,
    ExpRise,
    ExpDecay,
    Lorentz,
    MultiTone,
    Sweep,
    Noise
};

struct ShapeKind {
    const char* name;
    Fn fn;
    double defaultAmplitude;  // peak to peak; the full-amplitude shapes default to 1
    const char* params;       // the shape options that apply, space separated
    const char* description;
};

// clang-format off
constexpr ShapeKind kShapes[] = {
    {"sine",      Fn::Sine,      2.0, "cycles phase", "sine wave"},
    {"triangle",  Fn::Triangle,  2.0, "cycles phase", "triangle wave, rising through the offset at phase 0"},
    {"dc",        Fn::DC,        1.0, "cycles phase", "amplitude x sin(x)/x; a constant level with cycles 0 and phase 0"},
    {"square",    Fn::Square,    2.0, "cycles phase duty rise fall rise-shape fall-shape", "square wave with finite edges"},
    {"pulse",     Fn::Pulse,     2.0, "cycles phase width rise fall delay polarity rise-shape fall-shape", "pulse train"},
    {"sinc",      Fn::Sinc,      2.0, "cycles zero-crossings", "sin(x)/x blocks"},
    {"exp-rise",  Fn::ExpRise,   1.0, "cycles time-constant", "exponential rise from the offset, per block"},
    {"exp-decay", Fn::ExpDecay,  1.0, "cycles time-constant", "exponential decay to the offset, per block"},
    {"lorentz",   Fn::Lorentz,   2.0, "cycles centre half-width", "Lorentz peak, per block"},
    {"multitone", Fn::MultiTone, 2.0, "start-freq stop-freq step-freq", "sum of equally spaced tones"},
    {"sweep",     Fn::Sweep,     2.0, "start-freq stop-freq sweep-time", "linear frequency sweep from index 0"},
    {"noise",     Fn::Noise,     2.0, "type seed", "white or pink noise"},
};
// clang-format on

const char* const kModes[] = {"overwrite", "add", "insert"};
constexpr int32_t kModeCodes[] = {SHAPEGEN_MODE_OVERWRITE, SHAPEGEN_MODE_ADD, SHAPEGEN_MODE_INSERT};
const char* const kEdgeShapes[] = {"linear", "sine"};
const char* const kPolarities[] = {"up", "down"};
const char* const kNoiseTypes[] = {"white", "pink"};

// Every shape option, for the option table and for the check that an option applies.
const std::vector<OptionDef> kShapeOptions = {
    {"cycles", 0, "N", "periods (or blocks) across the segment (default 1)", ValueKind::Number},
    {"phase", 0, "DEG", "start phase in degrees (default 0)", ValueKind::Number, kDegreeUnits},
    {"duty", 0, "PCT", "square: duty cycle in percent of the time the edges leave (default 50)",
     ValueKind::Number, kPercentUnits},
    {"rise", 0, "TIME", "10-90 % rise time, seconds (10ns) or samples (8sa) (default 0)",
     ValueKind::Time},
    {"fall", 0, "TIME", "10-90 % fall time (default 0)", ValueKind::Time},
    {"rise-shape",
     0,
     "SHAPE",
     "rising edge (default linear)",
     ValueKind::Choice,
     {},
     namesOf(kEdgeShapes)},
    {"fall-shape",
     0,
     "SHAPE",
     "falling edge (default linear)",
     ValueKind::Choice,
     {},
     namesOf(kEdgeShapes)},
    {"width", 0, "TIME", "pulse: width between the 50 % points (default half a period)",
     ValueKind::Time},
    {"delay", 0, "TIME", "pulse: time at the base level before each rising edge (default 0)",
     ValueKind::Time},
    {"polarity",
     0,
     "DIR",
     "pulse: up from the low level or down from the high level (default up)",
     ValueKind::Choice,
     {},
     namesOf(kPolarities)},
    {"zero-crossings", 0, "N", "sinc: zero crossings each side of the main lobe (default 4)",
     ValueKind::Whole},
    {"time-constant", 0, "TIME", "exp: time constant (default a fifth of a block)",
     ValueKind::Time},
    {"centre", 0, "TIME",
     "lorentz: peak position term; one block's duration puts the peak mid-block (default)",
     ValueKind::Time},
    {"half-width", 0, "TIME", "lorentz: half width at half maximum (default a tenth of a block)",
     ValueKind::Time},
    {"start-freq", 0, "HZ", "multitone: first tone; sweep: start frequency (default 1k)",
     ValueKind::Number, kHzUnits},
    {"stop-freq", 0, "HZ", "multitone: upper limit; sweep: stop frequency (default 5k)",
     ValueKind::Number, kHzUnits},
    {"step-freq", 0, "HZ", "multitone: tone spacing (default 1k)", ValueKind::Number, kHzUnits},
    {"sweep-time", 0, "TIME", "sweep: duration from index 0 (default: the whole array)",
     ValueKind::Time},
    {"type",
     0,
     "TYPE",
     "noise: white or pink (default white)",
     ValueKind::Choice,
     {},
     namesOf(kNoiseTypes)},
    {"seed", 0, "N", "noise: fixed seed for reproducible noise (default: the calendar time)",
     ValueKind::Whole},
};

bool applies(const ShapeKind& k, std::string_view option) {
    std::istringstream in(k.params);
    std::string p;
    while (in >> p)
        if (p == option) return true;
    return false;
}

const ShapeKind* findShape(std::string_view name) {
    for (const ShapeKind& k : kShapes)
        if (name == k.name) return &k;
    return nullptr;
}

std::string shapeNames() {
    std::string s;
    for (const ShapeKind& k : kShapes) s += (s.empty() ? "" : ", ") + std::string(k.name);
    return s;
}

int32_t roundHalfUp(double x) {
    return static_cast<int32_t>(std::floor(x + 0.5));
}

}  // namespace

std::vector<OptionDef> shapeOptions() {
    return withCommon(
        join({{
                  {"points", 'n', "POINTS",
                   "length of a new waveform; with --in and --mode insert, the points to insert",
                   ValueKind::Whole},
                  {"amplitude", 'a', "X", "peak-to-peak amplitude (default 2; dc and exp: 1)",
                   ValueKind::Number},
                  {"offset", 0, "X", "level added to every value (default 0)", ValueKind::Number},
                  {"mode",
                   'm',
                   "MODE",
                   "how the shape meets the waveform (default overwrite)",
                   ValueKind::Choice,
                   {},
                   namesOf(kModes)},
                  {"start", 0, "I", "first sample of the segment (insert: where to insert)",
                   ValueKind::Whole},
                  {"end", 0, "J", "last sample of the segment, inclusive", ValueKind::Whole},
                  {"in", 'i', "FILE", "lay the shape into this waveform"},
                  {"verbose", 'v', nullptr, "say what was chosen (the seed of unseeded noise)"},
              },
              kShapeOptions,
              kSaveOptions,
              kLoadOptions}));
}

std::vector<PositionalDef> shapePositionals() {
    return {{"KIND", "the shape to lay down", false, namesOf(kShapes), "unknown kind '{}'"}};
}

std::string shapeDetails() {
    std::string s = "Kinds and the options that apply to them:\n";
    for (const ShapeKind& k : kShapes) {
        char line[200];
        std::snprintf(line, sizeof line, "  %-10s %s\n", k.name, k.description);
        s += line;
        std::string opts;
        std::istringstream in(k.params);
        for (std::string p; in >> p;) opts += " --" + p;
        s += "            " + opts + "\n";
    }
    s += "\nModes: ";
    for (std::size_t i = 0; i < std::size(kModes); ++i)
        s += (i ? ", " : "") + std::string(kModes[i]);
    s += "\nTimes take seconds with SI suffixes (10ns, 2.5u) or samples (8sa); --clock sets the\n"
         "clock they refer to (default: the input's, or 100M). Sweeps always start at index 0;\n"
         "--start and --end then only place an insert.\n\n" +
         formatListing();
    return s;
}

int runShape(const Args& args) {
    const auto& pos = args.positionals();
    if (pos.size() != 1) usageError("shape: name one KIND (" + shapeNames() + ")");
    const ShapeKind* kind = findShape(pos[0]);
    if (!kind)
        usageError("shape: unknown kind '" + pos[0] + "' (choose from " + shapeNames() + ")");
    for (const OptionDef& o : kShapeOptions)
        if (args.has(o.name) && !applies(*kind, o.name))
            usageError("shape " + std::string(kind->name) + ": --" + o.name +
                       " does not apply (its options: " + kind->params + ")");

    SaveOptions so;
    readSaveOptions(args, so);
    const std::string out = requireOutput(args);
    LoadOptions lo;
    readLoadOptions(args, lo);
    const auto clockOpt = optClock(args);
    const int mode = kModeCodes[optChoice(args, "mode", kModes, 0)];
    const std::string* in = args.value("in");
    const auto points = optPoints(args);

    // The array and the segment.
    Waveform w;
    int64_t start = 0, end = 0, total = 0;
    if (in) {
        w = loadWaveform(*in, lo);
        const int64_t length = static_cast<int64_t>(w.size());
        if (mode == SHAPEGEN_MODE_INSERT) {
            if (!points) usageError("shape: --mode insert needs -n POINTS, the points to insert");
            if (args.has("end")) usageError("shape: --mode insert takes --start only");
            start = optIndex(args, "start", length, 0, length);
            total = length + *points;
            if (total > INT32_MAX) usageError("shape: the result would exceed 2147483647 points");
            checkMemory(total, 16, "shape");
            end = start + *points - 1;
            // Make room at the end; the library moves the tail up from start.
            w.samples.resize(static_cast<std::size_t>(total), 0.0);
            w.marker1.insert(w.marker1.begin() + start, static_cast<std::size_t>(*points), 0);
            w.marker2.insert(w.marker2.begin() + start, static_cast<std::size_t>(*points), 0);
        } else {
            if (points)
                usageError("shape: -n makes a new waveform; with --in the length is the file's");
            if (length == 0) jobError(*in + ": the waveform has no points");
            total = length;
            start = optIndex(args, "start", 0, 0, length - 1);
            end = optIndex(args, "end", length - 1, start, length - 1);
        }
    } else {
        if (!points) usageError("shape: -n POINTS is required (or --in FILE)");
        total = *points;
        start = optIndex(args, "start", 0, 0, total - 1);
        end = optIndex(args, "end", total - 1, start, total - 1);
        checkMemory(total, 16, "shape");
        w.resize(static_cast<std::size_t>(total));
    }
    if (clockOpt) w.clock = *clockOpt;
    const double clock = w.clock;
    const double n = static_cast<double>(end - start + 1);

    WfmSegment seg{};
    seg.mode = mode;
    seg.amplitude = optDouble(args, "amplitude", kind->defaultAmplitude);
    seg.offset = optDouble(args, "offset", 0.0);
    seg.startIndex = static_cast<int32_t>(start);
    seg.endIndex = static_cast<int32_t>(end);
    seg.totalLength = static_cast<int32_t>(total);

    const double cycles = optDouble(args, "cycles", 1.0);
    const double phase = optDouble(args, "phase", 0.0, kDegreeUnits);
    auto edge = [&](const char* name) { return optChoice(args, name, kEdgeShapes, 0); };
    auto timeOr = [&](const char* name, double fallback) {
        return optTimeInSamples(args, name, clock).value_or(fallback);
    };
    auto requirePeriod = [&]() {
        if (!(cycles > 0) || roundHalfUp(n / cycles) < 1)
            usageError("shape " + std::string(kind->name) +
                       ": --cycles must be above 0 and at most twice the segment length");
    };
    auto blockSamples = [&]() {
        if (!(cycles > 0) || static_cast<int64_t>(n / cycles) < 1)
            usageError("shape " + std::string(kind->name) +
                       ": --cycles must be above 0 and at most the segment length");
        return static_cast<int32_t>(n / cycles);
    };
    auto checkClock = [&]() {
        if (!(clock > 0)) usageError("shape: the clock must be above 0 Hz");
    };

    Progress progress(static_cast<std::size_t>(total));
    progress.stage(std::string("laying down the ") + kind->name);
    int32_t rc = 0;
    double* s = w.samples.data();
    switch (kind->fn) {
        case Fn::Sine:
        case Fn::Triangle:
        case Fn::DC: {
            PeriodicParams p{cycles, phase};
            rc = kind->fn == Fn::Sine       ? arbMakeWfmSine(&seg, &p, s)
                 : kind->fn == Fn::Triangle ? arbMakeWfmTriangle(&seg, &p, s)
                                            : arbMakeWfmDC(&seg, &p, s);
            break;
        }
        case Fn::Square: {
            requirePeriod();
            SquareParams p{cycles,
                           phase,
                           optDouble(args, "duty", 50.0, kPercentUnits),
                           timeOr("rise", 0.0),
                           timeOr("fall", 0.0),
                           edge("rise-shape"),
                           edge("fall-shape")};
            rc = arbMakeWfmSquare(&seg, &p, s);
            break;
        }
        case Fn::Pulse: {
            requirePeriod();
            PulseParams p{};
            p.cycles = cycles;
            p.phase = phase;
            p.width = timeOr("width", std::floor(n / cycles) / 2);
            p.riseTime = timeOr("rise", 0.0);
            p.fallTime = timeOr("fall", 0.0);
            const double delay = timeOr("delay", 0.0);
            if (std::fabs(delay) > INT32_MAX) usageError("--delay: too long");
            p.delay = roundHalfUp(delay);
            p.polarity = optChoice(args, "polarity", kPolarities, 0);
            p.riseShape = edge("rise-shape");
            p.fallShape = edge("fall-shape");
            rc = arbMakeWfmPulse(&seg, &p, s);
            break;
        }
        case Fn::Sinc: {
            blockSamples();
            SincParams p{cycles, 0.0,
                         static_cast<int32_t>(optInt(args, "zero-crossings", 4, 0, 1'000'000))};
            rc = arbMakeWfmSinc(&seg, &p, s);
            break;
        }
        case Fn::ExpRise:
        case Fn::ExpDecay: {
            // The library's time unit is one block divided by cycles... of samples: a sample
            // lasts dt = 1 / (M x (1 / cycles)) units, computed as it does.
            const int32_t m = static_cast<int32_t>(n * (1.0 / cycles));
            if (!(cycles > 0) || m < 1)
                usageError("shape " + std::string(kind->name) +
                           ": --cycles must be above 0 and at most the segment length");
            const double dt = 1.0 / (m * (1.0 / cycles));
            ExpParams p{cycles, 0.0, 0.2};
            if (auto tau = optTimeInSamples(args, "time-constant", clock)) {
                if (!(*tau > 0)) usageError("--time-constant: must be above 0");
                p.timeConstant = *tau * dt;
            }
            rc = kind->fn == Fn::ExpRise ? arbMakeWfmExpRise(&seg, &p, s)
                                         : arbMakeWfmExpDecay(&seg, &p, s);
            break;
        }
        case Fn::Lorentz: {
            checkClock();
            const int32_t m = blockSamples();
            // Both are passed in seconds; the options accept samples too.
            LorentzParams p{cycles, 0.0, timeOr("centre", m) / clock,
                            timeOr("half-width", m / 10.0) / clock};
            rc = arbMakeWfmLorentz(&seg, &clock, &p, s);
            break;
        }
        case Fn::MultiTone: {
            checkClock();
            ToneParams p{optDouble(args, "start-freq", 1e3, kHzUnits),
                         optDouble(args, "stop-freq", 5e3, kHzUnits),
                         optDouble(args, "step-freq", 1e3, kHzUnits)};
            if (!(p.stepFrequency > 0) || p.stopFrequency < p.startFrequency)
                usageError(
                    "shape multitone: needs --step-freq above 0 and --stop-freq at or above "
                    "--start-freq");
            rc = arbMakeWfmMultiTone(&seg, &clock, &p, s);
            break;
        }
        case Fn::Sweep: {
            checkClock();
            if (args.has("start") || args.has("end"))
                if (mode != SHAPEGEN_MODE_INSERT)
                    warn(
                        "the sweep always starts at index 0; --start and --end only place an "
                        "insert");
            SweepParams p{optDouble(args, "start-freq", 1e3, kHzUnits),
                          optDouble(args, "stop-freq", 5e3, kHzUnits), 0.0};
            if (args.has("sweep-time")) {
                const double seconds = *optTimeInSamples(args, "sweep-time", clock) / clock;
                if (!(seconds > 0) || clock < 1)
                    usageError("--sweep-time: needs a time above 0 and a clock of at least 1 Hz");
                p.sweepTime = seconds;
                rc = arbMakeWfmSweep(&seg, &clock, &p, s);
            } else {
                rc = arbMakeWfmSweep_T(&seg, &clock, &p, s);
            }
            break;
        }
        case Fn::Noise: {
            NoiseParams p{0.0, optChoice(args, "type", kNoiseTypes, 0)};
            if (mode == SHAPEGEN_MODE_ADD && p.noiseType == SHAPEGEN_NOISE_PINK)
                warn("add mode always adds white noise (the library's rule)");
            // Unseeded noise takes a fresh seed from the system: the library's calendar-time
            // seed repeats within a second. The seed is told so a run can be repeated.
            const auto given = optIntIf(args, "seed", 0, UINT32_MAX);
            const uint32_t seed = given ? static_cast<uint32_t>(*given) : freshSeed();
            if (!given)
                note("noise seed " + std::to_string(seed) + " (repeat with --seed " +
                     std::to_string(seed) + ")");
            arbSetNoiseSeed(1, seed);
            rc = arbMakeWfmNoise(&seg, &p, s);
            arbSetNoiseSeed(0, 0);
            break;
        }
    }
    if (rc != 0)
        jobError(std::string("shape ") + kind->name +
                 ": the library refused the parameters (code " + std::to_string(rc) + ")");
    saveWaveform(w, out, so);
    return kExitOk;
}

}  // namespace wavetool
