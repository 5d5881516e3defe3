#include "parallel_machine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "machine.h"
#include "ops.h"
#include "threads/thread_pool.h"
#include "value_bounds.h"

namespace exprgen::detail {
namespace {

namespace wt = wavekit::threads;

// Work units per chunk, and the smallest chunk. A unit is about one cheap operation per sample:
// a chunk of a sin-class statement holds a few thousand samples, one of a cheap statement some
// tens of thousands, so that a job too small to gain from threads runs on the caller alone.
constexpr int64_t kChunkWork = 48000;
constexpr int32_t kMinChunk = 2048;
constexpr int32_t kMaxMinChunk = 1 << 17;
// Plain memory passes (fill, scale, extremes, slopes).
constexpr int32_t kMemoryChunk = 1 << 16;

int64_t workPerSample(const Instruction* program) {
    int64_t work = 0;
    for (const Instruction* in = program; in->operation != Op::End; ++in) {
        switch (in->operation) {
            case Op::Sin:
            case Op::Cos:
            case Op::Tan:
            case Op::Exp:
            case Op::Log:
            case Op::Ln:
            case Op::Pow:
                work += 16;
                break;
            case Op::Rnd:
                work += 12;
                break;
            case Op::Sqrt:
            case Op::Div:
                work += 4;
                break;
            default:
                work += 1;
                break;
        }
    }
    return std::max<int64_t>(work, 1);
}

int32_t minChunkFor(const Instruction* program) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(kChunkWork / workPerSample(program), kMinChunk, kMaxMinChunk));
}

// Value slots, random states and a stack for each helper of a job (the caller uses the
// engine's own). Grown before a job starts; the library is called one call at a time.
struct HelperScratch {
    double slots[kBlockSlots][kBlockSize];
    int32_t randomAfter[kBlockSize];
    double stack[kStackSize];
};
std::vector<std::unique_ptr<HelperScratch>> gHelpers;

bool reserveHelpers(unsigned threads) {
    while (gHelpers.size() + 1 < threads) {
        HelperScratch* h = new (std::nothrow) HelperScratch;
        if (h == nullptr) return false;
        gHelpers.emplace_back(h);
    }
    return true;
}

// What one chunk found: its first failing sample (or none) and that sample's value; the
// extremes of a search.
struct ChunkNote {
    int32_t failed;
    double value;
    double largest;
    double smallest;
};
ChunkNote gNotes[wt::kMaxChunks];

class Evaluator {
  public:
    Evaluator(const Instruction* program, const BlockProgram* bp, int draws,
              const RangeFrame& frame, EngineState& st)
        : program_(program),
          bp_(bp),
          draws_(draws),
          frame_(frame),
          st_(st),
          start_(st.randomState) {}

    // The random state one thread has at relative sample i.
    double stateAt(int32_t i) const {
        if (draws_ == 0 || i == 0) return start_;
        return static_cast<double>(
            advanceRandom(static_cast<uint32_t>(start_), static_cast<uint64_t>(i) * draws_));
    }

    // Samples [from, to) on participant `slot`; returns the first failing one or `to`.
    int32_t run(int32_t from, int32_t to, unsigned slot, bool write, double& failValue) const {
        double random = stateAt(from);
        if (bp_ != nullptr) {
            const BlockScratch scratch = slot == 0 ? BlockScratch{st_.blocks, st_.blockRandom}
                                                   : BlockScratch{gHelpers[slot - 1]->slots,
                                                                  gHelpers[slot - 1]->randomAfter};
            return runBlocks(*bp_, frame_, from, to, scratch, random, write, failValue);
        }
        double* stack = slot == 0 ? st_.stack : gHelpers[slot - 1]->stack;
        return runSamples(program_, frame_, from, to, stack, random, write, failValue);
    }

    // Every sample of [0, count) written, on the pool. False when no scratch could be had.
    bool writeAll(int32_t count, int32_t minChunk) const {
        const wt::ChunkPlan plan = wt::planChunks(static_cast<size_t>(count), minChunk, kBlockSize);
        if (!reserveHelpers(plan.threads)) return false;
        auto body = [&](const wt::Chunk& c) {
            double unused = 0.0;
            run(static_cast<int32_t>(c.begin), static_cast<int32_t>(c.end), c.slot, true, unused);
        };
        wt::runChunks(plan, wt::ChunkFn(body));
        return true;
    }

    // The first failing sample of the range in sample order (count when none), without writing.
    int32_t firstFailure(const wt::ChunkPlan& plan, double& failValue) const {
        std::atomic<int32_t> first{frame_.rangeLength};
        auto body = [&](const wt::Chunk& c) {
            ChunkNote& note = gNotes[c.index];
            note.failed = -1;
            // A chunk wholly after a known failure has nothing to find.
            if (static_cast<int32_t>(c.begin) >= first.load(std::memory_order_relaxed)) return;
            double value = 0.0;
            const int32_t end = static_cast<int32_t>(c.end);
            const int32_t f = run(static_cast<int32_t>(c.begin), end, c.slot, false, value);
            if (f == end) return;
            note.failed = f;
            note.value = value;
            int32_t seen = first.load(std::memory_order_relaxed);
            while (f < seen && !first.compare_exchange_weak(seen, f)) {
            }
        };
        wt::runChunks(plan, wt::ChunkFn(body));
        for (size_t c = 0; c < plan.chunks; ++c) {
            if (gNotes[c].failed >= 0) {
                failValue = gNotes[c].value;
                return gNotes[c].failed;
            }
        }
        return frame_.rangeLength;
    }

  private:
    const Instruction* program_;
    const BlockProgram* bp_;
    int draws_;
    const RangeFrame& frame_;
    EngineState& st_;
    double start_;
};

// The values v takes over the range (samples outside the array read as 0); unknown when one of
// them is not finite.
ValueSpan spanOfV(const RangeFrame& frame) {
    const int64_t first = frame.firstIndex;
    const int64_t lo = std::max<int64_t>(first, 0);
    const int64_t hi = std::min<int64_t>(first + frame.rangeLength, frame.sampleCount);
    if (lo >= hi) return {true, 0.0, 0.0};
    const double* f = frame.samples + lo;
    const wt::ChunkPlan plan = wt::planChunks(static_cast<size_t>(hi - lo), kMemoryChunk, 8);
    auto body = [&](const wt::Chunk& c) {
        double largest = f[c.begin], smallest = f[c.begin];
        bool finite = true;
        for (size_t k = c.begin; k < c.end; ++k) {
            largest = std::max(largest, f[k]);
            smallest = std::min(smallest, f[k]);
            finite &= std::fabs(f[k]) <= std::numeric_limits<double>::max();
        }
        gNotes[c.index] = {finite ? 0 : 1, 0.0, largest, smallest};
    };
    wt::runChunks(plan, wt::ChunkFn(body));
    ValueSpan span{true, hi - lo < frame.rangeLength ? 0.0 : f[0],
                   hi - lo < frame.rangeLength ? 0.0 : f[0]};
    for (size_t c = 0; c < plan.chunks; ++c) {
        if (gNotes[c].failed != 0) return {};
        span.lo = std::min(span.lo, gNotes[c].smallest);
        span.hi = std::max(span.hi, gNotes[c].largest);
    }
    return span;
}

}  // namespace

uint32_t advanceRandom(uint32_t state, uint64_t draws) {
    constexpr uint64_t kMask = 0xFFFFFFu;
    uint64_t steps = draws * 12;
    if (steps == 0) return state;
    // s -> 253 s + 1 (mod 2^24), raised to the power `steps` by squaring.
    uint64_t a = 253, c = 1;  // the step map, squared as we go
    uint64_t mulAcc = 1, addAcc = 0;
    for (; steps != 0; steps >>= 1) {
        if (steps & 1) {
            mulAcc = (mulAcc * a) & kMask;
            addAcc = (addAcc * a + c) & kMask;
        }
        c = (c * a + c) & kMask;
        a = (a * a) & kMask;
    }
    return static_cast<uint32_t>((mulAcc * (state & kMask) + addAcc) & kMask);
}

bool runExpressionInParallel(const Instruction* program, const BlockProgram* bp,
                             const RangeFrame& frame, EngineState& st, int16_t& code) {
    const int32_t n = frame.rangeLength;
    const int32_t minChunk = minChunkFor(program);
    const wt::ChunkPlan plan = wt::planChunks(static_cast<size_t>(n), minChunk, kBlockSize);
    if (plan.chunks <= 1 || !reserveHelpers(plan.threads)) return false;
    int draws = 0;
    for (const Instruction* in = program; in->operation != Op::End; ++in) {
        if (in->operation == Op::Rnd) ++draws;
    }

    const Evaluator eval(program, bp, draws, frame, st);
    // Proven to pass: one writing pass. Otherwise a checking pass finds the first failing
    // sample, then the samples before it are written.
    const ValueSpan v = readsV(program) ? spanOfV(frame) : ValueSpan{};
    int32_t failed = n;
    double failValue = 0.0;
    if (!allSamplesPass(program, frame, v)) failed = eval.firstFailure(plan, failValue);
    if (failed > 0 && !eval.writeAll(failed, minChunk)) {
        // Out of memory for the helpers' scratch: the one-thread write of the same samples.
        double unused = 0.0;
        eval.run(0, failed, 0, true, unused);
    }

    const int32_t drawn = failed < n ? failed + 1 : n;
    st.randomState = eval.stateAt(drawn);
    code = failed < n ? valueFailure(failed, failValue) : static_cast<int16_t>(kOk);
    return true;
}

void fillRange(double* out, int32_t n, double value) {
    wt::parallelFor(static_cast<size_t>(std::max(n, 0)), kMemoryChunk,
                    [&](size_t b, size_t e) { std::fill(out + b, out + e, value); });
}

void rangeExtremes(const double* f, int32_t n, double& largest, double& smallest) {
    largest = f[0];
    smallest = f[0];
    const wt::ChunkPlan plan = wt::planChunks(static_cast<size_t>(n), kMemoryChunk, 8);
    if (plan.chunks <= 1) {
        for (int32_t k = 1; k < n; ++k) {
            if (f[k] > largest) largest = f[k];
            if (f[k] < smallest) smallest = f[k];
        }
        return;
    }
    // Each chunk finds its own first largest and smallest under the same comparisons; taken in
    // chunk order with the same strict comparisons they give the one-pass answer. A NaN is
    // never taken after the start, so a chunk starts from -inf and +inf, not from its first
    // value.
    auto body = [&](const wt::Chunk& c) {
        double hi = -std::numeric_limits<double>::infinity();
        double lo = std::numeric_limits<double>::infinity();
        for (size_t k = c.begin; k < c.end; ++k) {
            if (f[k] > hi) hi = f[k];
            if (f[k] < lo) lo = f[k];
        }
        gNotes[c.index].largest = hi;
        gNotes[c.index].smallest = lo;
    };
    wt::runChunks(plan, wt::ChunkFn(body));
    for (size_t c = 0; c < plan.chunks; ++c) {
        if (gNotes[c].largest > largest) largest = gNotes[c].largest;
        if (gNotes[c].smallest < smallest) smallest = gNotes[c].smallest;
    }
}

void scaleRange(double* f, int32_t n, double factor) {
    wt::parallelFor(static_cast<size_t>(std::max(n, 0)), kMemoryChunk, [&](size_t b, size_t e) {
        for (size_t k = b; k < e; ++k) f[k] *= factor;
    });
}

bool slopeRange(double* f, int32_t n, double h) {
    const wt::ChunkPlan plan = wt::planChunks(static_cast<size_t>(n), kMemoryChunk, 8);
    if (plan.chunks <= 1) return false;
    // Each new value needs the old values beside it: those at the chunk edges are read before
    // any chunk writes.
    struct Edge {
        double older, before, after;
    };
    static Edge edges[wt::kMaxChunks];
    for (size_t c = 0; c < plan.chunks; ++c) {
        const size_t b = plan.begin(c), e = plan.end(c);
        edges[c] = {b >= 2 ? f[b - 2] : 0.0, b >= 1 ? f[b - 1] : f[0],
                    e < static_cast<size_t>(n) ? f[e] : 0.0};
    }
    const size_t last = static_cast<size_t>(n) - 1;
    auto body = [&](const wt::Chunk& c) {
        double older = edges[c.index].older;    // old f[k - 2]
        double before = edges[c.index].before;  // old f[k - 1]
        const double after = edges[c.index].after;
        for (size_t k = c.begin; k < c.end; ++k) {
            const double current = f[k];
            if (k == 0) {
                f[0] = ((4.0 * f[1] - f[2]) - 3.0 * f[0]) * h;
            } else if (k == last) {
                f[k] = ((3.0 * current - 4.0 * before) + older) * h;
            } else {
                f[k] = ((k + 1 < c.end ? f[k + 1] : after) - before) * h;
            }
            older = before;
            before = current;
        }
    };
    wt::runChunks(plan, wt::ChunkFn(body));
    return true;
}

}  // namespace exprgen::detail
