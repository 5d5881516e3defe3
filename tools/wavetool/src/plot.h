// The plot: one min/max envelope per pixel column, computed in one pass over the samples, and
// two writers that draw it (PNG into a pixel buffer, SVG as paths).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wavetool {

struct Waveform;

struct Envelope {
    std::vector<double> low, high;  // per column; valid[c] false when no finite sample falls in it
    std::vector<uint8_t> valid, marker1, marker2;
};

struct PlotLayout {
    int width = 800, height = 300;
    int left = 0, right = 0, top = 0, bottom = 0;  // the plot area, inclusive pixel bounds
    int band1Top = 0, band2Top = 0, bandHeight = 0;
    int labelTop = 0;                    // row of the time labels
    double valueLow = 0, valueHigh = 1;  // value range from bottom to top
    double timeSpan = 0;                 // seconds across the plot area

    int columns() const { return right - left + 1; }
    double yOf(double value) const;  // pixel row of a value (not rounded)
    double xOfTime(double seconds) const;
};

PlotLayout makeLayout(const Waveform& w, int width, int height);
Envelope buildEnvelope(const Waveform& w, int columns);

// Axis ticks at 1, 2, 5 times a power of ten, inside [low, high].
std::vector<double> niceTicks(double low, double high, int maxTicks);
std::string valueLabel(double v);
// "0", "250 us", "1.5 ms": a time for the axis.
std::string formatTimeLabel(double seconds);

// Colours the writers share (the tests look for the marker colours).
struct Rgb {
    uint8_t r, g, b;
};
inline constexpr Rgb kBackground{255, 255, 255};
inline constexpr Rgb kFrame{96, 96, 96};
inline constexpr Rgb kGrid{226, 226, 226};
inline constexpr Rgb kTrace{31, 95, 191};
inline constexpr Rgb kBand{238, 238, 238};
inline constexpr Rgb kMarker1{214, 39, 40};
inline constexpr Rgb kMarker2{44, 160, 44};
inline constexpr Rgb kText{40, 40, 40};

std::string renderPng(const PlotLayout& layout, const Envelope& env);
std::string renderSvg(const PlotLayout& layout, const Envelope& env, const std::string& title);

}  // namespace wavetool
