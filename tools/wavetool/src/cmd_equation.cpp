// wavetool equation: samples and markers from an equation text, through exprgen.
#include <sys/stat.h>
#include <wavekit/exprgen.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "checks.h"
#include "commands.h"
#include "equation_notes.h"
#include "messages.h"
#include "output.h"
#include "sysfile.h"
#include "waveform.h"

namespace wavetool {

namespace {

// Returns the whole equation text with a leading byte-order mark and line-end CRs taken out. Every
// failure leaves through jobError, and the code after each such call relies on it not returning,
// for instance when it goes on to use the stream.
std::string readText(const std::string& path) {
    std::string text;
    // Checked first: some systems refuse to open a directory with "Permission denied".
    if (path != "-" && pathKind(path, nullptr) == PathKind::Directory)
        jobError(path + ": cannot open the equation file: " + std::strerror(EISDIR) + " (code 2)");
    if (path == "-") claimStdin("the equation file (-f -)");
    std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!in)
        jobError(path + ": cannot open the equation file: " + std::strerror(errno) + " (code 2)");
    struct stat st {};
    // Asks the open stream rather than the path, so it also covers standard input that was
    // redirected from a directory, which the path check above skips.
    if (::fstat(::fileno(in), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(in);
        jobError(path + ": cannot open the equation file: " + std::strerror(EISDIR) + " (code 2)");
    }
    char buf[65536];
    // A read of zero bytes ends the loop both at the end of the file and on an error, so ferror
    // has to tell the two apart afterwards.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) text.append(buf, n);
    const bool failed = std::ferror(in) != 0;
    // Saved before fclose, which may change errno and so spoil the reason given in the message.
    const int why = errno;
    if (in != stdin) std::fclose(in);
    if (failed) jobError(path + ": cannot read the equation file: " + std::strerror(why));
    // Editors on some systems open a UTF-8 file with a byte-order mark, which is no statement.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
        warn(path + ": skipped the UTF-8 byte-order mark that opens the file");
    }
    // Files edited on other systems end their lines with CR LF; the engine takes the CR as
    // part of the line, so drop it where it precedes a line feed or ends the text.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // For example "a\r\nb\r" becomes "a\nb", while the CR in "a\rb" stays because no line feed
        // follows it.
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n')) continue;
        out += text[i];
    }
    return out;
}

}  // namespace

// The clock option comes from the shared tables. The loop below rewrites its help in this local
// copy only, so other commands keep their own wording. Names are compared as string views, by
// content.
std::vector<OptionDef> equationOptions() {
    std::vector<OptionDef> options = withCommon(
        join({{
                  {"points", 'n', "POINTS", "length of a new waveform", ValueKind::Whole},
                  {"equation", 'e', "TEXT", "equation line(s); repeat -e for more lines"},
                  {"file", 'f', "FILE", "read the equation from FILE ('-' for standard input)"},
                  {"in", 'i', "FILE", "run over this waveform instead of a zeroed one"},
              },
              kSaveOptions,
              kLoadOptions}));
    // Required here (without --in): its help names no default.
    for (OptionDef& o : options)
        if (std::string_view(o.name) == "clock")
            o.help = "clock of the equation and of the result (required; with --in: the file's)";
    return options;
}

std::string equationDetails() {
    return "One statement per line: range(START,END) chooses a stretch of time (units ns, us,\n"
           "ms, s), and the statements after it write that stretch sample by sample. Example:\n"
           "  wavetool equation -n 1000 --clock 1M -e 'range(0,1ms)' -e 'sin(w)' -o s.txt --to "
           "text\n"
           "--clock is the equation's clock and the clock of the result; with --in it defaults\n"
           "to the file's clock.\n\n" +
           formatListing();
}

// Settles all options first, then gathers the text, prepares the waveform, runs the engine over it
// in place and saves. A usage error therefore shows up before standard input or a waveform file is
// read.
int runEquation(const Args& args) {
    if (!args.positionals().empty())
        usageError("equation: unexpected argument '" + args.positionals()[0] + "'");
    const auto lines = args.values("equation");
    const std::string* file = args.value("file");
    // Both sides are true when neither -e nor -f is given and both are false when both are given,
    // so the equality refuses everything except exactly one source.
    if (lines.empty() == !file) usageError("equation: give the equation with -e TEXT or -f FILE");
    SaveOptions so;
    readSaveOptions(args, so);
    const std::string out = requireOutput(args);
    LoadOptions lo;
    readLoadOptions(args, lo);
    auto clock = optClock(args);
    const std::string* in = args.value("in");
    const auto points = optPoints(args);
    if (in && points)
        usageError("equation: -n makes a new waveform; with --in the length is the file's");
    if (!in && !points) usageError("equation: -n POINTS is required (or --in FILE)");
    // A new waveform has no file to take a clock from, and the engine needs one to turn times into
    // points.
    if (!in && !clock) usageError("equation: --clock HZ is required (or --in FILE)");

    std::string text;
    std::string source = "equation";
    if (file) {
        text = readText(*file);
        source = *file;
    } else {
        // Each -e becomes a line of its own: -e 'range(0,1ms)' -e 'sin(w)' gives
        // "range(0,1ms)\nsin(w)". No line feed goes before the first, so line numbers match the
        // order of the options.
        for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    }

    Waveform w;
    if (in) {
        w = loadWaveform(*in, lo);
    } else {
        // Both checks come before the resize, so a length that is refused costs no allocation.
        checkFormatHolds(so, *points, out);
        checkMemory(*points, 16, "equation");
        w.resize(static_cast<std::size_t>(*points));
    }
    // Replaces the file's clock without resampling: the points stay and their times change. It has
    // to happen before the engine is told the clock below.
    if (clock) w.clock = *clock;

    // The notes go out before the run, so they are also seen when the equation then fails.
    for (const std::string& note : precedenceNotes(text)) warn(source + ": " + note);
    Progress progress(w.size());
    progress.stage("running the equation over " + std::to_string(w.size()) + " points");
    // The run takes no clock argument, so the clock must be set beforehand. At 1 MHz, 1000 points
    // last 1 ms, which range(0,1ms) spans exactly.
    arbSetClockVal(w.clock);
    int32_t error = 0;
    int32_t line = 0;
    // The engine writes straight into the three arrays, so each must hold w.size() elements.
    const int32_t rc = arbMakeWfmEqu(text.c_str(), static_cast<int32_t>(w.size()), w.samples.data(),
                                     w.marker1.data(), w.marker2.data(), &error, &line);
    if (rc != 0) {
        EquationDiagnostic d{};
        arbGetEquationDiagnostic(&d);
        std::string msg = source + ": " + explainEquationError(text, d);
        // For an extent error the message also gets the waveform's length, such as 1000 points at
        // 1 MHz lasting 1 ms, so that the times in the equation can be compared with it. The
        // addition goes in front of the " (code " part, which the explanation has to contain.
        if (error == EXPRGEN_ERR_EXTENT) {
            const std::size_t codeAt = msg.find(" (code ");
            msg.insert(codeAt, " (" + std::to_string(w.size()) + " points at " +
                                   formatSi(w.clock, "Hz") + " last " +
                                   formatSi(static_cast<double>(w.size()) / w.clock, "s") + ")");
        }
        jobError(msg);
    }
    // Reached only after a successful run, so a failed equation writes no output.
    saveWaveform(w, out, so);
    return kExitOk;
}

}  // namespace wavetool
