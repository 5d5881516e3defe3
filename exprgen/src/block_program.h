// The lowered form of a program that the block machine runs: a list of steps, each a kernel
// applied to one block of samples.
#pragma once

#include <cstdint>

#include "types.h"

namespace exprgen::detail {

inline constexpr int kBlockSize = 256;
inline constexpr int kBlockSlots = 64;  // a 60-character statement keeps at most 61 values

// Where an operand comes from: a value slot, a constant, or an index variable computed inside
// the kernel that consumes it.
enum class Src : uint8_t { Slot, Const, T, U, V, W, X };

struct BlockContext {
    double (*slots)[kBlockSize];
    int n;       // samples in this block
    int32_t i0;  // relative index of the block's first sample
    int64_t u0;  // firstIndex + i0
    double period;
    double step;
    const double* v;  // samples + firstIndex + i0
    double* randomState;
    int32_t* randomAfter;  // state after each sample's draw
};

struct Step;
using Kernel = void (*)(const Step&, BlockContext&);

struct Step {
    Kernel kernel = nullptr;
    int dst = 0;  // the left operand's slot; the right one is dst + 1
    double left = 0.0;
    double right = 0.0;
};

struct BlockProgram {
    Step steps[kProgramSize]{};
    int count = 0;
    bool constant = false;  // the whole statement is one value
    double value = 0.0;
    bool random = false;  // a step draws from the random source
};

}  // namespace exprgen::detail
