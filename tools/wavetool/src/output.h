// Diagnostics on standard error: warnings and notes obey -q, errors never do; the progress line
// shows only on a terminal and only for big jobs.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace wavetool {

struct OutputSettings {
    bool quiet = false;
    bool verbose = false;
    bool progressAllowed = false;  // standard error is a terminal and not -q
};
OutputSettings& output();

void warn(const std::string& message);
// Printed with -v only.
void note(const std::string& message);

// Jobs at or above this many points show their stages on a terminal.
inline constexpr std::size_t kProgressThreshold = 2'000'000;

// "wavetool: loading in.wfm ..." rewritten in place on one line; cleared when the job ends.
class Progress {
  public:
    explicit Progress(std::size_t points);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void stage(const std::string& what);
    void percent(const std::string& what, std::size_t done, std::size_t total);

  private:
    bool active_;
    std::chrono::steady_clock::time_point start_;
    int lastPercent_ = -1;
};

}  // namespace wavetool
