// POSIX side of the platform layer.
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "formats/scope_state.h"
#include "platform.h"

namespace wavio::detail::platform {

int openFile(const char* path, File::Mode mode) {
    // The close-on-exec flag is set by the open itself, so a fork and exec in another thread
    // cannot slip in before it.
    int flags = O_CLOEXEC;
    switch (mode) {
        case File::Mode::Read:
            flags |= O_RDONLY;
            break;
        case File::Mode::Write:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case File::Mode::WriteNew:
            // O_EXCL with O_CREAT makes the existence test and the creation one step; an existing
            // path, even a dangling symbolic link, fails.
            flags |= O_WRONLY | O_CREAT | O_EXCL;
            break;
        case File::Mode::ReadWrite:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
    }
    int fd;
    do {
        fd = ::open(path, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    // Only Read needs this test: open itself refuses a directory for the writing modes. If fstat
    // fails, the descriptor is still returned.
    if (mode == File::Mode::Read && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);  // a directory opens here but is no file to read
        return -1;
    }
    return fd;
}

bool closeFile(int fd) {
    // Not retried on EINTR as the reads and writes are: the descriptor may already be released,
    // and a second close could hit one just given to another thread.
    return ::close(fd) == 0;
}

long readFile(int fd, void* dst, std::size_t n) {
    ssize_t r;
    do {
        // A short count is passed on as it is; a call is repeated only when it was interrupted
        // before any byte moved.
        r = ::read(fd, dst, n);
    } while (r < 0 && errno == EINTR);
    return static_cast<long>(r);
}

long writeFile(int fd, const void* src, std::size_t n) {
    ssize_t w;
    do {
        w = ::write(fd, src, n);
    } while (w < 0 && errno == EINTR);
    return static_cast<long>(w);
}

const bool kPositionalReadMovesPosition = false;

long readFileAt(int fd, int64_t offset, void* dst, std::size_t n) {
    ssize_t r;
    do {
        // pread takes its own offset and leaves the descriptor's position alone, which is what the
        // constant above reports.
        r = ::pread(fd, dst, n, static_cast<off_t>(offset));
    } while (r < 0 && errno == EINTR);
    return static_cast<long>(r);
}

int64_t fileSize(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t seekFile(int fd, int64_t offset, int whence) {
    return static_cast<int64_t>(::lseek(fd, static_cast<off_t>(offset), whence));
}

bool fileIdentity(int fd, FileIdentity* out) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    out->device = static_cast<uint64_t>(st.st_dev);
    out->inode = static_cast<uint64_t>(st.st_ino);
    out->size = static_cast<int64_t>(st.st_size);
    out->mtimeSec = static_cast<int64_t>(st.st_mtim.tv_sec);
    out->mtimeNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
    return true;
}

void* allocAligned(std::size_t align, std::size_t size) {
    return std::aligned_alloc(align, size);
}

void freeAligned(void* p) {
    std::free(p);
}

// No system message box here: the text goes to standard error.
void systemMessageBox(const char* text, const char* caption) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

double strtodC(const char* text, char** end) {
    // Created on the first call and kept for the life of the process. strtod_l takes it as an
    // argument, so the process locale is neither read nor changed.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, end, c);
}

}  // namespace wavio::detail::platform
