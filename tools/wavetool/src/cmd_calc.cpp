// wavetool calc: a range of a waveform combined with a number or a second waveform.
#include <wavekit/shapegen.h>
#include <wavekit/waverules.h>

#include <algorithm>

#include "commands.h"
#include "output.h"
#include "waveform.h"

namespace wavetool {

namespace {

// Combines an inclusive range of one waveform with a number or with a second waveform, changes the
// samples in place and saves the result. A table ties each command word to an operation code that
// both the rule check and the arithmetic accept. runCalc settles the options first, then loads,
// fixes the range, warns about an uneven pairing, calculates and saves. Point 0 of the second
// waveform belongs to the first sample of the range, not to sample 0 of the first waveform.
struct CalcOp {
    const char* name;
    int32_t code;
    const char* description;
};

// The code from kOps goes to wkrCheckCalcScalar as well as to the arbCalc functions, which come
// from two headers with their own enumerations. Should the numberings drift apart, the build stops
// here instead of one operation being checked and another carried out. Converting to int allows
// values of the two types to be compared.
static_assert(int{SHAPEGEN_OP_ADD} == int{WKR_OP_ADD} &&
                  int{SHAPEGEN_OP_SUBTRACT} == int{WKR_OP_SUBTRACT} &&
                  int{SHAPEGEN_OP_MULTIPLY} == int{WKR_OP_MULTIPLY} &&
                  int{SHAPEGEN_OP_DIVIDE} == int{WKR_OP_DIVIDE},
              "one numbering of the operations");

// The names serve as command words, in the help and in error messages. An operation added here
// should be added to the assertion above as well.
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

// Two waveforms of different lengths or clocks are easily combined by mistake: say what was
// paired with what.
void warnPairing(const std::string& nameA, const Waveform& a, const std::string& nameB,
                 const Waveform& b, int64_t start, int64_t end) {
    const auto na = static_cast<int64_t>(a.size());
    const auto nb = static_cast<int64_t>(b.size());
    if (na != nb) {
        // Both ends are inclusive, hence the 1. With 1000 points in the first waveform, 300 in the
        // second and a range of 100..399, used is 300 and points 0..299 pair with 100..399.
        const int64_t used = end - start + 1;
        std::string what = nameB + " holds " + std::to_string(nb) + " points, " + nameA + " " +
                           std::to_string(na) + ": its points 0.." + std::to_string(used - 1) +
                           " pair with " + std::to_string(start) + ".." + std::to_string(end);
        if (start > 0 || end < na - 1) what += "; the other samples are left as they are";
        // With the same 300 points and a range of 0..199, the last 100 are reported as unused.
        if (nb > used) what += "; its last " + std::to_string(nb - used) + " points are not used";
        warn(what);
    }
    // Tested apart from the lengths, so both warnings may appear. The clocks do not influence the
    // arithmetic, which goes by index.
    if (a.clock != b.clock)
        warn(nameB + " has the clock " + formatSi(b.clock, "Hz") + ", " + nameA + " " +
             formatSi(a.clock, "Hz") + ": the samples are paired by index and the result keeps " +
             formatSi(a.clock, "Hz"));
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
    // Accepted words come from kOps, so a new table row is recognised on the command line without
    // a change here.
    return {{"OP", "the operation", false, namesOf(kOps), "unknown operation '{}'"},
            {"IN", "the waveform to change"}};
}

std::string calcDetails() {
    std::string s = "Operations:\n";
    for (const CalcOp& o : kOps) s += "  " + std::string(o.name) + "   " + o.description + "\n";
    s += "\nDivision by zero: a zero --scalar is refused (nothing is written); a zero sample of\n"
         "FILE2 is replaced by the nearest non-zero sample of FILE2 in the range (a tie takes\n"
         "the later one; none leaves the sample unchanged), with a warning.\n"
         "A FILE2 of another length than IN, or with another clock, is used with a warning that\n"
         "says which samples were paired. The markers and the clock of IN are kept.\n\n" +
         formatListing();
    return s;
}

// Whatever can be refused without the data is refused before loading: the operation, the choice of
// operand, the save and load options and the scalar itself. The range needs the point counts and
// follows the load.
int runCalc(const Args& args) {
    const auto& pos = args.positionals();
    if (pos.size() != 2) usageError("calc: give OP and IN (OP: " + opNames() + ")");
    const CalcOp* op = nullptr;
    for (const CalcOp& o : kOps)
        if (pos[0] == o.name) op = &o;
    if (!op) usageError("calc: unknown operation '" + pos[0] + "' (choose from " + opNames() + ")");
    const auto scalar = optDoubleIf(args, "scalar");
    const std::string* with = args.value("with");
    // The two tests are equal when both operands are given or neither is, so this one comparison
    // refuses both mistakes.
    if (scalar.has_value() == (with != nullptr))
        usageError("calc: give either --scalar X or --with FILE2");
    SaveOptions so;
    readSaveOptions(args, so);
    const std::string out = requireOutput(args);
    LoadOptions lo;
    readLoadOptions(args, lo);
    const auto clock = optClock(args);
    if (scalar) {
        // Filled in by the check; its text is read just when the check does not return WKR_OK.
        WkrMessage message;
        if (wkrCheckCalcScalar(op->code, *scalar, &message) != WKR_OK)
            usageError("calc " + std::string(op->name) + ": " + message.text);
    }

    Waveform a = loadWaveform(pos[1], lo);
    const int64_t length = static_cast<int64_t>(a.size());
    // Must come before the range is read: with no points, length - 1 would be -1 and no index
    // could be valid.
    if (length == 0) jobError(pos[1] + ": the waveform has no points");
    const int64_t start = optIndex(args, "start", 0, 0, length - 1);
    int64_t end = length - 1;
    // Stays empty when a scalar is used; with is the flag that tells the two cases apart.
    Waveform b;
    if (with) {
        b = loadWaveform(*with, lo);
        if (b.size() == 0) jobError(*with + ": the waveform has no points");
        // The default end stops where either waveform runs out. With 1000 points, a start of 100
        // and 300 points in the second file it is 399; with a start of 900 it is 999.
        end = std::min<int64_t>(end, start + static_cast<int64_t>(b.size()) - 1);
    }
    // An explicit --end replaces that default and is limited by the first waveform alone, so the
    // second may turn out too short; the next test catches this.
    end = optIndex(args, "end", end, start, length - 1);
    const int64_t n = end - start + 1;
    if (with && static_cast<int64_t>(b.size()) < n)
        jobError(*with + ": holds " + std::to_string(b.size()) + " points, the range " +
                 std::to_string(start) + ".." + std::to_string(end) + " needs " +
                 std::to_string(n));
    if (with) warnPairing(pos[1], a, *with, b, start, end);

    Progress progress(a.size());
    progress.stage(std::string("calc ") + op->name);
    int32_t rc = 0;
    if (with) {
        rc = arbCalcWfm(op->code, a.samples.data(), b.samples.data(), 0.0,
                        static_cast<int32_t>(start), static_cast<int32_t>(end));
        // A return of 1 reports replaced divisors and not a failure, so the result is still saved
        // after the warning.
        if (rc == 1)
            warn(*with +
                 ": division by zero: each zero divisor was replaced by the nearest "
                 "non-zero divisor of the range (a tie takes the later one); samples "
                 "with none were left unchanged");
    } else {
        rc = arbCalcScalar(op->code, a.samples.data(), *scalar, static_cast<int32_t>(start),
                           static_cast<int32_t>(end));
    }
    // Applied after the calculation, which does not use the clock, and after warnPairing, which
    // compares the clocks as loaded.
    if (clock) a.clock = *clock;
    saveWaveform(a, out, so);
    return kExitOk;
}

}  // namespace wavetool
