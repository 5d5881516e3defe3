/*
 * Implements the system layer with thin wrappers over POSIX and Linux calls, keeping no state
 * between them. Failures come back as false, -1, 0, an empty string or the unchanged path, and
 * errno stays as the system call left it where the header promises it. The exception is
 * followLinks, which steps through linkTarget and ends the job when a chain of links is too long.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli.h"
#include "sysfile.h"

namespace wavetool {

bool makeTempDir(std::string& tmpl) {
    // mkdtemp writes the chosen name into its argument, so it gets a writable, NUL-terminated
    // copy; tmpl changes only on success.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return false;
    tmpl = buf.data();
    return true;
}

bool replaceFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void binaryStdio() {}

PathKind pathKind(const std::string& path, unsigned* mode) {
    struct stat st {};
    // stat follows links, so a dangling link counts as Missing, as does a path in a folder that
    // may not be searched; mode is then left untouched.
    if (::stat(path.c_str(), &st) != 0) return PathKind::Missing;
    if (S_ISDIR(st.st_mode)) return PathKind::Directory;
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return PathKind::Stream;
    if (!S_ISREG(st.st_mode)) return PathKind::Other;
    if (mode) *mode = static_cast<unsigned>(st.st_mode & 07777);
    return PathKind::Regular;
}

std::string linkTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
    if (n <= 0) return {};
    std::string target(buf.data(), static_cast<std::size_t>(n));
    // A relative target counts from the link's own folder: d/link holding x gives d/x.
    return target[0] == '/' ? target : folderOf(path) + "/" + target;
}

std::string followLinks(std::string path) {
    // The limit ends a cycle such as a to b to a, which would otherwise loop forever.
    for (int hops = 0; hops < 40; ++hops) {
        std::string next = linkTarget(path);
        if (next.empty()) return path;
        path = std::move(next);
    }
    jobError(path + ": " + std::strerror(ELOOP));
}

std::string realPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    std::string out = real ? real : path;
    std::free(real);
    return out;
}

void setMode(const std::string& path, unsigned mode) {
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::string tempFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

int openForReading(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

int openForWriting(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
}

int createPrivateFile(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

double memoryBytes() {
    struct sysinfo si {};
    if (::sysinfo(&si) != 0) return 0;
    // Both totals are in units of mem_unit bytes; multiplying as doubles avoids integer overflow.
    return (static_cast<double>(si.totalram) + static_cast<double>(si.totalswap)) *
           static_cast<double>(si.mem_unit);
}

bool systemRandom(void* out, std::size_t n) {
    // getrandom may deliver fewer bytes than asked for; a short count is reported as failure.
    return ::getrandom(out, n, 0) == static_cast<ssize_t>(n);
}

namespace {
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGXFSZ, SIGXCPU,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2};
static_assert(std::size(kEndingSignals) <= kMaxEndingSignals);
}  // namespace

std::span<const int> endingSignals() {
    return kEndingSignals;
}

int brokenPipeSignal() {
    return SIGPIPE;
}

}  // namespace wavetool
