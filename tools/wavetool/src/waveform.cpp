#include "waveform.h"

#include <sys/stat.h>
#include <unistd.h>
#include <wavekit/wavio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "cli.h"
#include "messages.h"
#include "output.h"
#include "sysfile.h"

namespace wavetool {

namespace {

// clang-format off
constexpr ToolFormat kFormats[] = {
//   name         description                                        kind  load  count  skip  save               saveType  header  bytes/pt
    {"text",      "plain text, floating-point samples (#CLOCK)",     0,    0,    kNoCode, 2, SaveVia::Dispatcher, 0,       0,      0},
    {"int",       "plain text, integer codes of --bits bits",        kNoCode, 1, kNoCode, 2, SaveVia::Dispatcher, 1,       0,      0},
    {"magic1000", "MAGIC 1000 binary, 32-bit float samples",         1,    2,    102,    0,  SaveVia::Dispatcher, 2,       12,     5},
    {"magic2000", "MAGIC 2000 binary, 10-bit codes",                 2,    3,    103,    0,  SaveVia::Dispatcher, 3,       12,     2},
    {"magic2003", "MAGIC 2003 binary, 16-bit codes",                 3,    5,    105,    0,  SaveVia::Dispatcher, 5,       12,     3},
    {"fg",        "function-generator format (QORVSG7100)",          9,    9,    kNoCode, 0, SaveVia::Fgen,       kNoCode, 512,    2},
    {"legacy",    "legacy 12-bit format (header word 20201)",        6,    6,    kNoCode, 0, SaveVia::Legacy,     kNoCode, 102,    2},
    {"scope-wfm", "oscilloscope binary record (:WFM#001/:WFM#002)",  7,    7,    kNoCode, 0, SaveVia::None,       kNoCode, 0,      1},
    {"scope-pre", "oscilloscope preamble-and-curve record (:WFMPRE)", 10,  10,   kNoCode, 0, SaveVia::None,       kNoCode, 0,      1},
    {"text-data", "text file beginning with Data (counted as text)", 8,    0,    kNoCode, 2, SaveVia::None,       kNoCode, 0,      0},
    {"csv",       "oscilloscope CSV (read with --csv-layout)",       kNoCode, kNoCode, kNoCode, 0, SaveVia::None, kNoCode, 0,     0},
};
// clang-format on

// A MAGIC block header has one digit for the length of the byte count: at most 9 digits.
constexpr int64_t kMagicMaxBytes = 999'999'999;

const ToolFormat& row(std::string_view name) {
    return *findFormat(name);
}

[[noreturn]] void fileError(const std::string& path, const std::string& what, int32_t code) {
    jobError(path + ": " + what + " (code " + std::to_string(code) + ")");
}

int64_t fileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

// The oscilloscope CSV export opens with a quoted "Record Length" label: that is enough to pick
// the time-and-value layout without being told.
bool looksLikeScopeCsv(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[15] = {};
    in.read(head, 14);
    if (in.gcount() != 14 || head[0] != '"') return false;
    static constexpr char kLabel[] = "record length";
    for (int i = 0; i < 13; ++i)
        if (std::tolower(static_cast<unsigned char>(head[i + 1])) != kLabel[i]) return false;
    return true;
}

// Text files have no identification; a NUL byte near the start says this is not one.
bool looksBinary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[4096];
    in.read(head, sizeof head);
    return std::memchr(head, '\0', static_cast<std::size_t>(in.gcount())) != nullptr;
}

// Refuses counts the file cannot hold before allocating for them.
void checkCountFits(const std::string& path, const ToolFormat& f, int64_t count) {
    if (count < 0)
        fileError(path, "the point count cannot be read from the header", WAVIO_ERR_READ);
    if (f.bytesPerPoint == 0) return;
    const int64_t size = fileSize(path);
    const int64_t room = size < f.headerBytes ? 0 : (size - f.headerBytes) / f.bytesPerPoint + 1;
    if (count > room)
        fileError(path,
                  "the header promises " + std::to_string(count) + " points but the file holds " +
                      std::to_string(size) + " bytes",
                  WAVIO_ERR_EOF);
}

Waveform loadCsv(const std::string& path, const LoadOptions& o, int32_t layout) {
    Waveform w;
    w.format = &row("csv");
    w.csvLayout = layout;
    WfmInfo info{-1, 1.0e8, 0};
    int32_t queryLayout = layout;
    int32_t rc = arbLoadCSVDataSize(&queryLayout, path.c_str(), &info, o.csvMarkers, o.csvSkip,
                                    o.csvFirstColumn);
    if (rc != WAVIO_OK) fileError(path, wavioMessage(rc, WavioCall::Csv), rc);
    if (info.pointCount < 0)
        fileError(path, "the file has fewer lines than --csv-skip", WAVIO_ERR_EOF);
    const int32_t count = info.pointCount;
    w.sizeCount = count;
    Progress progress(static_cast<std::size_t>(count));
    progress.stage("loading " + path + " (" + std::to_string(count) + " points)");
    w.resize(static_cast<std::size_t>(count));
    WfmInfo loadInfo{count, 1.0e8, 0};
    rc = arbLoadCSVData(layout, path.c_str(), &loadInfo, w.samples.data(), w.marker1.data(),
                        w.marker2.data(), o.csvMarkers, o.csvSkip, o.csvFirstColumn);
    if (rc != WAVIO_OK) fileError(path, wavioMessage(rc, WavioCall::Csv), rc);
    w.clock = loadInfo.clock;
    return w;
}

// Cleanup of a half-written output when the job is interrupted.
char gTempFile[4096];
char gTempDir[4096];

void removeTemp() {
    if (gTempFile[0]) ::unlink(gTempFile);
    if (gTempDir[0]) ::rmdir(gTempDir);
    gTempFile[0] = gTempDir[0] = '\0';
}

extern "C" void onSignal(int sig) {
    if (gTempFile[0]) ::unlink(gTempFile);
    if (gTempDir[0]) ::rmdir(gTempDir);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The file is written into a private folder next to the target (same file system for the rename,
// and a name that is new, so formats that refuse to overwrite still write) and renamed over the
// target on success. Whatever happens before commit, nothing stays behind.
class TempTarget {
  public:
    explicit TempTarget(const std::string& path) : path_(path) {
        std::string dir = ".";
        std::string base = path;
        if (std::size_t slash = path.rfind('/'); slash != std::string::npos) {
            dir = slash == 0 ? "/" : path.substr(0, slash);
            base = path.substr(slash + 1);
        }
        if (base.empty() || base == "." || base == "..")
            usageError("-o: '" + path + "' names a folder, not a file");
        std::string tmpl = dir + "/.wavetool-XXXXXX";
        if (tmpl.size() + base.size() + 2 >= sizeof gTempFile) jobError(path + ": path too long");
        if (!makeTempDir(tmpl))
            fileError(path, "cannot create a file in " + dir + ": " + std::strerror(errno),
                      WAVIO_ERR_OPEN);
        dir_ = tmpl;
        temp_ = dir_ + "/" + base;
        std::snprintf(gTempDir, sizeof gTempDir, "%s", dir_.c_str());
        std::snprintf(gTempFile, sizeof gTempFile, "%s", temp_.c_str());
        oldInt_ = std::signal(SIGINT, onSignal);
        oldTerm_ = std::signal(SIGTERM, onSignal);
    }
    ~TempTarget() {
        removeTemp();
        std::signal(SIGINT, oldInt_);
        std::signal(SIGTERM, oldTerm_);
    }
    TempTarget(const TempTarget&) = delete;
    TempTarget& operator=(const TempTarget&) = delete;

    const std::string& tempPath() const { return temp_; }

    void commit() {
        if (!replaceFile(temp_, path_))
            fileError(path_, std::string("cannot replace the file: ") + std::strerror(errno),
                      WAVIO_ERR_OPEN);
        gTempFile[0] = '\0';
    }

  private:
    std::string path_, dir_, temp_;
    void (*oldInt_)(int) = SIG_DFL;
    void (*oldTerm_)(int) = SIG_DFL;
};

}  // namespace

std::span<const ToolFormat> formats() {
    return kFormats;
}

const ToolFormat* findFormat(std::string_view name) {
    for (const ToolFormat& f : kFormats)
        if (name == f.name) return &f;
    return nullptr;
}

std::string formatNames(bool writable) {
    std::string s;
    for (const ToolFormat& f : kFormats) {
        if (writable && f.save == SaveVia::None) continue;
        if (!writable && std::string_view(f.name) == "int") continue;
        s += (s.empty() ? "" : ", ") + std::string(f.name);
    }
    return s;
}

void Waveform::resize(std::size_t n) {
    samples.assign(n, 0.0);
    marker1.assign(n, 0);
    marker2.assign(n, 0);
}

void readLoadOptions(const Args& args, LoadOptions& o) {
    o.csvLayout = static_cast<int32_t>(optInt(args, "csv-layout", 0, 0, 5));
    if (args.has("csv-layout") && (o.csvLayout == 0 || o.csvLayout == 4))
        usageError(
            "--csv-layout: choose 1 or 5 (one value per line), 2 (time and value, clock "
            "from the time column) or 3 (time and value)");
    o.csvMarkers = args.has("csv-markers") ? 1 : 0;
    o.csvSkip = static_cast<int32_t>(optInt(args, "csv-skip", 0, 0, 32767));
    o.csvFirstColumn = static_cast<int32_t>(optInt(args, "csv-first-column", 0, 0, 32767));
    o.inBits = static_cast<int32_t>(optInt(args, "in-bits", 0, 2, 32));
    o.skipLines = static_cast<int32_t>(optInt(args, "skip-lines", -1, 0, 1'000'000));
}

void readSaveOptions(const Args& args, SaveOptions& o) {
    const std::string* to = args.value("to");
    if (!to) usageError("--to FORMAT is required (writable formats: " + formatNames(true) + ")");
    o.format = findFormat(*to);
    if (!o.format || o.format->save == SaveVia::None)
        usageError("--to: '" + *to + "' is not a writable format (choose from " +
                   formatNames(true) + ")");
    o.bits = static_cast<int32_t>(optInt(args, "bits", 14, 2, 32));
    if (args.has("bits") && std::string_view(o.format->name) != "int")
        usageError("--bits applies to --to int only");
    o.valueA = optDouble(args, "value-a", 5.0);
    o.valueB = optDouble(args, "value-b", 0.0);
    if ((args.has("value-a") || args.has("value-b")) && o.format->save != SaveVia::Legacy)
        usageError("--value-a and --value-b apply to --to legacy only");
}

Waveform loadWaveform(const std::string& path, const LoadOptions& o) {
    int32_t kind = WAVIO_KIND_UNKNOWN;
    int32_t rc = arbCheckFileFormat(path.c_str(), &kind);
    if (rc != WAVIO_OK) {
        std::string why = wavioMessage(rc, WavioCall::Load);
        if (::access(path.c_str(), R_OK) != 0)
            why = std::string("cannot open: ") + std::strerror(errno);
        fileError(path, why, rc);
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        fileError(path, "is a folder, not a waveform file", WAVIO_ERR_OPEN);

    if (o.csvLayout != 0) return loadCsv(path, o, o.csvLayout);
    if (kind == WAVIO_KIND_UNKNOWN && looksLikeScopeCsv(path)) return loadCsv(path, o, 2);

    int32_t type = -1;
    int32_t count = -1;
    rc = arbLoadWfmDataSize(&type, path.c_str(), &count);
    if (rc != WAVIO_OK) fileError(path, wavioMessage(rc, WavioCall::Load), rc);
    if (type < 0) fileError(path, "not a waveform file of any known format", WAVIO_ERR_NOT_FORMAT);

    const ToolFormat* f = nullptr;
    int32_t skip = 0;
    if (type == WAVIO_LOAD_TEXT_FLOAT && kind == WAVIO_KIND_UNKNOWN && looksBinary(path))
        fileError(path, "not a waveform file of any known format", WAVIO_ERR_NOT_FORMAT);
    if (type == WAVIO_LOAD_TEXT_FLOAT) {
        // The size query counts every text file as type 0; the kind says whether it has the
        // two header lines of the text formats.
        f = kind == WAVIO_KIND_TEXT_DATA ? &row("text-data") : &row("text");
        skip = (kind == WAVIO_KIND_TEXT_CLOCK || kind == WAVIO_KIND_TEXT_DATA) ? 2 : 0;
        if (o.inBits != 0) f = &row("int");
    } else {
        for (const ToolFormat& r : kFormats)
            if (r.loadType == type && r.kind != WAVIO_KIND_TEXT_DATA) f = &r;
        if (!f)
            fileError(path, "unsupported load type " + std::to_string(type),
                      WAVIO_ERR_UNKNOWN_TYPE);
        if (o.inBits != 0) usageError("--in-bits applies to text files only");
    }
    if (o.skipLines >= 0) skip = o.skipLines;

    Waveform w;
    w.format = f;
    w.kind = kind;
    w.sizeType = type;
    w.sizeCount = count;
    w.loadType = f->loadType;

    WfmInfo info{count, 1.0e8, o.inBits};
    if (f->countType != kNoCode) {
        // MAGIC files: the count-and-clock load gives the count the sample load will use.
        double dummySample = 0;
        int32_t dummy1 = 0, dummy2 = 0;
        rc = arbLoadWfmData(f->countType, path.c_str(), &info, &dummySample, &dummy1, &dummy2, 0);
        if (rc != WAVIO_OK) fileError(path, wavioMessage(rc, WavioCall::Load), rc);
        count = info.pointCount;
    }
    checkCountFits(path, *f, count);
    Progress progress(static_cast<std::size_t>(count));
    progress.stage("loading " + path + " (" + std::to_string(count) + " points)");
    w.resize(static_cast<std::size_t>(count));
    info.pointCount = count;
    info.clock = 1.0e8;
    rc = arbLoadWfmData(w.loadType, path.c_str(), &info, w.samples.data(), w.marker1.data(),
                        w.marker2.data(), skip);
    if (rc != WAVIO_OK) fileError(path, wavioMessage(rc, WavioCall::Load), rc);
    // The oscilloscope binary load writes its own count; it never exceeds the size query's.
    if (info.pointCount >= 0 && info.pointCount < count) {
        w.samples.resize(static_cast<std::size_t>(info.pointCount));
        w.marker1.resize(w.samples.size());
        w.marker2.resize(w.samples.size());
    }
    w.clock = info.clock;
    return w;
}

void saveWaveform(Waveform& w, const std::string& path, const SaveOptions& o) {
    const ToolFormat& f = *o.format;
    const int64_t n = static_cast<int64_t>(w.size());
    if (f.save == SaveVia::Dispatcher && f.bytesPerPoint > 0 &&
        n * f.bytesPerPoint > kMagicMaxBytes)
        jobError(path + ": " + f.name + " holds at most " +
                 std::to_string(kMagicMaxBytes / f.bytesPerPoint) + " points, not " +
                 std::to_string(n));
    if (f.save == SaveVia::Fgen &&
        std::any_of(w.marker1.begin(), w.marker1.end(), [](int32_t m) { return m != 0; }))
        warn(path + ": the fg format keeps no markers and no clock");

    TempTarget target(path);
    Progress progress(w.size());
    progress.stage("saving " + path + " as " + f.name);
    WfmInfo info{static_cast<int32_t>(n), w.clock, o.bits};
    const std::string& tmpFile = target.tempPath();
    int32_t rc = 0;
    WavioCall call = WavioCall::Save;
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
            rc = WAVIO_ERR_UNKNOWN_TYPE;
            break;
    }
    if (rc != WAVIO_OK)
        jobError(path + ": cannot save as " + std::string(f.name) + ": " + wavioMessage(rc, call) +
                 " (code " + std::to_string(rc) + ")");
    target.commit();
}

void writeFileAtomically(const std::string& path, const std::string& bytes) {
    TempTarget target(path);
    std::FILE* out = std::fopen(target.tempPath().c_str(), "wb");
    if (!out) fileError(path, std::string("cannot create the file: ") + std::strerror(errno), 2);
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !ok)
        fileError(path, std::string("write failed: ") + std::strerror(errno), 5);
    target.commit();
}

}  // namespace wavetool
