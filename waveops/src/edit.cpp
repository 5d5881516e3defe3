// Edits by range: crop, delete, insert, concatenate, repeat, pad, reverse, normalise and scale.
// Each moves or scales the samples and carries both markers with them; none reads or writes past
// count (or, where the waveform grows, past capacity).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "export.h"
#include "status.h"
#include "threads/thread_pool.h"
#include "wave_args.h"

namespace waveops {
namespace {

using detail::checkFits;
using detail::checkRange;
using detail::checkWave;
using detail::num;

namespace wt = wavekit::threads;

// The block of the RMS sum: squares are summed in order within a block, the block sums in
// order after it, so the result does not depend on how the range is cut over the threads.
constexpr size_t kSumBlock = 4096;
// Scaling treats each sample alone, so this chunk size affects speed but not the result, unlike
// kSumBlock, which fixes how sums are rounded.
constexpr size_t kScaleChunk = size_t{1} << 15;

// Source and destination lie in the same arrays and may overlap: a crop of 3..9 moves six points
// down by three. Samples and markers must move by the same distance, or they no longer line up.
void moveAll(WopWave& w, int64_t dst, int64_t src, int64_t n) {
    detail::movePoints(w.samples, dst, src, n);
    if (w.marker1) detail::moveMarkers(w.marker1, dst, src, n);
    if (w.marker2) detail::moveMarkers(w.marker2, dst, src, n);
}

// Copies n points of `from` (from its point `src`) into `to` at `dst`; a marker `to` has and
// `from` lacks becomes 0.
void copyAll(WopWave& to, int64_t dst, const WopWave& from, int64_t src, int64_t n) {
    detail::copyPoints(to.samples + dst, from.samples + src, n);
    // The two lists pair the markers by index, so marker1 is filled from marker1 and marker2 from
    // marker2.
    int32_t* const toM[] = {to.marker1, to.marker2};
    const int32_t* const fromM[] = {from.marker1, from.marker2};
    for (int m = 0; m < 2; ++m) {
        if (!toM[m]) continue;
        if (fromM[m])
            detail::copyMarkers(toM[m] + dst, fromM[m] + src, n);
        else
            detail::fillMarkers(toM[m] + dst, 0, n);
    }
}

// The waveform is taken at its full capacity, not its count, because an insert writes into the
// room past count.
int32_t checkPieceApart(const WopWave& wave, const WopWave& piece, const char* what) {
    if (detail::overlaps(wave, wave.capacity, piece, piece.count))
        return fail(WOP_E_ARGUMENT, std::string(what) + "'s arrays overlap the waveform's");
    return WOP_OK;
}

// The target is the larger of count and length, rounded up to a multiple: count 1000, length 0 and
// multiple 256 leave a rest of 232, so 24 points are added for 1024.
int32_t padLength(int64_t count, int64_t length, int64_t multiple, int64_t* result) {
    if (count < 0 || count > detail::kMaxPoints)
        return fail(WOP_E_ARGUMENT,
                    "count is " + num(count) + ", not 0.." + num(detail::kMaxPoints));
    if (length < 0 || length > detail::kMaxPoints)
        return fail(WOP_E_ARGUMENT,
                    "length is " + num(length) + ", not 0.." + num(detail::kMaxPoints));
    if (multiple < 0 || multiple > detail::kMaxPoints)
        return fail(WOP_E_ARGUMENT,
                    "multiple is " + num(multiple) + ", not 0.." + num(detail::kMaxPoints));
    // Taking the larger of the two means that padding never shortens a waveform.
    int64_t target = std::max(count, length);
    // A multiple of 0 or 1 asks for no rounding; skipping 0 also avoids a remainder by zero.
    if (multiple > 1) {
        const int64_t rest = target % multiple;
        if (rest != 0) target += multiple - rest;
        // Both inputs were within the limit, but rounding up can carry the sum past it, hence a
        // second test.
        if (target > detail::kMaxPoints)
            return fail(WOP_E_ARGUMENT, "the padded length " + num(target) + " exceeds " +
                                            num(detail::kMaxPoints) + " points");
    }
    *result = target;
    return WOP_OK;
}

// Works in two passes, measuring the whole range and then scaling it. The checks between them come
// before the first write, so a refused range keeps its samples.
int32_t normalize(WopWave& w, int64_t first, int64_t last, int32_t measure, double level,
                  double* gainOut) {
    const size_t n = static_cast<size_t>(last - first);
    // Rounds up: 10000 samples make (10000 + 4095) / 4096 = 3 blocks, the last of 1808 samples.
    const size_t blocks = (n + kSumBlock - 1) / kSumBlock;
    std::vector<double> part(blocks, 0.0);
    // Holds the offset of the first bad sample in each block, with -1 for none; one slot per block
    // spares the threads a lock.
    std::vector<int64_t> bad(blocks, -1);
    const double* x = w.samples + first;
    // One block: its peak or its sum of squares, or the first sample that is not finite.
    auto block = [&](size_t blk, size_t lo, size_t hi) {
        double acc = 0.0;
        bool finite = true;
        if (measure == WOP_MEASURE_PEAK) {
            for (size_t i = lo; i < hi; ++i) {
                acc = std::max(acc, std::fabs(x[i]));
                // max drops a NaN silently, so finiteness is tracked beside the peak instead of
                // being read from it.
                finite = finite && std::isfinite(x[i]);
            }
        } else {
            for (size_t i = lo; i < hi; ++i) {
                acc += x[i] * x[i];
                finite = finite && std::isfinite(x[i]);
            }
        }
        // The position is searched for in a second loop that runs just for a bad block, which
        // keeps the measuring loop free of an exit.
        if (!finite)
            for (size_t i = lo; i < hi; ++i)
                if (!std::isfinite(x[i])) {
                    bad[blk] = static_cast<int64_t>(i);
                    break;
                }
        part[blk] = acc;
    };
    // b must be a multiple of kSumBlock. If a cut fell inside a block, the division would round
    // down and two chunks would both work on that block and write its slot.
    auto scan = [&](size_t b, size_t e) {
        for (size_t blk = b / kSumBlock; blk * kSumBlock < e; ++blk)
            block(blk, blk * kSumBlock, std::min(e, blk * kSumBlock + kSumBlock));
    };
    if (n > 0) wt::parallelFor(n, kSumBlock * 4, scan, kSumBlock);
    double total = 0.0;
    for (size_t blk = 0; blk < blocks; ++blk) {
        // Blocks are visited in order and each holds its first bad offset, so the sample named is
        // the first bad one of the range; first turns the offset into an index of the waveform.
        if (bad[blk] >= 0)
            return fail(WOP_E_ARGUMENT, "sample " + num(first + bad[blk]) +
                                            " is not a finite number: nothing to measure");
        total = measure == WOP_MEASURE_PEAK ? std::max(total, part[blk]) : total + part[blk];
    }
    const double value =
        measure == WOP_MEASURE_PEAK ? total : std::sqrt(total / static_cast<double>(n));
    const char* what = measure == WOP_MEASURE_PEAK ? "peak" : "RMS";
    // Also catches an empty range: its peak is 0, and its RMS is 0/0, a NaN, which fails this
    // comparison too.
    if (!(value > 0))
        return fail(WOP_E_ARGUMENT, std::string("the range is silent (its ") + what +
                                        " is 0): no gain makes it " + num(level));
    // A tiny value can overflow the quotient: level 1 over a peak of 1e-310 would need a gain of
    // 1e310, beyond the largest double.
    const double gain = level / value;
    if (!std::isfinite(gain))
        return fail(WOP_E_ARGUMENT,
                    std::string("the range's ") + what + " is too small for a finite gain");
    double* y = w.samples + first;
    wt::parallelFor(n, kScaleChunk, [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) y[i] = y[i] * gain;
    });
    // The gain is optional, so a caller that does not need it may pass null.
    if (gainOut) *gainOut = gain;
    return WOP_OK;
}

}  // namespace
}  // namespace waveops

using waveops::fail;
using waveops::detail::checkFits;
using waveops::detail::checkRange;
using waveops::detail::checkWave;
using waveops::detail::num;

// Moves the kept range to the front and then shortens the count: cropping 10 points to 3..7 moves
// points 3..6 to 0..3 and leaves 4. Capacity and clock stay as they are.
WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopCrop(WopWave* wave, int64_t first, int64_t last) {
    waveops::clearDetail();
    if (int32_t rc = checkWave(wave, "wave", false)) return rc;
    if (int32_t rc = checkRange(*wave, first, last)) return rc;
    waveops::moveAll(*wave, 0, first, last - first);
    wave->count = last - first;
    return WOP_OK;
}

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopDelete(WopWave* wave, int64_t first, int64_t last) {
    waveops::clearDetail();
    if (int32_t rc = checkWave(wave, "wave", false)) return rc;
    if (int32_t rc = checkRange(*wave, first, last)) return rc;
    waveops::moveAll(*wave, first, last, wave->count - last);
    wave->count -= last - first;
    return WOP_OK;
}

// Opens a gap and fills it: 3 points inserted at 4 into 10 move points 4..9 to 7..12, and the
// piece lands on 4..6. The checks all precede the move.
WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopInsert(WopWave* wave, int64_t at, const WopWave* piece) {
    waveops::clearDetail();
    if (int32_t rc = checkWave(wave, "wave", true)) return rc;
    if (int32_t rc = checkWave(piece, "piece", false)) return rc;
    if (at < 0 || at > wave->count)
        return fail(WOP_E_RANGE, "insert point " + num(at) + " is not within 0.." +
                                     num(wave->count) + " (count appends)");
    const int64_t length = wave->count + piece->count;
    if (int32_t rc = checkFits(*wave, length, "the insert")) return rc;
    // The move would overwrite a piece that lay in the waveform's own arrays before it was copied.
    if (int32_t rc = waveops::checkPieceApart(*wave, *piece, "piece")) return rc;
    // The tail has to move before the piece is copied, or the copy would destroy the points it
    // lands on.
    waveops::moveAll(*wave, at + piece->count, at, wave->count - at);
    waveops::copyAll(*wave, at, *piece, 0, piece->count);
    wave->count = length;
    return WOP_OK;
}

// Checks each part as well as adding up the counts, and writes *length on success alone.
WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopConcatLength(const WopWave* parts, int32_t n,
                                                    int64_t* length) {
    waveops::clearDetail();
    if (!parts || !length) return fail(WOP_E_ARGUMENT, "parts and length must not be null");
    if (n < 1) return fail(WOP_E_ARGUMENT, "n is " + num(n) + ", not 1 or more");
    int64_t total = 0;
    for (int32_t i = 0; i < n; ++i) {
        const std::string what = "parts[" + num(i) + "]";
        if (int32_t rc = checkWave(&parts[i], what.c_str(), false)) return rc;
        total += parts[i].count;
        // Tested after each part, so the total stops growing as soon as it passes the limit.
        if (total > waveops::detail::kMaxPoints)
            return fail(WOP_E_ARGUMENT,
                        "the parts hold more than " + num(waveops::detail::kMaxPoints) + " points");
    }
    *length = total;
    return WOP_OK;
}

// The length call clears the detail and checks the parts, so neither is repeated here.
WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopConcatenate(const WopWave* parts, int32_t n, WopWave* out) {
    int64_t total = 0;
    if (int32_t rc = wopConcatLength(parts, n, &total)) return rc;
    if (int32_t rc = checkWave(out, "out", true)) return rc;
    if (int32_t rc = checkFits(*out, total, "the concatenation")) return rc;
    // The parts are tested for overlap before the first copy, so a refusal leaves out's arrays
    // unchanged.
    for (int32_t i = 0; i < n; ++i)
        if (waveops::detail::overlaps(*out, out->capacity, parts[i], parts[i].count))
            return fail(WOP_E_ARGUMENT, "parts[" + num(i) + "]'s arrays overlap out's");
    int64_t at = 0;
    for (int32_t i = 0; i < n; ++i) {
        waveops::copyAll(*out, at, parts[i], 0, parts[i].count);
        at += parts[i].count;
    }
    out->count = total;
    // The result takes the clock of the first part; the clocks of the others are not compared with
    // it.
    out->clock = parts[0].clock;
    return WOP_OK;
}

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopRepeatLength(int64_t count, int64_t times, int64_t* length) {
    waveops::clearDetail();
    if (!length) return fail(WOP_E_ARGUMENT, "length is null");
    if (count < 0 || count > waveops::detail::kMaxPoints)
        return fail(WOP_E_ARGUMENT,
                    "count is " + num(count) + ", not 0.." + num(waveops::detail::kMaxPoints));
    if (times < 1) return fail(WOP_E_ARGUMENT, "times is " + num(times) + ", not 1 or more");
    // Dividing the limit tests the product without forming it, so it cannot overflow; a count of 0
    // skips the division and gives length 0.
    if (count > 0 && times > waveops::detail::kMaxPoints / count)
        return fail(WOP_E_ARGUMENT, num(count) + " points " + num(times) + " times exceed " +
                                        num(waveops::detail::kMaxPoints));
    *length = count * times;
    return WOP_OK;
}

// The first n points serve as the pattern, and the threads fill what lies behind them.
WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopRepeat(WopWave* wave, int64_t times) {
    waveops::clearDetail();
    if (int32_t rc = checkWave(wave, "wave", true)) return rc;
    int64_t length = 0;
    if (int32_t rc = wopRepeatLength(wave->count, times, &length)) return rc;
    if (int32_t rc = checkFits(*wave, length, "the repeat")) return rc;
    const int64_t n = wave->count;
    // Every new point copies one of the first n, which no chunk writes.
    auto body = [&](size_t b, size_t e) {
        int64_t dst = n + static_cast<int64_t>(b);
        const int64_t end = n + static_cast<int64_t>(e);
        while (dst < end) {
            // The source follows from the target's own position, so a chunk may start anywhere:
            // with n = 5 and a target of 12, copying starts at point 2 and runs for at most 3
            // points.
            const int64_t src = dst % n;
            const int64_t run = std::min(end - dst, n - src);
            waveops::copyAll(*wave, dst, *wave, src, run);
            dst += run;
        }
    };
    // Skipped for times = 1 and for an empty waveform, so the remainder by n inside body never
    // meets n = 0.
    if (length > n)
        waveops::wt::parallelFor(static_cast<size_t>(length - n), size_t{1} << 16, body);
    wave->count = length;
    return WOP_OK;
}

// Uses the same helper as wopPad, so the length it reports is the one wopPad will need as
// capacity.
WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopPadLength(int64_t count, int64_t length, int64_t multiple,
                                                 int64_t* result) {
    waveops::clearDetail();
    if (!result) return fail(WOP_E_ARGUMENT, "result is null");
    return waveops::padLength(count, length, multiple, result);
}

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopPad(WopWave* wave, int64_t length, int64_t multiple,
                                           int32_t fill, double value) {
    waveops::clearDetail();
    if (int32_t rc = checkWave(wave, "wave", true)) return rc;
    if (fill != WOP_PAD_VALUE && fill != WOP_PAD_HOLD)
        return fail(WOP_E_ARGUMENT, "fill is " + num(fill) +
                                        ", not WOP_PAD_VALUE (0) or "
                                        "WOP_PAD_HOLD (1)");
    // The value is tested for this fill alone; when the last point is held it is not used.
    if (fill == WOP_PAD_VALUE && !std::isfinite(value))
        return fail(WOP_E_ARGUMENT, "the pad value is not a finite number");
    int64_t target = 0;
    if (int32_t rc = waveops::padLength(wave->count, length, multiple, &target)) return rc;
    const int64_t added = target - wave->count;
    // Comes before the test for an empty waveform, so holding the last point of nothing succeeds
    // when no point is to be added.
    if (added == 0) return WOP_OK;
    if (fill == WOP_PAD_HOLD && wave->count == 0)
        return fail(WOP_E_ARGUMENT, "an empty waveform has no last point to hold");
    if (int32_t rc = checkFits(*wave, target, "the pad")) return rc;
    const int64_t at = wave->count;
    const bool hold = fill == WOP_PAD_HOLD;
    // samples[at - 1] is read just when holding, and the test above has ensured that a last point
    // exists.
    waveops::detail::fillPoints(wave->samples + at, hold ? wave->samples[at - 1] : value, added);
    int32_t* const marks[] = {wave->marker1, wave->marker2};
    // Holding repeats the last marker, brought to 0 or 1; a value fill gives the new points
    // markers of 0.
    for (int32_t* m : marks)
        if (m) waveops::detail::fillMarkers(m + at, hold && m[at - 1] != 0 ? 1 : 0, added);
    wave->count = target;
    return WOP_OK;
}

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopReverse(WopWave* wave, int64_t first, int64_t last) {
    waveops::clearDetail();
    if (int32_t rc = checkWave(wave, "wave", false)) return rc;
    if (int32_t rc = checkRange(*wave, first, last)) return rc;
    const int64_t n = last - first;
    double* s = wave->samples + first;
    // The offset is added to present markers alone, so a missing one stays null for the tests
    // below.
    int32_t* const marks[] = {wave->marker1 ? wave->marker1 + first : nullptr,
                              wave->marker2 ? wave->marker2 + first : nullptr};
    // Pairs (i, n - 1 - i) are swapped; the middle point of an odd range stays.
    auto body = [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) {
            const size_t j = static_cast<size_t>(n) - 1 - i;
            std::swap(s[i], s[j]);
            for (int32_t* m : marks) {
                if (!m) continue;
                // Markers are brought to 0 or 1 as they are swapped, so another nonzero value
                // comes out as 1.
                const int32_t a = m[i] != 0 ? 1 : 0;
                m[i] = m[j] != 0 ? 1 : 0;
                m[j] = a;
            }
        }
    };
    // Running over half the range touches each pair once: with n = 5, points 0 and 1 swap with 4
    // and 3. No two chunks share a point.
    if (n / 2 > 0) waveops::wt::parallelFor(static_cast<size_t>(n / 2), size_t{1} << 15, body);
    // The swaps miss the middle point of an odd range, so its markers are brought to 0 or 1 here,
    // like the others.
    if (n % 2 == 1)
        for (int32_t* m : marks)
            if (m) m[n / 2] = m[n / 2] != 0 ? 1 : 0;
    return WOP_OK;
}

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopNormalize(WopWave* wave, int64_t first, int64_t last,
                                                 int32_t measure, double level, double* gain) {
    waveops::clearDetail();
    if (int32_t rc = checkWave(wave, "wave", false)) return rc;
    if (int32_t rc = checkRange(*wave, first, last)) return rc;
    if (measure != WOP_MEASURE_PEAK && measure != WOP_MEASURE_RMS)
        return fail(WOP_E_ARGUMENT, "measure is " + num(measure) +
                                        ", not WOP_MEASURE_PEAK (0) or WOP_MEASURE_RMS (1)");
    if (!std::isfinite(level) || !(level > 0))
        return fail(WOP_E_ARGUMENT, "level must be a finite number above 0");
    try {
        return waveops::normalize(*wave, first, last, measure, level, gain);
    } catch (const std::bad_alloc&) {
        return fail(WOP_E_MEMORY, "no memory for the block sums");
    }
}

// Replaces each sample by sample * factor + offset and leaves the markers alone; a factor of 0
// sets the range to the offset if its samples are finite.
WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopScale(WopWave* wave, int64_t first, int64_t last,
                                             double factor, double offset) {
    waveops::clearDetail();
    if (int32_t rc = checkWave(wave, "wave", false)) return rc;
    if (int32_t rc = checkRange(*wave, first, last)) return rc;
    if (!std::isfinite(factor)) return fail(WOP_E_ARGUMENT, "the factor is not a finite number");
    if (!std::isfinite(offset)) return fail(WOP_E_ARGUMENT, "the offset is not a finite number");
    double* y = wave->samples + first;
    // The product is rounded before the sum (no fused multiply-add), the same on every platform.
    auto body = [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) {
            const double p = y[i] * factor;
            y[i] = p + offset;
        }
    };
    if (last > first)
        waveops::wt::parallelFor(static_cast<size_t>(last - first), waveops::kScaleChunk, body);
    return WOP_OK;
}
