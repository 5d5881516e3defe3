#include "diagnostic.h"

#include "export.h"

namespace exprgen::detail {

namespace {
// Per thread: a host that runs equations on several threads reads the record of its own call.
thread_local EquationDiagnostic tDiagnostic{0, 0, 0, 0, -1, 0.0};
}  // namespace

EquationDiagnostic& diagnostic() {
    return tDiagnostic;
}

void resetDiagnostic() {
    tDiagnostic = EquationDiagnostic{0, 0, 0, 0, -1, 0.0};
}

void noteStatementPlace(int offset, int length) {
    // Kept as a 0-based offset until the entry maps it onto the line as given.
    tDiagnostic.column = offset;
    tDiagnostic.length = length;
}

}  // namespace exprgen::detail

EXPRGEN_EXPORT int32_t EXPRGEN_CALL arbGetEquationDiagnostic(EquationDiagnostic* out) {
    if (out == nullptr) return 1;
    *out = exprgen::detail::diagnostic();
    return 0;
}
