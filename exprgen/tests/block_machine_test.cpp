// The block machine against the plain sample-by-sample loop, and the folded program against the
// unfolded one: every written double, the error code and the random state must agree.
#include <cmath>
#include <string>
#include <vector>

#include "compiler.h"
#include "folding.h"
#include "machine.h"
#include "mathlib/libm.h"
#include "state.h"
#include "test_support.h"

namespace exprgen::test {
namespace {

enum class Way { Blocks, SampleBySample, Unfolded };

struct Outcome {
    std::vector<double> samples;
    int16_t code = -1;
    double randomState = 0.0;
};

Outcome runStatement(const std::string& statement, int first, int length, Way way) {
    detail::resetStateForTesting();
    detail::EngineState& st = detail::state();
    st.k[1] = 0.37;
    st.randomState = 11.0;

    const int count = first + length + 5;
    Outcome out;
    out.samples.resize(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) out.samples[k] = wkm::sin(k * 0.013) * k / 40.0;

    detail::Instruction program[detail::kProgramSize];
    detail::Instruction scratch[detail::kProgramSize];
    detail::CompileInfo info;
    EXPECT_EQ(detail::compileStatement(statement.c_str(), program, info), 0) << statement;
    if (way != Way::Unfolded) detail::foldConstants(program, scratch);

    detail::RangeFrame frame;
    frame.firstIndex = first;
    frame.rangeLength = length;
    frame.period = 1.0 / 1.0e6;
    frame.step = 1.0 / static_cast<double>(length);
    frame.sampleCount = count;
    frame.samples = out.samples.data();
    out.code = way == Way::Blocks ? detail::runExpression(program, info, frame, st)
                                  : detail::runExpressionSampleBySample(program, frame, st);
    out.randomState = st.randomState;
    return out;
}

const char* const kStatements[] = {
    // the benchmark workloads
    "sin(w)", "0.5*sin(3*w)+0.25*cos(7*w)", "exp(-t/k1)*sin(10*w)", "v*2+0.1",
    "max(min(4*x-2,1),-1)", "round(8*x)/8",
    // every kind of operand on either side of every operator
    "x*t", "t*x", "u*1000-v", "v-u*1000", "w*x", "1-x", "2/(x+1)", "x/2", "pow(x,v)", "v^2", "2^x",
    "x^v", "max(v,x)", "min(x,v)", "max(0.5,x)", "min(t*1e5,0.5)", "v+v", "w-w", "t+u+v+w+x",
    "x*x*x*x-x*x+x", "((((x+1)*2-3)/4+5)*6-7)/8", "1+(2*(3+(4*(5+x))))", "(1+x)*(2+v)-(3+t)/(4+w)",
    "-x", "--x", "-v", "abs(v)", "sqrt(x)", "ln(x+1)", "log(x+1)", "tan(x)", "exp(v)/10",
    "int(x*7-3)", "round(v*3)", "int(x*1e10)/1e10",
    // constants: alone, folded, computed once for the whole range
    "0.25", "-0.25", "pi", "k1", "sin(1)*x", "max(1,2)*x", "min(x,sqrt(2))", "pi*x", "x*pi",
    "-(2)*x", "abs(-3)+x", "x+1+5",
    // two zeros: +1 or -1 at the first sample or at every sample
    "w/w", "sin(w)/w", "(-t)/t", "(x-x)/(t-t)", "x/-x",
    // random source, one draw per sample
    "rnd(3)*0.5+x", "x+rnd(3)", "rnd()", "v*rnd(5)",
    // values that fail part way: NaN, infinity, too high, too low
    "sqrt(x-0.5)", "sqrt(0.5-x)", "1/(x-0.5)", "v*100", "-v*100", "x*60", "rnd(4)*150", "ln(0.5-x)",
    "max(sqrt(0.5-x),x)", "50", "-50",
    // more than one draw per sample: the sample-by-sample order
    "rnd(5)+rnd(5)", "rnd(2)*100+rnd()*100"};

struct Shape {
    int first, length;
};
const Shape kShapes[] = {{0, 1}, {3, 2}, {0, 255}, {1, 256}, {7, 257}, {3, 1000}, {0, 4099}};

class BlockAgreement : public EngineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BlockAgreement, BitForBit) {
    const std::string statement = GetParam();
    for (const Shape& shape : kShapes) {
        const Outcome reference =
            runStatement(statement, shape.first, shape.length, Way::SampleBySample);
        for (Way way : {Way::Blocks, Way::Unfolded}) {
            const Outcome got = runStatement(statement, shape.first, shape.length, way);
            const char* name = way == Way::Blocks ? "blocks" : "unfolded";
            EXPECT_EQ(got.code, reference.code)
                << statement << " " << name << " n=" << shape.length;
            EXPECT_EQ(bits(got.randomState), bits(reference.randomState))
                << statement << " " << name << " n=" << shape.length;
            for (size_t k = 0; k < reference.samples.size(); ++k) {
                ASSERT_EQ(bits(got.samples[k]), bits(reference.samples[k]))
                    << statement << " " << name << " n=" << shape.length << " sample " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Statements, BlockAgreement, ::testing::ValuesIn(kStatements),
                         [](const auto& info) {
                             std::string row = "r";
                             row += std::to_string(info.index);
                             return row;
                         });

TEST_F(EngineTest, SomeRowsReallyFailPartWay) {
    // Guards the table above: these rows fail past the first block, not at sample 0.
    const auto initial = [](int k) { return wkm::sin(k * 0.013) * k / 40.0; };
    for (const char* statement : {"1/(x-0.5)", "sqrt(0.5-x)", "x*60", "rnd(4)*150"}) {
        const Outcome o = runStatement(statement, 3, 1000, Way::Blocks);
        EXPECT_NE(o.code, 0) << statement;
        if (std::string(statement) != "rnd(4)*150") {
            EXPECT_NE(bits(o.samples[3 + 300]), bits(initial(3 + 300))) << statement;
        }
        EXPECT_EQ(bits(o.samples[3 + 999]), bits(initial(3 + 999))) << statement;
    }
}

}  // namespace
}  // namespace exprgen::test
