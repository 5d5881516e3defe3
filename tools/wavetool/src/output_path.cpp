#include "output_path.h"

#include <unistd.h>
#include <wavekit/wavio.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli.h"
#include "file_error.h"
#include "sysfile.h"

namespace wavetool {

namespace {

// Copies the whole file at from to the descriptor; false with errno set on failure.
bool copyTo(const std::string& from, int fd) {
    const int in = openForReading(from);
    if (in < 0) return false;
    std::vector<char> buf(1 << 16);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, buf.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    const int saved = errno;
    ::close(in);
    errno = saved;
    return ok;
}

// The descriptor a name stands for: /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N
// name descriptors this process already has open; -1 for any other name.
int descriptorOfName(const std::string& path) {
    if (path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    for (const std::string_view prefix :
         {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
        if (path.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = path.substr(prefix.size());
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return -1;
        return std::atoi(digits.c_str());
    }
    return -1;
}

// The same for the name or any link on the way from it (a link to /dev/stdout): the system
// would open the file behind the descriptor by its name, at its start, and a rename would
// replace that file.
int descriptorName(std::string path) {
    for (int hops = 0; hops < 40 && !path.empty(); ++hops) {
        if (const int fd = descriptorOfName(path); fd >= 0) return fd;
        path = linkTarget(path);
    }
    return -1;
}

}  // namespace

OutputTarget::OutputTarget(const std::string& path, bool force) : shown_(path) {
    const int named = path == "-" ? STDOUT_FILENO : descriptorName(path);
    if (named >= 0) {
        fd_ = ::dup(named);
        if (fd_ < 0) fileError(path, std::strerror(errno), WAVIO_ERR_OPEN);
        temp_.emplace(tempFolder(), path == "-" ? "stdout" : "out", path);
        return;
    }
    std::string base = path.substr(path.rfind('/') + 1);
    if (base.empty() || base == "." || base == "..")
        usageError("-o: '" + path + "' names a folder, not a file");
    // The system follows the links of an existing name; a dangling link is followed here to
    // the file it names.
    unsigned mode = 0;
    switch (pathKind(path, &mode)) {
        case PathKind::Directory:
            fileError(path, std::strerror(EISDIR), WAVIO_ERR_OPEN);
        case PathKind::Stream:
            stream_ = true;
            target_ = path;
            temp_.emplace(tempFolder(), "out", path);
            return;
        case PathKind::Other:
            fileError(path, "neither a file, a FIFO nor a device", WAVIO_ERR_OPEN);
        case PathKind::Regular:
            if (!force && ::access(path.c_str(), W_OK) != 0 && errno == EACCES)
                jobError(path + ": " + std::strerror(EACCES) +
                         " (the file is write-protected; give --force to replace it)");
            keepMode_ = true;
            mode_ = mode;
            target_ = realPath(path);
            break;
        case PathKind::Missing:
            target_ = followLinks(path);
            break;
    }
    base = target_.substr(target_.rfind('/') + 1);
    temp_.emplace(folderOf(target_), base, path);
}

OutputTarget::~OutputTarget() {
    if (fd_ >= 0) ::close(fd_);
}

void OutputTarget::commit() {
    if (fd_ >= 0 || stream_) {
        int fd = fd_;
        if (stream_) fd = openForWriting(target_);
        if (fd < 0 || !copyTo(tempPath(), fd) || (stream_ && ::close(fd) != 0))
            fileError(shown_, std::strerror(errno), WAVIO_ERR_WRITE);
        return;
    }
    if (keepMode_) setMode(tempPath(), mode_);
    if (!replaceFile(tempPath(), target_))
        fileError(shown_, std::string("cannot replace the file: ") + std::strerror(errno),
                  WAVIO_ERR_OPEN);
    temp_->released();
}

}  // namespace wavetool
