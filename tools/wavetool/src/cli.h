// Command-line plumbing: the option tables the verbs declare (CLI11 parses against them, see
// cli_app.cpp), the parsed values, numbers with SI suffixes, and the error type that carries an
// exit status up to main.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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

// What an option's value must be; the parser checks it before any verb runs.
enum class ValueKind : uint8_t {
    Text,    // anything (names of files, equation text)
    Number,  // decimal number with an SI suffix and one of units; passed on as plain digits
    Whole,   // whole number with an SI suffix ("10k"); passed on as plain digits
    Time,    // seconds or samples, see optTimeInSamples; passed on as written
    Choice,  // one of choices
};

// One option of a verb. valueName == nullptr marks a flag without a value.
struct OptionDef {
    const char* name;       // long name without the dashes
    char shortName;         // 0 when there is none
    const char* valueName;  // shown in --help, e.g. "HZ"
    const char* help;
    ValueKind kind = ValueKind::Text;
    std::span<const std::string_view> units = {};  // Number
    std::vector<std::string> choices = {};         // Choice: names from the dispatch table
    const char* rejects = nullptr;  // Choice: message for another value, "{}" stands for it
    const char* aliases = nullptr;  // older long names still accepted, space separated
};

// A positional argument of a verb; many takes all that are left (it comes last).
struct PositionalDef {
    const char* name;
    const char* help;
    bool many = false;
    std::vector<std::string> choices = {};  // checked against these when not empty
    const char* rejects = nullptr;
};

// The parsed command line of one verb, in the order given.
class Args {
  public:
    bool has(std::string_view name) const;
    // Last value given for the option, or nullptr.
    const std::string* value(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;
    const std::vector<std::string>& positionals() const { return positionals_; }

    void add(std::string name, std::string value) {
        values_.emplace_back(std::move(name), std::move(value));
    }
    void addPositional(std::string value) { positionals_.push_back(std::move(value)); }

  private:
    std::vector<std::pair<std::string, std::string>> values_;
    std::vector<std::string> positionals_;
};

// The message of a value that fails its check ("" when it passes); a Number or Whole value is
// rewritten as plain digits. The parser's validators call this.
std::string checkValue(ValueKind kind, std::span<const std::string_view> units,
                       const std::vector<std::string>& choices, const char* rejects,
                       std::string& value);
std::string choiceList(const std::vector<std::string>& choices);
template <typename Table>
std::vector<std::string> namesOf(const Table& table) {
    std::vector<std::string> out;
    for (const auto& row : table) {
        if constexpr (std::is_convertible_v<decltype(row), const char*>)
            out.emplace_back(row);
        else
            out.emplace_back(row.name);
    }
    return out;
}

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
// -n/--points: 1..2147483647.
std::optional<int64_t> optPoints(const Args& args);
// A sample index (--start, --end) within lo..hi of a waveform whose last index is hi.
int64_t optIndex(const Args& args, std::string_view name, int64_t fallback, int64_t lo, int64_t hi);

// Picks one of choices by exact name; throws a usage error listing them otherwise.
int optChoice(const Args& args, std::string_view name, std::span<const char* const> choices,
              int fallback);

// Text of a number for messages and listings: the shortest "%.*g" that reads back exactly.
std::string formatNumber(double value);
// 1e6 -> "1 M", 2.5e-6 -> "2.5 u": engineering notation for people.
std::string formatSi(double value, std::string_view unit);

}  // namespace wavetool
