// The file and system operations that differ between the systems the tool runs on:
// sysfile_posix.cpp (Linux, WebAssembly) and sysfile_windows.cpp implement them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace wavetool {

// The folder part of a path ("." for a bare name), as the layer and its callers split paths.
inline std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates a new, private directory from a template ending in "XXXXXX" (replaced in place).
// False with errno set when none could be made.
bool makeTempDir(std::string& tmpl);

// Renames from over to, replacing an existing to. False with errno set on failure.
bool replaceFile(const std::string& from, const std::string& to);

// Standard input and output carry bytes unchanged (no CR LF translation on Windows), so that
// piped files and the printed text are the same as on Linux.
void binaryStdio();

// What a path names, following symbolic links.
enum class PathKind { Missing, Regular, Directory, Stream, Other };
// Stream: a FIFO or a device, which is written through rather than replaced. mode gets the
// permission bits of a regular file.
PathKind pathKind(const std::string& path, unsigned* mode);

// The file a chain of symbolic links ends at (which need not exist yet); the path itself where
// the system has no links.
std::string followLinks(std::string path);
// The name a symbolic link holds (made absolute against the link's folder); empty when path is
// no link, and always where the system has none.
std::string linkTarget(const std::string& path);
// The absolute, link-free name of an existing file, or path when it cannot be found.
std::string realPath(const std::string& path);
// Gives a file the permission bits pathKind reported for the one it replaces.
void setMode(const std::string& path, unsigned mode);

// The folder for temporary files.
std::string tempFolder();

// Descriptors in binary mode, not inherited by child processes; -1 with errno set on failure.
int openForReading(const std::string& path);
int openForWriting(const std::string& path);     // an existing file or stream, not truncated
int createPrivateFile(const std::string& path);  // new only, owner read and write

// The memory a job may use at most (physical memory and swap), 0 when the system cannot say.
double memoryBytes();

// Fills out with bytes from the system's random source; false when there is none.
bool systemRandom(void* out, std::size_t n);

// Every catchable signal whose default action ends the process: the owner of a temporary file
// removes it on them first (temp_file.h). At most kMaxEndingSignals of them.
inline constexpr std::size_t kMaxEndingSignals = 16;
std::span<const int> endingSignals();
// The signal a write to a closed pipe raises, ignored while a temporary file lives so that the
// write fails and is reported; 0 where the system has none.
int brokenPipeSignal();

}  // namespace wavetool
