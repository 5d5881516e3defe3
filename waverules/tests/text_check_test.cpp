// The text check: its findings and messages over a table of small files, the same findings at
// every thread count over files that span the check's pieces and blocks, and its arguments.
#include <gtest/gtest.h>
#include <wavekit/waverules.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "threads/thread_pool.h"

namespace {

namespace fs = std::filesystem;

// Writes small text files and runs wkrCheckText over them, comparing return code, result counts
// and messages with hand-worked expectations. Tests put bytes on disk through the fixture, call
// check(), which gathers one call's output into an Outcome, and compare the messages in the
// compact form codes() gives. A Points value stands for what a loader read from the same file, so
// the check can compare that reading with the text. The thread setting outlives a call, so the
// tests that change it put the old value back. The last test needs no file and covers
// wkrFormatNumber alone.
class TextCheck : public ::testing::Test {
  protected:
    // The tag is drawn once per process and the test's name is added to it, so two tests of one
    // run get separate folders as well.
    void SetUp() override {
        // The temporary folder is shared with other runs of the tests: a folder of this
        // process's own.
        static const std::string tag = std::to_string(std::random_device{}());
        dir_ = fs::temp_directory_path() /
               ("rules-text-" + tag + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode keeps CR, LF and CR LF exactly as given, which the line-end cases depend on.
    // Writing a name again truncates the old file, so the table can reuse case.txt for its cases.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir_ / name).string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }

    fs::path dir_;
};

// What one check gave.
struct Outcome {
    int32_t rc = 0;
    WkrTextResult result{};
    // Holds just the records the call reported as filled, not the whole buffer that was offered.
    std::vector<WkrMessage> messages;
};

// Three parallel arrays with one entry per sample line. check() passes samples.size() as the count
// for all three, so the marker arrays must be as long as samples.
struct Points {
    std::vector<double> samples;
    std::vector<int32_t> marker1, marker2;
};

// Without a reading, the three arrays go in as null with a count of 0, the form the check takes
// when there is nothing to compare the text with. The buffer has room for 16 messages.
Outcome check(const std::string& path, const WkrTextOptions& o, const Points* reading = nullptr) {
    Outcome out;
    std::vector<WkrMessage> records(16);
    // Starts below any valid count, so a call that returned without storing the count would fail
    // the expectation below.
    int32_t n = -1;
    const int64_t count = reading ? static_cast<int64_t>(reading->samples.size()) : 0;
    out.rc = wkrCheckText(path.c_str(), &o, reading ? reading->samples.data() : nullptr,
                          reading ? reading->marker1.data() : nullptr,
                          reading ? reading->marker2.data() : nullptr, count, &out.result,
                          records.data(), static_cast<int32_t>(records.size()), &n);
    EXPECT_GE(n, 0);
    out.messages.assign(records.begin(), records.begin() + n);
    return out;
}

// Joins the codes in the order reported, with '!' after an error: a warning 107 followed by an
// error 108 gives "107 108!". No messages give an empty string.
std::string codes(const Outcome& o) {
    std::string s;
    for (const WkrMessage& m : o.messages)
        s += (s.empty() ? "" : " ") + std::to_string(m.code) + (m.severity == WKR_ERROR ? "!" : "");
    return s;
}

// The file's lines read as the library reads them where the line is a plain sample line.
Points readAsWritten(const std::vector<double>& samples) {
    // Markers start at 0; a test then sets the entries where its file has a marker or where it
    // wants the reading to differ.
    Points p;
    p.samples = samples;
    p.marker1.assign(samples.size(), 0);
    p.marker2.assign(samples.size(), 0);
    return p;
}

TEST_F(TextCheck, FindingsAndMessagesOverATable) {
    // 3 + 251 = 254 characters, one over the limit of 253 that the message names. The table uses
    // it twice: as the last line without a line feed it passes, and with a line feed after it it
    // is refused.
    const std::string longLine = "0.5" + std::string(251, ' ');
    struct Case {
        const char* name;
        std::string bytes;
        int64_t header;
        int32_t readingNamed;
        const char* codes;      // message codes in order, '!' for an error
        const char* firstText;  // the first message's text ("" for none)
        int64_t firstLine;
    } cases[] = {
        {"plain", "0.5\n-0.25\n0.125\n", 0, 0, "", "", 0},
        {"header", "#CLOCK=1.0000000000e+006\r\n#SIZE=2\r\n0.5,1,0\r\n0.25,0,1\r\n", 2, 0, "", "",
         0},
        {"no final line feed, 254 characters", "0.1\n" + longLine, 0, 0, "", "", 0},
        {"254 characters and a line feed", "0.1\n" + longLine + "\n0.3\n", 0, 0, "102!",
         "line 2 is longer than 253 characters, the most the text formats read as one line: the "
         "rest would be read as further samples",
         2},
        {"CR only", "0.5\r-0.5\r0.25\r", 0, 0, "101!",
         "line 1 holds a carriage return inside it: the file's lines end in CR only, and the text "
         "formats, which end lines with LF or CR LF, would read them as one line; convert the "
         "line ends first (tr '\\r' '\\n')",
         1},
        {"CR inside a later line", "0.5\r\n-0.5\r0.25\r\n", 0, 0, "101!", nullptr, 2},
        {"mostly words", "a\nb\n0.5\n", 0, 0, "103!",
         "not a waveform: line 1 is not a number ('a'; 2 of 3 lines are not)", 1},
        {"stray lines", "0.5\nabc\n0.25\nnan\n0.125\n0.1\n", 0, 0, "104",
         "line 2 ('abc') is not a number and reads as 0 (2 such lines)", 2},
        {"decimal comma", "0,5\n0,25\n-0,125\n", 0, 0, "106",
         "line 1 ('0,5') holds 5 in a marker column, where 0 and 1 belong (a time column first, "
         "or a decimal comma?); any value but 0 sets the marker (3 such lines)",
         1},
        {"a #CLOCK line without its #SIZE line", "#CLOCK=1e6\n0.1\n0.2\n", 2, 0, "110",
         "line 2 ('0.1') stands where the #SIZE line belongs after the #CLOCK line: it is taken "
         "as a header line and not read (add a #SIZE line, or --skip-lines 1 reads it)",
         2},
        {"size header off", "#CLOCK=1e6\n#SIZE=3\n0.5\n", 2, 0, "107",
         "line 2 says #SIZE=3 but 1 sample lines follow", 2},
        {"codes", "8191\n16382\n0\n", 0, 0, "108!",
         "every sample is a whole number and some lie outside -1..+1: these look like integer "
         "codes, which --in-bits N reads (N bits per code, e.g. --in-bits 14); --from text takes "
         "them as samples",
         0},
        {"codes, the reading named", "8191\n16382\n0\n", 0, 1, "", "", 0},
        {"whole numbers within -1..+1", "1\n0\n-1\n", 0, 0, "", "", 0},
        {"a point makes a sample", "2.0\n3\n", 0, 0, "", "", 0},
        {"bad clock", "#CLOCK=inf\n#SIZE=1\n0.5\n", 2, 0, "109",
         "the #CLOCK line holds 'inf', which is not a clock rate; taken as absent: 100 MHz "
         "(default)",
         1},
        {"hexadecimal clock", "#CLOCK=0x10\n#SIZE=1\n0.5\n", 2, 0, "109", nullptr, 1},
        {"the header read as points", "#CLOCK=1e6\n#SIZE=2\n0.5\n0.25\n", 0, 0, "104",
         "line 1 ('#CLOCK=1e6') is not a number and reads as 0 (2 such lines)", 1},
        {"warnings, then the error", "#CLOCK=x\n#SIZE=9\n5\n7\n", 2, 0, "107 108!", nullptr, 2},
        {"empty", "", 0, 0, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table's header count and named-reading flag vary; the bit count stays 0, so the
        // lines are checked as samples, not as integer codes.
        const WkrTextOptions o{c.header, 0, c.readingNamed, WKR_SPELL_COMMAND_LINE, 0};
        const Outcome out = check(write("case.txt", c.bytes), o);
        EXPECT_EQ(codes(out), c.codes);
        // Looking at the last message is enough because an error ends the list, after any
        // warnings, as in the case giving "107 108!".
        const bool refused = !out.messages.empty() && out.messages.back().severity == WKR_ERROR;
        EXPECT_EQ(out.rc, refused ? WKR_REFUSED : WKR_OK);
        if (!out.messages.empty()) {
            EXPECT_EQ(out.messages[0].line, c.firstLine);
            // A null firstText leaves the wording unchecked, so such a case pins the codes and the
            // line only; the empty string is for cases without messages.
            if (c.firstText) {
                EXPECT_STREQ(out.messages[0].text, c.firstText);
            }
        }
    }
}

TEST_F(TextCheck, HeaderValuesAndCounts) {
    const Outcome out = check(write("h.txt", "#CLOCK=2.5e6 \r\n#SIZE=3\r\n0.5\r\nx\r\n0.25,1\r\n"),
                              {2, 0, 0, WKR_SPELL_COMMAND_LINE, 0});
    // Exact equality holds because 2.5e6 is a whole number a double represents exactly. The blank
    // and the CR after the value must not disturb the parse.
    EXPECT_EQ(out.result.clock, 2.5e6);
    EXPECT_EQ(out.result.sizeHeader, 3);
    // The two header lines are left out of the count: 0.5 and "0.25,1" are numeric and x is not,
    // so 2 + 1 = 3.
    EXPECT_EQ(out.result.lines, 3);
    EXPECT_EQ(out.result.numeric, 2);
    EXPECT_EQ(out.result.notNumbers, 1);
    // #SIZE counts only as the second of the header lines.
    const Outcome points =
        check(write("p.txt", "#CLOCK=1e6\n#SIZE=3\n0.5\n"), {1, 0, 0, WKR_SPELL_COMMAND_LINE, 0});
    // With one header line, #SIZE=3 falls among the points. Absence is -1 and not 0, since #SIZE=0
    // is a value a file can hold.
    EXPECT_EQ(points.result.sizeHeader, -1);
}

TEST_F(TextCheck, TheHintSpeaksThePythonKeywords) {
    const Outcome out = check(write("c.txt", "8191\n16382\n"), {0, 0, 0, WKR_SPELL_PYTHON, 0});
    // Stops the test here on a wrong count, because messages[0] is read next.
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_NE(std::string(out.messages[0].text)
                  .find("which sample_bits=N reads (N bits per code, e.g. sample_bits=14); "
                        "format=\"text\" takes them as samples"),
              std::string::npos);
}

TEST_F(TextCheck, MisreadsNameTheLibrarysValue) {
    const std::string path = write("m.txt", "0.5\n0.25,0,1\nChannel 2 (V)\n0.125\n");
    // Entry i belongs to line i + 1, as there are no header lines. The third entry is what the
    // reading holds for "Channel 2 (V)": the value 2, with marker 1 set below.
    Points p = readAsWritten({0.5, 0.25, 2.0, 0.125});
    p.marker2[1] = 1;
    p.marker1[2] = 1;
    const WkrTextOptions o{0, 0, 0, WKR_SPELL_COMMAND_LINE, 0};
    Outcome out = check(path, o, &p);
    EXPECT_EQ(codes(out), "104");
    EXPECT_STREQ(out.messages[0].text,
                 "line 3 ('Channel 2 (V)') is not a number and reads as 2 with marker 1 set");
    // The library read line 4 as another value and line 2 without its marker.
    p.samples[3] = 0.126;
    p.marker2[1] = 0;
    out = check(path, o, &p);
    EXPECT_EQ(codes(out), "104 105");
    EXPECT_STREQ(out.messages[1].text, "line 2 ('0.25,0,1') reads as 0.25 (2 such lines)");
    EXPECT_EQ(out.result.misread, 2);
    // Integer codes: the line's code on the library's scale.
    const Points codesRead = readAsWritten({0.0, 1.0, -1.0});
    out = check(write("c.txt", "8191\n16382\n0\n"), {0, 14, 1, WKR_SPELL_COMMAND_LINE, 0},
                &codesRead);
    EXPECT_EQ(codes(out), "");
}

// A file of many pieces and more than one block: events placed near the cuts are found, at
// the same lines, with the same counts, on one thread and on several.
TEST_F(TextCheck, TheSameFindingsAtEveryThreadCount) {
    // The size of 0 disagrees with the lines that follow, which plants the 107 expected at the
    // end.
    std::string text = "#CLOCK=1e6\n#SIZE=0\n";
    std::vector<double> samples;
    const int64_t lines = 3'300'000;  // about 40 MB: two blocks
    // An ordinary line such as "0.000500,0,0" has 12 characters and a line feed, hence 13 bytes.
    text.reserve(static_cast<std::size_t>(lines) * 13);
    char line[32];
    for (int64_t i = 0; i < lines; ++i) {
        // The values are multiples of 0.0005, which six decimals write exactly. Parsing the text
        // gives the same double as this division, so no line is a misread unless one is planted.
        const double v = static_cast<double>(i % 2000) / 2000.0;
        int n = std::snprintf(line, sizeof line, "%.6f,0,0\n", v);
        if (i == 2'600'001) n = std::snprintf(line, sizeof line, "junk\n");  // in the second block
        if (i == 2'900'000) n = std::snprintf(line, sizeof line, "0.5,0,3\n");
        text.append(line, static_cast<std::size_t>(n));
        // Must follow the same two special indexes as the text above; otherwise the planted lines
        // would count as misreads as well.
        samples.push_back(i == 2'600'001 ? 0.0 : i == 2'900'000 ? 0.5 : v);
    }
    Points p = readAsWritten(samples);
    // The text holds 3 in this column and any value but 0 sets the marker, so the reading agrees
    // and the line counts only as an odd marker.
    p.marker2[2'900'000] = 1;
    p.samples[3'000'000] += 0.5;  // a misread
    // These 13 bytes add two lines that have no entry in the reading.
    text += "0.5\r0.25\n0.1\n";   // a CR line stops the check
    const std::string path = write("big.txt", text);
    const WkrTextOptions o{2, 0, 0, WKR_SPELL_COMMAND_LINE, 0};
    std::vector<Outcome> outs;
    for (int32_t threads : {1, 3, 0}) {
        // The call hands back the previous setting, which is restored right after the check so
        // that later tests run with it.
        const int32_t old = wkrSetThreads(threads);
        outs.push_back(check(path, o, &p));
        wkrSetThreads(old);
    }
    const Outcome& one = outs[0];
    // The error is the one message here, although the junk, the odd marker and the misread before
    // it were found; the counts below show them.
    EXPECT_EQ(codes(one), "101!");
    EXPECT_EQ(one.messages[0].line, lines + 3);
    EXPECT_EQ(one.result.lines, lines);
    EXPECT_EQ(one.result.notNumbers, 1);
    EXPECT_EQ(one.result.misread, 1);
    EXPECT_EQ(one.result.oddMarkers, 1);
    for (const Outcome& o2 : outs) {
        EXPECT_EQ(codes(o2), codes(one));
        EXPECT_EQ(o2.messages[0].line, one.messages[0].line);
        // Compares the whole structure, so fields not named above must also be the same at the
        // three settings.
        EXPECT_EQ(std::memcmp(&o2.result, &one.result, sizeof one.result), 0);
    }
    // Without the CR line, the warnings name the lines near the cuts.
    text.resize(text.size() - 13);
    const std::string clean = write("clean.txt", text);
    for (int32_t threads : {1, 0}) {
        const int32_t old = wkrSetThreads(threads);
        const Outcome out = check(clean, o, &p);
        wkrSetThreads(old);
        EXPECT_EQ(codes(out), "104 105 106 107");
        ASSERT_EQ(out.messages.size(), 4u);
        // Index i is on line i + 3: two header lines come first and lines count from 1.
        EXPECT_EQ(out.messages[0].line, 2'600'001 + 3);
        EXPECT_EQ(out.messages[1].line, 3'000'000 + 3);
        EXPECT_EQ(out.messages[2].line, 2'900'000 + 3);
        EXPECT_STREQ(out.messages[3].text, "line 2 says #SIZE=0 but 3300000 sample lines follow");
    }
}

TEST_F(TextCheck, ALineLongerThanABlock) {
    const std::string path = write("l.txt", "0.5\n" + std::string(40u << 20, '1') + "\n0.5\n");
    const Outcome out = check(path, {0, 0, 0, WKR_SPELL_COMMAND_LINE, 0});
    EXPECT_EQ(codes(out), "102!");
    EXPECT_EQ(out.messages[0].line, 2);
}

TEST_F(TextCheck, Arguments) {
    const std::string path = write("a.txt", "0.5\nx\n#\n");
    const WkrTextOptions o{0, 0, 0, WKR_SPELL_COMMAND_LINE, 0};
    WkrTextResult r{};
    WkrMessage m[1];
    // A value other than 0 shows that a call refused for its arguments still stores a count of 0.
    int32_t n = 7;
    EXPECT_EQ(wkrCheckText(nullptr, &o, nullptr, nullptr, nullptr, 0, &r, m, 1, &n),
              WKR_E_ARGUMENT);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(wkrCheckText(path.c_str(), nullptr, nullptr, nullptr, nullptr, 0, &r, m, 1, &n),
              WKR_E_ARGUMENT);
    // A count of 3 with no arrays behind it is refused, as is the negative count below.
    EXPECT_EQ(wkrCheckText(path.c_str(), &o, nullptr, nullptr, nullptr, 3, &r, m, 1, &n),
              WKR_E_ARGUMENT);
    EXPECT_EQ(wkrCheckText(path.c_str(), &o, nullptr, nullptr, nullptr, -1, &r, m, 1, &n),
              WKR_E_ARGUMENT);
    const WkrTextOptions badBits{0, 33, 0, WKR_SPELL_COMMAND_LINE, 0};
    EXPECT_EQ(wkrCheckText(path.c_str(), &badBits, nullptr, nullptr, nullptr, 0, &r, m, 1, &n),
              WKR_E_ARGUMENT);
    // No room: the records given are filled, the rest are counted out.
    EXPECT_EQ(wkrCheckText(path.c_str(), &o, nullptr, nullptr, nullptr, 0, &r, nullptr, 0, &n),
              WKR_E_CAPACITY);
    EXPECT_EQ(n, 0);
    // A file that cannot be opened is the load's to report.
    EXPECT_EQ(wkrCheckText((dir_ / "none.txt").string().c_str(), &o, nullptr, nullptr, nullptr, 0,
                           &r, m, 1, &n),
              WKR_OK);
    EXPECT_EQ(n, 0);
    // r is reused from the calls above, so this also shows that the result is reset when the file
    // cannot be opened.
    EXPECT_EQ(r.lines, 0);
}

// The texts are the shortest that read back as the same double, so 0.1 stays "0.1" while 1/3 needs
// 16 digits. Negative zero loses its sign.
TEST(FormatNumber, AsTheMessagesWriteIt) {
    struct {
        double value;
        const char* text;
    } cases[] = {{2, "2"},
                 {-0.0, "0"},
                 {0.1, "0.1"},
                 {1e15, "1e+15"},
                 {1.0 / 3, "0.3333333333333333"},
                 {-2.5e-7, "-2.5e-07"}};
    for (const auto& c : cases) {
        char buf[40];
        EXPECT_EQ(wkrFormatNumber(c.value, buf, sizeof buf),
                  static_cast<int32_t>(std::strlen(c.text)));
        EXPECT_STREQ(buf, c.text);
    }
    char small[3];
    // Returns the full length of "0.125", 5, although the buffer holds two characters and the
    // terminator. A result not below the buffer's size therefore means the text was cut.
    EXPECT_EQ(wkrFormatNumber(0.125, small, sizeof small), 5);
    EXPECT_STREQ(small, "0.");
}

}  // namespace
