// The check of a comma-separated file before a CSV import: one pass over its lines (lines.h).
#include <new>
#include <string>
#include <string_view>

#include "export.h"
#include "lines.h"
#include "messages.h"
#include "numbers.h"

namespace rules {

namespace {

// Every comma-separated field (blanks around it trimmed) is a number.
bool numericLine(std::string_view line) {
    // Each round tests the field before the next comma and drops both. Without a comma left,
    // substr takes the rest of the line and that last field decides. "1,2," has three fields, the
    // last one empty.
    for (;;) {
        const std::size_t comma = line.find(',');
        if (!isDecimalNumber(trimLine(line.substr(0, comma)))) return false;
        if (comma == std::string_view::npos) return true;
        line.remove_prefix(comma + 1);
    }
}

// Numbers separated by sep instead of commas (a decimal comma allowed): the separator of
// another convention, which the CSV import does not read.
bool splitBy(std::string_view line, char sep) {
    // Without this test a line holding one plain number would count as split by a separator it
    // does not contain.
    if (line.find(sep) == std::string_view::npos) return false;
    for (std::size_t begin = 0;;) {
        const std::size_t at = line.find(sep, begin);
        // On the last field at is npos, and the count is then larger than the rest of the line,
        // which substr cuts to size.
        std::string field(trimLine(line.substr(begin, at - begin)));
        // Only the first comma of a field becomes a point: "1,5;2,25" is tested as 1.5 and 2.25.
        if (const std::size_t comma = field.find(','); comma != std::string::npos)
            field[comma] = '.';
        if (!isDecimalNumber(field)) return false;
        if (at == std::string_view::npos) return true;
        begin = at + 1;
    }
}

// Number 0 means that no such line was found. The text is a view that does not own its characters,
// so merge copies what it keeps into strings.
struct LineAt {
    int64_t number = 0;
    std::string_view text;
};

// The findings of one piece: the lines that are not numeric before its first numeric line, the
// first after it.
struct Piece {
    PieceSpan span;
    int64_t leading = 0;
    LineAt firstLeading;
    int64_t lastLeading = 0;
    char separator = 0;
    LineAt separatorLine;
    int64_t data = 0;
    LineAt later;
};

// Sees one piece alone, so a line that is not numeric counts as leading even when earlier pieces
// held data; merge settles that.
void scanPiece(Piece& s, int64_t skip) {
    forEachLine(s.span, [&](int64_t number, std::string_view line, bool) {
        // Skipped lines leave no trace: they count neither as header nor as data.
        if (number <= skip) return true;
        line = trimLine(line);
        // Blank lines are passed over wherever they stand, between data lines too.
        if (line.empty()) return true;
        if (numericLine(line)) {
            ++s.data;
            return true;
        }
        if (s.data == 0) {
            if (s.leading++ == 0) s.firstLeading = {number, line};
            s.lastLeading = number;
            // The first line that splits is kept, and the semicolon is tried before the tab.
            for (char sep : {';', '\t'}) {
                if (s.separator == 0 && splitBy(line, sep)) {
                    s.separator = sep;
                    s.separatorLine = {number, line};
                }
            }
            return true;
        }
        // One such line after data is enough to refuse the file, so the scan of this piece stops
        // here.
        s.later = {number, line};
        return false;
    });
}

struct Findings {
    int64_t leading = 0, leadingLine = 0, lastLeading = 0;
    std::string leadingText;
    char separator = 0;
    int64_t separatorLine = 0;
    std::string separatorText;
    int64_t data = 0;
    int64_t later = 0;
    std::string laterText;
};

// Pieces must come in file order, since f.data tells whether a leading line is a header or a
// fault. If earlier pieces hold 5 data lines and this one begins with "end", that line becomes
// f.later. False means that the outcome is settled.
bool merge(Findings& f, const Piece& s) {
    if (f.data > 0) {
        // After data, the piece's first line that is not numeric ends the check.
        if (s.leading > 0) {
            f.later = s.firstLeading.number;
            f.laterText = shortLine(s.firstLeading.text);
            return false;
        }
    } else if (s.leading > 0) {
        if (f.leading == 0) {
            f.leadingLine = s.firstLeading.number;
            f.leadingText = shortLine(s.firstLeading.text);
        }
        f.leading += s.leading;
        f.lastLeading = s.lastLeading;
        if (f.separator == 0 && s.separator != 0) {
            f.separator = s.separator;
            f.separatorLine = s.separatorLine.number;
            f.separatorText = shortLine(s.separatorLine.text);
        }
    }
    // Added after the branch above, which must see the data of the earlier pieces alone.
    f.data += s.data;
    if (s.later.number == 0) return true;
    f.later = s.later.number;
    f.laterText = shortLine(s.later.text);
    return false;
}

// The messages; false after an error. *skip: the lines the import is to skip.
bool report(const Findings& f, const WkrCsvOptions& o, Messages& m, int64_t* skip) {
    const bool py = o.spelling == WKR_SPELL_PYTHON;
    const auto skipping = [py](int64_t n) {
        return py ? "skip_lines=" + decimal(n) : "--csv-skip " + decimal(n);
    };
    const auto quoted = [](const std::string& t) { return " ('" + t + "')"; };
    *skip = o.skipLines;
    if (f.leading == 1 && !o.skipGiven && f.later == 0 && f.data > 0) {
        m.add(WKR_WARNING, WKR_CSV_HEADER_SKIPPED, f.leadingLine,
              "line " + decimal(f.leadingLine) + quoted(f.leadingText) +
                  " is not numeric: skipped as a header (" + skipping(f.leadingLine) + ")");
        *skip = f.leadingLine;
        return true;
    }
    // Tested before the case without data, because a file of semicolon-separated numbers may have
    // no numeric line and would be reported as not a waveform.
    if (f.separator != 0) {
        const bool tab = f.separator == '\t';
        m.add(WKR_ERROR, WKR_CSV_SEPARATOR, f.separatorLine,
              std::string("the fields are separated by ") + (tab ? "tabs" : "semicolons") +
                  ", not commas (line " + decimal(f.separatorLine) + quoted(f.separatorText) +
                  "); the CSV import reads comma-separated fields: convert them first (" +
                  (tab ? "tr '\\t' ','" : "tr ';' ','; with decimal commas tr ',;' '.,'") + ")");
        return false;
    }
    if (f.data == 0 && f.leading > 0) {
        m.add(WKR_ERROR, WKR_CSV_NOT_WAVEFORM, f.leadingLine,
              "not a waveform: no line holds numbers, line " + decimal(f.leadingLine) +
                  quoted(f.leadingText) + " is not numeric");
        return false;
    }
    if (f.leading > 0) {
        m.add(WKR_ERROR, WKR_CSV_HEADER_LINES, f.leadingLine,
              "line " + decimal(f.leadingLine) + quoted(f.leadingText) +
                  " is not numeric; skip the header lines with " + skipping(f.lastLeading));
        return false;
    }
    if (f.later > 0) {
        m.add(WKR_ERROR, WKR_CSV_LATER_LINE, f.later,
              "line " + decimal(f.later) + quoted(f.laterText) +
                  " is not numeric; only lines at the top can be skipped (" +
                  (py ? "skip_lines=N" : "--csv-skip N") + ")");
        return false;
    }
    // A file without any lines also ends here and passes with 0 data lines.
    return true;
}

}  // namespace

}  // namespace rules

WAVERULES_EXPORT int32_t WAVERULES_CALL wkrCheckCsv(const char* path, const WkrCsvOptions* options,
                                                    WkrCsvResult* result, WkrMessage* messages,
                                                    int32_t capacity, int32_t* messageCount) {
    // Set before the arguments are tested, so the count is 0 after WKR_E_ARGUMENT too.
    if (messageCount) *messageCount = 0;
    if (!path || !options || !result || !messageCount || capacity < 0 ||
        (capacity > 0 && !messages) || options->skipLines < 0)
        return WKR_E_ARGUMENT;
    using namespace rules;
    *result = WkrCsvResult{options->skipLines, 0};
    Findings f;
    // Strings are built all through the scan and the report; running out of memory becomes a
    // return code here so that no exception crosses the C interface.
    try {
        struct Closer {
            void operator()(std::FILE* file) const { std::fclose(file); }
        };
        // If the file cannot be opened the scan is left out and f stays empty, so WKR_OK with 0
        // data lines does not prove that the file was read.
        if (std::unique_ptr<std::FILE, Closer> file{std::fopen(path, "rb")}) {
            const int64_t skip = options->skipLines;
            scanLines<Piece>(
                file.get(), [&](Piece& s) { scanPiece(s, skip); },
                [&](const Piece& s) { return merge(f, s); });
        }
        Messages m(messages, capacity);
        int64_t skip = options->skipLines;
        const bool fine = report(f, *options, m, &skip);
        *messageCount = m.count();
        result->skipLines = skip;
        result->dataLines = f.data;
        // Overflow outranks the verdict, but result is already filled by then.
        if (m.overflowed()) return WKR_E_CAPACITY;
        return fine ? WKR_OK : WKR_REFUSED;
    } catch (const std::bad_alloc&) {
        return WKR_E_MEMORY;
    }
}
