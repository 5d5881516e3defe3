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

// The one place a statement's value error is decided: the first failing sample in sample order,
// its index relative to the range and its value. Returns the error code.
inline int16_t valueFailure(int32_t /*relativeIndex*/, double value) {
    return classifyValue(value);
}

// Runs the relative samples [from, to) of an expression sample by sample, drawing from
// randomState; writes them when `write`. Returns the index of the first failing sample (its
// value in failValue, nothing from it on written) or `to`.
int32_t runSamples(const Instruction* program, const RangeFrame& frame, int32_t from, int32_t to,
                   double* stack, double& randomState, bool write, double& failValue);

// A block machine program for program; false when it has to run sample by sample.
bool lowerForBlocks(const Instruction* program, BlockProgram& bp);

// Where the block machine keeps one block's values and per-sample random states.
struct BlockScratch {
    double (*slots)[kBlockSize];
    int32_t* randomAfter;
};

// runSamples for the block machine: blocks start at `from`; the random state afterwards is the
// state after the failing sample's draw, or after the last sample's.
int32_t runBlocks(const BlockProgram& bp, const RangeFrame& frame, int32_t from, int32_t to,
                  const BlockScratch& scratch, double& randomState, bool write, double& failValue);

// Fills n samples with one value.
void fillRange(double* out, int32_t n, double value);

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
