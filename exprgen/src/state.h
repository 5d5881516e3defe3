// EngineState: every value the engine keeps, in one place.
//
//   clock            set by arbSetClockVal, read by every arbMakeWfmEqu; 0.0 at load.
//   k                the constants k0 to k9: written by constant assignments, read when a
//                    statement naming them is compiled; never reset by a call.
//   randomState      the random source: set by the seed of each compiled use of rnd, advanced
//                    by each draw; may carry a fraction until the next draw.
//   lines            per call: the text split at line feeds.
//   program/folded   per statement: the compiler's output and the folding output.
//   stack            per statement: the evaluation stack of the sample-by-sample machine.
//   blockProgram     per statement: the program lowered for the block machine.
//   blocks           per statement: the block machine's value slots and per-sample random states.
//
// All storage is fixed size; nothing is allocated. Unguarded: one call at a time.
#pragma once

#include <array>
#include <cstdint>

#include "block_program.h"
#include "types.h"

namespace exprgen::detail {

struct EngineState {
    double clock = 0.0;
    std::array<double, 10> k{};
    double randomState = 0.0;

    char lines[kLineSlots][kLineSlotSize]{};
    Instruction program[kProgramSize]{};
    Instruction folded[kProgramSize]{};
    double stack[kStackSize]{};
    BlockProgram blockProgram{};
    double blocks[kBlockSlots][kBlockSize]{};
    int32_t blockRandom[kBlockSize]{};
};

EngineState& state();

// Test builds only: back to the values the library has when it is loaded.
void resetStateForTesting();

}  // namespace exprgen::detail
