/* A Windows host's view of the DLLs (the three libraries and waveops): each is loaded by file name
 * with LoadLibraryA, every export is found by its plain name with GetProcAddress and called through
 * a pointer of the header's calling convention (__stdcall on 32-bit Windows). The calls cover a
 * save and load of every writable format, an equation with an error, a shape and an arithmetic
 * call, and waveops' resampling, quantisation and exchange calls.
 *
 * Usage: host_test DLL_FOLDER SCRATCH_FOLDER. Exit status 0 when every check passed. */
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <wavekit/exprgen.h>
#include <wavekit/shapegen.h>
#include <wavekit/waveops.h>
#include <wavekit/wavio.h>
#include <windows.h>

/* The records keep their packed layouts; the parameter blocks keep the natural ones. */
typedef char check_info_size[sizeof(WfmInfo) == 16 ? 1 : -1];
/* The array size turns negative when a condition is false, so a wrong layout stops the compile.
   With natural alignment this double would sit at offset 8 and the record would grow to 24 bytes. */
typedef char check_info_clock[offsetof(WfmInfo, clock) == 4 ? 1 : -1];
/* One 4-byte integer, two doubles and three more integers give 4 + 16 + 12 = 32 bytes only without
   padding; natural alignment would make it 40. */
typedef char check_segment_size[sizeof(WfmSegment) == 32 ? 1 : -1];
typedef char check_segment_start[offsetof(WfmSegment, startIndex) == 20 ? 1 : -1];
/* Five doubles fill bytes 0 to 39, so the first integer field lands at 40 and two integers end the
   block at 48. */
typedef char
    check_square[offsetof(SquareParams, riseShape) == 40 && sizeof(SquareParams) == 48 ? 1 : -1];
/* Five doubles again, then four integers: 40 + 16 = 56, a multiple of 8, so no tail padding is
   added. */
typedef char check_pulse[offsetof(PulseParams, delay) == 40 && sizeof(PulseParams) == 56 ? 1 : -1];
/* Two doubles and one integer take 20 bytes; natural alignment pads the tail to 24. A packed block
   would fail here. */
typedef char
    check_sinc[offsetof(SincParams, zeroCrossings) == 16 && sizeof(SincParams) == 24 ? 1 : -1];
/* The tail padding shows here too: 8 + 4 = 12 bytes of fields, rounded up to 16. */
typedef char
    check_noise[offsetof(NoiseParams, noiseType) == 8 && sizeof(NoiseParams) == 16 ? 1 : -1];
typedef char check_blocks[sizeof(PeriodicParams) == 16 && sizeof(ExpParams) == 24 &&
                                  sizeof(LorentzParams) == 32 && sizeof(ToneParams) == 24 &&
                                  sizeof(SweepParams) == 24
                              ? 1
                              : -1];

/* GetProcAddress returns an untyped address, so the compiler cannot compare these types with the
   DLL. Each one has to repeat the header's parameter list and calling convention exactly: under
   32-bit __stdcall the callee removes the arguments, and a missing or wider one shifts the stack. */
typedef int32_t(WAVIO_CALL* CheckFileFormatFn)(const char*, int32_t*);
typedef int32_t(WAVIO_CALL* LoadSizeFn)(int32_t*, const char*, int32_t*);
typedef int32_t(WAVIO_CALL* LoadFn)(int32_t, const char*, WfmInfo*, double*, int32_t*, int32_t*,
                                    int32_t);
typedef int32_t(WAVIO_CALL* SaveFn)(int32_t, const char*, WfmInfo*, double*, int32_t*, int32_t*);
typedef int32_t(WAVIO_CALL* Save7100Fn)(const char*, WfmInfo*, double*, uint16_t*);
typedef int32_t(WAVIO_CALL* Save6200Fn)(double, double, const char*, WfmInfo*, double*, int32_t*,
                                        int32_t*);
typedef int32_t(WAVIO_CALL* SaveRawFn)(int32_t, const char*, uint32_t*, double, double, double,
                                       double, int32_t, int32_t, int32_t);
typedef void(WAVIO_CALL* SetBoxFn)(WavioMessageBoxHandler);
typedef int32_t(WAVIO_CALL* CsvSizeFn)(int32_t*, const char*, WfmInfo*, int32_t, int32_t, int32_t);
typedef int32_t(WAVIO_CALL* CsvLoadFn)(int32_t, const char*, WfmInfo*, double*, int32_t*, int32_t*,
                                       int32_t, int32_t, int32_t);
typedef void(WAVIO_CALL* Float2IntFn)(float, unsigned char*);
typedef int32_t(SHAPEGEN_CALL* SquareFn)(const WfmSegment*, const SquareParams*, double*);
typedef int32_t(SHAPEGEN_CALL* PulseFn)(const WfmSegment*, const PulseParams*, double*);
typedef int32_t(SHAPEGEN_CALL* SincFn)(const WfmSegment*, const SincParams*, double*);
typedef int32_t(SHAPEGEN_CALL* ExpFn)(const WfmSegment*, const ExpParams*, double*);
typedef int32_t(SHAPEGEN_CALL* ToneFn)(const WfmSegment*, const double*, const ToneParams*,
                                       double*);
typedef int32_t(SHAPEGEN_CALL* SweepFn)(const WfmSegment*, const double*, const SweepParams*,
                                        double*);
typedef int32_t(SHAPEGEN_CALL* NoiseFn)(const WfmSegment*, const NoiseParams*, double*);
/* Returns nothing, so its effect can be seen only in the noise calls that follow. */
typedef void(SHAPEGEN_CALL* SeedFn)(int32_t, uint32_t);
typedef void(EXPRGEN_CALL* SetClockFn)(double);
typedef int32_t(WAVIO_CALL* FileThreadsFn)(int32_t);
typedef int32_t(EXPRGEN_CALL* EquThreadsFn)(int32_t);
typedef int32_t(SHAPEGEN_CALL* ShapeThreadsFn)(int32_t);
typedef int32_t(EXPRGEN_CALL* EquFn)(const char*, int32_t, double*, int32_t*, int32_t*, int32_t*,
                                     int32_t*);
/* Also used for the triangle and DC exports, which take the same parameter block type. */
typedef int32_t(SHAPEGEN_CALL* SineFn)(const WfmSegment*, const PeriodicParams*, double*);
/* The clock travels by address here, as in the tone and sweep types, unlike in SetClockFn, which
   takes the double itself. */
typedef int32_t(SHAPEGEN_CALL* LorentzFn)(const WfmSegment*, const double*, const LorentzParams*,
                                          double*);
typedef int32_t(SHAPEGEN_CALL* CalcWfmFn)(int32_t, double*, const double*, double, int32_t,
                                          int32_t);
typedef int32_t(SHAPEGEN_CALL* CalcScalarFn)(int32_t, double*, double, int32_t, int32_t);
/* The figures record is naturally aligned: its doubles at 8-byte offsets on both targets. */
typedef char check_figures_clock[offsetof(WopFigures, clock) == 16 ? 1 : -1];
/* 16 bytes ahead of the clock and 35 eight-byte slots from it on make 296 bytes, with no room for
   hidden padding at the end. */
typedef char check_figures_size[sizeof(WopFigures) == 16 + 35 * 8 ? 1 : -1];
typedef const char*(WAVEOPS_CALL* WindowNameFn)(int32_t);
typedef int32_t(WAVEOPS_CALL* FftFn)(double*, int64_t, int32_t);
typedef int32_t(WAVEOPS_CALL* SpectrumFn)(const WopWave*, int64_t, int64_t, int32_t, double*,
                                          int64_t);
typedef int32_t(WAVEOPS_CALL* AnalyseFn)(const WopWave*, int64_t, int64_t, int32_t, double,
                                         WopFigures*);
typedef int32_t(WAVEOPS_CALL* PeaksFn)(const WopWave*, int64_t, int64_t, int32_t, double, double*,
                                       double*, int64_t, int64_t*);

typedef int32_t(WAVEOPS_CALL* ResampleFn)(const WopWave*, WopWave*, int64_t, int32_t, int32_t);
typedef int32_t(WAVEOPS_CALL* ResampleLengthFn)(int64_t, double, double, int64_t*);
typedef int32_t(WAVEOPS_CALL* QuantizeFn)(const double*, double*, int64_t, int32_t, int32_t,
                                          int32_t, uint64_t, WopQuantError*);
typedef int32_t(WAVEOPS_CALL* RawEncodeFn)(const WopWave*, int32_t, void*, int64_t, int64_t*);
typedef int32_t(WAVEOPS_CALL* RawDecodeFn)(const void*, int64_t, int32_t, WopWave*);
typedef int32_t(WAVEOPS_CALL* ColumnScanFn)(const char*, int64_t, int32_t, int32_t, WopColumnInfo*);
typedef int32_t(WAVEOPS_CALL* ColumnReadFn)(const char*, int64_t, int32_t, const WopColumnInfo*,
                                            WopWave*);
typedef int32_t(WAVEOPS_CALL* SoundInfoFn)(const char*, WopSoundInfo*);
typedef const char*(WAVEOPS_CALL* DetailFn)(void);

/* Shared by CHECK, load, get and reload. It only grows, and main turns it into the exit status. */
static int failures;

/* The do/while wrapper makes the macro one statement, so it works as the body of an unbraced for.
   The condition is evaluated once, which lets a call with side effects stand inside it. A failed
   check is counted and the test goes on, so later steps still run on whatever the failed one left
   behind. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

/* A DLL that cannot be loaded is counted and comes back as NULL; get accepts that NULL and reports
   each name looked up in it. */
static HMODULE load(const char* folder, const char* name) {
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s\\%s", folder, name);
    HMODULE h = LoadLibraryA(path);
    if (!h) {
        fprintf(stderr, "LoadLibraryA(%s) failed: error %lu\n", path, GetLastError());
        ++failures;
    }
    return h;
}

/* Any function pointer; converted to the export's own type at each call. */
typedef void (*AnyFn)(void);

/* Returns NULL after counting the failure, so a result must not be called until its name is known
   to resolve. main ensures this for the listed names of the first three libraries by looking them
   all up before its first call. */
static AnyFn get(HMODULE h, const char* name) {
    FARPROC f = h ? GetProcAddress(h, name) : NULL;
    if (!f) {
        fprintf(stderr, "GetProcAddress(%s) failed\n", name);
        ++failures;
    }
    /* The type is only a carrier: the pointer has to be cast to the export's real signature before
       it is called. */
    return (AnyFn)f;
}

/* Plain names on purpose: a 32-bit __stdcall export can otherwise carry a decorated name with a
   leading underscore and a byte count, and the lookup by these strings would then fail. */
static const char* const kWavioNames[] = {
    "arbCheckFileFormat", "arbLoadWfmDataSize", "arbLoadWfmData",          "arbSaveWfmData",
    "arbSave7100WfmData", "arbSave6200WfmData", "arbSaveR6200ToR6200",     "arbLoadCSVDataSize",
    "arbLoadCSVData",     "float2int",          "arbSetMessageBoxHandler", "arbSetFileThreads"};
/* arbGetEquationDiagnostic is only looked up through this list; no call to it follows. */
static const char* const kExprgenNames[] = {"arbSetClockVal", "arbMakeWfmEqu",
                                            "arbGetEquationDiagnostic", "arbSetEquThreads"};
static const char* const kShapegenNames[] = {
    "arbMakeWfmSine",    "arbMakeWfmTriangle",  "arbMakeWfmDC",        "arbMakeWfmSquare",
    "arbMakeWfmPulse",   "arbMakeWfmSinc",      "arbMakeWfmExpRise",   "arbMakeWfmExpDecay",
    "arbMakeWfmLorentz", "arbMakeWfmLorentz_T", "arbMakeWfmMultiTone", "arbMakeWfmSweep",
    "arbMakeWfmSweep_T", "arbMakeWfmNoise",     "arbCalcScalar",       "arbCalcWfm",
    "arbSetNoiseSeed",   "arbSetShapeThreads"};

/* File scope because the handler receives just two strings and has no argument through which to
   reach a counter. */
static int boxes;
/* Stands in for the message box, so an unattended run does not stop at a dialog, and main can
   demand at the end that the count is still 0. */
static void countBox(const char* text, const char* caption) {
    (void)text;
    (void)caption;
    ++boxes;
}

/* An enum constant is a constant expression in C, so it can size static arrays. 64 is divisible by
   4, which puts the sine's peak exactly on sample N / 4 = 16. */
enum { N = 64 };

/* Load what a save wrote: the size query names the type and count, the load gives the samples
 * back within the format's resolution. */
static void reload(HMODULE wavio, const char* path, const double* want, const int32_t* m1,
                   double tolerance, const char* what) {
    /* Preset to a value no successful query should give, so an output left unwritten is noticed: a
       count of -1 fails the comparison with N below. */
    int32_t type = -1, count = -1, kind = -1;
    CHECK(((CheckFileFormatFn)get(wavio, "arbCheckFileFormat"))(path, &kind) == 0);
    CHECK(((LoadSizeFn)get(wavio, "arbLoadWfmDataSize"))(&type, path, &count) == 0);
    /* The arrays below hold exactly N elements, so any other count ends the check before the load
       can write into them. */
    if (count != N) {
        fprintf(stderr, "%s: %d points, want %d (type %d)\n", what, count, N, type);
        ++failures;
        return;
    }
    double back[N];
    int32_t b1[N], b2[N];
    WfmInfo info = {N, 0.0, 14};
    /* The two text types are loaded with a skip of 2, the other types with 0. */
    int32_t skip = type == WAVIO_LOAD_TEXT_FLOAT || type == WAVIO_LOAD_TEXT_INT ? 2 : 0;
    int32_t r = ((LoadFn)get(wavio, "arbLoadWfmData"))(type, path, &info, back, b1, b2, skip);
    CHECK(r == 0);
    /* Collects the largest absolute difference over the record, so one message can report the
       worst sample in place of up to 64 lines. */
    double worst = 0;
    int markers = 1;
    for (int i = 0; i < N; ++i) {
        double d = fabs(back[i] - want[i]);
        if (d > worst) worst = d;
        /* Passing NULL for m1 leaves the markers out of the comparison, for formats that do not
           keep them. */
        if (m1 && b1[i] != m1[i]) markers = 0;
    }
    /* A negative tolerance switches the sample comparison off while the markers still count; the
       integer text format uses this because it loads as codes and not as the original values. */
    if ((tolerance >= 0 && !(worst <= tolerance)) || !markers) {
        fprintf(stderr, "%s: type %d max error %g (allowed %g), markers %s\n", what, type, worst,
                tolerance, markers ? "equal" : "differ");
        ++failures;
    }
}

/* waveops: the edits and markers through their own pointer types, on a record whose 64-bit
 * fields sit at the platform's natural alignment. */
typedef char check_wop_count[offsetof(WopWave, count) == (sizeof(void*) == 4 ? 16 : 24) ? 1 : -1];
/* With 4-byte pointers, three of them take 12 bytes and 4 bytes of padding bring the count to 16;
   three 8-byte fields then end at 40. With 8-byte pointers it is 24 + 24 = 48. */
typedef char check_wop_size[sizeof(WopWave) == (sizeof(void*) == 4 ? 40 : 48) ? 1 : -1];
typedef int32_t(WAVEOPS_CALL* WopRepeatFn)(WopWave*, int64_t);
typedef int32_t(WAVEOPS_CALL* WopRepeatLengthFn)(int64_t, int64_t, int64_t*);
typedef int32_t(WAVEOPS_CALL* WopPadFn)(WopWave*, int64_t, int64_t, int32_t, double);
/* Shared by wopCrop and wopReverse, which both take a first index and an end index that is not
   included. */
typedef int32_t(WAVEOPS_CALL* WopRangeFn)(WopWave*, int64_t, int64_t);
typedef int32_t(WAVEOPS_CALL* WopNormalizeFn)(WopWave*, int64_t, int64_t, int32_t, double, double*);
typedef int32_t(WAVEOPS_CALL* WopScaleFn)(WopWave*, int64_t, int64_t, double, double);
typedef int32_t(WAVEOPS_CALL* WopConcatFn)(const WopWave*, int32_t, WopWave*);
typedef int32_t(WAVEOPS_CALL* WopMarkersFn)(WopWave*, int32_t, int32_t, int64_t, int64_t,
                                            const char*);
typedef int32_t(WAVEOPS_CALL* WopEdgesFn)(WopWave*, int32_t, const char*, int32_t, int64_t, int64_t,
                                          int64_t);
typedef const char*(WAVEOPS_CALL* WopTextFn)(void);

/* One record passes through all the steps, so each expected value depends on the step before, and
   reordering or adding a call changes the numbers after it. The inputs are binary fractions such
   as 0.5 and 0.125, which is why exact == comparisons hold. */
static void checkEditOps(HMODULE ops) {
    double s[16] = {0.0, 0.5, -0.25, 0.0};
    int32_t m1[16] = {0}, m2[16] = {0};
    /* Four samples in use out of a capacity of 16; the edits work in place and may grow the count
       up to that capacity. */
    WopWave w = {s, m1, m2, 4, 16, 2.0e6};
    int64_t length = 0;
    /* Asks for the length first, as a caller sizing its arrays would: 4 samples times 3 is 12. */
    CHECK(((WopRepeatLengthFn)get(ops, "wopRepeatLength"))(4, 3, &length) == WOP_OK);
    CHECK(length == 12);
    CHECK(((WopRepeatFn)get(ops, "wopRepeat"))(&w, 3) == WOP_OK);
    /* Sample 9 is the second one of the third copy (9 = 2 * 4 + 1), hence 0.5; repeating leaves
       the clock alone. */
    CHECK(w.count == 12 && s[9] == 0.5 && w.clock == 2.0e6);
    /* 16 is the new total length, not an amount to add: 12 samples become 16, and the last one
       holds the pad value. */
    CHECK(((WopPadFn)get(ops, "wopPad"))(&w, 0, 16, WOP_PAD_VALUE, 0.125) == WOP_OK);
    CHECK(w.count == 16 && s[15] == 0.125);
    /* Twice 16 needs 32 places and is refused. The detail text must be read before another waveops
       call, and the crop below relies on the refused call having left the record as it was. */
    CHECK(((WopRepeatFn)get(ops, "wopRepeat"))(&w, 2) == WOP_E_CAPACITY);
    CHECK(strstr(((WopTextFn)get(ops, "wopLastDetail"))(), "arrays hold 16") != NULL);
    /* The end index is excluded: samples 1, 2 and 3 remain, which are 0.5, -0.25 and 0. */
    CHECK(((WopRangeFn)get(ops, "wopCrop"))(&w, 1, 4) == WOP_OK);
    CHECK(w.count == 3 && s[0] == 0.5 && s[1] == -0.25);
    /* Reversing turns 0.5, -0.25, 0 into 0, -0.25, 0.5. */
    CHECK(((WopRangeFn)get(ops, "wopReverse"))(&w, 0, 3) == WOP_OK);
    CHECK(s[0] == 0.0 && s[2] == 0.5);
    double gain = 0.0;
    /* The largest magnitude is 0.5 and the target peak 1.0, so the gain is 2 and the samples
       become 0, -0.5, 1. */
    CHECK(((WopNormalizeFn)get(ops, "wopNormalize"))(&w, 0, 3, WOP_MEASURE_PEAK, 1.0, &gain) ==
          WOP_OK);
    CHECK(gain == 2.0 && s[2] == 1.0 && s[1] == -0.5);
    /* there and back: every value exact */
    CHECK(((WopScaleFn)get(ops, "wopScale"))(&w, 0, 3, 2.0, 0.5) == WOP_OK);
    /* Each sample is multiplied by 2 and then raised by 0.5: 0 gives 0.5, -0.5 stays -0.5 and 1
       gives 2.5. */
    CHECK(s[0] == 0.5 && s[1] == -0.5 && s[2] == 2.5);
    /* The inverse step: half of 2.5 less 0.25 is 1 again, and half of -0.5 less 0.25 is -0.5. */
    CHECK(((WopScaleFn)get(ops, "wopScale"))(&w, 0, 3, 0.5, -0.25) == WOP_OK);
    CHECK(s[0] == 0.0 && s[1] == -0.5 && s[2] == 1.0);
    /* The condition is false, false, true over 0, -0.5, 1, so its one rising edge lies at index 2
       and only that marker is set. */
    CHECK(((WopEdgesFn)get(ops, "wopMarkEdges"))(&w, WOP_MARKER_1, "x > 0.5", WOP_EDGE_RISING, 1, 0,
                                                 3) == WOP_OK);
    CHECK(m1[0] == 0 && m1[1] == 0 && m1[2] == 1);
    /* Marker 2 starts at 0 throughout, so inverting it where the sample is negative sets index 1
       alone. */
    CHECK(((WopMarkersFn)get(ops, "wopMarkers"))(&w, WOP_MARKER_2, WOP_MARK_INVERT, 0, 3,
                                                 "x < 0") == WOP_OK);
    CHECK(m2[0] == 0 && m2[1] == 1 && m2[2] == 0);
    {
        double out[8];
        int32_t o1[8], o2[8];
        WopWave target = {out, o1, o2, 0, 8, 0.0};
        WopWave parts[2];
        /* Copying the struct copies only the pointers, so both parts read the same three arrays;
           the target has arrays of its own. */
        parts[0] = w;
        parts[1] = w;
        CHECK(((WopConcatFn)get(ops, "wopConcatenate"))(parts, 2, &target) == WOP_OK);
        /* 3 + 3 = 6 samples. Index 5 is sample 2 of the second part, carrying 1.0 and its marker
           1; index 4 is sample 1, carrying marker 2. */
        CHECK(target.count == 6 && out[5] == 1.0 && o1[5] == 1 && o2[4] == 1);
        /* The target started with a clock of 0, so this value can only have come from the parts. */
        CHECK(target.clock == 2.0e6);
    }
}

/* Resampling, quantisation and the exchange formats of waveops: 64-bit counts and seeds cross
 * the 32-bit __stdcall boundary. */
static void waveopsResampleExchange(HMODULE ops) {
    double in[4] = {0.25, 0.5, 0.75, 1.0}, out[8];
    int32_t m1[4] = {1, 0, 0, 1}, o1[8];
    /* Marker 2 is NULL in both the source and the target, so only the samples and marker 1 are
       converted. */
    WopWave src = {in, m1, NULL, 4, 4, 1.0e6};
    WopWave dst = {out, o1, NULL, 0, 8, 0.0};
    CHECK(((ResampleFn)get(ops, "wopResample"))(&src, &dst, 8, WOP_RESAMPLE_LINEAR,
                                                WOP_EDGE_HOLD) == WOP_OK);
    /* Twice the points over the same duration doubles the clock. Output i lies at source position
       i / 2: output 1 is midway between 0.25 and 0.5, which is 0.375, and output 7 at 3.5 lies
       past the last sample, so the hold rule gives 1.0. */
    CHECK(dst.count == 8 && dst.clock == 2.0e6 && out[1] == 0.375 && out[7] == 1.0);
    /* Markers are not interpolated: outputs 0 and 1 both take source marker 0, output 2 takes
       marker 1, and output 7 takes marker 3. */
    CHECK(o1[0] == 1 && o1[1] == 1 && o1[2] == 0 && o1[7] == 1);
    /* A constant is a sharp test of an interpolation filter: its weights have to add up to 1 at
       each output position. The periodic edge supplies equal samples beyond both ends, so the
       first and last outputs must match 0.5 as closely as the middle. */
    double dc[1000], up[3000];
    for (int i = 0; i < 1000; ++i) dc[i] = 0.5;
    WopWave d = {dc, NULL, NULL, 1000, 1000, 1.0};
    WopWave u = {up, NULL, NULL, 0, 3000, 0.0};
    CHECK(((ResampleFn)get(ops, "wopResample"))(&d, &u, 3000, WOP_RESAMPLE_BANDLIMITED,
                                                WOP_EDGE_PERIODIC) == WOP_OK);
    CHECK(fabs(up[0] - 0.5) < 1e-14 && fabs(up[2999] - 0.5) < 1e-14);
    /* One point more than the 3000 the target can hold, the smallest request that must be refused. */
    CHECK(((ResampleFn)get(ops, "wopResample"))(&d, &u, 3001, WOP_RESAMPLE_HOLD, WOP_EDGE_HOLD) ==
          WOP_E_CAPACITY);
    CHECK(strlen(((DetailFn)get(ops, "wopLastDetail"))()) > 0);
    int64_t n = 0;
    /* 10000000 * 44100 / 48000 is exactly 9187500. The 64-bit length and the two doubles each take
       two stack slots on 32-bit Windows. */
    CHECK(((ResampleLengthFn)get(ops, "wopResampleLength"))(10000000, 48000.0, 44100.0, &n) ==
          WOP_OK);
    CHECK(n == 9187500);

    double x[3] = {0.5, -0.3, 2.0}, q[3];
    WopQuantError e;
    CHECK(((QuantizeFn)get(ops, "wopQuantize"))(x, q, 3, WOP_CODES_MAGIC2000, 0, WOP_QUANTIZE_ROUND,
                                                0, &e) == WOP_OK);
    /* The samples are turned back into codes: (0.5 + 1) * 511 = 766.5 rounds to 767, and (-0.3 +
       1) * 511 = 357.7 rounds to 358. The tolerance only absorbs the division and multiplication
       by 511. */
    CHECK(fabs((q[0] + 1) * 511 - 767) < 1e-9 && fabs((q[1] + 1) * 511 - 358) < 1e-9);
    /* The peak error is counted in codes: (2.0 - 1.0) * 511 = 511. */
    CHECK(e.limited == 1 && e.peakCodes == 511.0); /* 2.0 is held at 1.0 */
    double a[3], b[3];
    /* Both halves of the 64-bit seed are non-zero, so it exercises the full argument width. The
       same seed has to give the same dither, and so identical bytes in a and b. NULL declines the
       error figures. */
    CHECK(((QuantizeFn)get(ops, "wopQuantize"))(x, a, 3, WOP_CODES_FG, 0, WOP_QUANTIZE_DITHER,
                                                0x123456789abcdefull, NULL) == WOP_OK);
    CHECK(((QuantizeFn)get(ops, "wopQuantize"))(x, b, 3, WOP_CODES_FG, 0, WOP_QUANTIZE_DITHER,
                                                0x123456789abcdefull, NULL) == WOP_OK);
    CHECK(memcmp(a, b, sizeof a) == 0);

    double r[3] = {-1.0, 0.5, 0.0};
    WopWave rw = {r, NULL, NULL, 3, 3, 1.0};
    unsigned char bytes[6];
    int64_t limited = -1;
    CHECK(((RawEncodeFn)get(ops, "wopRawEncode"))(&rw, WOP_RAW_I16, bytes, 6, &limited) == WOP_OK);
    /* Full scale is 32768, low byte first: -1.0 is 0x8000, stored as 00 80, and 0.5 is 0x4000,
       whose high byte lands in bytes[3]. The limited count goes from its preset -1 to 0, because
       -1.0 still fits. */
    CHECK(bytes[0] == 0x00 && bytes[1] == 0x80 && bytes[3] == 0x40 && limited == 0);
    double back[3];
    WopWave bw = {back, NULL, NULL, 0, 3, 1.0};
    /* The count comes from the byte length, 6 / 2 = 3, and the powers of two in the scale bring
       the values back exactly. */
    CHECK(((RawDecodeFn)get(ops, "wopRawDecode"))(bytes, 6, WOP_RAW_I16, &bw) == WOP_OK);
    CHECK(bw.count == 3 && back[0] == -1.0 && back[1] == 0.5 && back[2] == 0.0);

    const char text[] = "time;value\r\n0;1.5\r\n1;-2.5\r\n";
    WopColumnInfo ci;
    /* Columns are numbered from 1, so 2 selects "value". The scan comes first because its result
       supplies the row count and the separator, and is then handed to the read. */
    CHECK(((ColumnScanFn)get(ops, "wopColumnScan"))(text, (int64_t)strlen(text), 2, 0, &ci) ==
          WOP_OK);
    CHECK(ci.rows == 2 && ci.headerLines == 1 && ci.separator == ';');
    double col[2];
    WopWave cw = {col, NULL, NULL, 0, 2, 1.0};
    CHECK(((ColumnReadFn)get(ops, "wopColumnRead"))(text, (int64_t)strlen(text), 2, &ci, &cw) ==
          WOP_OK);
    /* The header line is left out, so row 0 is the first line with numbers. */
    CHECK(col[0] == 1.5 && col[1] == -2.5);
    /* The DLLs are built without the sound file library, and say so. */
    WopSoundInfo si;
    CHECK(((SoundInfoFn)get(ops, "wopSoundInfo"))("x.wav", &si) == WOP_E_UNSUPPORTED);
}

/* The order matters: names are resolved before calls, the sine in samples is made before the
   arithmetic and the saves that compare against it, and the libraries are released last. */
int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: host_test DLL_FOLDER SCRATCH_FOLDER\n");
        return 2;
    }
    HMODULE wavio = load(argv[1], "wavio.dll");
    HMODULE exprgen = load(argv[1], "exprgen.dll");
    HMODULE shapegen = load(argv[1], "shapegen.dll");
    /* The returned pointers are dropped; the loops run for get's failure count, so all the missing
       names are printed in one run. */
    for (size_t i = 0; i < sizeof kWavioNames / sizeof *kWavioNames; ++i)
        get(wavio, kWavioNames[i]);
    for (size_t i = 0; i < sizeof kExprgenNames / sizeof *kExprgenNames; ++i)
        get(exprgen, kExprgenNames[i]);
    for (size_t i = 0; i < sizeof kShapegenNames / sizeof *kShapegenNames; ++i)
        get(shapegen, kShapegenNames[i]);
    /* Ends here, because the calls below would otherwise go through NULL pointers. */
    if (failures) return 1;
    /* The two names must lead to the same address, that is, be two exports of one function. */
    CHECK(get(shapegen, "arbMakeWfmLorentz") == get(shapegen, "arbMakeWfmLorentz_T"));

    /* A shape: one sine period over the array. */
    static double samples[N];
    int32_t m1[N], m2[N];
    /* The end index is the last sample written, N - 1, while the final field is the full length N.
       The amplitude is peak to peak: 2.0 gives a sine from -1 to 1. */
    WfmSegment seg = {SHAPEGEN_MODE_OVERWRITE, 2.0, 0.0, 0, N - 1, N};
    PeriodicParams sine = {1.0, 0.0};
    CHECK(((SineFn)get(shapegen, "arbMakeWfmSine"))(&seg, &sine, samples) == 0);
    /* One period over 64 samples puts the quarter point at 16, where the sine reaches 1. */
    CHECK(samples[0] == 0.0 && fabs(samples[N / 4] - 1.0) < 1e-12);
    double clock = 1.0e8;
    LorentzParams lp;
    memset(&lp, 0, sizeof lp);
    /* The shape gets an array of its own, because samples is needed unchanged further down as the
       reference for the saves. */
    double peak[N];
    memset(peak, 0, sizeof peak);
    ((LorentzFn)get(shapegen, "arbMakeWfmLorentz_T"))(&seg, &clock, &lp, peak);

    /* Every other shape once, each through its own pointer type: a wrong calling convention or
     * argument size would unbalance the stack (32-bit) long before the end of this test. */
    {
        /* Overwritten by one shape after another; for these calls only the result code is checked. */
        double out[N];
        PeriodicParams per = {2.0, 90.0};
        /* The blocks are filled by position, so the values must follow the declared field order,
           doubles first and then the integers. */
        SquareParams sq = {2.0, 0.0, 50.0, 1.0, 1.0, 0, 1};
        PulseParams pu = {2.0, 0.0, 8.0, 1.0, 1.0, 2, 0, 0, 1};
        SincParams si = {1.0, 0.0, 4};
        ExpParams ex = {1.0, 0.0, 0.2};
        ToneParams to = {1.0e6, 3.0e6, 1.0e6};
        SweepParams sw = {1.0e6, 2.0e6, 5.0e-7};
        NoiseParams no = {0.0, SHAPEGEN_NOISE_PINK};
        const char* periodic[] = {"arbMakeWfmTriangle", "arbMakeWfmDC"};
        for (int k = 0; k < 2; ++k)
            CHECK(((SineFn)get(shapegen, periodic[k]))(&seg, &per, out) == 0);
        CHECK(((SquareFn)get(shapegen, "arbMakeWfmSquare"))(&seg, &sq, out) == 0);
        CHECK(((PulseFn)get(shapegen, "arbMakeWfmPulse"))(&seg, &pu, out) == 0);
        CHECK(((SincFn)get(shapegen, "arbMakeWfmSinc"))(&seg, &si, out) == 0);
        CHECK(((ExpFn)get(shapegen, "arbMakeWfmExpRise"))(&seg, &ex, out) == 0);
        CHECK(((ExpFn)get(shapegen, "arbMakeWfmExpDecay"))(&seg, &ex, out) == 0);
        LorentzParams lo = {1.0, 0.0, 3.2e-7, 1.0e-7};
        CHECK(((LorentzFn)get(shapegen, "arbMakeWfmLorentz"))(&seg, &clock, &lo, out) == 0);
        CHECK(((ToneFn)get(shapegen, "arbMakeWfmMultiTone"))(&seg, &clock, &to, out) == 0);
        CHECK(((SweepFn)get(shapegen, "arbMakeWfmSweep"))(&seg, &clock, &sw, out) == 0);
        CHECK(((SweepFn)get(shapegen, "arbMakeWfmSweep_T"))(&seg, &clock, &sw, out) == 0);
        /* A fixed seed repeats the noise exactly. */
        double again[N];
        ((SeedFn)get(shapegen, "arbSetNoiseSeed"))(1, 12345u);
        /* Both calls have to produce the same noise, so the second one starts again from the fixed
           seed and does not carry on where the first stopped. */
        CHECK(((NoiseFn)get(shapegen, "arbMakeWfmNoise"))(&seg, &no, out) == 0);
        CHECK(((NoiseFn)get(shapegen, "arbMakeWfmNoise"))(&seg, &no, again) == 0);
        CHECK(memcmp(out, again, sizeof out) == 0);
        ((SeedFn)get(shapegen, "arbSetNoiseSeed"))(0, 0u);
    }

    /* The thread settings: each returns the previous one (default 0, all processors). */
    {
        /* The second call of each pair both reads back the value just set and restores the default
           of 0, so the later steps run with the default setting. */
        CHECK(((FileThreadsFn)get(wavio, "arbSetFileThreads"))(3) == 0);
        CHECK(((FileThreadsFn)get(wavio, "arbSetFileThreads"))(0) == 3);
        CHECK(((EquThreadsFn)get(exprgen, "arbSetEquThreads"))(2) == 0);
        CHECK(((EquThreadsFn)get(exprgen, "arbSetEquThreads"))(0) == 2);
        CHECK(((ShapeThreadsFn)get(shapegen, "arbSetShapeThreads"))(1) == 0);
        CHECK(((ShapeThreadsFn)get(shapegen, "arbSetShapeThreads"))(0) == 1);
    }

    /* float2int: the float's bytes, least significant first. */
    {
        unsigned char b[4] = {0};
        ((Float2IntFn)get(wavio, "float2int"))(1.0f, b);
        /* 1.0f has the bit pattern 0x3F800000, so the two low bytes are 0 and the high byte 0x3F
           comes last. */
        CHECK(b[0] == 0x00 && b[1] == 0x00 && b[2] == 0x80 && b[3] == 0x3F);
    }

    /* Arithmetic: samples - samples = 0, then + 0.25 everywhere. */
    double copy[N];
    /* Works on a copy, because samples is still needed for the saves. */
    memcpy(copy, samples, sizeof copy);
    /* The last index is included. Subtracting identical finite values gives exactly 0, so the
       comparison with 0.25 after the addition can be exact. */
    CHECK(((CalcWfmFn)get(shapegen, "arbCalcWfm"))(SHAPEGEN_OP_SUBTRACT, copy, samples, 0.0, 0,
                                                   N - 1) == 0);
    CHECK(((CalcScalarFn)get(shapegen, "arbCalcScalar"))(SHAPEGEN_OP_ADD, copy, 0.25, 0, N - 1) ==
          0);
    for (int i = 0; i < N; ++i) CHECK(copy[i] == 0.25);

    /* An equation, then one with an error on its second line. */
    double eq[N];
    /* error and line are preset to -1, so a result the call did not write cannot pass for success. */
    int32_t e1[N], e2[N], error = -1, line = -1;
    ((SetClockFn)get(exprgen, "arbSetClockVal"))(1.0e6);
    EquFn equ = (EquFn)get(exprgen, "arbMakeWfmEqu");
    /* At 1 MHz, 10 us are 10 samples, so indices 0 to 9 are filled and eq[9] is the last one. */
    equ("range(0,10us)\n0.5", 10, eq, e1, e2, &error, &line);
    CHECK(error == 0);
    CHECK(eq[0] == 0.5 && eq[9] == 0.5);
    equ("range(0,10us)\ngran(1)", 10, eq, e1, e2, &error, &line);
    CHECK(error == EXPRGEN_ERR_UNKNOWN_NAME);
    CHECK(line == 2);

    /* Every writable format, saved and loaded back. */
    for (int i = 0; i < N; ++i) {
        /* Different periods keep the two markers apart: at index 3 only the first is set, at index
           5 only the second, so a mix-up of the two shows in reload. */
        m1[i] = i % 3 == 0;
        m2[i] = i % 5 == 0;
    }
    ((SetBoxFn)get(wavio, "arbSetMessageBoxHandler"))(countBox);
    SaveFn save = (SaveFn)get(wavio, "arbSaveWfmData");
    /* One row per format, with the allowed sample error. For the coded formats this is the width
       of -1..1 divided by the number of steps, for example 2 / 1023, about 0.002. */
    static const struct {
        int32_t type;
        const char* name;
        double tolerance;
        int markers;
    } kSaves[] = {{WAVIO_SAVE_TEXT_FLOAT, "text.txt", 1e-9, 1},
                  {WAVIO_SAVE_TEXT_INT, "int.txt", -1.0, 1}, /* loads as codes */
                  {WAVIO_SAVE_MAGIC1000, "m1000.wfm", 1e-7, 1},
                  {WAVIO_SAVE_MAGIC2000, "m2000.wfm", 2.0 / 1023, 1},
                  {WAVIO_SAVE_MAGIC2003, "m2003.wfm", 2.0 / 65535, 0}}; /* no markers */
    char path[MAX_PATH];
    for (size_t k = 0; k < sizeof kSaves / sizeof *kSaves; ++k) {
        snprintf(path, sizeof path, "%s\\%s", argv[2], kSaves[k].name);
        /* Removes what an earlier run left, since one of these formats refuses an existing file. A
           failure because there is no such file does not matter. */
        DeleteFileA(path);
        /* Rebuilt for each format, because save takes the record through a non-const pointer and
           could alter it. */
        WfmInfo info = {N, 1.0e8, 14};
        int32_t r = save(kSaves[k].type, path, &info, samples, m1, m2);
        if (r != 0) fprintf(stderr, "save type %d: %d\n", kSaves[k].type, r);
        CHECK(r == 0);
        reload(wavio, path, samples, kSaves[k].markers ? m1 : NULL, kSaves[k].tolerance,
               kSaves[k].name);
    }
    /* Save type 5 creates only: a second save to the same name is refused. */
    snprintf(path, sizeof path, "%s\\%s", argv[2], "m2003.wfm");
    {
        WfmInfo info = {N, 1.0e8, 14};
        /* Depends on the loop above having just written m2003.wfm. */
        CHECK(save(WAVIO_SAVE_MAGIC2003, path, &info, samples, m1, m2) != 0);
    }

    snprintf(path, sizeof path, "%s\\%s", argv[2], "wave.fg");
    DeleteFileA(path);
    {
        WfmInfo info = {N, 1.0e8, 14};
        /* The caller supplies this array of 16-bit codes, one element per sample. */
        uint16_t codes[N];
        CHECK(((Save7100Fn)get(wavio, "arbSave7100WfmData"))(path, &info, samples, codes) == 0);
        /* Markers are not compared here, and the tolerance is one of 16383 steps across -1..1. */
        reload(wavio, path, samples, NULL, 2.0 / 16383, "wave.fg");
    }
    snprintf(path, sizeof path, "%s\\%s", argv[2], "legacy.wfm");
    DeleteFileA(path);
    {
        WfmInfo info = {N, 1.0e8, 12};
        CHECK(((Save6200Fn)get(wavio, "arbSave6200WfmData"))(1.0, -1.0, path, &info, samples, m1,
                                                             m2) == 0);
        int32_t type = -1, count = -1;
        CHECK(((LoadSizeFn)get(wavio, "arbLoadWfmDataSize"))(&type, path, &count) == 0);
        CHECK(count == N);
        uint32_t words[N];
        /* The largest word is 63 * 61 = 3843, which stays below 4096 and so fits in 12 bits. */
        for (int i = 0; i < N; ++i) words[i] = (uint32_t)(i * 61);
        snprintf(path, sizeof path, "%s\\%s", argv[2], "raw.wfm");
        DeleteFileA(path);
        CHECK(((SaveRawFn)get(wavio, "arbSaveR6200ToR6200"))(0, path, words, 1.0e8, 1.0, -1.0, 0.0,
                                                             N, 0, 0) == 0);
        /* Reset, because the count still holds N from the previous query and would pass the check
           even if this query wrote nothing. */
        count = -1;
        CHECK(((LoadSizeFn)get(wavio, "arbLoadWfmDataSize"))(&type, path, &count) == 0);
        CHECK(count == N);
    }
    /* The oscilloscope CSV import: size query, then the load with the same options. */
    snprintf(path, sizeof path, "%s\\%s", argv[2], "scope.csv");
    {
        /* Binary mode, because text mode on Windows would expand each \n and turn the \r\n in the
           string into \r\r\n. */
        FILE* f = fopen(path, "wb");
        CHECK(f != NULL);
        if (f) {
            fputs("0.5\r\n-0.25\r\n1\r\n", f);
            fclose(f);
        }
        /* Passed by address to the size query and then by value to the load, so any change the
           query makes to it carries over. */
        int32_t layout = 1;
        WfmInfo info = {-7, 0.0, 0};
        CHECK(((CsvSizeFn)get(wavio, "arbLoadCSVDataSize"))(&layout, path, &info, 0, 0, 0) == 0);
        /* Three lines give three points, which is exactly what the arrays for the load can hold. */
        CHECK(info.pointCount == 3);
        double v[3] = {0};
        int32_t c1[3], c2[3];
        /* This record hides the function load until the block ends; the next library is loaded
           after that. */
        WfmInfo load = {-7, 0.0, 0};
        CHECK(((CsvLoadFn)get(wavio, "arbLoadCSVData"))(layout, path, &load, v, c1, c2, 0, 0, 0) ==
              0);
        CHECK(v[0] == 0.5 && v[1] == -0.25 && v[2] == 1.0);
    }
    /* The handler was installed before the saves, so this also covers the refused second save: it
       has to report through its result code alone. */
    CHECK(boxes == 0);

    /* The operations library: a transform of 6 points, the spectrum, figures and peaks of a
     * tone with a -40 dBc 2nd harmonic (the 64-bit arguments and the record through the
     * stdcall frames). */
    HMODULE waveops = load(argv[1], "waveops.dll");
    /* A failed load has already been counted, so skipping the block still leaves the test failed. */
    if (waveops) {
        CHECK(strcmp(((WindowNameFn)get(waveops, "wopWindowName"))(WOP_WINDOW_FLATTOP),
                     "flattop") == 0);
        /* Real and imaginary parts alternate, so point k sits at z[2k] and z[2k + 1]. Six is not a
           power of two, so the transform must handle other lengths as well. */
        double z[12] = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0};
        CHECK(((FftFn)get(waveops, "wopFft"))(z, 6, 0) == WOP_OK);
        /* X[0] is the plain sum 1 + 2 + ... + 6 = 21, which also shows that the result is not
           divided by the length. */
        CHECK(fabs(z[0] - 21) < 1e-12 && fabs(z[1]) < 1e-12);
        /* The signs alternate at this point: 1 - 2 + 3 - 4 + 5 - 6 = -3. */
        CHECK(fabs(z[6] + 3) < 1e-12 && fabs(z[7]) < 1e-12); /* X[3] = -3 */
        /* A real record of 1024 points has 513 distinct spectrum lines, from 0 to half the clock,
           hence M / 2 + 1. */
        enum { M = 1024 };
        static double tone[M], db[M / 2 + 1], hz[4], lv[4];
        /* Both cosines run a whole number of cycles, 16 and 32, so each falls exactly on a
           spectrum line. The amplitude ratio 0.005 / 0.5 is 0.01, or -40 dB. */
        for (int i = 0; i < M; ++i)
            tone[i] = 0.5 * cos(2 * 3.141592653589793 * 16 * i / M) +
                      0.005 * cos(2 * 3.141592653589793 * 32 * i / M);
        WopWave w = {tone, NULL, NULL, M, M, 1.0e6};
        CHECK(((SpectrumFn)get(waveops, "wopSpectrum"))(&w, 0, M, WOP_WINDOW_HANN, db, M / 2 + 1) ==
              WOP_OK);
        /* Levels refer to an amplitude of 1.0, with the window's own gain already taken out: 0.5
           reads as about -6.02 dB. */
        CHECK(fabs(db[16] - 20 * log10(0.5)) < 1e-9);
        WopFigures f;
        CHECK(((AnalyseFn)get(waveops, "wopAnalyse"))(&w, 0, M, WOP_WINDOW_HANN, 0.0, &f) ==
              WOP_OK);
        CHECK(f.points == M && f.tone == 1);
        CHECK(fabs(f.fundamentalHz - 16 * 1.0e6 / M) < 1e-6);
        /* Element 0 is the second harmonic, measured against the fundamental; the sum with 40 has
           to vanish. */
        CHECK(fabs(f.harmonicDbc[0] + 40) < 1e-6);
        CHECK(fabs(f.enob - (f.sinadDb - 1.76) / 6.02) < 1e-12);
        int64_t found = -1;
        /* The weaker tone lies near -46 dB, above the -60 limit, so exactly two peaks are found
           although there is room for four. The second is at 31250 Hz. */
        CHECK(((PeaksFn)get(waveops, "wopPeaks"))(&w, 0, M, WOP_WINDOW_HANN, -60.0, hz, lv, 4,
                                                  &found) == WOP_OK);
        CHECK(found == 2 && fabs(hz[1] - 32 * 1.0e6 / M) < 1e-6);
        /* One sample past the end of the record has to be refused as a range error. */
        CHECK(((SpectrumFn)get(waveops, "wopSpectrum"))(&w, 0, M + 1, WOP_WINDOW_HANN, db,
                                                        M / 2 + 1) == WOP_E_RANGE);
        checkEditOps(waveops);
        waveopsResampleExchange(waveops);
        /* Comes after the last waveops call, since unloading makes addresses taken from the DLL
           invalid. */
        FreeLibrary(waveops);
    }

    FreeLibrary(shapegen);
    FreeLibrary(exprgen);
    FreeLibrary(wavio);
    if (failures)
        fprintf(stderr, "%d checks failed\n", failures);
    else
        printf("host test passed\n");
    return failures ? 1 : 0;
}
