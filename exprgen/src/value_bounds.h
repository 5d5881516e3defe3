// Bounds of a statement's values over a range, worked out before it runs: when every value is
// known to pass the sample check (finite, above -50 and below 50), no sample can fail and the
// range can be written in any order.
#pragma once

#include "types.h"

namespace exprgen::detail {

// Values of v over the range: finite, within [lo, hi]. `known` false: nothing is known.
struct ValueSpan {
    bool known = false;
    double lo = 0.0;
    double hi = 0.0;
};

// True when every sample of program over frame is certain to pass classifyValue. False means
// only "not proven". v takes the values in `v`.
bool allSamplesPass(const Instruction* program, const RangeFrame& frame, const ValueSpan& v);

// True when the program reads v.
bool readsV(const Instruction* program);

}  // namespace exprgen::detail
