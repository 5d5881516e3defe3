#include "machine.h"

#include "diagnostic.h"
#include "ops.h"

namespace exprgen::detail {

double runOnce(const Instruction* program, const RangeFrame& frame, int32_t i, double* stack,
               double& randomState) {
    int top = 0;
    const double index = static_cast<double>(i);
    for (const Instruction* in = program; in->operation != Op::End; ++in) {
        const Op op = in->operation;
        switch (op) {
            case Op::Pushkonst:
                stack[++top] = in->operand;
                break;
            case Op::VarT:
                stack[++top] = index * frame.period;
                break;
            case Op::VarU:
                stack[++top] =
                    static_cast<double>(static_cast<int64_t>(frame.firstIndex) + i) * frame.period;
                break;
            case Op::VarX:
                stack[++top] = index * frame.step;
                break;
            case Op::VarW:
                stack[++top] = index * frame.step * kTwoPi;
                break;
            case Op::VarV: {
                const int64_t at = static_cast<int64_t>(frame.firstIndex) + i;
                stack[++top] = (at >= 0 && at < frame.sampleCount) ? frame.samples[at] : 0.0;
                break;
            }
            case Op::Pi:
                stack[++top] = kPi;
                break;
            case Op::Rnd:
                stack[++top] = drawRandom(randomState);
                break;
            default:
                if (isUnary(op)) {
                    stack[top] = applyUnary(op, stack[top]);
                } else if (isBinary(op)) {
                    const double b = stack[top--];
                    stack[top] = applyBinary(op, stack[top], b);
                }
                break;
        }
    }
    return stack[top];
}

int16_t runExpressionSampleBySample(const Instruction* program, const RangeFrame& frame,
                                    EngineState& st) {
    if (frame.rangeLength <= 0) return kOk;
    double* out = frame.samples + frame.firstIndex;
    for (int32_t i = 0; i < frame.rangeLength; ++i) {
        const double y = runOnce(program, frame, i, st.stack, st.randomState);
        if (const int16_t code = classifyValue(y); code != kOk) {
            noteFailingSample(static_cast<int64_t>(frame.firstIndex) + i, y);
            return code;
        }
        out[i] = y;
    }
    return kOk;
}

}  // namespace exprgen::detail
