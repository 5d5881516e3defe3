// The tool's table of file formats: what wavio calls each of them, what the tool reads and
// writes of them, and the extensions that name them.
#include <wavekit/wavio.h>

#include <cctype>
#include <string>
#include <string_view>
#include <utility>

#include "waveform.h"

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

// The file extension each writable format is saved under (the table of docs/formats.md).
constexpr std::pair<std::string_view, std::string_view> kExtensions[] = {
    {".txt", "text"},        {".int", "int"},  {".m1000", "magic1000"}, {".m2000", "magic2000"},
    {".m2003", "magic2003"}, {".fg", "fg"},    {".wfm", "legacy"},      {".wav", "wav"},
    {".flac", "flac"},       {".aif", "aiff"}, {".aiff", "aiff"},       {".raw", "raw"},
};

}  // namespace

// The span views a table with static storage, so the rows and pointers into it stay valid for the
// whole run. Callers see the rows in table order.
std::span<const ToolFormat> formats() {
    return kFormats;
}

// Names are compared exactly, case included, and an unknown one gives null. The loader's row()
// dereferences the result unchecked, so the names it passes, such as "csv" and "text-data", must
// stay in the table.
const ToolFormat* findFormat(std::string_view name) {
    // Looping by reference matters: the address returned is that of the table row, not of a copy
    // that ends with the loop.
    for (const ToolFormat& f : kFormats)
        if (name == f.name) return &f;
    return nullptr;
}

// Joins the names in table order with ", ". With writable set, rows whose save is SaveVia::None
// drop out, csv and column among them; otherwise only "int" does.
std::string formatNames(bool writable) {
    std::string s;
    for (const ToolFormat& f : kFormats) {
        if (writable && f.save == SaveVia::None) continue;
        // Content never selects "int": a text file is read as integer codes only when --in-bits is
        // given, so it is not listed as a format to read.
        if (!writable && std::string_view(f.name) == "int") continue;
        s += (s.empty() ? "" : ", ") + std::string(f.name);
    }
    return s;
}

// Takes the text from the last dot on, so "out/Sine.M2003" becomes ".m2003" and finds the
// magic2003 row. Null means that the path has no extension or one that is not in kExtensions, as
// with ".csv".
const ToolFormat* formatOfExtension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: in "runs.v2/out" the dot is at 4 and the
    // slash at 7, so the file has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return nullptr;
    std::string ext(path.substr(dot));
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Several extensions may name one format, as .aif and .aiff do. A name here without a row in
    // kFormats would come back as null, just like an unknown extension.
    for (const auto& [e, name] : kExtensions)
        if (ext == e) return findFormat(name);
    return nullptr;
}

}  // namespace wavetool
