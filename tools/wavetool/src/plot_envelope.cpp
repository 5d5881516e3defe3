/*
 * Turns waveforms into a plot ready for drawing: a low and a high value per pixel column, the
 * pixel geometry, axis ticks and label text. makePlot settles the layout, then the value range
 * over the waves, then the time axis of the first wave, because overlays are placed with xOfTime
 * on that finished axis. buildEnvelope works by slices when there are at least as many samples as
 * columns and by interpolation otherwise; spanOf must choose by the same test, or the time ticks
 * would drift off the trace.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "plot.h"
#include "stats.h"
#include "waveform.h"

namespace wavetool {

// Holds the product of two sizes without overflow (32-bit targets have no 128-bit integer, and
// need none).
#if defined(__SIZEOF_INT128__)
using WideIndex = unsigned __int128;
#else
using WideIndex = uint64_t;
#endif

// Rows grow downward, so valueHigh lands on top. The range must not be empty, which is why
// makePlot pads a flat one.
double PlotLayout::yOf(double value) const {
    return top + (valueHigh - value) / (valueHigh - valueLow) * (bottom - top);
}

double PlotLayout::xOfTime(double seconds) const {
    return left + (timeSpan > 0 ? (seconds - timeStart) / timeSpan * (columns() - 1) : 0.0);
}

namespace {

// Seconds the n samples of a wave span across cols columns: many samples, each column holds a
// slice and the plot spans n sample periods; few, the first and last sit on the edges.
double spanOf(std::size_t n, double clock, std::size_t cols) {
    // With 1000 samples at a clock of 1000 and 500 columns, the wave lasts 1 s but the span is 499
    // / 500 of it, 0.998 s: column c then stands for c * 2 ms, the start of its two-sample slice.
    return n >= cols ? static_cast<double>(n) / clock * static_cast<double>(cols - 1) /
                           static_cast<double>(cols)
                     : (n > 1 ? static_cast<double>(n - 1) / clock : 0.0);
}

}  // namespace

Plot makePlot(const std::vector<TimedWave>& waves, int width, int height) {
    Plot plot;
    PlotLayout& l = plot.layout;
    l.width = width;
    l.height = height;
    l.left = 70;
    l.right = width - 14;
    l.titleTop = 5;
    l.top = 20;
    l.bandHeight = 10;
    // Stacked from the bottom edge upward, the plot area taking what remains: a height of 300 puts
    // band 2 at 284, band 1 at 270, the labels at 257 and bottom at 251.
    l.band2Top = height - 6 - l.bandHeight;
    l.band1Top = l.band2Top - 4 - l.bandHeight;
    l.labelTop = l.band1Top - 6 - 7;
    l.bottom = l.labelTop - 6;

    // The value range holds every wave.
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const TimedWave& t : waves) {
        const Stats s = computeStats(*t.wave);
        if (s.points == s.nonFinite) continue;
        lo = std::min(lo, s.minimum);
        hi = std::max(hi, s.maximum);
    }
    if (lo > hi) lo = -1, hi = 1;
    if (hi - lo <= 0 || !std::isfinite(hi - lo)) {
        // A flat wave would make yOf divide by zero. A constant 2 is shown from 1 to 3, a constant
        // 0 from -1 to 1.
        const double pad = lo == 0 ? 1.0 : std::fabs(lo) * 0.5;
        lo -= pad;
        hi += pad;
    } else {
        const double pad = (hi - lo) * 0.05;
        lo -= pad;
        hi += pad;
    }
    l.valueLow = lo;
    l.valueHigh = hi;

    const Waveform& first = *waves.front().wave;
    const std::size_t cols = static_cast<std::size_t>(l.columns());
    l.timeStart = waves.front().origin;
    l.timeSpan = spanOf(first.size(), first.clock, cols);
    plot.traces.push_back({buildEnvelope(first, l.columns()), 0, kTrace, waves.front().name});

    // The others over the same stretch of time: the samples that fall into it, into the columns
    // of their own first and last time.
    for (std::size_t k = 1; k < waves.size(); ++k) {
        const TimedWave& t = waves[k];
        const Waveform& w = *t.wave;
        PlotTrace trace{{}, 0, kOverlay, t.name};
        // spanOf shortened the span by (cols - 1) / cols in the dense case; this undoes it, so the
        // last column's whole slice counts as overlap.
        const double end = l.timeStart + (first.size() >= cols && cols > 1
                                              ? l.timeSpan * static_cast<double>(cols) /
                                                    static_cast<double>(cols - 1)
                                              : l.timeSpan);
        // The 1e-9 absorbs rounding: an index computed as 3.0000000001 gives 3, where a bare ceil
        // would skip to 4.
        const double i0 = std::max(0.0, std::ceil((l.timeStart - t.origin) * w.clock - 1e-9));
        const double i1 =
            std::min(static_cast<double>(w.size()), std::ceil((end - t.origin) * w.clock - 1e-9));
        if (i1 > i0 && l.timeSpan > 0) {
            Waveform part;
            const auto a = static_cast<std::ptrdiff_t>(i0), b = static_cast<std::ptrdiff_t>(i1);
            part.samples.assign(w.samples.begin() + a, w.samples.begin() + b);
            // buildEnvelope reads one marker per sample, so both vectors need the samples' length.
            // Zeros do, since the bands show the first trace's markers.
            part.marker1.assign(part.samples.size(), 0);
            part.marker2.assign(part.samples.size(), 0);
            part.clock = w.clock;
            const double x0 = l.xOfTime(t.origin + i0 / w.clock) - l.left;
            const double x1 = l.xOfTime(t.origin + i1 / w.clock) - l.left;
            const int c0 = std::clamp(static_cast<int>(std::lround(x0)), 0, l.columns() - 1);
            // i1 is the sample after the last, so the last column used is one less. The lower
            // bound c0 keeps at least one column for a very short overlap.
            const int c1 = std::clamp(static_cast<int>(std::lround(x1)) - (part.size() > 1 ? 1 : 0),
                                      c0, l.columns() - 1);
            trace.firstColumn = c0;
            trace.env = buildEnvelope(part, c1 - c0 + 1);
        }
        plot.traces.push_back(std::move(trace));
    }
    return plot;
}

PlotLayout ownAxisLayout(int width, int height) {
    PlotLayout l;
    l.width = width;
    l.height = height;
    l.left = 70;
    l.right = width - 14;
    l.titleTop = 5;
    l.top = 20;
    l.labelTop = height - 6 - 7;
    l.bottom = l.labelTop - 6;
    l.band1Top = l.band2Top = height;  // no bands
    return l;
}

Envelope buildEnvelope(const Waveform& w, int columns) {
    Envelope e;
    const std::size_t cols = static_cast<std::size_t>(columns);
    e.low.assign(cols, 0);
    e.high.assign(cols, 0);
    e.valid.assign(cols, 0);
    e.marker1.assign(cols, 0);
    e.marker2.assign(cols, 0);
    const std::size_t n = w.size();
    if (n == 0) return e;
    const double* s = w.samples.data();

    auto include = [&](std::size_t c, double v) {
        if (!std::isfinite(v)) return;
        if (!e.valid[c]) {
            e.low[c] = e.high[c] = v;
            e.valid[c] = 1;
        } else {
            e.low[c] = std::min(e.low[c], v);
            e.high[c] = std::max(e.high[c], v);
        }
    };

    if (n >= cols) {
        // Column c holds samples [c n / cols, (c + 1) n / cols); the first sample of the next
        // column joins it so that neighbouring columns connect.
        for (std::size_t c = 0; c < cols; ++c) {
            // The wide type is needed because c * n can exceed a 32-bit size_t. Ten samples over
            // four columns split into [0, 2), [2, 5), [5, 7) and [7, 10): no gaps, no sample
            // twice, and no empty slice as n >= cols.
            const std::size_t i0 = static_cast<std::size_t>(static_cast<WideIndex>(c) * n / cols);
            const std::size_t i1 =
                static_cast<std::size_t>(static_cast<WideIndex>(c + 1) * n / cols);
            double lo = HUGE_VAL, hi = -HUGE_VAL;
            uint8_t m1 = 0, m2 = 0;
            for (std::size_t i = i0; i < i1; ++i) {
                const double v = s[i];
                m1 |= w.marker1[i] != 0;
                m2 |= w.marker2[i] != 0;
                if (v >= lo && v <= hi) continue;  // the common case; false for NaN
                if (!std::isfinite(v)) continue;
                if (v < lo) lo = v;
                if (v > hi) hi = v;
            }
            if (lo <= hi) {
                e.low[c] = lo;
                e.high[c] = hi;
                e.valid[c] = 1;
            }
            // Comes after the slice's own result is stored, since include widens what is there.
            // Only the value is shared; that sample's markers stay in its own column.
            if (i1 < n) include(c, s[i1]);
            e.marker1[c] = m1;
            e.marker2[c] = m2;
        }
        return e;
    }

    // Fewer samples than columns: straight lines between the samples, sample i at column
    // i (cols - 1) / (n - 1).
    if (n == 1) {
        for (std::size_t c = 0; c < cols; ++c) {
            include(c, s[0]);
            e.marker1[c] = w.marker1[0] != 0;
            e.marker2[c] = w.marker2[0] != 0;
        }
        return e;
    }
    // Samples per column; cols is at least 3 here, so the divisor is not zero. Five samples over
    // nine columns give 0.5, and column 2 covers positions 0.75 to 1.25.
    const double scale = static_cast<double>(n - 1) / static_cast<double>(cols - 1);
    auto valueAt = [&](double u) {
        u = std::clamp(u, 0.0, static_cast<double>(n - 1));
        const std::size_t i = static_cast<std::size_t>(u);
        if (i + 1 >= n) return s[n - 1];
        const double f = u - static_cast<double>(i);
        return s[i] + (s[i + 1] - s[i]) * f;
    };
    for (std::size_t c = 0; c < cols; ++c) {
        const double u0 = (static_cast<double>(c) - 0.5) * scale;
        const double u1 = (static_cast<double>(c) + 0.5) * scale;
        include(c, valueAt(u0));
        include(c, valueAt(u1));
        // The interpolated ends alone would miss a peak between them, such as sample 1 in that
        // column 2.
        for (double i = std::ceil(std::max(u0, 0.0)); i <= u1 && i < static_cast<double>(n); ++i)
            include(c, s[static_cast<std::size_t>(i)]);
        const std::size_t nearest =
            static_cast<std::size_t>(std::lround(static_cast<double>(c) * scale));
        e.marker1[c] = w.marker1[nearest] != 0;
        e.marker2[c] = w.marker2[nearest] != 0;
    }
    return e;
}

// Takes the first step not below the range divided by maxTicks - 1, which limits the count. For
// -1.1 to 1.1 and 6 ticks, raw is 0.44 and mag 0.1, so the step is 0.5 and the ticks run from -1
// to 1. A sum a rounding error away from zero becomes 0, or its label would show the error.
std::vector<double> niceTicks(double low, double high, int maxTicks) {
    std::vector<double> ticks;
    if (!(high > low) || maxTicks < 2) return ticks;
    const double raw = (high - low) / (maxTicks - 1);
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * mag >= raw) {
            step = m * mag;
            break;
        }
    // A tick a rounding error inside the range (a zoom that starts at -2 us) still counts.
    for (double t = std::ceil(low / step - 1e-9) * step; t <= high + step * 1e-9; t += step)
        ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
    return ticks;
}

std::string valueLabel(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", v);
    return buf;
}

// The unit is chosen by magnitude and the sign kept: -0.00025 is below 1e-3 but above 1e-6, giving
// "-250 us". The 0.9999999 lets a tick just under 1 ms print as "1 ms" and not "1000 us".
std::string formatTimeLabel(double seconds) {
    if (seconds == 0) return "0";
    static constexpr struct {
        double scale;
        const char* prefix;
    } kSteps[] = {{1, ""}, {1e-3, "m"}, {1e-6, "u"}, {1e-9, "n"}, {1e-12, "p"}};
    const double mag = std::fabs(seconds);
    double scale = 1;
    const char* prefix = "";
    if (mag < 1) {
        for (const auto& s : kSteps)
            if (mag >= s.scale * 0.9999999) {
                scale = s.scale;
                prefix = s.prefix;
                break;
            }
        if (mag < 1e-12) scale = 1e-12, prefix = "p";
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g %ss", seconds / scale, prefix);
    return buf;
}

}  // namespace wavetool
