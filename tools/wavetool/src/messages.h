// Result codes of the libraries as sentences: the tool's own table, per library.
#pragma once

#include <cstdint>
#include <string>

namespace wavetool {

enum class WavioCall { Load, Save, InstrumentSave, Csv };

std::string wavioMessage(int32_t code, WavioCall call);
std::string exprgenMessage(int32_t code);

}  // namespace wavetool
