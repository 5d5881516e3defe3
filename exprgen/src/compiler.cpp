#include "compiler.h"

#include <cmath>
#include <cstring>

#include "diagnostic.h"
#include "keywords.h"
#include "state.h"

namespace exprgen::detail {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}

// Characters allowed after an operand: there is no implicit multiplication.
bool isFollow(char c) {
    return c == '\0' || c == ')' || c == ',' || c == '+' || c == '-' || c == '*' || c == '/' ||
           c == '^';
}

// Characters of the token that starts at p, for pointing at it: a name or number, one other
// character, or nothing at the end.
int tokenLength(const char* p) {
    if (*p == '\0') return 0;
    const char* q = p;
    while (isLower(*q) || isDigit(*q) || *q == '.') ++q;
    return q == p ? 1 : static_cast<int>(q - p);
}

Op variableOf(char letter) {
    switch (letter) {
        case 't':
            return Op::VarT;
        case 'u':
            return Op::VarU;
        case 'v':
            return Op::VarV;
        case 'w':
            return Op::VarW;
        default:
            return Op::VarX;
    }
}

class Parser {
  public:
    Parser(const char* text, Instruction* program) : program_(program) {
        // The statement is blank-free already; blanks and tabs are dropped once more anyway.
        int n = 0;
        for (const char* s = text; *s != '\0'; ++s) {
            if (*s == ' ' || *s == '\t') continue;
            if (n == kCompilerTextSize - 1) {
                overlong_ = true;
                break;
            }
            text_[n++] = *s;
        }
        text_[n] = '\0';
        length_ = n;
        p_ = text_;
    }

    int16_t run(CompileInfo& info) {
        if (overlong_) return kErrSyntax;
        if (const int16_t code = statementChecks(); code != kOk) return code;
        // statement: sum. The parse stops at the end of the text or at a ")" or "," that
        // closes nothing; what follows is not examined.
        if (sum()) emit(Op::End);
        info.maxDepth = maxDepth_;
        info.randomDraws = randomDraws_;
        info.length = count_ > 0 ? count_ - 1 : 0;
        return error_;
    }

  private:
    int16_t statementChecks() const {
        if (length_ > 0) {
            int open = 0, close = 0;
            int unclosed = -1, unopened = -1;  // the last "(" left open, the first ")" too many
            for (int k = 0; k < length_; ++k) {
                if (text_[k] == '(') {
                    if (open++ == close) unclosed = k;
                } else if (text_[k] == ')') {
                    if (++close > open && unopened < 0) unopened = k;
                }
            }
            if (open > close) return noted(kErrOpenParen, unclosed, 1);
            if (close > open) return noted(kErrCloseParen, unopened, 1);
            const char first = text_[0];
            if (first == '*' || first == ',' || first == '.' || first == '/')
                return noted(kErrSyntax, 0, 1);
            const char last = text_[length_ - 1];
            if (std::strchr("*+,-./e", last) != nullptr) return noted(kErrSyntax, length_ - 1, 1);
        }
        return kOk;
    }

    static int16_t noted(int16_t code, int offset, int length) {
        noteStatementPlace(offset, length);
        return code;
    }

    bool fail(int16_t code) { return failAt(code, p_, tokenLength(p_)); }
    bool failAt(int16_t code, const char* at, int length) {
        if (error_ == kOk) {
            error_ = code;
            noteStatementPlace(static_cast<int>(at - text_), length);
        }
        return false;
    }

    bool emit(Op op, double operand = 0.0) {
        // At most one instruction per character plus the end: the store cannot fill, but a
        // full store is refused rather than overrun.
        if (count_ >= kProgramSize) return fail(kErrSyntax);
        program_[count_++] = Instruction{op, operand};
        if (op == Op::Pushkonst || (op >= Op::VarT && op <= Op::Rnd)) {
            if (++depth_ > maxDepth_) maxDepth_ = depth_;
        } else if (op >= Op::Add && op <= Op::Min) {
            --depth_;
        }
        return true;
    }

    bool follow() { return isFollow(*p_) ? true : fail(kErrSyntax); }

    // sum: product, followed by any number of ("+" or "-", product)
    bool sum() {
        if (!product()) return false;
        while (*p_ == '+' || *p_ == '-') {
            const Op op = *p_ == '+' ? Op::Add : Op::Sub;
            ++p_;
            if (!product()) return false;
            if (!emit(op)) return false;
        }
        return true;
    }

    // product: factor, followed by any number of ("*", "/" or "^", factor); "^" binds like "*"
    bool product() {
        if (!factor()) return false;
        while (*p_ == '*' || *p_ == '/' || *p_ == '^') {
            const Op op = *p_ == '*' ? Op::Mul : (*p_ == '/' ? Op::Div : Op::Pow);
            ++p_;
            if (!factor()) return false;
            if (!emit(op)) return false;
        }
        return true;
    }

    // factor: "+" factor | "-" factor | "(" sum ")" | number | name
    bool factor() {
        const char c = *p_;
        if (c == '+') {
            ++p_;
            return factor();
        }
        if (c == '-') {
            ++p_;
            return factor() && emit(Op::Neg);
        }
        if (c == '(') {
            ++p_;
            if (!sum()) return false;
            if (*p_ != ')') return fail(kErrOpenParen);
            ++p_;
            return follow();
        }
        if (isDigit(c)) return number();
        if (isLower(c)) return name();
        return fail(kErrSyntax);
    }

    // number: digit { digit | "." | "e" | sign directly after "e" }
    bool number() {
        const char* start = p_;
        int points = 0, exponents = 0;
        for (;;) {
            const char c = *p_;
            if (isDigit(c)) {
            } else if (c == '.') {
                ++points;
            } else if (c == 'e') {
                ++exponents;
            } else if ((c == '+' || c == '-') && p_ > start && p_[-1] == 'e') {
            } else {
                break;
            }
            ++p_;
        }
        const int length = static_cast<int>(p_ - start);
        if (length > kNumberMax || points > 1 || exponents > 1)
            return failAt(kErrSyntax, start, length);
        if (!emit(Op::Pushkonst, numberValue(start, length))) return false;
        return follow();
    }

    // name: the first keyword that is a prefix of the text, then what its kind requires
    bool name() {
        const char* nameStart = p_;
        const KeywordEntry* entry = findKeyword(p_);
        if (entry == nullptr) return fail(kErrUnknownName);
        const int nameLength = static_cast<int>(std::strlen(entry->name));
        p_ += nameLength;

        switch (entry->kind) {
            case kKindOperand:
                if (!follow()) return false;
                break;
            case kKindUnary:
                if (p_[0] == '(' && p_[1] == ')') return fail(kErrEmptyArgs);
                break;
            case kKindRangeOperator:
                // norm(), diff() and integ() are statements of their own; inside a larger
                // expression they have no per-sample meaning.
                return failAt(kErrSyntax, nameStart, nameLength);
            default:
                break;
        }

        if (*p_ == '(') {
            ++p_;
            if (entry->kind == kKindRandom) return randomCall();
            return call(*entry);
        }

        // An operand: the first letter decides.
        switch (nameStart[0]) {
            case 'k':
                return emit(Op::Pushkonst, state().k[nameStart[1] - '0']);
            case 'p':
                return entry->operation == Op::Pi ? emit(Op::Pi)
                                                  : failAt(kErrNeedsArgs, nameStart, nameLength);
            case 't':
            case 'u':
            case 'v':
            case 'w':
            case 'x':
                p_ = nameStart + 1;
                return follow() && emit(variableOf(nameStart[0]));
            default:
                return failAt(kErrNeedsArgs, nameStart, nameLength);
        }
    }

    // call: "(" sum { "," sum } ")", with exactly the arguments the function takes
    bool call(const KeywordEntry& entry) {
        int arguments = 0;
        for (;;) {
            if (!sum()) return false;
            ++arguments;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == ')') {
                ++p_;
                break;
            }
            return fail(kErrOpenParen);
        }
        // Counting the arguments keeps the stack balanced: sin(1,2), max(1) and pow(2) are
        // refused instead of leaving a value behind or reading below the base.
        const int expected = entry.kind == kKindBinary ? 2 : 1;
        if (arguments != expected) return fail(kErrSyntax);
        return follow() && emit(entry.operation);
    }

    // rnd "(" [seed] ")": the seed is a plain number from 0 to 16777215; none means 1.
    bool randomCall() {
        if (*p_ == ')') {
            state().randomState = 1.0;
        } else {
            const char* start = p_;
            int points = 0, exponents = 0;
            while (isDigit(*p_) || *p_ == '.' || *p_ == 'e') {
                points += *p_ == '.';
                exponents += *p_ == 'e';
                ++p_;
            }
            const int length = static_cast<int>(p_ - start);
            if (*p_ != ')' || length > kSeedMax || points > 1 || exponents > 1) {
                return fail(kErrSeed);
            }
            const double seed = numberValue(start, length);
            if (!(seed >= 0.0 && seed <= 16777215.0)) return fail(kErrSeed);
            state().randomState = seed;
        }
        ++p_;  // the ")"
        if (!follow()) return false;
        ++randomDraws_;
        return emit(Op::Rnd);
    }

    char text_[kCompilerTextSize]{};
    int length_ = 0;
    bool overlong_ = false;
    const char* p_ = nullptr;
    Instruction* program_;
    int count_ = 0;
    int depth_ = 0;
    int maxDepth_ = 0;
    int randomDraws_ = 0;
    int16_t error_ = kOk;
};

}  // namespace

double numberValue(const char* chars, int length) {
    double mantissa = 0.0;
    long exponent = 0;
    int k = 0;
    bool fraction = false;
    for (; k < length && chars[k] != 'e'; ++k) {
        if (isDigit(chars[k])) {
            mantissa = mantissa * 10.0 + (chars[k] - '0');
            if (fraction) --exponent;
        } else if (chars[k] == '.') {
            fraction = true;
        }
    }
    if (k < length) {  // the "e"
        ++k;
        bool negative = false;
        if (k < length && (chars[k] == '+' || chars[k] == '-')) negative = chars[k++] == '-';
        long value = 0;
        // Saturated: past a few hundred steps the product is 0 or infinite anyway.
        for (; k < length && isDigit(chars[k]); ++k) {
            if (value < 100000) value = value * 10 + (chars[k] - '0');
        }
        exponent += negative ? -value : value;
    }
    for (; exponent > 0; --exponent) {
        mantissa *= 10.0;
        if (mantissa == 0.0 || std::isinf(mantissa)) break;
    }
    for (; exponent < 0; ++exponent) {
        mantissa *= 0.1;
        if (mantissa == 0.0) break;
    }
    return mantissa;
}

int16_t compileStatement(const char* text, Instruction* program, CompileInfo& info) {
    info = CompileInfo{};
    Parser parser(text, program);
    return parser.run(info);
}

}  // namespace exprgen::detail
