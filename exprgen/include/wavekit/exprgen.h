/* exprgen: waveform samples and markers from an equation text.
 *
 * Calling order: arbSetClockVal once (the clock stays in force for later calls), then
 * arbMakeWfmEqu for each equation text. The library keeps the clock, the constants k0 to k9 and
 * the state of its random source between calls; everything else is set up afresh by each call.
 * The module state is unguarded: call the library from one thread at a time.
 */
#ifndef WAVEKIT_EXPRGEN_H
#define WAVEKIT_EXPRGEN_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(EXPRGEN_BUILDING)
#define EXPRGEN_API __declspec(dllexport)
#else
#define EXPRGEN_API __declspec(dllimport)
#endif
#define EXPRGEN_CALL __stdcall
#else
#define EXPRGEN_API __attribute__((visibility("default")))
#define EXPRGEN_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes written through arbMakeWfmEqu's error argument. */
enum {
    EXPRGEN_OK = 0,
    EXPRGEN_ERR_NAN = 2000,             /* a sample value is NaN */
    EXPRGEN_ERR_INFINITE = 2001,        /* a sample value is infinite */
    EXPRGEN_ERR_TOO_HIGH = 2002,        /* a sample value is >= 50.0 */
    EXPRGEN_ERR_TOO_LOW = 2003,         /* a sample value is <= -50.0 */
    EXPRGEN_ERR_RANGE = 9920,           /* malformed range statement, or no range statement */
    EXPRGEN_ERR_SYNTAX = 9921,          /* syntax error */
    EXPRGEN_ERR_EMPTY_ARGS = 9922,      /* "()" after a one-argument function or in mark() */
    EXPRGEN_ERR_SEED = 9923,            /* invalid seed of rnd */
    EXPRGEN_ERR_OPEN_PAREN = 9924,      /* more "(" than ")", or a list not closed */
    EXPRGEN_ERR_CLOSE_PAREN = 9925,     /* more ")" than "(" */
    EXPRGEN_ERR_NEEDS_ARGS = 9927,      /* a function name without its argument list */
    EXPRGEN_ERR_UNKNOWN_NAME = 9928,    /* no such name */
    EXPRGEN_ERR_EMPTY_TEXT = 10001,     /* the text is empty (line number not written) */
    EXPRGEN_ERR_TOO_MANY_LINES = 10002, /* 100 or more line feeds (line number 0) */
    EXPRGEN_ERR_LINE_TOO_LONG = 10003,  /* a line over 60 characters, a final line over 58 */
    EXPRGEN_ERR_EXTENT = 10004          /* a range needs more samples than the arrays hold */
};

/* Stores the sample clock (samples per second) for later arbMakeWfmEqu calls. Not checked. */
EXPRGEN_API void EXPRGEN_CALL arbSetClockVal(double clock);

/* Runs the equation text (lines separated by a line feed) over the caller's arrays of
 * sampleCount samples and markers. Always writes *error (0 or a code above); writes the 1-based
 * failing line number through line, or the line-feed count + 3 on success (10001 and the extent
 * check leave it untouched). Returns 0 on success, 1 on failure; work done by the lines before a
 * failure stays done. */
EXPRGEN_API int32_t EXPRGEN_CALL arbMakeWfmEqu(const char* text, int32_t sampleCount,
                                               double* samples, int32_t* marker1, int32_t* marker2,
                                               int32_t* error, int32_t* line);

/* What the calling thread's last arbMakeWfmEqu call found, for messages that point at the place:
 * error and line as that call wrote them (line 0 when it wrote none), the 1-based column in
 * that line as given (blanks and comment included) where the offending token starts and the
 * token's length in characters (both 0 when no place applies), and for the value errors 2000
 * to 2003 the array index of the failing sample and its value (-1 and 0 otherwise). */
#pragma pack(push, 1)
typedef struct EquationDiagnostic {
    int32_t error;
    int32_t line;
    int32_t column;
    int32_t length;
    int32_t sampleIndex;
    double value;
} EquationDiagnostic;
#pragma pack(pop)

/* Fills *out with the record above and returns 0; returns 1 (and writes nothing) when out is
 * NULL. Before the thread's first call the record holds error 0 and no place. */
EXPRGEN_API int32_t EXPRGEN_CALL arbGetEquationDiagnostic(EquationDiagnostic* out);

/* Sets how many threads arbMakeWfmEqu may use in this process: 0 = every processor the process may
 * run on (its affinity mask), 1 = the calling thread only, n > 1 = at most n threads. A negative n
 * changes nothing (a query). Returns the previous setting; the initial setting is 0. Results are
 * identical to the bit at every setting; small jobs always run on the calling thread. */
EXPRGEN_API int32_t EXPRGEN_CALL arbSetEquThreads(int32_t n);

#ifdef __cplusplus
}
#endif

#endif /* WAVEKIT_EXPRGEN_H */
