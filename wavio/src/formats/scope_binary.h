// Oscilloscope binary record (":WFM#001" / ":WFM#002"): the reader's internal interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../byte_io.h"
#include "../export.h"

namespace wavio::formats {

inline constexpr std::size_t kWfmStaticInfoSize = 78;
inline constexpr std::size_t kWfmHeaderSizeV1 = 742;
inline constexpr std::size_t kWfmHeaderSizeV2 = 744;

// Copies length bytes; reversed when the record's byte order (fileLittleEndian) differs from
// the host's, so a field of the file becomes a host value.
void copyInFileOrder(void* destination, const void* source, std::size_t length);

// Reads the 78 bytes at offset 0 into the module's WfmStaticInfo and sets fileLittleEndian from
// the mark. 0; 4 when the mark or the version text is short; 12 for an unknown mark or a short
// rest.
int readWfmStaticInfo(detail::File& file);

// Reads the header of the given layout (1 or 2) from the current position in one read and
// stores it as the module's header of that layout. 0, or 12 when short (record unchanged).
int readWfmHeader(detail::File& file, int version);

// The header layout a record is written in: 2 for exactly ":WFM#002", 1 otherwise.
int wfmLayoutOf(const char versionText[8]);

// Load type 7: pointCount and samples[0..pointCount-1]. 0, 2 or 11.
int32_t loadScopeWfm(const char* path, WfmInfo* info, double* samples, int32_t* marker1,
                     int32_t* marker2);

}  // namespace wavio::formats
