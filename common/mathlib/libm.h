// The transcendental functions the libraries call, as wkm::sin and so on. By default they are
// the C library's; with WAVEKIT_OWN_LIBM (the Windows build) they are the project's own, which
// use no x87 code, do not depend on the C runtime or the precision control, and stay within
// 1 ulp of the correctly rounded result.
#pragma once

#include <cmath>

#if defined(WAVEKIT_OWN_LIBM) && WAVEKIT_OWN_LIBM
#include "mathlib/mathlib.h"
namespace wkm = wavekit::mathlib;
#else
namespace wkm {
using std::asin;
using std::cos;
using std::exp;
using std::log;
using std::log10;
using std::pow;
using std::sin;
using std::tan;
}  // namespace wkm
#endif
