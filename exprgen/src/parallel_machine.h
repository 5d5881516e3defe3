// Large statements on the library's worker pool, with the results of one thread to the bit:
// the range is cut into chunks, each evaluated by the same machine from the random state one
// thread would have at the chunk's first sample; the first failing sample in sample order
// decides the error, and nothing from it on is written.
#pragma once

#include <cstdint>

#include "block_program.h"
#include "state.h"
#include "types.h"

namespace exprgen::detail {

// Runs an expression statement (bp: its block machine program, or null to run it sample by
// sample) when the range is large enough for the pool; code receives the statement's result.
// False when the statement is left to the calling thread (nothing has been done).
bool runExpressionInParallel(const Instruction* program, const BlockProgram* bp,
                             const RangeFrame& frame, EngineState& st, int16_t& code);

// The random source after `draws` draws from state (each draw is twelve generator steps).
uint32_t advanceRandom(uint32_t state, uint64_t draws);

// The extremes of f[0..n) as the one-pass search finds them: the first largest and smallest
// value under >, <, starting from f[0].
void rangeExtremes(const double* f, int32_t n, double& largest, double& smallest);

// f[k] *= factor over f[0..n).
void scaleRange(double* f, int32_t n, double factor);

// The three-point slope of every sample times h, in place, on the pool; n >= 3. False when the
// range is too small to share out (nothing has been done).
bool slopeRange(double* f, int32_t n, double h);

}  // namespace exprgen::detail
