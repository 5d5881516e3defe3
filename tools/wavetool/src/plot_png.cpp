// PNG writer: 8-bit RGB, one IDAT. The pixel rows are deflated with zlib when the build has it,
// else written as stored deflate blocks, which every decoder reads.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "font5x7.h"
#include "plot.h"

#ifdef WAVETOOL_HAVE_ZLIB
#include <zlib.h>
#endif

namespace wavetool {

namespace {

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
    void text(int x, int y, const std::string& s, Rgb c) {
        for (char ch : s) {
            if (const Glyph* g = findGlyph(ch))
                for (int r = 0; r < 7; ++r)
                    for (int b = 0; b < 5; ++b)
                        if (g->rows[r] & (0x10 >> b)) set(x + b, y + r, c);
            x += 6;
        }
    }
    static int textWidth(const std::string& s) { return static_cast<int>(s.size()) * 6 - 1; }

    int width() const { return w_; }
    int height() const { return h_; }
    const uint8_t* row(int y) const { return &pixels_[static_cast<std::size_t>(y) * w_ * 3]; }

  private:
    int w_, h_;
    std::vector<uint8_t> pixels_;
};

constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}
constexpr auto kCrcTable = makeCrcTable();

uint32_t crc32Of(const uint8_t* data, std::size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void putU32(std::string& out, uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void chunk(std::string& out, const char type[4], const std::string& data) {
    putU32(out, static_cast<uint32_t>(data.size()));
    std::string body(type, 4);
    body += data;
    out += body;
    putU32(out, crc32Of(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

// A zlib stream of stored blocks, with its Adler-32 trailer.
std::string deflateStored(const std::string& raw) {
    std::string z = "\x78\x01";
    std::size_t pos = 0;
    do {
        const std::size_t len = std::min<std::size_t>(raw.size() - pos, 65535);
        const bool last = pos + len == raw.size();
        z += static_cast<char>(last ? 1 : 0);
        z += static_cast<char>(len & 0xFF);
        z += static_cast<char>(len >> 8);
        z += static_cast<char>(~len & 0xFF);
        z += static_cast<char>((~len >> 8) & 0xFF);
        z.append(raw, pos, len);
        pos += len;
    } while (pos < raw.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    putU32(z, (b << 16) | a);
    return z;
}

std::string compressRows(const std::string& raw) {
#ifdef WAVETOOL_HAVE_ZLIB
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string z(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(z.data()), &size,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  6) == Z_OK) {
        z.resize(size);
        return z;
    }
#endif
    return deflateStored(raw);
}

std::string encodePng(const Canvas& c) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    putU32(ihdr, static_cast<uint32_t>(c.width()));
    putU32(ihdr, static_cast<uint32_t>(c.height()));
    ihdr +=
        std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    chunk(out, "IHDR", ihdr);
    std::string raw;
    raw.reserve(static_cast<std::size_t>(c.height()) * (c.width() * 3 + 1));
    for (int y = 0; y < c.height(); ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(c.row(y)),
                   static_cast<std::size_t>(c.width()) * 3);
    }
    chunk(out, "IDAT", compressRows(raw));
    chunk(out, "IEND", "");
    return out;
}

}  // namespace

std::string renderPng(const PlotLayout& l, const Envelope& env) {
    Canvas c(l.width, l.height);
    auto row = [&](double v) {
        return static_cast<int>(std::lround(std::clamp(l.yOf(v), double(l.top), double(l.bottom))));
    };

    // Grid and value labels.
    for (double v : niceTicks(l.valueLow, l.valueHigh, 6)) {
        const int y = row(v);
        for (int x = l.left; x <= l.right; ++x) c.set(x, y, kGrid);
        const std::string s = valueLabel(v);
        c.text(l.left - 6 - Canvas::textWidth(s), y - 3, s, kText);
    }
    if (l.timeSpan > 0) {
        for (double t : niceTicks(0, l.timeSpan, 8)) {
            const int x = static_cast<int>(std::lround(l.xOfTime(t)));
            for (int y = l.top; y <= l.bottom; ++y) c.set(x, y, kGrid);
            for (int y = l.bottom; y <= l.bottom + 3; ++y) c.set(x, y, kFrame);
            const std::string s = formatTimeLabel(t);
            int tx = x - Canvas::textWidth(s) / 2;
            tx = std::clamp(tx, 0, l.width - Canvas::textWidth(s) - 1);
            c.text(tx, l.labelTop, s, kText);
        }
    }

    // The envelope: one vertical span per column.
    for (int col = 0; col < l.columns(); ++col) {
        if (!env.valid[col]) continue;
        const int yTop = row(env.high[col]);
        const int yBottom = row(env.low[col]);
        for (int y = yTop; y <= yBottom; ++y) c.set(l.left + col, y, kTrace);
    }

    // Frame.
    for (int x = l.left - 1; x <= l.right + 1; ++x) {
        c.set(x, l.top - 1, kFrame);
        c.set(x, l.bottom + 1, kFrame);
    }
    for (int y = l.top - 1; y <= l.bottom + 1; ++y) {
        c.set(l.left - 1, y, kFrame);
        c.set(l.right + 1, y, kFrame);
    }

    // Marker bands.
    const int bandTops[2] = {l.band1Top, l.band2Top};
    const Rgb colours[2] = {kMarker1, kMarker2};
    const std::vector<uint8_t>* marks[2] = {&env.marker1, &env.marker2};
    for (int b = 0; b < 2; ++b) {
        c.fill(l.left, bandTops[b], l.right, bandTops[b] + l.bandHeight - 1, kBand);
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
