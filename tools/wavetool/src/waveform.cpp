#include "waveform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wavekit/wavio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "checks.h"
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
    {"wav",       "WAV sound file, one channel (--encoding)",         kNoCode, kNoCode, kNoCode, 0, SaveVia::Exchange, kNoCode, 0, 0},
    {"flac",      "FLAC sound file, one channel (pcm16, pcm24)",     kNoCode, kNoCode, kNoCode, 0, SaveVia::Exchange, kNoCode, 0, 0},
    {"aiff",      "AIFF sound file, one channel (--encoding)",       kNoCode, kNoCode, kNoCode, 0, SaveVia::Exchange, kNoCode, 0, 0},
    {"raw",       "raw little-endian samples (--raw f32|f64|i16)",   kNoCode, kNoCode, kNoCode, 0, SaveVia::Exchange, kNoCode, 0, 0},
    {"column",    "a column of a text table (read with --column N)", kNoCode, kNoCode, kNoCode, 0, SaveVia::None, kNoCode, 0,     0},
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
void checkCountFits(const std::string& path, const std::string& name, const ToolFormat& f,
                    int64_t count) {
    if (count < 0)
        fileError(name, "the point count cannot be read from the header", WAVIO_ERR_READ);
    if (f.bytesPerPoint == 0) return;
    const int64_t size = fileSize(path);
    const int64_t room = size < f.headerBytes ? 0 : (size - f.headerBytes) / f.bytesPerPoint + 1;
    if (count > room)
        fileError(name,
                  "the header promises " + std::to_string(count) + " points but the file holds " +
                      std::to_string(size) + " bytes",
                  WAVIO_ERR_EOF);
}

// A comma-separated file that is not the oscilloscope export is checked line by line first:
// the import reads a field that is not a number as a broken line (or as 0), and a header line
// is common. One leading line that is not numeric is skipped as a header; anything else is
// refused with the line it found.
int32_t csvSkipLines(const std::string& file, const std::string& name, const LoadOptions& o) {
    if (o.csvFirstColumn != 0) return o.csvSkip;
    const CsvScan scan = scanCsv(file, o.csvSkip);
    const auto quoted = [](const std::string& t) { return " ('" + t + "')"; };
    if (scan.leadingBad == 1 && !o.csvSkipGiven && scan.laterBad == 0 && scan.dataLines > 0) {
        warn(name + ": line " + std::to_string(scan.leadingLine) + quoted(scan.leadingText) +
             " is not numeric: skipped as a header (--csv-skip " +
             std::to_string(scan.leadingLine) + ")");
        return static_cast<int32_t>(scan.leadingLine);
    }
    if (scan.dataLines == 0 && scan.leadingBad > 0)
        jobError(name + ": not a waveform: no line holds numbers, line " +
                 std::to_string(scan.leadingLine) + quoted(scan.leadingText) + " is not numeric");
    if (scan.leadingBad > 0)
        jobError(name + ": line " + std::to_string(scan.leadingLine) + quoted(scan.leadingText) +
                 " is not numeric; skip the header lines with --csv-skip " +
                 std::to_string(scan.lastLeadingLine));
    if (scan.laterBad > 0)
        jobError(name + ": line " + std::to_string(scan.laterBad) + quoted(scan.laterText) +
                 " is not numeric; only lines at the top can be skipped (--csv-skip N)");
    return o.csvSkip;
}

Waveform loadCsv(const std::string& path, const std::string& name, const LoadOptions& o,
                 std::span<const int32_t> layouts, bool checkLines) {
    Waveform w;
    w.format = &row("csv");
    const int32_t skip = checkLines ? csvSkipLines(path, name, o) : o.csvSkip;
    WfmInfo info{-1, 1.0e8, 0};
    int32_t rc = WAVIO_OK;
    int32_t layout = layouts.front();
    for (int32_t candidate : layouts) {
        layout = candidate;
        int32_t queryLayout = candidate;
        info = WfmInfo{-1, 1.0e8, 0};
        rc = arbLoadCSVDataSize(&queryLayout, path.c_str(), &info, o.csvMarkers, skip,
                                o.csvFirstColumn);
        if (rc != WAVIO_ERR_NOT_FORMAT) break;
    }
    w.csvLayout = layout;
    if (rc != WAVIO_OK) fileError(name, wavioMessage(rc, WavioCall::Csv), rc);
    if (info.pointCount < 0)
        fileError(name, "the file has fewer lines than --csv-skip", WAVIO_ERR_EOF);
    const int32_t count = info.pointCount;
    w.sizeCount = count;
    checkMemory(count, 16, name);
    Progress progress(static_cast<std::size_t>(count));
    progress.stage("loading " + name + " (" + std::to_string(count) + " points)");
    w.resize(static_cast<std::size_t>(count));
    WfmInfo loadInfo{count, 1.0e8, 0};
    rc = arbLoadCSVData(layout, path.c_str(), &loadInfo, w.samples.data(), w.marker1.data(),
                        w.marker2.data(), o.csvMarkers, skip, o.csvFirstColumn);
    if (rc != WAVIO_OK) fileError(name, wavioMessage(rc, WavioCall::Csv), rc);
    w.clock = loadInfo.clock;
    return w;
}

// Cleanup of a half-written output (or a spooled input) when the job is interrupted.
char gTempFile[4096];
char gTempDir[4096];

extern "C" void onSignal(int sig) {
    if (gTempFile[0]) ::unlink(gTempFile);
    if (gTempDir[0]) ::rmdir(gTempDir);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// A private folder for a temporary file, in dir; the file inside it is called base.
class TempFile {
  public:
    TempFile(const std::string& dir, const std::string& base, const std::string& shownAs) {
        std::string tmpl = dir + "/.wavetool-XXXXXX";
        if (tmpl.size() + base.size() + 2 >= sizeof gTempFile)
            jobError(shownAs + ": path too long");
        if (!makeTempDir(tmpl))
            fileError(shownAs, "cannot create a file in " + dir + ": " + std::strerror(errno),
                      WAVIO_ERR_OPEN);
        dir_ = tmpl;
        path_ = dir_ + "/" + base;
        std::snprintf(gTempDir, sizeof gTempDir, "%s", dir_.c_str());
        std::snprintf(gTempFile, sizeof gTempFile, "%s", path_.c_str());
        oldInt_ = std::signal(SIGINT, onSignal);
        oldTerm_ = std::signal(SIGTERM, onSignal);
#ifdef SIGPIPE
        oldPipe_ = std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is reported as an error
#endif
    }
    ~TempFile() {
        if (!released_) ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
        if (dir_ == gTempDir) gTempFile[0] = gTempDir[0] = '\0';
        std::signal(SIGINT, oldInt_);
        std::signal(SIGTERM, oldTerm_);
#ifdef SIGPIPE
        std::signal(SIGPIPE, oldPipe_);
#endif
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }
    // The file has been renamed away: only the folder is left to remove.
    void released() {
        released_ = true;
        if (path_ == gTempFile) gTempFile[0] = '\0';
    }

  private:
    std::string dir_, path_;
    bool released_ = false;
    void (*oldInt_)(int) = SIG_DFL;
    void (*oldTerm_)(int) = SIG_DFL;
    void (*oldPipe_)(int) = SIG_DFL;
};

// Copies the whole file at from to the descriptor; false with errno set on failure.
bool copyTo(const std::string& from, int fd) {
    const int in = openForReading(from);
    if (in < 0) return false;
    std::vector<char> buf(1 << 16);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, buf.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    const int saved = errno;
    ::close(in);
    errno = saved;
    return ok;
}

// Where a result goes. A regular file (or a new name) is written under a temporary name in
// its own folder and renamed over it on success, so a failed job leaves the old file as it was;
// the rename keeps the old file's permissions and goes to the file a symbolic link points at,
// leaving the link. A FIFO, a device or "-" (standard output) cannot be replaced that way: the
// result is made in a temporary file first and then written through to them.
class OutputTarget {
  public:
    explicit OutputTarget(const std::string& path) : shown_(path) {
        if (path == "-") {
            fd_ = STDOUT_FILENO;
            temp_.emplace(tempFolder(), "stdout", path);
            return;
        }
        std::string base = path.substr(path.rfind('/') + 1);
        if (base.empty() || base == "." || base == "..")
            usageError("-o: '" + path + "' names a folder, not a file");
        // The system follows the links of an existing name (/dev/stdout leads to a descriptor
        // that has no name of its own); a dangling link is followed here to the file it names.
        unsigned mode = 0;
        switch (pathKind(path, &mode)) {
            case PathKind::Directory:
                fileError(path, std::strerror(EISDIR), WAVIO_ERR_OPEN);
            case PathKind::Stream:
                stream_ = true;
                target_ = path;
                temp_.emplace(tempFolder(), "out", path);
                return;
            case PathKind::Other:
                fileError(path, "neither a file, a FIFO nor a device", WAVIO_ERR_OPEN);
            case PathKind::Regular:
                keepMode_ = true;
                mode_ = mode;
                target_ = realPath(path);
                break;
            case PathKind::Missing:
                target_ = followLinks(path);
                break;
        }
        base = target_.substr(target_.rfind('/') + 1);
        temp_.emplace(folderOf(target_), base, path);
    }

    const std::string& tempPath() const { return temp_->path(); }

    void commit() {
        if (fd_ >= 0 || stream_) {
            int fd = fd_;
            if (stream_) fd = openForWriting(target_);
            if (fd < 0 || !copyTo(tempPath(), fd) || (stream_ && ::close(fd) != 0))
                fileError(shown_, std::strerror(errno), WAVIO_ERR_WRITE);
            return;
        }
        if (keepMode_) setMode(tempPath(), mode_);
        if (!replaceFile(tempPath(), target_))
            fileError(shown_, std::string("cannot replace the file: ") + std::strerror(errno),
                      WAVIO_ERR_OPEN);
        temp_->released();
    }

  private:
    std::string shown_, target_;
    std::optional<TempFile> temp_;
    int fd_ = -1;
    bool stream_ = false;
    bool keepMode_ = false;
    unsigned mode_ = 0;
};

// Standard input is read only once, into a temporary file the loaders can open by name.
bool gStdinUsed = false;

class StdinSpool {
  public:
    StdinSpool() : temp_(tempFolder(), "stdin", "-") {
        if (gStdinUsed) usageError("standard input ('-') can be read only once");
        gStdinUsed = true;
        const int fd = createPrivateFile(temp_.path());
        if (fd < 0) fileError("-", std::strerror(errno), WAVIO_ERR_OPEN);
        if (!copyFrom(STDIN_FILENO, fd) || ::close(fd) != 0)
            fileError("-", std::string("cannot read standard input: ") + std::strerror(errno),
                      WAVIO_ERR_READ);
    }
    const std::string& path() const { return temp_.path(); }

  private:
    static bool copyFrom(int in, int out) {
        std::vector<char> buf(1 << 16);
        for (;;) {
            const ssize_t n = ::read(in, buf.data(), buf.size());
            if (n == 0) return true;
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            for (ssize_t done = 0; done < n;) {
                const ssize_t w =
                    ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
                if (w <= 0) return false;
                done += w;
            }
        }
    }
    TempFile temp_;
};

bool endsWithCsv(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".csv";
}

// The sample interval of a preamble record: the number after its XIN (or XINCR) key.
double preambleInterval(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(65536, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (std::size_t curve = head.find(":CURV"); curve != std::string::npos) head.resize(curve);
    for (std::size_t at = 0; (at = head.find("XIN", at)) != std::string::npos; at += 3) {
        if (at > 0 && head[at - 1] != ';' && head[at - 1] != ':') continue;
        std::size_t p = at + 3;
        if (head.compare(p, 2, "CR") == 0) p += 2;
        if (p >= head.size() || head[p] != ' ') continue;
        const char* begin = head.c_str() + p;
        char* end = nullptr;
        const double x = std::strtod(begin, &end);
        if (end != begin && std::isfinite(x) && x > 0) return x;
    }
    return 0;
}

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
    o.csvSkipGiven = args.has("csv-skip");
    o.csvFirstColumn = static_cast<int32_t>(optInt(args, "csv-first-column", 0, 0, 32767));
    o.inBits = static_cast<int32_t>(optInt(args, "in-bits", 0, 2, 32));
    o.skipLines = static_cast<int32_t>(optInt(args, "skip-lines", -1, 0, 1'000'000));
    readExchangeLoad(args, o.exchange);
}

// The file extension each writable format is saved under (the table of docs/formats.md).
constexpr std::pair<std::string_view, std::string_view> kExtensions[] = {
    {".txt", "text"},        {".int", "int"},  {".m1000", "magic1000"}, {".m2000", "magic2000"},
    {".m2003", "magic2003"}, {".fg", "fg"},    {".wfm", "legacy"},      {".wav", "wav"},
    {".flac", "flac"},       {".aif", "aiff"}, {".aiff", "aiff"},       {".raw", "raw"},
};

const ToolFormat* formatOfExtension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return nullptr;
    std::string ext(path.substr(dot));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [e, name] : kExtensions)
        if (ext == e) return findFormat(name);
    return nullptr;
}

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

// Refuses text that is not a list of samples, and says what will be read oddly.
void checkTextLines(const TextScan& scan, const std::string& name, const LoadOptions& o) {
    const int64_t bad = scan.lines - scan.numeric;
    // Some stray lines are read as 0 with a warning; text that is mostly something else is not a
    // waveform at all. (A file with no lines is an empty waveform.)
    if (bad > scan.numeric)
        jobError(name + ": not a waveform: line " + std::to_string(scan.firstBad) +
                 " is not a number ('" + scan.firstBadText + "'; " + std::to_string(bad) + " of " +
                 std::to_string(scan.lines) + " lines are not)");
    if (scan.firstBad)
        warn(name + ": line " + std::to_string(scan.firstBad) + " ('" + scan.firstBadText +
             "') is not a number and reads as 0" +
             (scan.lines - scan.numeric > 1
                  ? " (" + std::to_string(scan.lines - scan.numeric) + " such lines)"
                  : std::string()));
    if (scan.sizeHeader >= 0 && scan.sizeHeader != scan.lines)
        warn(name + ": line 2 says #SIZE=" + std::to_string(scan.sizeHeader) + " but " +
             std::to_string(scan.lines) + " sample lines follow");
    if (o.inBits == 0 && scan.allIntegers && scan.outsideUnit)
        jobError(name +
                 ": every sample is a whole number and some lie outside -1..+1: these look like "
                 "integer codes, which --in-bits N reads (N bits per code, e.g. --in-bits 14)");
}

Waveform loadFile(const std::string& path, const std::string& name, const LoadOptions& o) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        fileError(name, std::string("cannot open: ") + std::strerror(errno), WAVIO_ERR_OPEN);
    if (S_ISDIR(st.st_mode))
        fileError(name, std::string("cannot open: ") + std::strerror(EISDIR), WAVIO_ERR_OPEN);
    if (Waveform x; loadExchange(path, name, o, x)) return x;
    int32_t kind = WAVIO_KIND_UNKNOWN;
    int32_t rc = arbCheckFileFormat(path.c_str(), &kind);
    if (rc != WAVIO_OK) {
        std::string why = wavioMessage(rc, WavioCall::Load);
        if (::access(path.c_str(), R_OK) != 0)
            why = std::string("cannot open: ") + std::strerror(errno);
        fileError(name, why, rc);
    }

    static constexpr int32_t kAllLayouts[] = {1, 2};
    static constexpr int32_t kScopeLayout[] = {2};
    if (o.csvLayout != 0) {
        const int32_t chosen[] = {o.csvLayout};
        return loadCsv(path, name, o, chosen, !looksLikeScopeCsv(path));
    }
    if (kind == WAVIO_KIND_UNKNOWN && looksLikeScopeCsv(path))
        return loadCsv(path, name, o, kScopeLayout, false);
    if (kind == WAVIO_KIND_UNKNOWN && endsWithCsv(name) && !looksBinary(path))
        return loadCsv(path, name, o, kAllLayouts, true);

    int32_t type = -1;
    int32_t count = -1;
    rc = arbLoadWfmDataSize(&type, path.c_str(), &count);
    if (rc != WAVIO_OK) fileError(name, wavioMessage(rc, WavioCall::Load), rc);
    if (type < 0) fileError(name, "not a waveform file of any known format", WAVIO_ERR_NOT_FORMAT);

    const ToolFormat* f = nullptr;
    int32_t skip = 0;
    if (type == WAVIO_LOAD_TEXT_FLOAT && kind == WAVIO_KIND_UNKNOWN && looksBinary(path))
        fileError(name, "not a waveform file of any known format", WAVIO_ERR_NOT_FORMAT);
    double textClock = 0;
    if (type == WAVIO_LOAD_TEXT_FLOAT) {
        // The size query counts every text file as type 0; the kind says whether it has the
        // two header lines of the text formats.
        f = kind == WAVIO_KIND_TEXT_DATA ? &row("text-data") : &row("text");
        skip = (kind == WAVIO_KIND_TEXT_CLOCK || kind == WAVIO_KIND_TEXT_DATA) ? 2 : 0;
        if (o.inBits != 0) f = &row("int");
        if (o.skipLines >= 0) skip = o.skipLines;
        const TextScan scan = scanText(path, skip);
        checkTextLines(scan, name, o);
        textClock = scan.clock;
    } else {
        for (const ToolFormat& r : kFormats)
            if (r.loadType == type && r.kind != WAVIO_KIND_TEXT_DATA) f = &r;
        if (!f)
            fileError(name, "unsupported load type " + std::to_string(type),
                      WAVIO_ERR_UNKNOWN_TYPE);
        if (o.inBits != 0) usageError("--in-bits applies to text files only");
        if (o.skipLines >= 0) skip = o.skipLines;
    }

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
        if (rc != WAVIO_OK) fileError(name, wavioMessage(rc, WavioCall::Load), rc);
        count = info.pointCount;
    }
    checkCountFits(path, name, *f, count);
    checkMemory(count, 16, name);
    Progress progress(static_cast<std::size_t>(count));
    progress.stage("loading " + name + " (" + std::to_string(count) + " points)");
    w.resize(static_cast<std::size_t>(count));
    info.pointCount = count;
    info.clock = 1.0e8;
    rc = arbLoadWfmData(w.loadType, path.c_str(), &info, w.samples.data(), w.marker1.data(),
                        w.marker2.data(), skip);
    if (rc != WAVIO_OK) fileError(name, wavioMessage(rc, WavioCall::Load), rc);
    // The oscilloscope binary load writes its own count; it never exceeds the size query's.
    if (info.pointCount >= 0 && info.pointCount < count) {
        w.samples.resize(static_cast<std::size_t>(info.pointCount));
        w.marker1.resize(w.samples.size());
        w.marker2.resize(w.samples.size());
    }
    w.clock = info.clock;
    // The text loaders always report the default clock; the "#CLOCK=" line holds the real one.
    if (textClock > 0) {
        w.clock = textClock;
        w.clockSource = "the #CLOCK line";
    }
    // The preamble loader reports the default clock too; its XIN field is the sample interval.
    if (f->loadType == 10 && info.clock == 1.0e8) {
        if (const double interval = preambleInterval(path); interval > 0) {
            w.clock = 1.0 / interval;
            w.clockSource =
                "1/XIN, the preamble's sample interval " + formatNumber(interval) + " s";
        }
    }
    return w;
}

}  // namespace

Waveform loadWaveform(const std::string& path, const LoadOptions& o) {
    if (path == "-") {
        StdinSpool spool;
        return loadFile(spool.path(), path, o);
    }
    return loadFile(path, path, o);
}

namespace {

int64_t setCount(const std::vector<int32_t>& m) {
    return std::count_if(m.begin(), m.end(), [](int32_t v) { return v != 0; });
}

// Samples the format cannot hold are clipped before it encodes them (or, with --no-clip, left
// to the format, which is said), and markers it drops or merges are reported.
void checkBeforeSave(Waveform& w, const std::string& path, const SaveOptions& o) {
    const std::string_view name = o.format->name;
    const int64_t total = static_cast<int64_t>(w.size());
    // magic1000 keeps 32-bit floats of any value; text keeps any finite value.
    if (name != "magic1000") {
        const bool finiteOnly = name == "text";
        const RangeCount c = countOutside(w.samples, finiteOnly);
        if (c.total() > 0) {
            const std::string counted =
                std::to_string(c.total()) + " of " + std::to_string(total) + " samples";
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
                warn(path + ": " + counted + " lie outside -1..+1; the " + std::string(name) +
                     " format clips them and makes NaN -1");
            }
        }
    }
    const int64_t m1 = setCount(w.marker1);
    const int64_t m2 = setCount(w.marker2);
    if (name == "fg" && m1 + m2 > 0)
        warn(path + ": the fg format keeps no markers and no clock: " + std::to_string(m1) +
             " set marker 1 and " + std::to_string(m2) + " set marker 2 samples are dropped");
    if (name == "magic2003" && m2 > 0)
        warn(path + ": magic2003 keeps one marker: marker 2 (" + std::to_string(m2) +
             " set) is merged into marker 1 (" + std::to_string(m1) + " set)");
}

}  // namespace

void saveWaveform(Waveform& w, const std::string& path, const SaveOptions& o) {
    const ToolFormat& f = *o.format;
    if (f.save == SaveVia::Exchange) return saveExchange(w, path, o);
    const int64_t n = static_cast<int64_t>(w.size());
    if (f.save == SaveVia::Dispatcher && f.bytesPerPoint > 0 &&
        n * f.bytesPerPoint > kMagicMaxBytes)
        jobError(path + ": " + f.name + " holds at most " +
                 std::to_string(kMagicMaxBytes / f.bytesPerPoint) + " points, not " +
                 std::to_string(n));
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

    OutputTarget target(path);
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

void writeFileVia(const std::string& path, const std::function<void(const std::string&)>& write) {
    OutputTarget target(path);
    write(target.tempPath());
    target.commit();
}

void writeFileAtomically(const std::string& path, const std::string& bytes) {
    OutputTarget target(path);
    std::FILE* out = std::fopen(target.tempPath().c_str(), "wb");
    if (!out) fileError(path, std::string("cannot create the file: ") + std::strerror(errno), 2);
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !ok)
        fileError(path, std::string("write failed: ") + std::strerror(errno), 5);
    target.commit();
}

}  // namespace wavetool
