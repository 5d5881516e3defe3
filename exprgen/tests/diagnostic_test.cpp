// arbGetEquationDiagnostic: the place of the calling thread's last equation error, in the line as
// given, and the failing sample of a value error; the equation call itself is not changed by it.
#include <cmath>
#include <cstddef>
#include <ostream>
#include <string>
#include <thread>

#include "test_support.h"

namespace exprgen::test {
namespace {

// Runs equations, nearly all of them failing, and reads the record back through
// arbGetEquationDiagnostic. PlaceTable checks where in the typed line the error sits, ValueTable
// which sample failed and with what value, and the last test that threads do not see each other's
// errors. The record describes the latest equation call of the asking thread, so it has to be read
// before that thread runs another equation. Its five int32 take 20 bytes and the double 8, with no
// padding between them.
static_assert(sizeof(EquationDiagnostic) == 28, "the record is packed");
static_assert(offsetof(EquationDiagnostic, value) == 20, "the value follows five int32");

EquationDiagnostic lastDiagnostic() {
    EquationDiagnostic d{};
    EXPECT_EQ(arbGetEquationDiagnostic(&d), 0);
    return d;
}

struct PlaceCase {
    const char* name;
    const char* text;
    int32_t error, line, column, length;
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

class PlaceTable : public EngineTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(PlaceTable, ColumnAndLengthInTheLineAsGiven) {
    const PlaceCase& c = GetParam();
    Waveform wave(100);
    const Result r = runEquation(c.text, wave);
    const EquationDiagnostic d = lastDiagnostic();
    EXPECT_EQ(d.error, r.error);
    EXPECT_EQ(d.error, c.error);
    EXPECT_EQ(d.line, c.line);
    EXPECT_EQ(d.column, c.column);
    EXPECT_EQ(d.length, c.length);
    // lastDiagnostic zero-fills the record first, so -1 has to come from the call itself. It marks
    // an outcome without a failing sample, success included.
    EXPECT_EQ(d.sampleIndex, -1);
}

// Columns count from 1 and include blanks: in sin(w)+nosuch seven characters precede the name,
// hence column 8, length 6. A reversed range marks both values, here 1ms,0. An overlong line marks
// just the excess: 67 characters against a limit of 60 give column 61, length 7. Column 0 means no
// place, and success reports the line feeds plus 3 as its line.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceTable,
    ::testing::Values(
        PlaceCase{"unknownName", "range(0,1us)\nsin(w)+nosuch", 9928, 2, 8, 6},
        PlaceCase{"blanksCount", "range(0,1us)\n  sin(w) +  nosuch # note", 9928, 2, 13, 6},
        PlaceCase{"prefixName", "range(0,1us)\nsinn(w)", 9927, 2, 1, 3},
        PlaceCase{"rangeOrder", "range(1ms,0)\n1", 9920, 1, 7, 5},
        PlaceCase{"rangeUnit", "range(0,1xs)\n1", 9920, 1, 9, 3},
        PlaceCase{"rangeFirstValue", "range(1xs,2us)\n1", 9920, 1, 7, 3},
        PlaceCase{"noRange", "sin(w)", 9920, 1, 0, 0},
        PlaceCase{"unclosed", "range(0,10us)\n1+(2*(3)", 9924, 2, 3, 1},
        PlaceCase{"unopened", "range(0,10us)\n1)+2", 9925, 2, 2, 1},
        PlaceCase{"afterAssignment", "range(0,10us)\nk1 = 2 x", 9921, 2, 8, 1},
        PlaceCase{"badAssignment", "range(0,10us)\nkk=1", 9921, 2, 1, 3},
        PlaceCase{"extent", "range(0,1ms)\n1", 10004, 1, 1, 12},
        PlaceCase{
            "longLine",
            "range(0,10us)\n1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1\n1",
            10003, 2, 61, 7},
        PlaceCase{"longLastLine",
                  "range(0,10us)\n1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1",
                  10003, 2, 59, 1},
        PlaceCase{"success", "range(0,10us)\n0.5", 0, 4, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct ValueCase {
    const char* name;
    const char* text;
    int32_t error, sampleIndex;
    double value;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

class ValueTable : public EngineTest, public ::testing::WithParamInterface<ValueCase> {};

// Both machines: a constant (one value for the range), a per-sample expression, and more than
// one rnd per sample, which runs sample by sample.
TEST_P(ValueTable, FailingSampleAndValue) {
    const ValueCase& c = GetParam();
    Waveform wave(100);
    const Result r = runEquation(c.text, wave);
    ASSERT_EQ(r.error, c.error);
    const EquationDiagnostic d = lastDiagnostic();
    EXPECT_EQ(d.error, c.error);
    EXPECT_EQ(d.sampleIndex, c.sampleIndex);
    // NaN is not near any number, itself included, so it needs its own check.
    if (c.error == 2000) {
        EXPECT_TRUE(std::isnan(d.value));
    } else {
        EXPECT_NEAR(d.value, c.value, 1e-9);
    }
    EXPECT_EQ(d.column, 1);
}

// The index counts from the start of the array, not of the range: over 20us to 90us x is i/70, so
// x*100 reaches 50 at i = 35, which is sample 55.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueTable,
    ::testing::Values(ValueCase{"constant", "range(3us,9us)\n60", 2002, 3, 60.0},
                      ValueCase{"perSample", "range(0,10us)\nt*1e7", 2002, 6, 60.0},
                      ValueCase{"later", "range(0,90us)\nt*1e7-1e2", 2003, 0, -100.0},
                      ValueCase{"offsetRange", "range(20us,90us)\nx*100", 2002, 55, 50.0},
                      ValueCase{"sampleBySample", "range(0,10us)\nrnd(1)*0+rnd(2)*0+t*1e7", 2002, 6,
                                60.0},
                      ValueCase{"nan", "range(0,10us)\nsqrt(x-0.5)", 2000, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, DiagnosticBelongsToTheCallingThread) {
    Waveform wave(100);
    runEquation("range(0,1us)\nsin(w)+nosuch", wave);
    EquationDiagnostic other{};
    // The join makes it certain that the other thread has finished writing before the record is
    // read.
    std::thread([&] { arbGetEquationDiagnostic(&other); }).join();
    EXPECT_EQ(other.error, 0);  // that thread made no call
    // The record was zeroed, so -1 proves that it is filled even for a thread without any equation
    // call.
    EXPECT_EQ(other.sampleIndex, -1);
    EXPECT_EQ(lastDiagnostic().error, 9928);
    EXPECT_EQ(arbGetEquationDiagnostic(nullptr), 1);
}

}  // namespace
}  // namespace exprgen::test
