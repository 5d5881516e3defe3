/*
 * Turns equation text and the diagnostic from a failed compile into messages for people, and finds
 * each '^' whose left side takes in more than the operand next to it. Both entry points cut the
 * text with the same line splitter, so line numbers count from 1 in both. An error message is
 * built in three parts: the place, the reason picked by error code, and the source line with
 * carets. The precedence notes need no diagnostic: they scan the text itself, walking outward from
 * each '^' to find its operands. Nothing is kept between calls.
 */
#include "equation_notes.h"

#include <cctype>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "cli.h"
#include "messages.h"

namespace wavetool {

namespace {

// The length check in explainEquationError picks between these two limits by whether the line is
// the last one, so a text ending in a line feed has an empty last line and the line before it gets
// 60.
constexpr int kLineLimit = 60;      // characters of a line ended by a line feed
constexpr int kLastLineLimit = 58;  // characters of the last line
constexpr int kLineCountLimit = 100;

// Returns at least one line, even for empty text, and a closing line feed adds an empty one: "a\n"
// gives "a" and "". Callers count on this when they compare a line number with the size to find
// the last line. A carriage return stays in its line.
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
    std::string shown, carets;
    for (std::size_t k = 0; k < line.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(line[k]);
        std::string piece(1, static_cast<char>(c));
        // An escaped character takes four places on screen, so the caret line grows by the width
        // of the piece, not by one. A tab in column 1 shows as \x09 and, if marked, gets four
        // carets.
        if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            piece = buf;
        }
        shown += piece;
        const int col = static_cast<int>(k) + 1;
        // A length of 0 still marks one column, so a place without a known extent gets a caret.
        const bool marked = col >= column && col < column + (length > 0 ? length : 1);
        carets += std::string(piece.size(), marked ? '^' : ' ');
    }
    if (column > static_cast<int>(line.size()))
        carets += std::string(column - 1 - carets.size(), ' ') + "^";
    while (!carets.empty() && carets.back() == ' ') carets.pop_back();
    // Columns count from 1; anything lower means the place is unknown, and the line is shown
    // without a caret line.
    if (column < 1) return "\n  " + shown;
    return "\n  " + shown + "\n  " + carets;
}

// The text the diagnostic points at, or an empty string when it gives no column, no length, or a
// column past the line's end. A length that runs past the end is cut there by substr. what() uses
// the empty result to choose wording that quotes nothing.
std::string tokenOf(const std::string& line, int column, int length) {
    if (column < 1 || length < 1 || column > static_cast<int>(line.size())) return {};
    return line.substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(length));
}

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Gives the reason only; the caller adds place, code and source line. Codes without wording of
// their own fall through to the library's message.
std::string what(const std::string& line, const EquationDiagnostic& d) {
    const std::string token = tokenOf(line, d.column, d.length);
    const std::string quoted = "'" + token + "'";
    switch (d.error) {
        case EXPRGEN_ERR_NAN:
        case EXPRGEN_ERR_INFINITE:
        case EXPRGEN_ERR_TOO_HIGH:
        case EXPRGEN_ERR_TOO_LOW: {
            const std::string sample = "sample " + std::to_string(d.sampleIndex);
            if (d.error == EXPRGEN_ERR_NAN) return sample + " is not a number";
            if (d.error == EXPRGEN_ERR_INFINITE) return sample + " is infinite";
            return sample + " is " + formatNumber(d.value) +
                   "; values must lie between -50 and 50 (both excluded)";
        }
        // One code covers three mistakes, told apart by the token: none at all means no range
        // statement came first, a comma means the token is the START,END pair in the wrong order,
        // and otherwise it is a single time that could not be read.
        case EXPRGEN_ERR_RANGE:
            if (token.empty()) return "no range statement before this line";
            if (token.find(',') != std::string::npos)
                return "the range must start before it ends: range(START,END) needs 0 <= START "
                       "< END";
            return quoted + " is not a time (a number, optionally with ns, us, ms or s)";
        case EXPRGEN_ERR_SYNTAX:
            return token.empty() ? "syntax error" : "syntax error at " + quoted;
        case EXPRGEN_ERR_UNKNOWN_NAME:
            return "unknown name " + quoted;
        case EXPRGEN_ERR_NEEDS_ARGS: {
            // The language takes the longest known name at the start: "sinn" reads as "sin".
            const std::size_t end = static_cast<std::size_t>(d.column - 1 + d.length);
            // Extends past the reported token to the end of the whole word. For "sinn" at column 1
            // with length 3, end is 3 and stop reaches 4, so the message names 'sinn' as unknown;
            // for "sin" alone both stay 3 and the missing argument list is reported.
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
        case EXPRGEN_ERR_OPEN_PAREN:
            return token == "(" ? "this '(' is not closed" : exprgenMessage(d.error);
        case EXPRGEN_ERR_CLOSE_PAREN:
            return "this ')' closes nothing";
        default:
            return exprgenMessage(d.error);
    }
}

}  // namespace

std::string explainEquationError(const std::string& text, const EquationDiagnostic& d) {
    const std::vector<std::string> lines = splitLines(text);
    const std::string code = " (code " + std::to_string(d.error) + ")";
    // Handled before the line number is looked at, since this error concerns the whole text and
    // its message needs no line.
    if (d.error == EXPRGEN_ERR_TOO_MANY_LINES)
        return "the text has " + std::to_string(lines.size()) + " lines; at most " +
               std::to_string(kLineCountLimit - 1) + " line feeds (" +
               std::to_string(kLineCountLimit) + " lines) are allowed" + code;
    // Guards the index below: a diagnostic without a usable line gets the library's message and
    // the code alone.
    if (d.line < 1 || d.line > static_cast<int>(lines.size()))
        return exprgenMessage(d.error) + code;
    const std::string& line = lines[static_cast<std::size_t>(d.line - 1)];
    std::string head = "line " + std::to_string(d.line);
    if (d.error == EXPRGEN_ERR_LINE_TOO_LONG) {
        const bool last = d.line == static_cast<int>(lines.size());
        return head + " has " + std::to_string(line.size()) + " characters; at most " +
               std::to_string(last ? kLastLineLimit : kLineLimit) + " are allowed" +
               (last ? " on the last line" : "") + code + showPlace(line, d.column, d.length);
    }
    if (d.column >= 1) head += ", column " + std::to_string(d.column);
    std::string msg = head + ": " + what(line, d) + code;
    // With no column the line is still shown, without carets; an empty line would add nothing and
    // is left out.
    if (d.column >= 1)
        msg += showPlace(line, d.column, d.length);
    else if (!line.empty())
        msg += showPlace(line, 0, 0);
    return msg;
}

namespace {

// Unlike isNameChar, this takes '.' for decimal numbers and leaves out '_'.
bool operandChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.';
}

// Start of the operand that ends at s[end - 1]: a number or name, or a parenthesised group
// with the function name before it.
std::size_t operandStart(const std::string& s, std::size_t end) {
    // Walks backwards. For "sin(x)" with end 6, the ')' is matched back to the '(' at index 3,
    // then the loop below takes "sin" and returns 0. If an operator stands right before end,
    // nothing is consumed and end itself comes back, which callers read as "no operand".
    std::size_t k = end;
    if (k > 0 && s[k - 1] == ')') {
        int depth = 0;
        while (k > 0) {
            --k;
            if (s[k] == ')') ++depth;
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
    std::size_t k = begin;
    while (k < s.size() && (s[k] == '-' || s[k] == '+')) ++k;
    // Signs at the front were skipped above; a sign in here is taken only right after an 'e', so
    // "1e-3" stays whole while "2-3" ends after the 2.
    while (k < s.size() && (operandChar(s[k]) || ((s[k] == '-' || s[k] == '+') && k > begin &&
                                                  (s[k - 1] == 'e' || s[k - 1] == 'E')))) {
        ++k;
    }
    // A group directly after a name is its argument list, and one with no name is an operand by
    // itself. Without a matching ')' the operand runs to the end of the line.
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

std::vector<std::string> precedenceNotes(const std::string& text) {
    std::vector<std::string> notes;
    const std::vector<std::string> lines = splitLines(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        // Comments and blanks are dropped first, so the index walks below meet operators and
        // operands side by side. The notes quote this squeezed text, not the line as typed.
        std::string s;
        for (char c : lines[n]) {
            if (c == '#') break;
            if (c != ' ' && c != '\t' && c != '\r') s += c;
        }
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] != '^') continue;
            const std::size_t b = operandStart(s, i);
            // Skips a '^' with no operand before it, and one whose operand opens the line, where
            // nothing on the left could be drawn in.
            if (b == i || b == 0) continue;
            const std::size_t e = operandEnd(s, i + 1);
            const std::string_view view(s);
            // A unary minus belongs to its operand: "-2^2" raises -2.
            const auto unaryBefore = [&](std::size_t at) {
                // A minus is unary at the start of the line or after '(', ',' or another operator.
                // In "5-2^2" it follows a 5, so it is a subtraction and no note results.
                return at > 0 && s[at - 1] == '-' &&
                       (at == 1 ||
                        std::string_view("(,*/^+-").find(s[at - 2]) != std::string_view::npos);
            };
            const std::size_t opStart = unaryBefore(b) ? b - 1 : b;
            std::size_t from = opStart;
            if (opStart > 0 && (s[opStart - 1] == '*' || s[opStart - 1] == '/')) {
                // The whole product chain before the '^' is raised.
                from = opStart - 1;
                // Steps left one operand and one operator at a time. For "2*3^2", from starts at
                // the '*' (1), the operand before it begins at 0, and the group becomes (2*3). An
                // earlier '^' continues the chain as '*' and '/' do, since all three bind alike;
                // '+', a binary '-', '(' or ',' ends it.
                while (from > 0) {
                    std::size_t a = operandStart(s, from);
                    if (a == from) break;
                    if (unaryBefore(a)) --a;
                    from = a;
                    if (from == 0 ||
                        (s[from - 1] != '*' && s[from - 1] != '/' && s[from - 1] != '^'))
                        break;
                    --from;
                }
            } else if (opStart == b) {
                continue;  // a plain operand: x^2, 1-2^2
            }
            std::ostringstream grouped;
            grouped << '(' << view.substr(from, i - from) << ')';
            std::ostringstream note;
            note << "line " << n + 1 << ": " << view.substr(from, e - from) << " groups as "
                 << grouped.str() << view.substr(i, e - i)
                 << ": '^' binds like '*' (use parentheses to raise first)";
            notes.push_back(note.str());
        }
    }
    return notes;
}

}  // namespace wavetool
