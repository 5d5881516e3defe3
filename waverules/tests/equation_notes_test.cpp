// The equation words: the place of a failure in both spellings, the text length protocol, and
// the precedence notes with their lines.
#include <gtest/gtest.h>
#include <wavekit/waverules.h>

#include <string>
#include <vector>

namespace {

std::string explain(const std::string& text, const WkrEquationFailure& f, int32_t spelling,
                    const char* meaning = "the library's words") {
    const int32_t n = wkrExplainEquation(text.data(), static_cast<int64_t>(text.size()), &f,
                                         meaning, spelling, nullptr, 0);
    EXPECT_GE(n, 0);
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    EXPECT_EQ(wkrExplainEquation(text.data(), static_cast<int64_t>(text.size()), &f, meaning,
                                 spelling, out.data(), n + 1),
              n);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

TEST(EquationNotes, FailuresInWordsWithThePlaceShown) {
    struct Case {
        const char* text;
        WkrEquationFailure failure;
        const char* python;  // the command line adds " (code N)" after the words
    } const cases[] = {
        {"range(0,1us)\n1+nosuch",
         {9928, 2, 3, 6, -1, 0, 0},
         "line 2, column 3: unknown name 'nosuch'\n  1+nosuch\n    ^^^^^^"},
        {"range(0,1us)\nx*1e7/3",
         {2002, 2, 1, 7, 1, 0, 333333.33333333331},
         "line 2, column 1: sample 1 is 333333.3333333333; values must lie between -50 and 50 "
         "(both excluded)\n  x*1e7/3\n  ^^^^^^^"},
        // Control characters are shown escaped, their carets as wide as the escape.
        {"range(0,1us)\n\tnosuch",
         {9928, 2, 2, 6, -1, 0, 0},
         "line 2, column 2: unknown name 'nosuch'\n  \\x09nosuch\n      ^^^^^^"},
        // A name that starts with a function's name.
        {"range(0,1us)\nsinx",
         {9927, 2, 1, 3, -1, 0, 0},
         "line 2, column 1: unknown name 'sinx' (it starts with the function 'sin', which needs "
         "its argument list)\n  sinx\n  ^^^"},
        // A place past the end of the line: the caret after it.
        {"range(0,1us)\n(1+2",
         {9924, 2, 6, 1, -1, 0, 0},
         "line 2, column 6: the library's words\n  (1+2\n       ^"},
        // No place: the words of the front end.
        {"x", {10001, 0, 0, 0, -1, 0, 0}, "the library's words"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(explain(c.text, c.failure, WKR_SPELL_PYTHON), c.python);
        std::string cli = c.python;
        const std::size_t end = cli.find('\n');
        cli.insert(end == std::string::npos ? cli.size() : end,
                   " (code " + std::to_string(c.failure.error) + ")");
        EXPECT_EQ(explain(c.text, c.failure, WKR_SPELL_COMMAND_LINE), cli);
    }
}

TEST(EquationNotes, LimitsOfTheTextAndTheLengthProtocol) {
    std::string many;
    for (int i = 0; i < 100; ++i) many += "1\n";
    EXPECT_EQ(explain(many, {10002, 0, 0, 0, -1, 0, 0}, WKR_SPELL_PYTHON),
              "the text has 101 lines; at most 99 line feeds (100 lines) are allowed");
    const std::string longLine = "range(0,1us)\n" + std::string(300, '1');
    const std::string said = explain(longLine, {10003, 2, 59, 242, -1, 0, 0}, WKR_SPELL_PYTHON);
    EXPECT_EQ(
        said.rfind("line 2 has 300 characters; at most 58 are allowed on the last line\n  ", 0),
        0u);
    EXPECT_GT(said.size(), 600u);  // the whole line and its carets, past any fixed record

    // Too little room: the text is cut, ends in its zero, and the whole length is returned.
    const WkrEquationFailure f{9928, 2, 3, 6, -1, 0, 0};
    const std::string text = "range(0,1us)\n1+nosuch";
    char small[8];
    const int32_t n = wkrExplainEquation(text.data(), static_cast<int64_t>(text.size()), &f,
                                         nullptr, WKR_SPELL_PYTHON, small, sizeof small);
    EXPECT_GT(n, 8);
    EXPECT_STREQ(small, "line 2,");
    EXPECT_EQ(wkrExplainEquation(nullptr, 0, &f, nullptr, 0, small, sizeof small), -1);
    EXPECT_EQ(wkrExplainEquation(text.data(), -1, &f, nullptr, 0, small, sizeof small), -1);
}

TEST(EquationNotes, PrecedenceNotesCarryTheirLines) {
    const std::string text = "range(0,1us)\nx^2+1-2^2\n2*3^2 # 4*5^2\n-x^2/2*3^2";
    std::vector<WkrMessage> notes(8);
    int32_t n = 0;
    ASSERT_EQ(
        wkrPrecedenceNotes(text.data(), static_cast<int64_t>(text.size()), notes.data(), 8, &n),
        WKR_OK);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(notes[0].line, 3);
    EXPECT_STREQ(notes[0].text,
                 "line 3: 2*3^2 groups as (2*3)^2: '^' binds like '*' (use parentheses to raise "
                 "first)");
    EXPECT_EQ(notes[1].line, 4);
    EXPECT_EQ(std::string(notes[1].text).rfind("line 4: -x^2 groups as (-x)^2", 0), 0u);
    EXPECT_EQ(std::string(notes[2].text).rfind("line 4: -x^2/2*3^2 groups as (-x^2/2*3)^2", 0), 0u);
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(notes[static_cast<std::size_t>(i)].severity, WKR_NOTE);
        EXPECT_EQ(notes[static_cast<std::size_t>(i)].code, WKR_EQUATION_PRECEDENCE);
    }
    EXPECT_EQ(
        wkrPrecedenceNotes(text.data(), static_cast<int64_t>(text.size()), notes.data(), 1, &n),
        WKR_E_CAPACITY);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(notes[0].line, 3);
}

}  // namespace
