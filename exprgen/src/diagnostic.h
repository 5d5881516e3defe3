// The place of the calling thread's last equation error, kept beside (not inside) the engine
// state: the machines and the compiler note what they know where they raise an error, and the
// entry turns it into a column of the line as given.
#pragma once

#include <wavekit/exprgen.h>

#include <cstdint>

namespace exprgen::detail {

EquationDiagnostic& diagnostic();

// A new call: error 0, no place.
void resetDiagnostic();

// The compiler: offending token at offset (0-based) of the statement text it was given.
void noteStatementPlace(int offset, int length);

// The machines: the sample that failed the value check.
inline void noteFailingSample(int64_t index, double value) {
    EquationDiagnostic& d = diagnostic();
    d.sampleIndex = static_cast<int32_t>(index);
    d.value = value;
}

}  // namespace exprgen::detail
