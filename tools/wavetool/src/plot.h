// The plot: one min/max envelope per pixel column, computed in one pass over the samples, and
// two writers that draw it (PNG into a pixel buffer, SVG as paths).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wavetool {

struct Waveform;

// Colours the writers share (the tests look for the marker colours).
struct Rgb {
    uint8_t r, g, b;
};
inline constexpr Rgb kBackground{255, 255, 255};
inline constexpr Rgb kFrame{96, 96, 96};
inline constexpr Rgb kGrid{226, 226, 226};
inline constexpr Rgb kTrace{31, 95, 191};
inline constexpr Rgb kOverlay{230, 120, 0};
inline constexpr Rgb kBand{238, 238, 238};
inline constexpr Rgb kMarker1{214, 39, 40};
inline constexpr Rgb kMarker2{44, 160, 44};
inline constexpr Rgb kText{40, 40, 40};

struct Envelope {
    std::vector<double> low, high;  // per column; valid[c] false when no finite sample falls in it
    std::vector<uint8_t> valid, marker1, marker2;
};

struct PlotLayout {
    int width = 800, height = 300;
    int left = 0, right = 0, top = 0, bottom = 0;  // the plot area, inclusive pixel bounds
    int band1Top = 0, band2Top = 0, bandHeight = 0;
    int labelTop = 0;                    // row of the time labels
    int titleTop = 0;                    // row of the title
    double valueLow = 0, valueHigh = 1;  // value range from bottom to top
    double timeStart = 0;                // time of the left edge on the record's own axis
    double timeSpan = 0;                 // seconds across the plot area

    int columns() const { return right - left + 1; }
    double yOf(double value) const;        // pixel row of a value (not rounded)
    double xOfTime(double seconds) const;  // pixel column of a time on the record's axis
};

// One waveform drawn into columns [firstColumn, firstColumn + env columns) of the plot area.
struct PlotTrace {
    Envelope env;
    int firstColumn = 0;
    Rgb colour{0, 0, 0};
    std::string name;
};

// Everything a writer draws: the layout, the traces (the first one's markers fill the bands),
// the title and the label of the value axis.
struct Plot {
    PlotLayout layout;
    std::vector<PlotTrace> traces;
    std::string title, valueLabel;

    // A picture over another axis than time (the spectrum): the ticks of the horizontal axis at
    // their pixel columns, no marker bands, and short labels drawn over the traces.
    struct Tick {
        double x;
        std::string label;
    };
    struct Label {
        double x, y;  // pixel position of the label's bottom centre
        std::string text;
        Rgb colour;
    };
    bool ownAxis = false;
    std::vector<Tick> axisTicks;
    std::vector<Label> labels;
};

// A waveform on the time axis: its samples and the time of its first one.
struct TimedWave {
    const Waveform* wave = nullptr;
    double origin = 0;  // seconds of sample 0
    std::string name;
};

// The first wave sets the time axis; the others are laid over it where their times overlap.
Plot makePlot(const std::vector<TimedWave>& waves, int width, int height);
Envelope buildEnvelope(const Waveform& w, int columns);

// Axis ticks at 1, 2, 5 times a power of ten, inside [low, high].
std::vector<double> niceTicks(double low, double high, int maxTicks);
std::string valueLabel(double v);
// "0", "250 us", "1.5 ms": a time for the axis.
std::string formatTimeLabel(double seconds);

// The layout of a picture with its own axis: the plot area down to the axis labels.
PlotLayout ownAxisLayout(int width, int height);

std::string renderPng(const Plot& plot);
std::string renderSvg(const Plot& plot);

}  // namespace wavetool
