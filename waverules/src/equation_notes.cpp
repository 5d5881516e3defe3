// What the front ends say about an equation text: the place of a failed run in words (the line,
// a caret under the token, the limit that was hit) and the notes about '^', which binds like '*'
// in the equation language.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "export.h"
#include "messages.h"
#include "numbers.h"

namespace rules {

namespace {

// The equation library's error codes these words know.
constexpr int32_t kErrNan = 2000, kErrInfinite = 2001, kErrTooHigh = 2002, kErrTooLow = 2003;
constexpr int32_t kErrRange = 9920, kErrSyntax = 9921, kErrOpenParen = 9924, kErrCloseParen = 9925,
                  kErrNeedsArgs = 9927, kErrUnknownName = 9928;
constexpr int32_t kErrTooManyLines = 10002, kErrLineTooLong = 10003;

constexpr int kLineLimit = 60;      // characters of a line ended by a line feed
constexpr int kLastLineLimit = 58;  // characters of the last line
// Counts lines, not line feeds: 100 lines hold 99 line feeds, and the message gives both numbers.
constexpr int kLineCountLimit = 100;

// Starts with one line, so the result is never empty: an empty text gives one empty line, and
// "a\n" gives "a" and an empty last line. A carriage return stays in its line.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    return lines;
}

// The line with control characters written as escapes, and a caret line under columns
// [column, column + length) (1-based) of the line as given.
std::string showPlace(const std::string& line, int column, int length) {
    // Both strings grow together: each character adds as many carets or blanks as its shown form
    // is wide, which keeps the marks under the right place.
    std::string shown, carets;
    for (std::size_t k = 0; k < line.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(line[k]);
        std::string piece(1, static_cast<char>(c));
        if (c < 0x20 || c == 0x7f) {
            // An escape takes four characters and the terminator. A tab in column 1 is shown as
            // \x09, so the mark for column 2 stands under the fifth character.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            piece = buf;
        }
        shown += piece;
        const int col = static_cast<int>(k) + 1;
        // A length of 0 or less still marks one character.
        const bool marked = col >= column && col < column + (length > 0 ? length : 1);
        carets += std::string(piece.size(), marked ? '^' : ' ');
    }
    if (column > static_cast<int>(line.size()))
        carets += std::string(column - 1 - carets.size(), ' ') + "^";
    while (!carets.empty() && carets.back() == ' ') carets.pop_back();
    // Without a column the line is shown alone, with no caret line under it.
    if (column < 1) return "\n  " + shown;
    return "\n  " + shown + "\n  " + carets;
}

// An empty result means that there is no token to quote, which what tests for. A length that runs
// past the end of the line is cut by substr.
std::string tokenOf(const std::string& line, int column, int length) {
    if (column < 1 || length < 1 || column > static_cast<int>(line.size())) return {};
    return line.substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(length));
}

// The cast is needed because isalnum is undefined for the negative values a plain char can have.
bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Chooses the words by error code and falls back to the given meaning for codes without words of
// their own.
std::string what(const std::string& line, const WkrEquationFailure& d, const std::string& meaning) {
    const std::string token = tokenOf(line, d.column, d.length);
    const std::string quoted = "'" + token + "'";
    switch (d.error) {
        case kErrNan:
        case kErrInfinite:
        case kErrTooHigh:
        case kErrTooLow: {
            const std::string sample = "sample " + decimal(d.sampleIndex);
            if (d.error == kErrNan) return sample + " is not a number";
            if (d.error == kErrInfinite) return sample + " is infinite";
            // Too high and too low share this sentence, since the value itself shows which side
            // was passed.
            return sample + " is " + formatNumber(d.value) +
                   "; values must lie between -50 and 50 (both excluded)";
        }
        case kErrRange:
            if (token.empty()) return "no range statement before this line";
            // A comma means that the token spans both ends of the range, so their order is
            // reported and not the form of a single time.
            if (token.find(',') != std::string::npos)
                return "the range must start before it ends: range(START,END) needs 0 <= START "
                       "< END";
            return quoted + " is not a time (a number, optionally with ns, us, ms or s)";
        case kErrSyntax:
            return token.empty() ? "syntax error" : "syntax error at " + quoted;
        case kErrUnknownName:
            return "unknown name " + quoted;
        case kErrNeedsArgs: {
            // The language takes the longest known name at the start: "sinn" reads as "sin".
            const std::size_t end = static_cast<std::size_t>(d.column - 1 + d.length);
            // Looks for name characters right behind the token. For "sinn" with the token "sin",
            // end is 3 and stop becomes 4, so the whole word is reported as unknown; for "sin"
            // alone both stay 3 and the missing argument list is reported.
            std::size_t stop = end;
            while (stop < line.size() && isNameChar(line[stop])) ++stop;
            if (stop > end && d.column >= 1)
                return "unknown name '" +
                       line.substr(static_cast<std::size_t>(d.column - 1),
                                   stop - static_cast<std::size_t>(d.column - 1)) +
                       "' (it starts with the function " + quoted +
                       ", which needs its argument list)";
            return "the function " + quoted + " needs its argument list, as in " + token + "(x)";
        }
        case kErrOpenParen:
            // With another token the place does not show the open bracket, so the given meaning is
            // used.
            return token == "(" ? "this '(' is not closed" : meaning;
        case kErrCloseParen:
            return "this ')' closes nothing";
        default:
            return meaning;
    }
}

}  // namespace

struct PrecedenceNote {
    int64_t line;
    std::string text;
};

// Goes from the whole text to the single token: too many lines needs no place, a bad line number
// leaves nothing to show, an overlong line is reported by its length, and the rest goes through
// what. The code is appended before the shown line, so it stays in the sentence.
std::string explainEquationError(const std::string& text, const WkrEquationFailure& d,
                                 const std::string& meaning, bool withCode) {
    const std::vector<std::string> lines = splitLines(text);
    const std::string code = withCode ? " (code " + decimal(d.error) + ")" : "";
    if (d.error == kErrTooManyLines)
        return "the text has " + decimal(static_cast<int64_t>(lines.size())) + " lines; at most " +
               decimal(kLineCountLimit - 1) + " line feeds (" + decimal(kLineCountLimit) +
               " lines) are allowed" + code;
    // Lines count from 1; a number outside the text would index past the vector below.
    if (d.line < 1 || d.line > static_cast<int>(lines.size())) return meaning + code;
    const std::string& line = lines[static_cast<std::size_t>(d.line - 1)];
    std::string head = "line " + decimal(d.line);
    if (d.error == kErrLineTooLong) {
        // The last line has the smaller limit, 58 instead of 60. In a text without line feeds the
        // only line is also the last.
        const bool last = d.line == static_cast<int>(lines.size());
        return head + " has " + decimal(line.size()) + " characters; at most " +
               decimal(last ? kLastLineLimit : kLineLimit) + " are allowed" +
               (last ? " on the last line" : "") + code + showPlace(line, d.column, d.length);
    }
    if (d.column >= 1) head += ", column " + decimal(d.column);
    std::string msg = head + ": " + what(line, d, meaning) + code;
    if (d.column >= 1)
        msg += showPlace(line, d.column, d.length);
    else if (!line.empty())
        msg += showPlace(line, 0, 0);
    return msg;
}

namespace {

// Unlike isNameChar this takes the point, so that 2.5 is one operand.
bool operandChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.';
}

// Start of the operand that ends at s[end - 1]: a number or name, or a parenthesised group
// with the function name before it.
std::size_t operandStart(const std::string& s, std::size_t end) {
    // Walks backwards and returns end itself when no operand stands there. In "sin(x)^2" with end
    // 6, the ')' at 5 leads back to the '(' at 3, and the letters before it lead to 0.
    std::size_t k = end;
    if (k > 0 && s[k - 1] == ')') {
        int depth = 0;
        while (k > 0) {
            --k;
            if (s[k] == ')') ++depth;
            // The depth count passes over inner pairs. If no '(' matches, k runs down to 0.
            if (s[k] == '(' && --depth == 0) break;
        }
    }
    while (k > 0) {
        const char c = s[k - 1];
        // A sign right after the "e" of a number belongs to it: 1e-3.
        const bool exponentSign = (c == '-' || c == '+') && k >= 3 &&
                                  (s[k - 2] == 'e' || s[k - 2] == 'E') &&
                                  std::isdigit(static_cast<unsigned char>(s[k - 3]));
        if (!operandChar(c) && !exponentSign) break;
        --k;
    }
    return k;
}

// End (one past) of the operand that starts at s[begin], unary signs included.
std::size_t operandEnd(const std::string& s, std::size_t begin) {
    // The mirror of operandStart for the exponent, walking forwards; leading signs are taken in,
    // so in "x^-2" the operand is "-2".
    std::size_t k = begin;
    while (k < s.size() && (s[k] == '-' || s[k] == '+')) ++k;
    while (k < s.size() && (operandChar(s[k]) || ((s[k] == '-' || s[k] == '+') && k > begin &&
                                                  (s[k - 1] == 'e' || s[k - 1] == 'E')))) {
        ++k;
    }
    // Covers both a group on its own and the argument list after a name. If the bracket is not
    // closed, the operand reaches to the end of the line.
    if (k < s.size() && s[k] == '(') {
        int depth = 0;
        for (; k < s.size(); ++k) {
            if (s[k] == '(') ++depth;
            if (s[k] == ')' && --depth == 0) {
                ++k;
                break;
            }
        }
    }
    return k;
}

}  // namespace

// Looks at each '^' and reports those that raise more than the operand right before them. It is a
// reading of the characters, not a parse, and a line with several such places gives several notes.
std::vector<PrecedenceNote> precedenceNotes(const std::string& text) {
    std::vector<PrecedenceNote> notes;
    const std::vector<std::string> lines = splitLines(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string s;
        // Comments and blanks go first, so that neighbours in s are neighbours in the expression;
        // the notes therefore quote the text without its blanks.
        for (char c : lines[n]) {
            if (c == '#') break;
            if (c != ' ' && c != '\t' && c != '\r') s += c;
        }
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] != '^') continue;
            const std::size_t b = operandStart(s, i);
            // Either nothing stands before the '^', or its operand begins the line and there is
            // nothing in front of it to be drawn in.
            if (b == i || b == 0) continue;
            const std::size_t e = operandEnd(s, i + 1);
            const std::string_view view(s);
            // A unary minus belongs to its operand: "-2^2" raises -2.
            const auto unaryBefore = [&](std::size_t at) {
                // A minus is a sign at the start of the line or after an opening bracket, a comma
                // or an operator: in "3*-2^2" it belongs to the 2, in "1-2^2" it subtracts.
                return at > 0 && s[at - 1] == '-' &&
                       (at == 1 ||
                        std::string_view("(,*/^+-").find(s[at - 2]) != std::string_view::npos);
            };
            const std::size_t opStart = unaryBefore(b) ? b - 1 : b;
            std::size_t from = opStart;
            if (opStart > 0 && (s[opStart - 1] == '*' || s[opStart - 1] == '/')) {
                // The whole product chain before the '^' is raised.
                from = opStart - 1;
                // Steps back one operand and one operator at a time until something other than
                // '*', '/' or '^' stands in front. In "2*3/4^2" from goes from 3 to 2, then to 1
                // and 0, and the note shows (2*3/4)^2.
                while (from > 0) {
                    std::size_t a = operandStart(s, from);
                    if (a == from) break;
                    if (unaryBefore(a)) --a;
                    from = a;
                    if (from == 0 ||
                        (s[from - 1] != '*' && s[from - 1] != '/' && s[from - 1] != '^'))
                        break;
                    // Moves onto the operator, so that the next operandStart ends right before it.
                    --from;
                }
            } else if (opStart == b) {
                continue;  // a plain operand: x^2, 1-2^2
            }
            std::ostringstream grouped;
            grouped << '(' << view.substr(from, i - from) << ')';
            std::ostringstream note;
            // Both forms are cut from s: from..e is the text as written, from..i the part in
            // brackets, i..e the '^' with its exponent. "x*2^3" gives "x*2^3 groups as (x*2)^3".
            note << "line " << n + 1 << ": " << view.substr(from, e - from) << " groups as "
                 << grouped.str() << view.substr(i, e - i)
                 << ": '^' binds like '*' (use parentheses to raise first)";
            notes.push_back({static_cast<int64_t>(n + 1), note.str()});
        }
    }
    return notes;
}

}  // namespace rules

namespace {

// Returns the uncut length, so the caller can tell a cut copy from a full one. The limit of
// INT32_MAX keeps a huge length from turning negative in the cast.
int32_t copyOut(const std::string& text, char* out, int32_t size) {
    if (out && size > 0) {
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
}

}  // namespace

WAVERULES_EXPORT int32_t WAVERULES_CALL wkrExplainEquation(const char* text, int64_t length,
                                                           const WkrEquationFailure* failure,
                                                           const char* meaning, int32_t spelling,
                                                           char* out, int32_t size) {
    // Failure is -1 here and not an error code, because results from 0 up are lengths.
    if (!text || !failure || length < 0 || size < 0 || (size > 0 && !out)) return -1;
    try {
        // The text goes by its length and may hold zero bytes; meaning must end in a zero byte.
        // The error code is added for the command line and left out for Python.
        const std::string explained = rules::explainEquationError(
            std::string(text, static_cast<std::size_t>(length)), *failure,
            meaning ? meaning : "unknown error code", spelling != WKR_SPELL_PYTHON);
        return copyOut(explained, out, size);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

WAVERULES_EXPORT int32_t WAVERULES_CALL wkrPrecedenceNotes(const char* text, int64_t length,
                                                           WkrMessage* messages, int32_t capacity,
                                                           int32_t* messageCount) {
    if (!text || length < 0 || !messageCount || capacity < 0 || (capacity > 0 && !messages))
        return WKR_E_ARGUMENT;
    *messageCount = 0;
    // The notes are built in full before the first one is recorded, so running out of memory in
    // precedenceNotes leaves the count at 0.
    try {
        rules::Messages records(messages, capacity);
        for (const rules::PrecedenceNote& n :
             rules::precedenceNotes(std::string(text, static_cast<std::size_t>(length))))
            records.add(WKR_NOTE, WKR_EQUATION_PRECEDENCE, n.line, n.text);
        *messageCount = records.count();
        // On overflow the first notes, as many as fit, are still in the list. A text without
        // findings gives WKR_OK and a count of 0.
        return records.overflowed() ? WKR_E_CAPACITY : WKR_OK;
    } catch (const std::bad_alloc&) {
        return WKR_E_MEMORY;
    }
}
