// The checks of the arguments the front ends pass on to the libraries: whole numbers and their
// ranges, thread counts, finite numbers, the scalar of a division, skips past the end of a file,
// options a format does not use, and the parameters of the standard shapes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "export.h"
#include "messages.h"
#include "numbers.h"

namespace rules {

namespace {

// Judges arguments that arrive as numbers, flags and C strings, and words the refusal when one
// breaks a rule. Most of the exported checks take one path: a missing required pointer gives
// WKR_E_ARGUMENT before anything is written, a broken rule goes through refuse, and the rest ends
// in pass, so the caller's one record is filled either way. The shape check collects its findings
// in a Messages list instead, because it can warn and still succeed. The spelling argument changes
// the wording but not the verdict, and a value other than WKR_SPELL_PYTHON means the command line.
bool python(int32_t spelling) {
    return spelling == WKR_SPELL_PYTHON;
}

// An option as the front end spells it: "--rise-time" or "rise_time".
std::string option(std::string_view name, int32_t spelling) {
    // The name comes in with dashes inside it and without the leading two.
    std::string out(name);
    if (!python(spelling)) return "--" + out;
    std::replace(out.begin(), out.end(), '-', '_');
    return out;
}

// The caller's own text wins over the number, so a message can quote the input as it was given.
// Null falls back to formatNumber; an empty string is not null and is shown as it is.
std::string shownOf(double value, const char* shown) {
    return shown ? std::string(shown) : formatNumber(value);
}

// Going through a Messages list of capacity 1 cuts a long text to the record's size. The record
// must not be null, which the callers test first.
int32_t refuse(WkrMessage* message, int32_t code, const std::string& text) {
    Messages(message, 1).add(WKR_ERROR, code, 0, text);
    return WKR_REFUSED;
}

// Resets the same four fields that Messages::add fills, so a record used for several checks does
// not keep the text of an earlier refusal beside WKR_OK.
int32_t pass(WkrMessage* message) {
    message->severity = WKR_NOTE;
    message->code = 0;
    message->line = 0;
    message->text[0] = '\0';
    return WKR_OK;
}

// The finite test is needed because the floor of an infinity is that infinity, which would pass
// the comparison. Negative whole numbers pass.
bool whole(double value) {
    return std::isfinite(value) && value == std::floor(value);
}

// The shapes whose segment is cut into periods with a rounded length, and into blocks of a
// truncated length.
constexpr std::string_view kPeriodShapes[] = {"square", "pulse"};
// "lorentz" stands here and in kTimedShapes, so it has to meet both the clock rule and the block
// rule.
constexpr std::string_view kBlockShapes[] = {"sinc", "exp-rise", "exp-decay", "lorentz"};
constexpr std::string_view kTimedShapes[] = {"lorentz", "multitone", "sweep"};

// The list is taken by reference so that N comes from its type; as a pointer it would lose its
// length and std::end would not compile.
template <std::size_t N>
bool among(std::string_view name, const std::string_view (&list)[N]) {
    // The names are compared exactly, case included.
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

}  // namespace

}  // namespace rules

using rules::decimal;
using rules::formatNumber;
using rules::formatSi;
using rules::option;

// Tests for a whole number first and for the range second, so 2.5 is reported as not whole even
// when it is also outside. An empty range (low above high) is the caller's error and gives
// WKR_E_ARGUMENT, not a message.
WAVERULES_EXPORT int32_t WAVERULES_CALL wkrCheckWhole(const char* name, double value,
                                                      const char* shown, int64_t low, int64_t high,
                                                      int64_t* out, WkrMessage* message) {
    if (!name || !message || low > high) return WKR_E_ARGUMENT;
    const std::string text = rules::shownOf(value, shown);
    if (!rules::whole(value))
        return rules::refuse(message, WKR_ARG_NOT_WHOLE,
                             std::string(name) + ": '" + text + "' is not a whole number");
    // 2^63 and beyond fit no int64_t, whatever the range says (INT64_MAX reads as 2^63).
    constexpr double kTwo63 = 9223372036854775808.0;
    // The two ends differ: -2^63 is itself an int64_t and passes if low allows it, while 2^63 is
    // one past the largest and is refused. Without these two tests the cast below could be
    // undefined.
    if (value < static_cast<double>(low) || value > static_cast<double>(high) || value >= kTwo63 ||
        value < -kTwo63)
        return rules::refuse(
            message, WKR_ARG_OUTSIDE,
            std::string(name) + ": " + text + " is outside " + decimal(low) + ".." + decimal(high));
    // A null out makes this a check without a result. After a refusal *out keeps its old value.
    if (out) *out = static_cast<int64_t>(value);
    return rules::pass(message);
}

// Infinities are refused with the same words as NaN; no range is applied.
WAVERULES_EXPORT int32_t WAVERULES_CALL wkrCheckNumber(const char* name, double value,
                                                       const char* shown, WkrMessage* message) {
    if (!name || !message) return WKR_E_ARGUMENT;
    if (!std::isfinite(value))
        return rules::refuse(
            message, WKR_ARG_NOT_NUMBER,
            std::string(name) + ": '" + rules::shownOf(value, shown) + "' is not a number");
    return rules::pass(message);
}

WAVERULES_EXPORT int32_t WAVERULES_CALL wkrCheckThreads(double value, const char* shown,
                                                        int32_t spelling, int32_t* out,
                                                        WkrMessage* message) {
    if (!message) return WKR_E_ARGUMENT;
    // The whole test is what stops NaN, since both comparisons are false for it. 0 passes, 2.5 and
    // -1 do not.
    if (!rules::whole(value) || value < 0 || value > WKR_THREADS_MAX)
        return rules::refuse(message, WKR_ARG_THREADS,
                             std::string(rules::python(spelling) ? "threads" : "--threads") +
                                 " must be a whole number 0.." + decimal(WKR_THREADS_MAX) +
                                 ", not " + rules::shownOf(value, shown));
    if (out) *out = static_cast<int32_t>(value);
    return rules::pass(message);
}

WAVERULES_EXPORT int32_t WAVERULES_CALL wkrCheckCalcScalar(int32_t op, double scalar,
                                                           WkrMessage* message) {
    if (!message) return WKR_E_ARGUMENT;
    // Negative zero compares equal to 0.0 and is refused too. For the other operations a scalar of
    // 0 passes.
    if (op == WKR_OP_DIVIDE && scalar == 0.0)
        return rules::refuse(message, WKR_ARG_DIVIDE_BY_ZERO, "division by zero: the scalar is 0");
    return rules::pass(message);
}

WAVERULES_EXPORT int32_t WAVERULES_CALL wkrCheckSkip(int64_t skip, int64_t lines, int32_t spelling,
                                                     WkrMessage* message) {
    if (!message) return WKR_E_ARGUMENT;
    // Skipping exactly the whole file is allowed: with 3 lines, a skip of 3 passes and a skip of 4
    // is refused.
    if (skip <= lines) return rules::pass(message);
    const std::string given =
        rules::python(spelling) ? "skip_lines=" + decimal(skip) : "--skip-lines " + decimal(skip);
    return rules::refuse(message, WKR_ARG_SKIP_PAST_END,
                         given + " skips past the end: the file has " + decimal(lines) +
                             (lines == 1 ? " line" : " lines"));
}

// Has no passing outcome: the caller decides that the file is too short, and this supplies the
// record and the return code. The line count is not known here, so the text does not give it.
WAVERULES_EXPORT int32_t WAVERULES_CALL wkrCsvSkipPastEnd(int32_t spelling, WkrMessage* message) {
    if (!message) return WKR_E_ARGUMENT;
    return rules::refuse(message, WKR_ARG_CSV_SKIP,
                         std::string("the file has fewer lines than ") +
                             (rules::python(spelling) ? "skip_lines" : "--csv-skip"));
}

// The first misfit ends the check, so with both options given for a third format the message is
// about the bits alone. The flags say whether an option was given; its value is not seen here.
WAVERULES_EXPORT int32_t WAVERULES_CALL wkrCheckFormatOptions(const char* format, int32_t bitsGiven,
                                                              int32_t legacyGiven, int32_t spelling,
                                                              WkrMessage* message) {
    if (!format || !message) return WKR_E_ARGUMENT;
    const std::string_view name(format);
    // Python's words name the tool's as well: the two are read side by side.
    if (bitsGiven && name != "int")
        return rules::refuse(message, WKR_ARG_BITS_UNUSED,
                             rules::python(spelling)
                                 ? "sample_bits applies to the int format only (wavetool: "
                                   "--bits applies to --to int only)"
                                 : "--bits applies to --to int only");
    // With both options given, this is reached only for the int format, which then is refused for
    // the legacy values.
    if (legacyGiven && name != "legacy")
        return rules::refuse(message, WKR_ARG_LEGACY_UNUSED,
                             rules::python(spelling)
                                 ? "value_a and value_b apply to the legacy format only "
                                   "(wavetool: --value-a and --value-b apply to --to legacy only)"
                                 : "--value-a and --value-b apply to --to legacy only");
    return rules::pass(message);
}

// The rules run one after another, each held back once refused is set, so at most one error is
// reported. A name that no rule mentions is accepted without a finding.
WAVERULES_EXPORT int32_t WAVERULES_CALL wkrCheckShape(const char* shape, const WkrShapeArgs* a,
                                                      int32_t spelling, WkrMessage* messages,
                                                      int32_t capacity, int32_t* messageCount) {
    // A null list is allowed with capacity 0; a finding then ends in WKR_E_CAPACITY.
    if (!shape || !a || !messageCount || capacity < 0 || (capacity > 0 && !messages))
        return WKR_E_ARGUMENT;
    *messageCount = 0;
    rules::Messages out(messages, capacity);
    const std::string_view name(shape);
    const bool py = rules::python(spelling);
    // "shape square: " on the command line, "square: " in Python.
    const std::string who = (py ? "" : "shape ") + std::string(name) + ": ";
    // Copied into doubles so that the divisions below are floating-point ones.
    const double n = a->segment;
    const double cycles = a->cycles;
    bool refused = false;
    // Sets refused even when the list is full and the record is dropped, so the later rules still
    // stop.
    auto error = [&](int32_t code, const std::string& text) {
        out.add(WKR_ERROR, code, 0, text);
        refused = true;
    };
    // The larger of the two frequencies counts, so a sweep that runs downwards is judged by its
    // start. With a clock of 1e9 Hz, 5e8 Hz stays silent and 6e8 Hz warns.
    auto aliasing = [&](double start, double stop) {
        const double top = std::max(start, stop);
        if (a->clock > 0 && top > a->clock / 2)
            out.add(WKR_WARNING, WKR_SHAPE_ALIASING, 0,
                    who + formatSi(top, "Hz") + " is above half the clock (" +
                        formatSi(a->clock / 2, "Hz") + "): its samples alias to a lower frequency");
    };

    // Written as !(x > 0) and not x <= 0 so that NaN is refused as well; the rules below use the
    // same form.
    if (rules::among(name, rules::kTimedShapes) && !(a->clock > 0))
        error(WKR_SHAPE_CLOCK,
              py ? who + "the clock must be above 0 Hz" : "shape: the clock must be above 0 Hz");
    // The period is rounded to the nearest sample and must be at least 1. With a segment of 100,
    // 200 cycles give floor(0.5 + 0.5) = 1 and pass, while 201 give floor(0.9975) = 0 and are
    // refused.
    if (!refused && rules::among(name, rules::kPeriodShapes) &&
        (!(cycles > 0) || std::floor(n / cycles + 0.5) < 1))
        error(WKR_SHAPE_PERIOD, who + option("cycles", spelling) +
                                    " must be above 0 and at most twice the segment length");
    if (!refused && rules::among(name, rules::kBlockShapes)) {
        // The exponentials size their block as n x (1 / cycles), the others as n / cycles.
        const bool exponential = name == "exp-rise" || name == "exp-decay";
        // The two forms can round differently, so each shape is tested with its own. For n = 49
        // and 49 cycles the division gives 1, but 49 * (1.0 / 49) comes out just below 1 and is
        // refused.
        const double block = exponential ? n * (1.0 / cycles) : n / cycles;
        // Refuses a cycles of 0, for which the division above has already given an infinity or a
        // NaN.
        if (!(cycles > 0) || !(block >= 1))
            error(WKR_SHAPE_BLOCK, who + option("cycles", spelling) +
                                       " must be above 0 and at most the segment length");
        // The library counts a block's samples in 32 bits: a longer block lays nothing.
        else if (!(block < 2147483648.0))
            error(WKR_SHAPE_BLOCK, who + option("cycles", spelling) + " " + formatNumber(cycles) +
                                       " makes a block of " + formatNumber(std::floor(block)) +
                                       " samples, more than the 2147483647 a block can hold");
        // Comes after the block rule, so a bad cycles value is reported before a bad time
        // constant.
        if (!refused && exponential && !(a->timeConstant > 0))
            error(WKR_SHAPE_TIME_CONSTANT, option("time-constant", spelling) + ": must be above 0");
    }
    if (!refused && name == "multitone") {
        // Equal start and stop frequencies pass.
        if (!(a->stepFrequency > 0) || a->stopFrequency < a->startFrequency)
            error(WKR_SHAPE_TONES, who + "needs " + option("step-frequency", spelling) +
                                       " above 0 and " + option("stop-frequency", spelling) +
                                       " at or above " + option("start-frequency", spelling));
        else
            aliasing(a->startFrequency, a->stopFrequency);
    }
    if (!refused && name == "sweep") {
        // Runs before the time rule, so a refused sweep can carry this warning as well as the
        // error.
        aliasing(a->startFrequency, a->stopFrequency);
        // The time is tested only when it was given. A clock of 0.5 Hz passes the first rule of
        // this function but fails here.
        if (a->sweepTimeGiven && (!(a->sweepTime > 0) || a->clock < 1))
            error(WKR_SHAPE_SWEEP_TIME, option("sweep-time", spelling) +
                                            ": needs a time above 0 and a clock of at least 1 Hz");
    }
    *messageCount = out.count();
    // Overflow outranks the verdict: with WKR_E_CAPACITY the caller does not learn whether the
    // shape was refused.
    if (out.overflowed()) return WKR_E_CAPACITY;
    return refused ? WKR_REFUSED : WKR_OK;
}

// Returns the length of the whole text without the terminator, even when the copy was cut, so a
// call with a null out asks for the size needed. A null unit counts as an empty one.
WAVERULES_EXPORT int32_t WAVERULES_CALL wkrFormatSi(double value, const char* unit, char* out,
                                                    int32_t size) {
    const std::string text = formatSi(value, unit ? unit : "");
    if (out && size > 0) {
        // One byte is kept for the terminator: a size of 10 takes at most 9 characters.
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return static_cast<int32_t>(text.size());
}
