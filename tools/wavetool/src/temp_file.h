// Temporary files that do not outlive the process: each lives in a private folder of its own,
// and both are removed when the owner goes out of scope or a signal ends the process.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>

#include "sysfile.h"

namespace wavetool {

struct TempSlot;

// A private folder for a temporary file, in dir; the file inside it is called base.
class TempFile {
  public:
    TempFile(const std::string& dir, const std::string& base, const std::string& shownAs);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }
    // The file has been renamed away: only the folder is left to remove.
    void released();

  private:
    std::string dir_, path_;
    TempSlot* slot_ = nullptr;
    bool released_ = false;
    void (*old_[kMaxEndingSignals])(int) = {};
    void (*oldPipe_)(int) = SIG_DFL;
};

}  // namespace wavetool
