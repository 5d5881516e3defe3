#include "range_operators.h"

#include <cmath>
#include <cstring>

#include "parallel_machine.h"

namespace exprgen::detail {

void normaliseRange(double* samples, int32_t firstIndex, int32_t rangeLength) {
    if (rangeLength <= 0) return;
    double* f = samples + firstIndex;
    double largest = 0.0;
    double smallest = 0.0;
    rangeExtremes(f, rangeLength, largest, smallest);
    // The factor is 1 / peak with a positive sign, so shape and signs are kept: -1 / smallest
    // only when the peak comes from a negative smallest value. (Taking -1 / smallest on every
    // tie would flip a constant positive range to -1.)
    double factor = 0.0;
    if (std::fabs(smallest) > std::fabs(largest)) {
        factor = -1.0 / smallest;
    } else if (std::fabs(smallest) == std::fabs(largest) && smallest < 0.0) {
        factor = -1.0 / smallest;
    } else if (largest != 0.0) {
        factor = 1.0 / largest;
    }
    scaleRange(f, rangeLength, factor);
}

void differentiateRange(double* samples, int32_t firstIndex, int32_t rangeLength) {
    const int32_t n = rangeLength;
    if (n <= 0) return;
    double* f = samples + firstIndex;
    const double h = static_cast<double>(n / 2);
    if (n == 1) {
        // No neighbour to difference with: the slope of a single sample is taken as 0.
        f[0] = 0.0;
    } else if (n == 2) {
        // The one difference there is, for both samples (h is 1).
        const double slope = (f[1] - f[0]) * h;
        f[0] = slope;
        f[1] = slope;
    } else if (!slopeRange(f, n, h)) {
        // Three-point one-sided differences at the ends, central ones inside; each new value
        // is written once every old value it needs has been read.
        double older = 0.0;    // old f[k - 2]
        double before = f[0];  // old f[k - 1]
        f[0] = ((4.0 * f[1] - f[2]) - 3.0 * f[0]) * h;
        for (int32_t k = 1; k < n - 1; ++k) {
            const double current = f[k];
            f[k] = (f[k + 1] - before) * h;
            older = before;
            before = current;
        }
        f[n - 1] = ((3.0 * f[n - 1] - 4.0 * before) + older) * h;
    }
    normaliseRange(samples, firstIndex, rangeLength);
}

void integrateRange(double* samples, int32_t firstIndex, int32_t rangeLength) {
    if (rangeLength <= 0) return;
    double* f = samples + firstIndex;
    double previous = f[0];
    double sum = 0.0;
    f[0] = 0.0;
    for (int32_t k = 1; k < rangeLength; ++k) {
        const double current = f[k];
        sum = sum + (previous + current) * 0.5;
        f[k] = sum;
        previous = current;
    }
    normaliseRange(samples, firstIndex, rangeLength);
}

int16_t markRange(const char* text, int32_t* marker1, int32_t* marker2, int32_t firstIndex,
                  int32_t rangeLength) {
    if (std::strlen(text) < 7) return kErrSyntax;
    const char* open = std::strchr(text, '(');
    const char* c = open != nullptr ? open + 1 : text + std::strlen(text);
    if (*c == ')') return kErrEmptyArgs;
    int32_t* marker = nullptr;
    if (*c == '1') {
        marker = marker1;
    } else if (*c == '2') {
        marker = marker2;
    } else {
        return kErrSyntax;
    }
    if (c[1] != ')') return kErrSyntax;
    for (int32_t k = 0; k < rangeLength; ++k) marker[firstIndex + k] = 1;
    return kOk;
}

}  // namespace exprgen::detail
