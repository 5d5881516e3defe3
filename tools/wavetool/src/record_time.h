// Where a record's own time axis starts. The libraries number samples from 0; some files say at
// what time their first sample was taken (an oscilloscope capture starts before its trigger),
// and the plot shows that time.
#pragma once

#include <cstdint>
#include <string>

namespace wavetool {

class Args;
struct LoadOptions;
struct Waveform;

struct TimeOrigin {
    double seconds = 0;  // time of sample 0
    std::string source;  // where it came from, "" for the default 0
};

// The CSV time column (layouts 2 and 3) gives the time of the first data line, a preamble record
// its XZE entry; every other file starts at 0.
TimeOrigin recordTimeOrigin(const std::string& path, const Waveform& w, const LoadOptions& o);

// Option `name` as a sample index: a whole number is one (250), a time with its unit (10us) is
// read on the record's own axis at `clock`; absent, `fallback`.
int64_t indexOnRecord(const Args& args, const char* name, int64_t fallback,
                      const TimeOrigin& origin, double clock);

}  // namespace wavetool
