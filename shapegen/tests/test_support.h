// Shared helpers of the shapegen tests: bitwise sample comparison, an array with guard values
// around it, and a plain reference of the segment frame that the shape tests fill with the
// formula under test.
#pragma once

#include <gtest/gtest.h>
#include <wavekit/shapegen.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace shapegen::test {

// Equal bit patterns: NaN matches NaN, -0 does not match +0.
bool sameBits(double a, double b);

::testing::AssertionResult sameSamples(const std::vector<double>& expected,
                                       const std::vector<double>& actual);

// The caller's array with kGuard guard values on each side, so a write or read just outside
// [0, size) shows up either as a changed guard or, further out, under the address sanitizer.
class GuardedArray {
  public:
    static constexpr size_t kGuard = 16;
    static constexpr double kGuardValue = -7777.25;

    explicit GuardedArray(const std::vector<double>& contents);
    double* data() { return storage_.data() + kGuard; }
    std::vector<double> contents() const;
    ::testing::AssertionResult guardsIntact() const;

  private:
    std::vector<double> storage_;
};

// Distinct, non-zero old samples, so moves, adds and untouched samples all show.
std::vector<double> oldSamples(size_t n);

WfmSegment makeSegment(int32_t mode, double amplitude, double offset, int32_t startIndex,
                       int32_t endIndex, int32_t totalLength);

// The segment frame written out plainly: in insert mode the tail moves up one sample at a time
// from the top, then every j of startIndex..endIndex gets formula(i, old, adds) with
// i = j - startIndex. Only for records within the contract.
using Formula = std::function<double(int64_t i, double old, bool adds)>;
std::vector<double> referenceLayDown(const WfmSegment& seg, std::vector<double> samples,
                                     const Formula& formula);

using ShapeCall = std::function<int32_t(const WfmSegment*, double*)>;

// Runs the library on a guarded copy of `initial` and compares every sample, bit for bit, with
// the reference frame over the same record.
void expectMatchesReference(const WfmSegment& seg, const std::vector<double>& initial,
                            const ShapeCall& call, const Formula& formula);

// The three ways of laying down, with the mode codes the host uses.
inline constexpr int32_t kLayModes[] = {SHAPEGEN_MODE_OVERWRITE, SHAPEGEN_MODE_ADD,
                                        SHAPEGEN_MODE_INSERT};

}  // namespace shapegen::test
