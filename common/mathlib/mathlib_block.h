// The block forms of the elementary functions, per instruction set: the loop of each function
// over whole vectors, with the lanes its fast path does not cover given to the scalar function.
// For the dispatch in mathlib_block.cpp and the tests that compare every form with the scalar
// functions.
#pragma once

#include <cstddef>

namespace wavekit::mathlib::detail {

using UnaryBlockFn = void (*)(const double* x, double* y, size_t n);
using BinaryBlockFn = void (*)(const double* x, const double* y, double* out, size_t n);

struct BlockForms {
    const char* name;
    int lanes;
    UnaryBlockFn sin, cos, tan, asin, exp, log, log10;
    BinaryBlockFn pow;
};

// The 128-bit form: SSE2 on x86, SIMD128 on WebAssembly (else the compiler's generic vectors).
const BlockForms& blockForms128() noexcept;
// The 256-bit form (AVX2), or nullptr where it is not built or the processor lacks it.
const BlockForms* blockFormsAvx2() noexcept;
// The form the block functions use: the widest available.
const BlockForms& activeBlockForms() noexcept;

}  // namespace wavekit::mathlib::detail
