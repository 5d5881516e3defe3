#include "temp_file.h"

#include <unistd.h>
#include <wavekit/wavio.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "file_error.h"

namespace wavetool {

// Cleanup of half-written outputs and spooled inputs when a signal ends the process: every
// temporary file alive at that moment has a slot (an input spool and an output can coexist).
struct TempSlot {
    char file[4096];
    char dir[4096];
};

namespace {

constexpr int kTempSlots = 4;
TempSlot gTemps[kTempSlots];

extern "C" void onSignal(int sig) {
    for (TempSlot& t : gTemps) {
        if (t.file[0]) ::unlink(t.file);
        if (t.dir[0]) ::rmdir(t.dir);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

TempFile::TempFile(const std::string& dir, const std::string& base, const std::string& shownAs) {
    std::string tmpl = dir + "/.wavetool-XXXXXX";
    if (tmpl.size() + base.size() + 2 >= sizeof gTemps[0].file)
        jobError(shownAs + ": path too long");
    for (TempSlot& t : gTemps)
        if (!t.dir[0]) slot_ = &t;
    if (!slot_) jobError(shownAs + ": too many temporary files at once");
    if (!makeTempDir(tmpl))
        fileError(shownAs, "cannot create a file in " + dir + ": " + std::strerror(errno),
                  WAVIO_ERR_OPEN);
    dir_ = tmpl;
    path_ = dir_ + "/" + base;
    // The handler may run at any moment: the file name is in place before the folder's.
    std::snprintf(slot_->file, sizeof slot_->file, "%s", path_.c_str());
    std::snprintf(slot_->dir, sizeof slot_->dir, "%s", dir_.c_str());
    const std::span<const int> ending = endingSignals();
    for (std::size_t i = 0; i < ending.size(); ++i) {
        old_[i] = std::signal(ending[i], onSignal);
        // A signal the caller ignores (nohup) stays ignored.
        if (old_[i] == SIG_IGN) std::signal(ending[i], SIG_IGN);
    }
    if (const int pipe = brokenPipeSignal()) oldPipe_ = std::signal(pipe, SIG_IGN);
}

TempFile::~TempFile() {
    if (!released_) ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
    slot_->dir[0] = slot_->file[0] = '\0';
    const std::span<const int> ending = endingSignals();
    for (std::size_t i = ending.size(); i-- > 0;) std::signal(ending[i], old_[i]);
    if (const int pipe = brokenPipeSignal()) std::signal(pipe, oldPipe_);
}

void TempFile::released() {
    released_ = true;
    slot_->file[0] = '\0';
}

}  // namespace wavetool
