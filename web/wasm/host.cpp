// The page's host code in the module beside the libraries: wavetool's own front-end code (its
// loader and saver with their checks, the info text, number text, unit parsing, result-code
// sentences, equation diagnostics, fresh noise seeds), so the page follows the tool's rules and
// prints what the tool prints, and the statistics of the info panel.
#include <emscripten/emscripten.h>
#include <emscripten/heap.h>
#include <sys/types.h>
// (the compat header needs size_t first)
#include <sys/random.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <wavekit/exprgen.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "checks.h"
#include "cli.h"
#include "edit_range.h"
#include "equation_notes.h"
#include "info_text.h"
#include "messages.h"
#include "output.h"
#include "record_time.h"
#include "stats.h"
#include "waveform.h"

namespace {

void copyOut(const std::string& s, char* out, int32_t cap) {
    if (cap <= 0) return;
    const std::size_t n =
        s.size() < static_cast<std::size_t>(cap - 1) ? s.size() : static_cast<std::size_t>(cap - 1);
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
}

constexpr std::string_view kTimeUnits[] = {"s", "sa", "samples"};

// The page's memory budget: what the module could allocate when the page started (measured by
// wk_probe_memory), 1 GiB until then. The tool's memory check refuses bigger jobs against it.
unsigned long gBudgetBytes = 1024ul * 1024 * 1024;

// Texts handed to the page: valid until the next call that sets them.
std::string gText;
std::string gError;
// Warnings and notes of the last call, one per line, each led by "W " or "N ".
std::string gMessages;
// The waveform the last load read, until the page has taken its copy, and where its own time
// axis starts.
wavetool::Waveform gWave;
wavetool::TimeOrigin gOrigin;

void collect(bool warning, const std::string& message) {
    gMessages += warning ? "W " : "N ";
    gMessages += message;
    gMessages += '\n';
}

// Runs a job of the tool's code: 0 when it succeeds, else the tool's exit status with the
// message in gError.
template <typename Fn>
int32_t run(Fn fn) {
    gError.clear();
    try {
        fn();
        return wavetool::kExitOk;
    } catch (const wavetool::ToolError& e) {
        gError = e.message;
        return e.status;
    } catch (const std::bad_alloc&) {
        gError = "out of memory: the page cannot hold this many points";
    } catch (const std::exception& e) {
        gError = e.what();
    }
    return wavetool::kExitFailed;
}

wavetool::Stats statsOf(const double* f) {
    wavetool::Stats s;
    s.points = static_cast<std::size_t>(f[0]);
    s.nonFinite = static_cast<std::size_t>(f[1]);
    s.minimum = f[2];
    s.maximum = f[3];
    s.mean = f[4];
    s.rms = f[5];
    s.marker1Set = static_cast<std::size_t>(f[6]);
    s.marker2Set = static_cast<std::size_t>(f[7]);
    return s;
}

}  // namespace

// The tool's memory check asks the system; in the page the budget above is what there is.
extern "C" int sysinfo(struct sysinfo* info) {
    std::memset(info, 0, sizeof *info);
    info->totalram = gBudgetBytes;
    info->mem_unit = 1;
    return 0;
}

// The tool's fresh seeds come from getrandom, which this C library lacks a system call for;
// getentropy takes the browser's crypto source.
extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned /*flags*/) {
    return length <= 256 && getentropy(buffer, length) == 0 ? static_cast<ssize_t>(length) : -1;
}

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

// Warnings and notes go to the page, notes included (the tool shows them with -v). Called once.
EMSCRIPTEN_KEEPALIVE void wk_init() {
    wavetool::setMessageSink(collect);
    wavetool::output().verbose = true;
}

EMSCRIPTEN_KEEPALIVE const char* wk_messages() {
    gText = gMessages;
    gMessages.clear();
    return gText.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* wk_error() {
    return gError.c_str();
}

// Reads the file at path (a name in the current folder, as the user named it) with the tool's
// loader: detection, the CSV and text checks, the clock rules. out[0..7] = points, clock, kind,
// load type, size type, size count, CSV layout, the time of sample 0 on the record's own axis
// (wk_wave_origin_source says where it came from). Returns 0, or the tool's exit status
// (wk_error).
EMSCRIPTEN_KEEPALIVE int32_t wk_load(const char* path, int32_t csvLayout, int32_t csvMarkers,
                                     int32_t csvSkip, int32_t csvSkipGiven, int32_t csvFirstColumn,
                                     int32_t inBits, double* out) {
    gWave = wavetool::Waveform{};
    gOrigin = wavetool::TimeOrigin{};
    return run([&] {
        wavetool::LoadOptions o;
        o.csvLayout = csvLayout;
        o.csvMarkers = csvMarkers;
        o.csvSkip = csvSkip;
        o.csvSkipGiven = csvSkipGiven != 0;
        o.csvFirstColumn = csvFirstColumn;
        o.inBits = inBits;
        gWave = wavetool::loadWaveform(path, o);
        out[0] = static_cast<double>(gWave.size());
        out[1] = gWave.clock;
        out[2] = gWave.kind;
        out[3] = gWave.loadType;
        out[4] = gWave.sizeType;
        out[5] = gWave.sizeCount;
        out[6] = gWave.csvLayout;
        gOrigin = wavetool::recordTimeOrigin(path, gWave, o);
        out[7] = gOrigin.seconds;
    });
}

EMSCRIPTEN_KEEPALIVE const double* wk_wave_samples() {
    return gWave.samples.data();
}
EMSCRIPTEN_KEEPALIVE const int32_t* wk_wave_marker1() {
    return gWave.marker1.data();
}
EMSCRIPTEN_KEEPALIVE const int32_t* wk_wave_marker2() {
    return gWave.marker2.data();
}
EMSCRIPTEN_KEEPALIVE const char* wk_wave_format() {
    return gWave.format ? gWave.format->name : "";
}
EMSCRIPTEN_KEEPALIVE const char* wk_wave_clock_source() {
    return gWave.clockSource.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* wk_wave_origin_source() {
    return gOrigin.source.c_str();
}
EMSCRIPTEN_KEEPALIVE void wk_wave_release() {
    gWave = wavetool::Waveform{};
    gOrigin = wavetool::TimeOrigin{};
}

// The largest block the module can allocate now, to 16 MiB (its memory grows up to the browser's
// limit on demand; a browser may give less than the module's maximum). The page calls it once at
// start, before it holds anything in the module, and takes the result as its budget; the tool's
// memory check measures against the same figure from then on.
EMSCRIPTEN_KEEPALIVE double wk_probe_memory() {
    constexpr std::size_t kStep = std::size_t{16} << 20;
    std::size_t lo = 0;
    // Above the module's maximum a request would wrap the allocator's arithmetic.
    std::size_t hi = emscripten_get_heap_max();
    while (hi - lo > kStep) {
        const std::size_t mid = lo + (hi - lo) / 2;
        void* p = std::malloc(mid);
        if (p) {
            std::free(p);
            lo = mid;
        } else {
            hi = mid;
        }
    }
    lo -= lo % kStep;
    gBudgetBytes = lo;
    return static_cast<double>(lo);
}

// The waveform wk_save writes next: wk_save_buffers makes its arrays and the page fills them in
// place, so a save holds one copy of the waveform in the module (the saver clips that copy).
wavetool::Waveform gSave;

// Arrays of count points for the next save: 1, or 0 when the module cannot hold them.
EMSCRIPTEN_KEEPALIVE int32_t wk_save_buffers(int32_t count) {
    gSave = wavetool::Waveform{};
    try {
        gSave.samples.resize(static_cast<std::size_t>(count));
        gSave.marker1.resize(static_cast<std::size_t>(count));
        gSave.marker2.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        gSave = wavetool::Waveform{};
        return 0;
    }
    return 1;
}
EMSCRIPTEN_KEEPALIVE double* wk_save_samples() {
    return gSave.samples.data();
}
EMSCRIPTEN_KEEPALIVE int32_t* wk_save_marker1() {
    return gSave.marker1.data();
}
EMSCRIPTEN_KEEPALIVE int32_t* wk_save_marker2() {
    return gSave.marker2.data();
}

// Saves the waveform of wk_save_buffers at path with the tool's saver: samples outside -1..+1
// clipped first (unless clip is 0), markers the format drops or merges reported, the tool's
// messages for a refusal. The arrays are freed either way. Returns 0, or the tool's exit status
// (wk_error).
EMSCRIPTEN_KEEPALIVE int32_t wk_save(const char* path, const char* format, int32_t bits,
                                     double valueA, double valueB, int32_t clip, double clock) {
    const int32_t rc = run([&] {
        wavetool::SaveOptions o;
        o.format = wavetool::findFormat(format);
        if (!o.format || o.format->save == wavetool::SaveVia::None)
            wavetool::usageError("'" + std::string(format) +
                                 "' is not a writable format (choose from " +
                                 wavetool::formatNames(true) + ")");
        o.bits = bits;
        o.valueA = valueA;
        o.valueB = valueB;
        o.clip = clip != 0;
        gSave.clock = clock;
        wavetool::saveWaveform(gSave, path, o);
    });
    gSave = wavetool::Waveform{};
    return rc;
}

// The info panel: wavetool info's lines for a waveform read as described (format "" for one
// made in the page). stats: the eight figures of wk_stats.
EMSCRIPTEN_KEEPALIVE const char* wk_info(const char* name, const char* format, int32_t kind,
                                         int32_t loadType, int32_t sizeType, int32_t sizeCount,
                                         int32_t csvLayout, double clock, const char* clockSource,
                                         const double* stats, int32_t verbose) {
    wavetool::Waveform w;
    w.format = *format ? wavetool::findFormat(format) : nullptr;
    w.kind = kind;
    w.loadType = loadType;
    w.sizeType = sizeType;
    w.sizeCount = sizeCount;
    w.csvLayout = csvLayout;
    w.clock = clock;
    w.clockSource = clockSource;
    gText = wavetool::infoText(name, w, statsOf(stats), verbose != 0);
    return gText.c_str();
}

// The tool's warnings about '^' in an equation text, one per line.
EMSCRIPTEN_KEEPALIVE const char* wk_equation_notes(const char* text) {
    gText.clear();
    for (const std::string& n : wavetool::precedenceNotes(text)) gText += n + "\n";
    return gText.c_str();
}

// After a failed arbMakeWfmEqu: the tool's message (the line and a caret line under the token)
// and place[0..3] = error code, line, column, token length from the diagnostic record.
EMSCRIPTEN_KEEPALIVE const char* wk_equation_error(const char* text, int32_t* place) {
    EquationDiagnostic d{};
    arbGetEquationDiagnostic(&d);
    place[0] = d.error;
    place[1] = d.line;
    place[2] = d.column;
    place[3] = d.length;
    gText = wavetool::explainEquationError(text, d);
    return gText.c_str();
}

// A seed from the system's random source (the browser's), for noise the user left unseeded.
EMSCRIPTEN_KEEPALIVE uint32_t wk_fresh_seed() {
    return wavetool::freshSeed();
}

// The tool's readers of -n/--points, --clock and --start/--end, for the page's fields of the
// same names: 0 with the value in *out, or the tool's refusal (wk_error) with status 1.
EMSCRIPTEN_KEEPALIVE int32_t wk_read_points(const char* text, double* out) {
    return run([&] {
        wavetool::Args args;
        args.add("points", text);
        *out = static_cast<double>(*wavetool::optPoints(args));
    });
}

EMSCRIPTEN_KEEPALIVE int32_t wk_read_clock(const char* text, double* out) {
    return run([&] {
        wavetool::Args args;
        args.add("clock", text);
        *out = *wavetool::optClock(args);
    });
}

// The tool's reader of edit insert's --at for a waveform of count points at clock whose time axis
// starts at origin (s): an index 0..count or a time on that axis ("10us"). 0 with the point in
// *out, or the tool's refusal (wk_error) with status 1.
EMSCRIPTEN_KEEPALIVE int32_t wk_read_point(const char* text, double count, double clock,
                                           double origin, double* out) {
    return run([&] {
        wavetool::Args args;
        args.add("at", text);
        wavetool::TimeOrigin o;
        o.seconds = origin;
        *out = static_cast<double>(
            wavetool::readPoint(args, "at", static_cast<int64_t>(count), clock, o, 0, "insert"));
    });
}

// The tool's memory check of a new waveform of points (16 bytes each), against the page's
// budget: 0, or 2 with the tool's refusal "what: N points needs ... GiB" (wk_error).
EMSCRIPTEN_KEEPALIVE int32_t wk_check_memory(double points, const char* what) {
    return run([&] { wavetool::checkMemory(static_cast<int64_t>(points), 16, what); });
}

// An empty text takes fallback; lo is the segment's start for its end.
EMSCRIPTEN_KEEPALIVE int32_t wk_read_index(const char* name, const char* text, double fallback,
                                           double lo, double hi, double* out) {
    return run([&] {
        wavetool::Args args;
        if (*text) args.add(name, text);
        *out = static_cast<double>(wavetool::optIndex(args, name, static_cast<int64_t>(fallback),
                                                      static_cast<int64_t>(lo),
                                                      static_cast<int64_t>(hi)));
    });
}

}  // extern "C"
