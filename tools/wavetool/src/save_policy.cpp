// Saving in the writable formats through wavio's save calls, with what the tool checks and
// says before a format encodes the samples.
#include <sys/stat.h>
#include <wavekit/wavio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "checks.h"
#include "cli.h"
#include "file_error.h"
#include "messages.h"
#include "output.h"
#include "output_path.h"
#include "waveform.h"

namespace wavetool {

namespace {

// A MAGIC block header has one digit for the length of the byte count: at most 9 digits.
constexpr int64_t kMagicMaxBytes = 999'999'999;

}  // namespace

void readSaveOptions(const Args& args, SaveOptions& o, const std::string& outPath) {
    const std::string* to = args.value("to");
    std::string inferred;
    if (!to) {
        const std::string* out = outPath.empty() ? args.value("output") : &outPath;
        const ToolFormat* byName = out ? formatOfExtension(*out) : nullptr;
        if (!byName)
            usageError("--to FORMAT is required when OUT's extension names no format (" +
                       formatNames(true) +
                       "; extensions .txt .int .m1000 .m2000 .m2003 .fg .wfm .wav .flac .aif "
                       ".aiff .raw)");
        inferred = byName->name;
        to = &inferred;
    }
    o.force = args.has("force");
    o.format = findFormat(*to);
    if (!o.format || o.format->save == SaveVia::None)
        usageError("--to: '" + *to + "' is not a writable format (choose from " +
                   formatNames(true) + ")");
    o.bits = static_cast<int32_t>(optInt(args, "bits", 14, 2, 32));
    o.clip = !args.has("no-clip");
    if (args.has("bits") && std::string_view(o.format->name) != "int")
        usageError("--bits applies to --to int only");
    o.valueA = optDouble(args, "value-a", 5.0);
    o.valueB = optDouble(args, "value-b", 0.0);
    if ((args.has("value-a") || args.has("value-b")) && o.format->save != SaveVia::Legacy)
        usageError("--value-a and --value-b apply to --to legacy only");
    readExchangeSave(args, *o.format, o.exchange);
}

namespace {

int64_t setCount(const std::vector<int32_t>& m) {
    return std::count_if(m.begin(), m.end(), [](int32_t v) { return v != 0; });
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
TextLoss textLoss(std::span<const double> samples) {
    TextLoss t;
    for (double v : samples)
        if (std::isfinite(v)) t.peak = std::max(t.peak, std::fabs(v));
    char buf[400];
    // Nine decimals hold six digits of anything at least 5e-4 in size: nothing to count.
    const bool small = t.peak > 0 && t.peak < 5e-4;
    for (double v : samples) {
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

// Samples the format cannot hold are clipped before it encodes them (or, with --no-clip, left
// to the format, which is said); what the format drops of the rest (digits, range, the clock)
// and the markers it drops or merges are reported with their counts.
void checkBeforeSave(Waveform& w, const std::string& path, const SaveOptions& o) {
    const std::string_view name = o.format->name;
    const int64_t total = static_cast<int64_t>(w.size());
    const auto of = [total](int64_t n) {
        return std::to_string(n) + " of " + std::to_string(total) + " samples";
    };
    // magic1000 keeps 32-bit floats of any value; text keeps any finite value.
    if (name != "magic1000") {
        const bool finiteOnly = name == "text";
        const RangeCount c = countOutside(w.samples, finiteOnly);
        if (c.total() > 0) {
            const std::string counted = of(c.total());
            if (o.clip) {
                clipSamples(w.samples, finiteOnly);
                warn(path + ": clipped " + counted + " to -1..+1" +
                     (c.nan ? " (" + std::to_string(c.nan) + " NaN to 0)" : std::string()));
            } else if (name == "fg") {
                warn(path + ": " + counted +
                     " lie outside -1..+1 and the fg format wraps them (a code keeps its low "
                     "16 bits)");
            } else if (finiteOnly) {
                warn(path + ": " + counted +
                     " are not finite; the text format writes them as "
                     "'nan' or 'inf', which read back as 0");
            } else {
                // The legacy encoder's codes wrap beyond about +-15 and flip rails (20 saves as
                // -1, inf as -1): the tool clips for it, as the other code formats clip.
                if (name == "legacy")
                    for (double& v : w.samples) v = std::isnan(v) ? -1.0 : std::clamp(v, -1.0, 1.0);
                warn(path + ": " + counted + " lie outside -1..+1; the " + std::string(name) +
                     " format clips them and makes NaN -1");
            }
        }
    }
    if (name == "text") {
        const TextLoss t = textLoss(w.samples);
        if (t.rounded > 0) {
            char example[400];
            std::snprintf(example, sizeof example, "%11.9f", t.roundedExample);
            warn(path +
                 ": the text format keeps 9 decimals, too few for samples this small "
                 "(the largest is " +
                 formatNumber(t.peak) + "): " + of(t.rounded) +
                 " change by more than a millionth of it (" + formatNumber(t.roundedExample) +
                 " saves as " + example + "); magic1000 keeps them");
        }
        if (t.tooLong > 0)
            warn(path + ": " + of(t.tooLong) +
                 " are 1e240 or more in size: their lines pass the 254 characters the text "
                 "format reads, and they do not read back; magic1000 keeps them");
    }
    if (name == "magic1000") {
        int64_t overflow = 0, underflow = 0;
        for (double v : w.samples) {
            const float f = static_cast<float>(v);
            if (std::isfinite(v) && std::isinf(f)) ++overflow;
            if (v != 0 && f == 0) ++underflow;
        }
        if (overflow > 0)
            warn(path + ": magic1000 keeps 32-bit floats: " + of(overflow) +
                 " lie beyond +-3.4e38 and save as inf");
        if (underflow > 0)
            warn(path + ": magic1000 keeps 32-bit floats: " + of(underflow) +
                 " are smaller than 1.4e-45 in size and save as 0");
    }
    const int64_t m1 = setCount(w.marker1);
    const int64_t m2 = setCount(w.marker2);
    if (name == "fg" && m1 + m2 > 0)
        warn(path + ": the fg format keeps no markers: " + std::to_string(m1) +
             " set marker 1 and " + std::to_string(m2) + " set marker 2 samples are dropped");
    if (name == "fg" && w.clock != 1.0e8)
        warn(path + ": the fg format keeps no clock: " + formatSi(w.clock, "Hz") +
             " is dropped (the file reads back as 100 MHz)");
    if (name == "magic2003" && m2 > 0)
        warn(path + ": magic2003 keeps one marker: marker 2 (" + std::to_string(m2) +
             " set) is merged into marker 1 (" + std::to_string(m1) + " set)");
}

}  // namespace

void checkFormatHolds(const SaveOptions& o, int64_t points, const std::string& path) {
    const ToolFormat& f = *o.format;
    if (f.save == SaveVia::Dispatcher && f.bytesPerPoint > 0 &&
        points * f.bytesPerPoint > kMagicMaxBytes)
        jobError(path + ": " + f.name + " holds at most " +
                 std::to_string(kMagicMaxBytes / f.bytesPerPoint) + " points, not " +
                 std::to_string(points));
}

void saveWaveform(Waveform& w, const std::string& path, const SaveOptions& o) {
    const ToolFormat& f = *o.format;
    if (f.save == SaveVia::Exchange) return saveExchange(w, path, o);
    const int64_t n = static_cast<int64_t>(w.size());
    checkFormatHolds(o, n, path);
    checkBeforeSave(w, path, o);
    quantizeBeforeSave(w, path, o);
    // The library only ever creates this format's files (it refuses an existing one); the
    // temporary name would get round that, so the tool asks for --force instead.
    if (std::string_view(f.name) == "magic2003" && !o.force) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            jobError(path + ": the file exists, and a magic2003 file is only ever created, not " +
                     "overwritten (give --force to replace it)");
    }

    OutputTarget target(path, o.force);
    Progress progress(w.size());
    progress.stage("saving " + path + " as " + f.name);
    WfmInfo info{static_cast<int32_t>(n), w.clock, o.bits};
    const std::string& tmpFile = target.tempPath();
    int32_t rc = 0;
    WavioCall call = WavioCall::Save;
    errno = 0;
    switch (f.save) {
        case SaveVia::Dispatcher:
            rc = arbSaveWfmData(f.saveType, tmpFile.c_str(), &info, w.samples.data(),
                                w.marker1.data(), w.marker2.data());
            break;
        case SaveVia::Fgen: {
            std::vector<uint16_t> codes(static_cast<std::size_t>(n));
            rc = arbSave7100WfmData(tmpFile.c_str(), &info, w.samples.data(), codes.data());
            call = WavioCall::InstrumentSave;
            break;
        }
        case SaveVia::Legacy:
            rc = arbSave6200WfmData(o.valueA, o.valueB, tmpFile.c_str(), &info, w.samples.data(),
                                    w.marker1.data(), w.marker2.data());
            call = WavioCall::InstrumentSave;
            break;
        case SaveVia::None:
        case SaveVia::Exchange:  // saved above
            rc = WAVIO_ERR_UNKNOWN_TYPE;
            break;
    }
    if (rc != WAVIO_OK) {
        // The library's code says which step failed; errno, when the failing call set it, why.
        const int why = errno;
        jobError(path + ": cannot save as " + std::string(f.name) + ": " + wavioMessage(rc, call) +
                 (why ? std::string(": ") + std::strerror(why) : std::string()) + " (code " +
                 std::to_string(rc) + ")");
    }
    target.commit();
}

void writeFileVia(const std::string& path, const std::function<void(const std::string&)>& write,
                  bool force) {
    OutputTarget target(path, force);
    write(target.tempPath());
    target.commit();
}

void writeFileAtomically(const std::string& path, const std::string& bytes, bool force) {
    OutputTarget target(path, force);
    std::FILE* out = std::fopen(target.tempPath().c_str(), "wb");
    if (!out) fileError(path, std::string("cannot create the file: ") + std::strerror(errno), 2);
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !ok)
        fileError(path, std::string("write failed: ") + std::strerror(errno), 5);
    target.commit();
}

}  // namespace wavetool
