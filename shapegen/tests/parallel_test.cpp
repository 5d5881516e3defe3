// Large shapes and arithmetic on several threads against one thread: every sample bit, the
// result code and the noise generator's state afterwards must agree.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "state.h"
#include "test_support.h"
#include "tests/fork_first_use.h"
#include "tests/quiet_exit.h"
#include "threads/thread_pool.h"

namespace shapegen::test {
namespace {

// Must stay above 260000: divisors() writes fixed indices up to 259999, and other rows use fixed
// ranges that reach a[200000]. It also has to be large enough for a shape to be shared out between
// threads, which ReachTheWorkersAndTheZeroRule checks.
constexpr int32_t kTotal = 400000;
constexpr double kClock = 1.0e6;

// All that one run leaves behind. The generator state is kept beside the samples because two runs
// can agree on every sample and still leave the generator in different places for the next call.
struct Outcome {
    int32_t result;
    std::vector<double> samples;
    uint32_t randomState;
};

// A call on the array: one row of the table.
using Call = std::function<int32_t(double* samples)>;

// Runs one call from a fixed start: a set thread count, a set seed and a fresh array, so that
// outcomes differ only through the thread count. Both settings go back to 0 at the end, so a
// caller that wants another thread count must set it after its last runAt.
Outcome runAt(int32_t threads, const Call& call) {
    arbSetShapeThreads(threads);
    arbSetNoiseSeed(1, 4242);
    GuardedArray a(oldSamples(kTotal));
    Outcome o;
    o.result = call(a.data());
    EXPECT_TRUE(a.guardsIntact());
    o.samples = a.contents();
    // Read on the calling thread, and before the seed is reset below, so that it shows what the
    // call itself left.
    o.randomState = detail::threadState().randomState;
    arbSetNoiseSeed(0, 0);
    arbSetShapeThreads(0);
    return o;
}

// The name is also the test's name in GoogleTest, so it must be unique within its table and hold
// only letters, digits and underscores.
struct ShapeCase {
    std::string name;
    Call call;
};

// Without this, GoogleTest would print the bytes of the struct in listings and failures.
void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

// The segment most rows use: well inside the array, so the insert move and the untouched ends
// show too.
WfmSegment segment(int32_t mode) {
    // Indices 1234 to 395000 inclusive, which is 393767 samples.
    return makeSegment(mode, 1.6, 0.1, 1234, kTotal - 5000, kTotal);
}

// The suffix keeps the row names of the different modes apart. Any mode other than add or insert
// is reported as "write".
const char* modeName(int32_t mode) {
    return mode == SHAPEGEN_MODE_ADD ? "add" : mode == SHAPEGEN_MODE_INSERT ? "insert" : "write";
}

// Builds the rows once per lay mode, then adds pink noise and the clipped records once each. The
// calls run long after this function has returned, so each lambda must own its data: seg is
// captured by copy and the parameter block is built inside the call.
std::vector<ShapeCase> shapeCases() {
    std::vector<ShapeCase> rows;
    for (int32_t mode : kLayModes) {
        const std::string m = modeName(mode);
        const WfmSegment seg = segment(mode);
        rows.push_back({"sine_" + m, [seg](double* s) {
                            const PeriodicParams p{37.5, 30.0};
                            return arbMakeWfmSine(&seg, &p, s);
                        }});
        rows.push_back({"triangle_" + m, [seg](double* s) {
                            const PeriodicParams p{11.0, 45.0};
                            return arbMakeWfmTriangle(&seg, &p, s);
                        }});
        rows.push_back({"dc_" + m, [seg](double* s) {
                            const PeriodicParams p{3.0, 0.0};
                            return arbMakeWfmDC(&seg, &p, s);
                        }});
        rows.push_back({"square_" + m, [seg](double* s) {
                            const SquareParams p{41.0, 10.0, 30.0, 50.0, 80.0, 1, 0};
                            return arbMakeWfmSquare(&seg, &p, s);
                        }});
        rows.push_back({"pulse_" + m, [seg](double* s) {
                            const PulseParams p{23.0, -20.0, 900.0, 40.0, 60.0, 300, 1, 0, 1};
                            return arbMakeWfmPulse(&seg, &p, s);
                        }});
        // A fractional cycles value ends in a partial block: 393767 / 2.5 truncates to blocks of
        // 157506 samples, so two whole blocks leave 78755 samples for the third.
        rows.push_back({"sinc_" + m, [seg](double* s) {
                            const SincParams p{2.5, 0.0, 12};
                            return arbMakeWfmSinc(&seg, &p, s);
                        }});
        rows.push_back({"exp_rise_" + m, [seg](double* s) {
                            const ExpParams p{3.5, 0.0, 0.2};
                            return arbMakeWfmExpRise(&seg, &p, s);
                        }});
        // Here the blocks fall short of the segment: 393767 / 4 truncates to 98441, and four
        // blocks cover 393764 samples, so no block writes the last three.
        rows.push_back({"exp_decay_" + m, [seg](double* s) {
                            const ExpParams p{4.0, 0.0, 0.1};
                            return arbMakeWfmExpDecay(&seg, &p, s);
                        }});
        rows.push_back({"lorentz_" + m, [seg](double* s) {
                            const LorentzParams p{2.0, 0.0, 0.05, 0.01};
                            return arbMakeWfmLorentz(&seg, &kClock, &p, s);
                        }});
        // Gives trunc((9000 - 1000) / 1000) + 1 = 9 tones, summed in tone order within each run of
        // samples. A different order could change the last bits.
        rows.push_back({"multitone_" + m, [seg](double* s) {
                            const ToneParams p{1000.0, 9000.0, 1000.0};
                            return arbMakeWfmMultiTone(&seg, &kClock, &p, s);
                        }});
        rows.push_back({"sweep_" + m, [seg](double* s) {
                            const SweepParams p{100.0, 20000.0, 0.3};
                            return arbMakeWfmSweep(&seg, &kClock, &p, s);
                        }});
        rows.push_back({"sweep_t_" + m, [seg](double* s) {
                            const SweepParams p{500.0, 50.0, 0.0};
                            return arbMakeWfmSweep_T(&seg, &kClock, &p, s);
                        }});
        rows.push_back({"white_noise_" + m, [seg](double* s) {
                            const NoiseParams p{0.0, SHAPEGEN_NOISE_WHITE};
                            return arbMakeWfmNoise(&seg, &p, s);
                        }});
    }
    rows.push_back({"pink_noise", [](double* s) {
                        const WfmSegment seg = segment(SHAPEGEN_MODE_OVERWRITE);
                        const NoiseParams p{0.0, SHAPEGEN_NOISE_PINK};
                        return arbMakeWfmNoise(&seg, &p, s);
                    }});
    // A record partly outside the array: the clipped range and a negative start.
    rows.push_back({"sine_clipped", [](double* s) {
                        const WfmSegment seg =
                            makeSegment(0, 1.0, 0.0, -3000, kTotal + 9000, kTotal);
                        const PeriodicParams p{5.0, 0.0};
                        return arbMakeWfmSine(&seg, &p, s);
                    }});
    rows.push_back({"noise_clipped", [](double* s) {
                        const WfmSegment seg =
                            makeSegment(2, 1.0, 0.0, -3000, kTotal + 9000, kTotal);
                        const NoiseParams p{0.0, SHAPEGEN_NOISE_WHITE};
                        return arbMakeWfmNoise(&seg, &p, s);
                    }});
    return rows;
}

// Divisors for the arithmetic rows: runs of zeros that cross chunk edges, zeros at both ends,
// an all-zero stretch longer than any chunk, and signed zeros.
std::vector<double> divisors() {
    // Outside the zero runs the values swing between -0.5 and 1.5, so negative divisors occur too.
    std::vector<double> b(kTotal);
    for (int32_t k = 0; k < kTotal; ++k) b[k] = 0.5 + std::sin(k * 0.01);
    for (int32_t k = 0; k < 40; ++k) b[k] = 0.0;
    for (int32_t k = 65000; k < 66100; ++k) b[k] = (k % 2) ? 0.0 : -0.0;
    for (int32_t k = 120000; k < 260000; ++k) b[k] = 0.0;
    for (int32_t k = kTotal - 70; k < kTotal; ++k) b[k] = 0.0;
    // Has to follow the fill above, which would erase it. It splits the long stretch: a zero takes
    // the nearer non-zero neighbour, so index 154999 takes b[119999] (35000 away against 35001)
    // and index 155000 takes this 3.0.
    b[190000] = 3.0;
    return b;
}

// Built on first use and then only read. The arithmetic rows keep no copy of their own and point
// into this one array, so it has to outlive them all.
const std::vector<double>& sharedDivisors() {
    static const std::vector<double> b = divisors();
    return b;
}

std::vector<ShapeCase> arithmeticCases() {
    std::vector<ShapeCase> rows;
    const char* names[] = {"add", "subtract", "multiply", "divide"};
    for (int32_t op = 0; op < 4; ++op) {
        const std::string n = names[op];
        rows.push_back({"scalar_" + n, [op](double* a) {
                            return arbCalcScalar(op, a, -0.37, 100, kTotal - 100);
                        }});
        rows.push_back({"wave_" + n, [op](double* a) {
                            return arbCalcWfm(op, a, sharedDivisors().data(), 0.0, 0, kTotal - 1);
                        }});
        // Packs both result codes into one number, so a change in either shows: the divide row
        // meets zeros in both ranges and gives 1 + 10 * 1 = 11. In the second range 2500 indices
        // lie below 0, so a[0] pairs with the shared b[3000 + 2500].
        rows.push_back({"wave_offset_" + n, [op](double* a) {
                            // a from index 7000 on, b from its start; a negative start skips
                            // the first of b.
                            return arbCalcWfm(op, a, sharedDivisors().data() + 1000, 0.0, 7000,
                                              kTotal - 2000) +
                                   10 * arbCalcWfm(op, a, sharedDivisors().data() + 3000, 0.0,
                                                   -2500, 200000);
                        }});
        // The same array as a and b: in place, and shifted by one either way.
        rows.push_back({"wave_in_place_" + n, [op](double* a) {
                            return arbCalcWfm(op, a + 10, a + 10, 0.0, 0, kTotal - 20);
                        }});
        // Each a[k] is combined with a[k + 1]. An ascending pass reads that neighbour before
        // overwriting it, but the last element of one chunk needs the first of the next, which
        // another thread may already have changed.
        rows.push_back({"wave_shifted_up_" + n,
                        [op](double* a) { return arbCalcWfm(op, a, a + 1, 0.0, 0, kTotal - 2); }});
        rows.push_back({"wave_shifted_down_" + n,
                        [op](double* a) { return arbCalcWfm(op, a, a - 1, 0.0, 1, kTotal - 1); }});
    }
    rows.push_back({"scalar_divide_by_zero", [](double* a) {
                        return arbCalcScalar(SHAPEGEN_OP_DIVIDE, a, 0.0, 0, kTotal - 1);
                    }});
    // With no non-zero divisor anywhere there is nothing to substitute: the samples keep their
    // values and the result is still 1.
    rows.push_back({"wave_divide_all_zero", [](double* a) {
                        static const std::vector<double> zeros(kTotal, 0.0);
                        return arbCalcWfm(SHAPEGEN_OP_DIVIDE, a, zeros.data(), 0.0, 0, kTotal - 1);
                    }});
    return rows;
}

class ParallelShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ParallelShapeTest, EveryThreadCountGivesTheOneThreadBits) {
    const ShapeCase& c = GetParam();
    const Outcome one = runAt(1, c.call);
    // The one-thread run is the reference, so 1 is not repeated here; 0 is the setting that runAt
    // restores.
    for (int32_t threads : {2, 3, 7, 0}) {
        const Outcome got = runAt(threads, c.call);
        SCOPED_TRACE(c.name + " at " + std::to_string(threads) + " threads");
        EXPECT_EQ(got.result, one.result);
        EXPECT_EQ(got.randomState, one.randomState);
        EXPECT_TRUE(sameSamples(one.samples, got.samples));
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ParallelShapeTest, ::testing::ValuesIn(shapeCases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Arithmetic, ParallelShapeTest, ::testing::ValuesIn(arithmeticCases()),
                         [](const auto& info) { return info.param.name; });

// Host threads calling at once share the pool; each call still gets exactly its own result
// (noise from each thread's own generator).
TEST(ParallelShapeRows, ConcurrentCallersGetTheirOwnResults) {
    const std::vector<ShapeCase> rows = shapeCases();
    std::vector<Outcome> expected;
    // Takes every third row, so expected[h] belongs to rows[h * 3] and the two indices must change
    // together. The references come before the thread count is set to 4 because each runAt leaves
    // it at 0.
    for (size_t r = 0; r < rows.size(); r += 3) expected.push_back(runAt(1, rows[r].call));
    arbSetShapeThreads(4);
    std::vector<std::thread> hosts;
    // One counter per host thread, each written only by its owner, so no lock is needed. The
    // counters are checked after the joins.
    std::vector<int> mismatches(expected.size(), 0);
    for (size_t h = 0; h < expected.size(); ++h) {
        hosts.emplace_back([&, h] {
            // Set inside the host thread because the generator belongs to the thread. Both rounds
            // are held to the same reference, so a noise row must repeat its samples although the
            // seed is set only once.
            arbSetNoiseSeed(1, 4242);
            for (int round = 0; round < 2; ++round) {
                std::vector<double> a = oldSamples(kTotal);
                rows[h * 3].call(a.data());
                for (size_t k = 0; k < a.size(); ++k) {
                    if (!sameBits(a[k], expected[h].samples[k])) {
                        ++mismatches[h];
                        break;
                    }
                }
            }
        });
    }
    for (auto& t : hosts) t.join();
    arbSetShapeThreads(0);
    for (size_t h = 0; h < expected.size(); ++h) {
        EXPECT_EQ(mismatches[h], 0) << rows[h * 3].name;
    }
}

// The rows are large enough to be shared out, and the zero-divisor rows really meet zeros.
TEST(ParallelShapeRows, ReachTheWorkersAndTheZeroRule) {
    arbSetShapeThreads(7);
    const WfmSegment seg = segment(SHAPEGEN_MODE_OVERWRITE);
    const PeriodicParams p{3.0, 0.0};
    std::vector<double> a(kTotal, 0.0);
    arbMakeWfmSine(&seg, &p, a.data());
    // If no workers existed, the comparisons between thread counts would pass without testing
    // anything.
    EXPECT_GT(wavekit::threads::poolStats().workers, 0u);
    std::vector<double> x(kTotal, 1.0);
    EXPECT_EQ(arbCalcWfm(SHAPEGEN_OP_DIVIDE, x.data(), sharedDivisors().data(), 0.0, 0, kTotal - 1),
              1);
    // Index 190000 is 10000 away, while the nearest candidate below, 119999, is 60001 away, so the
    // divisor is 3.0.
    EXPECT_EQ(x[180000], 1.0 / 3.0);  // the lone non-zero divisor in the long zero stretch
    arbSetShapeThreads(0);
}

#if !defined(_WIN32)
// A fork while host threads make their first shape calls leaves the child a working pool.
TEST(ParallelShapeRows, ForkDuringFirstUseLeavesAWorkingPool) {
    // Owns its record, parameters and samples, and takes their addresses only when called, so a
    // copy held in a std::function works on its own members.
    struct Sine {
        WfmSegment seg = segment(SHAPEGEN_MODE_OVERWRITE);
        PeriodicParams p{3.0, 0.0};
        std::vector<double> a = std::vector<double>(kTotal, 0.0);
        void operator()() { arbMakeWfmSine(&seg, &p, a.data()); }
    };
    auto at = [](int32_t threads) {
        Sine s;
        arbSetShapeThreads(threads);
        s();
        return s.a;
    };
    wavekit::threads::testing::expectForkDuringFirstUseLeavesAWorkingPool(
        {[] {
             arbSetShapeThreads(4);
             return std::function<void()>(Sine{});
         },
         [&] {
             // The pooled result is compared byte for byte with a one-thread run, so a pool that
             // finishes but leaves samples unwritten or wrong also fails.
             const std::vector<double> pooled = at(4), one = at(1);
             return std::memcmp(pooled.data(), one.data(), pooled.size() * sizeof(double)) == 0;
         }});
}
#endif

}  // namespace
}  // namespace shapegen::test
