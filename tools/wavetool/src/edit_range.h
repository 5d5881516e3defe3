// The ranges and points the edit and marker verbs take, in the tool's units: an index or a time
// on the record's axis (as plot reads them), turned into the half-open [first, last) of the
// operations library.
#pragma once

#include <wavekit/waveops.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "record_time.h"

namespace wavetool {

class Args;
struct Waveform;

struct PointRange {
    int64_t first = 0;
    int64_t last = 0;  // one past the last point
};

// --start I|TIME, --end J|TIME (J inclusive; a time ends the range before its point) or
// --length N|TIME; by default the whole waveform. Usage errors name the option and the span.
PointRange readRange(const Args& args, const Waveform& w, const TimeOrigin& origin,
                     std::string_view verb);
// A single point (--at): an index 0..count or a time; fallback when absent.
int64_t readPoint(const Args& args, std::string_view name, const Waveform& w,
                  const TimeOrigin& origin, int64_t fallback, std::string_view verb);
// The same for a waveform of count points at clock (the page's, whose samples it holds itself).
int64_t readPoint(const Args& args, std::string_view name, int64_t count, double clock,
                  const TimeOrigin& origin, int64_t fallback, std::string_view verb);

// The waveform as the library sees it, with room for `capacity` points (the vectors are grown
// to it; shrink them with finish).
WopWave wopView(Waveform& w, int64_t capacity);
// Cuts the vectors to the count the library left in view.
void finish(Waveform& w, const WopWave& view);
// A failed library call as a job error: "VERB OP: words: detail".
[[noreturn]] void wopError(const std::string& what, int32_t code);

}  // namespace wavetool
