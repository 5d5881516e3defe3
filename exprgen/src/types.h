// The records that carry a statement through the engine, the operation codes of a program and
// the stored constants of the equation language.
#pragma once

#include <cstdint>

namespace exprgen::detail {

// Stored decimal constants: the equations compute with these values, not the exact ones.
inline constexpr double kPi = 3.141592654;
inline constexpr double kTwoPi = 6.283185307;
inline constexpr double kRandomScale = 0.3333333;
inline constexpr double kTwoPowMinus24 = 5.9604644775390625e-08;
inline constexpr double kValueLimit = 50.0;  // |sample| must stay below this

// Fixed sizes of the text layout and the stores.
inline constexpr int kLineSlots = 100;
inline constexpr int kLineSlotSize = 80;
inline constexpr int kLineMax = 60;  // characters of a line ended by a line feed
inline constexpr int kProgramSize = 256;
inline constexpr int kStackSize = 100;
inline constexpr int kCompilerTextSize = 84;
inline constexpr int kNumberMax = 31;  // characters of a number literal
inline constexpr int kSeedMax = 39;    // characters of a seed of rnd

// Error codes (the public header has the same values for hosts).
enum ErrorCode : int16_t {
    kOk = 0,
    kErrNaN = 2000,
    kErrInfinite = 2001,
    kErrTooHigh = 2002,
    kErrTooLow = 2003,
    kErrRange = 9920,
    kErrSyntax = 9921,
    kErrEmptyArgs = 9922,
    kErrSeed = 9923,
    kErrOpenParen = 9924,
    kErrCloseParen = 9925,
    kErrNeedsArgs = 9927,
    kErrUnknownName = 9928,
};
inline constexpr int32_t kErrEmptyText = 10001;
inline constexpr int32_t kErrTooManyLines = 10002;
inline constexpr int32_t kErrLineTooLong = 10003;
inline constexpr int32_t kErrExtent = 10004;

// What an instruction does. End closes a program. Diff, Integ and Norm stand for the
// whole-range operators in the keyword table; the compiler never emits them.
enum class Op : uint8_t {
    End,
    Pushkonst,
    VarT,
    VarU,
    VarV,
    VarW,
    VarX,
    Pi,
    Rnd,
    Neg,
    Abs,
    Sin,
    Cos,
    Tan,
    Sqrt,
    Exp,
    Log,
    Ln,
    Int,
    Round,
    Add,
    Sub,
    Mul,
    Div,
    Pow,
    Max,
    Min,
    Diff,
    Integ,
    Norm,
};

struct Instruction {
    Op operation = Op::End;
    double operand = 0.0;  // read by Pushkonst only
};

// Kinds of keyword.
enum KeywordKind : uint16_t {
    kKindOperand = 0,
    kKindUnary = 1,
    kKindRangeOperator = 2,
    kKindRandom = 3,
    kKindBinary = 4,
};

struct KeywordEntry {
    const char* name;
    Op operation;
    uint16_t kind;
    uint16_t code;  // entry number; nothing reads it
};

// One statement on its way from the run pass to the compiler, machine and range operators.
struct StatementContext {
    const char* text;  // cleaned, lower-cased, at most 60 characters
    double rangeStart;
    double rangeEnd;
    double clock;
    int32_t sampleCount;
    double* samples;
    int32_t* marker1;
    int32_t* marker2;
    int16_t error;
};

// The current range as sample indexes, with the reciprocals the variables use.
struct RangeFrame {
    int32_t firstIndex = 0;
    int32_t rangeLength = 0;
    double period = 0.0;  // 1.0 / clock
    double step = 0.0;    // 1.0 / rangeLength
    int32_t sampleCount = 0;
    double* samples = nullptr;
};

}  // namespace exprgen::detail
