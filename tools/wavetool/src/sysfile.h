// The two file operations that differ between the systems the tool runs on.
#pragma once

#include <string>

namespace wavetool {

// Creates a new, private directory from a template ending in "XXXXXX" (replaced in place).
// False with errno set when none could be made.
bool makeTempDir(std::string& tmpl);

// Renames from over to, replacing an existing to. False with errno set on failure.
bool replaceFile(const std::string& from, const std::string& to);

// Standard input and output carry bytes unchanged (no CR LF translation on Windows), so that
// piped files and the printed text are the same as on Linux.
void binaryStdio();

}  // namespace wavetool
