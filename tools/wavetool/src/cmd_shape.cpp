// wavetool shape: the standard shapes of shapegen, their parameters in everyday units.
#include <wavekit/shapegen.h>
#include <wavekit/waverules.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <span>
#include <sstream>
#include <stdexcept>

#include "checks.h"
#include "commands.h"
#include "output.h"
#include "shape_table.h"
#include "waveform.h"

namespace wavetool {

namespace {

// Selects the case in runShape's switch. A new value needs a row in kShapes and a case there.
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

// The dispatch of each KIND of the shared table to its export.
struct ShapeKind {
    // Has to be spelled exactly as in kShapeDefs, because defOf looks the shape up by this name
    // and throws when it finds none. The assertion below compares the number of rows, not their
    // names.
    const char* name;
    Fn fn;
};

// clang-format off
constexpr ShapeKind kShapes[] = {
    {"sine", Fn::Sine},         {"triangle", Fn::Triangle},   {"dc", Fn::DC},
    {"square", Fn::Square},     {"pulse", Fn::Pulse},         {"sinc", Fn::Sinc},
    {"exp-rise", Fn::ExpRise},  {"exp-decay", Fn::ExpDecay},  {"lorentz", Fn::Lorentz},
    {"multitone", Fn::MultiTone}, {"sweep", Fn::Sweep},       {"noise", Fn::Noise},
};
// clang-format on
static_assert(std::size(kShapes) == std::size(kShapeDefs), "every shape of the table dispatched");

// Parallel to kModeCodes: the index of the chosen word picks the code, so both arrays must keep
// the same order. Index 0 is the default runShape passes.
const char* const kModes[] = {"overwrite", "add", "insert"};
constexpr int32_t kModeCodes[] = {SHAPEGEN_MODE_OVERWRITE, SHAPEGEN_MODE_ADD, SHAPEGEN_MODE_INSERT};

// Splits at any run of whitespace, so an empty text gives an empty list.
std::vector<std::string> words(const char* text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// A miss means that the two shape tables disagree, not that the user mistyped: runShape has
// already checked KIND against kShapes. That is why this throws instead of calling usageError.
const ShapeDef& defOf(std::string_view kind) {
    for (const ShapeDef& d : kShapeDefs)
        if (kind == d.name) return d;
    throw std::logic_error("shape table without " + std::string(kind));
}

// A description of a computed default wins over a word, and a word over the number. The first
// character is tested, so an unused text field must be an empty string and not a null pointer.
std::string defaultText(const ShapeDefault& d) {
    if (*d.computed) return d.computed;
    if (*d.value) return d.value;
    return formatNumber(d.number);
}

// "(default 1; dc: 0)": the default most shapes share, then the exceptions.
std::string defaultsOf(const ShapeParamDef& p) {
    // A number in blocks reads as such; the option itself takes seconds or samples.
    const std::string per = std::string_view(p.unit) == "block" ? " of a block" : "";
    std::vector<std::pair<std::string, std::string>> byShape;
    for (const ShapeDefault& d : kShapeDefaults)
        if (std::string_view(d.param) == p.name)
            byShape.emplace_back(d.shape, defaultText(d) + (*d.computed ? "" : per));
    std::string common;
    std::size_t best = 0;
    for (const auto& [shape, text] : byShape) {
        // Counts how many shapes share this text. With the texts 1, 1 and 0 the first scores 2 and
        // becomes the common default, and only the shape with 0 is listed as an exception.
        const auto n = static_cast<std::size_t>(std::count_if(
            byShape.begin(), byShape.end(), [&](const auto& e) { return e.second == text; }));
        // The strict comparison keeps the earliest text in table order when two are equally
        // frequent.
        if (n > best) best = n, common = text;
    }
    std::string out = "default " + common;
    for (const auto& [shape, text] : byShape)
        if (text != common) out += "; " + shape + ": " + text;
    return out;
}

// Degrees, percent and frequency fall through to Number here; makeShapeOptions gives them their
// units.
ValueKind valueKindOf(std::string_view kind) {
    if (kind == "whole") return ValueKind::Whole;
    if (kind == "time") return ValueKind::Time;
    if (kind == "choice") return ValueKind::Choice;
    return ValueKind::Number;
}

// The shape options, from the shared table: canonical names, older names as aliases, the
// defaults of the table in the help.
std::vector<OptionDef> makeShapeOptions() {
    // A deque because emplace_back leaves its existing elements where they are. A growing vector
    // would move the strings and could leave earlier c_str() pointers dangling. Being static, the
    // texts outlive the call.
    static std::deque<std::string> helpTexts;  // OptionDef keeps pointers into these
    std::vector<OptionDef> out;
    for (const ShapeParamDef& p : kShapeParamDefs) {
        const std::string_view kind = p.kind;
        OptionDef o{p.name, 0, "X", nullptr, valueKindOf(kind)};
        if (kind == "degrees") o.valueName = "DEG", o.units = kDegreeUnits;
        if (kind == "percent") o.valueName = "PCT", o.units = kPercentUnits;
        if (kind == "frequency") o.valueName = "HZ", o.units = kHzUnits;
        if (kind == "whole") o.valueName = "N";
        if (kind == "time") o.valueName = "TIME";
        if (kind == "choice") {
            o.valueName = "WORD";
            o.choices = words(p.choices);
            // Each entry reads alias=choice. Only the alias is added here so that the parser
            // accepts it; choiceOf later translates it to the choice.
            for (const std::string& a : words(p.valueAliases))
                o.choices.push_back(a.substr(0, a.find('=')));
        }
        std::string help = std::string(p.help) + " (";
        if (kind == "time") help += "seconds such as 10ns or samples such as 8sa; ";
        o.help = helpTexts.emplace_back(help + defaultsOf(p) + ")").c_str();
        o.aliases = p.aliases;
        out.push_back(std::move(o));
    }
    return out;
}

const std::vector<OptionDef> kShapeOptions = makeShapeOptions();

// The text is built on the first call and kept in a static, so the returned pointer stays valid
// for the option table that holds it.
const char* amplitudeHelp() {
    static const std::string help = [] {
        std::string out = "peak-to-peak amplitude (default 2";
        for (const ShapeDef& d : kShapeDefs)
            if (d.amplitude != 2.0)
                out += "; " + std::string(d.name) + ": " + formatNumber(d.amplitude);
        return out + ")";
    }();
    return help.c_str();
}

// Throws where the table has no row, a computed default or a word. Callers must supply their own
// fallback for such parameters, as runShape does for the pulse width.
double numberDefault(std::string_view kind, std::string_view param) {
    const ShapeDefault* d = findShapeDefault(kind, param);
    if (!d || *d->computed || *d->value)
        throw std::logic_error("no number default for " + std::string(kind) + " " +
                               std::string(param));
    return d->number;
}

// A choice option as the index into the table's choices; value aliases map onto them.
int choiceOf(const Args& args, std::string_view kind, const char* param) {
    // The parameter must be in kShapeParamDefs and have a default for this kind, since both
    // lookups are used without a test.
    const ShapeParamDef* def = nullptr;
    for (const ShapeParamDef& p : kShapeParamDefs)
        if (std::string_view(p.name) == param) def = &p;
    const std::vector<std::string> choices = words(def->choices);
    std::string value = findShapeDefault(kind, param)->value;
    if (const std::string* v = args.value(param)) value = *v;
    // The default goes through the same translation as a typed value. For an entry old=new, the
    // value old becomes new before the search below.
    for (const std::string& a : words(def->valueAliases))
        if (value == a.substr(0, a.find('='))) value = a.substr(a.find('=') + 1);
    // The index goes to the library as its code for the choice, so the order of the words in the
    // table is part of the contract: reordering them would change the shape drawn without any
    // error.
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i] == value) return static_cast<int>(i);
    usageError("--" + std::string(param) + ": unknown value '" + value + "'");
}

// Compares whole words, so an option whose name is merely part of a longer parameter name does not
// count as applying.
bool applies(const ShapeKind& k, std::string_view option) {
    std::istringstream in(defOf(k.name).params);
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

// A double to int32 as the shape library converts it: values beyond int32 (a tiny --cycles
// makes a block of 1e12 samples) and NaN give INT32_MIN, where a plain cast is undefined.
int32_t truncToInt32(double x) {
    // The open bounds lie one beyond the int32 range because truncation brings the fractions back
    // in: 2147483647.9 becomes 2147483647. NaN fails both comparisons.
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    return INT32_MIN;
}

// Halves go towards plus infinity: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
int32_t roundHalfUp(double x) {
    return truncToInt32(std::floor(x + 0.5));
}

}  // namespace

std::vector<OptionDef> shapeOptions() {
    return withCommon(
        join({{
                  {"points", 'n', "POINTS",
                   "length of a new waveform; with --in and --mode insert, the points to insert",
                   ValueKind::Whole},
                  {"amplitude", 'a', "X", amplitudeHelp(), ValueKind::Number},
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
    for (const ShapeDef& k : kShapeDefs) {
        // Holds 199 characters; snprintf cuts a longer line, and its newline goes with the rest.
        char line[200];
        std::snprintf(line, sizeof line, "  %-10s %s (amplitude %s)\n", k.name, k.description,
                      formatNumber(k.amplitude).c_str());
        s += line;
        std::string opts;
        // Each parameter a shape lists needs a row in kShapeDefaults, because the lookup's result
        // is dereferenced at once. A computed default still needs its row, with the text to show.
        for (const std::string& p : words(k.params))
            opts += " --" + p + " " + defaultText(*findShapeDefault(k.name, p));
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

// Works in a fixed order: check that the options fit the KIND, prepare the array and the segment,
// settle the clock, pass the parameters through the rules library, then let one library call draw
// into the samples. The clock must be settled before any time option is read, because times are
// converted to samples with it. The file is saved only after the library has accepted the
// parameters.
int runShape(const Args& args) {
    const auto& pos = args.positionals();
    if (pos.size() != 1) usageError("shape: name one KIND (" + shapeNames() + ")");
    const ShapeKind* kind = findShape(pos[0]);
    if (!kind)
        usageError("shape: unknown kind '" + pos[0] + "' (choose from " + shapeNames() + ")");
    // Options of other shapes are refused rather than ignored. Amplitude, offset, mode and the
    // other general options are not in kShapeOptions, so this test leaves them alone.
    for (const OptionDef& o : kShapeOptions)
        if (args.has(o.name) && !applies(*kind, o.name))
            usageError("shape " + std::string(kind->name) + ": --" + o.name +
                       " does not apply (its options: " + defOf(kind->name).params + ")");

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
    // Both ends of the segment are inclusive, and total is the length of the finished array,
    // inserted points included.
    int64_t start = 0, end = 0, total = 0;
    if (in) {
        w = loadWaveform(*in, lo);
        const int64_t length = static_cast<int64_t>(w.size());
        if (mode == SHAPEGEN_MODE_INSERT) {
            if (!points) usageError("shape: --mode insert needs -n POINTS, the points to insert");
            if (args.has("end")) usageError("shape: --mode insert takes --start only");
            // The start may equal the length, which appends, and that is also the default. An
            // empty file is therefore accepted here. With 1000 points, -n 100 and --start 200,
            // total is 1100 and end is 299.
            start = optIndex(args, "start", length, 0, length);
            total = length + *points;
            // The segment passed to the library holds 32-bit indices, so the sum is checked before
            // it is narrowed below.
            if (total > INT32_MAX) usageError("shape: the result would exceed 2147483647 points");
            checkFormatHolds(so, total, out);
            checkMemory(total, 16, "shape");
            end = start + *points - 1;
            // Make room at the end; the library moves the tail up from start.
            w.samples.resize(static_cast<std::size_t>(total), 0.0);
            // The library receives only the samples, so the markers have to be shifted here to
            // stay with their points. With 100 points inserted at 200, a marker at 250 moves to
            // 350, and the inserted points have clear markers.
            w.marker1.insert(w.marker1.begin() + start, static_cast<std::size_t>(*points), 0);
            w.marker2.insert(w.marker2.begin() + start, static_cast<std::size_t>(*points), 0);
        } else {
            if (points)
                usageError("shape: -n makes a new waveform; with --in the length is the file's");
            // Without this the upper limit of both indices below would be -1.
            if (length == 0) jobError(*in + ": the waveform has no points");
            total = length;
            start = optIndex(args, "start", 0, 0, length - 1);
            // The lower limit is the start just read, so the segment has at least one point.
            end = optIndex(args, "end", length - 1, start, length - 1);
        }
    } else {
        if (!points) usageError("shape: -n POINTS is required (or --in FILE)");
        total = *points;
        start = optIndex(args, "start", 0, 0, total - 1);
        end = optIndex(args, "end", total - 1, start, total - 1);
        checkFormatHolds(so, total, out);
        checkMemory(total, 16, "shape");
        w.resize(static_cast<std::size_t>(total));
    }
    // Changes only the clock a loaded waveform is labelled with; its samples are not resampled.
    if (clockOpt) w.clock = *clockOpt;
    const double clock = w.clock;
    // Both ends count, so 0 to 999 is 1000 points.
    const double n = static_cast<double>(end - start + 1);

    WfmSegment seg{};
    seg.mode = mode;
    seg.amplitude = optDouble(args, "amplitude", defOf(kind->name).amplitude);
    seg.offset = optDouble(args, "offset", 0.0);
    seg.startIndex = static_cast<int32_t>(start);
    seg.endIndex = static_cast<int32_t>(end);
    seg.totalLength = static_cast<int32_t>(total);

    // Defaults from the shared table, for the parameters this kind has.
    auto number = [&](const char* name, std::span<const std::string_view> units = {}) {
        // A parameter the kind does not have yields 0.0 before numberDefault is reached, which
        // would throw for a missing row. This lets cycles and phase be read for every kind below.
        return applies(*kind, name) ? optDouble(args, name, numberDefault(kind->name, name), units)
                                    : 0.0;
    };
    const double cycles = number("cycles");
    const double phase = number("phase", kDegreeUnits);
    auto edge = [&](const char* name) { return choiceOf(args, kind->name, name); };
    auto timeOr = [&](const char* name, double fallback) {
        // A given time comes back in samples: 10ns at 100 MHz is 1. The fallback is returned
        // unconverted, so the caller must pass it in the unit it goes on to use.
        return optTimeInSamples(args, name, clock).value_or(fallback);
    };
    auto timeDefault = [&](const char* name) {
        return timeOr(name, numberDefault(kind->name, name));
    };
    // Whole samples in one cycle, with the fraction dropped: 1000 points over 3 cycles give 333.
    auto blockSamples = [&]() { return truncToInt32(n / cycles); };

    // The parameters' ranges, and frequencies above half the clock (which alias; the library
    // draws them all the same), through the rules library.
    WkrShapeArgs checked{};
    checked.segment = n;
    checked.clock = clock;
    checked.cycles = cycles;
    if (kind->fn == Fn::ExpRise || kind->fn == Fn::ExpDecay)
        checked.timeConstant = timeOr("time-constant", numberDefault(kind->name, "time-constant"));
    // The frequencies are read once here and taken from checked again in the switch, so the values
    // drawn are the ones the rules have seen.
    if (kind->fn == Fn::MultiTone || kind->fn == Fn::Sweep) {
        checked.startFrequency = number("start-frequency", kHzUnits);
        checked.stopFrequency = number("stop-frequency", kHzUnits);
        if (kind->fn == Fn::MultiTone) checked.stepFrequency = number("step-frequency", kHzUnits);
        if (kind->fn == Fn::Sweep && (args.has("start") || args.has("end")) &&
            mode != SHAPEGEN_MODE_INSERT)
            warn("the sweep always starts at index 0; --start and --end only place an insert");
        if (kind->fn == Fn::Sweep && args.has("sweep-time")) {
            checked.sweepTimeGiven = 1;
            // The option arrives in samples and is divided back into seconds: 1000 samples at 100
            // MHz are 10 us.
            checked.sweepTime = *optTimeInSamples(args, "sweep-time", clock) / clock;
        }
    }
    {
        WkrMessage messages[4];
        int32_t count = 0;
        wkrCheckShape(kind->name, &checked, WKR_SPELL_COMMAND_LINE, messages, 4, &count);
        for (int32_t i = 0; i < count; ++i) {
            // The first error ends the command; warnings listed ahead of it have been printed by
            // then.
            if (messages[i].severity == WKR_ERROR) usageError(messages[i].text);
            warn(messages[i].text);
        }
    }

    Progress progress(static_cast<std::size_t>(total));
    progress.stage(std::string("laying down the ") + kind->name);
    int32_t rc = 0;
    // The library writes through this pointer, so w.samples must not be resized between here and
    // the end of the switch.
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
            SquareParams p{cycles,
                           phase,
                           number("duty", kPercentUnits),
                           timeDefault("rise-time"),
                           timeDefault("fall-time"),
                           edge("rise-shape"),
                           edge("fall-shape")};
            rc = arbMakeWfmSquare(&seg, &p, s);
            break;
        }
        case Fn::Pulse: {
            PulseParams p{};
            p.cycles = cycles;
            p.phase = phase;
            // By default the pulse takes half a block. The block is cut to whole samples first but
            // the half is not: 1000 points over 3 cycles give 333 / 2 = 166.5.
            p.width = timeOr("width", std::floor(n / cycles) / 2);
            p.riseTime = timeDefault("rise-time");
            p.fallTime = timeDefault("fall-time");
            const double delay = timeDefault("delay");
            // Checked before rounding, because roundHalfUp would turn a delay beyond int32 into
            // INT32_MIN instead of reporting it.
            if (std::fabs(delay) > INT32_MAX) usageError("--delay: too long");
            p.delay = roundHalfUp(delay);
            p.polarity = choiceOf(args, kind->name, "polarity");
            p.riseShape = edge("rise-shape");
            p.fallShape = edge("fall-shape");
            rc = arbMakeWfmPulse(&seg, &p, s);
            break;
        }
        case Fn::Sinc: {
            blockSamples();
            // The default and the allowed range of the zero crossings both come from the shared
            // table. The table stores numbers as doubles, hence the cast to a whole number.
            SincParams p{cycles, 0.0,
                         static_cast<int32_t>(optInt(
                             args, "zero-crossings",
                             static_cast<int64_t>(numberDefault(kind->name, "zero-crossings")),
                             findShapeParam("zero-crossings")->low,
                             findShapeParam("zero-crossings")->high))};
            rc = arbMakeWfmSinc(&seg, &p, s);
            break;
        }
        case Fn::ExpRise:
        case Fn::ExpDecay: {
            // The library's time unit is one block divided by cycles... of samples: a sample
            // lasts dt = 1 / (M x (1 / cycles)) units, computed as it does.
            const int32_t m = truncToInt32(n * (1.0 / cycles));
            const double dt = 1.0 / (m * (1.0 / cycles));
            ExpParams p{cycles, 0.0, numberDefault(kind->name, "time-constant")};
            // Only a time given by the user is scaled; the table's default is passed on as it
            // stands. With 1000 points and 4 cycles, m is 250 and dt is 1 / 62.5 = 0.016, so 50
            // samples become 0.8.
            if (auto tau = optTimeInSamples(args, "time-constant", clock))
                p.timeConstant = *tau * dt;
            rc = kind->fn == Fn::ExpRise ? arbMakeWfmExpRise(&seg, &p, s)
                                         : arbMakeWfmExpDecay(&seg, &p, s);
            break;
        }
        case Fn::Lorentz: {
            // The defaults place the centre one whole block in and make the half-width a tenth of
            // a block. For 1000 points, one cycle and 100 MHz that is 1000 and 100 samples, passed
            // as 10 us and 1 us.
            const int32_t m = blockSamples();
            // Both are passed in seconds; the options accept samples too.
            LorentzParams p{cycles, 0.0, timeOr("centre", m) / clock,
                            timeOr("half-width", m / 10.0) / clock};
            rc = arbMakeWfmLorentz(&seg, &clock, &p, s);
            break;
        }
        case Fn::MultiTone: {
            ToneParams p{checked.startFrequency, checked.stopFrequency, checked.stepFrequency};
            rc = arbMakeWfmMultiTone(&seg, &clock, &p, s);
            break;
        }
        case Fn::Sweep: {
            SweepParams p{checked.startFrequency, checked.stopFrequency, 0.0};
            // The two cases use different exports: a given sweep time is passed in seconds,
            // otherwise the field stays 0.0 and the _T variant is called.
            if (checked.sweepTimeGiven) {
                p.sweepTime = checked.sweepTime;
                rc = arbMakeWfmSweep(&seg, &clock, &p, s);
            } else {
                rc = arbMakeWfmSweep_T(&seg, &clock, &p, s);
            }
            break;
        }
        case Fn::Noise: {
            NoiseParams p{0.0, choiceOf(args, kind->name, "type")};
            if (mode == SHAPEGEN_MODE_ADD && p.noiseType == SHAPEGEN_NOISE_PINK)
                warn("add mode always adds white noise (the library's rule)");
            // Unseeded noise takes a fresh seed from the system: the library's calendar-time
            // seed repeats within a second. The seed is told so a run can be repeated.
            const ShapeParamDef& seedDef = *findShapeParam("seed");
            // Empty when --seed is absent, which keeps a typed seed of 0 distinct from no seed at
            // all.
            const auto given = optIntIf(args, "seed", seedDef.low, seedDef.high);
            const uint32_t seed = given ? static_cast<uint32_t>(*given) : freshSeed();
            if (!given)
                note("noise seed " + std::to_string(seed) + " (repeat with --seed " +
                     std::to_string(seed) + ")");
            // The seed is a setting of the library rather than a parameter of the call, so it is
            // set just before and reset just after. Since rc is tested only below the switch, a
            // refused call does not skip the reset.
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
