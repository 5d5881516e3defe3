/*
 * Turns the rules library's findings into what the tool shows: warnings as they come, and a thrown
 * job error at the first record marked as an error. The two file checks hand the library a fixed
 * array for its records, walk them in order and then return a value the library worked out. Since
 * jobError never returns, a caller that gets a result knows no record was an error.
 */
#include "checks.h"

#include <wavekit/waverules.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "cli.h"
#include "output.h"
#include "sysfile.h"

namespace wavetool {

double checkTextLines(const std::string& path, const std::string& name, int64_t headerLines,
                      std::span<const double> samples, std::span<const int32_t> marker1,
                      std::span<const int32_t> marker2, int32_t bits, bool readingNamed) {
    const WkrTextOptions options{headerLines, bits, readingNamed ? 1 : 0, WKR_SPELL_COMMAND_LINE,
                                 0};
    WkrTextResult result{};
    WkrMessage messages[16];
    int32_t count = 0;
    // The library gets one length, that of samples; the sizes of the two marker spans are not
    // passed on.
    const int32_t rc =
        wkrCheckText(path.c_str(), &options, samples.data(), marker1.data(), marker2.data(),
                     static_cast<int64_t>(samples.size()), &result, messages, 16, &count);
    for (int32_t i = 0; i < count; ++i) {
        // Throws, so the warning below is reached only by the milder records, notes included,
        // which showRules would send to note instead.
        if (messages[i].severity == WKR_ERROR) jobError(name + ": " + messages[i].text);
        warn(name + ": " + messages[i].text);
    }
    // Tested after the loop, so records already filled in are shown first.
    if (rc == WKR_E_MEMORY) jobError(name + ": out of memory while checking its lines");
    return result.clock;
}

int64_t checkCsvLines(const std::string& path, const std::string& name, int64_t skipLines,
                      bool skipGiven) {
    const WkrCsvOptions options{skipLines, skipGiven ? 1 : 0, WKR_SPELL_COMMAND_LINE};
    WkrCsvResult result{};
    WkrMessage messages[4];
    int32_t count = 0;
    const int32_t rc = wkrCheckCsv(path.c_str(), &options, &result, messages, 4, &count);
    for (int32_t i = 0; i < count; ++i) {
        if (messages[i].severity == WKR_ERROR) jobError(name + ": " + messages[i].text);
        warn(name + ": " + messages[i].text);
    }
    if (rc == WKR_E_MEMORY) jobError(name + ": out of memory while checking its lines");
    // The library's count, which the import has to use in place of the skipLines argument.
    return result.skipLines;
}

void showRules(const std::string& name, const WkrMessage* messages, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const WkrMessage& m = messages[i];
        if (m.severity == WKR_ERROR) jobError(name + ": " + m.text);
        if (m.severity == WKR_NOTE)
            note(name + ": " + m.text);
        else
            warn(name + ": " + m.text);
    }
}

RangeCount countOutside(std::span<const double> samples, bool finiteOnly) {
    RangeCount c;
    for (double v : samples) {
        // NaN has to be tested first: both range comparisons are false for it, so it would pass as
        // in range. With finiteOnly, 3.5 is accepted and only infinities count; without it 3.5
        // counts, while exactly -1 and +1 do not.
        if (std::isnan(v))
            ++c.nan;
        else if (finiteOnly ? std::isinf(v) : (v < -1.0 || v > 1.0))
            ++c.outside;
    }
    return c;
}

void checkMemory(int64_t points, int64_t bytesPerPoint, const std::string& what) {
    WkrMessage message;
    if (wkrCheckMemory(points, bytesPerPoint, memoryBytes(), &message) != WKR_OK)
        jobError(what + ": " + message.text);
}

uint32_t freshSeed() {
    uint32_t seed = 0;
    if (systemRandom(&seed, sizeof seed)) return seed;
    // No random source: the clock in nanoseconds still differs from run to run.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    // The low 32 bits of a nanosecond count repeat about every 4.3 seconds, so the slower upper
    // half is mixed in.
    return static_cast<uint32_t>(ns) ^ static_cast<uint32_t>(ns >> 32);
}

}  // namespace wavetool
