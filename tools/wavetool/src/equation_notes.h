// Equation errors as people read them (the line, a caret under the token, the limit that was
// hit) and the warnings about '^', which binds like '*' in the equation language.
#pragma once

#include <wavekit/exprgen.h>

#include <string>
#include <vector>

namespace wavetool {

// The message after "SOURCE: " for a failed arbMakeWfmEqu call: "line 2, column 8: unknown
// name 'nosuch' (code 9928)" and, when a place is known, the line and a caret line below it.
std::string explainEquationError(const std::string& text, const EquationDiagnostic& d);

// One note per '^' that groups differently from ordinary arithmetic: after a '*' or '/'
// operand ("2*3^2 groups as (2*3)^2") or after a unary minus ("-2^2 groups as (-2)^2").
std::vector<std::string> precedenceNotes(const std::string& text);

}  // namespace wavetool
