// wavetool markers: set, clear or invert markers over a range (or where a rule holds), mark the
// edges of pulses, or copy the markers of a second waveform; one call of the operations library.
#include <wavekit/waveops.h>

#include <cmath>

#include "commands.h"
#include "edit_range.h"
#include "edit_table.h"
#include "output.h"
#include "waveform.h"

namespace wavetool {

namespace {

// Any word other than "1" or "2" selects both markers; the choice list of the option is what keeps
// odd words out.
int32_t markerMask(const std::string& word) {
    return word == "1" ? WOP_MARKER_1 : word == "2" ? WOP_MARKER_2 : WOP_MARKER_BOTH;
}

int32_t edgeCode(const std::string& word) {
    return word == "falling" ? WOP_EDGE_FALLING : word == "both" ? WOP_EDGE_BOTH : WOP_EDGE_RISING;
}

// The value from the command line wins, then the default that the edit table holds for this
// operation, then an empty string. The default can thus differ by operation, as with the marker,
// which is 1 in general but both for copy.
std::string word(const Args& args, const std::string& op, const char* name) {
    if (const std::string* v = args.value(name)) return *v;
    const EditDefault* d = findEditDefault(op, name);
    return d ? d->value : "";
}

}  // namespace

// The defaults named in these help texts are only words. The marker and edge defaults are looked
// up by word(), and the width default is set in runMarkers, so a change there needs the matching
// text here.
std::vector<OptionDef> markersOptions() {
    return withCommon(join(
        {{
             {"marker",
              'm',
              "1|2|both",
              "the markers to change (default 1; copy: both)",
              ValueKind::Choice,
              {},
              editChoices("marker")},
             {"start", 0, "I|TIME", "first point of the range: an index (250) or a time (10us)"},
             {"end", 0, "J|TIME",
              "end of the range: its last index (inclusive), or the time it stops before"},
             {"length", 0, "N|TIME", "points in the range instead of --end: a count or a duration"},
             {"where", 0, "RULE",
              "only the points whose sample meets a threshold rule: 'x > 0.5', 'x <= -0.2'"},
             {"edge",
              0,
              "E",
              "edges: rising (default), falling or both",
              ValueKind::Choice,
              {},
              editChoices("edge")},
             {"width", 0, "N|TIME", "edges: points marked from each edge (default 1)"},
             {"with", 0, "FILE2", "copy: the waveform whose markers are copied"},
             {"at", 0, "I|TIME", "copy: where FILE2's point 0 goes (default 0)"},
         },
         kSaveOptions,
         kLoadOptions}));
}

// The operation names come from the same table that runMarkers checks against, so help and check
// agree.
std::vector<PositionalDef> markersPositionals() {
    return {{"OP", "what to do", false, editOpNames("markers"), "unknown marker operation '{}'"},
            {"IN", "the waveform"}};
}

std::string markersDetails() {
    return editOpListing("markers") +
           "\nRules compare the sample x with a number: x > 0.5, x >= 0.5, x < -0.2, x <= 0,\n"
           "0.5 < x. A rising edge is a point that meets the rule after one that does not; a\n"
           "falling edge the reverse. Ranges as in 'wavetool edit'. The samples and the clock\n"
           "are kept.\n\n" +
           formatListing();
}

// Refuses options that do not suit the operation, checks the rule, and only then loads the
// waveform. The library call changes the markers, and the result is saved if it succeeds.
int runMarkers(const Args& args) {
    const auto& pos = args.positionals();
    if (pos.size() != 2)
        usageError("markers: give OP and IN (OP: " + choiceList(editOpNames("markers")) + ")");
    const std::string op = pos[0];
    if (!findEditOp("markers", op))
        usageError("markers: unknown marker operation '" + op + "' (choose from " +
                   choiceList(editOpNames("markers")) + ")");
    const std::string what = "markers " + op;
    const bool copy = op == "copy", edges = op == "edges";
    // This and the next checks refuse an option that the chosen operation would otherwise ignore
    // silently, such as --width with set.
    if (!copy && (args.has("with") || args.has("at")))
        usageError(what + ": --with and --at belong to copy");
    if (copy && (args.has("where") || args.has("start") || args.has("end") || args.has("length")))
        usageError(what + ": copy takes --with FILE2 and --at, not a range or a rule");
    if (copy && !args.has("with")) usageError(what + ": give --with FILE2");
    if (!edges && (args.has("edge") || args.has("width")))
        usageError(what + ": --edge and --width belong to edges");
    const std::string rule = word(args, op, "where");
    // An edge is a change in whether the rule holds, so edges cannot work without one; for the
    // other range operations the rule is optional.
    if (edges && rule.empty()) usageError(what + ": give --where RULE, e.g. --where 'x > 0.5'");
    // Checked before any file is loaded, so a mistyped rule fails at once. The detail text belongs
    // to the library's last call and is read straight after it.
    if (!rule.empty() && wopCheckRule(rule.c_str()) != WOP_OK)
        usageError(what + ": --where: " + wopLastDetail());
    SaveOptions so;
    readSaveOptions(args, so);
    const std::string out = requireOutput(args);
    LoadOptions lo;
    readLoadOptions(args, lo);
    const auto clock = optClock(args);
    const int32_t mask = markerMask(word(args, op, "marker"));

    Waveform w = loadWaveform(pos[1], lo);
    const TimeOrigin origin = recordTimeOrigin(pos[1], w, lo);
    Progress progress(w.size());
    progress.stage(what);
    // The operations work on this view of w, so w's arrays must not be resized before finish has
    // run.
    WopWave v = wopView(w, static_cast<int64_t>(w.size()));
    int32_t rc = WOP_OK;
    if (copy) {
        const std::string& fromPath = *args.value("with");
        const int64_t at = readPoint(args, "at", w, origin, 0, what);
        const Waveform from = loadWaveform(fromPath, lo);
        const auto reach = static_cast<int64_t>(from.size());
        // Copying stops at the end of the shorter stretch. With 1000 points here, --at 900 and 200
        // points in FILE2, 100 remain from --at on, so the warning reports 100 copied.
        if (reach != v.count - at)
            warn(what + ": " + fromPath + " has " + std::to_string(reach) + " points, " +
                 std::to_string(v.count - at) + " from --at " + std::to_string(at) +
                 " on: the markers of " + std::to_string(std::min<int64_t>(reach, v.count - at)) +
                 " points are copied");
        // The view type has plain pointers, so a constant waveform needs the casts. This is sound
        // only while the library just reads its source: writing to a const object is undefined.
        const WopWave f{const_cast<double*>(from.samples.data()),
                        const_cast<int32_t*>(from.marker1.data()),
                        const_cast<int32_t*>(from.marker2.data()),
                        reach,
                        reach,
                        from.clock};
        rc = wopCopyMarkers(&v, &f, mask, at);
    } else {
        const PointRange r = readRange(args, w, origin, what);
        if (edges) {
            int64_t width = 1;
            if (args.has("width")) {
                static constexpr std::string_view kSeconds[] = {"s"};
                std::string_view unit;
                const std::string& text = *args.value("width");
                // Seconds are the only unit accepted: a bare number is a count of points, and one
                // with the unit is a time.
                const auto n = parseScaled(text, kSeconds, &unit);
                if (!n) usageError(what + ": --width: '" + text + "' is not a count or a time");
                // A time is rounded to the nearest point: at 1 MHz, 10us gives 10 points and 0.3us
                // gives 0, which is refused below. A count is not rounded, so 2.5 is refused too.
                const double points = unit == "s" ? std::round(*n * w.clock) : *n;
                // The first test also catches NaN, which is unequal to itself, and the upper limit
                // catches infinity. Up to 9.0e15 a double holds each whole number exactly and the
                // cast to int64_t cannot overflow.
                if (points != std::floor(points) || points < 1 || points > 9.0e15)
                    usageError(what + ": --width " + text + " must be at least one point");
                width = static_cast<int64_t>(points);
            }
            rc = wopMarkEdges(&v, mask, rule.c_str(), edgeCode(word(args, op, "edge")), width,
                              r.first, r.last);
        } else {
            // Copy and edges are already handled, so whatever is neither set nor clear counts as
            // invert. A new operation in the table needs a branch of its own here.
            const int32_t action = op == "set"     ? WOP_MARK_SET
                                   : op == "clear" ? WOP_MARK_CLEAR
                                                   : WOP_MARK_INVERT;
            rc = wopMarkers(&v, mask, action, r.first, r.last, rule.c_str());
        }
    }
    // wopError must not return, or a failed operation would go on to be saved.
    if (rc != WOP_OK) wopError(what, rc);
    finish(w, v);
    // Applied last, so that times in the options are turned into points with the file's own clock:
    // --start 10us on a 1 MHz file means point 10 even with --clock 2M.
    if (clock) w.clock = *clock;
    saveWaveform(w, out, so);
    return kExitOk;
}

}  // namespace wavetool
