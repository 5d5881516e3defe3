/*
 * Turns the text of options into numbers, sample counts, indices and choices, with parseScaled as
 * the one number reader under them. checkValue tests a value and returns a message, rewriting
 * Number and Whole values as plain digits. The opt readers look up the last value given, return
 * the fallback or nothing when there is none, parse the text and apply their limits. They report
 * wrong text by throwing a ToolError through usageError, so their callers see only accepted
 * values.
 */
#include "cli.h"

#include <wavekit/waverules.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wavetool {

// Readers below dereference their optionals right after calling this, which holds only because it
// never returns.
void usageError(std::string message) {
    throw ToolError{kExitUsage, std::move(message)};
}
void jobError(std::string message) {
    throw ToolError{kExitFailed, std::move(message)};
}

bool Args::has(std::string_view name) const {
    for (const auto& [n, v] : values_)
        if (n == name) return true;
    return false;
}

// Scans to the end without stopping, so of a repeated option the last one wins. The pointer leads
// into values_, and a later add may move the strings and invalidate it.
const std::string* Args::value(std::string_view name) const {
    const std::string* found = nullptr;
    for (const auto& [n, v] : values_)
        if (n == name) found = &v;
    return found;
}

std::vector<std::string> Args::values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : values_)
        if (n == name) out.push_back(v);
    return out;
}

// Reads the number, then a unit or a prefix with an optional unit, and lets nothing else follow.
// With unit "s", "2.5us" splits into 2.5 and "us"; "us" is no unit, so 'u' scales by 1e-6 and "s"
// matches, giving 2.5e-6. Spaces are refused.
std::optional<double> parseScaled(std::string_view text, std::span<const std::string_view> units,
                                  std::string_view* unit) {
    if (unit) *unit = {};
    // Only plain decimal numbers: strtod alone would also take "inf", "nan" and hex.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Digits are counted apart from dots so that "-" or "." alone fails. "1.2.3" passes this scan,
    // but strtod stops at its second dot and the end test refuses it.
    std::size_t digits = 0;
    while (i < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) {
        if (text[i] != '.') ++digits;
        ++i;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent is taken only if a digit follows; otherwise the 'e' stays in the rest, to
        // be matched as a unit.
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            i = j;
        }
    }
    const std::string number(text.substr(0, i));
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old ERANGE would refuse a good
    // number. "1e999" is refused this way.
    errno = 0;
    double value = std::strtod(number.c_str(), &end);
    if (end != number.c_str() + number.size() || errno == ERANGE) return std::nullopt;

    std::string_view rest = text.substr(i);
    auto matchUnit = [&](std::string_view r) -> bool {
        // An empty rest passes, which makes the unit optional both after the number and after a
        // prefix; *unit then stays empty.
        if (r.empty()) return true;
        for (std::string_view u : units)
            if (r == u) {
                // The view comes from units, not from text, so it stays valid after the parsed
                // string is gone.
                if (unit) *unit = u;
                return true;
            }
        return false;
    };
    // Whole units are tried before prefixes, so a unit that begins with a prefix letter is not
    // split. The rest cannot be empty inside, which makes rest[0] valid.
    if (!matchUnit(rest)) {
        // An SI prefix, then optionally a unit.
        static constexpr struct {
            char c;
            double scale;
        } kPrefixes[] = {{'p', 1e-12}, {'n', 1e-9}, {'u', 1e-6}, {'m', 1e-3},
                         {'k', 1e3},   {'M', 1e6},  {'G', 1e9},  {'T', 1e12}};
        bool found = false;
        for (const auto& p : kPrefixes) {
            if (rest[0] == p.c && matchUnit(rest.substr(1))) {
                value *= p.scale;
                found = true;
                break;
            }
        }
        if (!found) return std::nullopt;
    }
    // Scaling can overflow after strtod succeeded: "1e300T" becomes infinite.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

namespace {
std::string unitList(std::span<const std::string_view> units) {
    std::string s;
    for (std::string_view u : units) s += (s.empty() ? "" : ", ") + std::string(u);
    return s;
}
}  // namespace

std::string choiceList(const std::vector<std::string>& choices) {
    std::string s;
    for (const std::string& c : choices) s += (s.empty() ? "" : ", ") + c;
    return s;
}

// Returns an empty string when the value passes. Only Number and Whole change value, and only
// after it has parsed.
std::string checkValue(ValueKind kind, std::span<const std::string_view> units,
                       const std::vector<std::string>& choices, const char* rejects,
                       std::string& value) {
    static constexpr std::string_view kTimeUnits[] = {"s", "sa", "samples"};
    switch (kind) {
        case ValueKind::Text:
            return {};
        case ValueKind::Number: {
            const auto d = parseScaled(value, units);
            if (!d)
                return "'" + value + "' is not a number" +
                       (units.empty() ? std::string(" (suffixes k, M, G, m, u, n allowed)")
                                      : " (units: " + unitList(units) + ")");
            // The unit is dropped here; a reader that parses the text again accepts it, since
            // units are optional.
            value = formatNumber(*d);
            return {};
        }
        case ValueKind::Whole: {
            const auto d = parseScaled(value, {});
            // Tested after scaling, so "1.5k" passes as 1500 while "2.5" fails.
            if (!d || *d != std::floor(*d)) return "'" + value + "' is not a whole number";
            value = formatNumber(*d);
            return {};
        }
        // The text is kept as written because its unit still matters: "8sa" and "8s" would look
        // alike as plain digits.
        case ValueKind::Time:
            if (!parseScaled(value, kTimeUnits))
                return "'" + value +
                       "' is not a time (seconds such as 10ns or 1e-6, or samples such as 8sa)";
            return {};
        case ValueKind::Choice:
            for (const std::string& c : choices)
                if (value == c) return {};
            {
                std::string msg = rejects ? rejects : "unknown value '{}'";
                // Only the first "{}" is replaced by the value.
                if (const auto at = msg.find("{}"); at != std::string::npos)
                    msg.replace(at, 2, value);
                return msg + " (choose from " + choiceList(choices) + ")";
            }
    }
    return {};
}

std::optional<double> optDoubleIf(const Args& args, std::string_view name,
                                  std::span<const std::string_view> units) {
    const std::string* v = args.value(name);
    if (!v) return std::nullopt;
    auto d = parseScaled(*v, units);
    if (!d)
        usageError("--" + std::string(name) + ": '" + *v + "' is not a number" +
                   (units.empty() ? std::string(" (suffixes k, M, G, m, u, n allowed)")
                                  : " (units: " + unitList(units) + ")"));
    return d;
}

double optDouble(const Args& args, std::string_view name, double fallback,
                 std::span<const std::string_view> units) {
    return optDoubleIf(args, name, units).value_or(fallback);
}

int64_t parseIntArg(std::string_view what, std::string_view text, int64_t lo, int64_t hi) {
    // Text that does not parse goes on as NaN, leaving wkrCheckWhole to refuse it and word the
    // message along with the whole-number and range checks.
    const double value = parseScaled(text, {}).value_or(std::nan(""));
    const std::string name(what), shown(text);
    int64_t out = 0;
    WkrMessage message;
    if (wkrCheckWhole(name.c_str(), value, shown.c_str(), lo, hi, &out, &message) != WKR_OK)
        usageError(message.text);
    return out;
}

std::optional<int64_t> optIntIf(const Args& args, std::string_view name, int64_t lo, int64_t hi) {
    const std::string* v = args.value(name);
    if (!v) return std::nullopt;
    return parseIntArg("--" + std::string(name), *v, lo, hi);
}

int64_t optInt(const Args& args, std::string_view name, int64_t fallback, int64_t lo, int64_t hi) {
    // The fallback is returned as it is, without a check against lo and hi.
    return optIntIf(args, name, lo, hi).value_or(fallback);
}

// Seconds are multiplied by clock, samples are not: at 1e9 Hz "10ns" gives 10, and "8sa" gives 8
// at any clock. The result is not rounded and may be negative.
std::optional<double> optTimeInSamples(const Args& args, std::string_view name, double clock) {
    static constexpr std::string_view kUnits[] = {"s", "sa", "samples"};
    const std::string* v = args.value(name);
    if (!v) return std::nullopt;
    std::string_view unit;
    auto d = parseScaled(*v, kUnits, &unit);
    if (!d)
        usageError("--" + std::string(name) + ": '" + *v +
                   "' is not a time (seconds such as 10ns or 1e-6, or samples such as 8sa)");
    // Prefixes are already applied, so "2ksa" arrives as 2000. A number without a unit leaves unit
    // empty and counts as seconds.
    if (unit == "sa" || unit == "samples") return *d;
    return *d * clock;
}

std::optional<double> optClock(const Args& args) {
    auto clock = optDoubleIf(args, "clock", kHzUnits);
    // The value exists whenever clock does, so dereferencing it in the message is valid.
    if (clock && !(*clock > 0))
        usageError("--clock: must be above 0 Hz, not " + *args.value("clock"));
    return clock;
}

std::optional<int64_t> optPoints(const Args& args) {
    const std::string* v = args.value("points");
    if (!v) return std::nullopt;
    auto d = parseScaled(*v, {});
    if (!d || *d != std::floor(*d)) usageError("--points: '" + *v + "' is not a whole number");
    if (*d < 1) usageError("--points: must be at least 1, not " + *v);
    // A double holds INT32_MAX exactly, so the comparison is exact, and the limits above and here
    // keep the cast in range.
    if (*d > INT32_MAX) usageError("--points: at most 2147483647 fit the libraries, not " + *v);
    return static_cast<int64_t>(*d);
}

// The fallback is not checked. With lo 100 and hi 999, "1200" is reported as outside the waveform
// and "50" as before --start; when lo is 0 the second message cannot occur.
int64_t optIndex(const Args& args, std::string_view name, int64_t fallback, int64_t lo,
                 int64_t hi) {
    const std::string* v = args.value(name);
    if (!v) return fallback;
    const std::string option = "--" + std::string(name);
    auto d = parseScaled(*v, {});
    if (!d || *d != std::floor(*d)) usageError(option + ": '" + *v + "' is not a whole number");
    if (*d < 0 || *d > static_cast<double>(hi))
        usageError(option + ": " + *v + " is outside the waveform (0.." + std::to_string(hi) + ")");
    if (*d < static_cast<double>(lo))
        usageError(option + ": " + *v + " is before --start (" + std::to_string(lo) + ")");
    return static_cast<int64_t>(*d);
}

// Returns the position in choices, so the order of that table decides what the result means to the
// caller. Names are compared exactly, including case.
int optChoice(const Args& args, std::string_view name, std::span<const char* const> choices,
              int fallback) {
    const std::string* v = args.value(name);
    if (!v) return fallback;
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (*v == choices[i]) return static_cast<int>(i);
    std::string list;
    for (const char* c : choices) list += (list.empty() ? "" : ", ") + std::string(c);
    usageError("--" + std::string(name) + ": unknown value '" + *v + "' (choose from " + list +
               ")");
}

// The messages' number forms are the rules library's, so every front end writes them alike.
std::string formatNumber(double value) {
    char buf[64] = {};
    wkrFormatNumber(value, buf, sizeof buf);
    return buf;
}

std::string formatSi(double value, std::string_view unit) {
    char buf[128] = {};
    // The copy of unit supplies the terminating zero that a string_view need not have, and it
    // lives until the call ends.
    wkrFormatSi(value, std::string(unit).c_str(), buf, sizeof buf);
    return buf;
}

}  // namespace wavetool
