// Saving in the writable formats through wavio's save calls, with what the tool checks and
// says before a format encodes the samples.
#include <wavekit/waverules.h>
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

// An explicit --to wins; otherwise the extension of outPath decides, or that of --output when
// outPath is empty. The code relies on usageError not returning, since the pointers it guards are
// dereferenced right after.
void readSaveOptions(const Args& args, SaveOptions& o, const std::string& outPath) {
    const std::string* to = args.value("to");
    // Declared outside the block because to points at it until the format has been looked up and
    // any error worded.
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
    // An inferred name passes through this check too, so an extension that belongs to a format
    // without a save route is refused like a wrong --to.
    if (!o.format || o.format->save == SaveVia::None)
        usageError("--to: '" + *to + "' is not a writable format (choose from " +
                   formatNames(true) + ")");
    o.bits = static_cast<int32_t>(optInt(args, "bits", 14, 2, 32));
    o.clip = !args.has("no-clip");
    o.valueA = optDouble(args, "value-a", 5.0);
    o.valueB = optDouble(args, "value-b", 0.0);
    WkrMessage message;
    // The rules are told which options were typed, not their values, so the default bits are not
    // mistaken for a request. Either of value-a and value-b counts as the pair.
    if (wkrCheckFormatOptions(o.format->name, args.has("bits") ? 1 : 0,
                              args.has("value-a") || args.has("value-b") ? 1 : 0,
                              WKR_SPELL_COMMAND_LINE, &message) != WKR_OK)
        usageError(message.text);
    readExchangeSave(args, *o.format, o.exchange);
}

namespace {

// Samples the format cannot hold are clipped before it encodes them (or, with --no-clip, left
// to the format, which is said); what the format drops of the rest (digits, range, the clock)
// and the markers it drops or merges are reported with their counts. The rules library decides
// and words them (wkrCheckSave).
void checkBeforeSave(Waveform& w, const std::string& path, const SaveOptions& o) {
    const WkrSaveOptions options{o.format->name, nullptr, w.clock, o.clip ? 1 : 0,
                                 WKR_SPELL_COMMAND_LINE};
    WkrSaveResult result{};
    WkrMessage messages[16];
    int32_t count = 0;
    // The sample array is passed twice so that clipping lands in the waveform itself, which is why
    // w is not const.
    const int32_t rc = wkrCheckSave(&options, w.samples.data(), w.samples.data(), w.marker1.data(),
                                    w.marker2.data(), static_cast<int64_t>(w.size()), &result,
                                    messages, 16, &count);
    // Only running out of memory ends the job here; any other return code goes on to showRules
    // with the messages collected so far.
    if (rc == WKR_E_MEMORY) jobError(path + ": out of memory while checking the samples");
    showRules(path, messages, count);
}

}  // namespace

// Needs only a format and a point count, so it can be called before any samples exist. Exchange
// formats are left out of this check.
void checkFormatHolds(const SaveOptions& o, int64_t points, const std::string& path) {
    if (o.format->save == SaveVia::Exchange || o.format->save == SaveVia::None) return;
    WkrMessage refusal{};
    if (wkrCheckSaveCount(o.format->name, points, &refusal) == WKR_REFUSED)
        jobError(path + ": " + refusal.text);
}

// The waveform may be changed on the way. The count is checked first, then the samples, and
// quantizing comes after that check so its reports describe the samples before rounding. All of
// this precedes the output target, so a refusal never touches the output.
void saveWaveform(Waveform& w, const std::string& path, const SaveOptions& o) {
    const ToolFormat& f = *o.format;
    if (f.save == SaveVia::Exchange) return saveExchange(w, path, o);
    const int64_t n = static_cast<int64_t>(w.size());
    checkFormatHolds(o, n, path);
    checkBeforeSave(w, path, o);
    quantizeBeforeSave(w, path, o);
    // The library only ever creates magic2003 files (it refuses an existing one).
    OutputTarget target(path, o.force, std::string_view(f.name) == "magic2003" ? f.name : nullptr);
    Progress progress(w.size());
    progress.stage("saving " + path + " as " + f.name);
    WfmInfo info{static_cast<int32_t>(n), w.clock, o.bits};
    // The library writes to this temporary path; the file appears under its real name only through
    // commit.
    const std::string& tmpFile = target.tempPath();
    int32_t rc = 0;
    // Set together with the save function used, because wavioMessage needs the kind of call to
    // word the code.
    WavioCall call = WavioCall::Save;
    // Successful calls do not reset errno, so without this a value left from earlier work could be
    // printed as the cause.
    errno = 0;
    switch (f.save) {
        case SaveVia::Dispatcher:
            rc = arbSaveWfmData(f.saveType, tmpFile.c_str(), &info, w.samples.data(),
                                w.marker1.data(), w.marker2.data());
            break;
        case SaveVia::Fgen: {
            // A work buffer with one 16-bit code per sample, needed only during the call and
            // dropped afterwards. This route passes no markers.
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
        // Setting an error code here sends these cases to the report below instead of committing a
        // file that was never written.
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
    // Reached only with WAVIO_OK, provided jobError does not return.
    target.commit();
}

// The callback gets the temporary path, not the final one. It has to signal failure by not
// returning normally, because commit follows unconditionally.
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
    // Empty content counts as success, since zero bytes written equals zero requested, and
    // produces an empty file.
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // Closing flushes the buffered data, so a full disk may show up only here. The close stands
    // first in the condition so that it also runs after a short write.
    if (std::fclose(out) != 0 || !ok)
        fileError(path, std::string("write failed: ") + std::strerror(errno), 5);
    target.commit();
}

}  // namespace wavetool
