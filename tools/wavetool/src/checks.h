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

// The text formats read a line at most 253 characters long (and its line feed): a longer one is
// read as several samples.
inline constexpr int64_t kTextLineChars = 253;

// What the library read from a text file, one point per line after the header, for the scan
// to compare with its own reading of each line. bits: the lines are integer codes of that many
// bits (0: samples).
struct TextReading {
    std::span<const double> samples;
    std::span<const int32_t> marker1, marker2;
    int32_t bits = 0;
};

// One line a message names: its number, its text shortened, and what the library read there.
struct TextLine {
    int64_t number = 0;
    std::string text;
    double reads = 0;
    bool marker1 = false, marker2 = false;
    double value = 0;  // the number the line holds where it is one (a misread or odd marker)
};

// What a text file holds line by line after its header lines. Line numbers count from 1 at the
// top of the file.
struct TextScan {
    int64_t lines = 0;    // lines after the header
    int64_t numeric = 0;  // of those, sample lines: up to three numbers
    int64_t bad = 0;      // lines that are not sample lines, and the first of them
    TextLine firstBad;
    int64_t misread = 0;  // sample lines the library read as another value
    TextLine firstMisread;
    int64_t oddMarkers = 0;  // sample lines with a marker column holding neither 0 nor 1
    TextLine firstOddMarker;
    int64_t longLine = 0;      // the first line longer than kTextLineChars (0: none)
    int64_t crLine = 0;        // the first line with a carriage return inside it (0: none)
    bool allIntegers = true;   // every numeric line holds a whole number...
    bool outsideUnit = false;  // ...and some of them lie outside -1..+1
    int64_t sizeHeader = -1;   // the value of a "#SIZE=" second line, -1 without one
    double clock = 0;          // the value of a "#CLOCK=" first line, 0 without a usable one
    std::string badClock;      // the text after "#CLOCK=" when it is not a finite positive clock
};
// The scan stops at a long line or a carriage return inside a line: the lines after it are not
// the points the library reads. Without a reading, misreads are not looked for.
TextScan scanText(const std::string& path, int64_t headerLines, const TextReading* reading);

// "2", "0.5 with marker 1 set", "0 with markers 1 and 2 set": what a line reads as.
std::string readsAs(const TextLine& line);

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
    char separator = 0;  // ';' or '\t' when a leading line is numbers split by it instead
    int64_t separatorLine = 0;
    std::string separatorText;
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
