// The block forms on 128-bit vectors (SSE2, the baseline of both x86 architectures; SIMD128 on
// WebAssembly), the choice of the widest form the processor has, and the public block functions.
#if defined(__wasm_simd128__)
#define WAVEKIT_BLOCK_FORMS_NAME "SIMD128"
#elif defined(__SSE2__)
#define WAVEKIT_BLOCK_FORMS_NAME "SSE2"
#else
#define WAVEKIT_BLOCK_FORMS_NAME "generic 128-bit"
#endif
// Must precede the include: the header sizes its vectors by it, and with 2 lanes kLongKernelPairs
// is true, so tan and pow also take two vectors per step.
#define WAVEKIT_VEC_LANES 2
#define WAVEKIT_BLOCK_FORMS blockForms128

#include "mathlib/mathlib_block_impl.h"

namespace wavekit::mathlib {

#if defined(WAVEKIT_MATHLIB_AVX2) && WAVEKIT_MATHLIB_AVX2
namespace detail {
const BlockForms& blockFormsAvx2Unit() noexcept;  // mathlib_avx2.cpp
}
#endif

// Null means the caller must use the 128-bit forms. The table is requested only after the
// processor check, so no function of the AVX2 unit runs on a processor without it.
const detail::BlockForms* detail::blockFormsAvx2() noexcept {
#if defined(WAVEKIT_MATHLIB_AVX2) && WAVEKIT_MATHLIB_AVX2
    static const bool have = [] {
        // Fills in the processor data that the next call reads; needed if a block function is
        // called from a static initializer, before the runtime has done so.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have ? &blockFormsAvx2Unit() : nullptr;
#else
    return nullptr;
#endif
}

const detail::BlockForms& detail::activeBlockForms() noexcept {
    // Chosen on the first call and kept; initialization of a local static is thread-safe, so
    // concurrent first calls agree. The 128-bit fallback keeps the pointer non-null.
    static const BlockForms* const forms = [] {
        const BlockForms* wide = blockFormsAvx2();
        return wide ? wide : &blockForms128();
    }();
    return *forms;
}

void sin_block(const double* x, double* y, size_t n) noexcept {
    detail::activeBlockForms().sin(x, y, n);
}
void cos_block(const double* x, double* y, size_t n) noexcept {
    detail::activeBlockForms().cos(x, y, n);
}
void tan_block(const double* x, double* y, size_t n) noexcept {
    detail::activeBlockForms().tan(x, y, n);
}
void exp_block(const double* x, double* y, size_t n) noexcept {
    detail::activeBlockForms().exp(x, y, n);
}
void log_block(const double* x, double* y, size_t n) noexcept {
    detail::activeBlockForms().log(x, y, n);
}
void log10_block(const double* x, double* y, size_t n) noexcept {
    detail::activeBlockForms().log10(x, y, n);
}
void asin_block(const double* x, double* y, size_t n) noexcept {
    detail::activeBlockForms().asin(x, y, n);
}
// Here y is the output and e the exponent, whereas BinaryBlockFn calls the exponent y and the
// output out; the arguments match by position.
void pow_block(const double* x, const double* e, double* y, size_t n) noexcept {
    detail::activeBlockForms().pow(x, e, y, n);
}

}  // namespace wavekit::mathlib
