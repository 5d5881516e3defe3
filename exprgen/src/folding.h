// Constant folding of a compiled program.
#pragma once

#include "types.h"

namespace exprgen::detail {

// Folds in place (scratch is the second program store): a pushed constant and a sign change,
// a constant times pi, then two pushed constants and add, sub, mul, div or pow, repeated until
// nothing folds. Each folded value is computed by the machine's own arithmetic, so results never
// change. Returns the number of instructions before the end instruction.
int foldConstants(Instruction* program, Instruction* scratch);

}  // namespace exprgen::detail
