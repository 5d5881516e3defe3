#include "output_path.h"

#include <unistd.h>
#include <wavekit/waverules.h>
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

// The same for the name or any link on the way from it (a link to /dev/stdout): the system
// would open the file behind the descriptor by its name, at its start, and a rename would
// replace that file.
int descriptorName(std::string path) {
    for (int hops = 0; hops < 40 && !path.empty(); ++hops) {
        if (const int fd = wkrDescriptorOfName(path.c_str()); fd >= 0) return fd;
        path = linkTarget(path);
    }
    return -1;
}

int32_t kindOf(PathKind kind) {
    switch (kind) {
        case PathKind::Missing:
            return WKR_PATH_MISSING;
        case PathKind::Regular:
            return WKR_PATH_REGULAR;
        case PathKind::Directory:
            return WKR_PATH_FOLDER;
        case PathKind::Stream:
            return WKR_PATH_STREAM;
        case PathKind::Other:
            break;
    }
    return WKR_PATH_OTHER;
}

}  // namespace

OutputTarget::OutputTarget(const std::string& path, bool force, const char* createOnly)
    : shown_(path) {
    unsigned mode = 0;
    const PathKind kind = pathKind(path, &mode);
    const int named = path == "-" ? STDOUT_FILENO : descriptorName(path);
    WkrOutputFacts facts{};
    facts.kind = named >= 0 ? WKR_PATH_DESCRIPTOR : kindOf(kind);
    facts.existingFile = kind == PathKind::Regular;
    facts.writable =
        kind != PathKind::Regular || ::access(path.c_str(), W_OK) == 0 || errno != EACCES;
    facts.force = force;
    facts.spelling = WKR_SPELL_COMMAND_LINE;
    facts.createOnly = createOnly;
    WkrOutputPlan plan{};
    WkrMessage refusal{};
    if (wkrPlanOutput(path.c_str(), &facts, &plan, &refusal) != WKR_OK) {
        switch (refusal.code) {
            case WKR_OUTPUT_NAMES_FOLDER:
                usageError(std::string("-o: ") + refusal.text);
            case WKR_OUTPUT_IS_FOLDER:
            case WKR_OUTPUT_NOT_FILE:
                fileError(path, refusal.text, WAVIO_ERR_OPEN);
            default:
                jobError(path + ": " + refusal.text);
        }
    }
    switch (plan.method) {
        case WKR_WRITE_DESCRIPTOR:
            fd_ = ::dup(named);
            if (fd_ < 0) fileError(path, std::strerror(errno), WAVIO_ERR_OPEN);
            temp_.emplace(tempFolder(), path == "-" ? "stdout" : "out", path);
            return;
        case WKR_WRITE_THROUGH:
            stream_ = true;
            target_ = path;
            temp_.emplace(tempFolder(), "out", path);
            return;
        default:
            break;
    }
    // The system follows the links of an existing name; a dangling link is followed here to the
    // file it names. The rename goes to the file the links end at, leaving them.
    keepMode_ = plan.keepMode != 0;
    mode_ = mode;
    target_ = kind == PathKind::Regular ? realPath(path) : followLinks(path);
    temp_.emplace(folderOf(target_), target_.substr(target_.rfind('/') + 1), path);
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
