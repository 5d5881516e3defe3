// SVG writer: the envelope as filled outlines (upper edge left to right, lower edge back), one
// rectangle per run of marked columns, and the axes as lines and text. Its size depends on the
// plot width, never on the point count.
#include <cmath>
#include <cstdio>

#include "plot.h"

namespace wavetool {

namespace {

// The seven characters of "#rrggbb" and the terminator exactly fill buf; red 255, green 128, blue
// 0 gives "#ff8000".
std::string colour(Rgb c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

// Works byte by byte, so the bytes of a multi-byte UTF-8 character pass through unchanged. The
// loop variable has to be unsigned: as a signed char, bytes from 0x80 up would be negative, fall
// below 0x20 and come out as '?'. A carriage return is replaced as well. Because both kinds of
// quote are escaped, the result also fits inside an attribute.
std::string xmlEscape(const std::string& s) {
    std::string out;
    for (unsigned char ch : s) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // Control characters are not allowed in XML 1.0 text.
                if (ch < 0x20 && ch != '\t' && ch != '\n')
                    out += '?';
                else
                    out += static_cast<char>(ch);
        }
    }
    return out;
}

// The format must consume exactly two doubles. It is used for path commands, so "M%.1f %.1f" with
// 60.5 and 12.3 appends "M60.5 12.3".
void appendf(std::string& out, const char* fmt, double a, double b) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    out += buf;
}

}  // namespace

// The plot needs at least one trace, since front() of an empty vector is undefined. SVG paints
// elements in document order, so the order of the appends decides what covers what: background,
// grid, traces, frame, labels, then marker bands.
std::string renderSvg(const Plot& plot) {
    const PlotLayout& l = plot.layout;
    const Envelope& env = plot.traces.front().env;
    std::string s;
    char buf[256];
    // The viewBox repeats the width and height, so one user unit is one pixel and the layout's
    // coordinates can be written out without scaling.
    std::snprintf(buf, sizeof buf,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                  "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\" font-size=\"10\">\n",
                  l.width, l.height, l.width, l.height);
    s += buf;
    s += "<title>" + xmlEscape(plot.title) + "</title>\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"" + colour(kBackground) + "\"/>\n";

    // The title (the file names, an overlay's in its colour) and the value axis label.
    s += "<text class=\"title\" x=\"" + std::to_string(l.left) + "\" y=\"" +
         std::to_string(l.titleTop + 8) + "\" fill=\"" + colour(kText) + "\">";
    // The first name is bare text in the title's own colour; each later one gets a tspan in its
    // trace's colour, so two traces read "a with b".
    for (std::size_t k = 0; k < plot.traces.size(); ++k)
        s += k ? "<tspan dx=\"12\" fill=\"" + colour(plot.traces[k].colour) + "\">with " +
                     xmlEscape(plot.traces[k].name) + "</tspan>"
               : xmlEscape(plot.traces[k].name);
    s += "</text>\n";
    // The text is placed at the origin, moved to the middle of the plot's height and turned there,
    // so it reads upwards and stays centred. Dividing by 2.0 keeps the half unit: top 20 and
    // bottom 201 give 110.5.
    std::snprintf(buf, sizeof buf,
                  "<text class=\"value-label\" transform=\"translate(10 %.1f) rotate(-90)\" "
                  "text-anchor=\"middle\" fill=\"%s\">",
                  (l.top + l.bottom) / 2.0, colour(kText).c_str());
    // The label is joined on as a string instead of being formatted into buf, so its length is not
    // bounded by the buffer.
    s += buf + xmlEscape(plot.valueLabel) + "</text>\n";

    // Grid and labels.
    s += "<g stroke=\"" + colour(kGrid) + "\" stroke-width=\"1\">\n";
    // Both tick lists are computed once and used twice, for the lines here and the texts below, so
    // each label belongs to a line.
    const auto valueTicks = niceTicks(l.valueLow, l.valueHigh, 6);
    // A plot with its own axis brings its ticks in axisTicks, and a zero time span has no range to
    // divide; both leave this list empty, and the time loops then write nothing.
    const auto timeTicks = l.timeSpan > 0 && !plot.ownAxis
                               ? niceTicks(l.timeStart, l.timeStart + l.timeSpan, 8)
                               : std::vector<double>{};
    for (double v : valueTicks) {
        std::snprintf(buf, sizeof buf, "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"/>\n",
                      l.left, l.yOf(v), l.right, l.yOf(v));
        s += buf;
    }
    for (double t : timeTicks) {
        std::snprintf(buf, sizeof buf, "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\"/>\n",
                      l.xOfTime(t), l.top, l.xOfTime(t), l.bottom);
        s += buf;
    }
    // These ticks already carry an x in drawing units, so they skip the xOfTime conversion.
    for (const Plot::Tick& t : plot.axisTicks) {
        std::snprintf(buf, sizeof buf, "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\"/>\n", t.x,
                      l.top, t.x, l.bottom);
        s += buf;
    }
    s += "</g>\n<g fill=\"" + colour(kText) + "\">\n";
    for (double v : valueTicks) {
        // With the end anchor the text stops 6 units left of the plot. SVG's y is the baseline, so
        // 3.5 more moves the 10 unit text down until it is roughly centred on its grid line.
        std::snprintf(buf, sizeof buf, "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n",
                      l.left - 6, l.yOf(v) + 3.5, xmlEscape(valueLabel(v)).c_str());
        s += buf;
    }
    for (double t : timeTicks) {
        std::snprintf(buf, sizeof buf,
                      "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%s</text>\n", l.xOfTime(t),
                      l.labelTop + 8, xmlEscape(formatTimeLabel(t)).c_str());
        s += buf;
    }
    for (const Plot::Tick& t : plot.axisTicks) {
        std::snprintf(buf, sizeof buf,
                      "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%s</text>\n", t.x,
                      l.labelTop + 8, xmlEscape(t.label).c_str());
        s += buf;
    }
    // These names belong to the marker bands drawn at the end, which the early return for ownAxis
    // skips; the two conditions have to stay in step.
    if (!plot.ownAxis) {
        std::snprintf(buf, sizeof buf, "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">M1</text>\n",
                      l.left - 6, l.band1Top + 9);
        s += buf;
        std::snprintf(buf, sizeof buf, "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">M2</text>\n",
                      l.left - 6, l.band2Top + 9);
        s += buf;
    }
    s += "</g>\n";

    // The envelopes, one outline per run of columns that have finite samples; an overlay is
    // drawn over the main trace.
    const int cols = l.columns();
    // y grows downwards, so top is the smaller bound. Values outside the value range are drawn on
    // the nearer edge: with top 20 and bottom 200, a y of 230 becomes 200 and a y of 5 becomes 20.
    auto yClamped = [&](double v) {
        double y = l.yOf(v);
        return y < l.top ? l.top : (y > l.bottom ? l.bottom : y);
    };
    for (std::size_t t = 0; t < plot.traces.size(); ++t) {
        const PlotTrace& trace = plot.traces[t];
        const Envelope& e = trace.env;
        const int n = static_cast<int>(e.valid.size());
        // The half puts each vertex in the middle of its pixel column, and firstColumn shifts a
        // trace that starts further right: left 60, firstColumn 10 and column 3 give 73.5.
        const double x0 = l.left + trace.firstColumn + 0.5;
        // The stroke in the fill colour is what keeps a run visible where the outline has no area,
        // as with a single column or equal high and low values.
        s += "<path class=\"trace" + std::to_string(t + 1) + "\" fill=\"" + colour(trace.colour) +
             "\" stroke=\"" + colour(trace.colour) +
             "\" stroke-width=\"1\" stroke-linejoin=\"round\" d=\"";
        // Each run becomes a closed subpath of the same path element, so gaps stay empty: valid
        // flags 1 1 0 1 give one outline over columns 0 and 1 and another at column 3.
        for (int c = 0; c < n;) {
            if (!e.valid[c]) {
                ++c;
                continue;
            }
            int end = c;
            while (end + 1 < n && e.valid[end + 1]) ++end;
            appendf(s, "M%.1f %.1f", x0 + c, yClamped(e.high[c]));
            for (int k = c + 1; k <= end; ++k)
                appendf(s, "L%.1f %.1f", x0 + k, yClamped(e.high[k]));
            // Going back from end to c joins the lower edge to the point where the upper edge
            // stopped; going forwards would cross the outline over itself.
            for (int k = end; k >= c; --k) appendf(s, "L%.1f %.1f", x0 + k, yClamped(e.low[k]));
            s += "Z";
            c = end + 1;
        }
        s += "\"/>\n";
    }

    // Frame.
    std::snprintf(buf, sizeof buf,
                  "<rect x=\"%.1f\" y=\"%.1f\" width=\"%d\" height=\"%d\" fill=\"none\" "
                  "stroke=\"%s\"/>\n",
                  l.left - 0.5, l.top - 0.5, cols + 1, l.bottom - l.top + 2,
                  colour(kFrame).c_str());
    s += buf;

    // Labels over the traces (the spectrum's harmonics).
    for (const Plot::Label& t : plot.labels) {
        std::snprintf(buf, sizeof buf,
                      "<text class=\"label\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" "
                      "fill=\"%s\">",
                      t.x, t.y, colour(t.colour).c_str());
        s += buf + xmlEscape(t.text) + "</text>\n";
    }
    // Plots with their own axis have no marker bands and are closed here, so whatever is appended
    // further down reaches time plots only.
    if (plot.ownAxis) return s + "</svg>\n";

    // Marker bands.
    const int tops[2] = {l.band1Top, l.band2Top};
    const Rgb colours[2] = {kMarker1, kMarker2};
    // The marks come from the first trace alone; an overlay's markers are not drawn.
    const std::vector<uint8_t>* marks[2] = {&env.marker1, &env.marker2};
    for (int b = 0; b < 2; ++b) {
        std::snprintf(
            buf, sizeof buf,
            "<rect class=\"band\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>\n",
            l.left, tops[b], cols, l.bandHeight, colour(kBand).c_str());
        s += buf;
        s += "<g class=\"marker" + std::to_string(b + 1) + "\" fill=\"" + colour(colours[b]) +
             "\">\n";
        // This loop runs over the plot's columns, not the size of the marker vectors, so both need
        // at least cols entries.
        for (int c = 0; c < cols;) {
            if (!(*marks[b])[c]) {
                ++c;
                continue;
            }
            int e = c;
            while (e + 1 < cols && (*marks[b])[e + 1]) ++e;
            // Neighbouring marked columns share one rectangle: columns 4 to 6 give a width of 3.
            // There is no half-unit offset here, because a rectangle covers whole columns from
            // edge to edge.
            std::snprintf(buf, sizeof buf, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/>\n",
                          l.left + c, tops[b], e - c + 1, l.bandHeight);
            s += buf;
            c = e + 1;
        }
        s += "</g>\n";
    }
    s += "</svg>\n";
    return s;
}

}  // namespace wavetool
