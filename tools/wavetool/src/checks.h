// The checks the tool makes around the libraries, which read and write exactly what they are
// given: the content of text files before a text load, samples outside -1..+1 and markers a
// format cannot keep before a save, and the memory a job needs before it allocates.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace wavetool {

// A number the way people write one: optional sign, digits with an optional point, an optional
// exponent. Not "nan", "inf" or hexadecimal. *integer says whether it has neither point nor
// exponent.
bool isDecimalNumber(std::string_view text, bool* integer = nullptr);

// What a text file holds line by line after its header lines. Line numbers count from 1 at the
// top of the file.
struct TextScan {
    int64_t lines = 0;         // lines after the header
    int64_t numeric = 0;       // of those, sample lines: up to three numbers
    int64_t firstBad = 0;      // first line that is not a sample line (0: none)
    std::string firstBadText;  // that line, shortened for messages
    bool allIntegers = true;   // every numeric line holds a whole number...
    bool outsideUnit = false;  // ...and some of them lie outside -1..+1
    int64_t sizeHeader = -1;   // the value of a "#SIZE=" second line, -1 without one
    double clock = 0;          // the value of a "#CLOCK=" first line, 0 without a usable one
};
TextScan scanText(const std::string& path, int64_t headerLines);

// The same for a comma-separated file: a line is numeric when every field is a number. Blank
// lines are not data lines and are skipped, as the CSV import skips them.
struct CsvScan {
    int64_t leadingBad = 0;   // non-numeric lines before the first numeric one
    int64_t leadingLine = 0;  // the line number of the first and of the last of them
    int64_t lastLeadingLine = 0;
    std::string leadingText;  // the first of them, shortened
    int64_t laterBad = 0;     // the first non-numeric line after data (0: none)
    std::string laterText;
    int64_t dataLines = 0;
};
CsvScan scanCsv(const std::string& path, int64_t skipLines);

// Samples a code format cannot hold: outside -1..+1, or not a number at all.
struct RangeCount {
    int64_t outside = 0;  // finite or infinite values beyond -1..+1
    int64_t nan = 0;
    int64_t total() const { return outside + nan; }
};
RangeCount countOutside(std::span<const double> samples, bool finiteOnly);
// Clips to -1..+1 (NaN to 0); with finiteOnly, only the non-finite values change.
void clipSamples(std::span<double> samples, bool finiteOnly);

// Refuses, before allocating, a job whose points x bytesPerPoint exceed the machine's memory.
void checkMemory(int64_t points, int64_t bytesPerPoint, const std::string& what);

// 32-bit seed from the operating system's random source.
uint32_t freshSeed();

}  // namespace wavetool
