/*
 * Runs one statement through cleaning, compiling and folding on local buffers, then prints the
 * resulting program as text.
 */
#include "program_dump.h"

#include <charconv>
#include <cstring>

#include "compiler.h"
#include "entry.h"
#include "folding.h"
#include "keywords.h"
#include "state.h"

namespace exprgen::detail {

std::string programDump(const Instruction* program) {
    std::string out;
    for (int k = 0; k < kProgramSize; ++k) {
        const Instruction& in = program[k];
        out += operationName(in.operation);
        if (in.operation == Op::Pushkonst) {
            char number[32];
            const auto result = std::to_chars(number, number + sizeof number, in.operand);
            out += ' ';
            out.append(number, result.ptr);
        }
        out += '\n';
        if (in.operation == Op::End) break;
    }
    return out;
}

int16_t dumpStatement(const char* statement, std::string& listing) {
    listing.clear();
    // The zero fill ends the string: strncpy copies at most 60 of the 80 characters and adds no
    // terminator to a longer statement.
    char slot[kLineSlotSize]{};
    std::strncpy(slot, statement, kLineMax);
    CleanLine cl;
    cleanLine(slot, cl);
    EngineState& st = state();
    const double randomState = st.randomState;
    Instruction program[kProgramSize];
    Instruction scratch[kProgramSize];
    CompileInfo info;
    const int16_t code = compileStatement(cl.lower, program, info);
    // Compiling a seed of rnd writes the random state even when the statement fails later, so it
    // is put back before the error return.
    st.randomState = randomState;
    if (code != kOk) return code;
    foldConstants(program, scratch);
    listing = programDump(program);
    return kOk;
}

}  // namespace exprgen::detail
