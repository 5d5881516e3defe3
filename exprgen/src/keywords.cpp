#include "keywords.h"

#include <array>
#include <cstring>

namespace exprgen::detail {

namespace {

// Order matters: the first row whose name is a prefix of the text wins, so "integ" must come
// before "int" and "tan" before the variable "t". The rows "PI", "Pushkonst", "Pushvar" and
// "sign change" never match the lower-cased, blank-free text; "add" to "div" match but are
// rejected by the compiler (they take no argument list and are no operands). They double as
// the names of the instructions.
constexpr std::array<KeywordEntry, 42> kKeywords{{
    {"abs", Op::Abs, kKindUnary, 6},
    {"cos", Op::Cos, kKindUnary, 7},
    {"diff", Op::Diff, kKindRangeOperator, 8},
    {"exp", Op::Exp, kKindUnary, 4},
    {"integ", Op::Integ, kKindRangeOperator, 11},
    {"int", Op::Int, kKindUnary, 12},
    {"k0", Op::Pushkonst, kKindOperand, 40},
    {"k1", Op::Pushkonst, kKindOperand, 40},
    {"k2", Op::Pushkonst, kKindOperand, 40},
    {"k3", Op::Pushkonst, kKindOperand, 40},
    {"k4", Op::Pushkonst, kKindOperand, 40},
    {"k5", Op::Pushkonst, kKindOperand, 40},
    {"k6", Op::Pushkonst, kKindOperand, 40},
    {"k7", Op::Pushkonst, kKindOperand, 40},
    {"k8", Op::Pushkonst, kKindOperand, 40},
    {"k9", Op::Pushkonst, kKindOperand, 40},
    {"log", Op::Log, kKindUnary, 13},
    {"ln", Op::Ln, kKindUnary, 15},
    {"max", Op::Max, kKindBinary, 16},
    {"min", Op::Min, kKindBinary, 17},
    {"norm", Op::Norm, kKindRangeOperator, 18},
    {"pow", Op::Pow, kKindBinary, 19},
    {"PI", Op::Pi, kKindOperand, 20},
    {"pi", Op::Pi, kKindOperand, 21},
    {"rnd", Op::Rnd, kKindRandom, 24},
    {"round", Op::Round, kKindUnary, 25},
    {"sin", Op::Sin, kKindUnary, 27},
    {"sqrt", Op::Sqrt, kKindUnary, 28},
    {"tan", Op::Tan, kKindUnary, 30},
    {"t", Op::VarT, kKindOperand, 31},
    {"u", Op::VarU, kKindOperand, 32},
    {"v", Op::VarV, kKindOperand, 33},
    {"w", Op::VarW, kKindOperand, 34},
    {"x", Op::VarX, kKindOperand, 35},
    {"add", Op::Add, kKindOperand, 36},
    {"sub", Op::Sub, kKindOperand, 37},
    {"mul", Op::Mul, kKindOperand, 38},
    {"div", Op::Div, kKindOperand, 39},
    {"Pushkonst", Op::Pushkonst, kKindOperand, 40},
    {"Pushvar", Op::Pushkonst, kKindOperand, 41},
    {"sign change", Op::Neg, kKindOperand, 42},
    {"0", Op::End, kKindOperand, 0},
}};

}  // namespace

std::span<const KeywordEntry> keywordTable() {
    return kKeywords;
}

const KeywordEntry* findKeyword(const char* text) {
    for (const KeywordEntry& entry : kKeywords) {
        if (entry.name[0] == '0') return nullptr;
        const size_t length = std::strlen(entry.name);
        if (std::strncmp(entry.name, text, length) == 0) return &entry;
    }
    return nullptr;
}

const char* operationName(Op op) {
    switch (op) {
        case Op::End:
            return "end";
        case Op::Pushkonst:
            return "Pushkonst";
        case Op::Neg:
            return "sign change";
        case Op::Pi:
            return "pi";
        case Op::Pow:
            return "pow";
        default:
            break;
    }
    for (const KeywordEntry& entry : kKeywords) {
        if (entry.operation == op) return entry.name;
    }
    return "?";
}

}  // namespace exprgen::detail
