/*
 * Moves waveforms between memory and sound files, raw samples or text columns, and rounds or
 * dithers samples for formats that store codes. The option readers first turn arguments into
 * ExchangeLoad and ExchangeSave, refusing combinations that do not fit, and the load and save
 * steps then rely on those values. A load learns the length, checks it against the limits, sizes
 * the Waveform, and only then hands the library a view of its vectors. A save lets the rules
 * library judge the waveform before encoding it. Failures end in a usage error for bad options or
 * a job error for bad data.
 */
#include "exchange_io.h"

#include <wavekit/waveops.h>
#include <wavekit/waverules.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>

#include "checks.h"
#include "cli.h"
#include "output.h"
#include "sysfile.h"
#include "waveform.h"

namespace wavetool {

namespace {
#include "resample_table.inc"
}  // namespace

// The table rows have internal linkage through the unnamed namespace, so these references are what
// other units can link to.
const OpChoice& kMethodChoice = kOp_method;
const OpChoice& kEdgeChoice = kOp_edge;
const OpChoice& kQuantizeChoice = kOp_quantize;

std::vector<std::string> opNames(const OpChoice& c) {
    return std::vector<std::string>(c.names, c.names + c.count);
}

// Reverses opCode: with first 1, code 2 gives names[1]. A code outside the list gives "?" instead
// of reading past the names.
const char* opName(const OpChoice& c, int32_t code) {
    const int i = code - c.first;
    return i >= 0 && i < c.count ? c.names[i] : "?";
}

// Joins the names as "a, b or c" and returns a pointer that option tables can keep. Each call
// stores another string.
const char* choiceHelp(const char* lead, const OpChoice& c) {
    // A deque does not move its elements when it grows at the end, so pointers returned earlier
    // stay valid; a vector could relocate short strings along with their characters.
    static std::deque<std::string> texts;
    std::string t = lead;
    for (int i = 0; i < c.count; ++i)
        t += std::string(i == 0 ? "" : i + 1 == c.count ? " or " : ", ") + c.names[i];
    if (c.defaultIndex >= 0) t += std::string(" (default ") + c.names[c.defaultIndex] + ")";
    return texts.emplace_back(std::move(t)).c_str();
}

// An absent option gives the default's code, or 0 when the list has none. With first 1 and
// defaultIndex 2, for example, the result is 3.
int32_t opCode(const Args& args, const char* option, const OpChoice& c) {
    const std::string* v = args.value(option);
    if (!v) return c.defaultIndex < 0 ? 0 : c.first + c.defaultIndex;
    for (int i = 0; i < c.count; ++i)
        if (*v == c.names[i]) return c.first + i;
    usageError("--" + std::string(option) + ": '" + *v + "' is not one of " +
               choiceList(opNames(c)));
}

namespace {

// Prefers the library's own detail on the failure and uses the general text for rc when that is
// empty. Call it straight after the failing call, before another library call can replace the
// detail.
[[noreturn]] void opsError(const std::string& name, const std::string& what, int32_t rc) {
    std::string detail = wopLastDetail();
    jobError(name + ": " + what + ": " + (detail.empty() ? wopErrorText(rc) : detail) + " (code " +
             std::to_string(rc) + ")");
}

// The whole file, refused before reading when the machine cannot hold it.
std::string readWhole(const std::string& path, const std::string& name, int64_t perByte) {
    // Opening at the end lets tellg give the size, so memory is checked before the buffer is
    // allocated; seekg then goes back to the start for the read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) jobError(name + ": cannot open: " + std::strerror(errno));
    const auto size = static_cast<int64_t>(in.tellg());
    checkMemory(size, perByte, name);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    in.read(bytes.data(), size);
    // Catches a short read, for instance when the file shrank after its size was taken.
    if (in.gcount() != size) jobError(name + ": cannot read the file");
    return bytes;
}

// Returns the extension with its dot, in lower case: "a/B.WAV" gives ".wav". A dot before the last
// slash belongs to a directory, so "run.1/data" gives an empty string.
std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    // The cast to unsigned char is required: tolower is undefined for negative values, which bytes
    // above 127 become where char is signed.
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ext;
}

// The extensions of the formats that are found by content or by name elsewhere: a raw read
// (--raw) never takes a file that names one of them.
bool namesAnotherFormat(const std::string& path) {
    static const char* const kOthers[] = {".txt", ".int", ".m1000", ".m2000", ".m2003", ".fg",
                                          ".wfm", ".csv", ".wav",   ".flac",  ".aif",   ".aiff"};
    const std::string ext = lowerExtension(path);
    for (const char* e : kOthers)
        if (ext == e) return true;
    return false;
}

// The container a sound file's first bytes name, 0 for anything else.
int32_t soundContainer(const std::string& path) {
    // A file that cannot be opened yields no bytes and so returns 0, which leaves the error to
    // whichever loader comes next.
    std::ifstream in(path, std::ios::binary);
    char h[12] = {};
    in.read(h, sizeof h);
    if (in.gcount() < 4) return 0;
    if (std::memcmp(h, "fLaC", 4) == 0) return WOP_SOUND_FLAC;
    // FLAC is known by its first 4 bytes, but RIFF and FORM are general containers whose kind
    // stands in bytes 8 to 11, so those need all 12.
    if (in.gcount() < 12) return 0;
    if ((std::memcmp(h, "RIFF", 4) == 0 || std::memcmp(h, "RF64", 4) == 0) &&
        std::memcmp(h + 8, "WAVE", 4) == 0)
        return WOP_SOUND_WAV;
    if (std::memcmp(h, "FORM", 4) == 0 &&
        (std::memcmp(h + 8, "AIFF", 4) == 0 || std::memcmp(h + 8, "AIFC", 4) == 0))
        return WOP_SOUND_AIFF;
    return 0;
}

// The result serves both as a word in messages and as the key for findFormat, so it must match the
// names in the format table.
const char* containerName(int32_t c) {
    return c == WOP_SOUND_FLAC ? "flac" : c == WOP_SOUND_AIFF ? "aiff" : "wav";
}

// The view borrows the vectors' storage: resizing w while it is in use would leave its pointers
// dangling.
WopWave view(Waveform& w) {
    return {w.samples.data(),
            w.marker1.data(),
            w.marker2.data(),
            static_cast<int64_t>(w.size()),
            static_cast<int64_t>(w.size()),
            w.clock};
}

// For a load into a freshly sized waveform, whose markers are zero already.
WopWave loadView(Waveform& w) {
    // Starts at 0 points with room for w.size(), so w must be resized before this is called. The
    // null markers tell the library there are none to fill.
    return {w.samples.data(), nullptr, nullptr, 0, static_cast<int64_t>(w.size()), w.clock};
}

// Reads one channel in two steps: the header information gives channels and frames, and once these
// pass the checks the samples are loaded into w.
void loadSound(const std::string& path, const std::string& name, const LoadOptions& o, Waveform& w,
               int32_t container) {
    WopSoundInfo info{};
    int32_t rc = wopSoundInfo(path.c_str(), &info);
    if (rc == WOP_E_UNSUPPORTED)
        jobError(name + ": a " + containerName(container) +
                 " file, and this build of wavetool reads no sound files (" + wopLastDetail() +
                 ")");
    if (rc != WOP_OK) opsError(name, "cannot read the sound file", rc);
    const int32_t channel = o.exchange.channel;
    // channel counts from 0 and the option from 1: "--channel 3" on a stereo file arrives as 2,
    // which is not below 2 channels, and is refused.
    if (channel >= info.channels)
        usageError("--channel " + std::to_string(channel + 1) + ": " + name + " has " +
                   std::to_string(info.channels) + " channel" + (info.channels == 1 ? "" : "s"));
    // channelGiven separates an explicit "--channel 1" from the default, so someone who chose the
    // first channel gets no warning.
    if (info.channels > 1 && channel == 0 && !o.exchange.channelGiven)
        warn(name + ": " + std::to_string(info.channels) +
             " channels: channel 1 is read (--channel N reads another)");
    if (info.frames > INT32_MAX)
        jobError(name + ": " + std::to_string(info.frames) +
                 " frames, more than a waveform holds (2147483647)");
    checkMemory(info.frames, 16, name);
    w.resize(static_cast<std::size_t>(info.frames));
    WopWave v = loadView(w);
    rc = wopSoundLoad(path.c_str(), channel, &v);
    if (rc != WOP_OK) opsError(name, "cannot read the sound file", rc);
    // The library sets the clock in the view, not in w, so it has to be copied back.
    w.clock = v.clock;
    w.format = findFormat(containerName(container));
    w.clockSource = "the file's sample rate";
}

}  // namespace

OptionDef exchangeOption(std::string_view name) {
    // Built once on the first call; the help pointers from choiceHelp outlive it. A name that
    // matches no entry gets the first one, raw.
    static const std::vector<OptionDef> kOptions = {
        {"raw",
         0,
         "ENC",
         "raw little-endian samples, in and out: f32, f64 or i16 (full scale 32768)",
         ValueKind::Choice,
         {},
         opNames(kOp_raw),
         "'{}' is not a raw encoding (f32, f64, i16)"},
        {"column", 0, "N", "read column N (from 1) of a text table, a header line skipped",
         ValueKind::Whole},
        {"separator",
         0,
         "SEP",
         "the table's separator: comma, semicolon, tab or space",
         ValueKind::Choice,
         {},
         {"comma", "semicolon", "tab", "space"},
         "'{}' is not a separator (comma, semicolon, tab, space)"},
        {"channel", 0, "N", "channel of a WAV, FLAC or AIFF file (from 1, default 1)",
         ValueKind::Whole},
        {"quantize",
         0,
         "HOW",
         choiceHelp("samples to codes (truncate: the format's rule): ", kOp_quantize),
         ValueKind::Choice,
         {},
         opNames(kOp_quantize),
         "'{}' is not a quantisation (truncate, round, dither)"},
        {"dither-seed", 0, "N", "seed of --quantize dither (default: a fresh one)",
         ValueKind::Whole},
        {"quant-report", 0, nullptr, "say the quantisation error (RMS, peak, SNR)"},
        {"encoding",
         0,
         "ENC",
         choiceHelp("WAV/FLAC/AIFF samples: ", kOp_encoding),
         ValueKind::Choice,
         {},
         opNames(kOp_encoding),
         "'{}' is not a sound encoding"},
    };
    for (const OptionDef& o : kOptions)
        if (name == o.name) return o;
    return kOptions.front();
}

void readExchangeLoad(const Args& args, ExchangeLoad& o) {
    // An absent --raw must stay 0, meaning not raw, so the table's default is bypassed here.
    o.raw = args.has("raw") ? opCode(args, "raw", kOp_raw) : 0;
    // The accepted range starts at 1, which leaves 0 free to mean that no column was asked for.
    o.column = static_cast<int32_t>(optInt(args, "column", 0, 1, 1'000'000));
    if (const std::string* s = args.value("separator")) {
        if (!o.column) usageError("--separator applies to --column only");
        o.separator = *s == "comma" ? ',' : *s == "semicolon" ? ';' : *s == "tab" ? '\t' : ' ';
    }
    o.channel = static_cast<int32_t>(optInt(args, "channel", 1, 1, 65535)) - 1;
    o.channelGiven = args.has("channel");
    if (o.raw && o.column) usageError("--raw and --column exclude each other");
}

bool isExchangeFormat(const ToolFormat& f) {
    return f.save == SaveVia::Exchange;
}

// The -1 doubles as the test for a format that stores no codes: callers check for a negative
// result before they quantise.
int32_t codesOf(const ToolFormat& f) {
    const std::string_view n = f.name;
    if (n == "int") return WOP_CODES_INT;
    if (n == "magic2000") return WOP_CODES_MAGIC2000;
    if (n == "magic2003") return WOP_CODES_MAGIC2003;
    if (n == "fg") return WOP_CODES_FG;
    if (n == "legacy") return WOP_CODES_LEGACY;
    return -1;
}

void readExchangeSave(const Args& args, const ToolFormat& f, ExchangeSave& o) {
    const std::string_view name = f.name;
    const bool sound = name == "wav" || name == "flac" || name == "aiff";
    o.quantizeGiven = args.has("quantize");
    o.quantize = opCode(args, "quantize", kOp_quantize);
    o.report = args.has("quant-report");
    if ((o.quantizeGiven || o.report) && codesOf(f) < 0)
        usageError(
            "--quantize and --quant-report apply to the formats that store codes (int, "
            "magic2000, magic2003, fg, legacy), not " +
            std::string(name) +
            (sound || name == "raw" ? " (its integer encodings round to the nearest code)" : ""));
    if (args.has("dither-seed")) {
        if (o.quantize != WOP_QUANTIZE_DITHER)
            usageError("--dither-seed applies to --quantize dither only");
        // Without the option the seed stays empty, and quantizeBeforeSave then draws a fresh one.
        // A given 0 still counts as a seed.
        o.seed = static_cast<uint32_t>(optInt(args, "dither-seed", 0, 0, UINT32_MAX));
    }
    if (args.has("encoding") && !sound)
        usageError("--encoding applies to the wav, flac and aiff formats only");
    o.encoding = opCode(args, "encoding", kOp_encoding);
    // Runs after opCode has filled in the default, so it tests the encoding that will be used,
    // whether it was typed or not.
    if (name == "flac" && o.encoding != WOP_SOUND_PCM16 && o.encoding != WOP_SOUND_PCM24)
        usageError("--encoding: FLAC stores pcm16 or pcm24 only");
    if (name == "raw") {
        // Raw output has no default encoding, since nothing in the file would tell a reader which
        // one was used.
        if (!args.has("raw")) usageError("--raw f32|f64|i16 says how to write raw samples");
        o.raw = opCode(args, "raw", kOp_raw);
    }
}

// The order of the tests sets priority: an explicit column first, then raw, then sound by content.
// The file is opened by path, while name serves for messages and for the extension tests.
bool loadExchange(const std::string& path, const std::string& name, const LoadOptions& o,
                  Waveform& w) {
    const ExchangeLoad& x = o.exchange;
    if (x.column > 0) {
        const std::string text = readWhole(path, name, 1);
        WopColumnInfo info{};
        // The first pass finds the row count, the header lines and the layout. The second pass
        // gets the same text and info, so both must stay unchanged between the calls.
        int32_t rc = wopColumnScan(text.data(), static_cast<int64_t>(text.size()), x.column,
                                   x.separator, &info);
        if (rc != WOP_OK) opsError(name, "cannot read column " + std::to_string(x.column), rc);
        if (info.rows > INT32_MAX)
            jobError(name + ": more rows than a waveform holds (2147483647)");
        if (info.headerLines > 0)
            note(name + ": " + std::to_string(info.headerLines) + " header line" +
                 (info.headerLines == 1 ? "" : "s") + " skipped");
        checkMemory(info.rows, 16, name);
        w.resize(static_cast<std::size_t>(info.rows));
        WopWave v = loadView(w);
        rc = wopColumnRead(text.data(), static_cast<int64_t>(text.size()), x.column, &info, &v);
        if (rc != WOP_OK) opsError(name, "cannot read column " + std::to_string(x.column), rc);
        w.format = findFormat("column");
        w.clockSource = "the default: a table has no clock (set it with --clock)";
        return true;
    }
    // A .raw name without --raw stops here with advice instead of being passed on to the waveform
    // formats.
    if (!x.raw && lowerExtension(name) == ".raw")
        usageError(name +
                   ": raw samples have no header; say how they are stored with --raw "
                   "f32|f64|i16");
    // With "--raw i16", "a.bin" is decoded here, but "a.wav" skips this branch and is recognised
    // by its content below.
    if (x.raw && !namesAnotherFormat(name)) {
        const std::string bytes = readWhole(path, name, 8);
        int64_t n = 0;
        // Converts the byte count to points before anything is sized: 4096 bytes of f64 make 512
        // points. A length the library rejects is reported as not being that encoding.
        int32_t rc = wopRawLength(static_cast<int64_t>(bytes.size()), x.raw, &n);
        if (rc != WOP_OK) opsError(name, "not raw " + std::string(opName(kOp_raw, x.raw)), rc);
        if (n > INT32_MAX) jobError(name + ": more points than a waveform holds (2147483647)");
        checkMemory(n, 16, name);
        w.resize(static_cast<std::size_t>(n));
        WopWave v = loadView(w);
        rc = wopRawDecode(bytes.data(), static_cast<int64_t>(bytes.size()), x.raw, &v);
        if (rc != WOP_OK) opsError(name, "cannot decode", rc);
        w.format = findFormat("raw");
        w.clockSource = "the default: raw samples have no clock (set it with --clock)";
        return true;
    }
    if (const int32_t c = soundContainer(path)) {
        loadSound(path, name, o, w, c);
        return true;
    }
    // Reached only when no branch above took the file, so a channel was asked of something that
    // has none.
    if (o.exchange.channelGiven) usageError("--channel applies to WAV, FLAC and AIFF files only");
    return false;
}

void saveExchange(Waveform& w, const std::string& path, const SaveOptions& o) {
    const std::string_view name = o.format->name;
    const ExchangeSave& x = o.exchange;
    if (w.size() > INT32_MAX) jobError(path + ": too many points");
    // What the format keeps of the waveform: the rules library decides and words it.
    const WkrSaveOptions options{
        o.format->name, name == "raw" ? opName(kOp_raw, x.raw) : opName(kOp_encoding, x.encoding),
        w.clock, o.clip ? 1 : 0, WKR_SPELL_COMMAND_LINE};
    WkrSaveResult result{};
    WkrMessage messages[8];
    int32_t count = 0;
    // The sample buffer is passed for both sample arguments, so changes the library makes to the
    // samples land in w itself. This must come before either branch below encodes them.
    const int32_t rc = wkrCheckSave(&options, w.samples.data(), w.samples.data(), w.marker1.data(),
                                    w.marker2.data(), static_cast<int64_t>(w.size()), &result,
                                    messages, 8, &count);
    if (rc == WKR_E_ARGUMENT) jobError(path + ": the rules library does not know this encoding");
    showRules(path, messages, count);
    if (name == "raw") {
        // Bytes per point: 8 for f64, 4 for f32 and 2 for i16, so 1000 points of f32 need a
        // 4000-byte buffer.
        const int64_t size = x.raw == WOP_RAW_F64 ? 8 : x.raw == WOP_RAW_F32 ? 4 : 2;
        checkMemory(static_cast<int64_t>(w.size()), size, path);
        std::string bytes(w.size() * static_cast<std::size_t>(size), '\0');
        WopWave v = view(w);
        int64_t limited = 0;
        const int32_t rc =
            wopRawEncode(&v, x.raw, bytes.data(), static_cast<int64_t>(bytes.size()), &limited);
        if (rc != WOP_OK) opsError(path, "cannot encode", rc);
        writeFileAtomically(path, bytes, o.force);
        return;
    }
    const int32_t container = name == "flac"   ? WOP_SOUND_FLAC
                              : name == "aiff" ? WOP_SOUND_AIFF
                                               : WOP_SOUND_WAV;
    // The file gets the clock the rules library settled on. It goes into the view only, so w.clock
    // keeps its value.
    const double rate = result.clock;
    // The sound library writes by name: into the temporary file every result is made in.
    WopWave v = view(w);
    v.clock = rate;
    writeFileVia(
        path,
        [&](const std::string& tmp) {
            const int32_t rc = wopSoundSave(tmp.c_str(), &v, container, x.encoding, nullptr);
            if (rc == WOP_E_UNSUPPORTED)
                jobError(path + ": this build of wavetool writes no sound files (" +
                         wopLastDetail() + ")");
            if (rc != WOP_OK) opsError(path, "cannot save as " + std::string(name), rc);
        },
        o.force);
}

std::string quantizeErrorText(const WopQuantError& e) {
    // The two nulls stand where quantizeBeforeSave passes the method and format names, so this
    // text is made from the figures alone.
    const WkrQuantization figures{nullptr, nullptr, e.rmsCodes, e.peakCodes, e.snrDb, e.limited};
    WkrMessage m{};
    wkrDescribeQuantization(&figures, &m);
    return m.text;
}

// Measures without changing the samples, as the null output shows. A failure comes back as text
// instead of a job error, so the caller can still show the rest.
std::string quantizeErrorText(const std::vector<double>& samples, const ToolFormat& f, int32_t bits,
                              int32_t method, uint32_t seed) {
    WopQuantError e{};
    const int32_t rc = wopQuantize(samples.data(), nullptr, static_cast<int64_t>(samples.size()),
                                   codesOf(f), bits, method, seed, &e);
    if (rc != WOP_OK) return std::string("cannot compute: ") + wopLastDetail();
    return quantizeErrorText(e);
}

void quantizeBeforeSave(Waveform& w, const std::string& path, const SaveOptions& o) {
    const int32_t codes = codesOf(*o.format);
    const ExchangeSave& x = o.exchange;
    // Nothing to do for formats without codes, or for truncation with no report, where the
    // format's own rule does the work.
    if (codes < 0 || (x.quantize == WOP_QUANTIZE_TRUNCATE && !x.report)) return;
    uint32_t seed = 0;
    if (x.quantize == WOP_QUANTIZE_DITHER) {
        seed = x.seed ? *x.seed : freshSeed();
        // A drawn seed is shown to the user so that the same dither can be repeated with
        // --dither-seed.
        if (!x.seed) {
            WkrMessage m{};
            wkrDescribeDitherSeed(seed, WKR_SPELL_COMMAND_LINE, &m);
            showRules(path, &m, 1);
        }
    }
    WopQuantError e{};
    // Truncation passes no output, so the call only measures the error; rounding and dithering
    // overwrite w's samples, and the format's writer then sees the adjusted values.
    double* out = x.quantize == WOP_QUANTIZE_TRUNCATE ? nullptr : w.samples.data();
    const int32_t rc = wopQuantize(w.samples.data(), out, static_cast<int64_t>(w.size()), codes,
                                   o.bits, x.quantize, seed, &e);
    if (rc != WOP_OK) opsError(path, "cannot quantise", rc);
    // Quiet mode drops the report line only; the samples have already been quantised above.
    if (x.report && !output().quiet) {
        const WkrQuantization figures{opName(kOp_quantize, x.quantize),
                                      o.format->name,
                                      e.rmsCodes,
                                      e.peakCodes,
                                      e.snrDb,
                                      e.limited};
        WkrMessage m{};
        wkrDescribeQuantization(&figures, &m);
        std::fprintf(stderr, "wavetool: %s: %s\n", path.c_str(), m.text);
    }
}

}  // namespace wavetool
