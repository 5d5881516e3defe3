// What the loader looks at in a file besides what wavio reads of it: its size, the marks that
// tell a format the library does not detect, and the clock a record carries.
#pragma once

#include <cstdint>
#include <string>

#include "waveform.h"

namespace wavetool {

inline constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// The size of the file in bytes, -1 when it cannot be found.
int64_t fileSize(const std::string& path);
// The oscilloscope CSV export, by its quoted "Record Length" label.
bool looksLikeScopeCsv(const std::string& path);
// A NUL byte near the start: not a text file.
bool looksBinary(const std::string& path);
bool startsWithBom(const std::string& path);
bool endsWithCsv(const std::string& path);
// Refuses counts the file cannot hold before allocating for them.
void checkCountFits(const std::string& path, const std::string& name, const ToolFormat& f,
                    int64_t count);
// The sample interval of a preamble record (its XIN or XINCR key), 0 without a usable one.
double preambleInterval(const std::string& path);
// A clock that is not a finite positive rate is taken as absent, with a warning.
void checkClock(const std::string& name, Waveform& w);
// Says what the library made of what follows the samples of a MAGIC file.
void checkMagicTrailer(const std::string& path, const std::string& name, Waveform& w);
// Integer codes read as values beyond -1..+1: written with more bits than read with?
void warnCodesBeyondBits(const Waveform& w, const std::string& name, int32_t bits);

}  // namespace wavetool
