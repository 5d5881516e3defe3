// The block forms on 256-bit vectors: compiled with -mavx2 (and never -mfma), used only where
// the processor has AVX2 (mathlib_block.cpp asks).
#define WAVEKIT_VEC_LANES 4
#define WAVEKIT_BLOCK_FORMS blockFormsAvx2Unit
#define WAVEKIT_BLOCK_FORMS_NAME "AVX2"

#if !defined(__AVX2__) || defined(__FMA__)
#error "mathlib_avx2.cpp is built with -mavx2 and without -mfma"
#endif

namespace wavekit::mathlib::detail {
struct BlockForms;
const BlockForms& blockFormsAvx2Unit() noexcept;
}  // namespace wavekit::mathlib::detail

#include "mathlib/mathlib_block_impl.h"
