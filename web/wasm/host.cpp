// The page's host code in the module beside the libraries: wavetool's number text, unit parsing
// and result-code sentences (so the page prints what the tool prints), and the statistics of the
// info panel.
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "cli.h"
#include "messages.h"

namespace {

void copyOut(const std::string& s, char* out, int32_t cap) {
    if (cap <= 0) return;
    const std::size_t n =
        s.size() < static_cast<std::size_t>(cap - 1) ? s.size() : static_cast<std::size_t>(cap - 1);
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
}

constexpr std::string_view kTimeUnits[] = {"s", "sa", "samples"};

}  // namespace

extern "C" {

// The info panel's figures, in wavetool info's order of operations: out[0..7] = points,
// non-finite, minimum, maximum, mean, RMS, marker 1 set, marker 2 set.
EMSCRIPTEN_KEEPALIVE void wk_stats(const double* samples, const int32_t* marker1,
                                   const int32_t* marker2, int32_t count, double* out) {
    double minimum = 0, maximum = 0, sum = 0, sumSquares = 0;
    int64_t nonFinite = 0, set1 = 0, set2 = 0;
    bool first = true;
    for (int32_t i = 0; i < count; ++i) {
        const double v = samples[i];
        set1 += marker1[i] != 0;
        set2 += marker2[i] != 0;
        if (!std::isfinite(v)) {
            ++nonFinite;
            continue;
        }
        if (first) {
            minimum = maximum = v;
            first = false;
        } else {
            if (v < minimum) minimum = v;
            if (v > maximum) maximum = v;
        }
        sum += v;
        sumSquares += v * v;
    }
    const int64_t finite = count - nonFinite;
    out[0] = count;
    out[1] = static_cast<double>(nonFinite);
    out[2] = minimum;
    out[3] = maximum;
    out[4] = finite > 0 ? sum / static_cast<double>(finite) : 0;
    out[5] = finite > 0 ? std::sqrt(sumSquares / static_cast<double>(finite)) : 0;
    out[6] = static_cast<double>(set1);
    out[7] = static_cast<double>(set2);
}

EMSCRIPTEN_KEEPALIVE void wk_format_number(double value, char* out, int32_t cap) {
    copyOut(wavetool::formatNumber(value), out, cap);
}

EMSCRIPTEN_KEEPALIVE void wk_format_si(double value, const char* unit, char* out, int32_t cap) {
    copyOut(wavetool::formatSi(value, unit), out, cap);
}

// A number as the tool's options take it ("10k", "2.5us", "8sa", "50%", "90deg", "1MHz").
// units: 0 none, 1 Hz, 2 degrees, 3 percent, 4 time (seconds or samples). Returns 0 when the
// text is not such a number; *inSamples tells a time given in samples.
EMSCRIPTEN_KEEPALIVE int32_t wk_parse_scaled(const char* text, int32_t units, double* value,
                                             int32_t* inSamples) {
    std::span<const std::string_view> u;
    switch (units) {
        case 1:
            u = wavetool::kHzUnits;
            break;
        case 2:
            u = wavetool::kDegreeUnits;
            break;
        case 3:
            u = wavetool::kPercentUnits;
            break;
        case 4:
            u = kTimeUnits;
            break;
        default:
            break;
    }
    std::string_view unit;
    const auto d = wavetool::parseScaled(text, u, &unit);
    if (!d) return 0;
    *value = *d;
    *inSamples = unit == "sa" || unit == "samples";
    return 1;
}

// call: 0 load, 1 save, 2 instrument save, 3 CSV import.
EMSCRIPTEN_KEEPALIVE void wk_wavio_message(int32_t code, int32_t call, char* out, int32_t cap) {
    copyOut(wavetool::wavioMessage(code, static_cast<wavetool::WavioCall>(call)), out, cap);
}

EMSCRIPTEN_KEEPALIVE void wk_exprgen_message(int32_t code, char* out, int32_t cap) {
    copyOut(wavetool::exprgenMessage(code), out, cap);
}

}  // extern "C"
