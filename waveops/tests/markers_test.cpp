/*
 * Checks how a rule's text picks samples and how marker calls turn that pick into marks. Each test
 * builds a small wave, runs a call on it and compares the marker arrays with values written out by
 * hand or worked out by a plain loop. Ranges are half-open, first included and last excluded.
 * Refused input is tested beside the good cases by its error code and, for rules, by the column
 * the message names.
 */
#include <gtest/gtest.h>
#include <wavekit/waveops.h>

#include <string>
#include <vector>

#include "test_wave.h"

using waveops_test::randomWave;
using waveops_test::TestWave;

namespace {

using Marks = std::vector<int32_t>;

// Which of 8 samples -1 .. 0.75 (step 0.25) a rule selects, seen through marker 1.
Marks selected(const char* rule) {
    // Steps of 0.25 are exact in binary, so the sample equal to the limit tells > from >=: "x >
    // 0.25" starts at index 6, "x >= 0.25" at index 5. Marker 1 has to start clear, since a set
    // leaves unselected samples as they were.
    TestWave t({-1.0, -0.75, -0.5, -0.25, 0.0, 0.25, 0.5, 0.75});
    EXPECT_EQ(wopMarkers(&t.w, WOP_MARKER_1, WOP_MARK_SET, 0, 8, rule), WOP_OK)
        << rule << ": " << wopLastDetail();
    return t.marker1();
}

TEST(Rules, SelectTheSamplesTheySay) {
    struct Case {
        const char* rule;
        Marks expected;
    };
    // Covers both operand orders, missing blanks, a capital X, signs, exponents and a bare decimal
    // point. "0 < x" must read as x > 0. The empty rule selects all eight samples.
    const Case cases[] = {
        {"x > 0.25", {0, 0, 0, 0, 0, 0, 1, 1}},
        {"x >= 0.25", {0, 0, 0, 0, 0, 1, 1, 1}},
        {"x<-0.5", {1, 1, 0, 0, 0, 0, 0, 0}},
        {"x <= -.5", {1, 1, 1, 0, 0, 0, 0, 0}},
        {"  X > 25e-2  ", {0, 0, 0, 0, 0, 0, 1, 1}},
        {"0 < x", {0, 0, 0, 0, 0, 1, 1, 1}},
        {"0 >= x", {1, 1, 1, 1, 1, 0, 0, 0}},
        {"x > +1e0", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"", {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(selected(c.rule), c.expected) << c.rule;
        // The empty rule goes only through wopMarkers, where it means no condition.
        if (c.rule[0]) {
            EXPECT_EQ(wopCheckRule(c.rule), WOP_OK) << c.rule;
        }
    }
}

TEST(Rules, MalformedRulesAreRefusedWithTheColumn) {
    struct Case {
        const char* rule;
        const char* detail;
    };
    // Columns count from 1 and may point one past the text: "x > " has four characters and fails
    // at column 5. In "x > 0x10" the number ends after the 0, so the x at column 6 is the stray
    // character. An overflowing number is reported where it starts.
    const Case cases[] = {
        {"y > 0.5", "column 1"},     {"x = 0.5", "column 3"},   {"x > ", "column 5"},
        {"x > 0.5 and", "column 9"}, {"x > nan", "column 5"},   {"x > inf", "column 5"},
        {"x > 0x10", "column 6"},    {"x > 1e999", "column 5"}, {"0.5 < y", "column 7"},
        {"x >> 1", "column 4"},      {"   ", "column 4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wopCheckRule(c.rule), WOP_E_ARGUMENT) << c.rule;
        EXPECT_NE(std::string(wopLastDetail()).find(c.detail), std::string::npos)
            << c.rule << ": " << wopLastDetail();
        // Marker 1 starts with a set point, so a clear that ran despite the refusal would show as
        // 0 0.
        TestWave t({0.0, 1.0}, {1, 0}, {});
        EXPECT_EQ(wopMarkers(&t.w, WOP_MARKER_1, WOP_MARK_CLEAR, 0, 2, c.rule), WOP_E_ARGUMENT);
        EXPECT_EQ(t.marker1(), (Marks{1, 0})) << "a refused rule changes nothing";
    }
    // Null is refused here, although wopMarkers accepts it as no condition.
    EXPECT_EQ(wopCheckRule(nullptr), WOP_E_ARGUMENT);
}

TEST(Markers, SetClearInvertOverARange) {
    struct Case {
        const char* name;
        int32_t markers, action;
        int64_t first, last;
        const char* rule;
        Marks m1, m2;
    };
    // Samples 0.1 .. 0.6, marker 1 = 1 0 1 0 1 0, marker 2 = 0 0 0 1 1 1.
    const Case cases[] = {
        {"set 1 over 1..3",
         WOP_MARKER_1,
         WOP_MARK_SET,
         1,
         4,
         nullptr,
         {1, 1, 1, 1, 1, 0},
         {0, 0, 0, 1, 1, 1}},
        {"clear both",
         WOP_MARKER_BOTH,
         WOP_MARK_CLEAR,
         0,
         6,
         nullptr,
         {0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0}},
        {"invert 2 over 2..4",
         WOP_MARKER_2,
         WOP_MARK_INVERT,
         2,
         5,
         "",
         {1, 0, 1, 0, 1, 0},
         {0, 0, 1, 0, 0, 1}},
        {"set 2 where x > 0.35",
         WOP_MARKER_2,
         WOP_MARK_SET,
         0,
         6,
         "x > 0.35",
         {1, 0, 1, 0, 1, 0},
         {0, 0, 0, 1, 1, 1}},
        {"clear 1 where x < 0.35 in 1..5",
         WOP_MARKER_1,
         WOP_MARK_CLEAR,
         1,
         6,
         "x < 0.35",
         {1, 0, 0, 0, 1, 0},
         {0, 0, 0, 1, 1, 1}},
        {"invert both where x >= 0.5",
         WOP_MARKER_BOTH,
         WOP_MARK_INVERT,
         0,
         6,
         "x >= 0.5",
         {1, 0, 1, 0, 0, 1},
         {0, 0, 0, 1, 0, 0}},
        {"empty range",
         WOP_MARKER_BOTH,
         WOP_MARK_SET,
         3,
         3,
         nullptr,
         {1, 0, 1, 0, 1, 0},
         {0, 0, 0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        // A new wave for each case, because the markers are edited in place. Worked case:
        // inverting marker 2 over first 2, last 5 flips points 2, 3 and 4, so 0 0 0 1 1 1 becomes
        // 0 0 1 0 0 1.
        TestWave t({0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, {1, 0, 1, 0, 1, 0}, {0, 0, 0, 1, 1, 1});
        ASSERT_EQ(wopMarkers(&t.w, c.markers, c.action, c.first, c.last, c.rule), WOP_OK)
            << c.name << ": " << wopLastDetail();
        EXPECT_EQ(t.marker1(), c.m1) << c.name;
        EXPECT_EQ(t.marker2(), c.m2) << c.name;
        EXPECT_EQ(t.samples(), (std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.5, 0.6})) << c.name;
        EXPECT_TRUE(t.guardsIntact()) << c.name;
    }
}

TEST(Markers, EdgesOfPulses) {
    // Two pulses above 0.5: points 2..4 and 8..8, the range ending inside the second.
    const std::vector<double> s = {0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0};
    struct Case {
        const char* name;
        int32_t edges;
        int64_t width, first, last;
        Marks m1;
    };
    // A falling edge is the first point after the pulse, here 5 and 9. With both edges and width 2
    // the marks are 2-3, 5-6, 8-9 and 9-10, and overlapping ones merge. Width 4 from point 8 stops
    // at the range's end, so points 10 and 11 only keep their starting 1.
    const Case cases[] = {
        {"rising", WOP_EDGE_RISING, 1, 0, 12, {0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"falling", WOP_EDGE_FALLING, 1, 0, 12, {0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}},
        {"both, width 2", WOP_EDGE_BOTH, 2, 0, 12, {0, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1, 0}},
        {"rising, width 4 cut by the range",
         WOP_EDGE_RISING,
         4,
         0,
         10,
         {0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1}},
        {"first point is no edge", WOP_EDGE_RISING, 1, 2, 12, {1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Marker 1 starts set everywhere: the range is written, the rest left alone.
        TestWave t(s, Marks(12, 1), {});
        // Unlike wopMarkers, this call also clears points in the range that no edge pulse covers.
        ASSERT_EQ(wopMarkEdges(&t.w, WOP_MARKER_1, "x > 0.5", c.edges, c.width, c.first, c.last),
                  WOP_OK)
            << c.name << ": " << wopLastDetail();
        EXPECT_EQ(t.marker1(), c.m1) << c.name;
        EXPECT_EQ(t.marker2(), Marks(12, 0)) << c.name;
    }
    // The refusals: width 0, an unknown edge code, a null rule (an edge needs a condition) and a
    // range one point past the 12 samples.
    TestWave t(s, {}, {});
    EXPECT_EQ(wopMarkEdges(&t.w, WOP_MARKER_1, "x > 0.5", WOP_EDGE_RISING, 0, 0, 12),
              WOP_E_ARGUMENT);
    EXPECT_EQ(wopMarkEdges(&t.w, WOP_MARKER_1, "x > 0.5", 4, 1, 0, 12), WOP_E_ARGUMENT);
    EXPECT_EQ(wopMarkEdges(&t.w, WOP_MARKER_1, nullptr, WOP_EDGE_RISING, 1, 0, 12), WOP_E_ARGUMENT);
    EXPECT_EQ(wopMarkEdges(&t.w, WOP_MARKER_1, "x > 0.5", WOP_EDGE_RISING, 1, 0, 13), WOP_E_RANGE);
}

// Wide edge pulses cross the chunks of a long range: the result must be the one-thread one,
// which the test checks against a plain loop.
TEST(ParallelMarkers, LongEdgeMarkingIsTheSameAtEveryThreadCount) {
    const int64_t n = 1 << 19;
    const TestWave base = randomWave(n);
    // With width 70000 a pulse runs far past its edge, so a chunk's marks can depend on an edge
    // found well before the chunk begins.
    for (int64_t width : {1, 3, 70000}) {
        Marks expected(static_cast<size_t>(n), 0);
        int64_t edge = -1;
        for (int64_t i = 11; i < n - 5; ++i) {
            const bool now = base.s[static_cast<size_t>(i)] > 0.9;
            const bool before = i > 11 && base.s[static_cast<size_t>(i - 1)] > 0.9;
            // The first point of the range is never an edge, even if it is above 0.9, because
            // nothing before it is looked at.
            if (i > 11 && now && !before) edge = i;
            // A pulse covers width points counting the edge: an edge at 100 with width 3 marks
            // 100, 101 and 102. A later edge restarts the count.
            expected[static_cast<size_t>(i)] = edge >= 0 && i - edge < width;
        }
        const int32_t saved = wopSetThreads(1);
        for (int32_t threads : {1, 0, 7}) {
            wopSetThreads(threads);
            TestWave t = base;
            // The points outside the range are compared too, so they must start at 0 as in the
            // expected marks.
            std::fill(t.m2.begin(), t.m2.begin() + n, 0);
            std::fill(t.m2.begin(), t.m2.begin() + 11, 0);
            ASSERT_EQ(
                wopMarkEdges(&t.w, WOP_MARKER_2, "x > 0.9", WOP_EDGE_RISING, width, 11, n - 5),
                WOP_OK);
            EXPECT_TRUE(t.marker2() == expected) << "width " << width << ", " << threads;
        }
        wopSetThreads(saved);
    }
}

TEST(Markers, CopyFromAnotherWaveform) {
    // The 9 in marker 1 shows that a nonzero mark arrives as 1, not as its raw value.
    TestWave from({0, 0, 0}, {1, 0, 9}, {0, 1, 1});
    struct Case {
        int32_t markers;
        int64_t at;
        Marks m1, m2;
    };
    // Copying writes zeros as well as ones and drops what passes the end: three marks placed at 3
    // in a wave of five leave only the first two. Position 5, just at the end, copies nothing and
    // still succeeds.
    const Case cases[] = {
        {WOP_MARKER_BOTH, 0, {1, 0, 1, 0, 0}, {0, 1, 1, 1, 1}},
        {WOP_MARKER_1, 1, {0, 1, 0, 1, 0}, {1, 1, 1, 1, 1}},
        {WOP_MARKER_2, 3, {0, 0, 0, 0, 0}, {1, 1, 1, 0, 1}},
        {WOP_MARKER_BOTH, 5, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        // Marker 1 starts clear and marker 2 set, so written ones show in the first and written
        // zeros in the second.
        TestWave t({1, 2, 3, 4, 5}, Marks(5, 0), Marks(5, 1));
        ASSERT_EQ(wopCopyMarkers(&t.w, &from.w, c.markers, c.at), WOP_OK) << wopLastDetail();
        EXPECT_EQ(t.marker1(), c.m1) << c.at;
        EXPECT_EQ(t.marker2(), c.m2) << c.at;
        EXPECT_TRUE(t.guardsIntact());
    }
    TestWave t({1, 2, 3, 4, 5});
    // One past the end position is out of range, unlike position 5 above.
    EXPECT_EQ(wopCopyMarkers(&t.w, &from.w, WOP_MARKER_1, 6), WOP_E_RANGE);
    EXPECT_EQ(wopCopyMarkers(&t.w, &from.w, 0, 0), WOP_E_ARGUMENT);
    // A copy of the struct shares the arrays; only its own pointer is nulled, so from stays
    // usable.
    WopWave bare = from.w;
    bare.marker2 = nullptr;
    EXPECT_EQ(wopCopyMarkers(&t.w, &bare, WOP_MARKER_2, 0), WOP_E_ARGUMENT);
    EXPECT_EQ(wopCopyMarkers(&t.w, &t.w, WOP_MARKER_1, 1), WOP_E_ARGUMENT) << "overlap";
    WopWave noMarks = t.w;
    noMarks.marker1 = nullptr;
    EXPECT_EQ(wopMarkers(&noMarks, WOP_MARKER_1, WOP_MARK_SET, 0, 5, nullptr), WOP_E_ARGUMENT);
    EXPECT_EQ(wopMarkers(&t.w, WOP_MARKER_1, 3, 0, 5, nullptr), WOP_E_ARGUMENT);
}

}  // namespace
