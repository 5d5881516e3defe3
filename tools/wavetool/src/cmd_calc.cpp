// wavetool calc: a range of a waveform combined with a number or a second waveform.
#include <wavekit/shapegen.h>

#include <algorithm>

#include "commands.h"
#include "output.h"
#include "waveform.h"

namespace wavetool {

namespace {

// One row per operation: name is matched against OP and listed in the help, and code goes to the
// library. namesOf reads the name member, so it has to keep that name.
struct CalcOp {
    const char* name;
    int32_t code;
    const char* description;
};

// The parser's choices, the help text, the error messages and the lookup in runCalc are all built
// from this table, so a new row shows up in each of them.
constexpr CalcOp kOps[] = {
    {"add", SHAPEGEN_OP_ADD, "a + x"},
    {"sub", SHAPEGEN_OP_SUBTRACT, "a - x"},
    {"mul", SHAPEGEN_OP_MULTIPLY, "a * x"},
    {"div", SHAPEGEN_OP_DIVIDE, "a / x"},
};

std::string opNames() {
    std::string s;
    for (const CalcOp& o : kOps) s += (s.empty() ? "" : ", ") + std::string(o.name);
    return s;
}

}  // namespace

std::vector<OptionDef> calcOptions() {
    return withCommon(join(
        {{
             {"scalar", 'x', "X", "combine with this number", ValueKind::Number},
             {"with", 'w', "FILE2", "combine with this waveform: its point 0 pairs with --start"},
             {"start", 0, "I", "first sample of the range (default 0)", ValueKind::Whole},
             {"end", 0, "J",
              "last sample of the range, inclusive (default: the last, or as far as FILE2 "
              "reaches)",
              ValueKind::Whole},
         },
         kSaveOptions,
         kLoadOptions}));
}

std::vector<PositionalDef> calcPositionals() {
    return {{"OP", "the operation", false, namesOf(kOps), "unknown operation '{}'"},
            {"IN", "the waveform to change"}};
}

std::string calcDetails() {
    std::string s = "Operations:\n";
    for (const CalcOp& o : kOps) s += "  " + std::string(o.name) + "   " + o.description + "\n";
    s += "\nDivision by zero: a zero --scalar leaves the samples unchanged; a zero sample of\n"
         "FILE2 is replaced by the nearest non-zero sample of FILE2 in the range (a tie takes\n"
         "the later one; none leaves the sample unchanged). Both are reported as warnings.\n"
         "The markers and the clock of IN are kept.\n\n" +
         formatListing();
    return s;
}

// Settles the options that need no waveform first, then loads the input, fixes the range against
// the real lengths, calculates in place in a.samples and saves.
int runCalc(const Args& args) {
    const auto& pos = args.positionals();
    if (pos.size() != 2) usageError("calc: give OP and IN (OP: " + opNames() + ")");
    const CalcOp* op = nullptr;
    for (const CalcOp& o : kOps)
        if (pos[0] == o.name) op = &o;
    if (!op) usageError("calc: unknown operation '" + pos[0] + "' (choose from " + opNames() + ")");
    const auto scalar = optDoubleIf(args, "scalar");
    const std::string* with = args.value("with");
    // The two sides are equal when both options are given or neither is, so exactly one gets past
    // this test.
    if (scalar.has_value() == (with != nullptr))
        usageError("calc: give either --scalar X or --with FILE2");
    SaveOptions so;
    readSaveOptions(args, so);
    const std::string out = requireOutput(args);
    LoadOptions lo;
    readLoadOptions(args, lo);
    const auto clock = optClock(args);

    Waveform a = loadWaveform(pos[1], lo);
    const int64_t length = static_cast<int64_t>(a.size());
    // An empty waveform has no last index: length - 1 would be -1 and no --start could be valid.
    if (length == 0) jobError(pos[1] + ": the waveform has no points");
    const int64_t start = optIndex(args, "start", 0, 0, length - 1);
    int64_t end = length - 1;
    Waveform b;
    if (with) {
        b = loadWaveform(*with, lo);
        if (b.size() == 0) jobError(*with + ": the waveform has no points");
        // Shortens the default range to what FILE2 covers. With 1000 points in IN, --start 900 and
        // 50 points in FILE2, end becomes min(999, 900 + 50 - 1) = 949. FILE2 has at least one
        // point here, so end does not fall below start.
        end = std::min<int64_t>(end, start + static_cast<int64_t>(b.size()) - 1);
    }
    // An explicit --end replaces the shortened default and is checked only against IN, which is
    // why FILE2's length is tested again below. In the example above, --end 999 makes n = 100 and
    // the job stops, as FILE2 holds 50.
    end = optIndex(args, "end", end, start, length - 1);
    const int64_t n = end - start + 1;
    if (with && static_cast<int64_t>(b.size()) < n)
        jobError(*with + ": holds " + std::to_string(b.size()) + " points, the range " +
                 std::to_string(start) + ".." + std::to_string(end) + " needs " +
                 std::to_string(n));

    Progress progress(a.size());
    progress.stage(std::string("calc ") + op->name);
    int32_t rc = 0;
    if (with) {
        rc = arbCalcWfm(op->code, a.samples.data(), b.samples.data(), 0.0,
                        static_cast<int32_t>(start), static_cast<int32_t>(end));
        // A result of 1 reports a division by zero; it is a warning, and the waveform is still
        // saved.
        if (rc == 1)
            warn(*with +
                 ": division by zero: each zero divisor was replaced by the nearest "
                 "non-zero divisor of the range (a tie takes the later one); samples "
                 "with none were left unchanged");
    } else {
        rc = arbCalcScalar(op->code, a.samples.data(), *scalar, static_cast<int32_t>(start),
                           static_cast<int32_t>(end));
        if (rc == 1) warn("division by zero: the scalar is 0, the samples were left unchanged");
    }
    // Set just before saving, so --clock takes the place of the clock that came with IN; FILE2's
    // clock is not used.
    if (clock) a.clock = *clock;
    saveWaveform(a, out, so);
    return kExitOk;
}

}  // namespace wavetool
