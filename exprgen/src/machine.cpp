/*
 * Evaluates a postfix program on a value stack once per sample, checks the result and stores it in
 * the range. The whole-range entry lends the engine's stack and random state to the sample loop,
 * then turns the first failing value into an error code. The random state is carried by reference
 * from sample to sample, so rnd results depend on ascending order.
 */
#include "machine.h"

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
                // Counts from the array start where t counts from the range start: firstIndex 100,
                // i 5 and period 0.01 give u = 1.05 but t = 0.05. The sum is widened first so it
                // cannot overflow 32 bits.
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
                    // The right operand was pushed last: 7, 2, sub pops b = 2 and leaves 7 - 2 =
                    // 5.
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
    double failValue = 0.0;
    const int32_t failed =
        runSamples(program, frame, 0, frame.rangeLength, st.stack, st.randomState, true, failValue);
    if (failed < frame.rangeLength) return valueFailure(failed, failValue);
    return kOk;
}

int32_t runSamples(const Instruction* program, const RangeFrame& frame, int32_t from, int32_t to,
                   double* stack, double& randomState, bool write, double& failValue) {
    double* out = frame.samples + frame.firstIndex;
    for (int32_t i = from; i < to; ++i) {
        const double y = runOnce(program, frame, i, stack, randomState);
        // Checked before the store, so a failing sample keeps its old value, though its rnd draws
        // are already spent.
        if (classifyValue(y) != kOk) {
            failValue = y;
            return i;
        }
        if (write) out[i] = y;
    }
    return to;
}

}  // namespace exprgen::detail
