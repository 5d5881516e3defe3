// The waveform as the host keeps it, the tool's table of file formats, and loading and saving
// through wavio's public calls in the order the library expects.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "exchange_io.h"

namespace wavetool {

class Args;

inline constexpr int32_t kNoCode = -1000;

// Waveform::clockSource of a file that holds no clock: the clock is the 100 MHz default.
inline constexpr char kDefaultClockSource[] = "default: the file holds no clock";

enum class SaveVia {
    None,        // read only
    Dispatcher,  // arbSaveWfmData with saveType
    Fgen,        // arbSave7100WfmData
    Legacy,      // arbSave6200WfmData with its two header values
    Exchange,    // WAV, FLAC, AIFF and raw samples through waveops (exchange_io.h)
};

// One row per format. The names match the short names of wavio's own format table; "csv" is the
// tool's name for the CSV import, which has its own pair of exports.
struct ToolFormat {
    const char* name;
    const char* description;
    int32_t kind;       // what arbCheckFileFormat reports, or kNoCode
    int32_t loadType;   // arbLoadWfmData type, or kNoCode
    int32_t countType;  // count-and-clock load type (MAGIC), or kNoCode
    int32_t skipLines;  // header lines the text loaders skip
    SaveVia save;
    int32_t saveType;       // arbSaveWfmData type for SaveVia::Dispatcher
    int32_t headerBytes;    // fixed header size, for the size sanity check
    int32_t bytesPerPoint;  // smallest number of bytes a point can take in the file (0: text)
};

std::span<const ToolFormat> formats();
const ToolFormat* findFormat(std::string_view name);
// "text, int, magic1000, ..." of the writable (or readable) formats.
std::string formatNames(bool writable);

struct Waveform {
    std::vector<double> samples;
    std::vector<int32_t> marker1;
    std::vector<int32_t> marker2;
    double clock = 1.0e8;
    // How it was read (for info).
    const ToolFormat* format = nullptr;
    int32_t kind = kNoCode;
    int32_t loadType = kNoCode;
    int32_t sizeType = kNoCode;
    int32_t sizeCount = -1;
    int32_t csvLayout = 0;
    std::string clockSource;  // where the clock came from when not from the library

    std::size_t size() const { return samples.size(); }
    void resize(std::size_t n);
};

// Options that change how files are read: the CSV import and integer text.
struct LoadOptions {
    int32_t csvLayout = 0;  // 0: not a CSV import unless detected
    int32_t csvMarkers = 0;
    int32_t csvSkip = 0;
    bool csvSkipGiven = false;
    int32_t csvFirstColumn = 0;
    int32_t inBits = 0;  // text files hold integer codes of this many bits
    int32_t skipLines = -1;
    bool fromText = false;  // --from text: whole numbers are samples, not integer codes
    ExchangeLoad exchange;  // raw samples, a table's column, a sound file's channel
};

struct SaveOptions {
    const ToolFormat* format = nullptr;
    int32_t bits = 14;
    double valueA = 5.0;
    double valueB = 0.0;
    bool clip = true;    // clip samples to -1..+1 (NaN to 0) before the format encodes them
    bool force = false;  // replace a write-protected file, or a magic2003 file (only ever created)
    ExchangeSave exchange;  // quantisation, and the exchange formats' encodings
};

// The option definitions that belong to these two (for the verbs' tables), and their readers.
void readLoadOptions(const Args& args, LoadOptions& out);
// --to, or the format OUT's extension names (outPath, or -o when it is empty).
void readSaveOptions(const Args& args, SaveOptions& out, const std::string& outPath = {});
// The writable format an extension names (".m1000" -> magic1000), or nullptr.
const ToolFormat* formatOfExtension(std::string_view path);

// Standard input can be read only once: use says what reads it ("the equation file (-f -)").
// A usage error when something has read it already.
void claimStdin(const std::string& use);

// Loads any readable file. Standard input ("-"), pipes and devices are read once into a
// temporary file first, and a leading UTF-8 byte-order mark is skipped. Throws a job error "PATH:
// what is wrong (code N)" on failure.
Waveform loadWaveform(const std::string& path, const LoadOptions& options);

// Refuses, before a job starts, a point count the output format cannot hold.
void checkFormatHolds(const SaveOptions& options, int64_t points, const std::string& path);

// Saves through a temporary file in the same folder, renamed over path on success (FIFOs,
// devices and "-" for standard output are written through); on failure nothing is left behind.
// Throws a job error.
void saveWaveform(Waveform& wave, const std::string& path, const SaveOptions& options);

// Writes bytes to path the same way: temporary name in the same folder, renamed on success.
// A write-protected file is refused unless force is given.
void writeFileAtomically(const std::string& path, const std::string& bytes, bool force = false);
// The same for a writer that takes a file name: write(tempPath) makes the file (or throws).
void writeFileVia(const std::string& path, const std::function<void(const std::string&)>& write,
                  bool force = false);

}  // namespace wavetool
