/*
 * Walks the samples once, counting markers and non-finite values and gathering extremes and sums,
 * from which the mean and root mean square follow.
 */
#include "stats.h"

#include <cmath>

#include "waveform.h"

namespace wavetool {

Stats computeStats(const Waveform& w) {
    Stats s;
    s.points = w.size();
    double sum = 0;
    double sumSquares = 0;
    bool first = true;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double v = w.samples[i];
        // Counted before the finite check, so a marker on a NaN sample still counts.
        s.marker1Set += w.marker1[i] != 0;
        s.marker2Set += w.marker2[i] != 0;
        if (!std::isfinite(v)) {
            ++s.nonFinite;
            continue;
        }
        if (first) {
            s.minimum = s.maximum = v;
            first = false;
        } else {
            if (v < s.minimum) s.minimum = v;
            if (v > s.maximum) s.maximum = v;
        }
        sum += v;
        sumSquares += v * v;
    }
    const std::size_t finite = s.points - s.nonFinite;
    // With no finite sample the value fields stay 0 instead of dividing by zero.
    if (finite > 0) {
        s.mean = sum / static_cast<double>(finite);
        s.rms = std::sqrt(sumSquares / static_cast<double>(finite));
    }
    return s;
}

}  // namespace wavetool
