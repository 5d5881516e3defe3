// The operating-system layer of wavio: descriptors, file identity, the aligned buffer, the
// message box and the C-locale number conversion. platform_posix.cpp and platform_windows.cpp
// implement it; CMake compiles the one for the target. Nothing else in the library includes a
// system header for these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_io.h"

namespace wavio::detail {
struct FileIdentity;
}

namespace wavio::detail::platform {

// Opens path in binary mode, not inherited by child processes. New files get read and write
// permission for their owner (0666 less the umask on POSIX). WriteNew fails when the file
// exists. A directory is refused. Returns the descriptor, or -1.
int openFile(const char* path, File::Mode mode);
bool closeFile(int fd);
// Bytes read or written (0 at the end of a read), -1 on an error; interrupted calls are retried.
long readFile(int fd, void* dst, std::size_t n);
long writeFile(int fd, const void* src, std::size_t n);
// Up to n bytes at offset without regard to the descriptor's position, -1 on an error; safe to
// call from several threads at once. Where kPositionalReadMovesPosition is true the call moves
// the descriptor's position as well (File puts it back before its next sequential call).
long readFileAt(int fd, int64_t offset, void* dst, std::size_t n);
// The size of the open file, or -1.
int64_t fileSize(int fd);
extern const bool kPositionalReadMovesPosition;

// whence is SEEK_SET, SEEK_CUR or SEEK_END. The new position, or -1.
int64_t seekFile(int fd, int64_t offset, int whence);

// What tells two opens of the same file apart from a replaced or rewritten one: device and file
// number, size and modification time. False when the system cannot say.
bool fileIdentity(int fd, FileIdentity* out);

// size bytes aligned to align (a power of two); nullptr when memory is short.
void* allocAligned(std::size_t align, std::size_t size);
void freeAligned(void* p);

// The system's own message for the case that no host handler is installed.
void systemMessageBox(const char* text, const char* caption);

// strtod in the C locale whatever the process locale is.
double strtodC(const char* text, char** end);

}  // namespace wavio::detail::platform
