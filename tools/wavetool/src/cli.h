// Command-line plumbing: a small option parser, numbers with SI suffixes, and the error type
// that carries an exit status up to main.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wavetool {

enum ExitStatus : int { kExitOk = 0, kExitUsage = 1, kExitFailed = 2 };

// Thrown by the verbs and caught in main: message is printed after "wavetool: ".
struct ToolError {
    int status;
    std::string message;
};

[[noreturn]] void usageError(std::string message);
[[noreturn]] void jobError(std::string message);

// One option of a verb. valueName == nullptr marks a flag without a value.
struct OptSpec {
    const char* name;       // long name without the dashes
    char shortName;         // 0 when there is none
    const char* valueName;  // shown in --help, e.g. "HZ"
    const char* help;
};

class Args {
  public:
    // Parses argv[first..argc-1] against specs. "--name=value", "--name value", "-x value",
    // "-xvalue"; "--" ends the options; a lone "-" is a positional. A value is taken whatever
    // it looks like, so "--offset -0.5" works. Throws a usage error for unknown options.
    void parse(int argc, char** argv, int first, std::span<const OptSpec> specs,
               std::string_view verb);

    bool has(std::string_view name) const;
    // Last value given for the option, or nullptr.
    const std::string* value(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;
    const std::vector<std::string>& positionals() const { return positionals_; }

  private:
    std::vector<std::pair<std::string, std::string>> values_;
    std::vector<std::string> positionals_;
};

// Number with an optional SI prefix (p n u m k M G T) and an optional unit from units, e.g.
// "10k", "100M", "2.5us", "50%", "90deg". The matched unit (or "") goes to *unit. Rejects
// anything that is not a finite decimal number.
std::optional<double> parseScaled(std::string_view text, std::span<const std::string_view> units,
                                  std::string_view* unit = nullptr);

// Option readers: they throw a usage error that names the option when the value is wrong.
double optDouble(const Args& args, std::string_view name, double fallback,
                 std::span<const std::string_view> units = {});
std::optional<double> optDoubleIf(const Args& args, std::string_view name,
                                  std::span<const std::string_view> units = {});
// Whole numbers within [lo, hi]; suffixes allowed ("10k").
int64_t optInt(const Args& args, std::string_view name, int64_t fallback, int64_t lo, int64_t hi);
std::optional<int64_t> optIntIf(const Args& args, std::string_view name, int64_t lo, int64_t hi);
int64_t parseIntArg(std::string_view what, std::string_view text, int64_t lo, int64_t hi);

// A time option: seconds ("10ns", "1e-6", "1e-6s") or samples ("8sa"), returned in samples.
std::optional<double> optTimeInSamples(const Args& args, std::string_view name, double clock);

inline constexpr std::string_view kHzUnits[] = {"Hz", "hz"};
inline constexpr std::string_view kDegreeUnits[] = {"deg"};
inline constexpr std::string_view kPercentUnits[] = {"%"};
inline constexpr std::string_view kSecondUnits[] = {"s"};

// --clock HZ: a positive finite number.
std::optional<double> optClock(const Args& args);

// Picks one of choices by exact name; throws a usage error listing them otherwise.
int optChoice(const Args& args, std::string_view name, std::span<const char* const> choices,
              int fallback);

// Text of a number for messages and listings: the shortest "%.*g" that reads back exactly.
std::string formatNumber(double value);
// 1e6 -> "1 M", 2.5e-6 -> "2.5 u": engineering notation for people.
std::string formatSi(double value, std::string_view unit);

}  // namespace wavetool
