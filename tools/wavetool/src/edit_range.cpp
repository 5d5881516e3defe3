/*
 * Turns the position options of the editing commands into sample indices, and lends a Waveform to
 * the wavekit library and takes it back. One parser reads an option as an index or a time, and the
 * range and point readers add their limits and report errors in the caller's name. Around a
 * library call, wopView exposes the waveform's vectors as raw pointers and finish adopts the count
 * and clock left in the view, so the vectors must not be resized in between. The remaining
 * functions search the shared edit tables.
 */
#include "edit_range.h"

#include <cmath>

#include "cli.h"
#include "edit_table.h"
#include "waveform.h"

namespace wavetool {

namespace {

constexpr std::string_view kSeconds[] = {"s"};

// The flag records how the position was typed, because readRange treats an end index as inclusive
// and an end time as exclusive.
struct Position {
    int64_t index;
    bool time;
};

// An index (a whole number) or a time with its unit on the record's axis.
std::optional<Position> readPosition(const Args& args, std::string_view name, double clock,
                                     double origin, bool duration) {
    const std::string* v = args.value(name);
    if (!v) return std::nullopt;
    std::string_view unit;
    const auto number = parseScaled(*v, kSeconds, &unit);
    // A bare 250 is an index. A bare 250.5 is not whole and has no unit, so the next test rejects
    // it.
    if (number && unit.empty() && *number == std::floor(*number))
        return Position{static_cast<int64_t>(*number), false};
    if (!number || unit != "s")
        usageError("--" + std::string(name) + ": '" + *v +
                   "' is neither an index (250) nor a time with its unit (10us)");
    // A point in time is measured from the record's origin, a duration is not. At 100 MHz with the
    // origin at -1 us, the time 0s is index 100, while a length of 1us is 100 points wherever the
    // origin lies.
    const double at = std::round(((duration ? 0.0 : -origin) + *number) * clock);
    // Written as a negated comparison so that NaN is refused too. The limit lies below 2^53, where
    // doubles still hold every whole number and the cast to int64_t is defined.
    if (!(std::fabs(at) < 9.0e15))
        usageError("--" + std::string(name) + ": " + *v + " is far outside the waveform");
    return Position{static_cast<int64_t>(at), true};
}

std::string span(int64_t n, double clock, double origin) {
    return "0.." + std::to_string(n) + " (times " + formatSi(origin, "s") + " to " +
           formatSi(origin + static_cast<double>(n) / clock, "s") + ")";
}

}  // namespace

// The result is half-open. At 100 MHz with the origin at 0, --start 100 --end 199 and --start 1us
// --end 2us both give [100, 200).
PointRange readRange(const Args& args, const Waveform& w, const TimeOrigin& origin,
                     std::string_view verb) {
    const auto n = static_cast<int64_t>(w.size());
    const std::string v(verb);
    if (args.has("end") && args.has("length")) usageError(v + ": give --end or --length, not both");
    PointRange r{0, n};
    if (auto s = readPosition(args, "start", w.clock, origin.seconds, false)) r.first = s->index;
    if (auto e = readPosition(args, "end", w.clock, origin.seconds, false))
        r.last = e->time ? e->index : e->index + 1;  // an index names the last point
    if (auto l = readPosition(args, "length", w.clock, origin.seconds, true)) {
        if (l->index < 0) usageError(v + ": --length must not be negative");
        // Counts from the final start, so --start has to be read first.
        r.last = r.first + l->index;
    }
    // An empty range passes, even one that starts just after the last point.
    if (r.first < 0 || r.first > n || r.last > n || r.last < r.first)
        usageError(v + ": the range [" + std::to_string(r.first) + ", " + std::to_string(r.last) +
                   ") is not within the waveform's points " + span(n, w.clock, origin.seconds) +
                   " with --start at or before --end");
    return r;
}

int64_t readPoint(const Args& args, std::string_view name, int64_t count, double clock,
                  const TimeOrigin& origin, int64_t fallback, std::string_view verb) {
    const auto p = readPosition(args, name, clock, origin.seconds, false);
    if (!p) return fallback;
    // The count itself is allowed, meaning the place after the last point. The fallback above is
    // returned without this check.
    if (p->index < 0 || p->index > count)
        usageError(std::string(verb) + ": --" + std::string(name) + " " + *args.value(name) +
                   " is not within the waveform's points " + span(count, clock, origin.seconds));
    return p->index;
}

int64_t readPoint(const Args& args, std::string_view name, const Waveform& w,
                  const TimeOrigin& origin, int64_t fallback, std::string_view verb) {
    return readPoint(args, name, static_cast<int64_t>(w.size()), w.clock, origin, fallback, verb);
}

WopWave wopView(Waveform& w, int64_t capacity) {
    const auto count = static_cast<int64_t>(w.size());
    // A capacity below the count is raised, so no points are lost. With 1000 points and a capacity
    // of 1100 the vectors grow to 1100, zero-filled, while the view's count stays 1000.
    if (capacity < count) capacity = count;
    const auto cap = static_cast<std::size_t>(capacity);
    w.samples.resize(cap, 0.0);
    w.marker1.resize(cap, 0);
    w.marker2.resize(cap, 0);
    return WopWave{w.samples.data(), w.marker1.data(), w.marker2.data(), count, capacity, w.clock};
}

// Needed even if the count did not change, to cut off the spare room wopView added.
void finish(Waveform& w, const WopWave& view) {
    const auto n = static_cast<std::size_t>(view.count);
    w.samples.resize(n);
    w.marker1.resize(n);
    w.marker2.resize(n);
    w.clock = view.clock;
}

void wopError(const std::string& what, int32_t code) {
    std::string detail = wopLastDetail();
    jobError(what + ": " + wopErrorText(code) + (detail.empty() ? "" : ": " + detail));
}

// The table's lookups.

std::vector<std::string> editOpNames(std::string_view verb) {
    std::vector<std::string> out;
    for (const EditOpDef& o : kEditOps)
        if (verb == o.verb) out.emplace_back(o.name);
    return out;
}

const EditOpDef* findEditOp(std::string_view verb, std::string_view name) {
    for (const EditOpDef& o : kEditOps)
        if (verb == o.verb && name == o.name) return &o;
    return nullptr;
}

const EditDefault* findEditDefault(std::string_view op, std::string_view param) {
    for (const EditDefault& d : kEditDefaults)
        if (op == d.op && param == d.param) return &d;
    return nullptr;
}

std::vector<std::string> editChoices(std::string_view param) {
    std::vector<std::string> out;
    for (const EditChoiceDef& c : kEditChoices) {
        if (param != c.param) continue;
        std::string_view words = c.words;
        while (!words.empty()) {
            // Words are separated by exactly one space; two in a row would yield an empty name. At
            // the last word find returns npos, so substr takes the rest and the loop ends.
            const std::size_t space = words.find(' ');
            out.emplace_back(words.substr(0, space));
            words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
        }
    }
    return out;
}

double editLevel(std::string_view measure) {
    for (const EditLevelDef& l : kEditLevels)
        if (measure == l.measure) return l.level;
    return 1.0;
}

std::string editOpListing(std::string_view verb) {
    std::string s = "Operations:\n";
    for (const EditOpDef& o : kEditOps) {
        if (verb != o.verb) continue;
        char line[200];
        std::snprintf(line, sizeof line, "  %-10s %s\n", o.name, o.description);
        s += line;
    }
    return s;
}

}  // namespace wavetool
