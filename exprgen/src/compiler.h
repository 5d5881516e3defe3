// The expression compiler: statement text to a postfix program for the stack machine.
#pragma once

#include <cstdint>

#include "types.h"

namespace exprgen::detail {

struct CompileInfo {
    int maxDepth = 0;     // deepest evaluation stack the program needs (slot 0 not counted)
    int randomDraws = 0;  // rnd instructions in the program
    int length = 0;       // instructions before the end instruction
};

// Compiles the cleaned, lower-cased statement text into program (kProgramSize instructions,
// closed by an End instruction). Reads the constants k0 to k9 now; a use of rnd sets the random
// state to its seed now. Returns 0 or a code 9921 to 9928; on an error program holds a partial
// program that must not be run.
int16_t compileStatement(const char* text, Instruction* program, CompileInfo& info);

// Value of a number literal of length characters: all digits form the mantissa, each digit
// after the point lowers the decimal exponent, an "e" adds its signed exponent; the mantissa is
// then multiplied by 10 or 0.1 once per unit of the exponent. Anything after the exponent digits
// is ignored.
double numberValue(const char* chars, int length);

}  // namespace exprgen::detail
