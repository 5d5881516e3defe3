#include "folding.h"

#include <algorithm>

#include "ops.h"

namespace exprgen::detail {

namespace {

bool isPush(const Instruction& in) {
    return in.operation == Op::Pushkonst;
}

int programLength(const Instruction* program) {
    int n = 0;
    while (n < kProgramSize && program[n].operation != Op::End) ++n;
    return n;
}

// One pass: copies program into scratch, replacing each group that match() accepts at the
// current position by one push, and continues after the group. Returns whether it folded.
template <class Match>
bool foldPass(Instruction* program, Instruction* scratch, Match match) {
    const int n = programLength(program);
    int out = 0;
    bool folded = false;
    for (int k = 0; k < n;) {
        double value = 0.0;
        if (const int taken = match(program, n, k, value); taken > 0) {
            scratch[out++] = Instruction{Op::Pushkonst, value};
            k += taken;
            folded = true;
        } else {
            scratch[out++] = program[k++];
        }
    }
    scratch[out] = Instruction{};
    std::copy(scratch, scratch + out + 1, program);
    return folded;
}

}  // namespace

int foldConstants(Instruction* program, Instruction* scratch) {
    // Pushkonst c, sign change -> Pushkonst -c (once)
    foldPass(program, scratch, [](const Instruction* p, int n, int k, double& value) {
        if (k + 1 < n && isPush(p[k]) && p[k + 1].operation == Op::Neg) {
            value = -p[k].operand;
            return 2;
        }
        return 0;
    });
    // Pushkonst c, pi, mul -> Pushkonst c * pi (once)
    foldPass(program, scratch, [](const Instruction* p, int n, int k, double& value) {
        if (k + 2 < n && isPush(p[k]) && p[k + 1].operation == Op::Pi &&
            p[k + 2].operation == Op::Mul) {
            value = p[k].operand * kPi;
            return 3;
        }
        return 0;
    });
    // Pushkonst a, Pushkonst b, binary -> Pushkonst (a op b), until nothing folds
    const auto binary = [](const Instruction* p, int n, int k, double& value) {
        if (k + 2 < n && isPush(p[k]) && isPush(p[k + 1])) {
            const Op op = p[k + 2].operation;
            if (op == Op::Mul || op == Op::Div || op == Op::Add || op == Op::Sub || op == Op::Pow) {
                value = applyBinary(op, p[k].operand, p[k + 1].operand);
                return 3;
            }
        }
        return 0;
    };
    while (foldPass(program, scratch, binary)) {
    }
    return programLength(program);
}

}  // namespace exprgen::detail
