// The exchange formats (WAV, FLAC, AIFF, raw samples, a column of a text table) and the
// quantisation of saves, through waveops: their options, and the load and save steps that
// waveform.cpp hands them.
#pragma once

#include <wavekit/waveops.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wavetool {

class Args;
struct OptionDef;
struct ToolFormat;
struct Waveform;
struct LoadOptions;
struct SaveOptions;

// One choice list of the shared option table (python/src/wavekit/resample_params.json): the
// library's code of names[i] is first + i.
struct OpChoice {
    const char* key;
    const char* names[8];
    int count;
    int first;
    int defaultIndex;  // -1: no default
    const char* help;
};

// The choice's library code, or the default's when the option is absent. Throws a usage error
// naming the choices for any other value.
int32_t opCode(const Args& args, const char* option, const OpChoice& choice);
std::vector<std::string> opNames(const OpChoice& choice);
const char* opName(const OpChoice& choice, int32_t code);
// "lead: a, b or c (default b)" from the table, kept for the life of the program (help texts).
const char* choiceHelp(const char* lead, const OpChoice& choice);
extern const OpChoice& kMethodChoice;
extern const OpChoice& kEdgeChoice;
extern const OpChoice& kQuantizeChoice;

struct ExchangeLoad {
    int32_t raw = 0;        // WOP_RAW_*: read the input as raw samples
    int32_t column = 0;     // 1-based column of a text table, 0: not a table
    int32_t separator = 0;  // 0: found in the text
    int32_t channel = 0;    // of a sound file, 0-based
    bool channelGiven = false;
};

struct ExchangeSave {
    int32_t raw = 0;       // WOP_RAW_* for the raw format
    int32_t encoding = 0;  // WOP_SOUND_* for WAV, FLAC, AIFF
    int32_t quantize = 0;  // WOP_QUANTIZE_*
    bool quantizeGiven = false;
    std::optional<uint32_t> seed;
    bool report = false;  // print the quantisation error
};

// The options of this unit by name, for the load and save option groups: raw, column,
// separator, channel (load); quantize, dither-seed, quant-report, encoding (save).
OptionDef exchangeOption(std::string_view name);
void readExchangeLoad(const Args& args, ExchangeLoad& out);
// After the format is known: refuses options that do not apply to it.
void readExchangeSave(const Args& args, const ToolFormat& format, ExchangeSave& out);

// The formats this unit reads and writes, for the tool's format table.
bool isExchangeFormat(const ToolFormat& f);

// Loads path when it is a sound file (by content), or the options ask for raw samples or a
// column; false leaves it to the waveform formats.
bool loadExchange(const std::string& path, const std::string& name, const LoadOptions& o,
                  Waveform& w);

// Saves in an exchange format (the format row says which).
void saveExchange(Waveform& w, const std::string& path, const SaveOptions& o);

// For a format that stores codes: rounds or dithers the samples (after the clip) and reports
// the error when asked. Truncation leaves the samples to the format's own rule.
void quantizeBeforeSave(Waveform& w, const std::string& path, const SaveOptions& o);

// The WOP_CODES_* code format a tool format stores, or -1.
int32_t codesOf(const ToolFormat& f);

std::string quantizeErrorText(const WopQuantError& e);
// "RMS 0.289 codes, peak 0.5 codes, SNR 98.1 dB" of quantising samples to format f.
std::string quantizeErrorText(const std::vector<double>& samples, const ToolFormat& f, int32_t bits,
                              int32_t method, uint32_t seed);

}  // namespace wavetool
