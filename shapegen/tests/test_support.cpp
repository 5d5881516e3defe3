/*
 * Runs a waveform export on an array framed by guard values and compares the result, bit for bit,
 * with a reference computed here. expectMatchesReference ties the parts together: it copies the
 * initial samples into a GuardedArray, makes the call, checks the guards and then compares the
 * contents with referenceLayDown on the same initial samples. The reference needs a segment that
 * lies inside the array; tests with other records use the guards and comparisons directly.
 */
#include "test_support.h"

#include <cstring>
#include <sstream>

namespace shapegen::test {

// Stricter than ==: 0.0 and -0.0 differ, while two NaNs with the same bits are equal.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

::testing::AssertionResult sameSamples(const std::vector<double>& expected,
                                       const std::vector<double>& actual) {
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure()
               << "sizes differ: " << expected.size() << " vs " << actual.size();
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        if (!sameBits(expected[i], actual[i])) {
            std::ostringstream os;
            // Seventeen significant digits are enough to tell any two different doubles apart in
            // the message.
            os.precision(17);
            os << "sample " << i << ": expected " << expected[i] << " got " << actual[i];
            return ::testing::AssertionFailure() << os.str();
        }
    }
    return ::testing::AssertionSuccess();
}

GuardedArray::GuardedArray(const std::vector<double>& contents)
    : storage_(contents.size() + 2 * kGuard, kGuardValue) {
    // The samples sit between two runs of kGuard guard values, so a write just outside the array
    // lands in storage the test owns and can be detected.
    std::copy(contents.begin(), contents.end(), storage_.begin() + kGuard);
}

std::vector<double> GuardedArray::contents() const {
    return {storage_.begin() + kGuard, storage_.end() - kGuard};
}

::testing::AssertionResult GuardedArray::guardsIntact() const {
    const size_t n = storage_.size();
    for (size_t g = 0; g < kGuard; ++g) {
        if (!sameBits(storage_[g], kGuardValue) || !sameBits(storage_[n - 1 - g], kGuardValue)) {
            return ::testing::AssertionFailure() << "guard value changed";
        }
    }
    return ::testing::AssertionSuccess();
}

// The values rise steadily, so a sample that was moved or wrongly kept can be recognised, and
// repeated calls give the same array to compare against.
std::vector<double> oldSamples(size_t n) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = 0.375 + 0.01 * static_cast<double>(i);
    return v;
}

WfmSegment makeSegment(int32_t mode, double amplitude, double offset, int32_t startIndex,
                       int32_t endIndex, int32_t totalLength) {
    WfmSegment seg;
    seg.mode = mode;
    seg.amplitude = amplitude;
    seg.offset = offset;
    seg.startIndex = startIndex;
    seg.endIndex = endIndex;
    seg.totalLength = totalLength;
    return seg;
}

// Works on its own copy of the samples and does not check indices, so 0 <= start <= end < total
// must hold.
std::vector<double> referenceLayDown(const WfmSegment& seg, std::vector<double> samples,
                                     const Formula& formula) {
    if (seg.mode == SHAPEGEN_MODE_INSERT) {
        // Element by element from the top, so overlapping source and destination are fine.
        const int64_t count = int64_t{seg.totalLength} - seg.endIndex - 1;
        // Segment 2..4 of 10 has count 5 and shift 3, so samples 2..6 move to 5..9 and the last
        // three are lost.
        const int64_t shift = int64_t{seg.endIndex} + 1 - seg.startIndex;
        for (int64_t c = count - 1; c >= 0; --c) {
            samples[seg.startIndex + shift + c] = samples[seg.startIndex + c];
        }
    }
    const bool adds = seg.mode == SHAPEGEN_MODE_ADD;
    for (int64_t j = seg.startIndex; j <= seg.endIndex; ++j) {
        samples[j] = formula(j - seg.startIndex, samples[j], adds);
    }
    return samples;
}

void expectMatchesReference(const WfmSegment& seg, const std::vector<double>& initial,
                            const ShapeCall& call, const Formula& formula) {
    GuardedArray array(initial);
    EXPECT_EQ(call(&seg, array.data()), 0);
    EXPECT_TRUE(array.guardsIntact());
    EXPECT_TRUE(sameSamples(referenceLayDown(seg, initial, formula), array.contents()));
}

}  // namespace shapegen::test
