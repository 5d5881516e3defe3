/* shapegen: standard shapes laid into a segment of a waveform, and waveform arithmetic.
 *
 * Every shape export takes a WfmSegment (where and how), a parameter block (what) and the
 * caller's sample array, and returns 0 (the noise export also -1 for an unknown noise type).
 * mode 2 adds the shape onto the existing samples, mode 3 first moves the tail of the array up
 * to make room (the caller has already enlarged the array to totalLength samples), any other
 * mode overwrites. Samples are doubles, nominally -1..+1; nothing is clipped.
 *
 * Records outside the contract 0 <= startIndex <= endIndex < totalLength: the library never
 * reads or writes outside samples[0 .. totalLength-1]. Such a segment is clipped: the samples
 * of the segment that lie inside the array are laid down with the values they would have in a
 * large enough array (noise draws only for the samples it writes), the rest are skipped, and
 * insert mode moves nothing. totalLength <= 0 or startIndex > endIndex writes nothing.
 *
 * The shapes keep no state between calls and may run concurrently on distinct arrays; the noise
 * generator's state and its seed setting are per thread.
 */
#ifndef WAVEKIT_SHAPEGEN_H
#define WAVEKIT_SHAPEGEN_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(SHAPEGEN_BUILDING)
#define SHAPEGEN_API __declspec(dllexport)
#else
#define SHAPEGEN_API __declspec(dllimport)
#endif
#define SHAPEGEN_CALL __stdcall
#else
#define SHAPEGEN_API __attribute__((visibility("default")))
#define SHAPEGEN_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Segment record of every shape export. Packed: the first double follows the 4-byte mode
 * directly (amplitude at 4, offset at 12, startIndex at 20, endIndex at 24, totalLength at 28),
 * the record is 32 bytes. */
#pragma pack(push, 1)
typedef struct WfmSegment {
    int32_t mode;        /* 2 = add, 3 = insert, anything else = overwrite */
    double amplitude;    /* peak to peak */
    double offset;       /* level added to every value written */
    int32_t startIndex;  /* first sample of the segment, inclusive */
    int32_t endIndex;    /* last sample of the segment, inclusive */
    int32_t totalLength; /* samples in the array after the call */
} WfmSegment;
#pragma pack(pop)

enum { SHAPEGEN_MODE_OVERWRITE = 0, SHAPEGEN_MODE_ADD = 2, SHAPEGEN_MODE_INSERT = 3 };

/* The parameter blocks are ordinary, naturally aligned structs. */

/* Sine, triangle, DC. */
typedef struct PeriodicParams {
    double cycles; /* periods across the segment, need not be whole */
    double phase;  /* degrees at the segment's first sample */
} PeriodicParams;

/* Square. Times in samples; a shape flag of 0 is a linear edge, anything else sine-shaped. */
typedef struct SquareParams {
    double cycles;
    double phase;
    double duty;     /* percent of the time the edges leave free */
    double riseTime; /* 10-90 % */
    double fallTime; /* 10-90 % */
    int32_t riseShape;
    int32_t fallShape;
} SquareParams;

/* Pulse. Times in samples. */
typedef struct PulseParams {
    double cycles;
    double phase;
    double width; /* between the 50 % points of the two edges */
    double riseTime;
    double fallTime;
    int32_t delay;    /* base-level samples at the start of each period */
    int32_t polarity; /* 0 = up from the low level, anything else = down from the high level */
    int32_t riseShape;
    int32_t fallShape;
} PulseParams;

typedef struct SincParams {
    double cycles; /* blocks across the segment */
    double spare;  /* not read */
    int32_t zeroCrossings;
} SincParams;

/* Exponential rise and decay. */
typedef struct ExpParams {
    double cycles;
    double spare;
    double timeConstant; /* in units of one block; 0 writes nothing */
} ExpParams;

typedef struct LorentzParams {
    double cycles;
    double spare;
    double centre;    /* seconds */
    double halfWidth; /* seconds, half width at half maximum */
} LorentzParams;

typedef struct ToneParams {
    double startFrequency; /* Hz */
    double stopFrequency;
    double stepFrequency;
} ToneParams;

/* arbMakeWfmSweep_T reads the first two fields only. */
typedef struct SweepParams {
    double startFrequency; /* Hz */
    double stopFrequency;
    double sweepTime; /* seconds */
} SweepParams;

typedef struct NoiseParams {
    double spare;      /* not read */
    int32_t noiseType; /* 0 = white, 1 = pink */
} NoiseParams;

enum { SHAPEGEN_NOISE_WHITE = 0, SHAPEGEN_NOISE_PINK = 1 };

/* Arithmetic operation codes; other codes do nothing and return 0. */
enum {
    SHAPEGEN_OP_ADD = 0,
    SHAPEGEN_OP_SUBTRACT = 1,
    SHAPEGEN_OP_MULTIPLY = 2,
    SHAPEGEN_OP_DIVIDE = 3
};

/* Sine, triangle and the sin(x)/x "DC" shape over the segment; phase 0 at startIndex. */
SHAPEGEN_API int32_t SHAPEGEN_CALL arbMakeWfmSine(const WfmSegment* seg,
                                                  const PeriodicParams* params, double* samples);
SHAPEGEN_API int32_t SHAPEGEN_CALL arbMakeWfmTriangle(const WfmSegment* seg,
                                                      const PeriodicParams* params,
                                                      double* samples);
SHAPEGEN_API int32_t SHAPEGEN_CALL arbMakeWfmDC(const WfmSegment* seg, const PeriodicParams* params,
                                                double* samples);

/* Square and pulse, placed in whole samples. A period that rounds to zero samples (cycles above
 * twice the segment length) writes nothing, not even the insert move. */
SHAPEGEN_API int32_t SHAPEGEN_CALL arbMakeWfmSquare(const WfmSegment* seg,
                                                    const SquareParams* params, double* samples);
SHAPEGEN_API int32_t SHAPEGEN_CALL arbMakeWfmPulse(const WfmSegment* seg, const PulseParams* params,
                                                   double* samples);

/* Block shapes: one copy per block of trunc(n / cycles) samples, the last block cut at
 * endIndex. */
SHAPEGEN_API int32_t SHAPEGEN_CALL arbMakeWfmSinc(const WfmSegment* seg, const SincParams* params,
                                                  double* samples);
SHAPEGEN_API int32_t SHAPEGEN_CALL arbMakeWfmExpRise(const WfmSegment* seg, const ExpParams* params,
                                                     double* samples);
SHAPEGEN_API int32_t SHAPEGEN_CALL arbMakeWfmExpDecay(const WfmSegment* seg,
                                                      const ExpParams* params, double* samples);

/* Lorentz peak; clock in samples per second. arbMakeWfmLorentz_T is the same function. */
SHAPEGEN_API int32_t SHAPEGEN_CALL arbMakeWfmLorentz(const WfmSegment* seg, const double* clock,
                                                     const LorentzParams* params, double* samples);
SHAPEGEN_API int32_t SHAPEGEN_CALL arbMakeWfmLorentz_T(const WfmSegment* seg, const double* clock,
                                                       const LorentzParams* params,
                                                       double* samples);

/* Sum of trunc((stop - start) / step) + 1 sine tones, phase 0 at array index 0, divided by the
 * tone count. Fewer than one tone writes nothing, not even the insert move. */
SHAPEGEN_API int32_t SHAPEGEN_CALL arbMakeWfmMultiTone(const WfmSegment* seg, const double* clock,
                                                       const ToneParams* params, double* samples);

/* Linear sweeps. The run always starts at array index 0 and stops at the end of the array;
 * startIndex and endIndex only place the insert move. arbMakeWfmSweep runs for
 * trunc(trunc(clock) * sweepTime + 0.5) samples, arbMakeWfmSweep_T over totalLength samples.
 * Add mode adds the run onto the existing samples. */
SHAPEGEN_API int32_t SHAPEGEN_CALL arbMakeWfmSweep(const WfmSegment* seg, const double* clock,
                                                   const SweepParams* params, double* samples);
SHAPEGEN_API int32_t SHAPEGEN_CALL arbMakeWfmSweep_T(const WfmSegment* seg, const double* clock,
                                                     const SweepParams* params, double* samples);

/* White or pink noise. Each call reseeds the calling thread's generator with the calendar time
 * in seconds, or with the seed fixed by arbSetNoiseSeed. Returns -1 for a noiseType other than
 * 0 or 1 outside add mode (add mode always adds white noise). */
SHAPEGEN_API int32_t SHAPEGEN_CALL arbMakeWfmNoise(const WfmSegment* seg, const NoiseParams* params,
                                                   double* samples);

/* Reproducible noise: while fixed is non-zero, every later noise call of the calling thread seeds
 * with seed instead of the calendar time; fixed = 0 returns to the calendar time. The setting
 * belongs to the calling thread; a new thread starts with the calendar time. */
SHAPEGEN_API void SHAPEGEN_CALL arbSetNoiseSeed(int32_t fixed, uint32_t seed);

/* a[startIndex..endIndex] op= scalar. Division multiplies by the reciprocal; a zero divisor
 * changes nothing and returns 1. An empty range (startIndex > endIndex) does nothing and returns
 * 0. Indices below 0 are skipped. */
SHAPEGEN_API int32_t SHAPEGEN_CALL arbCalcScalar(int32_t op, double* a, double scalar,
                                                 int32_t startIndex, int32_t endIndex);

/* a[startIndex + k] op= b[k] for k = 0 .. endIndex - startIndex. The double argument is not
 * read. Division by a zero b[k] takes the nearest non-zero element of b instead (a tie goes to
 * the upper one; none leaves a[i] unchanged) and makes the result 1. Indices of a below 0 are
 * skipped; b must not overlap a's range except exactly in place (b == a + startIndex). */
SHAPEGEN_API int32_t SHAPEGEN_CALL arbCalcWfm(int32_t op, double* a, const double* b,
                                              double ignored, int32_t startIndex, int32_t endIndex);

/* Sets how many threads the shape and arithmetic exports may use in this process: 0 = every processor the process may
 * run on (its affinity mask), 1 = the calling thread only, n > 1 = at most n threads. A negative n
 * changes nothing (a query). Returns the previous setting; the initial setting is 0. Results are
 * identical to the bit at every setting; small jobs always run on the calling thread. */
SHAPEGEN_API int32_t SHAPEGEN_CALL arbSetShapeThreads(int32_t n);

#ifdef __cplusplus
}
#endif

#endif /* WAVEKIT_SHAPEGEN_H */
