// The evaluation machine: runs a folded program for the samples of the current range.
#pragma once

#include <cmath>
#include <cstdint>

#include "compiler.h"
#include "state.h"
#include "types.h"

namespace exprgen::detail {

// Runs program once for relative sample index i and returns the value on top of the stack.
// v reads samples[firstIndex + i] only when that index lies inside the array, otherwise 0.0 (a
// constant assignment runs at i = 0 of whatever range is in force).
double runOnce(const Instruction* program, const RangeFrame& frame, int32_t i, double* stack,
               double& randomState);

// The check of a sample value: 0, or 2000 (NaN), 2001 (infinite), 2003 (<= -50), 2002 (>= 50).
inline int16_t classifyValue(double y) {
    if (std::isnan(y)) return kErrNaN;
    if (std::isinf(y)) return kErrInfinite;
    if (y <= -kValueLimit) return kErrTooLow;
    if (y >= kValueLimit) return kErrTooHigh;
    return kOk;
}

// Runs an expression statement over the range, sample by sample: run, check, write, next.
// Returns 0 or the code of the first failing sample, which is not written.
int16_t runExpressionSampleBySample(const Instruction* program, const RangeFrame& frame,
                                    EngineState& st);

// The same result over blocks of samples: each instruction over a block, then the checks and
// writes of the block in sample order. Falls back to the sample-by-sample loop where block order
// could change a result (more than one rnd per sample).
int16_t runExpression(const Instruction* program, const CompileInfo& info, const RangeFrame& frame,
                      EngineState& st);

}  // namespace exprgen::detail
