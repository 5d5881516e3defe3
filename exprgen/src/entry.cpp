/*
 * Turns a multi-line equation text into waveform samples and markers. The text is split into line
 * slots held in the shared engine state, then walked twice: a check pass validates the range
 * lines, and a run pass executes the lines in order. A range line sets the time window for the
 * statements after it; every other non-empty line goes to executeStatement, which applies a
 * whole-range operator or compiles and runs an expression. Constants and the random state live in
 * the engine state, so line order matters. The first failing line ends the call.
 */
#include "entry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "compiler.h"
#include "export.h"
#include "fpenv_guard.h"
#include "folding.h"
#include "machine.h"
#include "range_operators.h"

namespace exprgen::detail {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Lower-casing as the default "C" locale does it, whatever locale the host has set.
char lowerC(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// trunc(value) <= limit, where a value too large for any integer (or NaN) exceeds every limit.
bool truncWithin(double value, int32_t limit) {
    // The comparison is made in double because converting an out-of-range double to an integer is
    // undefined. With limit 10, 10.9 passes and 11.0 does not.
    return std::trunc(value) <= static_cast<double>(limit);
}

// Time value: [+] digits [. digits] then an exponent (e or E, optional sign, one or two digits)
// or a unit (ns, us, ms, s; case-sensitive) or nothing (seconds).
bool parseTimeValue(const char*& p, double& value) {
    // On success p is left at the first character not consumed, and the caller checks that it is
    // the expected delimiter. "5MS" is therefore refused there: no unit matches, and "M" is
    // neither "," nor ")".
    if (*p == '\0' || *p == '-' || *p == '.') return false;
    if (*p == '+') ++p;
    value = 0.0;
    bool fraction = false;
    double weight = 0.1;
    for (;; ++p) {
        if (isDigit(*p)) {
            const int digit = *p - '0';
            if (!fraction) {
                value = value * 10.0 + digit;
            } else {
                // For "1.5us" the value goes 1, then 1 + 5 * 0.1 = 1.5, and the unit scales it to
                // 1.5e-6.
                value = value + digit * weight;
                weight *= 0.1;
            }
        } else if (*p == '.') {
            if (fraction) return false;
            fraction = true;
        } else {
            break;
        }
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool negative = false;
        if (*p == '-' || *p == '+') negative = *p++ == '-';
        if (!isDigit(*p)) return false;
        int exponent = *p++ - '0';
        // A third exponent digit stays unread, as does a unit after an exponent, so the caller's
        // delimiter check rejects both.
        if (isDigit(*p)) exponent = exponent * 10 + (*p++ - '0');
        for (int k = 0; k < exponent; ++k) value *= negative ? 0.1 : 10.0;
    } else if (p[0] == 'n' && p[1] == 's') {
        value *= 1e-9;
        p += 2;
    } else if (p[0] == 'u' && p[1] == 's') {
        value *= 1e-6;
        p += 2;
    } else if (p[0] == 'm' && p[1] == 's') {
        value *= 0.001;
        p += 2;
    } else if (p[0] == 's') {
        ++p;
    }
    return true;
}

// Times in seconds. With the zero defaults, a statement placed before the first range line runs
// with first index 0 and length 0.
struct Range {
    double start = 0.0;
    double end = 0.0;
};

}  // namespace

// Each line feed resets j, so the length test after the loop concerns only the line on which
// reading stopped. An overlong line stops the loop at once and is reported ahead of too many
// lines.
int32_t layoutText(const char* text, char (*lines)[kLineSlotSize], int16_t& lineFeeds,
                   int32_t& line) {
    int j = 0;  // column in the current line
    int count = 0;
    for (const char* p = text;; ++p) {
        if (j > kLineMax) break;
        const char c = *p;
        // Lines beyond the last slot are still scanned and counted, but not stored.
        if (count < kLineSlots) lines[count][j] = c;
        if (c == '\n') {
            if (count < kLineSlots) lines[count][j] = '\0';
            ++count;
            j = 0;
            if (count == kLineSlots + 1) break;  // nothing after the 101st line feed is read
        } else {
            ++j;  // the terminating NUL counts too
        }
        if (c == '\0') break;
    }
    lineFeeds = static_cast<int16_t>(count);
    if (j >= kLineMax) {
        line = count + 1;
        return kErrLineTooLong;
    }
    if (count >= kLineSlots) {
        line = 0;
        return kErrTooManyLines;
    }
    return 0;
}

// Both copies drop the same characters and so share one length. Range lines are parsed from typed,
// because time units are case-sensitive; all other statements use lower.
void cleanLine(const char* slot, CleanLine& out) {
    int n = 0;
    for (int k = 0; k < kLineMax; ++k) {
        const char c = slot[k];
        if (c == '\0' || c == '#') break;
        if (c == ' ' || c == '\t') continue;
        out.typed[n] = c;
        out.lower[n] = lowerC(c);
        ++n;
    }
    out.typed[n] = '\0';
    out.lower[n] = '\0';
    out.length = n;
}

bool isRangeStatement(const CleanLine& line) {
    return std::strncmp(line.lower, "range(", 6) == 0;
}

// The caller must have confirmed the line with isRangeStatement, since the first six characters
// are skipped unseen. A start of 0 is allowed; an end equal to the start is not.
bool parseRangeStatement(const char* typed, double& start, double& end) {
    const char* p = typed + 6;
    if (!parseTimeValue(p, start) || *p != ',') return false;
    ++p;
    if (!parseTimeValue(p, end) || *p != ')') return false;
    return 0.0 <= start && start < end;
}

// Saturates before the cast, which would be undefined for NaN or a value outside the int32_t
// range.
int32_t truncToIndex(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int16_t executeStatement(StatementContext& ctx, EngineState& st) {
    RangeFrame frame;
    // Adding 0.5 before truncation rounds to the nearest sample. With clock 1000, a range from
    // 0.0016 to 0.01 gives 2.1 and 10.5, hence first index 2, end index 10, length 8 and step
    // 0.125.
    frame.firstIndex = truncToIndex(ctx.rangeStart * ctx.clock + 0.5);
    const int32_t endIndex = truncToIndex(ctx.rangeEnd * ctx.clock + 0.5);
    // Subtracted in 64 bits because the difference of two saturated indices can overflow 32.
    const int64_t length = static_cast<int64_t>(endIndex) - frame.firstIndex;
    frame.rangeLength = static_cast<int32_t>(std::clamp<int64_t>(length, INT32_MIN, INT32_MAX));
    frame.period = 1.0 / ctx.clock;
    frame.step = 1.0 / static_cast<double>(frame.rangeLength);
    frame.sampleCount = ctx.sampleCount;
    frame.samples = ctx.samples;

    const char* text = ctx.text;
    int assignTo = -1;
    if (std::strchr(text, '=') != nullptr) {
        // The only accepted use of "=" is after k and one digit: "k3=2*5" sets assignTo to 3 and
        // leaves "2*5" to evaluate.
        if (text[0] != 'k' || !isDigit(text[1]) || text[2] != '=') return ctx.error = kErrSyntax;
        assignTo = text[1] - '0';
        text += 3;
    }

    // Whole-range operators must be caught before compilation, because the compiler refuses them
    // inside expressions. The match is exact, so "norm()+1" falls through and ends as a syntax
    // error.
    if (std::strcmp(text, "norm()") == 0) {
        normaliseRange(ctx.samples, frame.firstIndex, frame.rangeLength);
        return ctx.error = kOk;
    }
    if (std::strncmp(text, "mark", 4) == 0) {
        return ctx.error =
                   markRange(text, ctx.marker1, ctx.marker2, frame.firstIndex, frame.rangeLength);
    }
    if (std::strcmp(text, "diff()") == 0) {
        differentiateRange(ctx.samples, frame.firstIndex, frame.rangeLength);
        return ctx.error = kOk;
    }
    if (std::strcmp(text, "integ()") == 0) {
        integrateRange(ctx.samples, frame.firstIndex, frame.rangeLength);
        return ctx.error = kOk;
    }

    CompileInfo info;
    // Compilation reads the constants k0 to k9 at this moment, so an assignment affects only
    // statements compiled after it.
    if (const int16_t code = compileStatement(text, st.program, info); code != kOk) {
        return ctx.error = code;
    }
    std::fill(std::begin(st.stack), std::end(st.stack), 0.0);
    foldConstants(st.program, st.folded);
    // maxDepth leaves out slot 0, so a program of depth d needs d + 1 stack entries.
    if (info.maxDepth >= kStackSize) return ctx.error = kErrSyntax;  // cannot happen at 60 chars

    if (assignTo >= 0) {
        st.k[static_cast<size_t>(assignTo)] =
            runOnce(st.program, frame, 0, st.stack, st.randomState);
        return ctx.error = kOk;
    }
    return ctx.error = runExpression(st.program, info, frame, st);
}

int32_t makeWaveformFromEquation(const char* text, int32_t sampleCount, double* samples,
                                 int32_t* marker1, int32_t* marker2, int32_t* error,
                                 int32_t* line) {
    *error = 0;
    if (text == nullptr || text[0] == '\0') {
        *error = kErrEmptyText;
        return 1;
    }
    EngineState& st = state();

    int16_t lineFeeds = 0;
    int32_t failedLine = 0;
    if (const int32_t code = layoutText(text, st.lines, lineFeeds, failedLine); code != 0) {
        *error = code;
        *line = failedLine;
        return 1;
    }

    // Check pass over the lines ended by a line feed: every range statement well formed and
    // within the arrays, and at least one of them.
    CleanLine cl;
    double extent = 0.0;
    bool anyRange = false;
    for (int k = 0; k < lineFeeds; ++k) {
        cleanLine(st.lines[k], cl);
        if (cl.length == 0 || !isRangeStatement(cl)) continue;
        Range r;
        if (!parseRangeStatement(cl.typed, r.start, r.end)) {
            *error = kErrRange;
            *line = k + 1;
            return 1;
        }
        anyRange = true;
        extent = std::max(extent, r.end);
        // This tests the length of one range; the test after the loop checks the furthest rounded
        // end index. With clock 1000 and 10 samples, range(0,0.0106) passes here as 10 but fails
        // there, as 11.1 truncates to 11.
        if (!truncWithin((r.end - r.start) * st.clock, sampleCount)) {
            *error = kErrExtent;
            *line = k + 1;
            return 1;
        }
    }
    // A range on the final line, which has no line feed, does not count here: no statement could
    // follow it.
    if (!anyRange) {
        *error = kErrRange;
        *line = lineFeeds + 1;
        return 1;
    }
    if (!truncWithin(extent * st.clock + 0.5, sampleCount)) {
        *error = kErrExtent;
        return 1;
    }

    // Run pass over every line, the final one included.
    Range current;
    for (int k = 0; k <= lineFeeds; ++k) {
        cleanLine(st.lines[k], cl);
        if (cl.length == 0) continue;
        if (isRangeStatement(cl)) {
            Range r;
            // Parsed again because the check pass skipped the final line and kept no parsed
            // ranges.
            if (!parseRangeStatement(cl.typed, r.start, r.end)) {
                *error = kErrRange;
                *line = k + 1;
                return 1;
            }
            current = r;
            continue;
        }
        StatementContext ctx{cl.lower, current.start, current.end, st.clock, sampleCount,
                             samples,  marker1,       marker2,     kOk};
        // A failure here does not undo what earlier lines have already written to the samples,
        // markers or constants.
        if (executeStatement(ctx, st) != kOk) {
            *error = ctx.error;
            *line = k + 1;
            return 1;
        }
    }
    *line = lineFeeds + 3;
    return 0;
}

}  // namespace exprgen::detail

// The clock multiplies times in seconds to give sample indices. It is kept in the engine state, so
// it must be set before the equation call that is to use it.
EXPRGEN_EXPORT void EXPRGEN_CALL arbSetClockVal(double clock) {
    const wavekit::FpEnvGuard fpEnv;
    exprgen::detail::state().clock = clock;
}

EXPRGEN_EXPORT int32_t EXPRGEN_CALL arbMakeWfmEqu(const char* text, int32_t sampleCount,
                                                  double* samples, int32_t* marker1,
                                                  int32_t* marker2, int32_t* error, int32_t* line) {
    // Declared first so that the guard lives until the whole evaluation has finished.
    const wavekit::FpEnvGuard fpEnv;
    return exprgen::detail::makeWaveformFromEquation(text, sampleCount, samples, marker1, marker2,
                                                     error, line);
}
