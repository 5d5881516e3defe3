// Where a result goes, and how it gets there safely.
#pragma once

#include <optional>
#include <string>

#include "temp_file.h"

namespace wavetool {

// A regular file (or a new name) is written under a temporary name in its own folder and
// renamed over it on success, so a failed job leaves the old file as it was; the rename keeps
// the old file's permissions and goes to the file a symbolic link points at, leaving the link. A
// write-protected file is refused as cp refuses it, unless force is given. A FIFO, a device, "-"
// (standard output) or a name of an open descriptor (/dev/stdout, /dev/fd/N) cannot be replaced
// that way: the result is made in a temporary file first and then written through to them; a
// descriptor is written where it stands (appending when it was opened to append), never
// reopened by name. The rules library decides which (wkrPlanOutput); createOnly names a format
// whose existing files are refused unless forced.
class OutputTarget {
  public:
    OutputTarget(const std::string& path, bool force, const char* createOnly = nullptr);
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // The name the result is to be written under.
    const std::string& tempPath() const { return temp_->path(); }
    // Puts the finished result in place (throws a job error when that fails).
    void commit();

  private:
    std::string shown_, target_;
    std::optional<TempFile> temp_;
    int fd_ = -1;
    bool stream_ = false;
    bool keepMode_ = false;
    unsigned mode_ = 0;
};

}  // namespace wavetool
