// The block machine. A folded program is lowered once per statement into a list of steps, each
// applied to a block of kBlockSize samples before the next; then the block's values are checked
// and written in sample order up to the first failing one.
//
// Lowering keeps pushed constants and the index variables (t, u, v, w, x) pending instead of
// filling a block with them: the operation that consumes them reads them in its own loop, and an
// operation on constants alone is computed once. Every value is computed by the same functions
// as the sample-by-sample machine (ops.h), so the results agree to the last bit. Sample i reads
// only its own v, which no other sample writes, so block order changes nothing, except for
// rnd: with more than one draw per sample the draws would interleave differently, and such
// programs run sample by sample.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "block_program.h"
#include "diagnostic.h"
#include "machine.h"
#include "ops.h"
#include "parallel_machine.h"

namespace exprgen::detail {

namespace {

template <Src S>
inline double load(const BlockContext& c, const double* slot, double constant, int j) {
    if constexpr (S == Src::Slot) {
        return slot[j];
    } else if constexpr (S == Src::Const) {
        return constant;
    } else if constexpr (S == Src::T) {
        return static_cast<double>(c.i0 + j) * c.period;
    } else if constexpr (S == Src::U) {
        return static_cast<double>(c.u0 + j) * c.period;
    } else if constexpr (S == Src::V) {
        return c.v[j];
    } else if constexpr (S == Src::W) {
        return static_cast<double>(c.i0 + j) * c.step * kTwoPi;
    } else {
        return static_cast<double>(c.i0 + j) * c.step;
    }
}

// One functor per operation, each calling the shared arithmetic.
#define EXPRGEN_UNARY(Name, expr)                      \
    struct Name {                                      \
        static double apply(double a) { return expr; } \
    };
EXPRGEN_UNARY(NegF, -a)
EXPRGEN_UNARY(AbsF, std::fabs(a))
EXPRGEN_UNARY(SqrtF, std::sqrt(a))
EXPRGEN_UNARY(IntF, opInt(a))
EXPRGEN_UNARY(RoundF, opRound(a))
#undef EXPRGEN_UNARY

// The elementary functions also have a block form, the scalar function's bits on whole vectors.
#define EXPRGEN_UNARY_BLOCK(Name, fn)                                                          \
    struct Name {                                                                              \
        static double apply(double a) { return wkm::fn(a); }                                   \
        static void block(double* d, int n) { wkm::fn##_block(d, d, static_cast<size_t>(n)); } \
    };
EXPRGEN_UNARY_BLOCK(SinF, sin)
EXPRGEN_UNARY_BLOCK(CosF, cos)
EXPRGEN_UNARY_BLOCK(TanF, tan)
EXPRGEN_UNARY_BLOCK(ExpF, exp)
EXPRGEN_UNARY_BLOCK(LogF, log10)
EXPRGEN_UNARY_BLOCK(LnF, log)
#undef EXPRGEN_UNARY_BLOCK

#define EXPRGEN_BINARY(Name, expr)                               \
    struct Name {                                                \
        static double apply(double a, double b) { return expr; } \
    };
EXPRGEN_BINARY(AddF, a + b)
EXPRGEN_BINARY(SubF, a - b)
EXPRGEN_BINARY(MulF, a* b)
EXPRGEN_BINARY(DivF, opDiv(a, b))
EXPRGEN_BINARY(PlainDivF, a / b)  // a constant operand that is not zero: the rule cannot apply
EXPRGEN_BINARY(MaxF, opMax(a, b))
EXPRGEN_BINARY(MinF, opMin(a, b))
#undef EXPRGEN_BINARY
struct PowF {
    static double apply(double a, double b) { return wkm::pow(a, b); }
    static void block(double* d, const double* r, int n) {
        wkm::pow_block(d, r, d, static_cast<size_t>(n));
    }
};

template <Src S>
void loadKernel(const Step& s, BlockContext& c) {
    double* __restrict d = c.slots[s.dst];
    for (int j = 0; j < c.n; ++j) d[j] = load<S>(c, nullptr, s.left, j);
}

void randomKernel(const Step& s, BlockContext& c) {
    double* __restrict d = c.slots[s.dst];
    uint32_t st = static_cast<uint32_t>(*c.randomState);
    for (int j = 0; j < c.n; ++j) {
        uint32_t sum = 0;
        st = randomStep(st, sum);
        d[j] = randomValue(sum);
        c.randomAfter[j] = static_cast<int32_t>(st);
    }
    *c.randomState = static_cast<double>(st);
}

template <class F, Src S>
void unaryKernel(const Step& s, BlockContext& c) {
    double* __restrict d = c.slots[s.dst];
    if constexpr (requires { F::block(d, c.n); }) {
        // The operand into the slot first, then the block form over it in place.
        if constexpr (S != Src::Slot) {
            for (int j = 0; j < c.n; ++j) d[j] = load<S>(c, d, 0.0, j);
        }
        F::block(d, c.n);
    } else {
        for (int j = 0; j < c.n; ++j) d[j] = F::apply(load<S>(c, d, 0.0, j));
    }
}

template <class F, Src L, Src R>
void binaryKernel(const Step& s, BlockContext& c) {
    double* __restrict d = c.slots[s.dst];
    const double* __restrict r = c.slots[s.dst + 1];
    if constexpr (requires { F::block(d, r, c.n); }) {
        // Both operands as arrays (the left one in its slot), then the block form.
        if constexpr (L != Src::Slot) {
            for (int j = 0; j < c.n; ++j) d[j] = load<L>(c, d, s.left, j);
        }
        if constexpr (R == Src::Slot) {
            F::block(d, r, c.n);
        } else {
            double right[kBlockSize];
            for (int j = 0; j < c.n; ++j) right[j] = load<R>(c, r, s.right, j);
            F::block(d, right, c.n);
        }
    } else {
        for (int j = 0; j < c.n; ++j) {
            d[j] = F::apply(load<L>(c, d, s.left, j), load<R>(c, r, s.right, j));
        }
    }
}

Kernel loadKernelFor(Src s) {
    switch (s) {
        case Src::Const:
            return &loadKernel<Src::Const>;
        case Src::T:
            return &loadKernel<Src::T>;
        case Src::U:
            return &loadKernel<Src::U>;
        case Src::V:
            return &loadKernel<Src::V>;
        case Src::W:
            return &loadKernel<Src::W>;
        case Src::X:
            return &loadKernel<Src::X>;
        default:
            return nullptr;
    }
}

template <class F>
Kernel unaryFor(Src s) {
    switch (s) {
        case Src::Slot:
            return &unaryKernel<F, Src::Slot>;
        case Src::T:
            return &unaryKernel<F, Src::T>;
        case Src::U:
            return &unaryKernel<F, Src::U>;
        case Src::V:
            return &unaryKernel<F, Src::V>;
        case Src::W:
            return &unaryKernel<F, Src::W>;
        case Src::X:
            return &unaryKernel<F, Src::X>;
        default:
            return nullptr;
    }
}

Kernel unaryKernelFor(Op op, Src s) {
    switch (op) {
        case Op::Neg:
            return unaryFor<NegF>(s);
        case Op::Abs:
            return unaryFor<AbsF>(s);
        case Op::Sin:
            return unaryFor<SinF>(s);
        case Op::Cos:
            return unaryFor<CosF>(s);
        case Op::Tan:
            return unaryFor<TanF>(s);
        case Op::Sqrt:
            return unaryFor<SqrtF>(s);
        case Op::Exp:
            return unaryFor<ExpF>(s);
        case Op::Log:
            return unaryFor<LogF>(s);
        case Op::Ln:
            return unaryFor<LnF>(s);
        case Op::Int:
            return unaryFor<IntF>(s);
        case Op::Round:
            return unaryFor<RoundF>(s);
        default:
            return nullptr;
    }
}

// Right operand of any kind after a slot; after a constant anything but a constant; after an
// index variable a slot or a constant (two variables: the left one is loaded into its slot).
template <class F, Src L>
Kernel binaryForRight(Src r) {
    switch (r) {
        case Src::Slot:
            return &binaryKernel<F, L, Src::Slot>;
        case Src::Const:
            if constexpr (L != Src::Const) return &binaryKernel<F, L, Src::Const>;
            return nullptr;
        default:
            break;
    }
    if constexpr (L == Src::Slot || L == Src::Const) {
        switch (r) {
            case Src::T:
                return &binaryKernel<F, L, Src::T>;
            case Src::U:
                return &binaryKernel<F, L, Src::U>;
            case Src::V:
                return &binaryKernel<F, L, Src::V>;
            case Src::W:
                return &binaryKernel<F, L, Src::W>;
            case Src::X:
                return &binaryKernel<F, L, Src::X>;
            default:
                break;
        }
    }
    return nullptr;
}

template <class F>
Kernel binaryFor(Src l, Src r) {
    switch (l) {
        case Src::Slot:
            return binaryForRight<F, Src::Slot>(r);
        case Src::Const:
            return binaryForRight<F, Src::Const>(r);
        case Src::T:
            return binaryForRight<F, Src::T>(r);
        case Src::U:
            return binaryForRight<F, Src::U>(r);
        case Src::V:
            return binaryForRight<F, Src::V>(r);
        case Src::W:
            return binaryForRight<F, Src::W>(r);
        case Src::X:
            return binaryForRight<F, Src::X>(r);
    }
    return nullptr;
}

// A division with a constant operand that is not zero never meets two zeros: it is the plain
// quotient, and the plain kernel vectorises.
Kernel binaryKernelFor(Op op, Src l, Src r, double left, double right) {
    const bool nonzeroConstant =
        (l == Src::Const && left != 0.0) || (r == Src::Const && right != 0.0);
    if (op == Op::Div && nonzeroConstant) return binaryFor<PlainDivF>(l, r);
    switch (op) {
        case Op::Add:
            return binaryFor<AddF>(l, r);
        case Op::Sub:
            return binaryFor<SubF>(l, r);
        case Op::Mul:
            return binaryFor<MulF>(l, r);
        case Op::Div:
            return binaryFor<DivF>(l, r);
        case Op::Pow:
            return binaryFor<PowF>(l, r);
        case Op::Max:
            return binaryFor<MaxF>(l, r);
        case Op::Min:
            return binaryFor<MinF>(l, r);
        default:
            return nullptr;
    }
}

bool isVariable(Src s) {
    return s != Src::Slot && s != Src::Const;
}

Src sourceOf(Op op) {
    switch (op) {
        case Op::VarT:
            return Src::T;
        case Op::VarU:
            return Src::U;
        case Op::VarV:
            return Src::V;
        case Op::VarW:
            return Src::W;
        default:
            return Src::X;
    }
}

struct Pending {
    Src src = Src::Slot;
    double value = 0.0;
};

class Lowering {
  public:
    explicit Lowering(BlockProgram& out) : out_(out) {}

    // False when the program does not fit the block machine; it then runs sample by sample.
    bool lower(const Instruction* program) {
        for (const Instruction* in = program; in->operation != Op::End; ++in) {
            const Op op = in->operation;
            if (op == Op::Pushkonst || op == Op::Pi) {
                if (!push({Src::Const, op == Op::Pi ? kPi : in->operand})) return false;
            } else if (op >= Op::VarT && op <= Op::VarX) {
                if (!push({sourceOf(op), 0.0})) return false;
            } else if (op == Op::Rnd) {
                if (!push({Src::Slot, 0.0})) return false;
                if (!emit(&randomKernel, depth_)) return false;
                out_.random = true;
            } else if (isUnary(op)) {
                if (depth_ < 1) return false;
                Pending& a = pending_[depth_];
                if (a.src == Src::Const) {
                    a.value = applyUnary(op, a.value);
                } else {
                    if (!emit(unaryKernelFor(op, a.src), depth_)) return false;
                    a = {Src::Slot, 0.0};
                }
            } else if (isBinary(op)) {
                if (depth_ < 2) return false;
                const Pending b = pending_[depth_--];
                Pending& a = pending_[depth_];
                if (a.src == Src::Const && b.src == Src::Const) {
                    a.value = applyBinary(op, a.value, b.value);
                    continue;
                }
                if (isVariable(a.src) && isVariable(b.src)) {
                    if (!emit(loadKernelFor(a.src), depth_)) return false;
                    a = {Src::Slot, 0.0};
                }
                if (!emit(binaryKernelFor(op, a.src, b.src, a.value, b.value), depth_, a.value,
                          b.value)) {
                    return false;
                }
                a = {Src::Slot, 0.0};
            } else {
                return false;
            }
        }
        if (depth_ != 1) return false;
        const Pending& result = pending_[1];
        if (result.src == Src::Const) {
            out_.constant = true;
            out_.value = result.value;
        } else if (isVariable(result.src)) {
            if (!emit(loadKernelFor(result.src), 1)) return false;
        }
        return true;
    }

  private:
    bool push(Pending p) {
        if (depth_ + 2 >= kBlockSlots) return false;
        pending_[++depth_] = p;
        return true;
    }
    bool emit(Kernel kernel, int dst, double left = 0.0, double right = 0.0) {
        if (kernel == nullptr || out_.count >= kProgramSize) return false;
        out_.steps[out_.count++] = Step{kernel, dst, left, right};
        return true;
    }

    BlockProgram& out_;
    Pending pending_[kBlockSlots];
    int depth_ = 0;
};

// Index of the first value that fails the check, or n. The common path costs one integer step
// per value, which vectorises: for |y| as bits, |y| < 50.0 exactly when bits(|y|) - bits(50.0)
// is negative (NaN and infinity have larger bits). Only a failing block is searched again.
int firstFailing(const double* values, int n) {
    constexpr uint64_t kMagnitude = 0x7FFFFFFFFFFFFFFFull;
    constexpr uint64_t kLimitBits = 0x4049000000000000ull;  // 50.0
    static_assert(std::bit_cast<uint64_t>(kValueLimit) == kLimitBits);
    uint64_t failing = 0;
    for (int j = 0; j < n; ++j) {
        const uint64_t b = std::bit_cast<uint64_t>(values[j]) & kMagnitude;
        failing |= ~(b - kLimitBits);
    }
    if ((failing >> 63) == 0) return n;
    for (int j = 0; j < n; ++j) {
        if (!(std::fabs(values[j]) < kValueLimit)) return j;
    }
    return n;
}

}  // namespace

bool lowerForBlocks(const Instruction* program, BlockProgram& bp) {
    bp.count = 0;
    bp.constant = false;
    bp.random = false;
    return Lowering(bp).lower(program);
}

int32_t runBlocks(const BlockProgram& bp, const RangeFrame& frame, int32_t from, int32_t to,
                  const BlockScratch& scratch, double& randomState, bool write, double& failValue) {
    double* out = frame.samples + frame.firstIndex;
    BlockContext c{};
    c.slots = scratch.slots;
    c.period = frame.period;
    c.step = frame.step;
    c.randomState = &randomState;
    c.randomAfter = scratch.randomAfter;
    const double* result = scratch.slots[1];
    for (int32_t i0 = from; i0 < to; i0 += kBlockSize) {
        c.n = std::min<int32_t>(kBlockSize, to - i0);
        c.i0 = i0;
        c.u0 = static_cast<int64_t>(frame.firstIndex) + i0;
        c.v = out + i0;
        for (int k = 0; k < bp.count; ++k) bp.steps[k].kernel(bp.steps[k], c);
        const int good = firstFailing(result, c.n);
        if (write) std::memcpy(out + i0, result, static_cast<size_t>(good) * sizeof(double));
        if (good < c.n) {
            // The draws of the samples after the failing one never happened.
            if (bp.random) randomState = static_cast<double>(scratch.randomAfter[good]);
            failValue = result[good];
            return i0 + good;
        }
    }
    return to;
}

int16_t runExpression(const Instruction* program, const CompileInfo& info, const RangeFrame& frame,
                      EngineState& st) {
    if (frame.rangeLength <= 0) return kOk;
    BlockProgram& bp = st.blockProgram;
    const bool blocks = info.randomDraws <= 1 && lowerForBlocks(program, bp);
    if (!(blocks && bp.constant)) {
        int16_t code = kOk;
        if (runExpressionInParallel(program, blocks ? &bp : nullptr, frame, st, code)) {
            return code;
        }
    }
    if (!blocks) return runExpressionSampleBySample(program, frame, st);

    double* out = frame.samples + frame.firstIndex;
    if (bp.constant) {
        if (const int16_t code = classifyValue(bp.value); code != kOk) {
            return valueFailure(frame, 0, bp.value);
        }
        fillRange(out, frame.rangeLength, bp.value);
        return kOk;
    }

    double failValue = 0.0;
    const int32_t failed =
        runBlocks(bp, frame, 0, frame.rangeLength, BlockScratch{st.blocks, st.blockRandom},
                  st.randomState, true, failValue);
    if (failed < frame.rangeLength) return valueFailure(frame, failed, failValue);
    return kOk;
}

}  // namespace exprgen::detail
