// What a save keeps: the samples each writable format can hold, what it drops of the rest, and
// the words for it.
//
// The writers encode what they are given. Code formats clip a sample beyond -1..+1 themselves
// except fg, which keeps the low 16 bits of the code (wraps), and legacy, whose codes wrap beyond
// about +-15 and flip rails (20 saves as -1): by default every format but magic1000 gets samples
// within -1..+1 (NaN as 0), text gets finite ones.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "export.h"
#include "messages.h"
#include "numbers.h"

namespace rules {
namespace {

enum class Keeps {
    Codes,     // -1..+1: int, magic2000, magic2003, fg, legacy
    Finite,    // any finite value: text
    Floats,    // any value, as a 32-bit float: magic1000
    Exchange,  // by encoding: the sound files and raw samples
};

struct SaveFormat {
    const char* name;
    Keeps keeps;
    int32_t bytesPerPoint;  // in a MAGIC block, whose byte count has at most nine digits
};

constexpr SaveFormat kSaveFormats[] = {
    {"text", Keeps::Finite, 0},     {"int", Keeps::Codes, 0},       {"magic1000", Keeps::Floats, 5},
    {"magic2000", Keeps::Codes, 2}, {"magic2003", Keeps::Codes, 3}, {"fg", Keeps::Codes, 0},
    {"legacy", Keeps::Codes, 0},    {"wav", Keeps::Exchange, 0},    {"flac", Keeps::Exchange, 0},
    {"aiff", Keeps::Exchange, 0},   {"raw", Keeps::Exchange, 0},
};

// The encodings of the exchange formats, and whether they store integer codes (-1..+1).
struct Encoding {
    const char* name;
    bool raw;
    bool integer;
};

constexpr Encoding kEncodings[] = {
    {"pcm16", false, true},  {"pcm24", false, true},   {"pcm32", false, true},
    {"float", false, false}, {"double", false, false}, {"f32", true, false},
    {"f64", true, false},    {"i16", true, true},
};

const Encoding* findEncoding(const char* name, bool raw) {
    if (!name) return nullptr;
    for (const Encoding& e : kEncodings)
        if (e.raw == raw && std::strcmp(e.name, name) == 0) return &e;
    return nullptr;
}

constexpr int64_t kMagicMaxBytes = 999'999'999;

const SaveFormat* findSaveFormat(const char* name) {
    if (!name) return nullptr;
    for (const SaveFormat& f : kSaveFormats)
        if (std::strcmp(f.name, name) == 0) return &f;
    return nullptr;
}

// snprintf, not std::to_string: its template helpers would be exported as weak symbols.
std::string decimal(int64_t n) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%" PRId64, n);
    return buf;
}

std::string ofSamples(int64_t n, int64_t total) {
    return decimal(n) + " of " + decimal(total) + " samples";
}

int64_t setCount(const int32_t* m, int64_t n) {
    if (!m) return 0;
    int64_t c = 0;
    for (int64_t i = 0; i < n; ++i) c += m[i] != 0;
    return c;
}

// What the text format's "%11.9f" keeps of the samples: samples so small against the largest
// that the 9 decimals change them by more than a millionth of the largest, and samples so large
// that their line passes the 254 characters the reader takes.
struct TextLoss {
    int64_t rounded = 0;
    double roundedExample = 0;
    int64_t tooLong = 0;
    double peak = 0;
};

TextLoss textLoss(const double* samples, int64_t n) {
    TextLoss t;
    for (int64_t i = 0; i < n; ++i)
        if (std::isfinite(samples[i])) t.peak = std::max(t.peak, std::fabs(samples[i]));
    char buf[400];
    // Nine decimals hold six digits of anything at least 5e-4 in size: nothing to count.
    const bool small = t.peak > 0 && t.peak < 5e-4;
    for (int64_t i = 0; i < n; ++i) {
        const double v = samples[i];
        if (!std::isfinite(v)) continue;
        if (small) {
            std::snprintf(buf, sizeof buf, "%11.9f", v);
            if (std::fabs(std::strtod(buf, nullptr) - v) > t.peak * 1e-6 && t.rounded++ == 0)
                t.roundedExample = v;
        }
        if (std::fabs(v) >= 1e240 && std::snprintf(buf, sizeof buf, "%11.9f,0,0", v) > 254)
            ++t.tooLong;
    }
    return t;
}

// Samples the format cannot hold are clipped (or, without clipping, said what becomes of).
void checkRange(const SaveFormat& f, const WkrSaveOptions& o, const double* in, double* work,
                int64_t n, WkrSaveResult& r, Messages& out) {
    if (f.keeps == Keeps::Floats) return;
    const bool finiteOnly = f.keeps == Keeps::Finite;
    for (int64_t i = 0; i < n; ++i) {
        const double v = in[i];
        if (std::isnan(v))
            ++r.nan;
        else if (finiteOnly ? std::isinf(v) : (v < -1.0 || v > 1.0))
            ++r.outside;
    }
    r.outside += r.nan;
    if (r.outside == 0) return;
    const std::string counted = ofSamples(r.outside, n);
    const std::string_view name = f.name;
    if (o.clip) {
        for (int64_t i = 0; i < n; ++i) {
            const double v = in[i];
            double c = v;
            if (std::isnan(v))
                c = 0.0;
            else if (!finiteOnly || std::isinf(v))
                c = std::clamp(v, -1.0, 1.0);
            if (work) work[i] = c;
        }
        r.changed = r.outside;
        out.add(WKR_WARNING, WKR_SAVE_CLIPPED, 0,
                "clipped " + counted + " to -1..+1" +
                    (r.nan ? " (" + decimal(r.nan) + " NaN to 0)" : std::string()));
    } else if (name == "fg") {
        out.add(WKR_WARNING, WKR_SAVE_WRAPPED, 0,
                counted +
                    " lie outside -1..+1 and the fg format wraps them (a code keeps its low 16 "
                    "bits)");
    } else if (finiteOnly) {
        out.add(WKR_WARNING, WKR_SAVE_NOT_FINITE, 0,
                counted +
                    " are not finite; the text format writes them as 'nan' or 'inf', which read "
                    "back as 0");
    } else {
        // The legacy encoder's codes wrap beyond about +-15 and flip rails (20 saves as -1, inf
        // as -1): clipped for it, as the other code formats clip themselves, NaN to -1 as they
        // make it.
        if (name == "legacy") {
            for (int64_t i = 0; i < n; ++i) {
                const double v = in[i];
                const double c = std::isnan(v) ? -1.0 : std::clamp(v, -1.0, 1.0);
                if (work) work[i] = c;
                r.changed += c != v || std::isnan(v);
            }
        }
        out.add(WKR_WARNING, WKR_SAVE_FORMAT_CLIPS, 0,
                counted + " lie outside -1..+1; the " + std::string(name) +
                    " format clips them and makes NaN -1");
    }
}

void checkLosses(const SaveFormat& f, const WkrSaveOptions& o, const double* s, int64_t n,
                 WkrSaveResult& r, Messages& out) {
    const std::string_view name = f.name;
    if (name == "text") {
        const TextLoss t = textLoss(s, n);
        if (t.rounded > 0) {
            char example[400];
            std::snprintf(example, sizeof example, "%11.9f", t.roundedExample);
            out.add(WKR_WARNING, WKR_SAVE_TEXT_DIGITS, 0,
                    "the text format keeps 9 decimals, too few for samples this small (the "
                    "largest is " +
                        formatNumber(t.peak) + "): " + ofSamples(t.rounded, n) +
                        " change by more than a millionth of it (" +
                        formatNumber(t.roundedExample) + " saves as " + example +
                        "); magic1000 keeps them");
        }
        if (t.tooLong > 0)
            out.add(WKR_WARNING, WKR_SAVE_TEXT_LINE, 0,
                    ofSamples(t.tooLong, n) +
                        " are 1e240 or more in size: their lines pass the 254 characters the "
                        "text format reads, and they do not read back; magic1000 keeps them");
    }
    if (name == "magic1000") {
        int64_t overflow = 0, underflow = 0;
        for (int64_t i = 0; i < n; ++i) {
            const double v = s[i];
            const float x = static_cast<float>(v);
            if (std::isfinite(v) && std::isinf(x)) ++overflow;
            if (v != 0 && x == 0) ++underflow;
        }
        if (overflow > 0)
            out.add(WKR_WARNING, WKR_SAVE_FLOAT_RANGE, 0,
                    "magic1000 keeps 32-bit floats: " + ofSamples(overflow, n) +
                        " lie beyond +-3.4e38 and save as inf");
        if (underflow > 0)
            out.add(WKR_WARNING, WKR_SAVE_FLOAT_TINY, 0,
                    "magic1000 keeps 32-bit floats: " + ofSamples(underflow, n) +
                        " are smaller than 1.4e-45 in size and save as 0");
    }
    if (name == "fg" && r.marker1 + r.marker2 > 0)
        out.add(WKR_WARNING, WKR_SAVE_NO_MARKERS, 0,
                "the fg format keeps no markers: " + decimal(r.marker1) + " set marker 1 and " +
                    decimal(r.marker2) + " set marker 2 samples are dropped");
    if (name == "fg" && o.clock != 1.0e8)
        out.add(WKR_WARNING, WKR_SAVE_NO_CLOCK, 0,
                "the fg format keeps no clock: " + formatSi(o.clock, "Hz") +
                    " is dropped (the file reads back as 100 MHz)");
    if (name == "magic2003" && r.marker2 > 0)
        out.add(WKR_WARNING, WKR_SAVE_ONE_MARKER, 0,
                "magic2003 keeps one marker: marker 2 (" + decimal(r.marker2) +
                    " set) is merged into marker 1 (" + decimal(r.marker1) + " set)");
}

// The exchange formats: no markers; integer encodings hold -1..+1 (clipped, or limited by the
// encoder, which is said); raw samples keep no clock, a sound file keeps a whole rate.
bool checkExchange(const SaveFormat& f, const Encoding& e, const WkrSaveOptions& o,
                   const double* in, double* work, int64_t n, WkrSaveResult& r, Messages& out) {
    const std::string name = f.name;
    if (r.marker1 + r.marker2 > 0)
        out.add(WKR_WARNING, WKR_SAVE_NO_MARKERS, 0,
                "the " + name + " format keeps no markers: " + decimal(r.marker1) +
                    " set marker 1 and " + decimal(r.marker2) +
                    " set marker 2 samples are dropped");
    if (e.integer) {
        for (int64_t i = 0; i < n; ++i) {
            if (std::isnan(in[i]))
                ++r.nan;
            else if (in[i] < -1.0 || in[i] > 1.0)
                ++r.outside;
        }
        r.outside += r.nan;
        if (r.outside > 0 && o.clip) {
            for (int64_t i = 0; i < n; ++i)
                if (work) work[i] = std::isnan(in[i]) ? 0.0 : std::clamp(in[i], -1.0, 1.0);
            r.changed = r.outside;
            out.add(WKR_WARNING, WKR_SAVE_CLIPPED, 0,
                    "clipped " + ofSamples(r.outside, n) + " to -1..+1" +
                        (r.nan ? " (" + decimal(r.nan) + " NaN to 0)" : std::string()));
        } else if (r.outside > 0) {
            out.add(WKR_WARNING, WKR_SAVE_ENCODING_LIMITS, 0,
                    ofSamples(r.outside, n) + " lie outside -1..+1; the " + e.name +
                        " encoding limits them to its codes and writes NaN as 0");
        }
    }
    if (name == "raw") {
        out.add(WKR_WARNING, WKR_SAVE_RAW_NO_CLOCK, 0,
                "raw samples keep no clock (" + formatNumber(o.clock) + " Hz is not stored)");
        return true;
    }
    const double maxRate = name == "flac" ? 655350.0 : 2147483647.0;
    const double rate = std::floor(o.clock + 0.5);
    if (!(rate >= 1.0 && rate <= maxRate)) {
        out.add(WKR_ERROR, WKR_SAVE_RATE_RANGE, 0,
                "the " + name + " format stores sample rates of 1.." + formatNumber(maxRate) +
                    " Hz, not " + formatNumber(o.clock) + " Hz" +
                    (o.spelling == WKR_SPELL_PYTHON ? "" : " (give another --clock)"));
        return false;
    }
    if (rate != o.clock)
        out.add(WKR_WARNING, WKR_SAVE_RATE_ROUNDED, 0,
                "the " + name + " format stores whole sample rates: " + formatNumber(o.clock) +
                    " Hz is written as " + formatNumber(rate) + " Hz");
    r.clock = rate;
    return true;
}

int32_t single(WkrMessage* message, int32_t severity, int32_t code, const std::string& text) {
    Messages one(message, 1);
    one.add(severity, code, 0, text);
    return severity == WKR_ERROR ? WKR_REFUSED : WKR_OK;
}

}  // namespace
}  // namespace rules

WAVERULES_EXPORT int32_t WAVERULES_CALL wkrCheckSave(const WkrSaveOptions* options,
                                                     const double* samples, double* out,
                                                     const int32_t* marker1, const int32_t* marker2,
                                                     int64_t count, WkrSaveResult* result,
                                                     WkrMessage* messages, int32_t capacity,
                                                     int32_t* messageCount) {
    if (messageCount) *messageCount = 0;
    if (!options || !result || !messageCount || count < 0 || capacity < 0 ||
        (capacity > 0 && !messages) || (count > 0 && !samples))
        return WKR_E_ARGUMENT;
    const rules::SaveFormat* f = rules::findSaveFormat(options->format);
    if (!f) return WKR_E_ARGUMENT;
    const bool exchange = f->keeps == rules::Keeps::Exchange;
    const rules::Encoding* e =
        exchange ? rules::findEncoding(options->encoding, std::strcmp(f->name, "raw") == 0)
                 : nullptr;
    if (exchange != (e != nullptr)) return WKR_E_ARGUMENT;
    *result = WkrSaveResult{};
    result->clock = options->clock;
    result->marker1 = rules::setCount(marker1, count);
    result->marker2 = rules::setCount(marker2, count);
    if (out && out != samples && count > 0)
        std::memcpy(out, samples, static_cast<std::size_t>(count) * sizeof(double));
    // The losses are those of the samples as they are to be written: a clipped infinity is
    // the text format's largest sample. Without room for them the clipped ones are worked on
    // here.
    std::vector<double> own;
    double* work = out;
    if (!work && !exchange && f->keeps != rules::Keeps::Floats && count > 0) {
        try {
            own.assign(samples, samples + count);
        } catch (const std::bad_alloc&) {
            return WKR_E_MEMORY;
        }
        work = own.data();
    }
    rules::Messages list(messages, capacity);
    bool refused = false;
    if (e) {
        refused = !rules::checkExchange(*f, *e, *options, samples, out, count, *result, list);
    } else {
        rules::checkRange(*f, *options, samples, work, count, *result, list);
        rules::checkLosses(*f, *options, work ? work : samples, count, *result, list);
    }
    *messageCount = list.count();
    if (list.overflowed()) return WKR_E_CAPACITY;
    return refused ? WKR_REFUSED : WKR_OK;
}

WAVERULES_EXPORT int32_t WAVERULES_CALL wkrCheckSaveCount(const char* format, int64_t points,
                                                          WkrMessage* message) {
    const rules::SaveFormat* f = rules::findSaveFormat(format);
    if (!f || !message) return WKR_E_ARGUMENT;
    if (f->bytesPerPoint == 0 || points * f->bytesPerPoint <= rules::kMagicMaxBytes) return WKR_OK;
    return rules::single(message, WKR_ERROR, WKR_SAVE_TOO_MANY_POINTS,
                         std::string(f->name) + " holds at most " +
                             rules::decimal(rules::kMagicMaxBytes / f->bytesPerPoint) +
                             " points, not " + rules::decimal(points));
}

WAVERULES_EXPORT int32_t WAVERULES_CALL wkrDescribeQuantization(const WkrQuantization* q,
                                                                WkrMessage* message) {
    if (!q || !message || (q->method && !q->format)) return WKR_E_ARGUMENT;
    char buf[200];
    const std::string snr =
        std::isinf(q->snrDb) ? "inf" : rules::formatNumber(std::round(q->snrDb * 100.0) / 100.0);
    std::snprintf(buf, sizeof buf, "RMS %.4g codes, peak %.4g codes, SNR %s dB", q->rmsCodes,
                  q->peakCodes, snr.c_str());
    std::string text = buf;
    if (q->limited) text += ", " + rules::decimal(q->limited) + " limited to the code range";
    if (q->method)
        text = "quantisation (" + std::string(q->method) + ") to " + q->format + " codes: " + text;
    return rules::single(message, WKR_NOTE, WKR_SAVE_QUANTIZATION, text);
}

WAVERULES_EXPORT int32_t WAVERULES_CALL wkrDescribeDitherSeed(uint32_t seed, int32_t spelling,
                                                              WkrMessage* message) {
    if (!message) return WKR_E_ARGUMENT;
    const std::string n = rules::decimal(seed);
    const std::string again =
        spelling == WKR_SPELL_PYTHON ? "dither_seed=" + n : "--dither-seed " + n;
    return rules::single(message, WKR_NOTE, WKR_SAVE_DITHER_SEED,
                         "dither seed " + n + " (repeat with " + again + ")");
}
