// The Windows side of the test helpers that touch the system. The suites run under wine, whose
// drive Z: is the Linux root: the Linux devices that make writes and reads fail are reached
// through it. On Windows proper those paths do not exist and the tests that need them skip.
#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "test_support.h"

namespace wavio::test {

TempDir::TempDir() {
    char base[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof base, base);
    std::string root = n > 0 && n < sizeof base ? std::string(base, n) : std::string(".\\");
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        std::string candidate = root + "wavio-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(GetTickCount() + attempt);
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            dir_ = candidate;
            return;
        }
    }
    ADD_FAILURE() << "no temporary directory could be created";
}

// The C runtime's descriptor table: every descriptor that maps to an OS handle is open.
int openDescriptorCount() {
    int n = 0;
    for (int fd = 0; fd < 2048; ++fd)
        if (_get_osfhandle(fd) != -1) ++n;
    return n;
}

namespace {
bool underWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::string throughWine(const char* linuxPath, const char* what) {
    if (underWine()) return std::string("Z:") + linuxPath;
    ADD_FAILURE() << "no " << what << " on this system (the suite runs under wine)";
    return "";
}
}  // namespace

std::string fullDevicePath() {
    return throughWine("\\dev\\full", "device that refuses writes");
}

std::string readErrorPath() {
    return throughWine("\\proc\\self\\mem", "file that fails reads");
}

// Windows limits no file sizes per process.
bool haveFileSizeLimit() {
    return false;
}

int runWithFileSizeLimit(unsigned long, const std::function<int()>&) {
    return 1000;
}

}  // namespace wavio::test
