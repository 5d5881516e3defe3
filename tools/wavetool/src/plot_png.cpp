// PNG writer: the plot is drawn into an RGB pixel buffer, which libpng encodes. Where the build
// has no libpng (the Windows cross build), the rows go into the file as stored deflate blocks:
// larger files, the same picture.
#if WAVETOOL_HAVE_LIBPNG
#include <png.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cli.h"
#include "font5x7.h"
#include "plot.h"

namespace wavetool {

namespace {

// Holds three bytes per pixel, rows from the top down without padding, the layout both encoders
// take through row(). Drawing goes through set, which drops pixels outside the picture, so text
// may run over an edge.
class Canvas {
  public:
    Canvas(int w, int h) : w_(w), h_(h), pixels_(static_cast<std::size_t>(w) * h * 3) {
        fill(0, 0, w - 1, h - 1, kBackground);
    }

    void set(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
        uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * w_ + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    void fill(int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) set(x, y, c);
    }
    // (x, y) is the top left pixel of the first glyph. Bit 0x10 is the leftmost of five, so a row
    // of 0x11 lights the outer two columns. A character without a glyph still takes its 6 pixels,
    // which keeps textWidth right.
    void text(int x, int y, const std::string& s, Rgb c) {
        for (char ch : s) {
            if (const Glyph* g = findGlyph(ch))
                for (int r = 0; r < 7; ++r)
                    for (int b = 0; b < 5; ++b)
                        if (g->rows[r] & (0x10 >> b)) set(x + b, y + r, c);
            x += 6;
        }
    }
    // Upward text (rotated a quarter turn to the left), starting at the bottom row y.
    void textUp(int x, int y, const std::string& s, Rgb c) {
        // Glyph rows run to the right and glyph columns upward, which makes the quarter turn.
        for (char ch : s) {
            if (const Glyph* g = findGlyph(ch))
                for (int r = 0; r < 7; ++r)
                    for (int b = 0; b < 5; ++b)
                        if (g->rows[r] & (0x10 >> b)) set(x + r, y - b, c);
            y -= 6;
        }
    }
    static int textWidth(const std::string& s) { return static_cast<int>(s.size()) * 6 - 1; }

    int width() const { return w_; }
    int height() const { return h_; }
    uint8_t* row(int y) { return &pixels_[static_cast<std::size_t>(y) * w_ * 3]; }

  private:
    int w_, h_;
    std::vector<uint8_t> pixels_;
};

#if WAVETOOL_HAVE_LIBPNG
// libpng hands the encoded bytes here. A failed append must not unwind through libpng's C
// frames: it is turned into png_error, which jumps back to encodePng.
void appendBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        out->append(reinterpret_cast<const char*>(data), size);
    } catch (...) {
        failed = true;
    }
    // Raised only after the catch block has ended, because a longjmp out of a handler would leave
    // the exception unfinished.
    if (failed) png_error(png, "out of memory");
}

// Given no flush function, libpng falls back to one that treats the io pointer as a FILE, and here
// it is a std::string.
void flushNothing(png_structp) {}

// 8-bit RGB, no interlace; libpng chooses the row filters and deflates the rows.
std::string encodePng(Canvas& c) {
    // Both objects are built before setjmp, since a longjmp runs no destructors. rows points into
    // the canvas, which must stay alive until png_write_png returns.
    std::string out;
    std::vector<png_bytep> rows(static_cast<std::size_t>(c.height()));
    for (int y = 0; y < c.height(); ++y) rows[static_cast<std::size_t>(y)] = c.row(y);

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        jobError("the PNG encoder could not start (out of memory)");
    }
    // Returns 0 at first; a png_error in the calls below comes back here with a nonzero value. The
    // structs are freed before jobError, which must not return, or the code below would use them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        jobError("the PNG encoder failed");
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(c.width()),
                 static_cast<png_uint_32>(c.height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

#else
// Big-endian 32-bit integer, as PNG stores every number.
void put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

uint32_t crc32(const std::string& s, std::size_t from) {
    uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = from; i < s.size(); ++i) {
        c ^= static_cast<uint8_t>(s[i]);
        // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    // Taken after the length, because a chunk's CRC covers the type and the data but not the
    // length.
    const std::size_t start = out.size();
    out.append(type, 4);
    out += data;
    put32(out, crc32(out, start));
}

// 8-bit RGB, no interlace, filter 0 on every row, the zlib stream made of stored blocks.
std::string encodePng(Canvas& c) {
    std::string raw;
    for (int y = 0; y < c.height(); ++y) {
        raw.push_back('\0');
        raw.append(reinterpret_cast<const char*>(c.row(y)),
                   static_cast<std::size_t>(c.width()) * 3);
    }
    std::string z = "\x78\x01";
    // Adler-32 over the uncompressed bytes, filter bytes included. Reducing at each step keeps
    // both sums below 65521, so they fit one 32-bit number.
    uint32_t a = 1, b = 0;
    for (unsigned char ch : raw) {
        a = (a + ch) % 65521u;
        b = (b + a) % 65521u;
    }
    // A stored block's length has 16 bits, hence the cut at 65535. An 800 by 300 picture has 300 *
    // 2401 = 720300 bytes and takes eleven blocks, the last of 64950. The pos == 0 case lets empty
    // input still write a final block.
    for (std::size_t pos = 0; pos < raw.size() || pos == 0;) {
        const std::size_t n = std::min<std::size_t>(raw.size() - pos, 65535);
        const bool last = pos + n == raw.size();
        z.push_back(last ? '\x01' : '\x00');
        // The length and its complement go low byte first, unlike the numbers put32 writes.
        z.push_back(static_cast<char>(n & 0xFF));
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xFF));
        z.push_back(static_cast<char>((~n >> 8) & 0xFF));
        z.append(raw, pos, n);
        pos += n;
        if (last) break;
    }
    put32(z, (b << 16) | a);

    std::string header;
    put32(header, static_cast<uint32_t>(c.width()));
    put32(header, static_cast<uint32_t>(c.height()));
    // The explicit 5 is needed because the literal contains NUL bytes; a plain conversion would
    // stop after two. The bytes say 8 bits a sample, RGB, no interlace.
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string out = "\x89PNG\r\n\x1a\n";
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", "");
    return out;
}

#endif

}  // namespace

// Needs at least one trace. Later drawing covers earlier, so the order is part of the picture:
// grid, traces, frame, then labels.
std::string renderPng(const Plot& plot) {
    const PlotLayout& l = plot.layout;
    const Envelope& env = plot.traces.front().env;
    Canvas c(l.width, l.height);
    auto row = [&](double v) {
        return static_cast<int>(std::lround(std::clamp(l.yOf(v), double(l.top), double(l.bottom))));
    };

    // Title: the file name, and the overlaid one in its colour.
    int tx = l.left;
    for (std::size_t k = 0; k < plot.traces.size(); ++k) {
        const std::string name = (k ? "with " : "") + plot.traces[k].name;
        c.text(tx, l.titleTop, name, k ? plot.traces[k].colour : kText);
        tx += Canvas::textWidth(name) + 12;
    }
    // The value axis label, upward along the left edge, centred on the plot area.
    const int labelLength = Canvas::textWidth(plot.valueLabel);
    // textUp starts at the bottom, so half the length is added to the centre: with rows 20 to 251
    // and a length of 65, the text runs from row 168 up to 104.
    c.textUp(3, (l.top + l.bottom + labelLength) / 2, plot.valueLabel, kText);

    // Grid and value labels.
    for (double v : niceTicks(l.valueLow, l.valueHigh, 6)) {
        const int y = row(v);
        for (int x = l.left; x <= l.right; ++x) c.set(x, y, kGrid);
        const std::string s = valueLabel(v);
        c.text(l.left - 6 - Canvas::textWidth(s), y - 3, s, kText);
    }
    if (plot.ownAxis) {
        for (const Plot::Tick& t : plot.axisTicks) {
            const int x = static_cast<int>(std::lround(t.x));
            for (int y = l.top; y <= l.bottom; ++y) c.set(x, y, kGrid);
            for (int y = l.bottom; y <= l.bottom + 3; ++y) c.set(x, y, kFrame);
            int lx = x - Canvas::textWidth(t.label) / 2;
            // A label near either side is shifted to stay whole, while its tick keeps the exact
            // column.
            lx = std::clamp(lx, 0, l.width - Canvas::textWidth(t.label) - 1);
            c.text(lx, l.labelTop, t.label, kText);
        }
    } else if (l.timeSpan > 0) {
        for (double t : niceTicks(l.timeStart, l.timeStart + l.timeSpan, 8)) {
            const int x = static_cast<int>(std::lround(l.xOfTime(t)));
            for (int y = l.top; y <= l.bottom; ++y) c.set(x, y, kGrid);
            for (int y = l.bottom; y <= l.bottom + 3; ++y) c.set(x, y, kFrame);
            const std::string s = formatTimeLabel(t);
            int lx = x - Canvas::textWidth(s) / 2;
            lx = std::clamp(lx, 0, l.width - Canvas::textWidth(s) - 1);
            c.text(lx, l.labelTop, s, kText);
        }
    }

    // The envelopes, one vertical span per column; an overlay is drawn over the main trace.
    for (std::size_t k = 0; k < plot.traces.size(); ++k) {
        const PlotTrace& t = plot.traces[k];
        for (int col = 0; col < static_cast<int>(t.env.valid.size()); ++col) {
            if (!t.env.valid[col]) continue;
            // The high value gives the smaller row, so the span runs downward; a column with a
            // single value still draws one pixel.
            const int yTop = row(t.env.high[col]);
            const int yBottom = row(t.env.low[col]);
            for (int y = yTop; y <= yBottom; ++y) c.set(l.left + t.firstColumn + col, y, t.colour);
        }
    }

    // Frame.
    for (int x = l.left - 1; x <= l.right + 1; ++x) {
        // One pixel outside the plot area, so the frame covers no trace.
        c.set(x, l.top - 1, kFrame);
        c.set(x, l.bottom + 1, kFrame);
    }
    for (int y = l.top - 1; y <= l.bottom + 1; ++y) {
        c.set(l.left - 1, y, kFrame);
        c.set(l.right + 1, y, kFrame);
    }

    for (const Plot::Label& t : plot.labels)
        c.text(static_cast<int>(std::lround(t.x)) - Canvas::textWidth(t.text) / 2,
               static_cast<int>(std::lround(t.y)) - 7, t.text, t.colour);
    // A picture with its own axis has no bands and is complete here.
    if (plot.ownAxis) return encodePng(c);

    // Marker bands.
    const int bandTops[2] = {l.band1Top, l.band2Top};
    const Rgb colours[2] = {kMarker1, kMarker2};
    const std::vector<uint8_t>* marks[2] = {&env.marker1, &env.marker2};
    for (int b = 0; b < 2; ++b) {
        c.fill(l.left, bandTops[b], l.right, bandTops[b] + l.bandHeight - 1, kBand);
        // Indexed without firstColumn: the first trace must start at column 0 and hold columns()
        // markers, as makePlot builds it.
        for (int col = 0; col < l.columns(); ++col)
            if ((*marks[b])[col])
                for (int y = bandTops[b]; y < bandTops[b] + l.bandHeight; ++y)
                    c.set(l.left + col, y, colours[b]);
        const std::string label = b == 0 ? "M1" : "M2";
        c.text(l.left - 6 - Canvas::textWidth(label), bandTops[b] + 1, label, kText);
    }
    return encodePng(c);
}

}  // namespace wavetool
