// wavetool edit: crop, delete, insert, concatenate, repeat, pad, reverse, normalise and scale,
// each one call of the operations library on the loaded waveform.
#include <wavekit/waveops.h>

#include <cmath>
#include <cstdint>

#include "checks.h"
#include "commands.h"
#include "edit_range.h"
#include "edit_table.h"
#include "output.h"
#include "waveform.h"

namespace wavetool {

namespace {

// Checks an edit against small tables of operations and options, loads the input, lets the
// operations library do the work on a view of its arrays and saves the result. Edits on a range
// share one branch; those that can lengthen the waveform first work out the final length, have it
// checked and then make a view of that size. Options belonging to another edit are refused before
// any file is read. Every branch leaves its result in the one waveform that is saved at the end.
constexpr int64_t kMaxSavePoints = INT32_MAX;  // what the file library takes

// The options each operation reads besides the load and save options.
struct OpOptions {
    const char* op;
    // The words must match the option names exactly, without dashes and with single spaces between
    // them, as listed splits on one space.
    const char* options;  // space separated
};
// An operation without a row here is treated like concat: none of the options in kOwnOptions may
// be given with it.
constexpr OpOptions kOpOptions[] = {
    {"crop", "start end length"},
    {"delete", "start end length"},
    {"insert", "with at"},
    {"concat", ""},
    {"repeat", "times"},
    {"pad", "points multiple value hold"},
    {"reverse", "start end length"},
    {"normalize", "start end length measure level"},
    {"scale", "start end length factor offset"},
};
// The options that refuseForeignOptions looks for. A new edit option has to be entered here and in
// the rows above; if it is missing here, giving it to the wrong edit goes unnoticed.
constexpr const char* kOwnOptions[] = {"start",   "end",    "length",   "with",  "at",
                                       "times",   "points", "multiple", "value", "hold",
                                       "measure", "level",  "factor",   "offset"};

// Compares whole words, so a name that is just part of a longer one does not match. For "with at"
// it compares "with", cuts that off together with the space, then compares "at"; no further space
// is found and the loop ends. An empty list matches nothing.
bool listed(std::string_view words, std::string_view word) {
    while (!words.empty()) {
        const std::size_t space = words.find(' ');
        if (words.substr(0, space) == word) return true;
        if (space == std::string_view::npos) break;
        words = words.substr(space + 1);
    }
    return false;
}

// Options of another operation are refused: they would be silently ignored.
void refuseForeignOptions(const Args& args, std::string_view op) {
    // Remains empty if the operation has no row, which makes every option found below a foreign
    // one.
    const char* own = "";
    for (const OpOptions& o : kOpOptions)
        if (op == o.op) own = o.options;
    for (const char* name : kOwnOptions) {
        if (!args.has(name) || listed(own, name)) continue;
        // Names the edits that do take the option: --times given to crop is reported as belonging
        // to repeat, and --factor as belonging to scale.
        std::string users;
        for (const OpOptions& o : kOpOptions)
            if (listed(o.options, name)) users += (users.empty() ? "" : ", ") + std::string(o.op);
        usageError("edit " + std::string(op) + ": --" + name + " does not apply (it belongs to " +
                   users + ")");
    }
}

// A result the file library can take and this machine can hold.
void checkResult(int64_t length, const std::string& what) {
    // Call this before a view of the new length is made, so that an oversized result is refused
    // before storage is prepared for it. The limit is tested first and keeps the length passed to
    // the memory check below 2^31.
    if (length > kMaxSavePoints)
        jobError(what + ": the result would have " + std::to_string(length) +
                 " points; at most 2147483647 fit the file formats");
    checkMemory(length, 16, what);
}

void clockNotice(const std::string& what, const Waveform& base, const std::string& otherName,
                 const Waveform& other) {
    // A notice and not an error: the edit goes on with the points unchanged, so their spacing in
    // time follows the clock of the result.
    if (other.clock != base.clock)
        warn(what + ": " + otherName + " has the clock " + formatSi(other.clock, "Hz") +
             ", the result keeps " + formatSi(base.clock, "Hz") +
             ": its points are taken as they are, not resampled");
}

}  // namespace

// The options listed before the save and load groups are the ones kOwnOptions must also name. The
// defaults quoted for value, level, factor and offset are looked up in the edit table by runEdit.
std::vector<OptionDef> editOptions() {
    return withCommon(join(
        {{
             {"start", 0, "I|TIME", "first point of the range: an index (250) or a time (10us)"},
             {"end", 0, "J|TIME",
              "end of the range: its last index (inclusive), or the time it stops before"},
             {"length", 0, "N|TIME", "points in the range instead of --end: a count or a duration"},
             {"with", 'w', "FILE2", "insert: the waveform to insert"},
             {"at", 0, "I|TIME", "insert: the point it goes before (the point count appends)"},
             {"times", 0, "N", "repeat: how many times over (1 or more)", ValueKind::Whole},
             {"points", 'n', "N", "pad: at least this many points", ValueKind::Whole},
             {"multiple", 0, "M", "pad: then up to a multiple of M points (8, 16, 32 ...)",
              ValueKind::Whole},
             {"value", 0, "X", "pad: the value of the new points (default 0), markers cleared",
              ValueKind::Number},
             {"hold", 0, nullptr, "pad: repeat the last point instead, its markers included"},
             {"measure",
              0,
              "M",
              "normalize: peak (default) or rms",
              ValueKind::Choice,
              {},
              editChoices("measure")},
             {"level", 0, "X",
              "normalize: the peak or RMS to reach (default 1 for peak, 0.7071 for rms)",
              ValueKind::Number},
             {"factor", 0, "X",
              "scale: what every sample of the range is multiplied by (default 1)",
              ValueKind::Number},
             {"offset", 0, "X", "scale: then added to it (default 0)", ValueKind::Number},
         },
         kSaveOptions,
         kLoadOptions}));
}

// Several files are accepted here for the sake of concat; runEdit refuses a second one for the
// other edits.
std::vector<PositionalDef> editPositionals() {
    return {{"OP", "the edit", false, editOpNames("edit"), "unknown edit '{}'"},
            {"IN", "the waveform (concat: the waveforms in order)", true}};
}

std::string editDetails() {
    return editOpListing("edit") +
           "\nA range is --start to --end (or --length): indices count from 0 and --end J is\n"
           "the last point kept; times (10us, 1.5ms) are on the record's axis, and a range\n"
           "from 10us to 20us holds the points at times from 10us up to, not including, 20us.\n"
           "Both markers move with their samples; the clock is IN's (concat: the first "
           "file's).\n\n" +
           formatListing();
}

// Runs in three stages: options that need no data, the load, then the branch for the operation.
// Library calls report through rc, and a result is taken over after WOP_OK.
int runEdit(const Args& args) {
    const auto& pos = args.positionals();
    if (pos.empty())
        usageError("edit: give OP and IN (OP: " + choiceList(editOpNames("edit")) + ")");
    const std::string op = pos[0];
    // Operations are known from the edit table, while the work is chosen by the chain of branches
    // below. A new table entry needs a branch there, or the loaded waveform would be saved
    // unchanged, and a row in kOpOptions if it takes options.
    if (!findEditOp("edit", op))
        usageError("edit: unknown edit '" + op + "' (choose from " +
                   choiceList(editOpNames("edit")) + ")");
    const std::string what = "edit " + op;
    refuseForeignOptions(args, op);
    if (op == "concat") {
        // The operation itself is the first positional, so two files make three.
        if (pos.size() < 3) usageError(what + ": give two or more files to join");
    } else if (pos.size() != 2) {
        usageError(what + ": give one IN");
    }
    // Everything that can be checked before loading is checked here.
    SaveOptions so;
    readSaveOptions(args, so);
    const std::string out = requireOutput(args);
    LoadOptions lo;
    readLoadOptions(args, lo);
    const auto clock = optClock(args);
    // For points and multiple, 0 means not given. The options themselves must be at least 1, so
    // the two cases cannot be confused.
    int64_t times = 0, points = 0, multiple = 0;
    double value = 0.0, level = 0.0, factor = 1.0, offset = 0.0;
    int32_t measure = WOP_MEASURE_PEAK;
    // Checked here because the insert branch dereferences the value of --with without another
    // test.
    if (op == "insert" && (!args.has("with") || !args.has("at")))
        usageError(what + ": give --with FILE2 and --at I|TIME");
    if (op == "repeat") {
        if (!args.has("times")) usageError(what + ": give --times N");
        times = optInt(args, "times", 1, 1, kMaxSavePoints);
    }
    if (op == "pad") {
        if (!args.has("points") && !args.has("multiple"))
            usageError(what + ": give --points N, --multiple M or both");
        if (args.has("value") && args.has("hold"))
            usageError(what + ": give --value X or --hold, not both");
        points = optInt(args, "points", 0, 1, kMaxSavePoints);
        multiple = optInt(args, "multiple", 0, 1, kMaxSavePoints);
        // The edit table must hold this default, since the pointer returned is used directly; the
        // same goes for the other defaults looked up below.
        value = optDouble(args, "value", findEditDefault("pad", "value")->number);
    }
    if (op == "normalize") {
        const std::string* m = args.value("measure");
        const std::string word = m ? *m : findEditDefault("normalize", "measure")->value;
        // Any word other than rms counts as peak; the choices declared for the option decide which
        // words get this far.
        measure = word == "rms" ? WOP_MEASURE_RMS : WOP_MEASURE_PEAK;
        // The default depends on the measure, so the measure has to be settled first.
        level = optDouble(args, "level", editLevel(word));
        // The negated test refuses NaN too. The message reads the option's text, which relies on
        // the defaults from editLevel being above 0, so that a failure here means --level was
        // given.
        if (!(level > 0))
            usageError(what + ": --level must be above 0, not " + *args.value("level"));
    }

    if (op == "scale") {
        if (!args.has("factor") && !args.has("offset"))
            usageError(what + ": give --factor X, --offset X or both");
        factor = optDouble(args, "factor", findEditDefault("scale", "factor")->number);
        offset = optDouble(args, "offset", findEditDefault("scale", "offset")->number);
        // An infinite factor would turn zero samples into NaN, and NaN would spread to every
        // sample of the range.
        if (!std::isfinite(factor) || !std::isfinite(offset))
            usageError(what + ": --factor and --offset must be finite numbers");
    }

    Waveform w = loadWaveform(pos[1], lo);
    const TimeOrigin origin = recordTimeOrigin(pos[1], w, lo);
    // The original point count, kept apart because some branches ask for a view of w with a
    // greater length.
    auto count = static_cast<int64_t>(w.size());
    Progress progress(w.size());
    progress.stage(what);
    int32_t rc = WOP_OK;

    if (op == "crop" || op == "delete" || op == "reverse" || op == "normalize" || op == "scale") {
        // The range is half-open: last is one past the final point, so last - first is the number
        // of points.
        const PointRange r = readRange(args, w, origin, what);
        // These edits never need more points than the input has, so the view is made with the
        // present count.
        WopWave v = wopView(w, count);
        if (op == "crop") {
            // An empty crop and a delete of everything would both leave no points; refusing them
            // here gives a message about the range rather than the general one before saving.
            if (r.last == r.first) usageError(what + ": the range is empty: nothing would be kept");
            rc = wopCrop(&v, r.first, r.last);
        } else if (op == "delete") {
            if (r.last - r.first == count) usageError(what + ": the range is the whole waveform");
            rc = wopDelete(&v, r.first, r.last);
        } else if (op == "reverse") {
            rc = wopReverse(&v, r.first, r.last);
        } else if (op == "scale") {
            rc = wopScale(&v, r.first, r.last, factor, offset);
        } else {
            double gain = 0.0;
            rc = wopNormalize(&v, r.first, r.last, measure, level, &gain);
            // The gain is known once the library has succeeded. The note shows the last point
            // inclusively, hence last - 1: a range of 0 and 500 is reported as 0..499.
            if (rc == WOP_OK)
                note(what + ": points " + std::to_string(r.first) + ".." +
                     std::to_string(r.last - 1) + " scaled by " + formatNumber(gain));
        }
        if (rc != WOP_OK) wopError(what, rc);
        finish(w, v);
    } else if (op == "insert") {
        const std::string& withPath = *args.value("with");
        // Read before the second file is loaded, so a bad --at is reported without that wait. It
        // refers to points of w, and the point count itself means appending.
        const int64_t at = readPoint(args, "at", w, origin, count, what);
        Waveform piece = loadWaveform(withPath, lo);
        clockNotice(what, w, withPath, piece);
        const int64_t length = count + static_cast<int64_t>(piece.size());
        checkResult(length, what);
        // Made with the final length, so there is room for the piece: 1000 points and a piece of
        // 200 ask for 1200.
        WopWave v = wopView(w, length);
        // Borrows the arrays of piece, which must stay alive and unchanged until wopInsert
        // returns.
        const WopWave p{piece.samples.data(),
                        piece.marker1.data(),
                        piece.marker2.data(),
                        static_cast<int64_t>(piece.size()),
                        static_cast<int64_t>(piece.size()),
                        piece.clock};
        rc = wopInsert(&v, at, &p);
        if (rc != WOP_OK) wopError(what, rc);
        finish(w, v);
    } else if (op == "concat") {
        std::vector<Waveform> rest;
        // The file at index 1 is already in w, so the others start at 2.
        for (std::size_t i = 2; i < pos.size(); ++i) {
            rest.push_back(loadWaveform(pos[i], lo));
            clockNotice(what, w, pos[i], rest.back());
        }
        // Filled after all files are loaded, so that a later push_back into rest cannot move the
        // waveforms these views point into. The order of the parts is the order on the command
        // line.
        std::vector<WopWave> parts;
        parts.push_back(
            WopWave{w.samples.data(), w.marker1.data(), w.marker2.data(), count, count, w.clock});
        for (Waveform& r : rest)
            parts.push_back(WopWave{r.samples.data(), r.marker1.data(), r.marker2.data(),
                                    static_cast<int64_t>(r.size()), static_cast<int64_t>(r.size()),
                                    r.clock});
        int64_t length = 0;
        rc = wopConcatLength(parts.data(), static_cast<int32_t>(parts.size()), &length);
        if (rc != WOP_OK) wopError(what, rc);
        checkResult(length, what);
        // A separate target, because parts still points into w: enlarging w in place could move
        // its arrays away from under the first view.
        Waveform joined;
        joined.format = w.format;
        WopWave v = wopView(joined, length);
        rc = wopConcatenate(parts.data(), static_cast<int32_t>(parts.size()), &v);
        if (rc != WOP_OK) wopError(what, rc);
        finish(joined, v);
        // Done last, when the parts are no longer needed; w then holds the result like in the
        // other branches.
        w = std::move(joined);
    } else if (op == "repeat") {
        int64_t length = 0;
        // The library works out the length and reports through rc if it cannot: 1000 points three
        // times over give 3000.
        rc = wopRepeatLength(count, times, &length);
        if (rc != WOP_OK) wopError(what, rc);
        checkResult(length, what);
        WopWave v = wopView(w, length);
        rc = wopRepeat(&v, times);
        if (rc != WOP_OK) wopError(what, rc);
        finish(w, v);
    } else if (op == "pad") {
        int64_t length = 0;
        // Points is the lower limit and the result is then rounded up to the multiple: 1000 points
        // with --points 1001 and --multiple 16 become 1008.
        rc = wopPadLength(count, points, multiple, &length);
        if (rc != WOP_OK) wopError(what, rc);
        // Not an error: the waveform is still saved to the output, with any change of clock or
        // save options applied.
        if (length == count) {
            warn(what + ": " + pos[1] + " already holds " + std::to_string(count) +
                 " points: nothing to add");
        } else {
            // Holding repeats the last point, so there must be one; padding an empty waveform with
            // a value is possible.
            if (args.has("hold") && count == 0)
                jobError(what + ": " + pos[1] + " has no point to hold");
            checkResult(length, what);
            WopWave v = wopView(w, length);
            rc = wopPad(&v, points, multiple, args.has("hold") ? WOP_PAD_HOLD : WOP_PAD_VALUE,
                        value);
            if (rc != WOP_OK) wopError(what, rc);
            finish(w, v);
        }
    }
    // Catches what the branches let through, such as an empty input that was repeated.
    if (w.size() == 0) jobError(what + ": the result has no points: nothing to save");
    // Set at the very end, so times given for --start, --end or --at are read with the clock of
    // the loaded file and not with the new one.
    if (clock) w.clock = *clock;
    saveWaveform(w, out, so);
    return kExitOk;
}

}  // namespace wavetool
