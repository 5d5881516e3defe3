// The transcendental functions the libraries call, as wkm::sin and so on: the project's own on
// every platform, which use no x87 code, do not depend on the C runtime or the precision control,
// stay within 1 ulp of the correctly rounded result and give the same bits everywhere.
#pragma once

#include "mathlib/mathlib.h"
namespace wkm = wavekit::mathlib;
