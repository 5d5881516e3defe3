// What the loader looks at in a file besides what wavio reads of it: its size, the marks that
// tell a format the library does not detect, and the clock a record carries. The rules library
// decides; these read the bytes it decides from and show its records the tool's way.
#pragma once

#include <wavekit/waverules.h>

#include <cstdint>
#include <string>

#include "waveform.h"

namespace wavetool {

// The size of the file in bytes, -1 when it cannot be found.
int64_t fileSize(const std::string& path);
// Up to n bytes of the file from offset (fewer at its end, none when it cannot be read).
std::string readBytes(const std::string& path, int64_t offset, std::size_t n);
// How the file is opened, from its first bytes: as CSV (which layouts, whether its lines are
// checked first) or through wavio. recognised: wavio detected the content.
WkrOpenPlan planOpen(const std::string& path, const std::string& name, bool recognised,
                     bool fromText, int32_t layout);
// A file with a UTF-8 byte-order mark at its start (head: its first bytes); warns that it is
// skipped when warnSkip.
bool opensWithBom(const std::string& head, const std::string& name, bool warnSkip);
// Refuses a file that holds NUL bytes where the size query took it for text.
void refuseBinaryText(const WkrOpenPlan& plan, const std::string& name);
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
