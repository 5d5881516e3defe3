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

void checkClock(const std::string& name, Waveform& w);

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
    return static_cast<int32_t>(checkCsvLines(file, name, o.csvSkip, o.csvSkipGiven));
}

Waveform loadCsv(const std::string& path, const std::string& name, const LoadOptions& o,
                 std::span<const int32_t> layouts, bool checkLines) {
    if (o.skipLines >= 0)
        usageError(
            "--skip-lines applies to text files; a CSV file skips its header lines with "
            "--csv-skip N");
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
    // Only the time-and-value layout with the clock from its times has one.
    if (layout != 2) w.clockSource = kDefaultClockSource;
    checkClock(name, w);
    return w;
}

// Cleanup of half-written outputs and spooled inputs when a signal ends the process: every
// temporary file alive at that moment has a slot (an input spool and an output can coexist).
struct TempSlot {
    char file[4096];
    char dir[4096];
};
constexpr int kTempSlots = 4;
TempSlot gTemps[kTempSlots];

extern "C" void onSignal(int sig) {
    for (TempSlot& t : gTemps) {
        if (t.file[0]) ::unlink(t.file);
        if (t.dir[0]) ::rmdir(t.dir);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Every catchable signal whose default action ends the process (SIGPIPE is ignored while a
// temporary file lives: a closed pipe is reported as a write error instead).
constexpr int kEndingSignals[] = {
    SIGINT,    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
#ifdef SIGQUIT
    SIGQUIT,
#endif
#ifdef SIGXFSZ
    SIGXFSZ,
#endif
#ifdef SIGXCPU
    SIGXCPU,
#endif
#ifdef SIGALRM
    SIGALRM,
#endif
#ifdef SIGVTALRM
    SIGVTALRM,
#endif
#ifdef SIGPROF
    SIGPROF,
#endif
#ifdef SIGUSR1
    SIGUSR1,
#endif
#ifdef SIGUSR2
    SIGUSR2,
#endif
};
constexpr std::size_t kSignalCount = std::size(kEndingSignals);

// A private folder for a temporary file, in dir; the file inside it is called base.
class TempFile {
  public:
    TempFile(const std::string& dir, const std::string& base, const std::string& shownAs) {
        std::string tmpl = dir + "/.wavetool-XXXXXX";
        if (tmpl.size() + base.size() + 2 >= sizeof gTemps[0].file)
            jobError(shownAs + ": path too long");
        for (TempSlot& t : gTemps)
            if (!t.dir[0]) slot_ = &t;
        if (!slot_) jobError(shownAs + ": too many temporary files at once");
        if (!makeTempDir(tmpl))
            fileError(shownAs, "cannot create a file in " + dir + ": " + std::strerror(errno),
                      WAVIO_ERR_OPEN);
        dir_ = tmpl;
        path_ = dir_ + "/" + base;
        // The handler may run at any moment: the file name is in place before the folder's.
        std::snprintf(slot_->file, sizeof slot_->file, "%s", path_.c_str());
        std::snprintf(slot_->dir, sizeof slot_->dir, "%s", dir_.c_str());
        for (std::size_t i = 0; i < kSignalCount; ++i) {
            old_[i] = std::signal(kEndingSignals[i], onSignal);
            // A signal the caller ignores (nohup) stays ignored.
            if (old_[i] == SIG_IGN) std::signal(kEndingSignals[i], SIG_IGN);
        }
#ifdef SIGPIPE
        oldPipe_ = std::signal(SIGPIPE, SIG_IGN);
#endif
    }
    ~TempFile() {
        if (!released_) ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
        slot_->dir[0] = slot_->file[0] = '\0';
        for (std::size_t i = kSignalCount; i-- > 0;) std::signal(kEndingSignals[i], old_[i]);
#ifdef SIGPIPE
        std::signal(SIGPIPE, oldPipe_);
#endif
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const {
        return path_;
    }
    // The file has been renamed away: only the folder is left to remove.
    void released() {
        released_ = true;
        slot_->file[0] = '\0';
    }

  private:
    std::string dir_, path_;
    TempSlot* slot_ = nullptr;
    bool released_ = false;
    void (*old_[kSignalCount])(int) = {};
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

// The descriptor a name stands for: /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N
// name descriptors this process already has open; -1 for any other name.
int descriptorOfName(const std::string& path) {
    if (path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    for (const std::string_view prefix :
         {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
        if (path.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = path.substr(prefix.size());
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return -1;
        return std::atoi(digits.c_str());
    }
    return -1;
}

// The same for the name or any link on the way from it (a link to /dev/stdout): the system
// would open the file behind the descriptor by its name, at its start, and a rename would
// replace that file.
int descriptorName(std::string path) {
    for (int hops = 0; hops < 40 && !path.empty(); ++hops) {
        if (const int fd = descriptorOfName(path); fd >= 0) return fd;
        path = linkTarget(path);
    }
    return -1;
}

// Where a result goes. A regular file (or a new name) is written under a temporary name in
// its own folder and renamed over it on success, so a failed job leaves the old file as it was;
// the rename keeps the old file's permissions and goes to the file a symbolic link points at,
// leaving the link. A write-protected file is refused as cp refuses it, unless force is given.
// A FIFO, a device, "-" (standard output) or a name of an open descriptor (/dev/stdout,
// /dev/fd/N) cannot be replaced that way: the result is made in a temporary file first and then
// written through to them; a descriptor is written where it stands (appending when it was
// opened to append), never reopened by name.
class OutputTarget {
  public:
    OutputTarget(const std::string& path, bool force) : shown_(path) {
        const int named = path == "-" ? STDOUT_FILENO : descriptorName(path);
        if (named >= 0) {
            fd_ = ::dup(named);
            if (fd_ < 0) fileError(path, std::strerror(errno), WAVIO_ERR_OPEN);
            temp_.emplace(tempFolder(), path == "-" ? "stdout" : "out", path);
            return;
        }
        std::string base = path.substr(path.rfind('/') + 1);
        if (base.empty() || base == "." || base == "..")
            usageError("-o: '" + path + "' names a folder, not a file");
        // The system follows the links of an existing name; a dangling link is followed here to
        // the file it names.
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
                if (!force && ::access(path.c_str(), W_OK) != 0 && errno == EACCES)
                    jobError(path + ": " + std::strerror(EACCES) +
                             " (the file is write-protected; give --force to replace it)");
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
    ~OutputTarget() {
        if (fd_ >= 0) ::close(fd_);
    }
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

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

// Standard input is read only once: what read it, for the message when it is named again.
std::string gStdinReadBy;

// Names of standard input that the system gives as files.
bool namesStdin(const std::string& path) {
    return path == "/dev/stdin" || path == "/dev/fd/0" || path == "/proc/self/fd/0";
}

constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

bool startsWithBom(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[3] = {};
    in.read(head, 3);
    return in.gcount() == 3 && std::memcmp(head, kByteOrderMark, 3) == 0;
}

// A copy of an input the loaders cannot open by name themselves: standard input, a pipe, a
// process substitution or a device (the library opens a file several times and would find a
// pipe empty, or wait on a FIFO, the second time), or a file that opens with a UTF-8 byte-order
// mark, which the text readers would take as part of the first line. The input is read once,
// into a temporary file, without the mark.
class InputSpool {
  public:
    InputSpool(int in, const std::string& shownAs) : temp_(tempFolder(), "input", shownAs) {
        const int fd = createPrivateFile(temp_.path());
        if (fd < 0) fileError(shownAs, std::strerror(errno), WAVIO_ERR_OPEN);
        bool bom = false;
        int64_t bytes = 0;
        if (!copyFrom(in, fd, &bom, bytes) || ::close(fd) != 0)
            fileError(shownAs,
                      std::string(shownAs == "-" ? "cannot read standard input: "
                                                 : "cannot read the input: ") +
                          std::strerror(errno),
                      WAVIO_ERR_READ);
        // Nothing at all from a pipe is a failed producer (false | wavetool ...), not an empty
        // waveform.
        if (bytes == 0)
            jobError(shownAs + (shownAs == "-" || namesStdin(shownAs)
                                    ? ": standard input is empty"
                                    : ": the input is empty (the pipe or device gave no bytes)"));
        if (bom) warn(shownAs + ": skipped the UTF-8 byte-order mark that opens the file");
    }
    const std::string& path() const { return temp_.path(); }

  private:
    static bool writeAll(int out, const char* p, std::size_t n) {
        for (std::size_t done = 0; done < n;) {
            const ssize_t w = ::write(out, p + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += static_cast<std::size_t>(w);
        }
        return true;
    }
    // The first three bytes are held back until it is known whether they are the mark.
    static bool copyFrom(int in, int out, bool* bom, int64_t& bytes) {
        std::vector<char> buf(1 << 16);
        std::size_t head = 0;  // bytes at the start of buf not yet written
        bool decided = false;
        for (;;) {
            const ssize_t n = ::read(in, buf.data() + head, buf.size() - head);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            bytes += n;
            std::size_t have = head + static_cast<std::size_t>(n);
            std::size_t from = 0;
            if (!decided) {
                if (n > 0 && have < 3) {
                    head = have;
                    continue;
                }
                decided = true;
                *bom = have >= 3 && std::memcmp(buf.data(), kByteOrderMark, 3) == 0;
                if (*bom) from = 3;
                head = 0;
            }
            if (!writeAll(out, buf.data() + from, have - from)) return false;
            if (n == 0) return true;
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
    o.fromText = args.has("from");
    if (o.fromText && o.inBits != 0)
        usageError("--from text and --in-bits exclude each other (--in-bits reads the int format)");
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

// A clock that is not a finite positive rate (a damaged header, an older writer's "inf") is
// not passed on: the file is taken to hold none.
void checkClock(const std::string& name, Waveform& w) {
    if (std::isfinite(w.clock) && w.clock > 0) return;
    warn(name + ": the clock the file holds (" + formatNumber(w.clock) +
         ") is not a clock rate; taken as absent: " + formatSi(1.0e8, "Hz") + " (default)");
    w.clock = 1.0e8;
    w.clockSource = kDefaultClockSource;
}

// The clock trailer of a MAGIC file as the writer writes it: "CLOCK " and the clock as
// [-]d.dddddddddde+ddd, then a line feed.
bool wholeClockText(std::string_view t) {
    if (!t.empty() && t.front() == '-') t.remove_prefix(1);
    if (t.size() != 17 || t[1] != '.' || (t[13] != '+' && t[13] != '-')) return false;
    for (std::size_t i : {0u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 14u, 15u, 16u})
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    return t[12] == 'e' || t[12] == 'E';
}

// Reads what follows the samples of a MAGIC file and says what the library made of it: no
// trailer (the file holds no clock), a trailer cut short or damaged (the clock taken is named),
// or a clock that is not a rate (taken as absent).
void checkMagicTrailer(const std::string& path, const std::string& name, Waveform& w) {
    std::ifstream in(path, std::ios::binary);
    char head[30] = {};
    in.read(head, sizeof head);
    const std::string_view h(head, static_cast<std::size_t>(in.gcount()));
    const std::size_t hash = h.find('#');
    if (hash == std::string_view::npos || hash + 1 >= h.size()) return;
    const int digits = h[hash + 1] - '0';
    if (digits < 1 || digits > 9) return;
    const int64_t start = static_cast<int64_t>(hash) + 2 + digits;
    int64_t bytes = 0;
    for (int i = 0; i < digits && start - digits + i < static_cast<int64_t>(h.size()); ++i) {
        const char c = h[static_cast<std::size_t>(start - digits + i)];
        if (c >= '0' && c <= '9') bytes = bytes * 10 + (c - '0');
    }
    const int64_t end = start + bytes;
    const int64_t size = fileSize(path);
    const std::string taken = formatSi(w.clock, "Hz");
    if (size < end) {
        warn(name + ": the file ends " + std::to_string(end - size) +
             " bytes before the end of its samples, and has no clock trailer; the clock taken " +
             "is " + taken);
        if (w.clock == 1.0e8) w.clockSource = kDefaultClockSource;
        return;
    }
    std::string tail(static_cast<std::size_t>(std::min<int64_t>(size - end, 64)), '\0');
    in.clear();
    in.seekg(end);
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    tail.resize(static_cast<std::size_t>(in.gcount()));
    if (tail.empty()) {
        if (w.clock == 1.0e8) w.clockSource = kDefaultClockSource;
        return;
    }
    const bool named = tail.starts_with("CLOCK ");
    const std::size_t lf = tail.find('\n');
    const std::string text =
        named ? tail.substr(6, lf == std::string::npos ? std::string::npos : lf - 6) : tail;
    std::string shown;
    for (char c : text.substr(0, 24))
        shown += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
                     ? '?'
                     : c;
    if (!named) {
        warn(name + ": the " + std::to_string(size - end) +
             " bytes after the samples are not a clock trailer ('" + shown +
             "'); the clock taken is " + taken);
        return;
    }
    char* stop = nullptr;
    const std::string number(text);
    const double clock = std::strtod(number.c_str(), &stop);
    const bool parsed = stop != number.c_str() && *stop == '\0';
    if (parsed && !(std::isfinite(clock) && clock > 0)) {
        warn(name + ": the clock trailer holds " + shown +
             ", which is not a clock rate; taken as absent: " + formatSi(1.0e8, "Hz") +
             " (default)");
        w.clock = 1.0e8;
        w.clockSource = kDefaultClockSource;
        return;
    }
    if (lf == std::string::npos || !wholeClockText(text))
        warn(name + ": the clock trailer is incomplete ('CLOCK " + shown + "'" +
             (lf == std::string::npos ? ", no line end" : "") +
             "), as in a file cut short; the clock taken is " + taken);
}

// Codes above 2 x full (16382 for 14 bits) or below 0 read as values beyond -1..+1: the file
// most likely holds codes of more bits than it was read with.
void warnCodesBeyondBits(const Waveform& w, const std::string& name, int32_t bits) {
    const RangeCount c = countOutside(w.samples, false);
    if (c.outside == 0) return;
    double peak = 0;
    for (double v : w.samples)
        if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
    const int64_t top = bits >= 32 ? 4294967292LL : (int64_t{1} << bits) - 2;
    char most[32];
    std::snprintf(most, sizeof most, "%.3g", peak);
    warn(name + ": " + std::to_string(c.outside) + " of " + std::to_string(w.size()) +
         " codes lie outside 0.." + std::to_string(top) + " of " + std::to_string(bits) +
         "-bit codes and read as values beyond -1..+1 (up to " + most +
         "): were they written with more bits?");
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
    if (o.csvLayout != 0 && o.fromText)
        usageError("--from text and --csv-layout exclude each other");
    if (o.csvLayout != 0) {
        const int32_t chosen[] = {o.csvLayout};
        return loadCsv(path, name, o, chosen, !looksLikeScopeCsv(path));
    }
    if (kind == WAVIO_KIND_UNKNOWN && !o.fromText && looksLikeScopeCsv(path))
        return loadCsv(path, name, o, kScopeLayout, false);
    if (kind == WAVIO_KIND_UNKNOWN && !o.fromText && endsWithCsv(name) && !looksBinary(path))
        return loadCsv(path, name, o, kAllLayouts, true);

    int32_t type = -1;
    int32_t count = -1;
    rc = arbLoadWfmDataSize(&type, path.c_str(), &count);
    const int32_t queried = count;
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
        // The size query leaves out the two header lines it recognises; other skips are the
        // caller's, which leave that many lines less (or more) to read.
        const int32_t header = skip;
        if (o.skipLines >= 0) skip = o.skipLines;
        const int64_t lines = static_cast<int64_t>(count) + header;
        if (skip > lines)
            fileError(name,
                      "--skip-lines " + std::to_string(skip) +
                          " skips past the end: the file has " + std::to_string(lines) +
                          (lines == 1 ? " line" : " lines"),
                      WAVIO_ERR_EOF);
        count = static_cast<int32_t>(lines - skip);
        // The loader fills no more points than the last size query of the file counted; a size
        // query that opens nothing clears that count when more lines are to be read.
        if (count > queried) {
            int32_t none = -1, noCount = -1;
            arbLoadWfmDataSize(&none, "", &noCount);
        }
    } else {
        for (const ToolFormat& r : kFormats)
            if (r.loadType == type && r.kind != WAVIO_KIND_TEXT_DATA) f = &r;
        if (!f)
            fileError(name, "unsupported load type " + std::to_string(type),
                      WAVIO_ERR_UNKNOWN_TYPE);
        if (o.inBits != 0) usageError("--in-bits applies to text files only");
        if (o.fromText)
            usageError("--from text: " + name + " is not a text file (it is " + f->name + ")");
        if (o.skipLines >= 0) usageError("--skip-lines applies to text files only");
    }

    Waveform w;
    w.format = f;
    w.kind = kind;
    w.sizeType = type;
    w.sizeCount = queried;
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
    if (rc == WAVIO_ERR_READ && f->countType == kNoCode)
        fileError(name, "a read failed: the file ends before the points its header promises", rc);
    if (rc != WAVIO_OK) fileError(name, wavioMessage(rc, WavioCall::Load), rc);
    // The oscilloscope binary load writes its own count; it never exceeds the size query's.
    if (info.pointCount >= 0 && info.pointCount < count) {
        w.samples.resize(static_cast<std::size_t>(info.pointCount));
        w.marker1.resize(w.samples.size());
        w.marker2.resize(w.samples.size());
    }
    w.clock = info.clock;
    if (o.inBits != 0) warnCodesBeyondBits(w, name, o.inBits);
    if (type == WAVIO_LOAD_TEXT_FLOAT) {
        // The library's reading of every line is compared with the line itself. The text
        // loaders always report the default clock; the "#CLOCK=" line holds the real one.
        textClock = checkTextLines(path, name, skip, w.samples, w.marker1, w.marker2, o.inBits,
                                   o.inBits != 0 || o.fromText);
        w.clockSource = kDefaultClockSource;
    }
    if (textClock > 0) {
        w.clock = textClock;
        w.clockSource = "the #CLOCK line";
    }
    if (f->countType != kNoCode) checkMagicTrailer(path, name, w);
    if (f->loadType == WAVIO_LOAD_FGEN) w.clockSource = kDefaultClockSource;
    // The preamble loader reports the default clock too; its XIN field is the sample interval.
    if (f->loadType == 10 && info.clock == 1.0e8) {
        if (const double interval = preambleInterval(path); interval > 0) {
            w.clock = 1.0 / interval;
            w.clockSource =
                "1/XIN, the preamble's sample interval " + formatNumber(interval) + " s";
        } else {
            w.clockSource = kDefaultClockSource;
        }
    }
    checkClock(name, w);
    return w;
}

}  // namespace

void claimStdin(const std::string& use) {
    if (!gStdinReadBy.empty())
        usageError("standard input can be read only once, and " + gStdinReadBy + " has read it (" +
                   use + " names it again)");
    gStdinReadBy = use;
}

Waveform loadWaveform(const std::string& path, const LoadOptions& o) {
    if (path == "-") {
        claimStdin("the input '-'");
        InputSpool spool(STDIN_FILENO, path);
        return loadFile(spool.path(), path, o);
    }
    const PathKind kind = pathKind(path, nullptr);
    const bool stream = kind == PathKind::Stream || kind == PathKind::Other;
    if (stream || (kind == PathKind::Regular && startsWithBom(path))) {
        if (stream && namesStdin(path)) claimStdin("the input '" + path + "'");
        const int fd = openForReading(path);
        if (fd < 0)
            fileError(path, std::string("cannot open: ") + std::strerror(errno), WAVIO_ERR_OPEN);
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        InputSpool spool(fd, path);
        return loadFile(spool.path(), path, o);
    }
    return loadFile(path, path, o);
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
