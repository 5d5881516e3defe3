// One pass over a waveform for info and the plot's axes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wavetool {

struct Waveform;

struct Stats {
    std::size_t points = 0;
    std::size_t nonFinite = 0;  // left out of everything below
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
    double rms = 0;
    std::size_t marker1Set = 0;
    std::size_t marker2Set = 0;
};

Stats computeStats(const Waveform& w);

}  // namespace wavetool
