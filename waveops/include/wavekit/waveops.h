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

/* How the new points are made: the input point at or before the new point's place (hold), the
 * straight line between the two around it (linear), or a Kaiser-windowed sinc low-pass filter
 * (band-limited: pass band to 0.8 of the lower clock's Nyquist frequency, within 2e-6; stop
 * band from 1.0, over 115 dB down). */
enum { WOP_RESAMPLE_HOLD = 0, WOP_RESAMPLE_LINEAR = 1, WOP_RESAMPLE_BANDLIMITED = 2 };

/* What linear and band-limited resampling read beyond the ends of the waveform: the end point
 * held, the waveform repeated (a waveform played in a loop), or zero. */
enum { WOP_EDGE_HOLD = 0, WOP_EDGE_PERIODIC = 1, WOP_EDGE_ZERO = 2 };

/* The point count a new clock gives a waveform of `count` points: count x clockOut / clockIn
 * rounded to the nearest whole number (halves away from zero), at least 1. Both clocks positive
 * and finite; the count 1..2147483647 and so is the result. */
WAVEOPS_API int32_t WAVEOPS_CALL wopResampleLength(int64_t count, double clockIn, double clockOut,
                                                   int64_t* length);

/* Resamples in (count 1..2147483647 points) to outCount points (1..2147483647) spread over the
 * same duration: new point j lies at input place j x in->count / outCount. out must not share
 * arrays with in; out->capacity must be at least outCount. The markers follow by holding (a null
 * input marker array gives zeros; a null output marker array is skipped). Sets out->count to
 * outCount and out->clock to in->clock x outCount / in->count. The same outCount as in->count
 * copies the waveform. */
WAVEOPS_API int32_t WAVEOPS_CALL wopResample(const WopWave* in, WopWave* out, int64_t outCount,
                                             int32_t method, int32_t edge);

/* ---- Quantisation (quantize.cpp) ---- */

/* The formats that store codes, each with its code range and the value a code reads back as:
 * int text (2^(bits-1)-1 steps per unit), magic2000 (511), magic2003 (32767), fg (8191),
 * legacy (2047). */
enum {
    WOP_CODES_INT = 0,
    WOP_CODES_MAGIC2000 = 1,
    WOP_CODES_MAGIC2003 = 2,
    WOP_CODES_FG = 3,
    WOP_CODES_LEGACY = 4
};

/* truncate: the code the format's own rule gives; round: the nearest code; dither: the nearest
 * code after adding triangular noise of +-1 code (TPDF), repeatable from the seed. */
enum { WOP_QUANTIZE_TRUNCATE = 0, WOP_QUANTIZE_ROUND = 1, WOP_QUANTIZE_DITHER = 2 };

/* The error of a quantisation: input minus stored value, in codes (value x steps per unit). SNR
 * is 10 log10(sum of input squares / sum of error squares) in dB, +infinity without error.
 * Samples outside the code range, NaN and infinities are limited to the range and counted in
 * `limited`; those that are not finite are left out of the three figures. */
typedef struct WopQuantError {
    double rmsCodes;
    double peakCodes;
    double snrDb;
    int64_t limited;
} WopQuantError;

/* Writes to out (which may be in, or null for the report only) the value each sample's code
 * reads back as in the format, so that the format stores exactly that code. bits: 2..32 for
 * WOP_CODES_INT, ignored otherwise. error may be null. */
WAVEOPS_API int32_t WAVEOPS_CALL wopQuantize(const double* in, double* out, int64_t count,
                                             int32_t codes, int32_t bits, int32_t method,
                                             uint64_t seed, WopQuantError* error);

/* ---- Spectrum and figures (spectrum.cpp, analyse.cpp) ---- */

/* ---- Exchange formats (exchange.cpp, exchange_sound.cpp) ---- */

/* Raw little-endian samples without a header: 32- or 64-bit IEEE floats kept as they are, or
 * signed 16-bit integers where full scale is 32768 (a code c reads as c / 32768; a value is
 * written as the nearest code, limited to -32768..32767). */
enum { WOP_RAW_F32 = 1, WOP_RAW_F64 = 2, WOP_RAW_I16 = 3 };

/* Points in byteCount bytes of the encoding; WOP_E_FORMAT when they are not a whole number. */
WAVEOPS_API int32_t WAVEOPS_CALL wopRawLength(int64_t byteCount, int32_t encoding,
                                              int64_t* count);

/* Decodes byteCount bytes into out (capacity at least the points they hold): sets out->count,
 * zeroes the markers that are given, leaves the clock. */
WAVEOPS_API int32_t WAVEOPS_CALL wopRawDecode(const void* bytes, int64_t byteCount,
                                              int32_t encoding, WopWave* out);

/* Encodes in->count samples into bytes (byteCapacity at least count x the value size). The
 * markers and the clock are not stored. limited (may be null): i16 values outside the code
 * range and NaN (written as 0). */
WAVEOPS_API int32_t WAVEOPS_CALL wopRawEncode(const WopWave* in, int32_t encoding, void* bytes,
                                              int64_t byteCapacity, int64_t* limited);

/* A column of a plain text table: lines of fields split by a separator (0 = find it: a tab,
 * else ';', else ',', else runs of spaces), blank lines skipped, a field may be in double
 * quotes. Leading lines whose field is not a number are header lines. */
typedef struct WopColumnInfo {
    int64_t rows;        /* data lines, one point each */
    int32_t headerLines; /* lines before the first data line (blank ones included) */
    int32_t separator;   /* the separator used: '\t', ';', ',' or ' ' (runs of spaces) */
    int32_t columns;     /* fields of the first data line */
    int32_t reserved;
} WopColumnInfo;

/* Finds the layout of column (1-based) in length bytes of text. WOP_E_FORMAT, with the line and
 * its text in the detail, for a data line without that field or with a field that is no number.
 */
WAVEOPS_API int32_t WAVEOPS_CALL wopColumnScan(const char* text, int64_t length, int32_t column,
                                               int32_t separator, WopColumnInfo* info);

/* Reads the column that wopColumnScan described into out (capacity at least info->rows): sets
 * out->count, zeroes the given markers, leaves the clock. */
WAVEOPS_API int32_t WAVEOPS_CALL wopColumnRead(const char* text, int64_t length, int32_t column,
                                               const WopColumnInfo* info, WopWave* out);

/* Sound files (WAV, FLAC, AIFF), where the build has the sound file library; WOP_E_UNSUPPORTED
 * otherwise (the Windows DLLs and the page). Integer samples of b bits map full scale 2^(b-1)
 * to 1.0 both ways (a code c reads as c / 2^(b-1); a value is written as the nearest code,
 * limited to the range); floats are kept as they are. */
enum { WOP_SOUND_WAV = 1, WOP_SOUND_FLAC = 2, WOP_SOUND_AIFF = 3 };
enum {
    WOP_SOUND_PCM16 = 1,
    WOP_SOUND_PCM24 = 2,
    WOP_SOUND_PCM32 = 3,
    WOP_SOUND_FLOAT = 4,
    WOP_SOUND_DOUBLE = 5,
    WOP_SOUND_OTHER = 0 /* reported by wopSoundInfo for encodings outside this list */
};

typedef struct WopSoundInfo {
    int64_t frames;
    double rate;
    int32_t channels;
    int32_t container; /* WOP_SOUND_WAV ...; 0 for another container */
    int32_t encoding;  /* WOP_SOUND_PCM16 ... */
    int32_t bits;      /* bits per sample of an integer encoding, 0 for floats */
} WopSoundInfo;

WAVEOPS_API int32_t WAVEOPS_CALL wopSoundInfo(const char* path, WopSoundInfo* info);

/* Loads channel (0-based) of the file into out (capacity at least the frames): sets out->count
 * and out->clock (the file's rate), zeroes the given markers. */
WAVEOPS_API int32_t WAVEOPS_CALL wopSoundLoad(const char* path, int32_t channel, WopWave* out);

/* Saves in as one channel. The rate is in->clock, which must be a whole number 1..2147483647
 * (FLAC: up to 655350). FLAC takes PCM16 and PCM24 only. Markers are not stored. limited (may be
 * null): integer samples outside the range and NaN (written as 0). */
WAVEOPS_API int32_t WAVEOPS_CALL wopSoundSave(const char* path, const WopWave* in,
                                              int32_t container, int32_t encoding,
                                              int64_t* limited);

#ifdef __cplusplus
}
#endif

#endif /* WAVEKIT_WAVEOPS_H */
