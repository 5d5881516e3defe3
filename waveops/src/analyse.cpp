// The figures of a tone (fundamental, harmonics, THD, SFDR, SNR, SINAD, ENOB), the time-domain
// figures (DC, RMS, peak, crest factor) and the peak list. docs/operations.md defines each one.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "fpenv_guard.h"
#include "magnitude.h"
#include "status.h"
#include "threads/thread_pool.h"

namespace waveops {

namespace {

// Measures a range of a waveform in two ways: wopAnalyse fills one record with time-domain and
// spectral figures, and wopPeaks lists the spectrum's lobes from the largest peak down. Both check
// their arguments, take a power spectrum and treat a lobe as a bin plus or minus the window's
// halfWidth. Inside figures() each bin has one owner, claimed in the order DC, fundamental,
// harmonics from the 2nd up; a bin once owned is not taken again, so no power is counted twice,
// and what stays free is the noise. Failed allocations in the figures or peak search become result
// codes at the two entry points.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kToneMargin = 100.0;  // 20 dB in power

// Bin owners while the figures are taken.
enum : int8_t { kFree = 0, kDc = 1, kFundamental = 2, kHarmonic = 3 };

// Sums of x and x^2 and the largest |x| over blocks of a fixed size, added in block order: the
// same bits at every thread count.
struct Moments {
    double sum = 0, squares = 0, peak = 0;
};

// Each block fills its own slot of parts, so the workers share no running total; the slots are
// then added by one thread.
Moments moments(const double* x, int64_t n) {
    constexpr size_t kBlock = 1 << 16;
    // Rounds up so a short last block counts: n = 70000 gives (70000 + 65535) / 65536 = 2 blocks,
    // the second holding 4464 samples.
    const size_t blocks = (static_cast<size_t>(n) + kBlock - 1) / kBlock;
    std::vector<Moments> parts(blocks);
    wavekit::threads::parallelFor(blocks, 2, [&](size_t b0, size_t b1) {
        for (size_t b = b0; b < b1; ++b) {
            Moments m;
            const size_t e = std::min(static_cast<size_t>(n), (b + 1) * kBlock);
            for (size_t j = b * kBlock; j < e; ++j) {
                m.sum = m.sum + x[j];
                m.squares = m.squares + x[j] * x[j];
                // A NaN sample fails the comparison inside max and leaves the peak as it was,
                // while it turns both sums into NaN.
                m.peak = std::max(m.peak, std::fabs(x[j]));
            }
            parts[b] = m;
        }
    });
    Moments all;
    for (const Moments& m : parts) {
        all.sum = all.sum + m.sum;
        all.squares = all.squares + m.squares;
        all.peak = std::max(all.peak, m.peak);
    }
    return all;
}

// The frequency f folded into [0, clock/2]: where a harmonic above Nyquist shows.
double folded(double f, double clock) {
    // fmod takes off whole clocks, then the upper half is mirrored: with a clock of 1000, 1200
    // becomes 200 and 900 becomes 100.
    double r = std::fmod(f, clock);
    if (r > clock / 2) r = clock - r;
    return r;
}

// Power and power-weighted bin centre of bins [lo, hi] that belong to `owner`.
struct Lobe {
    double power = 0, centre = 0;
};
Lobe lobe(const PowerSpectrum& ps, const std::vector<int8_t>& owners, int64_t lo, int64_t hi,
          int8_t owner) {
    Lobe l;
    double moment = 0;
    // The range is clipped here, so callers may pass a lobe that reaches below bin 0 or past the
    // last bin.
    for (int64_t k = std::max<int64_t>(lo, 0); k <= std::min(hi, ps.bins() - 1); ++k) {
        if (owners[static_cast<size_t>(k)] != owner) continue;
        const double p = ps.power(k);
        l.power = l.power + p;
        moment = moment + p * static_cast<double>(k);
    }
    // The centre is a weighted mean: powers 1 and 3 at bins 10 and 11 give (10 + 33) / 4 = 10.75.
    // A lobe without power would be 0/0, so it takes the middle of the range asked for.
    l.centre = l.power > 0 ? moment / l.power : static_cast<double>(lo + hi) / 2;
    return l;
}

// First come, first served: a bin that already has an owner keeps it, so the order of the calls in
// figures() decides who gets the bins where lobes overlap.
void claim(std::vector<int8_t>& owners, int64_t lo, int64_t hi, int8_t owner) {
    for (int64_t k = std::max<int64_t>(lo, 0);
         k <= std::min(hi, static_cast<int64_t>(owners.size()) - 1); ++k)
        if (owners[static_cast<size_t>(k)] == kFree) owners[static_cast<size_t>(k)] = owner;
}

double ratioDb(double a, double b) {
    // Zero over zero has no level and gives NaN; a positive power over zero gives plus infinity,
    // and zero over a positive one minus infinity.
    if (b == 0) return a == 0 ? kNaN : std::numeric_limits<double>::infinity();
    if (a == 0) return -std::numeric_limits<double>::infinity();
    // Both powers are nonzero by now, yet the quotient can still underflow: 1e-200 / 1e200 is 0 in
    // a double, while the levels differ by a plain -4000 dB.
    const double r = a / b;
    // A quotient beyond the double range: the difference of the two levels.
    if (r == 0 || std::isinf(r)) return tenLog10(a) - tenLog10(b);
    return tenLog10(r);
}

void figures(const double* x, int64_t n, const WindowInfo& w, double clock, double wanted,
             WopFigures& f) {
    f.points = n;
    f.clock = clock;
    f.binHz = clock / static_cast<double>(n);
    const Moments m = moments(x, n);
    f.dc = m.sum / static_cast<double>(n);
    f.rms = std::sqrt(m.squares / static_cast<double>(n));
    f.peak = m.peak;
    // A silent range has an RMS of 0, and its crest factor is reported as NaN rather than as 0/0.
    f.crestFactor = f.rms > 0 ? f.peak / f.rms : kNaN;

    f.tone = 0;
    // The spectral figures start as NaN, so those that an early return or a skipped branch leaves
    // alone read as not available.
    f.toneShare = f.fundamentalHz = f.fundamentalDbfs = kNaN;
    for (int h = 0; h < WOP_HARMONICS; ++h) f.harmonicHz[h] = f.harmonicDbc[h] = kNaN;
    f.thdDbc = f.thdPercent = f.sfdrDb = f.spurHz = f.snrDb = f.sinadDb = f.enob = f.noiseDbfs =
        kNaN;

    PowerSpectrum ps;
    powerSpectrum(x, n, w, ps);
    const int64_t bins = ps.bins(), half = w.halfWidth;
    std::vector<int8_t> owners(static_cast<size_t>(bins), kFree);
    // DC must claim first: with half = 3 it takes bins 0..3, and bin 4 is the lowest one a tone
    // can have.
    claim(owners, 0, half, kDc);
    // The time-domain figures above remain valid on this return; the spectral ones stay NaN and
    // tone stays 0.
    if (bins <= half + 1) return;  // nothing beside DC

    // The fundamental: the largest bin beside DC's, or the bin nearest the frequency named.
    int64_t k1 = half + 1;
    if (wanted > 0) {
        // Rounds to the nearest bin: 1000 Hz at 0.75 Hz per bin is 1333.33, hence bin 1333. The
        // cap keeps a frequency near clock/2 inside the spectrum.
        k1 = std::min(bins - 1, static_cast<int64_t>(std::floor(wanted / f.binHz + 0.5)));
    } else {
        // k1 already stands for bin half + 1, so the search starts one later; the strict
        // comparison keeps the lower bin on a tie.
        for (int64_t k = half + 2; k < bins; ++k)
            if (ps.mag2[static_cast<size_t>(k)] > ps.mag2[static_cast<size_t>(k1)]) k1 = k;
    }
    // Summed before the fundamental claims its bins, so the denominator of toneShare still
    // includes the tone itself.
    double ac = 0;
    for (int64_t k = 0; k < bins; ++k)
        if (owners[static_cast<size_t>(k)] == kFree) ac = ac + ps.power(k);
    // Near DC the lobe is cut short, since the bins DC holds stay with it.
    claim(owners, k1 - half, k1 + half, kFundamental);
    const Lobe fund = lobe(ps, owners, k1 - half, k1 + half, kFundamental);
    f.toneShare = ac > 0 ? fund.power / ac : kNaN;
    f.fundamentalHz = fund.centre * f.binHz;
    // A sine of amplitude 1 has a mean square of 0.5; doubling the power refers the level to such
    // a sine.
    f.fundamentalDbfs = decibels(2 * fund.power);

    // Harmonics 2..10 at h times the fundamental, folded about Nyquist, each owning the bins of
    // its main lobe that nothing owns yet.
    double harmonics = 0;
    for (int h = 0; h < WOP_HARMONICS; ++h) {
        // Harmonic numbers start at 2, hence h + 2. The measured centre is multiplied, not the bin
        // number, because an error of half a bin would grow to five bins at the 10th harmonic.
        const double fh = folded(static_cast<double>(h + 2) * f.fundamentalHz, clock);
        f.harmonicHz[h] = fh;
        const int64_t kh = std::min(bins - 1, static_cast<int64_t>(std::floor(fh / f.binHz + 0.5)));
        // A skipped harmonic keeps its frequency but has NaN as its level and adds nothing to the
        // THD sum.
        if (owners[static_cast<size_t>(kh)] != kFree) continue;  // on DC, the tone or a harmonic
        // Each harmonic gets an owner value of its own (3, 4, 5 and so on). With one shared value,
        // lobe() would count the bins of an overlapping neighbour a second time.
        const int8_t owner = static_cast<int8_t>(kHarmonic + h);
        claim(owners, kh - half, kh + half, owner);
        const Lobe l = lobe(ps, owners, kh - half, kh + half, owner);
        harmonics = harmonics + l.power;
        f.harmonicDbc[h] = ratioDb(l.power, fund.power);
    }

    // Noise: the bins nobody owns, scaled to every bin beside DC's (the owned ones hold noise
    // too, taken as the average of the others).
    double noise = 0, loudestFree = 0;
    int64_t noiseBins = 0, spur = -1;
    for (int64_t k = 0; k < bins; ++k) {
        const int8_t o = owners[static_cast<size_t>(k)];
        if (o == kFree) {
            noise = noise + ps.power(k);
            ++noiseBins;
            loudestFree = std::max(loudestFree, ps.mag2[static_cast<size_t>(k)]);
        }
        // Harmonics take part in the spur search, so the SFDR can be set by a harmonic as well as
        // by a stray tone; -1 means no candidate yet.
        if (o != kDc && o != kFundamental &&
            (spur < 0 || ps.mag2[static_cast<size_t>(k)] > ps.mag2[static_cast<size_t>(spur)]))
            spur = k;
    }
    // One tone: its peak bin stands kToneMargin above every bin that is neither DC's, its own
    // nor a harmonic's (a second tone, an interferer, a rect window's leakage).
    f.tone = wanted > 0 || (fund.power > 0 &&
                            ps.mag2[static_cast<size_t>(k1)] >= kToneMargin * loudestFree)
                 ? 1
                 : 0;
    const int64_t beside = bins - (half + 1);
    // With 1000 bins beside DC and 900 of them free, the noise is multiplied by 1000/900, about
    // 1.11.
    if (noiseBins > 0)
        noise = noise * (static_cast<double>(beside) / static_cast<double>(noiseBins));

    f.thdDbc = ratioDb(harmonics, fund.power);
    // The percentage compares amplitudes, hence the square root: a power ratio of 0.0001 is 1 %.
    f.thdPercent = fund.power > 0 ? 100.0 * std::sqrt(harmonics / fund.power) : kNaN;
    if (spur >= 0) {
        // The SFDR compares two single bins, the tone's and the spur's, where the other ratios use
        // whole lobes or sums.
        const double top = ps.power(k1) / ps.side(k1);
        f.sfdrDb = ratioDb(top, ps.power(spur) / ps.side(spur));
        f.spurHz = static_cast<double>(spur) * f.binHz;
    }
    // With no free bin, SNR and noise level stay NaN; noise is then 0 and the SINAD below rests on
    // the harmonics alone.
    if (noiseBins > 0) {
        f.snrDb = ratioDb(fund.power, noise);
        f.noiseDbfs = decibels(2 * noise);
    }
    f.sinadDb = ratioDb(fund.power, noise + harmonics);
    // Inverts the rule for an ideal converter, SNR = 6.02 N + 1.76 dB: a SINAD of 74 dB gives 12
    // bits.
    f.enob = (f.sinadDb - 1.76) / 6.02;
}

// power holds the bin's mag2 entry and serves to rank the candidates; the level reported is summed
// from ps.power() later.
struct Peak {
    int64_t bin;
    double power;
};

}  // namespace

}  // namespace waveops

using namespace waveops;

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopAnalyse(const WopWave* in, int64_t first, int64_t last,
                                               int32_t window, double fundamentalHz,
                                               WopFigures* out) {
    const wavekit::FpEnvGuard fpEnv;
    clearDetail();
    const WindowInfo* info = windowInfo(window);
    if (!info) return fail(WOP_E_ARGUMENT, "unknown window code " + decimal(window));
    if (!out) return fail(WOP_E_ARGUMENT, "the figures record is null");
    if (const int32_t r = checkSamples(in, first, last, 2); r != WOP_OK) return r;
    // Written as a negated comparison so that a NaN clock is refused too.
    if (!(in->clock > 0) || !std::isfinite(in->clock))
        return fail(WOP_E_ARGUMENT, "the clock must be a positive number of samples per second");
    if (!(fundamentalHz >= 0) || fundamentalHz > in->clock / 2)
        return fail(WOP_E_ARGUMENT,
                    "the fundamental must lie in (0, clock/2], or be 0 to be found");
    const int64_t n = last - first;
    // Uses the same rounding as figures(), which relies on k1 lying above DC's bins. With 10 Hz
    // per bin and halfWidth 3, 34 Hz rounds to bin 3 and is refused, while 35 Hz rounds to bin 4
    // and passes.
    if (fundamentalHz > 0 && std::floor(fundamentalHz / (in->clock / static_cast<double>(n)) +
                                        0.5) <= static_cast<double>(info->halfWidth))
        return fail(WOP_E_ARGUMENT, "the fundamental falls within the bins of DC for the " +
                                        std::string(info->name) + " window");
    try {
        // The figures are built in a local record and copied out at the end, so a failure leaves
        // the caller's record untouched.
        WopFigures f{};
        f.window = window;
        figures(in->samples + first, n, *info, in->clock, fundamentalHz, f);
        *out = f;
        return WOP_OK;
    } catch (const std::bad_alloc&) {
        return fail(WOP_E_MEMORY, "the transform's working storage could not be had");
    } catch (const std::length_error&) {
        // A vector asked for more elements than it can hold throws length_error instead of
        // bad_alloc; the caller sees one code for both.
        return fail(WOP_E_MEMORY, "the transform's working storage could not be had");
    }
}

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopPeaks(const WopWave* in, int64_t first, int64_t last,
                                             int32_t window, double floorDbfs, double* hz,
                                             double* dbfs, int64_t capacity, int64_t* found) {
    const wavekit::FpEnvGuard fpEnv;
    clearDetail();
    const WindowInfo* info = windowInfo(window);
    if (!info) return fail(WOP_E_ARGUMENT, "unknown window code " + decimal(window));
    // With a capacity of 0 both arrays may be null; the call then succeeds with *found at 0.
    if (!found || (capacity > 0 && (!hz || !dbfs)))
        return fail(WOP_E_ARGUMENT, "an output array is null");
    if (capacity < 0) return fail(WOP_E_ARGUMENT, "the capacity is negative");
    if (std::isnan(floorDbfs)) return fail(WOP_E_ARGUMENT, "the floor is not a number");
    if (const int32_t r = checkSamples(in, first, last, 2); r != WOP_OK) return r;
    if (!(in->clock > 0) || !std::isfinite(in->clock))
        return fail(WOP_E_ARGUMENT, "the clock must be a positive number of samples per second");
    *found = 0;
    try {
        const int64_t n = last - first;
        PowerSpectrum ps;
        powerSpectrum(in->samples + first, n, *info, ps);
        const int64_t bins = ps.bins(), half = info->halfWidth;
        const double binHz = in->clock / static_cast<double>(n);
        std::vector<Peak> candidates;
        for (int64_t k = half + 1; k < bins; ++k) {
            const double p = ps.mag2[static_cast<size_t>(k)];
            // The test allows equality on the left but not on the right, so a flat top yields one
            // candidate, its last bin: 1, 5, 5, 2 gives the second 5.
            const bool rises = k == half + 1 || p >= ps.mag2[static_cast<size_t>(k - 1)];
            const bool falls = k + 1 == bins || p > ps.mag2[static_cast<size_t>(k + 1)];
            if (rises && falls && p > 0) candidates.push_back({k, p});
        }
        // A stable sort keeps equal peaks in order of frequency, so the result is the same on each
        // run.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Peak& a, const Peak& b) { return a.power > b.power; });
        // A peak owns the bins of its main lobe that a larger peak has not taken.
        std::vector<int8_t> owned(static_cast<size_t>(bins), 0);
        for (const Peak& c : candidates) {
            if (*found >= capacity) break;
            if (owned[static_cast<size_t>(c.bin)]) continue;
            double power = 0, moment = 0;
            // Bins 0..half belong to DC and are kept out of a peak's sum, even where its lobe
            // reaches them.
            const int64_t lo = std::max(c.bin - half, half + 1);
            const int64_t hi = std::min(c.bin + half, bins - 1);
            for (int64_t k = lo; k <= hi; ++k) {
                if (owned[static_cast<size_t>(k)]) continue;
                power = power + ps.power(k);
                moment = moment + ps.power(k) * static_cast<double>(k);
            }
            const double level = decibels(2 * power);
            // A lobe below the floor takes no bins, and the search goes on: candidates are ranked
            // by their top bin, so a later one can still have a larger sum.
            if (level < floorDbfs) continue;
            for (int64_t k = lo; k <= hi; ++k) owned[static_cast<size_t>(k)] = 1;
            hz[*found] = moment / power * binHz;
            dbfs[*found] = level;
            ++*found;
        }
        return WOP_OK;
    } catch (const std::bad_alloc&) {
        return fail(WOP_E_MEMORY, "the transform's working storage could not be had");
    } catch (const std::length_error&) {
        return fail(WOP_E_MEMORY, "the transform's working storage could not be had");
    }
}
