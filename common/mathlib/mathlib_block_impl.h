// The block forms for one vector width: included by mathlib_block.cpp (128 bits) and
// mathlib_avx2.cpp (256 bits) after defining WAVEKIT_VEC_LANES and WAVEKIT_BLOCK_FORMS (the name
// of the function that returns the unit's table of forms) and WAVEKIT_BLOCK_FORMS_NAME.
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "mathlib/mathlib.h"
#include "mathlib/mathlib_block.h"

namespace wavekit::mathlib::detail {
#include "mathlib/mathlib_tables.inc"
}  // namespace wavekit::mathlib::detail

namespace wavekit::mathlib {
namespace {

using namespace detail;
// The vector operations first: the kernels' templates find them by ordinary lookup.
#include "mathlib/mathlib_vec.h"
// The kernels, instantiated for this unit's vectors.
#include "mathlib/mathlib_kernels.h"

constexpr double kTiny = 0x1p-27;  // sin x and tan x round to x, cos x to 1, below

// sin and cos leave the tiny arguments to the scalar functions (which return x and 1 at once):
// rare in a block, and a mask cheaper than a selection on every vector.
void sinB(const double* x, double* y, size_t n) {
    unaryBlock(
        x, y, n,
        [](VD v, VM& ok) {
            const VD r = sinFast(v, ok);
            ok &= absV(v) >= kTiny;
            return r;
        },
        &mathlib::sin);
}
void cosB(const double* x, double* y, size_t n) {
    unaryBlock(
        x, y, n,
        [](VD v, VM& ok) {
            const VD r = cosFast(v, ok);
            ok &= absV(v) >= kTiny;
            return r;
        },
        &mathlib::cos);
}
// tan and pow hold two double-double stages at once: on 256 bits two vectors per step would
// spill (pow about 20 percent slower, tan 4).
constexpr bool kLongKernelPairs = kLanes == 2;

void tanB(const double* x, double* y, size_t n) {
    unaryBlock<kLongKernelPairs>(
        x, y, n,
        [](VD v, VM& ok) {
            const VD r = tanFast(v, ok);
            return sel(absV(v) < kTiny, v, r);
        },
        &mathlib::tan);
}
void asinB(const double* x, double* y, size_t n) {
    unaryBlock(
        x, y, n,
        [](VD v, VM& ok) {
            const VD r = asinFast(v, ok);
            return sel(absV(v) < kTiny, v, r);
        },
        &mathlib::asin);
}
void expB(const double* x, double* y, size_t n) {
    unaryBlock(
        x, y, n, [](VD v, VM& ok) { return expFast(v, ok); }, &mathlib::exp);
}
void logB(const double* x, double* y, size_t n) {
    unaryBlock(
        x, y, n, [](VD v, VM& ok) { return logFast(v, ok); }, &mathlib::log);
}
void log10B(const double* x, double* y, size_t n) {
    unaryBlock(
        x, y, n, [](VD v, VM& ok) { return log10Fast(v, ok); }, &mathlib::log10);
}

void powB(const double* x, const double* y, double* out, size_t n) {
    binaryBlock<kLongKernelPairs>(
        x, y, out, n, [](VD a, VD b, VM& ok) { return powFast(a, b, ok); }, &mathlib::pow);
}

constexpr BlockForms kForms = {
    WAVEKIT_BLOCK_FORMS_NAME, kLanes, sinB, cosB, tanB, asinB, expB, logB, log10B, powB};

}  // namespace

const BlockForms& detail::WAVEKIT_BLOCK_FORMS() noexcept {
    return kForms;
}

}  // namespace wavekit::mathlib
