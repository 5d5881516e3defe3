/* rules: what the front ends (wavetool, the Python package, the page) decide around the three
 * libraries, written once: the checks of a load, what a save keeps and where it may write, and
 * the messages they give.
 *
 * The library prints nothing. Each check hands its findings back as message records the caller
 * owns: a severity, a stable code, the text and the line or sample it names. The text names no
 * file; a front end puts the file's name in front of it ("name: text") and shows it in its own
 * idiom (standard error and an exit code, a warning class or an exception, a message area).
 *
 * The library sits above wavio, exprgen and shapegen and calls none of them; nothing below the
 * front ends calls it.
 */
#ifndef WAVEKIT_WAVERULES_H
#define WAVEKIT_WAVERULES_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(WAVERULES_BUILDING)
#define WAVERULES_API __declspec(dllexport)
#else
#define WAVERULES_API __declspec(dllimport)
#endif
#define WAVERULES_CALL __stdcall
#else
#define WAVERULES_API __attribute__((visibility("default")))
#define WAVERULES_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the exports. */
enum {
    WKR_OK = 0,
    WKR_REFUSED = 1,     /* a check refused the input: the last message is the error */
    WKR_E_ARGUMENT = -1, /* a null pointer or a count below 0 */
    WKR_E_CAPACITY = -2, /* more messages than the caller's records (the first ones kept) */
    WKR_E_MEMORY = -3    /* working storage could not be had */
};

/* Severities of a message. */
enum { WKR_NOTE = 0, WKR_WARNING = 1, WKR_ERROR = 2 };

/* Message codes. They are stable: front ends and their tests may rely on them. */
enum {
    /* Text loads. */
    WKR_TEXT_CR_ONLY = 101,       /* error: a carriage return inside a line (CR-only line ends) */
    WKR_TEXT_LONG_LINE = 102,     /* error: a line longer than WKR_TEXT_LINE_CHARS */
    WKR_TEXT_NOT_WAVEFORM = 103,  /* error: more lines that are not numbers than lines that are */
    WKR_TEXT_NOT_NUMBER = 104,    /* warning: lines that are not numbers, and what they read as */
    WKR_TEXT_MISREAD = 105,       /* warning: lines the library read as another value */
    WKR_TEXT_ODD_MARKER = 106,    /* warning: marker columns holding neither 0 nor 1 */
    WKR_TEXT_SIZE_HEADER = 107,   /* warning: a #SIZE line that does not count the lines */
    WKR_TEXT_INTEGER_CODES = 108, /* error: whole numbers beyond -1..+1, read as samples */
    WKR_TEXT_BAD_CLOCK = 109,     /* warning: a #CLOCK line that holds no clock rate */
    WKR_TEXT_NO_SIZE_LINE = 110,  /* warning: a #CLOCK line without the #SIZE line after it */
    /* CSV imports. */
    WKR_CSV_HEADER_SKIPPED = 201, /* warning: one line at the top that is not numeric, skipped */
    WKR_CSV_SEPARATOR = 202,      /* error: fields separated by semicolons or tabs */
    WKR_CSV_NOT_WAVEFORM = 203,   /* error: no line holds numbers */
    WKR_CSV_HEADER_LINES = 204,   /* error: lines at the top that are not numeric, to skip */
    WKR_CSV_LATER_LINE = 205      /* error: a line after the data that is not numeric */
};

/* The text formats read a line at most this many characters long (and its line feed); a longer
 * one is read as several samples. */
#define WKR_TEXT_LINE_CHARS 253

/* The length of a message's text, its terminating zero included. */
#define WKR_MESSAGE_CHARS 1024

/* One message. `line` is the line of the file it names (1 = the first), 0 for none. */
typedef struct WkrMessage {
    int32_t severity;
    int32_t code;
    int64_t line;
    char text[WKR_MESSAGE_CHARS];
} WkrMessage;

/* How the options a hint names are spelt: as the command line's flags, or as the Python
 * package's keywords. */
enum { WKR_SPELL_COMMAND_LINE = 0, WKR_SPELL_PYTHON = 1 };

/* What a text check is told about the load it follows. */
typedef struct WkrTextOptions {
    int64_t headerLines;  /* lines before the first point that the load skipped */
    int32_t bits;         /* the lines were read as integer codes of this many bits; 0: samples */
    int32_t readingNamed; /* the caller named how to read the file (codes or samples): whole
                           * numbers beyond -1..+1 are then not refused */
    int32_t spelling;     /* WKR_SPELL_* */
    int32_t reserved;     /* 0 */
} WkrTextOptions;

/* What a text check found. */
typedef struct WkrTextResult {
    int64_t lines;      /* lines after the header lines (up to a line that stopped the check) */
    int64_t numeric;    /* of those, sample lines: up to three numbers */
    int64_t notNumbers; /* of those, lines that are not sample lines */
    int64_t misread;    /* sample lines the library read as another value */
    int64_t oddMarkers; /* sample lines with a marker column holding neither 0 nor 1 */
    int64_t sizeHeader; /* the value of a "#SIZE=" second header line, -1 without one */
    double clock;       /* the rate of a "#CLOCK=" first line, 0 without a usable one */
} WkrTextResult;

/* The library's version, "major.minor.patch". */
WAVERULES_API const char* WAVERULES_CALL wkrVersion(void);

/* The thread setting of the library's checks: 0 = every processor, 1 = the caller's thread
 * only, n = at most n threads; a negative n changes nothing. Returns the previous setting. The
 * findings never depend on it. */
WAVERULES_API int32_t WAVERULES_CALL wkrSetThreads(int32_t n);

/* Checks a text waveform file line by line after a load, against what the load read: `count`
 * points in `samples`, `marker1` and `marker2` (all three null when count is 0; without the
 * reading no misreads are looked for). Refuses a file whose lines the text formats would not
 * read one point each (a carriage return inside a line, a line too long), text that is mostly
 * not numbers, and whole numbers beyond -1..+1 read as samples when the caller named no way to
 * read them; warns about stray lines, misread lines, odd marker values, a #SIZE line that
 * does not count the lines and a #CLOCK line that holds no rate.
 *
 * The messages go to `messages` (room for `capacity`) in the order a front end shows them;
 * *messageCount says how many there are. Returns WKR_OK, WKR_REFUSED when the last message is
 * an error that refuses the file, or a WKR_E_* code. A file that cannot be opened is left to
 * the load, which names the reason: the check finds nothing in it. */
WAVERULES_API int32_t WAVERULES_CALL wkrCheckText(const char* path, const WkrTextOptions* options,
                                                  const double* samples, const int32_t* marker1,
                                                  const int32_t* marker2, int64_t count,
                                                  WkrTextResult* result, WkrMessage* messages,
                                                  int32_t capacity, int32_t* messageCount);

/* What a CSV check is told. */
typedef struct WkrCsvOptions {
    int64_t skipLines; /* the lines at the top the caller skips (0 when none are given) */
    int32_t skipGiven; /* the caller said how many lines to skip: no header is skipped for it */
    int32_t spelling;  /* WKR_SPELL_* */
} WkrCsvOptions;

/* What a CSV check found. */
typedef struct WkrCsvResult {
    int64_t skipLines; /* the lines the import is to skip */
    int64_t dataLines; /* numeric lines after them (up to a line that stopped the check) */
} WkrCsvResult;

/* Checks a comma-separated file before a CSV import of it. A line is numeric when every field
 * is a number; blank lines are skipped, as the import skips them. One line at the top that is
 * not numeric is skipped as a header when the caller gave no skip (a warning, and
 * result->skipLines says so); fields separated by semicolons or tabs, a file without numbers,
 * several header lines and a line after the data that is not numeric are refused. Messages and
 * the result code as for wkrCheckText. */
WAVERULES_API int32_t WAVERULES_CALL wkrCheckCsv(const char* path, const WkrCsvOptions* options,
                                                 WkrCsvResult* result, WkrMessage* messages,
                                                 int32_t capacity, int32_t* messageCount);

/* A number as the messages write it: a whole number without a point, any other in the fewest
 * digits (6 at least) that read back as the same value. Writes at most `size` bytes, the zero
 * included; returns the length of the text. */
WAVERULES_API int32_t WAVERULES_CALL wkrFormatNumber(double value, char* out, int32_t size);

/* Arguments
 *
 * The checks of the values a caller hands a front end: whole numbers and their ranges, thread
 * counts, numbers that must be finite, the scalar of a division, a skip past the end of a file,
 * options a format does not use, and the parameters of the standard shapes. Each fills one
 * record (or several, for a shape) and returns WKR_OK, WKR_REFUSED when the record is an error,
 * or WKR_E_ARGUMENT. Names are passed as the front end spells them ("--bits", "sample_bits");
 * where a check names several options, `spelling` (WKR_SPELL_*) says how. */

enum {
    WKR_ARG_NOT_WHOLE = 501,       /* error: not a whole number */
    WKR_ARG_OUTSIDE = 502,         /* error: a whole number outside its range */
    WKR_ARG_THREADS = 503,         /* error: a thread count that is not 0..WKR_THREADS_MAX */
    WKR_ARG_NOT_NUMBER = 504,      /* error: not a finite number */
    WKR_ARG_DIVIDE_BY_ZERO = 510,  /* error: a range divided by the scalar 0 */
    WKR_ARG_SKIP_PAST_END = 520,   /* error: a text load skips more lines than the file has */
    WKR_ARG_CSV_SKIP = 521,        /* error: a CSV import skips more lines than the file has */
    WKR_ARG_BITS_UNUSED = 530,     /* error: a code width given for a format without codes */
    WKR_ARG_LEGACY_UNUSED = 531,   /* error: legacy header values given for another format */
    WKR_SHAPE_PERIOD = 540,        /* error: cycles that leave no whole period in the segment */
    WKR_SHAPE_BLOCK = 541,         /* error: cycles that leave no sample in a block */
    WKR_SHAPE_TIME_CONSTANT = 542, /* error: a time constant that is not above 0 */
    WKR_SHAPE_TONES = 543,         /* error: tones without a step, or stopping below the start */
    WKR_SHAPE_SWEEP_TIME = 544,    /* error: a sweep time that is not above 0, or a clock below 1 */
    WKR_SHAPE_CLOCK = 545,         /* error: a clock that is not above 0 */
    WKR_SHAPE_ALIASING = 546       /* warning: a frequency above half the clock */
};

/* The thread settings the front ends accept: 0 (every processor) to this many. */
#define WKR_THREADS_MAX 1024

/* The widths of integer codes: 2 to 32 bits. */
#define WKR_BITS_MIN 2
#define WKR_BITS_MAX 32

/* `value` is a whole number within low..high: *out receives it. `shown` is the value as the
 * caller wrote it (null: the number's own form). "NAME: 'SHOWN' is not a whole number",
 * "NAME: SHOWN is outside LOW..HIGH". A value that is not finite is not a whole number. */
WAVERULES_API int32_t WAVERULES_CALL wkrCheckWhole(const char* name, double value,
                                                   const char* shown, int64_t low, int64_t high,
                                                   int64_t* out, WkrMessage* message);

/* `value` is a finite number: "NAME: 'SHOWN' is not a number" otherwise. */
WAVERULES_API int32_t WAVERULES_CALL wkrCheckNumber(const char* name, double value,
                                                    const char* shown, WkrMessage* message);

/* A thread setting: a whole number 0..WKR_THREADS_MAX ("threads must be a whole number
 * 0..1024, not SHOWN"; the command line's "--threads: ..."). */
WAVERULES_API int32_t WAVERULES_CALL wkrCheckThreads(double value, const char* shown,
                                                     int32_t spelling, int32_t* out,
                                                     WkrMessage* message);

/* The operations of waveform arithmetic. */
enum { WKR_OP_ADD = 0, WKR_OP_SUBTRACT = 1, WKR_OP_MULTIPLY = 2, WKR_OP_DIVIDE = 3 };

/* A range combined with a number: dividing by 0 is refused ("division by zero: the scalar is
 * 0"), since the library would hand the range back unchanged as if it had divided. */
WAVERULES_API int32_t WAVERULES_CALL wkrCheckCalcScalar(int32_t op, double scalar,
                                                        WkrMessage* message);

/* A text load that skips `skip` lines of a file of `lines` lines: more than there are is
 * refused ("--skip-lines 9 skips past the end: the file has 3 lines"). */
WAVERULES_API int32_t WAVERULES_CALL wkrCheckSkip(int64_t skip, int64_t lines, int32_t spelling,
                                                  WkrMessage* message);

/* A CSV import that found fewer lines than it was told to skip (the import's size query counts
 * no points then): "the file has fewer lines than --csv-skip". */
WAVERULES_API int32_t WAVERULES_CALL wkrCsvSkipPastEnd(int32_t spelling, WkrMessage* message);

/* The options of a save that only some formats use: a code width (the int format) and the
 * legacy header values (the legacy format). `format` is the format's name. */
WAVERULES_API int32_t WAVERULES_CALL wkrCheckFormatOptions(const char* format, int32_t bitsGiven,
                                                           int32_t legacyGiven, int32_t spelling,
                                                           WkrMessage* message);

/* What a shape check is told: the shape's name (as the shape table writes it: "exp-rise"), the
 * samples of its segment, the clock, and the parameters that apply to the shape (the others
 * are not looked at). The time constant is in the caller's unit; only its sign is checked. */
typedef struct WkrShapeArgs {
    double segment;        /* samples of the segment */
    double clock;          /* samples per second */
    double cycles;         /* periods or blocks across the segment */
    double timeConstant;   /* exp-rise, exp-decay */
    double startFrequency; /* multitone, sweep */
    double stopFrequency;
    double stepFrequency; /* multitone */
    double sweepTime;     /* sweep, when sweepTimeGiven: seconds */
    int32_t sweepTimeGiven;
    int32_t reserved; /* 0 */
} WkrShapeArgs;

/* Checks the parameters of a shape before it is laid down: a square or pulse needs a whole
 * period of at least one sample (cycles above 0, round(segment / cycles) at least 1), the block
 * shapes (sinc, exp-rise, exp-decay, lorentz) a block of at least one sample, the exponentials
 * a time constant above 0, multitone a step above 0 and a stop at or above the start, a sweep a
 * time above 0 and a clock of at least 1 Hz, the timed shapes a clock above 0; a frequency above
 * half the clock is warned about (its samples alias). Messages as for wkrCheckText. */
WAVERULES_API int32_t WAVERULES_CALL wkrCheckShape(const char* shape, const WkrShapeArgs* args,
                                                   int32_t spelling, WkrMessage* messages,
                                                   int32_t capacity, int32_t* messageCount);

/* A value in engineering notation for people ("5 kHz", "2.5 us"): at most six digits and an SI
 * prefix before `unit`. Writes at most `size` bytes; returns the length of the text. */
WAVERULES_API int32_t WAVERULES_CALL wkrFormatSi(double value, const char* unit, char* out,
                                                 int32_t size);

/* Equations
 *
 * What the front ends say about an equation text: where a failed run failed, in words, and
 * the places where '^' groups otherwise than ordinary arithmetic (it binds like '*'). */

enum {
    WKR_EQUATION_PRECEDENCE = 601 /* note: a '^' that raises a product or a negated operand */
};

/* A failed run of an equation text, as the equation library describes it. */
typedef struct WkrEquationFailure {
    int32_t error;       /* the library's error code */
    int32_t line;        /* 1-based line, 0 for none */
    int32_t column;      /* 1-based column of the token, 0 for none */
    int32_t length;      /* characters of the token */
    int32_t sampleIndex; /* the failing sample of a value error */
    int32_t reserved;    /* 0 */
    double value;        /* its value */
} WkrEquationFailure;

/* What failed, where: "line 2, column 8: unknown name 'nosuch'" and, when a place is known, the
 * line (control characters written as \xNN) and a line of carets under the token. `meaning` is
 * the front end's words for the error code, used where nothing more precise is known. With
 * WKR_SPELL_COMMAND_LINE the code follows the words (" (code 9928)"). Writes at most `size`
 * bytes, the zero included; returns the length of the whole text (call again with more room
 * when it is size or more), or -1 for a null text or failure. */
WAVERULES_API int32_t WAVERULES_CALL wkrExplainEquation(const char* text, int64_t length,
                                                        const WkrEquationFailure* failure,
                                                        const char* meaning, int32_t spelling,
                                                        char* out, int32_t size);

/* One note (WKR_NOTE, WKR_EQUATION_PRECEDENCE, its line) per '^' after a '*' or '/' operand
 * ("2*3^2 groups as (2*3)^2") or after a unary minus ("-2^2 groups as (-2)^2"), in text order.
 * Returns WKR_OK, or WKR_E_CAPACITY with the first `capacity` notes. */
WAVERULES_API int32_t WAVERULES_CALL wkrPrecedenceNotes(const char* text, int64_t length,
                                                        WkrMessage* messages, int32_t capacity,
                                                        int32_t* messageCount);
/* Saving ------------------------------------------------------------------------------------
 *
 * What a front end decides before it hands samples to a format's writer, and where the file may
 * go. The rules say what the format keeps and what it drops, count it, and clip where the format
 * would wrap or flip; the front end then writes what they hand back. */

/* Message codes of a save: 3xx for what the format keeps, 4xx for the output path. */
enum {
    WKR_SAVE_CLIPPED = 301,         /* warning: samples outside -1..+1 (or NaN) clipped */
    WKR_SAVE_WRAPPED = 302,         /* warning: unclipped samples the fg format wraps */
    WKR_SAVE_NOT_FINITE = 303,      /* warning: unclipped samples text writes as nan or inf */
    WKR_SAVE_FORMAT_CLIPS = 304,    /* warning: unclipped samples a code format clips itself */
    WKR_SAVE_TEXT_DIGITS = 305,     /* loss: samples too small for text's 9 decimals */
    WKR_SAVE_TEXT_LINE = 306,       /* loss: samples whose text lines are too long to read */
    WKR_SAVE_FLOAT_RANGE = 307,     /* loss: samples beyond magic1000's 32-bit floats */
    WKR_SAVE_FLOAT_TINY = 308,      /* loss: samples too small for 32-bit floats: saved as 0 */
    WKR_SAVE_NO_MARKERS = 309,      /* markers: set markers a format without markers drops */
    WKR_SAVE_NO_CLOCK = 310,        /* loss: a clock a format without a clock drops */
    WKR_SAVE_ONE_MARKER = 311,      /* markers: marker 2 merged into the one marker kept */
    WKR_SAVE_TOO_MANY_POINTS = 312, /* error: more points than the format holds */
    WKR_SAVE_QUANTIZATION = 313,    /* note: what quantising to the format's codes cost */
    WKR_SAVE_DITHER_SEED = 314,     /* note: the dither seed drawn, to repeat the save */
    WKR_SAVE_ENCODING_LIMITS = 315, /* warning: unclipped samples an integer encoding limits */
    WKR_SAVE_RATE_RANGE = 316,      /* error: a clock a sound file cannot carry as its rate */
    WKR_SAVE_RATE_ROUNDED = 317,    /* warning: a sound file's rate is the clock made whole */
    WKR_SAVE_RAW_NO_CLOCK = 318,    /* loss: raw samples keep no clock */
    WKR_OUTPUT_NAMES_FOLDER = 401,  /* error: the name ends in a folder (dir/, ., ..) */
    WKR_OUTPUT_IS_FOLDER = 402,     /* error: the name is an existing folder */
    WKR_OUTPUT_NOT_FILE = 403,      /* error: neither a file, a FIFO nor a device */
    WKR_OUTPUT_PROTECTED = 404,     /* error: a write-protected file, not forced */
    WKR_OUTPUT_CREATE_ONLY = 405    /* error: an existing file of a format only ever created */
};

/* What a save check is told. */
typedef struct WkrSaveOptions {
    const char* format;   /* "text", "int", "magic1000", "magic2000", "magic2003", "fg", "legacy",
                           * or an exchange format: "wav", "flac", "aiff", "raw" */
    const char* encoding; /* an exchange format's samples: "pcm16", "pcm24", "pcm32", "float",
                           * "double" (wav, flac, aiff) or "f32", "f64", "i16" (raw); else null */
    double clock;         /* the waveform's clock, samples per second */
    int32_t clip;         /* 1: clip to -1..+1 (NaN to 0) where the format cannot hold a sample;
                           * 0: hand the samples over as they are, and say what the format does */
    int32_t spelling;     /* WKR_SPELL_* */
} WkrSaveOptions;

/* What a save check found. */
typedef struct WkrSaveResult {
    int64_t outside; /* samples the format cannot hold: beyond -1..+1, or (text) not finite */
    int64_t nan;     /* of those, NaN */
    int64_t changed; /* samples the check changed in `out` */
    int64_t marker1; /* set marker 1 samples */
    int64_t marker2; /* set marker 2 samples */
    double clock;    /* the clock the file is to carry: a sound file's whole sample rate */
} WkrSaveResult;

/* Checks `count` samples and their markers before a save in options->format: clips the samples
 * the format would wrap or flip (or, with clip 0, says what the format does with them), and warns,
 * with counts, about what the format drops of the rest: digits beyond text's 9 decimals, lines
 * too long to read back, values beyond magic1000's 32-bit floats, the clock of fg, its markers,
 * magic2003's second marker. The exchange formats keep no markers; their integer encodings hold
 * -1..+1; raw samples keep no clock, and a sound file keeps it as a whole rate (WAV and AIFF
 * 1..2147483647 Hz, FLAC 1..655350 Hz): a clock beyond that is refused (the last message).
 *
 * `out` (room for count, or null) receives the samples to hand to the writer; it may be
 * `samples` itself. `marker1` and `marker2` may be null (no markers set). Messages as for
 * wkrCheckText. Returns WKR_OK, WKR_REFUSED (a sound file's rate), or WKR_E_ARGUMENT for an
 * unknown format or encoding, a null pointer where count is above 0 or a count below 0. */
WAVERULES_API int32_t WAVERULES_CALL wkrCheckSave(const WkrSaveOptions* options,
                                                  const double* samples, double* out,
                                                  const int32_t* marker1, const int32_t* marker2,
                                                  int64_t count, WkrSaveResult* result,
                                                  WkrMessage* messages, int32_t capacity,
                                                  int32_t* messageCount);

/* Refuses (WKR_REFUSED, with WKR_SAVE_TOO_MANY_POINTS in *message) a point count the format
 * cannot hold: a MAGIC block counts its bytes in at most nine digits. WKR_OK when it fits,
 * WKR_E_ARGUMENT for an unknown format or a null pointer. */
WAVERULES_API int32_t WAVERULES_CALL wkrCheckSaveCount(const char* format, int64_t points,
                                                       WkrMessage* message);

/* What quantising to a format's codes cost, as the operations library measures it. */
typedef struct WkrQuantization {
    const char* method; /* "truncate", "round", "dither"; null: the figures alone */
    const char* format; /* the format whose codes they are */
    double rmsCodes;
    double peakCodes;
    double snrDb;    /* +inf when nothing changed */
    int64_t limited; /* samples limited to the code range */
} WkrQuantization;

/* Words the figures of a quantisation (WKR_SAVE_QUANTIZATION): "quantisation (round) to
 * magic2000 codes: RMS 0.2887 codes, peak 0.5 codes, SNR 98.09 dB", or without a method the
 * figures alone ("RMS ..."). WKR_OK, or WKR_E_ARGUMENT for a null pointer. */
WAVERULES_API int32_t WAVERULES_CALL wkrDescribeQuantization(const WkrQuantization* figures,
                                                             WkrMessage* message);

/* Words the seed a dithered save drew, with the option that repeats it (WKR_SAVE_DITHER_SEED, a
 * note). */
WAVERULES_API int32_t WAVERULES_CALL wkrDescribeDitherSeed(uint32_t seed, int32_t spelling,
                                                           WkrMessage* message);

/* What an output name is, as the front end's system reports it (following symbolic links). */
enum {
    WKR_PATH_MISSING = 0,   /* nothing by that name (yet) */
    WKR_PATH_REGULAR = 1,   /* a regular file */
    WKR_PATH_FOLDER = 2,    /* a directory */
    WKR_PATH_STREAM = 3,    /* a FIFO or a device */
    WKR_PATH_OTHER = 4,     /* anything else (a socket) */
    WKR_PATH_DESCRIPTOR = 5 /* a name of a descriptor the process has open (wkrDescriptorOfName),
                             * or standard output */
};

/* How a result gets to its name. */
enum {
    WKR_WRITE_REPLACE = 1, /* made under a temporary name in the target's folder, renamed over it */
    WKR_WRITE_THROUGH = 2, /* made in the temporary folder, then copied into the stream, reopened
                            * by name */
    WKR_WRITE_DESCRIPTOR = 3 /* made in the temporary folder, then copied to the descriptor where
                              * it stands (appending when it was opened to append) */
};

/* What the output rules are told about a name. */
typedef struct WkrOutputFacts {
    int32_t kind;           /* WKR_PATH_* */
    int32_t existingFile;   /* the name, its links followed, is a regular file (also where it
                             * names a descriptor) */
    int32_t writable;       /* a regular file: 0 when the system refuses to write it */
    int32_t force;          /* replace a write-protected or create-only file all the same */
    int32_t spelling;       /* WKR_SPELL_* */
    const char* createOnly; /* the format when its files are only ever created, else null */
} WkrOutputFacts;

/* The decision. */
typedef struct WkrOutputPlan {
    int32_t method;   /* WKR_WRITE_* */
    int32_t keepMode; /* give the new file the permission bits of the one it replaces */
} WkrOutputPlan;

/* Decides how a result is written to `path`: a regular file or a new name is replaced through a
 * temporary file (keeping the old file's permissions), a stream is written through, a descriptor
 * where it stands. Refuses (WKR_REFUSED, the error in *message) a name that ends in a folder, an
 * existing folder, anything that is neither a file, a FIFO nor a device, an existing file of a
 * create-only format and a write-protected file unless forced. WKR_E_ARGUMENT for a null
 * pointer. */
WAVERULES_API int32_t WAVERULES_CALL wkrPlanOutput(const char* path, const WkrOutputFacts* facts,
                                                   WkrOutputPlan* plan, WkrMessage* message);

/* The descriptor a name stands for: /dev/stdout (1), /dev/stderr (2), /dev/fd/N and
 * /proc/self/fd/N (N, at most nine digits); -1 for any other name or a null pointer. Opening
 * such a name would reach the file behind the descriptor at its start, and a rename would
 * replace that file. */
WAVERULES_API int32_t WAVERULES_CALL wkrDescriptorOfName(const char* path);

/* Opening -----------------------------------------------------------------------------------
 *
 * What a front end decides when it opens a waveform file: what the first bytes of a file say it
 * is, where its clock comes from, what the bytes after a MAGIC file's samples are, whether the
 * count a header gives can be held, and what integer codes read as. The front end reads the
 * bytes and asks the system for sizes; the rules decide from what they are handed and make no
 * system calls. Messages as for wkrCheckText. */

enum {
    WKR_OPEN_NOT_WAVEFORM = 701,       /* error: a file with NUL bytes taken for text */
    WKR_OPEN_BYTE_ORDER_MARK = 702,    /* warning: a UTF-8 byte-order mark skipped */
    WKR_OPEN_BAD_CLOCK = 703,          /* warning: a clock that is not a finite positive rate */
    WKR_OPEN_TRAILER_SHORT = 704,      /* warning: a MAGIC file ending before its samples do */
    WKR_OPEN_TRAILER_FOREIGN = 705,    /* warning: bytes after the samples that are no trailer */
    WKR_OPEN_TRAILER_NOT_RATE = 706,   /* warning: a trailer clock that is not a rate */
    WKR_OPEN_TRAILER_INCOMPLETE = 707, /* warning: a trailer cut short or damaged */
    WKR_OPEN_CODES_BEYOND_BITS = 708,  /* warning: integer codes that read beyond -1..+1 */
    WKR_OPEN_COUNT_UNKNOWN = 709,      /* error: a point count the header does not give */
    WKR_OPEN_COUNT_TOO_LARGE = 710,    /* error: more points than the file's bytes can hold */
    WKR_OPEN_MEMORY = 711              /* error: more points than the machine's memory holds */
};

/* The clock a file that holds none is taken to have, samples per second. */
#define WKR_DEFAULT_CLOCK 1.0e8

/* The bytes of a file's start the sniffing rules look at (fewer when the file is shorter), the
 * bytes of a MAGIC file's start that give its block length, the bytes after its samples a
 * trailer is read from, and the bytes of a preamble record searched for its sample interval. */
#define WKR_SNIFF_BYTES 4096
#define WKR_MAGIC_HEAD_BYTES 30
#define WKR_TRAILER_BYTES 64
#define WKR_PREAMBLE_BYTES 65536

/* What the front end knows of a file it opens, besides its first bytes. */
typedef struct WkrOpenFacts {
    int32_t recognised; /* the file library recognised the content (a kind other than unknown) */
    int32_t fromText;   /* the caller asked for the file to be read as text */
    int32_t csvNamed;   /* the name ends in .csv (any case), or the caller gave CSV options */
    int32_t layout;     /* the CSV layout the caller chose, 0 for none */
} WkrOpenFacts;

/* How to open it. */
enum { WKR_ROUTE_LIBRARY = 0, WKR_ROUTE_CSV = 1 };
typedef struct WkrOpenPlan {
    int32_t route;       /* WKR_ROUTE_* */
    int32_t layouts[2];  /* the CSV layouts to try, in order */
    int32_t layoutCount; /* 0 for the library's own formats */
    int32_t checkLines;  /* check the CSV lines first (wkrCheckCsv): not the oscilloscope export */
    int32_t binary;      /* a NUL byte in the first bytes: the file is not text */
    int32_t scopeCsv;    /* the file opens with the oscilloscope CSV export's "Record Length" */
    int32_t byteOrderMark; /* the file opens with a UTF-8 byte-order mark */
} WkrOpenPlan;

/* Decides from `head` (the first WKR_SNIFF_BYTES of the file, or all of a shorter one) and the
 * facts how a file is opened: with a CSV layout the caller chose, as CSV (the oscilloscope
 * export by its "Record Length" label, with its time-and-value layout alone; any other text
 * named .csv with layouts 1 then 2), or through the file library. A file that opens with a
 * UTF-8 byte-order mark gets a warning in *message (the front end reads it without the mark);
 * otherwise *message is empty (code 0). `message` may be null. WKR_E_ARGUMENT for a null head
 * with a length above 0, null facts or plan, or a length below 0. */
WAVERULES_API int32_t WAVERULES_CALL wkrPlanOpen(const char* head, int64_t length,
                                                 const WkrOpenFacts* facts, WkrOpenPlan* plan,
                                                 WkrMessage* message);

/* A file the library did not recognise and its size query counts as text (the caller asks only
 * for such a one): refused (WKR_REFUSED, WKR_OPEN_NOT_WAVEFORM: "not a waveform file of any
 * known format") when its first bytes hold a NUL (plan->binary). WKR_OK otherwise,
 * WKR_E_ARGUMENT for a null pointer. */
WAVERULES_API int32_t WAVERULES_CALL wkrCheckTextOpen(const WkrOpenPlan* plan, WkrMessage* message);

/* A clock the file library read: one that is not a finite positive rate (a damaged header, an
 * older writer's "inf") is taken as absent, with a warning: *taken receives the clock to use
 * (WKR_DEFAULT_CLOCK then). Returns WKR_OK, or WKR_E_ARGUMENT for a null pointer. */
WAVERULES_API int32_t WAVERULES_CALL wkrCheckClock(double clock, double* taken,
                                                   WkrMessage* messages, int32_t capacity,
                                                   int32_t* messageCount);

/* Where the samples of a MAGIC file end, from its first bytes (WKR_MAGIC_HEAD_BYTES): past the
 * '#', its digit count and the byte count those digits give. *end is -1 when the head holds no
 * block header. WKR_OK, or WKR_E_ARGUMENT for a null pointer. */
WAVERULES_API int32_t WAVERULES_CALL wkrMagicSamplesEnd(const char* head, int64_t length,
                                                        int64_t* end);

/* What a MAGIC file's trailer gave. */
typedef struct WkrTrailerResult {
    double clock;   /* the clock to take */
    int32_t absent; /* the file holds no clock: the clock is the default */
    int32_t reserved;
} WkrTrailerResult;

/* Says what the file library made of the bytes after a MAGIC file's samples: `tail` holds up to
 * WKR_TRAILER_BYTES of them (read from `samplesEnd`, from wkrMagicSamplesEnd), `fileSize` is the
 * file's size and `clock` the clock the library read. A file that ends before its samples do, a
 * tail that is no trailer and a trailer cut short or damaged are warned about with the clock
 * taken; a trailer clock that is not a rate is taken as absent. No tail: no trailer, no clock.
 * WKR_OK, or WKR_E_ARGUMENT for a null pointer or a negative length. */
WAVERULES_API int32_t WAVERULES_CALL wkrCheckMagicTrailer(const char* tail, int64_t tailLength,
                                                          int64_t fileSize, int64_t samplesEnd,
                                                          double clock, WkrTrailerResult* result,
                                                          WkrMessage* messages, int32_t capacity,
                                                          int32_t* messageCount);

/* The sample interval of a preamble record, from its first bytes (WKR_PREAMBLE_BYTES): the first
 * finite positive number after an XIN or XINCR key (at the start or after ';' or ':', and a
 * space) before the curve (":CURV"). *interval is 0 without one. WKR_OK, or WKR_E_ARGUMENT. */
WAVERULES_API int32_t WAVERULES_CALL wkrPreambleInterval(const char* head, int64_t length,
                                                         double* interval);

/* Integer codes of `bits` bits read as samples: codes above 2 x full or below 0 read as values
 * beyond -1..+1, most likely codes of more bits than the file was read with (a warning with the
 * count and the largest magnitude; NaN is not counted). WKR_OK, or WKR_E_ARGUMENT for a null
 * pointer with a count above 0, a count below 0 or bits outside WKR_BITS_MIN..WKR_BITS_MAX. */
WAVERULES_API int32_t WAVERULES_CALL wkrCheckCodes(const double* samples, int64_t count,
                                                   int32_t bits, WkrMessage* messages,
                                                   int32_t capacity, int32_t* messageCount);

/* Refuses, before anything is allocated, a point count a file of `fileSize` bytes in `format`
 * (the load's format name: "magic2000", "fg", "legacy", "csv", ...) cannot hold: a count below
 * 0 (WKR_OPEN_COUNT_UNKNOWN) or more points than the bytes after the format's fixed header, since
 * every point takes at least one (WKR_OPEN_COUNT_TOO_LARGE). A file merely cut short passes: the
 * load reads what it holds and says so. WKR_OK when it fits, WKR_E_ARGUMENT for a null
 * pointer. */
WAVERULES_API int32_t WAVERULES_CALL wkrCheckCountFits(const char* format, int64_t count,
                                                       int64_t fileSize, WkrMessage* message);

/* Refuses (WKR_OPEN_MEMORY) `points` of `bytesPerPoint` bytes each when they need more than the
 * machine has (`available` bytes; 0 or less: unknown, nothing refused): "N points needs X GiB,
 * more than this machine has (Y GiB)". WKR_OK when they fit, WKR_E_ARGUMENT for a null
 * pointer. */
WAVERULES_API int32_t WAVERULES_CALL wkrCheckMemory(int64_t points, int64_t bytesPerPoint,
                                                    double available, WkrMessage* message);

#ifdef __cplusplus
}
#endif

#endif /* WAVEKIT_WAVERULES_H */
