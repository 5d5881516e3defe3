/*
 * Reads the few bytes or the size that each wkr rule needs, calls the rule, and turns its answer
 * into a warning, a refusal or a corrected clock in the waveform. Refusals go through fileError
 * and do not return, while warnings go through showRules and let the load continue. Where a
 * function takes both, path is the file that is opened and name is what the user sees; they differ
 * for input spooled to a temporary file. The loader plans the opening first, checks the count
 * before allocating, and checks the trailer and then the clock once the samples are in.
 */
#include "load_checks.h"

#include <sys/stat.h>
#include <wavekit/wavio.h>

#include <cctype>
#include <fstream>

#include "checks.h"
#include "cli.h"
#include "file_error.h"
#include "output.h"

namespace wavetool {

namespace {

// The length test keeps size() - 4 from wrapping round on short names. Case is ignored, so
// "DATA.CSV" matches.
bool endsWithCsv(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".csv";
}

}  // namespace

int64_t fileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

// Failures are not reported apart from a short result, so callers must go by the size of the
// returned string.
std::string readBytes(const std::string& path, int64_t offset, std::size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string out(n, '\0');
    if (offset > 0) in.seekg(offset);
    in.read(out.data(), static_cast<std::streamsize>(n));
    // A short read sets the stream's fail state, and gcount() then tells how much arrived: asking
    // for 3 bytes of a 2-byte file returns 2. A file that did not open gives 0.
    out.resize(in ? n : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return out;
}

WkrOpenPlan planOpen(const std::string& path, const std::string& name, bool recognised,
                     bool fromText, int32_t layout) {
    const std::string head = readBytes(path, 0, WKR_SNIFF_BYTES);
    // The extension is taken from name, since a spooled input's path is that of the temporary
    // copy.
    const WkrOpenFacts facts{recognised ? 1 : 0, fromText ? 1 : 0, endsWithCsv(name) ? 1 : 0,
                             layout};
    WkrOpenPlan plan{};
    wkrPlanOpen(head.data(), static_cast<int64_t>(head.size()), &facts, &plan, nullptr);
    return plan;
}

// Only the byte-order-mark answer of the plan is used here, so the other facts are passed as
// zeros. The input spool calls this once silently to decide what to strip, and again to warn.
bool opensWithBom(const std::string& head, const std::string& name, bool warnSkip) {
    const WkrOpenFacts facts{0, 0, 0, 0};
    WkrOpenPlan plan{};
    WkrMessage message;
    wkrPlanOpen(head.data(), static_cast<int64_t>(head.size()), &facts, &plan, &message);
    if (plan.byteOrderMark && warnSkip) showRules(name, &message, 1);
    return plan.byteOrderMark != 0;
}

void refuseBinaryText(const WkrOpenPlan& plan, const std::string& name) {
    WkrMessage message;
    if (wkrCheckTextOpen(&plan, &message) != WKR_OK)
        fileError(name, message.text, WAVIO_ERR_NOT_FORMAT);
}

void checkCountFits(const std::string& path, const std::string& name, const ToolFormat& f,
                    int64_t count) {
    WkrMessage message;
    // The rule tells an unknown count from one too large for the file, and the two end with
    // different wavio codes.
    if (wkrCheckCountFits(f.name, count, fileSize(path), &message) != WKR_OK)
        fileError(name, message.text,
                  message.code == WKR_OPEN_COUNT_UNKNOWN ? WAVIO_ERR_READ : WAVIO_ERR_EOF);
}

// The interval stays 0 unless the rule fills it in; the loader inverts only a positive one, so
// 1e-9 s becomes 1e9 Hz.
double preambleInterval(const std::string& path) {
    const std::string head = readBytes(path, 0, WKR_PREAMBLE_BYTES);
    double interval = 0;
    wkrPreambleInterval(head.data(), static_cast<int64_t>(head.size()), &interval);
    return interval;
}

void checkClock(const std::string& name, Waveform& w) {
    WkrMessage messages[1];
    int32_t count = 0;
    double taken = w.clock;
    wkrCheckClock(w.clock, &taken, messages, 1, &count);
    showRules(name, messages, count);
    // A message means that the clock was rejected, so the replacement and its source are stored
    // together; otherwise both stay as they were.
    if (count > 0) {
        w.clock = taken;
        w.clockSource = kDefaultClockSource;
    }
}

void checkMagicTrailer(const std::string& path, const std::string& name, Waveform& w) {
    const std::string head = readBytes(path, 0, WKR_MAGIC_HEAD_BYTES);
    int64_t end = -1;
    wkrMagicSamplesEnd(head.data(), static_cast<int64_t>(head.size()), &end);
    // Without a known end of the samples the trailer cannot be located, so the loaded clock is
    // kept and nothing is said.
    if (end < 0) return;
    const int64_t size = fileSize(path);
    // The tail is read only if the file goes on past the samples; with size equal to end, the rule
    // gets an empty one.
    const std::string tail = size > end ? readBytes(path, end, WKR_TRAILER_BYTES) : std::string();
    WkrTrailerResult result{};
    WkrMessage messages[2];
    int32_t count = 0;
    wkrCheckMagicTrailer(tail.data(), static_cast<int64_t>(tail.size()), size, end, w.clock,
                         &result, messages, 2, &count);
    showRules(name, messages, count);
    w.clock = result.clock;
    if (result.absent) w.clockSource = kDefaultClockSource;
}

// Only warns: the samples are passed to the rule and left unchanged.
void warnCodesBeyondBits(const Waveform& w, const std::string& name, int32_t bits) {
    WkrMessage messages[1];
    int32_t count = 0;
    wkrCheckCodes(w.samples.data(), static_cast<int64_t>(w.samples.size()), bits, messages, 1,
                  &count);
    showRules(name, messages, count);
}

}  // namespace wavetool
