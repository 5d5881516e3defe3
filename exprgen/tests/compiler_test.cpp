// The compiler: statement checks, grammar, numbers, names, seeds, folding and the listings.
#include "compiler.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "folding.h"
#include "keywords.h"
#include "program_dump.h"
#include "state.h"
#include "test_support.h"

namespace exprgen::test {
namespace {

using detail::CompileInfo;
using detail::Instruction;

// Hands the text straight to the compiler without cleaning it, so rows are written in lower case
// and without blanks. A seed set by rnd stays in the engine state afterwards, which
// SeedIsSetWhileCompiling relies on.
int16_t compileCode(const std::string& text) {
    Instruction program[detail::kProgramSize];
    CompileInfo info;
    return detail::compileStatement(text.c_str(), program, info);
}

// Goes through dumpStatement, so blanks and capitals are accepted and the program is folded. On a
// compile error the result is empty and the EXPECT names the statement. The random state is put
// back, so this helper cannot show what a seed did.
std::string listing(const std::string& text) {
    std::string out;
    const int16_t code = detail::dumpStatement(text.c_str(), out);
    EXPECT_EQ(code, 0) << text;
    return out;
}

struct CodeCase {
    const char* text;
    int16_t code;
};

// Printed in the parameter listing and in failures.
void PrintTo(const CodeCase& c, std::ostream* os) {
    *os << shortText(c.text) << " -> code " << c.code;
}

class CompileCodes : public EngineTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(CompileCodes, Table) {
    EXPECT_EQ(compileCode(GetParam().text), GetParam().code);
}

// Several rows sit on either side of a limit: a number of 31 characters passes and one of 32 gives
// 9921 (kNumberMax), and seed 16777215, which is 2^24 - 1, passes while 16777216 gives 9923. The
// text 1)+(2 returns 0 because its parentheses balance in number; the listing table shows that
// just the 1 is compiled. Similar names can differ: a bare sin gives 9927 but a bare tan 9921.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompileCodes,
    ::testing::Values(
        // statement-level checks
        CodeCase{"(", 9924}, CodeCase{")", 9925}, CodeCase{"((1)", 9924}, CodeCase{"(1))", 9925},
        CodeCase{"*2", 9921}, CodeCase{",2", 9921}, CodeCase{".5", 9921}, CodeCase{"/2", 9921},
        CodeCase{"2*", 9921}, CodeCase{"2+", 9921}, CodeCase{"2,", 9921}, CodeCase{"2-", 9921},
        CodeCase{"2.", 9921}, CodeCase{"2/", 9921}, CodeCase{"2e", 9921}, CodeCase{"", 9921},
        // factors and the follow rule
        CodeCase{"2^", 9921}, CodeCase{"()", 9921}, CodeCase{"(1,2)", 9924},
        CodeCase{"1+(2,3)", 9924}, CodeCase{"2pi", 9921}, CodeCase{"2(3)", 9921},
        CodeCase{"sin(w)x", 9921}, CodeCase{"pi(2)", 9921}, CodeCase{"k12", 9921},
        CodeCase{"tt", 9921}, CodeCase{"x2", 9921}, CodeCase{"abs(1)(2)", 9921},
        CodeCase{"1;2", 9921}, CodeCase{"1)+(2", 0}, CodeCase{"1,2", 0}, CodeCase{"--3", 0},
        CodeCase{"+-+2", 0}, CodeCase{"x=1", 9921},
        // numbers
        CodeCase{"1.5.2", 9921}, CodeCase{"1e2e3", 9921}, CodeCase{"1e-5.5", 0},
        CodeCase{"1.e5", 0}, CodeCase{"1234567890123456789012345678901", 0},
        CodeCase{"12345678901234567890123456789012", 9921}, CodeCase{"2exp(1)", 9921},
        // names
        CodeCase{"sin()", 9922}, CodeCase{"max()", 9921}, CodeCase{"sin", 9927},
        CodeCase{"pow", 9927}, CodeCase{"max", 9927}, CodeCase{"rnd", 9927},
        CodeCase{"round", 9927}, CodeCase{"tan", 9921}, CodeCase{"ran(1)", 9928},
        CodeCase{"gran(1)", 9928}, CodeCase{"q", 9928}, CodeCase{"e+1", 9928},
        CodeCase{"integ(x)", 9921}, CodeCase{"int(x)", 0}, CodeCase{"diff", 9921},
        CodeCase{"norm(1)", 9921}, CodeCase{"add", 9927}, CodeCase{"add(1)", 9921},
        CodeCase{"div", 9927}, CodeCase{"sin)(", 9927}, CodeCase{"pushkonst", 9928},
        // argument counts are checked: the stack stays balanced
        CodeCase{"sin(1,2)", 9921}, CodeCase{"max(1)", 9921}, CodeCase{"pow(2)", 9921},
        CodeCase{"min(1,2,3)", 9921}, CodeCase{"max(1,2)", 0}, CodeCase{"sin(max(1,2))", 0},
        // whole-range operators belong on lines of their own
        CodeCase{"1+diff()", 9921}, CodeCase{"norm()*2", 9921}, CodeCase{"integ()+1", 9921},
        CodeCase{"diff()", 9921},
        // seeds
        CodeCase{"rnd()", 0}, CodeCase{"rnd(5)", 0}, CodeCase{"rnd(16777215)", 0},
        CodeCase{"rnd(-1)", 9923}, CodeCase{"rnd(+1)", 9923}, CodeCase{"rnd(16777216)", 9923},
        CodeCase{"rnd(k1)", 9923}, CodeCase{"rnd(1+1)", 9923}, CodeCase{"rnd(1.2.3)", 9923},
        CodeCase{"rnd(1e5)", 0}, CodeCase{"rnd(1e-5)", 9923}, CodeCase{"rnd(5)x", 9921},
        CodeCase{"rnd(000000000000000000000000000000000000001)", 0},
        CodeCase{"rnd(0000000000000000000000000000000000000001)", 9923}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes an underscore: sin(1,2) turns into sin_1_2_.
        std::string name;
        for (const char* p = info.param.text; *p; ++p) {
            const char c = *p;
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        // The index keeps the names unique, as the framework requires: the first two rows both
        // reduce to a single underscore and become r0__ and r1__.
        std::string row = "r";
        row += std::to_string(info.index);
        row += '_';
        row += name;
        return row;
    });

struct ListingCase {
    const char* text;
    const char* expected;
};

// Printed in the parameter listing and in failures.
void PrintTo(const ListingCase& c, std::ostream* os) {
    *os << shortText(c.text);
}

class Listings : public EngineTest, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(Listings, FoldedProgram) {
    EXPECT_EQ(listing(GetParam().text), GetParam().expected);
}

// These rows fix the arithmetic as well as the layout. Powers group from the left, so 2^3^2 is 8^2
// = 64, and a sign binds tighter than a power, so -2^2 is 4. Zero over zero folds to 1, but 0/-0
// to -1. The first row holds 2 * 3.141592654 = 6.283185308, not the stored kTwoPi, 6.283185307.
// Folding is partial: pi*2 and max(1,2) keep their operators.
INSTANTIATE_TEST_SUITE_P(
    Cases, Listings,
    ::testing::Values(
        ListingCase{"sin(2*pi*x)", "Pushkonst 6.283185308\nx\nmul\nsin\nend\n"},
        ListingCase{"SIN (W)", "w\nsin\nend\n"}, ListingCase{"(1-1)/(2-2)", "Pushkonst 1\nend\n"},
        ListingCase{"(-1+1)/(2-2)", "Pushkonst 1\nend\n"},
        ListingCase{"0/-0", "Pushkonst -1\nend\n"}, ListingCase{"2*3^2", "Pushkonst 36\nend\n"},
        ListingCase{"2^3^2", "Pushkonst 64\nend\n"}, ListingCase{"-2^2", "Pushkonst 4\nend\n"},
        ListingCase{"2*-3", "Pushkonst -6\nend\n"}, ListingCase{"2--3", "Pushkonst 5\nend\n"},
        ListingCase{"--3", "Pushkonst -3\nsign change\nend\n"},
        ListingCase{"2^0.5", "Pushkonst 1.4142135623730951\nend\n"},
        ListingCase{"0.3", "Pushkonst 0.30000000000000004\nend\n"},
        ListingCase{"2.5e3", "Pushkonst 2500\nend\n"}, ListingCase{"1e2", "Pushkonst 100\nend\n"},
        ListingCase{"1)+(2", "Pushkonst 1\nend\n"},
        // no re-association: x+1+5 keeps both additions
        ListingCase{"x+1+5", "x\nPushkonst 1\nadd\nPushkonst 5\nadd\nend\n"},
        ListingCase{"1+2+x", "Pushkonst 3\nx\nadd\nend\n"},
        ListingCase{"pi*2", "pi\nPushkonst 2\nmul\nend\n"},
        ListingCase{"max(1,2)", "Pushkonst 1\nPushkonst 2\nmax\nend\n"},
        ListingCase{"-t/k1", "t\nsign change\nPushkonst 0\ndiv\nend\n"},
        ListingCase{"v*2+0.1", "v\nPushkonst 2\nmul\nPushkonst 0.1\nadd\nend\n"},
        ListingCase{"round(8*x)/8", "Pushkonst 8\nx\nmul\nround\nPushkonst 8\ndiv\nend\n"},
        ListingCase{"rnd(5)+rnd()", "rnd\nrnd\nadd\nend\n"},
        ListingCase{"u-sqrt(abs(x))", "u\nx\nabs\nsqrt\nsub\nend\n"},
        ListingCase{"cos(t)*tan(t)+exp(t)+log(t)+ln(t)+int(t)+min(t,pow(t,t))",
                    "t\ncos\nt\ntan\nmul\nt\nexp\nadd\nt\nlog\nadd\nt\nln\nadd\nt\nint\nadd\nt\n"
                    "t\nt\npow\nmin\nadd\nend\n"}),
    [](const auto& info) {
        std::string row = "r";
        row += std::to_string(info.index);
        return row;
    });

using Compiler = EngineTest;

// The program holds the constant's value and not its name, so k has to be set before the statement
// is compiled.
TEST_F(Compiler, ConstantsAreReadWhenCompiled) {
    detail::state().k[1] = 3.0;
    EXPECT_EQ(listing("k1*x"), "Pushkonst 3\nx\nmul\nend\n");
    detail::state().k[9] = -0.25;
    EXPECT_EQ(listing("k9"), "Pushkonst -0.25\nend\n");
}

// Each check starts from the state the one before it left, so their order matters. They use
// compileCode because listing would restore the random state. Starting at 77 shows that rnd()
// writes its own seed, 1.
TEST_F(Compiler, SeedIsSetWhileCompiling) {
    detail::EngineState& st = detail::state();
    st.randomState = 77.0;
    EXPECT_EQ(compileCode("rnd()"), 0);
    EXPECT_EQ(st.randomState, 1.0);
    EXPECT_EQ(compileCode("rnd(5)"), 0);
    EXPECT_EQ(st.randomState, 5.0);
    EXPECT_EQ(compileCode("rnd(2.5)"), 0);
    EXPECT_EQ(st.randomState, 2.5);
    // The seed written last applies to every use of the statement.
    EXPECT_EQ(compileCode("rnd(3)+rnd(9)"), 0);
    EXPECT_EQ(st.randomState, 9.0);
    // Set even when a later part of the statement fails.
    EXPECT_EQ(compileCode("rnd(4)+sin()"), 9922);
    EXPECT_EQ(st.randomState, 4.0);
    // A refused seed leaves the state alone.
    EXPECT_EQ(compileCode("rnd(16777216)"), 9923);
    EXPECT_EQ(st.randomState, 4.0);
}

TEST_F(Compiler, CountsDepthAndDraws) {
    Instruction program[detail::kProgramSize];
    CompileInfo info;
    ASSERT_EQ(detail::compileStatement("1+(2*(3-rnd(1)))", program, info), 0);
    // Four operands (1, 2, 3 and rnd) are pushed before the first operator runs, hence depth 4.
    // With sub, mul and add they make length 7; the end instruction is not counted.
    EXPECT_EQ(info.maxDepth, 4);
    EXPECT_EQ(info.randomDraws, 1);
    EXPECT_EQ(info.length, 7);
}

// Values are compared bit by bit because the digits are taken as a whole number and then
// multiplied by 0.1 or 10 one step at a time, each step with its own rounding.
TEST_F(Compiler, NumberValues) {
    const auto value = [](const char* s) {
        return detail::numberValue(s, static_cast<int>(std::strlen(s)));
    };
    EXPECT_EQ(bits(value("0.5")), bits(5 * 0.1));
    EXPECT_EQ(bits(value("0.3")), bits(3 * 0.1));  // not the nearest double to 0.3
    EXPECT_NE(bits(value("0.3")), bits(0.3));
    // Decimals and exponent are netted first: 25 with one decimal and exponent 3 leaves two steps
    // of 10.
    EXPECT_EQ(bits(value("2.5e3")), bits(25.0 * 10 * 10));
    EXPECT_EQ(bits(value("1e-5.5")), bits(1.0 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1));
    EXPECT_EQ(bits(value("1.25e-1")), bits(125.0 * 0.1 * 0.1 * 0.1));
    // An exponent without digits counts as 0 here, although compileStatement refuses 2e with 9921.
    EXPECT_EQ(value("1e"), 1.0);
    EXPECT_EQ(value("1e+"), 1.0);
    EXPECT_EQ(value("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(value("1e-400"), 0.0);
    // An exponent too long for an int must still settle at a limit. Zero stays 0.0 and does not
    // become the NaN of zero times infinity.
    EXPECT_EQ(value("0e99999999999999999999999999"), 0.0);
    EXPECT_EQ(value("5e99999999999999999999999999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(value("5e-99999999999999999999999999"), 0.0);
}

// The whole table is compared, so adding, removing or moving an entry fails here. Where one name
// begins with another, the longer stands first: integ before int, tan before t.
TEST_F(Compiler, KeywordOrderIsLocked) {
    const std::vector<std::string> expected = {
        "abs",  "cos", "diff",      "exp",     "integ",       "int", "k0",  "k1",    "k2",
        "k3",   "k4",  "k5",        "k6",      "k7",          "k8",  "k9",  "log",   "ln",
        "max",  "min", "norm",      "pow",     "PI",          "pi",  "rnd", "round", "sin",
        "sqrt", "tan", "t",         "u",       "v",           "w",   "x",   "add",   "sub",
        "mul",  "div", "Pushkonst", "Pushvar", "sign change", "0"};
    std::vector<std::string> names;
    for (const auto& e : detail::keywordTable()) names.emplace_back(e.name);
    EXPECT_EQ(names, expected);

    const auto match = [](const char* text) {
        const detail::KeywordEntry* e = detail::findKeyword(text);
        return e != nullptr ? std::string(e->name) : std::string("none");
    };
    // The pairs that a reordering would break.
    EXPECT_EQ(match("integ()"), "integ");
    EXPECT_EQ(match("int(x)"), "int");
    EXPECT_EQ(match("tan(x)"), "tan");
    EXPECT_EQ(match("t*2"), "t");
    EXPECT_EQ(match("round(x)"), "round");
    EXPECT_EQ(match("rnd()"), "rnd");
    EXPECT_EQ(match("ln(x)"), "ln");
    EXPECT_EQ(match("pi"), "pi");
    // The 2 is left over after k1 matches, which is why the code table expects 9921 for k12.
    EXPECT_EQ(match("k12"), "k1");
    EXPECT_EQ(match("gran"), "none");
}

}  // namespace
}  // namespace exprgen::test
