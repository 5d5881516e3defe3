// Loading any readable file through wavio's public calls in the order the library expects,
// with the tool's checks around them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wavekit/waverules.h>
#include <wavekit/wavio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "checks.h"
#include "cli.h"
#include "file_error.h"
#include "load_checks.h"
#include "messages.h"
#include "output.h"
#include "sysfile.h"
#include "temp_file.h"
#include "waveform.h"

namespace wavetool {

namespace {

const ToolFormat& row(std::string_view name) {
    return *findFormat(name);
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
    if (info.pointCount < 0) {
        WkrMessage message;
        wkrCsvSkipPastEnd(WKR_SPELL_COMMAND_LINE, &message);
        fileError(name, message.text, WAVIO_ERR_EOF);
    }
    const int32_t count = info.pointCount;
    w.sizeCount = count;
    checkCountFits(path, name, *w.format, count);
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

// Standard input is read only once: what read it, for the message when it is named again.
std::string gStdinReadBy;

// Names of standard input that the system gives as files.
bool namesStdin(const std::string& path) {
    return path == "/dev/stdin" || path == "/dev/fd/0" || path == "/proc/self/fd/0";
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
        std::string head;
        int64_t bytes = 0;
        if (!copyFrom(in, fd, head, bytes) || ::close(fd) != 0)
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
        opensWithBom(head, shownAs, true);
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
    static bool copyFrom(int in, int out, std::string& head3, int64_t& bytes) {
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
                head3.assign(buf.data(), std::min<std::size_t>(have, 3));
                if (opensWithBom(head3, "", false)) from = 3;
                head = 0;
            }
            if (!writeAll(out, buf.data() + from, have - from)) return false;
            if (n == 0) return true;
        }
    }
    TempFile temp_;
};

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

    if (o.csvLayout != 0 && o.fromText)
        usageError("--from text and --csv-layout exclude each other");
    const WkrOpenPlan plan =
        planOpen(path, name, kind != WAVIO_KIND_UNKNOWN, o.fromText, o.csvLayout);
    if (plan.route == WKR_ROUTE_CSV)
        return loadCsv(
            path, name, o,
            std::span<const int32_t>(plan.layouts, static_cast<std::size_t>(plan.layoutCount)),
            plan.checkLines != 0);

    int32_t type = -1;
    int32_t count = -1;
    rc = arbLoadWfmDataSize(&type, path.c_str(), &count);
    const int32_t queried = count;
    if (rc != WAVIO_OK) fileError(name, wavioMessage(rc, WavioCall::Load), rc);
    if (type < 0) fileError(name, "not a waveform file of any known format", WAVIO_ERR_NOT_FORMAT);

    const ToolFormat* f = nullptr;
    int32_t skip = 0;
    if (type == WAVIO_LOAD_TEXT_FLOAT && kind == WAVIO_KIND_UNKNOWN) refuseBinaryText(plan, name);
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
        WkrMessage message;
        if (wkrCheckSkip(skip, lines, WKR_SPELL_COMMAND_LINE, &message) != WKR_OK)
            fileError(name, message.text, WAVIO_ERR_EOF);
        count = static_cast<int32_t>(lines - skip);
        // The loader fills no more points than the last size query of the file counted; a size
        // query that opens nothing clears that count when more lines are to be read.
        if (count > queried) {
            int32_t none = -1, noCount = -1;
            arbLoadWfmDataSize(&none, "", &noCount);
        }
    } else {
        for (const ToolFormat& r : formats())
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
    if (stream || (kind == PathKind::Regular && opensWithBom(readBytes(path, 0, 3), path, false))) {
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

}  // namespace wavetool
