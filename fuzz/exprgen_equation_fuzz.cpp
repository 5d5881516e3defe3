// exprgen: arbMakeWfmEqu on arbitrary text. The input starts with a header (sample count,
// clock, the constants k0 to k9); the rest is the equation text. The arrays hold exactly the
// sample count (which may be zero or negative) followed by guards.
#include <wavekit/exprgen.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "state.h"

namespace {

using wavekit::fuzz::GuardedArray;
using wavekit::fuzz::InputReader;

// Clocks a host uses, and sometimes the raw bytes (zero, negative, NaN, huge).
double pickClock(uint8_t selector, double raw) {
    static const double kClocks[] = {1.0e6, 1.0e7, 1.0e8, 1.0e9, 2.5e9, 1.0e3, 1.0, 4.0e6};
    if ((selector & 0x80) != 0) return raw;
    return kClocks[selector % (sizeof kClocks / sizeof kClocks[0])];
}

// Sets k0..k9 the way a host's earlier equations would, through constant assignments.
void setConstants(InputReader& in) {
    std::string text = "range(0,1us)";
    for (int d = 0; d < 10; ++d) {
        const auto raw = in.take<int32_t>();
        // Mostly modest values with a fraction, sometimes large ones.
        double v = (raw & 1) != 0 ? std::ldexp(static_cast<double>(raw >> 8), (raw >> 1) & 0x7F)
                                  : static_cast<double>(raw >> 1) / 1024.0;
        if (!std::isfinite(v)) v = 0.0;
        char line[64];
        std::snprintf(line, sizeof line, "\nk%d=%.17g", d, v);
        text += line;
    }
    double sample = 0.0;
    int32_t m1 = 0, m2 = 0, error = 0, lineNo = 0;
    arbSetClockVal(1.0e6);
    arbMakeWfmEqu(text.c_str(), 1, &sample, &m1, &m2, &error, &lineNo);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exprgen::detail::resetStateForTesting();
    InputReader in(data, size);
    const int32_t count = static_cast<int32_t>(in.take<uint8_t>() % 72) - 8;  // -8 .. 63
    const uint8_t clockSelector = in.take<uint8_t>();
    const double rawClock = in.take<double>();
    setConstants(in);

    const std::string text(reinterpret_cast<const char*>(in.rest()), in.restSize());
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    GuardedArray<double> samples(n);
    GuardedArray<int32_t> marker1(n);
    GuardedArray<int32_t> marker2(n);
    for (size_t i = 0; i < n; ++i) {
        samples.data()[i] = 0.0;
        marker1.data()[i] = 0;
        marker2.data()[i] = 0;
    }

    arbSetClockVal(pickClock(clockSelector, rawClock));
    int32_t error = -1, line = -1;
    arbMakeWfmEqu(text.c_str(), count, samples.data(), marker1.data(), marker2.data(), &error,
                  &line);
    samples.check("arbMakeWfmEqu");
    marker1.check("arbMakeWfmEqu");
    marker2.check("arbMakeWfmEqu");
    return 0;
}
