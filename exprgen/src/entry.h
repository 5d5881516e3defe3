// Equation entry: the text layout into lines, line clean-up, range statements and statement
// execution. arbMakeWfmEqu is the one caller in the library; the tests reach the pieces here.
#pragma once

#include <cstdint>

#include "state.h"
#include "types.h"

namespace exprgen::detail {

// Splits text at line feeds into lines. Returns 0 with lineFeeds set, or 10003 (line = the
// overlong line's number) or 10002 (line = 0).
int32_t layoutText(const char* text, char (*lines)[kLineSlotSize], int16_t& lineFeeds,
                   int32_t& line);

// A line without blanks, tabs and comment, as typed and lower-cased ("C" locale rules).
struct CleanLine {
    char typed[kLineMax + 1];
    char lower[kLineMax + 1];
    int length;
};
void cleanLine(const char* slot, CleanLine& out);

bool isRangeStatement(const CleanLine& line);

// Parses the as-typed range statement "range(start,end)..." (any case of "range"): true when
// both time values are well formed and 0 <= start < end.
bool parseRangeStatement(const char* typed, double& start, double& end);

// Converts toward zero into an int32 without wrapping (saturates; NaN gives 0).
int32_t truncToIndex(double value);

// Runs one statement with the range of ctx: a constant assignment, a whole-range statement or
// an expression. Returns (and stores in ctx.error) 0 or the statement's error code.
int16_t executeStatement(StatementContext& ctx, EngineState& st);

int32_t makeWaveformFromEquation(const char* text, int32_t sampleCount, double* samples,
                                 int32_t* marker1, int32_t* marker2, int32_t* error, int32_t* line);

}  // namespace exprgen::detail
