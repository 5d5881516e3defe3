// What `wavetool info` prints for a file: format, load type with its name, clock and where it
// came from, the statistics to six significant digits, marker counts.
#pragma once

#include <string>

namespace wavetool {

struct Stats;
struct Waveform;

// The lines of one file's block, each ending in a line feed. A waveform without a format (one
// made by the page, not read from a file) says so instead of a format and load type.
std::string infoText(const std::string& path, const Waveform& w, const Stats& s, bool verbose);

}  // namespace wavetool
