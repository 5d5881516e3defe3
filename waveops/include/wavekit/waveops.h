/* waveops: operations on whole waveforms for the front ends (edit, markers, resample,
 * quantise, spectrum and figures, exchange formats).
 *
 * A waveform is what the front ends hold: `count` double samples, two int32 marker arrays of the
 * same length (nonzero = set; the operations store 0 or 1) and a clock in samples per second.
 * The library works on the caller's arrays and allocates nothing on the caller's behalf: an
 * operation that changes the length has a companion that says the length it will produce, and
 * writes no more than the capacity the caller states. Every export returns an integer code
 * (WOP_OK or one of the negative WOP_E_* codes); wopErrorText gives its words and
 * wopLastDetail the detail of the calling thread's last failure.
 *
 * The library sits beside wavio, exprgen and shapegen and calls none of them.
 */
#ifndef WAVEKIT_WAVEOPS_H
#define WAVEKIT_WAVEOPS_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(WAVEOPS_BUILDING)
#define WAVEOPS_API __declspec(dllexport)
#else
#define WAVEOPS_API __declspec(dllimport)
#endif
#define WAVEOPS_CALL __stdcall
#else
#define WAVEOPS_API __attribute__((visibility("default")))
#define WAVEOPS_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
enum {
    WOP_OK = 0,
    WOP_E_ARGUMENT = -1,   /* a null pointer, a count below 0, a value out of its range */
    WOP_E_RANGE = -2,      /* a sample range outside the waveform */
    WOP_E_CAPACITY = -3,   /* the result does not fit the capacity the caller gave */
    WOP_E_MEMORY = -4,     /* working storage could not be had */
    WOP_E_FORMAT = -5,     /* a file or buffer that does not hold what its format says */
    WOP_E_IO = -6,         /* a file could not be opened, read or written */
    WOP_E_UNSUPPORTED = -7 /* not available in this build */
};

/* A waveform the caller owns. `capacity` is the number of points the three arrays can hold;
 * operations that only read it ignore it. The markers may be null where an export says so. */
typedef struct WopWave {
    double* samples;
    int32_t* marker1;
    int32_t* marker2;
    int64_t count;
    int64_t capacity;
    double clock;
} WopWave;

/* The library's version, "major.minor.patch". */
WAVEOPS_API const char* WAVEOPS_CALL wopVersion(void);

/* The words of a result code (a static string; "unknown result code" for others). */
WAVEOPS_API const char* WAVEOPS_CALL wopErrorText(int32_t code);

/* The detail of the calling thread's last failed call (what was wrong, with the values), or ""
 * when the last call succeeded. Valid until the thread's next call into the library. */
WAVEOPS_API const char* WAVEOPS_CALL wopLastDetail(void);

/* Worker threads for the operations that split their work, as the other libraries' settings:
 * 0 = every processor the process may run on, 1 = the caller's thread only, n > 1 = at most n
 * threads; a negative n changes nothing. Returns the previous setting. Results are the same at
 * every setting. */
WAVEOPS_API int32_t WAVEOPS_CALL wopSetThreads(int32_t n);

/* ---- Edits by range (edit.cpp) ---- */

/* ---- Markers (markers.cpp) ---- */

/* ---- Resampling (resample.cpp) ---- */

/* ---- Quantisation (quantize.cpp) ---- */

/* ---- Spectrum and figures (spectrum.cpp, analyse.cpp) ---- */

/* ---- Exchange formats (exchange.cpp) ---- */

#ifdef __cplusplus
}
#endif

#endif /* WAVEKIT_WAVEOPS_H */
