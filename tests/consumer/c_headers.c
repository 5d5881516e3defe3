/* Uses the installed wavekit the way a C host does: all three public headers in one C99
 * translation unit (built with -std=c99 -pedantic -Werror), the layout of the packed records
 * checked at compile time, and one export of each library called and checked. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <wavekit/exprgen.h>
#include <wavekit/shapegen.h>
#include <wavekit/wavio.h>

/* C99 has no _Static_assert: a false condition gives a negative array size. */
#define LAYOUT_CHECK(name, cond) typedef char layout_check_##name[(cond) ? 1 : -1]

LAYOUT_CHECK(wfm_info_size, sizeof(WfmInfo) == 16);
LAYOUT_CHECK(wfm_info_count, offsetof(WfmInfo, pointCount) == 0);
LAYOUT_CHECK(wfm_info_clock, offsetof(WfmInfo, clock) == 4);
LAYOUT_CHECK(wfm_info_bits, offsetof(WfmInfo, sampleBits) == 12);

LAYOUT_CHECK(wfm_segment_size, sizeof(WfmSegment) == 32);
LAYOUT_CHECK(wfm_segment_mode, offsetof(WfmSegment, mode) == 0);
LAYOUT_CHECK(wfm_segment_amplitude, offsetof(WfmSegment, amplitude) == 4);
LAYOUT_CHECK(wfm_segment_offset, offsetof(WfmSegment, offset) == 12);
LAYOUT_CHECK(wfm_segment_start, offsetof(WfmSegment, startIndex) == 20);
LAYOUT_CHECK(wfm_segment_end, offsetof(WfmSegment, endIndex) == 24);
LAYOUT_CHECK(wfm_segment_total, offsetof(WfmSegment, totalLength) == 28);

static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "consumer: %s failed\n", what);
        ++failures;
    }
}

static void useWavio(void) {
    /* 1.0f is 0x3F800000, stored least significant byte first. */
    static const unsigned char expected[4] = {0x00, 0x00, 0x80, 0x3F};
    unsigned char bytes[4] = {0, 0, 0, 0};
    float2int(1.0f, bytes);
    check(memcmp(bytes, expected, sizeof bytes) == 0, "wavio float2int");
}

static void useExprgen(void) {
    /* Clock 4 samples/s: range(0,1) covers samples 0..3, each set to 0.5. One line feed, so
     * the reported line on success is 1 + 3. */
    double samples[4] = {0.0, 0.0, 0.0, 0.0};
    int32_t marker1[4] = {0, 0, 0, 0};
    int32_t marker2[4] = {0, 0, 0, 0};
    int32_t error = -1;
    int32_t line = -1;
    int32_t rc;
    int i;
    arbSetClockVal(4.0);
    rc = arbMakeWfmEqu("range(0,1)\n0.5", 4, samples, marker1, marker2, &error, &line);
    check(rc == 0 && error == EXPRGEN_OK && line == 4, "exprgen arbMakeWfmEqu result");
    for (i = 0; i < 4; ++i) check(samples[i] == 0.5, "exprgen arbMakeWfmEqu samples");
}

static void useShapegen(void) {
    double a[4] = {1.0, 2.0, 3.0, 4.0};
    int32_t rc = arbCalcScalar(SHAPEGEN_OP_MULTIPLY, a, 2.0, 1, 2);
    check(rc == 0 && a[0] == 1.0 && a[1] == 4.0 && a[2] == 6.0 && a[3] == 4.0,
          "shapegen arbCalcScalar");
}

/* The three thread settings are independent: one library's setting leaves the others alone. */
static void useThreadSettings(void) {
    check(arbSetFileThreads(2) == 0 && arbSetEquThreads(3) == 0 && arbSetShapeThreads(1) == 0,
          "thread settings start at 0");
    check(arbSetFileThreads(-1) == 2 && arbSetEquThreads(-1) == 3 && arbSetShapeThreads(-1) == 1,
          "thread settings are per library");
    arbSetFileThreads(0);
    arbSetEquThreads(0);
    arbSetShapeThreads(0);
}

int main(void) {
    useThreadSettings();
    useWavio();
    useExprgen();
    useShapegen();
    if (failures == 0) puts("consumer: OK");
    return failures == 0 ? 0 : 1;
}
