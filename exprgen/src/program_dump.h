// Readable listings of compiled programs, for tests and tools.
#pragma once

#include <cstdint>
#include <string>

#include "types.h"

namespace exprgen::detail {

// One instruction per line up to and including the end instruction, for example
// "Pushkonst 6.283185308\nx\nmul\nsin\nend\n". Constants print in their shortest exact form.
std::string programDump(const Instruction* program);

// Cleans and lower-cases one statement as a line of an equation text would be, compiles and
// folds it, and writes the listing (or nothing on an error). Returns 0 or the compile error.
// The random state and constants are left as they were.
int16_t dumpStatement(const char* statement, std::string& listing);

}  // namespace exprgen::detail
