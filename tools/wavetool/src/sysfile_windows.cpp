#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "sysfile.h"

namespace wavetool {

bool makeTempDir(std::string& tmpl) {
    const std::size_t at = tmpl.size() - 6;
    unsigned seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        unsigned v = seed + static_cast<unsigned>(attempt) * 7919u;
        for (std::size_t i = 0; i < 6; ++i, v /= 36)
            tmpl[at + i] = "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36];
        if (::_mkdir(tmpl.c_str()) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// rename() refuses an existing target here.
bool replaceFile(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}

void binaryStdio() {
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

PathKind pathKind(const std::string& path, unsigned* mode) {
    struct _stat64 st {};
    if (::_stat64(path.c_str(), &st) != 0) {
        // Device names (NUL, CON) have no file behind them.
        return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES ? PathKind::Missing
                                                                           : PathKind::Other;
    }
    if (st.st_mode & _S_IFDIR) return PathKind::Directory;
    if (st.st_mode & _S_IFCHR) return PathKind::Stream;
    if (!(st.st_mode & _S_IFREG)) return PathKind::Other;
    if (mode) *mode = static_cast<unsigned>(st.st_mode & (_S_IREAD | _S_IWRITE));
    return PathKind::Regular;
}

// Symbolic links are rare on Windows and followed by the system when the file is replaced.
std::string followLinks(std::string path) {
    return path;
}

std::string linkTarget(const std::string&) {
    return {};
}

// The name as given: the temporary file goes into the folder it names, and the replace follows
// no links here.
std::string realPath(const std::string& path) {
    return path;
}

void setMode(const std::string& path, unsigned mode) {
    ::_chmod(path.c_str(), static_cast<int>(mode));
}

std::string tempFolder() {
    char buf[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof buf, buf);
    if (n == 0 || n > sizeof buf) return ".";
    std::string dir(buf, n);
    while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    return dir;
}

int openForReading(const std::string& path) {
    return ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int openForWriting(const std::string& path) {
    return ::_open(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

int createPrivateFile(const std::string& path) {
    return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
}

double memoryBytes() {
    MEMORYSTATUSEX ms{};
    ms.dwLength = sizeof ms;
    if (!GlobalMemoryStatusEx(&ms)) return 0;
    return static_cast<double>(ms.ullTotalPageFile);  // physical memory plus the page file
}

// The system's random source (advapi32's RtlGenRandom), looked up at run time so the tool
// links nothing beyond the system DLLs it already uses.
bool systemRandom(void* out, std::size_t n) {
    using GenRandom = BOOLEAN(WINAPI*)(PVOID, ULONG);
    static const auto fn = reinterpret_cast<GenRandom>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("advapi32.dll"), "SystemFunction036")));
    return fn != nullptr && fn(out, static_cast<ULONG>(n)) != FALSE;
}

// Only these two of the signals that end a process reach a console program here (Ctrl+C and
// termination); a write to a closed pipe raises none.
namespace {
constexpr int kEndingSignals[] = {SIGINT, SIGTERM};
}  // namespace

std::span<const int> endingSignals() {
    return kEndingSignals;
}

int brokenPipeSignal() {
    return 0;
}

}  // namespace wavetool
