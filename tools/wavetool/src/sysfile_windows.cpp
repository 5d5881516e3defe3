#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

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

}  // namespace wavetool
