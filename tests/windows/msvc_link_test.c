/* A host built the way Microsoft's tools build one: compiled for the MSVC ABI, linked with an
 * MSVC-compatible linker against the .lib import libraries, no C runtime. Its exit status is 0
 * when the calls through the imports gave the expected results. */
#include <wavekit/exprgen.h>
#include <wavekit/shapegen.h>
#include <wavekit/wavio.h>

int _fltused; /* the marker that Microsoft's C runtime would define */

int start(void) {
    unsigned char b[4] = {0};
    float2int(1.0f, b);
    double s[4];
    WfmSegment seg = {SHAPEGEN_MODE_OVERWRITE, 2.0, 0.0, 0, 3, 4};
    PeriodicParams p = {1.0, 90.0};
    if (arbMakeWfmSine(&seg, &p, s) != 0 || s[0] != 1.0) return 2;
    double e[2];
    int32_t m1[2], m2[2], error = -1, line = -1;
    arbSetClockVal(1.0e6);
    arbMakeWfmEqu("range(0,2us)\n0.5", 2, e, m1, m2, &error, &line);
    if (error != 0 || e[1] != 0.5) return 3;
    return b[3] == 0x3F && b[2] == 0x80 ? 0 : 1;
}
