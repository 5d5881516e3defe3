// arbCalcScalar and arbCalcWfm: the four operations in their stated operand order, the
// reciprocal of the scalar division, and the substitute for a zero divisor.
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace shapegen::test {
namespace {

using V = std::vector<double>;

V firstValues() {
    return {0.7, -1.3, 2.9, 1e-3, 5.0, -0.25, 3.3, 8.0, 0.1, -7.5};
}

struct ScalarRow {
    const char* name;
    int32_t op;
    double scalar;
    int32_t start, end;
};

// Printed in the parameter listing and in failures.
void PrintTo(const ScalarRow& c, std::ostream* os) {
    *os << c.name << ": op " << c.op << " by " << c.scalar << " over " << c.start << ".." << c.end;
}

constexpr ScalarRow kScalarRows[] = {
    {"Add", 0, 0.3, 2, 7},       {"Subtract", 1, 0.3, 0, 9},     {"Multiply", 2, -1.7, 4, 4},
    {"Divide", 3, 3.0, 1, 8},    {"DivideSmall", 3, 1e-5, 0, 9}, {"Unknown", 7, 2.0, 0, 9},
    {"Negative", -1, 2.0, 0, 9}, {"Empty", 0, 1.0, 6, 5},
};

class Scalar : public ::testing::TestWithParam<ScalarRow> {};

TEST_P(Scalar, OperatesOnTheRange) {
    const ScalarRow r = GetParam();
    V expected = firstValues();
    for (int i = r.start; i <= r.end; ++i) {
        double& x = expected[size_t(i)];
        switch (r.op) {
            case 0:
                x = r.scalar + x;
                break;
            case 1:
                x = x - r.scalar;
                break;
            case 2:
                x = r.scalar * x;
                break;
            case 3:
                x = x * (1 / r.scalar);
                break;
            default:
                break;
        }
    }
    GuardedArray a(firstValues());
    EXPECT_EQ(arbCalcScalar(r.op, a.data(), r.scalar, r.start, r.end), 0);
    EXPECT_TRUE(sameSamples(expected, a.contents()));
    EXPECT_TRUE(a.guardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Arithmetic, Scalar, ::testing::ValuesIn(kScalarRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScalarDivide, MultipliesByTheReciprocal) {
    // 5 * (1 / 3) and 5 / 3 differ in the last bit; the reciprocal form is the documented one.
    ASSERT_NE(5.0 * (1 / 3.0), 5.0 / 3.0);
    double a[1] = {5.0};
    arbCalcScalar(SHAPEGEN_OP_DIVIDE, a, 3.0, 0, 0);
    EXPECT_TRUE(sameBits(a[0], 5.0 * (1 / 3.0)));
}

TEST(ScalarDivide, ZeroIsRefused) {
    GuardedArray a(firstValues());
    EXPECT_EQ(arbCalcScalar(SHAPEGEN_OP_DIVIDE, a.data(), 0.0, 0, 9), 1);
    EXPECT_EQ(arbCalcScalar(SHAPEGEN_OP_DIVIDE, a.data(), -0.0, 0, 9), 1);
    EXPECT_TRUE(sameSamples(firstValues(), a.contents()));
}

// Literal restatement of the waveform division with its neighbour search.
V referenceDivide(V a, const V& b, int start, int end, int32_t* result) {
    const int n = end - start + 1;
    *result = 0;
    for (int k = 0; k < n; ++k) {
        double& x = a[size_t(start + k)];
        if (b[size_t(k)] != 0) {
            x = x / b[size_t(k)];
            continue;
        }
        *result = 1;
        int lo = k, hi = k;
        while (lo > 0) {
            --lo;
            if (b[size_t(lo)] != 0) break;
        }
        while (hi < n - 1) {
            ++hi;
            if (b[size_t(hi)] != 0) break;
        }
        const bool hasLo = b[size_t(lo)] != 0, hasHi = b[size_t(hi)] != 0;
        double c = 0;
        if (hasLo && hasHi) {
            c = k - lo < hi - k ? b[size_t(lo)] : b[size_t(hi)];
        } else if (hasLo) {
            c = b[size_t(lo)];
        } else if (hasHi) {
            c = b[size_t(hi)];
        }
        if (c != 0) x = x / c;
    }
    return a;
}

struct DivideRow {
    const char* name;
    V a, b;
    int start;
    V expected;  // empty: only compared with the literal restatement
    int32_t result;
};

// Printed in the parameter listing and in failures.
void PrintTo(const DivideRow& c, std::ostream* os) {
    *os << c.name << ": " << c.a.size() << " samples from " << c.start << " -> result " << c.result;
}

const DivideRow kDivideRows[] = {
    {"Neighbours", {8, 8, 8, 8}, {2, 0, 0, 4}, 0, {4, 4, 2, 2}, 1},
    {"TieTakesUpper", {8, 8, 8}, {2, 0, 4}, 0, {4, 2, 2}, 1},
    {"AllZero", {8, 8, 8}, {0, 0, 0}, 0, {8, 8, 8}, 1},
    {"ZeroAtEnds", {6, 6, 6, 6, 6}, {0, 3, 0, 0, 0}, 0, {2, 2, 2, 2, 2}, 1},
    {"NoZero", {1, 2, 3, 4}, {4, 2, 1, 0.5}, 0, {0.25, 1, 3, 8}, 0},
    {"Offset", {1, 1, 1, 1, 1, 9, 9, 9}, {3, 0, 0, 0, 0, 0, 9, 0}, 5, {}, 1},
    {"Mixed", {5, 4, 3, 2, 1, 0, -1, -2, -3}, {0, 0, 7, 0, -0.0, 2, 0, 0, 0}, 0, {}, 1},
    {"TrueDivision", {5, 7}, {3, 3}, 0, {5.0 / 3.0, 7.0 / 3.0}, 0},
};

class WaveformDivide : public ::testing::TestWithParam<DivideRow> {};

TEST_P(WaveformDivide, SubstitutesTheNearestNonZeroDivisor) {
    const DivideRow& r = GetParam();
    V a = r.a;
    if (r.start > 0) a.resize(size_t(r.start) + r.b.size(), 1.5);
    const int end = r.start + int(r.b.size()) - 1;
    int32_t refResult = 0;
    const V ref = referenceDivide(a, r.b, r.start, end, &refResult);
    GuardedArray array(a);
    EXPECT_EQ(arbCalcWfm(SHAPEGEN_OP_DIVIDE, array.data(), r.b.data(), 0.0, r.start, end),
              r.result);
    EXPECT_EQ(refResult, r.result);
    EXPECT_TRUE(sameSamples(ref, array.contents()));
    if (!r.expected.empty()) {
        EXPECT_TRUE(sameSamples(r.expected, array.contents()));
    }
    EXPECT_TRUE(array.guardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Arithmetic, WaveformDivide, ::testing::ValuesIn(kDivideRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Waveform, SecondArrayIsIndexedFromZero) {
    const V b = {0.5, -2.0, 4.0};
    struct Case {
        int32_t op;
        V expected;
    };
    // a = 10, 20, ... ; b[0] pairs with a[5].
    const Case cases[] = {
        {0, {10, 20, 30, 40, 50, 60.5, 68, 84, 90}},
        {1, {10, 20, 30, 40, 50, 59.5, 72, 76, 90}},  // a - b, never b - a
        {2, {10, 20, 30, 40, 50, 30, -140, 320, 90}},
        {9, {10, 20, 30, 40, 50, 60, 70, 80, 90}},
    };
    for (const Case& c : cases) {
        GuardedArray a(V{10, 20, 30, 40, 50, 60, 70, 80, 90});
        EXPECT_EQ(arbCalcWfm(c.op, a.data(), b.data(), 123.0, 5, 7), 0);
        EXPECT_TRUE(sameSamples(c.expected, a.contents())) << "op " << c.op;
    }
}

// Dividing a range by itself in place (b is the same run as a).
TEST(Waveform, InPlaceDivision) {
    V a = {0, 4, 0, 0, 5, 0};
    V ref = a;
    int32_t refResult = 0;
    ref = referenceDivide(ref, ref, 0, 5, &refResult);  // copy of b: same as reading in place here
    V inPlace = a;
    EXPECT_EQ(arbCalcWfm(SHAPEGEN_OP_DIVIDE, inPlace.data(), inPlace.data(), 0.0, 0, 5), 1);
    EXPECT_TRUE(sameSamples(ref, inPlace));
}

// Indices below 0 are outside any array: they are skipped, b still pairs by position.
TEST(Arithmetic, NegativeIndicesAreSkipped) {
    GuardedArray a(V{1, 2, 3, 4});
    EXPECT_EQ(arbCalcScalar(SHAPEGEN_OP_ADD, a.data(), 1.0, -3, 1), 0);
    EXPECT_TRUE(sameSamples(V{2, 3, 3, 4}, a.contents()));
    const V b = {100, 200, 300, 0, 2};
    EXPECT_EQ(arbCalcWfm(SHAPEGEN_OP_DIVIDE, a.data(), b.data(), 0.0, -3, 1), 1);
    // a[0] pairs with the zero b[3]: 300 and 2 both at distance 1, the tie takes 2.
    EXPECT_TRUE(sameSamples(V{1, 3.0 / 2, 3, 4}, a.contents()));
    EXPECT_TRUE(a.guardsIntact());
}

// A long run of zero divisors is one scan, not one scan per zero.
TEST(Waveform, LongZeroRunStaysLinear) {
    const size_t n = 2'000'000;
    V a(n, 6.0), b(n, 0.0);
    b[n - 1] = 3.0;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(arbCalcWfm(SHAPEGEN_OP_DIVIDE, a.data(), b.data(), 0.0, 0, int32_t(n - 1)), 1);
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    EXPECT_EQ(a[0], 2.0);
    EXPECT_EQ(a[n - 1], 2.0);
}

}  // namespace
}  // namespace shapegen::test
