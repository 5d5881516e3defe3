// The rules of opening a waveform file: what its first bytes say it is, where its clock comes
// from, what follows a MAGIC file's samples, whether a header's count can be held, and what
// integer codes read as. The front end hands over bytes and sizes; nothing here touches a file.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "export.h"
#include "messages.h"
#include "numbers.h"

namespace rules {

namespace {

constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// Leaves an empty note behind, so a caller never reads an old message after a call that had
// nothing to say. Null is accepted because wkrPlanOpen's message is optional.
void clear(WkrMessage* message) {
    if (!message) return;
    message->severity = WKR_NOTE;
    message->code = 0;
    message->line = 0;
    message->text[0] = '\0';
}

int32_t refuse(WkrMessage* message, int32_t code, const std::string& text) {
    Messages(message, 1).add(WKR_ERROR, code, 0, text);
    return WKR_REFUSED;
}

// Common ending of the checks that fill an array. The callers have already made sure that
// messageCount is not null. A full array turns the result into WKR_E_CAPACITY, even though the
// other outputs are already set.
int32_t finish(const Messages& m, int32_t* messageCount) {
    *messageCount = m.count();
    return m.overflowed() ? WKR_E_CAPACITY : WKR_OK;
}

std::string si(double value) {
    return formatSi(value, "Hz");
}

// The oscilloscope CSV export opens with a quoted "Record Length" label.
bool opensScopeCsv(std::string_view head) {
    // The label must be in lower case, since the loop lowers the file's side alone. It begins with
    // the quote character, so an unquoted label does not match.
    static constexpr std::string_view kLabel = "\"record length";
    if (head.size() < kLabel.size()) return false;
    for (std::size_t i = 0; i < kLabel.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(head[i])) != kLabel[i]) return false;
    return true;
}

// The clock of a trailer as the writer writes it: [-]d.dddddddddde+ddd.
bool wholeClockText(std::string_view t) {
    if (!t.empty() && t.front() == '-') t.remove_prefix(1);
    // The size is tested first, which keeps the fixed indexes below in range. Seventeen characters
    // are one digit, the point, ten decimals, the e, a sign and three exponent digits, as in
    // "1.0000000000e+006".
    if (t.size() != 17 || t[1] != '.' || (t[13] != '+' && t[13] != '-')) return false;
    for (std::size_t i : {0u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 14u, 15u, 16u})
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    return t[12] == 'e' || t[12] == 'E';
}

// b must already be in lower case; only a is converted. The cast to unsigned char matters because
// tolower is undefined for negative values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// The whole of text is a number: a decimal one, or inf, infinity or nan (any case), signed or
// not. *value receives it.
bool trailerNumber(std::string_view text, double* value) {
    // Decimals go first because isDecimalNumber handles their sign itself; the sign is stripped
    // below just for the words. When nothing matches, *value is left as it was.
    if (isDecimalNumber(text)) {
        *value = toDouble(text);
        return true;
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (equalsIgnoringCase(text, "inf") || equalsIgnoringCase(text, "infinity")) {
        *value = negative ? -std::numeric_limits<double>::infinity()
                          : std::numeric_limits<double>::infinity();
        return true;
    }
    if (equalsIgnoringCase(text, "nan")) {
        *value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    return false;
}

// Bytes as a message shows them: printable ASCII as it is, anything else as '?'.
std::string shown(std::string_view bytes) {
    // Cut to 24 bytes, so that foreign data after the samples cannot swell a message.
    std::string out;
    for (char c : bytes.substr(0, 24)) {
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u > 0x7e) ? '?' : c;
    }
    return out;
}

// The fixed header of each load format, which holds no points; formats without one have 0.
struct Layout {
    std::string_view format;
    int64_t headerBytes;
};
// wkrCheckCountFits looks formats up here by exact name. A format missing from the table is
// treated as having no header, which makes that check more lenient, never stricter.
constexpr Layout kLayouts[] = {
    {"magic1000", 12}, {"magic2000", 12}, {"magic2003", 12}, {"fg", 512}, {"legacy", 102}};

std::string gib(double bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", bytes / (1024.0 * 1024.0 * 1024.0));
    return buf;
}

}  // namespace

}  // namespace rules

using namespace rules;

// Decides from the file's first bytes and the caller's facts which route opens it. The plan starts
// as the library route, and the branches below turn it into a CSV route when there is a reason to.
// An explicit layout wins over everything, then the oscilloscope label, then a CSV name. The
// plan's binary flag is what wkrCheckTextOpen judges later.
WAVERULES_EXPORT int32_t WAVERULES_CALL wkrPlanOpen(const char* head, int64_t length,
                                                    const WkrOpenFacts* facts, WkrOpenPlan* plan,
                                                    WkrMessage* message) {
    // A null head is fine as long as length is 0: an empty file still gets a plan.
    if (!facts || !plan || length < 0 || (!head && length > 0)) return WKR_E_ARGUMENT;
    const std::string_view h =
        length > 0 ? std::string_view(
                         head, static_cast<std::size_t>(std::min<int64_t>(length, WKR_SNIFF_BYTES)))
                   : std::string_view();
    *plan = WkrOpenPlan{};
    plan->route = WKR_ROUTE_LIBRARY;
    // A zero byte within the sniffed bytes is the whole test for binary content.
    plan->binary = h.find('\0') != std::string_view::npos ? 1 : 0;
    plan->scopeCsv = opensScopeCsv(h) ? 1 : 0;
    plan->byteOrderMark = h.size() >= 3 && std::memcmp(h.data(), kByteOrderMark, 3) == 0 ? 1 : 0;
    // Must come before the byte-order mark warning, which it would otherwise wipe out.
    clear(message);
    if (plan->byteOrderMark && message)
        Messages(message, 1)
            .add(WKR_WARNING, WKR_OPEN_BYTE_ORDER_MARK, 0,
                 "skipped the UTF-8 byte-order mark that opens the file");
    // The content rules apply only when the file was neither recognised nor came from text; an
    // explicit layout does not need this.
    const bool free = !facts->recognised && !facts->fromText;
    if (facts->layout != 0) {
        plan->route = WKR_ROUTE_CSV;
        plan->layouts[0] = facts->layout;
        plan->layoutCount = 1;
        // The line check is left off for files that open with the oscilloscope label, here as in
        // the next branch.
        plan->checkLines = plan->scopeCsv ? 0 : 1;
    } else if (free && plan->scopeCsv) {
        plan->route = WKR_ROUTE_CSV;
        plan->layouts[0] = 2;
        plan->layoutCount = 1;
    } else if (free && facts->csvNamed && !plan->binary) {
        // The name alone does not settle the layout, so the plan lists two candidates, 1 before 2.
        plan->route = WKR_ROUTE_CSV;
        plan->layouts[0] = 1;
        plan->layouts[1] = 2;
        plan->layoutCount = 2;
        plan->checkLines = 1;
    }
    return WKR_OK;
}

// Takes the plan that wkrPlanOpen filled in, and refuses when it marked the file as binary. Unlike
// there, message is required, because the refusal has to be reported.
WAVERULES_EXPORT int32_t WAVERULES_CALL wkrCheckTextOpen(const WkrOpenPlan* plan,
                                                         WkrMessage* message) {
    if (!plan || !message) return WKR_E_ARGUMENT;
    if (plan->binary)
        return refuse(message, WKR_OPEN_NOT_WAVEFORM, "not a waveform file of any known format");
    clear(message);
    return WKR_OK;
}

// Passes a usable clock through unchanged and replaces any other with the default, adding a
// warning. After a call with valid arguments *taken is therefore a finite rate above zero, or the
// default.
WAVERULES_EXPORT int32_t WAVERULES_CALL wkrCheckClock(double clock, double* taken,
                                                      WkrMessage* messages, int32_t capacity,
                                                      int32_t* messageCount) {
    if (!taken || !messageCount || capacity < 0 || (!messages && capacity > 0))
        return WKR_E_ARGUMENT;
    Messages m(messages, capacity);
    *taken = clock;
    // Negated as a whole so that NaN, infinities, zero and negative rates all land in the same
    // branch.
    if (!(std::isfinite(clock) && clock > 0)) {
        m.add(WKR_WARNING, WKR_OPEN_BAD_CLOCK, 0,
              "the clock the file holds (" + formatNumber(clock) +
                  ") is not a clock rate; taken as absent: " + si(WKR_DEFAULT_CLOCK) +
                  " (default)");
        *taken = WKR_DEFAULT_CLOCK;
    }
    return finish(m, messageCount);
}

// Works out the offset just past the samples from the block header: '#', one digit giving the
// number of count digits, then the byte count. With '#' at offset 11 followed by "520000", first
// is 13, the count has 5 digits and reads 20000, so *end is 13 + 5 + 20000 = 20018. *end stays -1,
// with WKR_OK, when no such header is found.
WAVERULES_EXPORT int32_t WAVERULES_CALL wkrMagicSamplesEnd(const char* head, int64_t length,
                                                           int64_t* end) {
    if (!end || length < 0 || (!head && length > 0)) return WKR_E_ARGUMENT;
    *end = -1;
    if (length == 0) return WKR_OK;
    const std::string_view h(
        head, static_cast<std::size_t>(std::min<int64_t>(length, WKR_MAGIC_HEAD_BYTES)));
    const std::size_t hash = h.find('#');
    if (hash == std::string_view::npos || hash + 1 >= h.size()) return WKR_OK;
    const int digits = h[hash + 1] - '0';
    // "#0" and a non-digit give no length, so the end stays unknown. Nine digits at most also keep
    // the sum far inside int64_t.
    if (digits < 1 || digits > 9) return WKR_OK;
    // Only the digits among the count's places count, as the library reads them.
    const std::size_t first = hash + 2;
    int64_t bytes = 0;
    for (std::size_t i = first; i < first + static_cast<std::size_t>(digits) && i < h.size(); ++i)
        if (h[i] >= '0' && h[i] <= '9') bytes = bytes * 10 + (h[i] - '0');
    *end = static_cast<int64_t>(first) + digits + bytes;
    return WKR_OK;
}

// Judges the bytes that follow the samples; samplesEnd is the offset wkrMagicSamplesEnd computes.
// The checks run from the coarsest to the finest: file too short, no trailer, foreign bytes, a
// number that is no rate, an incomplete text. The clock passed in is kept in *result except in the
// no-rate case, where the default replaces it. At most one warning is added.
WAVERULES_EXPORT int32_t WAVERULES_CALL wkrCheckMagicTrailer(const char* tail, int64_t tailLength,
                                                             int64_t fileSize, int64_t samplesEnd,
                                                             double clock, WkrTrailerResult* result,
                                                             WkrMessage* messages, int32_t capacity,
                                                             int32_t* messageCount) {
    if (!result || !messageCount || tailLength < 0 || (!tail && tailLength > 0) || capacity < 0 ||
        (!messages && capacity > 0))
        return WKR_E_ARGUMENT;
    Messages m(messages, capacity);
    *result = WkrTrailerResult{clock, 0, 0};
    const std::string taken = si(clock);
    if (fileSize < samplesEnd) {
        m.add(WKR_WARNING, WKR_OPEN_TRAILER_SHORT, 0,
              "the file ends " + decimal(samplesEnd - fileSize) +
                  " bytes before the end of its samples, and has no clock trailer; the clock "
                  "taken is " +
                  taken);
        // A clock equal to the default is reported as absent: with no trailer to read, nothing in
        // the file backs it.
        result->absent = clock == WKR_DEFAULT_CLOCK ? 1 : 0;
        return finish(m, messageCount);
    }
    const std::string_view t =
        tailLength > 0
            ? std::string_view(
                  tail, static_cast<std::size_t>(std::min<int64_t>(tailLength, WKR_TRAILER_BYTES)))
            : std::string_view();
    // A file that ends exactly with its samples is normal and gets no warning.
    if (t.empty()) {
        result->absent = clock == WKR_DEFAULT_CLOCK ? 1 : 0;
        return finish(m, messageCount);
    }
    const bool named = t.starts_with("CLOCK ");
    const std::size_t lf = t.find('\n');
    // The 6 is the length of "CLOCK ". That prefix holds no line feed, so lf - 6 cannot go below
    // zero. Without a line feed, everything after the prefix is taken.
    const std::string_view text =
        named ? t.substr(6, lf == std::string_view::npos ? std::string_view::npos : lf - 6) : t;
    const std::string show = shown(text);
    if (!named) {
        m.add(WKR_WARNING, WKR_OPEN_TRAILER_FOREIGN, 0,
              "the " + decimal(fileSize - samplesEnd) +
                  " bytes after the samples are not a clock trailer ('" + show +
                  "'); the clock taken is " + taken);
        return finish(m, messageCount);
    }
    double value = 0;
    // The trailer must read as a number and yet be no rate, such as "inf", "nan" or "-1". Text
    // that is no number at all falls through to the completeness test.
    if (trailerNumber(text, &value) && !(std::isfinite(value) && value > 0)) {
        m.add(WKR_WARNING, WKR_OPEN_TRAILER_NOT_RATE, 0,
              "the clock trailer holds " + show + ", which is not a clock rate; taken as absent: " +
                  si(WKR_DEFAULT_CLOCK) + " (default)");
        *result = WkrTrailerResult{WKR_DEFAULT_CLOCK, 1, 0};
        return finish(m, messageCount);
    }
    // Either sign of a cut counts: the line feed is gone, or the text differs from the writer's
    // 17-character form. "1.00000" reads as a number but is reported here.
    if (lf == std::string_view::npos || !wholeClockText(text))
        m.add(WKR_WARNING, WKR_OPEN_TRAILER_INCOMPLETE, 0,
              "the clock trailer is incomplete ('CLOCK " + show + "'" +
                  (lf == std::string_view::npos ? ", no line end" : "") +
                  "), as in a file cut short; the clock taken is " + taken);
    return finish(m, messageCount);
}

// Finds the sample interval in an instrument's preamble: the first XIN or XINCR field with a
// finite value above zero. In ":XINCR 4.0E-9;" the scan stops at the ';' and gives 4e-9. *interval
// stays 0, with WKR_OK, when no field qualifies.
WAVERULES_EXPORT int32_t WAVERULES_CALL wkrPreambleInterval(const char* head, int64_t length,
                                                            double* interval) {
    if (!interval || length < 0 || (!head && length > 0)) return WKR_E_ARGUMENT;
    *interval = 0;
    if (length == 0) return WKR_OK;
    std::string_view h(head,
                       static_cast<std::size_t>(std::min<int64_t>(length, WKR_PREAMBLE_BYTES)));
    // The search ends where the curve begins, since sample data could contain the same letters by
    // chance.
    if (const std::size_t curve = h.find(":CURV"); curve != std::string_view::npos)
        h = h.substr(0, curve);
    for (std::size_t at = 0; (at = h.find("XIN", at)) != std::string_view::npos; at += 3) {
        // The name must open a field, at the very start or after ';' or ':', so that the tail of a
        // longer name is not mistaken for it.
        if (at > 0 && h[at - 1] != ';' && h[at - 1] != ':') continue;
        std::size_t p = at + 3;
        // at + 3 never exceeds h.size(), so substr cannot throw here, even when the text ends
        // right after "XIN".
        if (h.substr(p, 2) == "CR") p += 2;
        if (p >= h.size() || h[p] != ' ') continue;
        const char* begin = h.data() + p + 1;
        const char* stop = scanNumber(begin, h.data() + h.size(), nullptr);
        // A field without a readable number does not end the search; a later one may still serve.
        if (!stop) continue;
        const double x = toDouble(std::string_view(begin, static_cast<std::size_t>(stop - begin)));
        if (std::isfinite(x) && x > 0) {
            *interval = x;
            return WKR_OK;
        }
    }
    return WKR_OK;
}

// Looks for samples beyond -1..+1, the range that valid integer codes are scaled to, and sums them
// up in one warning however many there are. The samples are not changed.
WAVERULES_EXPORT int32_t WAVERULES_CALL wkrCheckCodes(const double* samples, int64_t count,
                                                      int32_t bits, WkrMessage* messages,
                                                      int32_t capacity, int32_t* messageCount) {
    if (!messageCount || count < 0 || (!samples && count > 0) || bits < WKR_BITS_MIN ||
        bits > WKR_BITS_MAX || capacity < 0 || (!messages && capacity > 0))
        return WKR_E_ARGUMENT;
    Messages m(messages, capacity);
    int64_t outside = 0;
    double peak = 0;
    for (int64_t i = 0; i < count; ++i) {
        const double v = samples[i];
        // NaN fails both comparisons and is not counted. Exactly -1 and +1 are still inside.
        if (v < -1.0 || v > 1.0) {
            ++outside;
            peak = std::max(peak, std::fabs(v));
        }
    }
    if (outside > 0) {
        // For 8 bits the top code is 256 - 2 = 254. The shift is done on a 64-bit one because 1 <<
        // 31 would not fit an int; from 32 bits on the constant is used.
        const int64_t top = bits >= 32 ? 4294967292LL : (int64_t{1} << bits) - 2;
        char most[32];
        std::snprintf(most, sizeof most, "%.3g", peak);
        m.add(WKR_WARNING, WKR_OPEN_CODES_BEYOND_BITS, 0,
              decimal(outside) + " of " + decimal(count) + " codes lie outside 0.." + decimal(top) +
                  " of " + decimal(bits) + "-bit codes and read as values beyond -1..+1 (up to " +
                  most + "): were they written with more bits?");
    }
    return finish(m, messageCount);
}

// Compares the header's point count with the file's size, before room for the points is allocated.
// For "fg", with 512 header bytes, a file of 1000 bytes can hold up to 488 points; 489 are
// refused.
WAVERULES_EXPORT int32_t WAVERULES_CALL wkrCheckCountFits(const char* format, int64_t count,
                                                          int64_t fileSize, WkrMessage* message) {
    if (!format || !message) return WKR_E_ARGUMENT;
    // A negative count means that the header could not be read, which has its own code.
    if (count < 0)
        return refuse(message, WKR_OPEN_COUNT_UNKNOWN,
                      "the point count cannot be read from the header");
    int64_t header = 0;
    for (const Layout& l : kLayouts)
        if (l.format == format) header = l.headerBytes;
    // Every point takes at least one byte after the header. This bounds what a broken or
    // hostile header can make a front end allocate; a file merely cut short is left to the
    // load, which says what it read.
    const int64_t size = std::max<int64_t>(fileSize, 0);
    // A file shorter than its header has room for 0 points, not a negative number, so a count of 0
    // still passes.
    if (count > std::max<int64_t>(size - header, 0))
        return refuse(message, WKR_OPEN_COUNT_TOO_LARGE,
                      "the header promises " + decimal(count) + " points but the file holds " +
                          decimal(size) + " bytes, too few for the points it claims");
    clear(message);
    return WKR_OK;
}

// Refuses a load whose points would need more bytes than the machine has. For example, 1000000000
// points of 8 bytes are shown as 7.45 GiB.
WAVERULES_EXPORT int32_t WAVERULES_CALL wkrCheckMemory(int64_t points, int64_t bytesPerPoint,
                                                       double available, WkrMessage* message) {
    if (!message) return WKR_E_ARGUMENT;
    clear(message);
    // Zero, a negative value or NaN means the memory size is not known, and the check is skipped
    // instead of refusing every file.
    if (!(available > 0)) return WKR_OK;
    // Multiplied as doubles, since the product of two large 64-bit counts could overflow. A need
    // that equals the available memory passes.
    const double need = static_cast<double>(points) * static_cast<double>(bytesPerPoint);
    if (need <= available) return WKR_OK;
    return refuse(message, WKR_OPEN_MEMORY,
                  decimal(points) + " points needs " + gib(need) +
                      " GiB, more than this machine has (" + gib(available) + " GiB)");
}
