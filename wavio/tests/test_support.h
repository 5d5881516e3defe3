// Shared helpers of the wavio tests: a scratch directory, files from bytes, file contents,
// an open-descriptor counter and a recorder for the message box.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <wavekit/wavio.h>

namespace wavio::test {

// A fresh directory under the system's temporary directory, removed with its files at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

using Bytes = std::vector<unsigned char>;

void writeFile(const std::string& path, const Bytes& bytes);
void writeFile(const std::string& path, const std::string& text);
Bytes readFile(const std::string& path);
std::string readText(const std::string& path);
Bytes toBytes(const std::string& s);

// Number of descriptors open in this process right now (on Windows: the C runtime's
// descriptors, through which the library opens its files).
int openDescriptorCount();

// A file that opens for writing and refuses every write: /dev/full (on Windows under wine the
// same device through drive Z:). Where there is none the calling test fails.
std::string fullDevicePath();

// A file that opens for reading and fails the first read (/proc/self/mem; under wine through
// drive Z:).
std::string readErrorPath();

// Fails the test when the number of open descriptors changed across the scope. Put one around
// every export call of a test: `{ FdGuard g; arbLoadWfmData(...); }`.
class FdGuard {
public:
    FdGuard() : before_(openDescriptorCount()) {}
    ~FdGuard() { EXPECT_EQ(openDescriptorCount(), before_) << "a descriptor was left open"; }

private:
    int before_;
};

// Installs a message-box handler that records every call; restores the default at the end.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    struct Call {
        std::string text, caption;
    };
    static std::vector<Call>& calls();
};

// The file followed by each word, most significant byte first.
Bytes withWords(Bytes file, const std::vector<uint16_t>& words);

// Runs fn in a child process whose files may not grow beyond `limit` bytes (writes past it fail
// with EFBIG instead of raising SIGXFSZ) and returns fn's result (1000 when the child died).
int runWithFileSizeLimit(unsigned long limit, const std::function<int()>& fn);
// False where the system has no per-process file size limit (Windows).
bool haveFileSizeLimit();

// Caller arrays for the loads: n samples and markers plus four guard elements, all preset, so a
// test can see which elements a load wrote.
struct GuardedArrays {
    static constexpr double kUntouched = -777.25;
    static constexpr int32_t kMarkerUntouched = 7;
    std::vector<double> samples;
    std::vector<int32_t> marker1, marker2;

    void preset(std::size_t n) {
        samples.assign(n + 4, kUntouched);
        marker1.assign(n + 4, kMarkerUntouched);
        marker2.assign(n + 4, kMarkerUntouched);
    }
    void expectUntouchedFrom(std::size_t from) const {
        for (std::size_t i = from; i < samples.size(); ++i)
            EXPECT_EQ(samples[i], kUntouched) << "sample " << i << " was written";
    }
};

// Resets the library's module state to its load-time values (test builds only).
void resetLibraryState();

// A text for a test's parameter listing: quoted and escaped, cut to max characters, so that a
// failure names its row in one short line.
inline std::string shortText(const std::string& text, std::size_t max = 48) {
    if (text.size() <= max) return ::testing::PrintToString(text);
    return ::testing::PrintToString(text.substr(0, max)) + "...";
}

}  // namespace wavio::test
