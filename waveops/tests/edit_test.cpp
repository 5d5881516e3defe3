/*
 * Checks the waveform edits against results worked out apart from the library. The table rows pair
 * a library call with the same edit on plain vectors; other tests use written-out results,
 * expected refusals, or a run at one thread as the reference. The calls change a waveform in
 * place, so tests build a fresh one for each call or take a copy before it. Tests that change the
 * thread setting keep the old one and put it back at the end, because the setting outlives the
 * test.
 */
#include <gtest/gtest.h>
#include <wavekit/waveops.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "test_wave.h"

using waveops_test::randomWave;
using waveops_test::TestWave;

namespace {

// The edit as plain vector operations: what the library must do to samples and markers.
struct Model {
    std::vector<double> s;
    std::vector<int32_t> m1, m2;
};

Model modelOf(const TestWave& t) {
    return Model{t.samples(), t.marker1(), t.marker2()};
}

// Passes samples and both marker arrays to f in turn. f must be generic, since the first array
// holds double and the other two int32_t.
template <class F>
void eachArray(Model& m, F&& f) {
    f(m.s);
    f(m.m1);
    f(m.m2);
}

// One row of the table: `call` runs the library on a waveform and returns its result code, `model`
// makes the same change to the vectors. An empty `model` says that the edit must leave the
// waveform as it was.
struct EditCase {
    const char* name;
    std::function<int32_t(WopWave&)> call;
    std::function<void(Model&)> model;
};

// 7 points with both markers; the capacity leaves room for the edits that grow.
TestWave sevenPoints() {
    // The largest result in the table is three repeats of 7 points, 21 in all, so a row added with
    // a result above 32 needs a larger capacity here.
    return TestWave({0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}, {1, 0, 0, 1, 0, 0, 1},
                    {0, 1, 1, 0, 0, 0, 1}, 32);
}

// A failing row is named, not dumped as bytes.
void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class Edits : public ::testing::TestWithParam<EditCase> {};

TEST_P(Edits, MatchPlainVectorEdits) {
    const EditCase& c = GetParam();
    TestWave t = sevenPoints();
    // Taken before the call, because the edit overwrites t in place.
    Model expected = modelOf(t);
    ASSERT_EQ(c.call(t.w), WOP_OK) << wopLastDetail();
    c.model(expected);
    EXPECT_EQ(t.samples(), expected.s);
    EXPECT_EQ(t.marker1(), expected.m1);
    EXPECT_EQ(t.marker2(), expected.m2);
    // No row may change the clock, not even the insert whose piece has a clock of 7.0.
    EXPECT_EQ(t.w.clock, 1e6);
    EXPECT_TRUE(t.guardsIntact());
    // A success must leave the detail empty, so that a text read later belongs to a refusal.
    EXPECT_STREQ(wopLastDetail(), "");
}

// Erases the half-open range [a, b), the same form the library's ranges take. It needs a <= b <=
// v.size(); the casts are there because iterator offsets are signed.
template <class T>
void eraseRange(std::vector<T>& v, size_t a, size_t b) {
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(a), v.begin() + static_cast<std::ptrdiff_t>(b));
}

// One object, built on first use, serves every row that needs a piece. The rows rely on the
// library leaving it unchanged, or the result of one would depend on which ran before it.
const TestWave& pieceOf3() {
    // Any nonzero marker is set; what the library writes is 1.
    static const TestWave piece({9.0, 8.0, 7.0}, {1, 6, 0}, {0, 0, -1});
    return piece;
}

const EditCase kEditCases[] = {
    {"CropMiddle", [](WopWave& w) { return wopCrop(&w, 2, 5); },
     [](Model& m) {
         // The tail goes first: erasing the front first would shift the points and index 5 would
         // no longer mark the end of the crop. Here [2, 5) keeps 0.3, 0.4 and 0.5.
         eachArray(m, [](auto& v) {
             eraseRange(v, 5, v.size());
             eraseRange(v, 0, 2);
         });
     }},
    {"CropToNothing", [](WopWave& w) { return wopCrop(&w, 3, 3); },
     [](Model& m) { eachArray(m, [](auto& v) { v.clear(); }); }},
    {"CropAll", [](WopWave& w) { return wopCrop(&w, 0, 7); }, [](Model&) {}},
    {"DeleteMiddle", [](WopWave& w) { return wopDelete(&w, 1, 4); },
     [](Model& m) { eachArray(m, [](auto& v) { eraseRange(v, 1, 4); }); }},
    {"DeleteTail", [](WopWave& w) { return wopDelete(&w, 5, 7); },
     [](Model& m) { eachArray(m, [](auto& v) { eraseRange(v, 5, 7); }); }},
    {"DeleteNothing", [](WopWave& w) { return wopDelete(&w, 7, 7); }, [](Model&) {}},
    {"InsertInside", [](WopWave& w) { return wopInsert(&w, 2, &pieceOf3().w); },
     [](Model& m) {
         m.s.insert(m.s.begin() + 2, {9.0, 8.0, 7.0});
         // The 6 in the piece's first marker array and the -1 in its second both arrive as 1.
         m.m1.insert(m.m1.begin() + 2, {1, 1, 0});
         m.m2.insert(m.m2.begin() + 2, {0, 0, 1});
     }},
    {"InsertAppends", [](WopWave& w) { return wopInsert(&w, 7, &pieceOf3().w); },
     [](Model& m) {
         m.s.insert(m.s.end(), {9.0, 8.0, 7.0});
         m.m1.insert(m.m1.end(), {1, 1, 0});
         m.m2.insert(m.m2.end(), {0, 0, 1});
     }},
    {"InsertPieceWithoutMarkers",
     [](WopWave& w) {
         // A WopWave takes non-const pointers, so the const array needs a cast. That holds only
         // while the library does no more than read a piece, as writing to a const object is
         // undefined.
         const double s[] = {5.0, 6.0};
         const WopWave piece{const_cast<double*>(s), nullptr, nullptr, 2, 2, 7.0};
         return wopInsert(&w, 0, &piece);
     },
     [](Model& m) {
         m.s.insert(m.s.begin(), {5.0, 6.0});
         // A piece with null marker arrays counts as having no marker set, so its points get 0 in
         // both arrays of the target.
         m.m1.insert(m.m1.begin(), {0, 0});
         m.m2.insert(m.m2.begin(), {0, 0});
     }},
    {"RepeatThree", [](WopWave& w) { return wopRepeat(&w, 3); },
     [](Model& m) {
         eachArray(m, [](auto& v) {
             // The copy is needed because a vector may not insert a range of its own elements into
             // itself, and because the second insert must add the 7 original points, not the 14
             // there by then.
             const auto once = v;
             v.insert(v.end(), once.begin(), once.end());
             v.insert(v.end(), once.begin(), once.end());
         });
     }},
    {"RepeatOnce", [](WopWave& w) { return wopRepeat(&w, 1); }, [](Model&) {}},
    {"PadValueToLength", [](WopWave& w) { return wopPad(&w, 10, 0, WOP_PAD_VALUE, -0.5); },
     [](Model& m) {
         // The fill value goes to the samples only; the added points have no marker set.
         m.s.resize(10, -0.5);
         m.m1.resize(10, 0);
         m.m2.resize(10, 0);
     }},
    {"PadHoldToMultiple", [](WopWave& w) { return wopPad(&w, 0, 4, WOP_PAD_HOLD, 0.0); },
     [](Model& m) {
         // A length of 0 asks for no minimum, so only the multiple counts: 7 points round up to 8.
         // The hold fill repeats the last point whole, its markers included, and both of those are
         // 1.
         m.s.resize(8, 0.7);
         m.m1.resize(8, 1);
         m.m2.resize(8, 1);
     }},
    {"PadLengthThenMultiple", [](WopWave& w) { return wopPad(&w, 9, 8, WOP_PAD_VALUE, 0.0); },
     [](Model& m) { eachArray(m, [](auto& v) { v.resize(16, 0); }); }},
    {"PadAlreadyLongEnough", [](WopWave& w) { return wopPad(&w, 5, 7, WOP_PAD_HOLD, 0.0); },
     [](Model&) {}},
    {"ReverseAll", [](WopWave& w) { return wopReverse(&w, 0, 7); },
     [](Model& m) { eachArray(m, [](auto& v) { std::reverse(v.begin(), v.end()); }); }},
    {"ReverseEvenRange", [](WopWave& w) { return wopReverse(&w, 1, 5); },
     [](Model& m) { eachArray(m, [](auto& v) { std::reverse(v.begin() + 1, v.begin() + 5); }); }},
    {"NormalizePeakRange",
     [](WopWave& w) { return wopNormalize(&w, 1, 3, WOP_MEASURE_PEAK, 0.9, nullptr); },
     [](Model& m) {
         // The range [1, 3) holds 0.2 and 0.3, so the peak is 0.3. The gain is divided out once
         // and then multiplied in; dividing each sample by 0.3 and then multiplying by 0.9 could
         // round differently, and the comparison is exact.
         const double gain = 0.9 / 0.3;
         m.s[1] = m.s[1] * gain;
         m.s[2] = m.s[2] * gain;
     }},
    {"ScaleRangeWithOffset", [](WopWave& w) { return wopScale(&w, 2, 5, -2.5, 0.25); },
     [](Model& m) {
         // Scaling touches the samples alone, so the model leaves the markers as they are.
         for (size_t i = 2; i < 5; ++i) m.s[i] = m.s[i] * -2.5 + 0.25;
     }},
    {"ScaleEmptyRange", [](WopWave& w) { return wopScale(&w, 7, 7, 3.0, 1.0); }, [](Model&) {}},
};

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores. The prefix gives these tests the suite name Waveops/Edits, apart from the plain
// Edits tests below.
INSTANTIATE_TEST_SUITE_P(Waveops, Edits, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Edits, ConcatenateCarriesMarkersAndTheFirstClock) {
    TestWave a({1.0, 2.0}, {1, 0}, {0, 4});
    a.w.clock = 2e6;
    TestWave b({3.0}, {0}, {1});
    const double s[] = {4.0, 5.0};
    const WopWave bare{const_cast<double*>(s), nullptr, nullptr, 2, 2, 5e6};
    // The records are copied but their pointers still lead to the arrays of a and b, so both must
    // outlive the call. The clock of a has to be set before this line, or the copy would miss it.
    const WopWave parts[] = {a.w, b.w, bare};
    int64_t length = 0;
    ASSERT_EQ(wopConcatLength(parts, 3, &length), WOP_OK);
    EXPECT_EQ(length, 5);
    // Room for exactly the 5 points of the result, so a length equal to the capacity must be
    // accepted.
    TestWave out({}, 5);
    ASSERT_EQ(wopConcatenate(parts, 3, &out.w), WOP_OK) << wopLastDetail();
    EXPECT_EQ(out.samples(), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(out.marker1(), (std::vector<int32_t>{1, 0, 0, 0, 0}));
    // The second marker of a is 4 and comes out as 1; the last two points are from the part
    // without marker arrays and get 0.
    EXPECT_EQ(out.marker2(), (std::vector<int32_t>{0, 1, 1, 0, 0}));
    EXPECT_EQ(out.w.clock, 2e6);
    EXPECT_TRUE(out.guardsIntact());
}

// A result that does not fit is refused before anything moves.
TEST(Edits, TooSmallCapacityChangesNothing) {
    struct Case {
        const char* name;
        std::function<int32_t(WopWave&)> call;
    };
    // Every row asks for more than the 5 points there is room for: insert 5 + 3 = 8, repeat 5 * 2
    // = 10, pad 9 and concatenate 3 + 3 = 6. In the last row the waveform is the output, and its
    // old contents must stay too.
    const Case cases[] = {
        {"insert", [](WopWave& w) { return wopInsert(&w, 1, &pieceOf3().w); }},
        {"repeat", [](WopWave& w) { return wopRepeat(&w, 2); }},
        {"pad", [](WopWave& w) { return wopPad(&w, 9, 0, WOP_PAD_VALUE, 0.0); }},
        {"concatenate",
         [](WopWave& w) {
             const WopWave parts[] = {pieceOf3().w, pieceOf3().w};
             return wopConcatenate(parts, 2, &w);
         }},
    };
    for (const Case& c : cases) {
        TestWave t({0.1, 0.2, 0.3, 0.4, 0.5}, {1, 0, 1, 0, 1}, {0, 1, 0, 1, 0}, 5);
        const TestWave before = t;
        EXPECT_EQ(c.call(t.w), WOP_E_CAPACITY) << c.name;
        // The detail must state the room there is, not just that it is too small.
        EXPECT_NE(std::string(wopLastDetail()).find("arrays hold 5"), std::string::npos)
            << c.name << ": " << wopLastDetail();
        EXPECT_EQ(t.w.count, 5) << c.name;
        EXPECT_EQ(t.s, before.s) << c.name;
        EXPECT_EQ(t.m1, before.m1) << c.name;
        EXPECT_EQ(t.m2, before.m2) << c.name;
    }
}

TEST(Edits, RefusalsNameWhatIsWrong) {
    // `detail` is only a part of the expected text, enough to show that the refusal is about the
    // right argument and names the value seen.
    struct Case {
        const char* name;
        std::function<int32_t(WopWave&)> call;
        int32_t code;
        const char* detail;
    };
    const Case cases[] = {
        {"null wave", [](WopWave&) { return wopCrop(nullptr, 0, 0); }, WOP_E_ARGUMENT, "null"},
        {"negative count",
         [](WopWave& w) {
             // The range [0, 0) does not fit a count of -1 either. Expecting WOP_E_ARGUMENT and
             // not WOP_E_RANGE therefore fixes the order: the record is checked before the range.
             w.count = -1;
             return wopReverse(&w, 0, 0);
         },
         WOP_E_ARGUMENT, "count is -1"},
        {"capacity below count",
         [](WopWave& w) {
             // Repeating once needs no extra room, so this must be refused for the record itself,
             // whose capacity of 2 is below its count of 7.
             w.capacity = 2;
             return wopRepeat(&w, 1);
         },
         WOP_E_ARGUMENT, "capacity is 2"},
        {"null samples",
         [](WopWave& w) {
             w.samples = nullptr;
             return wopDelete(&w, 0, 1);
         },
         WOP_E_ARGUMENT, "samples is null"},
        {"range past the end", [](WopWave& w) { return wopCrop(&w, 2, 8); }, WOP_E_RANGE, "[2, 8)"},
        {"range backwards", [](WopWave& w) { return wopDelete(&w, 4, 3); }, WOP_E_RANGE, "[4, 3)"},
        {"negative first", [](WopWave& w) { return wopReverse(&w, -1, 3); }, WOP_E_RANGE,
         "[-1, 3)"},
        {"insert past the end", [](WopWave& w) { return wopInsert(&w, 8, &pieceOf3().w); },
         WOP_E_RANGE, "insert point 8"},
        {"insert of itself", [](WopWave& w) { return wopInsert(&w, 1, &w); }, WOP_E_ARGUMENT,
         "overlap"},
        {"repeat zero times", [](WopWave& w) { return wopRepeat(&w, 0); }, WOP_E_ARGUMENT,
         "times is 0"},
        {"pad with NaN", [](WopWave& w) { return wopPad(&w, 20, 0, WOP_PAD_VALUE, std::nan("")); },
         WOP_E_ARGUMENT, "finite"},
        {"pad with an unknown fill", [](WopWave& w) { return wopPad(&w, 20, 0, 7, 0.0); },
         WOP_E_ARGUMENT, "fill is 7"},
        {"hold on an empty waveform",
         [](WopWave& w) {
             // Hold repeats the last point, and an empty waveform has none, even though its arrays
             // have room.
             w.count = 0;
             return wopPad(&w, 4, 0, WOP_PAD_HOLD, 0.0);
         },
         WOP_E_ARGUMENT, "no last point"},
        {"normalise to NaN",
         [](WopWave& w) { return wopNormalize(&w, 0, 7, WOP_MEASURE_PEAK, std::nan(""), nullptr); },
         WOP_E_ARGUMENT, "level"},
        {"normalise to 0",
         [](WopWave& w) { return wopNormalize(&w, 0, 7, WOP_MEASURE_RMS, 0.0, nullptr); },
         WOP_E_ARGUMENT, "level"},
        {"normalise an unknown measure",
         [](WopWave& w) { return wopNormalize(&w, 0, 7, 2, 1.0, nullptr); }, WOP_E_ARGUMENT,
         "measure is 2"},
        {"normalise a silent range",
         [](WopWave& w) {
             // The range is this one point, so its peak is 0 and no gain could bring it to the
             // level asked for.
             w.samples[3] = 0.0;
             return wopNormalize(&w, 3, 4, WOP_MEASURE_PEAK, 1.0, nullptr);
         },
         WOP_E_ARGUMENT, "silent"},
        {"normalise an empty range",
         [](WopWave& w) { return wopNormalize(&w, 3, 3, WOP_MEASURE_RMS, 1.0, nullptr); },
         WOP_E_ARGUMENT, "silent"},
        {"normalise over an infinity",
         [](WopWave& w) {
             // The detail must give the index of the sample that is not finite.
             w.samples[5] = INFINITY;
             return wopNormalize(&w, 0, 7, WOP_MEASURE_PEAK, 1.0, nullptr);
         },
         WOP_E_ARGUMENT, "sample 5"},
        {"scale by NaN", [](WopWave& w) { return wopScale(&w, 0, 7, std::nan(""), 0.0); },
         WOP_E_ARGUMENT, "factor"},
        {"scale with an infinite offset",
         [](WopWave& w) { return wopScale(&w, 0, 7, 1.0, -INFINITY); }, WOP_E_ARGUMENT, "offset"},
        {"scale past the end", [](WopWave& w) { return wopScale(&w, 3, 8, 2.0, 0.0); }, WOP_E_RANGE,
         "8"},
        {"normalise a denormal to a huge gain",
         [](WopWave& w) {
             // The smallest positive double is not silent, but 1.0 / 4.9e-324 is beyond the
             // largest double, so the gain would be infinite.
             w.samples[0] = 4.9e-324;
             return wopNormalize(&w, 0, 1, WOP_MEASURE_PEAK, 1.0, nullptr);
         },
         WOP_E_ARGUMENT, "finite gain"},
    };
    for (const Case& c : cases) {
        // A new waveform for each row, since many rows spoil the record itself, with a null
        // pointer or a negative count, before the call.
        TestWave t = sevenPoints();
        std::vector<double> samples = t.s;
        const int32_t rc = c.call(t.w);
        EXPECT_EQ(rc, c.code) << c.name;
        EXPECT_NE(std::string(wopLastDetail()).find(c.detail), std::string::npos)
            << c.name << ": " << wopLastDetail();
        // A refused call must not write outside the arrays either.
        EXPECT_TRUE(t.guardsIntact()) << c.name;
    }
}

TEST(Edits, LengthQueries) {
    int64_t n = -1;
    EXPECT_EQ(wopRepeatLength(1000, 16, &n), WOP_OK);
    EXPECT_EQ(n, 16000);
    EXPECT_EQ(wopRepeatLength(0, 5, &n), WOP_OK);
    EXPECT_EQ(n, 0);
    // 2^40 points repeated 2^30 times would be 2^70, which does not fit int64_t; the query must
    // refuse it instead of returning a wrapped product.
    EXPECT_EQ(wopRepeatLength(INT64_C(1) << 40, INT64_C(1) << 30, &n), WOP_E_ARGUMENT);
    EXPECT_EQ(wopRepeatLength(10, 2, nullptr), WOP_E_ARGUMENT);
    struct Pad {
        int64_t count, length, multiple, result;
    };
    // The result is the larger of count and length, rounded up to the multiple, and a 0 turns off
    // either rule. {1000, 0, 32} gives 32 * 32 = 1024 and 1024 stays as it is; {5, 12, 10} goes
    // first to 12 and then to 20; an empty waveform with only a multiple stays empty.
    for (const Pad& p : {Pad{1000, 0, 32, 1024}, Pad{1024, 0, 32, 1024}, Pad{0, 0, 8, 0},
                         Pad{5, 3, 0, 5}, Pad{5, 12, 1, 12}, Pad{5, 12, 10, 20}}) {
        ASSERT_EQ(wopPadLength(p.count, p.length, p.multiple, &n), WOP_OK);
        EXPECT_EQ(n, p.result) << p.count << " " << p.length << " " << p.multiple;
    }
    EXPECT_EQ(wopPadLength(-1, 0, 8, &n), WOP_E_ARGUMENT);
    EXPECT_EQ(wopPadLength(4, 0, -8, &n), WOP_E_ARGUMENT);
    // The count itself is below the limit of INT64_MAX / 16, but the next multiple of 1000 is
    // above it, so the check must look at the rounded length.
    EXPECT_EQ(wopPadLength(INT64_MAX / 16 - 1, 0, 1000, &n), WOP_E_ARGUMENT);
    const WopWave none{};
    EXPECT_EQ(wopConcatLength(&none, 0, &n), WOP_E_ARGUMENT);
    EXPECT_EQ(wopConcatLength(nullptr, 1, &n), WOP_E_ARGUMENT);
}

TEST(Edits, NormalizeMeasuresPeakAndRms) {
    // The peak is the largest magnitude, here 1.0 from the sample -1.0, so the gain is 0.5 / 1.0.
    TestWave t({0.5, -1.0, 0.25, 0.0});
    double gain = 0.0;
    ASSERT_EQ(wopNormalize(&t.w, 0, 4, WOP_MEASURE_PEAK, 0.5, &gain), WOP_OK);
    EXPECT_EQ(gain, 0.5);
    EXPECT_EQ(t.samples(), (std::vector<double>{0.25, -0.5, 0.125, 0.0}));
    // The squares 9 and 16 over 4 points give a mean of 6.25 and its root 2.5, so the gain is 1.0
    // / 2.5 = 0.4. The two zeros count towards the mean.
    TestWave r({3.0, -4.0, 0.0, 0.0});  // RMS 2.5
    ASSERT_EQ(wopNormalize(&r.w, 0, 4, WOP_MEASURE_RMS, 1.0, &gain), WOP_OK);
    EXPECT_EQ(gain, 0.4);
    EXPECT_EQ(r.samples(), (std::vector<double>{3.0 * 0.4, -4.0 * 0.4, 0.0, 0.0}));
}

// The RMS sum is taken in blocks of 4096 in order: the test sums the same way and must agree
// to the bit, whatever the thread count.
TEST(ParallelEdits, RmsIsTheBlockOrderSumAtEveryThreadCount) {
    // Not a multiple of the block: 73 full blocks cover 299008 points and the last one has 999, so
    // the short block is tested too.
    const int64_t n = 300007;
    const TestWave base = randomWave(n);
    double blocks = 0.0;
    // Every block starts from zero and is added to the total when complete. One running sum over
    // all points would round at other places and could miss the library's result in the last bits.
    for (int64_t lo = 0; lo < n; lo += 4096) {
        double acc = 0.0;
        for (int64_t i = lo; i < std::min(n, lo + 4096); ++i)
            acc += base.s[static_cast<size_t>(i)] * base.s[static_cast<size_t>(i)];
        blocks += acc;
    }
    const double expectedGain = 0.5 / std::sqrt(blocks / static_cast<double>(n));
    const int32_t before = wopSetThreads(1);
    std::vector<double> first;
    for (int32_t threads : {1, 0, 3, 16}) {
        wopSetThreads(threads);
        TestWave t = base;
        double gain = 0.0;
        ASSERT_EQ(wopNormalize(&t.w, 0, n, WOP_MEASURE_RMS, 0.5, &gain), WOP_OK);
        EXPECT_EQ(gain, expectedGain) << threads;
        // The run at one thread comes first and becomes the reference for the others.
        if (first.empty()) first = t.samples();
        EXPECT_EQ(t.samples(), first) << threads;
    }
    wopSetThreads(before);
}

// Long edits are shared out over the pool; the points must not depend on the cut.
TEST(ParallelEdits, LongEditsAreTheSameAtEveryThreadCount) {
    const int64_t n = 1 << 18;
    struct Case {
        const char* name;
        std::function<int32_t(WopWave&)> call;
    };
    TestWave piece = randomWave(100003, -1, 7);
    // The two crops move their points differently. Keeping [99999, 250001) shifts 150002 points
    // down by 99999, so source and target overlap; keeping [200000, 260000) shifts 60000 points by
    // 200000, so they do not.
    const Case cases[] = {
        {"crop", [](WopWave& w) { return wopCrop(&w, 99999, 250001); }},
        {"crop far", [](WopWave& w) { return wopCrop(&w, 200000, 260000); }},
        {"delete", [](WopWave& w) { return wopDelete(&w, 12345, 200000); }},
        {"insert", [&](WopWave& w) { return wopInsert(&w, 777, &piece.w); }},
        {"repeat", [](WopWave& w) { return wopRepeat(&w, 3); }},
        {"pad hold", [](WopWave& w) { return wopPad(&w, n + 300000, 64, WOP_PAD_HOLD, 0.0); }},
        {"reverse", [](WopWave& w) { return wopReverse(&w, 3, n - 10); }},
        {"normalize",
         [](WopWave& w) { return wopNormalize(&w, 5, n, WOP_MEASURE_PEAK, 1.0, nullptr); }},
        {"scale", [](WopWave& w) { return wopScale(&w, 1, n - 1, 0.3, -0.1); }},
    };
    const int32_t before = wopSetThreads(1);
    for (const Case& c : cases) {
        // The inner loop leaves the setting at 5, so it must go back to 1 before the next
        // reference run.
        wopSetThreads(1);
        // `one` and `many` are built apart, so the comparison needs randomWave to give the same
        // waveform for the same arguments. 4 * n leaves room for the edits that grow; the repeat
        // needs 3 * n points.
        TestWave one = randomWave(n, 4 * n);
        ASSERT_EQ(c.call(one.w), WOP_OK) << c.name << ": " << wopLastDetail();
        for (int32_t threads : {0, 5}) {
            wopSetThreads(threads);
            TestWave many = randomWave(n, 4 * n);
            ASSERT_EQ(c.call(many.w), WOP_OK) << c.name;
            EXPECT_EQ(many.w.count, one.w.count) << c.name;
            EXPECT_TRUE(many.s == one.s && many.m1 == one.m1 && many.m2 == one.m2)
                << c.name << " at " << threads << " threads";
        }
    }
    wopSetThreads(before);
}

// Each sample is rounded after the product and again after the sum: a fused multiply-add would
// round once and differ in the last bit here (0.1 * 3 is 0.30000000000000004 before the sum).
TEST(Edits, ScaleRoundsTheProductBeforeTheSum) {
    TestWave t({0.1, 1e16, std::nan(""), -0.0});
    ASSERT_EQ(wopScale(&t.w, 0, 4, 3.0, -0.3), WOP_OK) << wopLastDetail();
    // volatile makes the product a stored double, so the compiler cannot merge it with the
    // subtraction below into one fused step.
    volatile double p = 0.1 * 3.0;  // rounded on its own
    EXPECT_EQ(t.s[0], p - 0.3);
    EXPECT_NE(t.s[0], std::fma(0.1, 3.0, -0.3));
    // Doubles near 3e16 are 4 apart, so subtracting 0.3 leaves 3e16.
    EXPECT_EQ(t.s[1], 3e16 - 0.3);
    // Scaling accepts a NaN sample and carries it through; only the factor and the offset have to
    // be finite.
    EXPECT_TRUE(std::isnan(t.s[2]));
    EXPECT_EQ(t.s[3], -0.3);
    EXPECT_TRUE(t.guardsIntact());
}

TEST(Edits, NullMarkersAreLeftAlone) {
    std::vector<double> s = {1, 2, 3, 4, 0, 0, 0, 0};
    WopWave w{s.data(), nullptr, nullptr, 4, 8, 1e6};
    // The repeat fills all 8 places with 1 2 3 4 1 2 3 4, the reverse makes that 4 3 2 1 4 3 2 1,
    // and the crop to [1, 7) leaves 3 2 1 4 3 2.
    ASSERT_EQ(wopRepeat(&w, 2), WOP_OK);
    ASSERT_EQ(wopReverse(&w, 0, 8), WOP_OK);
    ASSERT_EQ(wopCrop(&w, 1, 7), WOP_OK);
    EXPECT_EQ(std::vector<double>(s.begin(), s.begin() + 6),
              (std::vector<double>{3, 2, 1, 4, 3, 2}));
}

}  // namespace
