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

/* Ranges are [first, last): the points first .. last - 1, 0 <= first <= last <= count. Every
 * edit carries both markers with their samples (a null marker array is left alone; points a
 * waveform without that marker brings in get 0) and leaves the clock as it is, except where an
 * export says otherwise. The arrays of two waveforms given to one call must not overlap. */

/* Keeps the points [first, last), moved to the front; count becomes last - first. */
WAVEOPS_API int32_t WAVEOPS_CALL wopCrop(WopWave* wave, int64_t first, int64_t last);

/* Removes the points [first, last) and closes the gap; count becomes count - (last - first). */
WAVEOPS_API int32_t WAVEOPS_CALL wopDelete(WopWave* wave, int64_t first, int64_t last);

/* Inserts piece's points before point `at` (0 <= at <= count; at == count appends). The result
 * has count + piece->count points and must fit wave->capacity; wave's clock is kept. */
WAVEOPS_API int32_t WAVEOPS_CALL wopInsert(WopWave* wave, int64_t at, const WopWave* piece);

/* The points of `n` waveforms one after the other: wopConcatLength gives the total, and
 * wopConcatenate writes it to out (out->capacity at least that), with the clock of parts[0]. */
WAVEOPS_API int32_t WAVEOPS_CALL wopConcatLength(const WopWave* parts, int32_t n, int64_t* length);
WAVEOPS_API int32_t WAVEOPS_CALL wopConcatenate(const WopWave* parts, int32_t n, WopWave* out);

/* The waveform `times` times over (times >= 1), in place: count * times points. */
WAVEOPS_API int32_t WAVEOPS_CALL wopRepeatLength(int64_t count, int64_t times, int64_t* length);
WAVEOPS_API int32_t WAVEOPS_CALL wopRepeat(WopWave* wave, int64_t times);

/* How a pad fills the points it appends. */
enum {
    WOP_PAD_VALUE = 0, /* `value`, markers cleared */
    WOP_PAD_HOLD = 1   /* the last point repeated, its markers included */
};

/* Pads at the end to at least `length` points (0: no minimum), then up to the next multiple of
 * `multiple` (0 or 1: none). A waveform already that long is left as it is. Holding needs a
 * point to hold. */
WAVEOPS_API int32_t WAVEOPS_CALL wopPadLength(int64_t count, int64_t length, int64_t multiple,
                                              int64_t* result);
WAVEOPS_API int32_t WAVEOPS_CALL wopPad(WopWave* wave, int64_t length, int64_t multiple,
                                        int32_t fill, double value);

/* Reverses the order of the points [first, last). */
WAVEOPS_API int32_t WAVEOPS_CALL wopReverse(WopWave* wave, int64_t first, int64_t last);

/* What wopNormalize measures over its range. */
enum {
    WOP_MEASURE_PEAK = 0, /* the largest magnitude */
    WOP_MEASURE_RMS = 1   /* sqrt(sum of squares / points), summed in blocks of 4096 in order */
};

/* Scales the points [first, last) by one gain, level / measure, so that their peak or RMS
 * becomes `level` (finite, above 0); *gain (may be null) receives the gain. Refuses a range
 * with a sample that is not finite and a silent range (measure 0), changing nothing. */
WAVEOPS_API int32_t WAVEOPS_CALL wopNormalize(WopWave* wave, int64_t first, int64_t last,
                                              int32_t measure, double level, double* gain);

/* Scales the points [first, last): each x becomes x * factor + offset (the product rounded,
 * then the sum). factor and offset must be finite; a sample that is not finite gives what that
 * arithmetic gives (NaN stays NaN). The markers are left as they are. */
WAVEOPS_API int32_t WAVEOPS_CALL wopScale(WopWave* wave, int64_t first, int64_t last, double factor,
                                          double offset);

/* ---- Markers (markers.cpp) ---- */

/* Which markers a call changes: a mask. */
enum { WOP_MARKER_1 = 1, WOP_MARKER_2 = 2, WOP_MARKER_BOTH = 3 };

/* What wopMarkers does to the points it selects. */
enum { WOP_MARK_SET = 0, WOP_MARK_CLEAR = 1, WOP_MARK_INVERT = 2 };

/* A threshold rule on the sample value: "x > 0.5", "x<=-0.25", "0 < x" (operators < <= > >=,
 * the number in decimal with an optional exponent; a NaN sample meets no rule). wopCheckRule
 * says whether a text is one (WOP_OK), with what is wrong in the detail otherwise. */
WAVEOPS_API int32_t WAVEOPS_CALL wopCheckRule(const char* rule);

/* Sets, clears or inverts the chosen markers over [first, last): every point of it when `rule`
 * is null or "", else the points whose sample meets the rule. The other points of the range
 * keep their state (stored as 0 or 1); points outside it are not touched. */
WAVEOPS_API int32_t WAVEOPS_CALL wopMarkers(WopWave* wave, int32_t markers, int32_t action,
                                            int64_t first, int64_t last, const char* rule);

/* Which changes of a rule wopMarkEdges marks. */
enum {
    WOP_EDGE_RISING = 1,  /* the rule starts to hold: a point meets it, the point before not */
    WOP_EDGE_FALLING = 2, /* the rule stops holding */
    WOP_EDGE_BOTH = 3
};

/* Marks the edges of the pulses a rule finds in [first, last): the chosen markers become 1 on
 * `width` points (>= 1) from each point where the rule starts (or stops) to hold, and 0 on the
 * rest of the range; a pulse is cut at `last`. An edge needs the point before it in the range,
 * so `first` itself is never one. */
WAVEOPS_API int32_t WAVEOPS_CALL wopMarkEdges(WopWave* wave, int32_t markers, const char* rule,
                                              int32_t edges, int64_t width, int64_t first,
                                              int64_t last);

/* Copies the chosen markers of `from` onto wave: from's point 0 goes to wave's point `at`
 * (0 <= at <= count), as far as either waveform reaches. from's markers may not be null for a
 * marker that is copied. */
WAVEOPS_API int32_t WAVEOPS_CALL wopCopyMarkers(WopWave* wave, const WopWave* from, int32_t markers,
                                                int64_t at);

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

/* ---- Spectrum and figures (fft.cpp, magnitude.cpp, analyse.cpp) ---- */

/* Windows of the spectrum and the figures, in their periodic (DFT-even) form over n points:
 * w[j] = a0 - a1 cos(2 pi j / n) + a2 cos(4 pi j / n) - ... with a = 1 (rect); 0.5, 0.5 (hann);
 * 0.35875, 0.48829, 0.14128, 0.01168 (blackman-harris); 0.21557895, 0.41663158, 0.277263158,
 * 0.083578947, 0.006947368 (flattop). A tone owns the bins within the window's main-lobe
 * half-width of its peak bin: rect 1, hann 2, blackman-harris 4, flattop 5. */
enum {
    WOP_WINDOW_RECT = 0,
    WOP_WINDOW_HANN = 1,
    WOP_WINDOW_BLACKMAN_HARRIS = 2,
    WOP_WINDOW_FLATTOP = 3
};
#define WOP_HARMONICS 9 /* harmonics 2 to 10 */

/* The name of a window ("rect", "hann", "blackman-harris", "flattop"), or NULL for another code.
 * The front ends list the windows from here. */
WAVEOPS_API const char* WAVEOPS_CALL wopWindowName(int32_t window);

/* The n coefficients of a window into w[0..n); a window of one point is 1. */
WAVEOPS_API int32_t WAVEOPS_CALL wopWindow(int32_t window, int64_t n, double* w);

/* The discrete Fourier transform of n >= 1 complex values in place, data[2j] the real and
 * data[2j + 1] the imaginary part of value j: forward X[k] = sum x[j] e^(-2 pi i j k / n), or
 * with inverse != 0 x[j] = (1/n) sum X[k] e^(2 pi i j k / n). Any n; the same bits on every
 * platform and at every thread setting. */
WAVEOPS_API int32_t WAVEOPS_CALL wopFft(double* data, int64_t n, int32_t inverse);

/* The forward transform of n >= 1 real values: bins 0..n/2 as (real, imaginary) pairs into
 * out[0 .. 2 (n/2 + 1)); capacity counts bins. */
WAVEOPS_API int32_t WAVEOPS_CALL wopRealFft(const double* x, int64_t n, double* out,
                                            int64_t capacity);

/* Bins of the spectrum of n points: n/2 + 1 (bin k at k clock / n Hz); negative for n < 1. */
WAVEOPS_API int64_t WAVEOPS_CALL wopSpectrumBins(int64_t n);

/* The magnitude spectrum of samples [first, last) in dBFS: 20 log10 of the bin's amplitude
 * corrected by the window's coherent gain, so that a sine of amplitude 1 centred on a bin reads
 * 0 dBFS (the flat-top window reads it within 0.01 dB anywhere between bins). Bins below
 * -400 dBFS read -400. Every sample of the range must be finite. */
WAVEOPS_API int32_t WAVEOPS_CALL wopSpectrum(const WopWave* in, int64_t first, int64_t last,
                                             int32_t window, double* dbfs, int64_t capacity);

/* The figures of samples [first, last). Levels are relative to a full-scale sine (amplitude 1)
 * in dBFS, or to the fundamental in dBc; a figure that does not exist (no noise, a harmonic on
 * the fundamental) is NaN or an infinity as its formula gives. */
typedef struct WopFigures {
    int64_t points;
    int32_t window;
    int32_t tone;       /* 1: a single tone (named, or 20 dB above all but DC and harmonics) */
    double clock;       /* samples per second */
    double binHz;       /* clock / points */
    double dc;          /* mean of the samples */
    double rms;         /* root mean square of the samples, DC included */
    double peak;        /* largest |sample| */
    double crestFactor; /* peak / rms */
    double toneShare;   /* power of the fundamental's bins over all power beside DC's bins */
    double fundamentalHz;
    double fundamentalDbfs;
    double harmonicHz[WOP_HARMONICS];  /* harmonics 2..10, folded about Nyquist */
    double harmonicDbc[WOP_HARMONICS]; /* NaN where a harmonic falls on bins already taken */
    double thdDbc;                     /* total of harmonics 2..10 over the fundamental */
    double thdPercent;
    double sfdrDb;    /* fundamental's peak bin over the largest other bin beside DC's */
    double spurHz;    /* that bin's frequency */
    double snrDb;     /* fundamental over the noise (all bins not DC's, the tone's, harmonics') */
    double sinadDb;   /* fundamental over noise and harmonics */
    double enob;      /* (SINAD - 1.76) / 6.02 */
    double noiseDbfs; /* the noise's power relative to a full-scale sine */
} WopFigures;

/* The figures of samples [first, last) with the window. fundamentalHz 0 finds the fundamental
 * (the largest bin beside DC's); a value in (0, clock/2] takes the bin nearest to it and makes
 * `tone` 1. The clock must be positive. */
WAVEOPS_API int32_t WAVEOPS_CALL wopAnalyse(const WopWave* in, int64_t first, int64_t last,
                                            int32_t window, double fundamentalHz, WopFigures* out);

/* The peaks of the spectrum of samples [first, last), largest first: local maxima outside DC's
 * bins, each owning the bins of its main lobe that no larger peak owns, listed when the power of
 * those bins is at or above floorDbfs. Writes up to capacity frequencies (Hz, the power-weighted
 * centre of its bins) and levels (dBFS) and the number written to *found. */
WAVEOPS_API int32_t WAVEOPS_CALL wopPeaks(const WopWave* in, int64_t first, int64_t last,
                                          int32_t window, double floorDbfs, double* hz,
                                          double* dbfs, int64_t capacity, int64_t* found);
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

/* ---- Spectrum and figures (magnitude.cpp, analyse.cpp) ---- */

/* ---- Exchange formats (exchange.cpp, exchange_sound.cpp) ---- */

/* Raw little-endian samples without a header: 32- or 64-bit IEEE floats kept as they are, or
 * signed 16-bit integers where full scale is 32768 (a code c reads as c / 32768; a value is
 * written as the nearest code, limited to -32768..32767). */
enum { WOP_RAW_F32 = 1, WOP_RAW_F64 = 2, WOP_RAW_I16 = 3 };

/* Points in byteCount bytes of the encoding; WOP_E_FORMAT when they are not a whole number. */
WAVEOPS_API int32_t WAVEOPS_CALL wopRawLength(int64_t byteCount, int32_t encoding, int64_t* count);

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
