/* wavio: waveform file detection, sizing, loading and saving.
 *
 * Calling order for one file: arbCheckFileFormat (which also records the oscilloscope binary
 * record's version), then arbLoadWfmDataSize or, for MAGIC files, a count-and-clock load type
 * (102, 103, 105), then allocate pointCount samples and markers, store the count in WfmInfo and
 * call arbLoadWfmData. Every export opens the named file, does its whole job and closes it.
 * The library keeps a few module values between calls: call it from one thread at a time.
 */
#ifndef WAVEKIT_WAVIO_H
#define WAVEKIT_WAVIO_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(WAVIO_BUILDING)
#define WAVIO_API __declspec(dllexport)
#else
#define WAVIO_API __declspec(dllimport)
#endif
#define WAVIO_CALL __stdcall
#else
#define WAVIO_API __attribute__((visibility("default")))
#define WAVIO_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Waveform descriptor shared by every load and save export. Packed: the clock follows the
 * 4-byte count directly (offset 4), the record is 16 bytes. */
#pragma pack(push, 1)
typedef struct WfmInfo {
    int32_t pointCount; /* points to read or write; written by some loaders */
    double clock;       /* sample clock in samples per second */
    int32_t sampleBits; /* bit count of the integer text format (type 1) */
} WfmInfo;
#pragma pack(pop)

/* Load type codes (first argument of arbLoadWfmData). */
enum {
    WAVIO_LOAD_TEXT_FLOAT = 0,
    WAVIO_LOAD_TEXT_INT = 1,
    WAVIO_LOAD_MAGIC1000 = 2,
    WAVIO_LOAD_MAGIC2000 = 3,
    WAVIO_LOAD_MAGIC2003 = 5,
    WAVIO_LOAD_LEGACY12 = 6,
    WAVIO_LOAD_SCOPE_BINARY = 7,
    WAVIO_LOAD_FGEN = 9,
    WAVIO_LOAD_SCOPE_PREAMBLE = 10,
    WAVIO_LOAD_MAGIC1000_COUNT = 102,
    WAVIO_LOAD_MAGIC2000_COUNT = 103,
    WAVIO_LOAD_MAGIC2003_COUNT = 105
};

/* Save type codes (first argument of arbSaveWfmData). Type 6 is accepted and writes nothing:
 * the legacy format is saved through arbSave6200WfmData. */
enum {
    WAVIO_SAVE_TEXT_FLOAT = 0,
    WAVIO_SAVE_TEXT_INT = 1,
    WAVIO_SAVE_MAGIC1000 = 2,
    WAVIO_SAVE_MAGIC2000 = 3,
    WAVIO_SAVE_MAGIC2003 = 5,
    WAVIO_SAVE_LEGACY12_NOOP = 6
};

/* Detection kinds (what arbCheckFileFormat reports). */
enum {
    WAVIO_KIND_UNKNOWN = -1,
    WAVIO_KIND_TEXT_CLOCK = 0, /* text file beginning with "#CLOCK": load type 0 or 1 */
    WAVIO_KIND_MAGIC1000 = 1,  /* load type 2 */
    WAVIO_KIND_MAGIC2000 = 2,  /* load type 3 */
    WAVIO_KIND_MAGIC2003 = 3,  /* load type 5 */
    WAVIO_KIND_LEGACY12 = 6,
    WAVIO_KIND_SCOPE_BINARY = 7,
    WAVIO_KIND_TEXT_DATA = 8, /* text file beginning with "Data": counted as text, 2 header lines */
    WAVIO_KIND_FGEN = 9,
    WAVIO_KIND_SCOPE_PREAMBLE = 10
};

/* Result codes. */
enum {
    WAVIO_OK = 0,
    WAVIO_ERR_OPEN = 2,         /* cannot open or create the file */
    WAVIO_ERR_EOF = 3,          /* end of file before all points */
    WAVIO_ERR_READ = 4,         /* read failure or broken MAGIC byte-count header */
    WAVIO_ERR_WRITE = 5,        /* write failure (arbSaveWfmData) */
    WAVIO_ERR_UNKNOWN_TYPE = 10, /* unknown load or save type; also type 1 with sampleBits
                                    outside 2..32 */
    WAVIO_ERR_NOT_FORMAT = 11,  /* file lacks the identification of the requested format */
    WAVIO_ERR_RECORD = 12,      /* oscilloscope binary record header cannot be read */
    WAVIO_ERR_INSTRUMENT = -1   /* instrument savers; preamble loads; broken MAGIC size header */
};

/* Detects the format by content. Writes the kind; 0, or 2 when the file cannot be opened
 * (kind untouched). */
WAVIO_API int32_t WAVIO_CALL arbCheckFileFormat(const char* path, int32_t* kind);

/* Decides the load type by content and counts the points; never reads samples. type and count
 * start at -1. Returns 0, 2, 4 or -1. */
WAVIO_API int32_t WAVIO_CALL arbLoadWfmDataSize(int32_t* type, const char* path, int32_t* count);

/* Loads a file of the given load type into the caller's arrays (pointCount of them, or what the
 * format's count says). Always stores 1.0e8 into info->clock first; the format may then replace
 * it. skipLines is used by the text types only. */
WAVIO_API int32_t WAVIO_CALL arbLoadWfmData(int32_t type, const char* path, WfmInfo* info,
                                            double* samples, int32_t* marker1, int32_t* marker2,
                                            int32_t skipLines);

/* Saves info->pointCount points as save type 0, 1, 2, 3 or 5. Returns 0, 2, 5 or 10. */
WAVIO_API int32_t WAVIO_CALL arbSaveWfmData(int32_t type, const char* path, WfmInfo* info,
                                            double* samples, int32_t* marker1, int32_t* marker2);

/* Function-generator format. Fills codes[0..pointCount-1] with the 14-bit codes. 0 or -1. */
WAVIO_API int32_t WAVIO_CALL arbSave7100WfmData(const char* path, WfmInfo* info, double* samples,
                                                uint16_t* codes);

/* Legacy 12-bit format from samples and markers. 0 or -1. */
WAVIO_API int32_t WAVIO_CALL arbSave6200WfmData(double valueA, double valueB, const char* path,
                                                WfmInfo* info, double* samples, int32_t* marker1,
                                                int32_t* marker2);

/* Legacy 12-bit format from raw words: the low 16 bits of each of count 32-bit elements are
 * written as they lie in memory. The three reserved arguments are not read. 0 or -1. */
WAVIO_API int32_t WAVIO_CALL arbSaveR6200ToR6200(int32_t reserved0, const char* path,
                                                 uint32_t* words, double clock, double valueA,
                                                 double valueB, double valueC, int32_t count,
                                                 int32_t reserved1, int32_t reserved2);

/* Oscilloscope CSV import: size query then load with the same layout and options. */
WAVIO_API int32_t WAVIO_CALL arbLoadCSVDataSize(int32_t* csvLayout, const char* path,
                                                WfmInfo* info, int32_t markerColumns,
                                                int32_t skipLines, int32_t firstColumn);
WAVIO_API int32_t WAVIO_CALL arbLoadCSVData(int32_t csvLayout, const char* path, WfmInfo* info,
                                            double* samples, int32_t* marker1, int32_t* marker2,
                                            int32_t markerColumns, int32_t skipLines,
                                            int32_t firstColumn);

/* Stores the IEEE-754 single-precision bit pattern of value, least significant byte first. */
WAVIO_API void WAVIO_CALL float2int(float value, unsigned char* bytes);

/* The one message the library shows: "Error: Data Write" with the caption "DUMP", once per byte
 * of a legacy or function-generator header that could not be written. A GUI host installs a
 * handler that shows a modal box with an OK button; with no handler (or after NULL) the library
 * writes one line "DUMP: Error: Data Write" to standard error. */
typedef void (*WavioMessageBoxHandler)(const char* text, const char* caption);
WAVIO_API void WAVIO_CALL arbSetMessageBoxHandler(WavioMessageBoxHandler handler);

/* Sets how many threads the loaders and savers may use in this process: 0 = every processor the process may
 * run on (its affinity mask), 1 = the calling thread only, n > 1 = at most n threads. A negative n
 * changes nothing (a query). Returns the previous setting; the initial setting is 0. Results are
 * identical to the bit at every setting; small jobs always run on the calling thread. */
WAVIO_API int32_t WAVIO_CALL arbSetFileThreads(int32_t n);

#ifdef __cplusplus
}
#endif

#endif /* WAVEKIT_WAVIO_H */
