// The checks the tool makes around the libraries, which read and write exactly what they are
// given: the content of text files after a text load and of CSV files before an import (the
// rules library's), the records of the rules library shown the tool's way, and the memory a job
// needs before it allocates.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct WkrMessage;

namespace wavetool {

// Checks a text file after a text load of it against what the load read (rules'
// wkrCheckText): warns about lines read as something else, refuses lines the formats would not
// read one point each. bits: the lines were read as integer codes of that many bits (0:
// samples); readingNamed: the user named how to read them. Returns the clock of a "#CLOCK=" line
// (0 without a usable one).
double checkTextLines(const std::string& path, const std::string& name, int64_t headerLines,
                      std::span<const double> samples, std::span<const int32_t> marker1,
                      std::span<const int32_t> marker2, int32_t bits, bool readingNamed);

// Checks a comma-separated file before a CSV import (rules' wkrCheckCsv): warns about one
// header line it skips, refuses lines that are not numeric elsewhere and other separators.
// Returns the lines the import is to skip.
int64_t checkCsvLines(const std::string& path, const std::string& name, int64_t skipLines,
                      bool skipGiven);

// Shows records of the rules library about name, in order: warnings (and notes, with -v) on
// standard error as "name: text", an error as the job's error.
void showRules(const std::string& name, const WkrMessage* messages, int32_t count);

// Samples beyond -1..+1, or not a number at all (integer codes read with too few bits).
struct RangeCount {
    int64_t outside = 0;  // finite or infinite values beyond -1..+1
    int64_t nan = 0;
    int64_t total() const { return outside + nan; }
};
RangeCount countOutside(std::span<const double> samples, bool finiteOnly);

// Refuses, before allocating, a job whose points x bytesPerPoint exceed the machine's memory.
void checkMemory(int64_t points, int64_t bytesPerPoint, const std::string& what);

// 32-bit seed from the operating system's random source.
uint32_t freshSeed();

}  // namespace wavetool
