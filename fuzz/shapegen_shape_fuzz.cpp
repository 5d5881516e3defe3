// shapegen: every shape and arithmetic export on records and parameter blocks taken from the
// input bytes, out-of-contract values included (NaN, infinite and huge doubles, indices outside
// the array, unknown modes and flags). The sample array holds exactly totalLength samples (at
// most a few thousand, zero or negative included) followed by guards.
#include <wavekit/shapegen.h>

#include <cstdint>
#include <cstring>

#include "fuzz_support.h"

namespace {

using wavekit::fuzz::GuardedArray;
using wavekit::fuzz::InputReader;

constexpr int32_t kMaxLength = 4096;

union AnyParams {
    PeriodicParams periodic;
    SquareParams square;
    PulseParams pulse;
    SincParams sinc;
    ExpParams exp;
    LorentzParams lorentz;
    ToneParams tone;
    SweepParams sweep;
    NoiseParams noise;
    unsigned char bytes[64];
};

// Index fields: mostly near the array, sometimes raw.
int32_t nearIndex(int32_t raw, int32_t length) {
    if ((raw & 0x40000000) != 0) return raw;
    const int32_t span = length + 16;
    return static_cast<int32_t>((static_cast<uint32_t>(raw) % static_cast<uint32_t>(span))) - 8;
}

double pickClock(uint8_t selector, double raw) {
    static const double kClocks[] = {1.0e6, 1.0e8, 1.0e9, 1.0e3, 1.0, 0.0, -1.0e6, 2.5e9};
    if ((selector & 0x80) != 0) return raw;
    return kClocks[selector % (sizeof kClocks / sizeof kClocks[0])];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const uint8_t which = in.take<uint8_t>();
    const uint8_t clockSelector = in.take<uint8_t>();
    const double rawClock = in.take<double>();
    const uint32_t seed = in.take<uint32_t>();

    WfmSegment seg{};
    const int32_t rawLength = in.take<int32_t>();
    // Lengths of zero and below write nothing; keep the rest small enough to run fast.
    seg.totalLength = rawLength <= 0 ? rawLength % 4 : rawLength % (kMaxLength + 1);
    seg.mode = in.take<int32_t>();
    if ((seg.mode & 0x100) == 0) seg.mode &= 3;  // mostly the three modes and 1
    seg.amplitude = in.take<double>();
    seg.offset = in.take<double>();
    seg.startIndex = nearIndex(in.take<int32_t>(), seg.totalLength);
    seg.endIndex = nearIndex(in.take<int32_t>(), seg.totalLength);

    AnyParams params;
    std::memset(&params, 0, sizeof params);
    const size_t n = in.restSize() < sizeof params ? in.restSize() : sizeof params;
    std::memcpy(params.bytes, in.rest(), n);

    const double clock = pickClock(clockSelector, rawClock);
    const size_t length = seg.totalLength > 0 ? static_cast<size_t>(seg.totalLength) : 0;
    GuardedArray<double> samples(length);
    for (size_t i = 0; i < length; ++i) samples.data()[i] = static_cast<double>(i % 7) * 0.125;

    switch (which % 17) {
        case 0:
            arbMakeWfmSine(&seg, &params.periodic, samples.data());
            break;
        case 1:
            arbMakeWfmTriangle(&seg, &params.periodic, samples.data());
            break;
        case 2:
            arbMakeWfmDC(&seg, &params.periodic, samples.data());
            break;
        case 3:
            arbMakeWfmSquare(&seg, &params.square, samples.data());
            break;
        case 4:
            arbMakeWfmPulse(&seg, &params.pulse, samples.data());
            break;
        case 5:
            arbMakeWfmSinc(&seg, &params.sinc, samples.data());
            break;
        case 6:
            arbMakeWfmExpRise(&seg, &params.exp, samples.data());
            break;
        case 7:
            arbMakeWfmExpDecay(&seg, &params.exp, samples.data());
            break;
        case 8:
            arbMakeWfmLorentz(&seg, &clock, &params.lorentz, samples.data());
            break;
        case 9:
            arbMakeWfmLorentz_T(&seg, &clock, &params.lorentz, samples.data());
            break;
        case 10: {
            // The multi-tone sums every tone at every sample by definition: its cost is tones
            // times samples, and a 1 Hz step over megahertz asks for millions of tones. Keep the
            // runs that would take seconds out; everything else, NaN and huge values included,
            // goes through.
            const ToneParams& p = params.tone;
            const double tones = (p.stopFrequency - p.startFrequency) / p.stepFrequency;
            if (tones == tones && tones > -2147483649.0 && tones < 2147483648.0 &&
                (tones + 1.0) * static_cast<double>(length) > 2.0e6)
                return 0;
            arbMakeWfmMultiTone(&seg, &clock, &params.tone, samples.data());
            break;
        }
        case 11:
            arbMakeWfmSweep(&seg, &clock, &params.sweep, samples.data());
            break;
        case 12:
            arbMakeWfmSweep_T(&seg, &clock, &params.sweep, samples.data());
            break;
        case 13:
            arbSetNoiseSeed(1, seed);
            arbMakeWfmNoise(&seg, &params.noise, samples.data());
            break;
        case 14:
        case 15:
        case 16: {
            // The arithmetic exports take no array length: the caller keeps endIndex inside a,
            // and b holds endIndex - startIndex + 1 values. Indices below 0 are skipped.
            const int32_t last = static_cast<int32_t>(length) - 1;
            const int32_t start = seg.startIndex < -64 ? -64 : seg.startIndex;
            const int32_t end = seg.endIndex > last ? last : seg.endIndex;
            const int32_t op = static_cast<int32_t>(seed % 6) - 1;
            if (which % 17 == 14) {
                arbCalcScalar(op, samples.data(), seg.amplitude, start, end);
            } else {
                const size_t bn = end >= start ? static_cast<size_t>(end - start + 1) : 0;
                GuardedArray<double> b(bn);
                for (size_t k = 0; k < bn; ++k) {
                    b.data()[k] = (k % 3 == 0 && (seed & 0x100) != 0)
                                      ? 0.0
                                      : seg.offset * static_cast<double>(k);
                }
                if (which % 17 == 16 && start >= 0 && static_cast<size_t>(start) + bn <= length) {
                    // Exactly in place: b is the range of a itself.
                    arbCalcWfm(op, samples.data(), samples.data() + start, 0.0, start, end);
                } else {
                    arbCalcWfm(op, samples.data(), b.data(), 0.0, start, end);
                }
                b.check("arbCalcWfm b");
            }
            break;
        }
    }
    samples.check("shape export");
    return 0;
}
