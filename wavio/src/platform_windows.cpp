// Windows side of the platform layer: the C runtime's descriptor calls in binary mode (a
// text-mode descriptor would turn LF into CR LF and end reads at a 0x1A byte), the file identity
// from the file's handle, and USER32's message box.
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/scope_state.h"
#include "platform.h"

namespace wavio::detail::platform {

int openFile(const char* path, File::Mode mode) {
    int flags = _O_BINARY | _O_NOINHERIT;
    switch (mode) {
        case File::Mode::Read:
            flags |= _O_RDONLY;
            break;
        case File::Mode::Write:
            flags |= _O_WRONLY | _O_CREAT | _O_TRUNC;
            break;
        case File::Mode::WriteNew:
            flags |= _O_WRONLY | _O_CREAT | _O_EXCL;
            break;
        case File::Mode::ReadWrite:
            flags |= _O_RDWR | _O_CREAT | _O_TRUNC;
            break;
    }
    int fd = ::_open(path, flags, _S_IREAD | _S_IWRITE);
    if (fd < 0) return -1;
    struct _stat64 st;
    if (mode == File::Mode::Read && ::_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFDIR)) {
        ::_close(fd);  // no file to read
        return -1;
    }
    return fd;
}

bool closeFile(int fd) {
    return ::_close(fd) == 0;
}

// The runtime's calls take an unsigned int count: larger requests go in pieces.
namespace {
constexpr std::size_t kMaxChunk = 1u << 30;
}

long readFile(int fd, void* dst, std::size_t n) {
    if (n > kMaxChunk) n = kMaxChunk;
    return static_cast<long>(::_read(fd, dst, static_cast<unsigned>(n)));
}

long writeFile(int fd, const void* src, std::size_t n) {
    if (n > kMaxChunk) n = kMaxChunk;
    return static_cast<long>(::_write(fd, src, static_cast<unsigned>(n)));
}

// ReadFile with an offset on a handle opened for synchronous I/O also moves the handle's
// position: File puts it back before its next sequential read or write.
const bool kPositionalReadMovesPosition = true;

long readFileAt(int fd, int64_t offset, void* dst, std::size_t n) {
    const intptr_t h = ::_get_osfhandle(fd);
    if (h == -1 || offset < 0) return -1;
    if (n > kMaxChunk) n = kMaxChunk;
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xffffffffu);
    ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD got = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(h), dst, static_cast<DWORD>(n), &got, &ov))
        return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return static_cast<long>(got);
}

int64_t fileSize(int fd) {
    struct _stat64 st;
    if (::_fstat64(fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t seekFile(int fd, int64_t offset, int whence) {
    return ::_lseeki64(fd, offset, whence);
}

// The Windows file identity: volume serial number, file index, size and last-write time (100 ns
// units since 1601, split into seconds and nanoseconds).
bool fileIdentity(int fd, FileIdentity* out) {
    if (fd < 0) return false;
    intptr_t h = ::_get_osfhandle(fd);
    if (h == -1) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(reinterpret_cast<HANDLE>(h), &info)) return false;
    out->device = info.dwVolumeSerialNumber;
    out->inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    out->size =
        static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    const uint64_t t = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                       info.ftLastWriteTime.dwLowDateTime;
    out->mtimeSec = static_cast<int64_t>(t / 10000000u);
    out->mtimeNsec = static_cast<int64_t>(t % 10000000u) * 100;
    return true;
}

void* allocAligned(std::size_t align, std::size_t size) {
    return ::_aligned_malloc(size, align);
}

void freeAligned(void* p) {
    ::_aligned_free(p);
}

void systemMessageBox(const char* text, const char* caption) {
    ::MessageBoxA(nullptr, text, caption, MB_OK);
}

// mingw-w64's strtod (its static gdtoa conversion, not the runtime DLL's): correctly rounded and
// reads hexadecimal forms, but takes the decimal point of the runtime's current locale, which a
// host may have set. Where that is not '.', the number is converted from a copy with the
// locale's point in place of '.' (and the locale's own character made inert).
double strtodC(const char* text, char** end) {
    const char* point = std::localeconv()->decimal_point;
    if (point == nullptr || point[0] == '\0' || point[1] != '\0' || point[0] == '.')
        return std::strtod(text, end);
    std::string copy(text);
    for (char& c : copy) {
        if (c == point[0]) {
            c = '\x7f';
        } else if (c == '.') {
            c = point[0];
            break;
        }
    }
    char* stop = nullptr;
    const double v = std::strtod(copy.c_str(), &stop);
    if (end) *end = const_cast<char*>(text) + (stop - copy.c_str());
    return v;
}

}  // namespace wavio::detail::platform
