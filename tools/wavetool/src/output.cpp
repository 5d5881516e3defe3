/*
 * Writes diagnostics to standard error under one shared settings object. Warnings and notes look
 * at the settings on each call, whereas a Progress object decides once, when constructed, whether
 * it is active. The settings must therefore be filled in before a job creates its Progress.
 */
#include "output.h"

#include <cstdio>

namespace wavetool {

namespace {
// Elapsed times on the progress line count from the start of the program.
const auto kProgramStart = std::chrono::steady_clock::now();
}  // namespace

OutputSettings& output() {
    // Built on the first call and shared by all callers; the returned reference is how settings
    // are changed.
    static OutputSettings settings;
    return settings;
}

void warn(const std::string& message) {
    if (!output().quiet) std::fprintf(stderr, "wavetool: warning: %s\n", message.c_str());
}

void note(const std::string& message) {
    if (output().verbose && !output().quiet)
        std::fprintf(stderr, "wavetool: %s\n", message.c_str());
}

Progress::Progress(std::size_t points)
    : active_(output().progressAllowed && points >= kProgressThreshold), start_(kProgramStart) {}

Progress::~Progress() {
    // Returns to column 0 and erases the line, so later output starts clean.
    if (active_) std::fputs("\r\033[K", stderr);
}

void Progress::stage(const std::string& what) {
    if (!active_) return;
    // Time since program start, not since this object was made.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::fprintf(stderr, "\r\033[Kwavetool: %s (%.1f s)", what.c_str(), seconds);
    std::fflush(stderr);
}

void Progress::percent(const std::string& what, std::size_t done, std::size_t total) {
    // A zero total would divide by zero below.
    if (!active_ || total == 0) return;
    const int p = static_cast<int>(done * 100 / total);
    // Redraws only when the whole percentage changes; lastPercent_ starts at -1 so that 0% is
    // shown.
    if (p == lastPercent_) return;
    lastPercent_ = p;
    stage(what + " " + std::to_string(p) + "%");
}

}  // namespace wavetool
