// The one table of formats. Every format unit exposes free functions in wavio::formats; the
// dispatchers in frame.cpp and the tool's listings read the rows of kFormats.
#pragma once

#include <cstdint>

#include "byte_io.h"
#include "export.h"

namespace wavio::formats {

// Loaders get the load type code they were called with, savers the save type code.
using LoadFn = int32_t (*)(int32_t type, const char* path, WfmInfo* info, double* samples,
                           int32_t* marker1, int32_t* marker2, int32_t skipLines);
using SaveFn = int32_t (*)(int32_t type, const char* path, const WfmInfo* info,
                           const double* samples, const int32_t* marker1, const int32_t* marker2);

struct FormatRow {
    const char* name;         // short name for tools ("text", "magic1000", ...)
    const char* description;  // one line for listings
    int32_t kind;             // detection kind, or kNone
    int32_t loadType;         // load type code, or kNone
    int32_t countLoadType;    // count-and-clock load type code, or kNone
    int32_t saveType;         // save type code of arbSaveWfmData, or kNone
    LoadFn load;
    LoadFn loadCount;
    SaveFn save;
};

inline constexpr int32_t kNone = -1000;

// ---- text_formats.cpp: load and save types 0 and 1 ------------------------------------------
int32_t loadText(int32_t type, const char* path, WfmInfo* info, double* samples, int32_t* marker1,
                 int32_t* marker2, int32_t skipLines);
int32_t saveText(int32_t type, const char* path, const WfmInfo* info, const double* samples,
                 const int32_t* marker1, const int32_t* marker2);
// Rewrites a line in place: everything that is not part of a number becomes a blank.
void cleanNumberText(char* text);

// ---- magic_formats.cpp: types 2, 3, 5 and 102, 103, 105 ------------------------------------
int32_t loadMagic(int32_t type, const char* path, WfmInfo* info, double* samples,
                  int32_t* marker1, int32_t* marker2, int32_t skipLines);
int32_t loadMagicCount(int32_t type, const char* path, WfmInfo* info, double* samples,
                       int32_t* marker1, int32_t* marker2, int32_t skipLines);
int32_t saveMagic(int32_t type, const char* path, const WfmInfo* info, const double* samples,
                  const int32_t* marker1, const int32_t* marker2);
// First match of pattern in block (single forward scan, no backtracking), or -1.
long findBytes(const unsigned char* block, long length, const char* pattern, long m);

// ---- legacy12_format.cpp: load type 6 ---------------------------------------------------------
int32_t loadLegacy12(int32_t type, const char* path, WfmInfo* info, double* samples,
                     int32_t* marker1, int32_t* marker2, int32_t skipLines);

// ---- fgen_format.cpp: load type 9 -------------------------------------------------------------
int32_t loadFgen(int32_t type, const char* path, WfmInfo* info, double* samples, int32_t* marker1,
                 int32_t* marker2, int32_t skipLines);

// ---- scope_binary.cpp: load type 7 ------------------------------------------------------------
int32_t loadScopeBinary(int32_t type, const char* path, WfmInfo* info, double* samples,
                        int32_t* marker1, int32_t* marker2, int32_t skipLines);
// Size query branch. Called with the file open in binary mode after the 8 bytes at offset 2
// began with ":WFM#". Returns true when the record is accepted (type 7; *count set to the
// header's point count, or left at -1 when the header cannot be read); false when the query
// must move on to the preamble test.
bool scopeBinarySize(detail::File& file, const char* path, int32_t* count);

// ---- scope_preamble.cpp: load type 10 ---------------------------------------------------------
int32_t loadScopePreamble(int32_t type, const char* path, WfmInfo* info, double* samples,
                          int32_t* marker1, int32_t* marker2, int32_t skipLines);
// Size query branch. Called with the file open in binary mode after the first 8 bytes began with
// ":WFMPRE". Parses the preamble into module state; on success sets *count. Returns false only
// when the reader is not built in (the query then moves on as if there were no match).
bool scopePreambleSize(detail::File& file, const char* path, int32_t* count);

// ---- frame.cpp: shared helpers ---------------------------------------------------------------
// The identification test: true when the open file carries id at one of its four places.
bool checkFileId(detail::File& file, const char* id);
// Called by every save before it writes path: the caller now knows what the file holds, so a
// count taken of it before no longer binds its loads.
void forgetCountOf(const char* path);

// ---- the table -------------------------------------------------------------------------------
extern const FormatRow kFormats[];
extern const int kFormatCount;

const FormatRow* findByLoadType(int32_t type);
const FormatRow* findBySaveType(int32_t type);
const FormatRow* findByKind(int32_t kind);
const FormatRow* findByName(const char* name);

}  // namespace wavio::formats
