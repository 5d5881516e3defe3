// The POSIX side of the test helpers that touch the system.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "test_support.h"

namespace wavio::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/wavio-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    dir_ = buf.data();
}

int openDescriptorCount() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
    return n - 1;  // the directory stream's own descriptor
}

std::string fullDevicePath() {
    return "/dev/full";
}

// Reading this process's memory file at offset 0 fails with an I/O error.
std::string readErrorPath() {
    return "/proc/self/mem";
}

bool haveFileSizeLimit() {
    return true;
}

int runWithFileSizeLimit(unsigned long limit, const std::function<int()>& fn) {
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        _exit(fn() & 0xFF);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return 1000;
    return static_cast<int8_t>(WEXITSTATUS(status));
}

}  // namespace wavio::test
