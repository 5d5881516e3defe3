// Inputs found by fuzz/shapegen_shape_fuzz, each with the fault it showed. The records are the
// fuzzer's own values, reduced.
#include <gtest/gtest.h>
#include <wavekit/shapegen.h>

#include <vector>

namespace {

// A division whose whole range lies below index 0 skips every sample, yet the search for the
// nearest non-zero divisor began at the first index >= 0 and read b past its end (b holds
// endIndex - startIndex + 1 values).
TEST(FuzzRegression, DivisionRangeWhollyBelowZeroReadsOnlyB) {
    struct Row {
        int32_t start, end;
    };
    const Row rows[] = {{-11, -9}, {-64, -2}, {-3, -1}, {-5, 0}};
    for (const Row& r : rows) {
        std::vector<double> a(4, 2.0);
        // Exactly the run's length on the heap: any read past it is a sanitizer report.
        std::vector<double> b(static_cast<size_t>(r.end - r.start + 1), 0.0);
        b.front() = 4.0;
        const int32_t result =
            arbCalcWfm(SHAPEGEN_OP_DIVIDE, a.data(), b.data(), 0.0, r.start, r.end);
        if (r.end < 0) {
            EXPECT_EQ(result, 0) << r.start << ".." << r.end;
            EXPECT_EQ(a, std::vector<double>(4, 2.0));
        } else {
            // a[0] meets b's last value, a zero: the nearest non-zero is b[0].
            EXPECT_EQ(result, 1);
            EXPECT_EQ(a[0], 0.5);
        }
    }
}

}  // namespace
