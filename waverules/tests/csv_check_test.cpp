// The CSV check: its findings and messages over a table of small files, and lines far apart in
// a file of many pieces at every thread count.
#include <gtest/gtest.h>
#include <wavekit/waverules.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Everything one wkrCheckCsv call hands back, so that a test can look at the return code, the
// counts and the records after the local array is gone.
struct CsvOutcome {
    int32_t rc = 0;
    WkrCsvResult result{};
    std::vector<WkrMessage> messages;
};

// The temporary folder is shared with other runs of the tests: each process names its own files.
fs::path tempPath(const std::string& name) {
    // Static, so it is drawn once per process: the same name gives the same path on every call,
    // which the removal by name in a later test depends on.
    static const std::string tag = std::to_string(std::random_device{}());
    return fs::temp_directory_path() / (tag + "-" + name);
}

std::string writeFile(const std::string& name, const std::string& bytes) {
    const std::string path = tempPath(name).string();
    // Binary mode keeps the bytes exact. Text mode on Windows would write each line feed as CR LF.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

CsvOutcome checkCsv(const std::string& path, const WkrCsvOptions& o) {
    CsvOutcome out;
    WkrMessage records[8];
    // Starts below zero, so the check after the call fails if the count was left unset.
    int32_t n = -1;
    out.rc = wkrCheckCsv(path.c_str(), &o, &out.result, records, 8, &n);
    EXPECT_GE(n, 0);
    out.messages.assign(records, records + n);
    return out;
}

// Unless the caller gave a skip, a single header line is skipped with a warning. Two or more are
// refused, with the number to skip named. Anything not numeric after the first numbers is a later
// line, which no skip can cure.
TEST(CsvCheck, FindingsAndMessagesOverATable) {
    struct Case {
        const char* name;
        std::string bytes;
        int64_t skip;
        // 1 when the caller chose the skip. The same bytes "time,value\n0,0.5\n" are then refused
        // and the skip stays at 0; with 0 here the header is skipped and the skip taken becomes 1.
        int32_t given;
        int32_t spelling;
        int32_t code;  // of the one message, 0 for none
        int64_t skipTaken;
        // Null compares the code only and leaves the words open.
        const char* text;
    } cases[] = {
        {"plain", "0.5\n0.25\n", 0, 0, 0, 0, 0, nullptr},
        {"blank lines", "\n0.5\n  \n0.25,1\n", 0, 0, 0, 0, 0, nullptr},
        {"a header", "time,value\n0,0.5\n1,0.25\n", 0, 0, 0, WKR_CSV_HEADER_SKIPPED, 1,
         "line 1 ('time,value') is not numeric: skipped as a header (--csv-skip 1)"},
        {"a header, Python", "time,value\n0,0.5\n", 0, 0, 1, WKR_CSV_HEADER_SKIPPED, 1,
         "line 1 ('time,value') is not numeric: skipped as a header (skip_lines=1)"},
        {"a header with a skip given", "time,value\n0,0.5\n", 0, 1, 0, WKR_CSV_HEADER_LINES, 0,
         "line 1 ('time,value') is not numeric; skip the header lines with --csv-skip 1"},
        {"skipped lines", "a\nb\n0.5\n", 2, 1, 0, 0, 2, nullptr},
        {"semicolons", "time;value\n0;0,5\n1;0,25\n", 0, 0, 0, WKR_CSV_SEPARATOR, 0,
         "the fields are separated by semicolons, not commas (line 2 ('0;0,5')); the CSV import "
         "reads comma-separated fields: convert them first (tr ';' ','; with decimal commas tr "
         "',;' '.,')"},
        {"tabs", "0\t0.5\n1\t0.25\n", 0, 0, 0, WKR_CSV_SEPARATOR, 0, nullptr},
        {"no numbers", "a\nb\n", 0, 0, 0, WKR_CSV_NOT_WAVEFORM, 0,
         "not a waveform: no line holds numbers, line 1 ('a') is not numeric"},
        {"two header lines", "a\nb\n0.5\n", 0, 0, 1, WKR_CSV_HEADER_LINES, 0,
         "line 1 ('a') is not numeric; skip the header lines with skip_lines=2"},
        {"a later line", "0.5\nx\n0.25\n", 0, 0, 0, WKR_CSV_LATER_LINE, 0,
         "line 2 ('x') is not numeric; only lines at the top can be skipped (--csv-skip N)"},
        {"a header, then a later line", "v\n0.5\nx\n", 0, 0, 0, WKR_CSV_HEADER_LINES, 0, nullptr},
        {"empty", "", 0, 0, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row overwrites the same file, so a row must be checked before the next is written.
        // The braces give skip, given and spelling in that order.
        const CsvOutcome out =
            checkCsv(writeFile("rules-csv-case.csv", c.bytes), {c.skip, c.given, c.spelling});
        if (c.code == 0) {
            EXPECT_TRUE(out.messages.empty());
            EXPECT_EQ(out.rc, WKR_OK);
        } else {
            ASSERT_EQ(out.messages.size(), 1u);
            EXPECT_EQ(out.messages[0].code, c.code);
            // The severity decides the return code: a skipped header is reported and still returns
            // WKR_OK.
            EXPECT_EQ(out.rc, out.messages[0].severity == WKR_ERROR ? WKR_REFUSED : WKR_OK);
            if (c.text) {
                EXPECT_STREQ(out.messages[0].text, c.text);
            }
        }
        EXPECT_EQ(out.result.skipLines, c.skipTaken);
    }
}

TEST(CsvCheck, LinesFarApartAtEveryThreadCount) {
    std::string text = "value\n";
    for (int i = 0; i < 600'000; ++i) text += "0.25,0.5\n";  // about 5 MB: several pieces
    const std::string clean = writeFile("rules-csv-clean.csv", text);
    text += "end\n0.5\n";
    const std::string later = writeFile("rules-csv-later.csv", text);
    for (int32_t threads : {1, 4, 0}) {
        // The earlier setting is put back before the assertions, because a failing ASSERT leaves
        // the test at once and later tests would then run with this thread count.
        const int32_t old = wkrSetThreads(threads);
        const CsvOutcome a = checkCsv(clean, {0, 0, 0});
        // Skipping the first line does not shift the numbering: the message still counts from the
        // top of the file.
        const CsvOutcome b = checkCsv(later, {1, 1, 0});  // the header skipped by the caller
        wkrSetThreads(old);
        ASSERT_EQ(a.messages.size(), 1u);
        EXPECT_EQ(a.messages[0].code, WKR_CSV_HEADER_SKIPPED);
        EXPECT_EQ(a.result.skipLines, 1);
        // The header is not counted among the data lines.
        EXPECT_EQ(a.result.dataLines, 600'000);
        ASSERT_EQ(b.messages.size(), 1u);
        EXPECT_STREQ(b.messages[0].text,
                     "line 600002 ('end') is not numeric; only lines at the top can be skipped "
                     "(--csv-skip N)");
    }
    fs::remove(clean);
    fs::remove(later);
    // This file comes from the table test. If that test did not run, fs::remove just returns false
    // for a missing file.
    fs::remove(tempPath("rules-csv-case.csv"));
}

TEST(CsvCheck, Arguments) {
    const WkrCsvOptions o{0, 0, 0};
    WkrCsvResult r{};
    WkrMessage m[1];
    // Starts at 3 so that the 0 expected below must have been written by the failing call.
    int32_t n = 3;
    EXPECT_EQ(wkrCheckCsv(nullptr, &o, &r, m, 1, &n), WKR_E_ARGUMENT);
    EXPECT_EQ(n, 0);
    const WkrCsvOptions negative{-1, 1, 0};
    EXPECT_EQ(wkrCheckCsv("x.csv", &negative, &r, m, 1, &n), WKR_E_ARGUMENT);
    // A null array that claims room for one record is an argument error, as is a negative skip.
    EXPECT_EQ(wkrCheckCsv("x.csv", &o, &r, nullptr, 1, &n), WKR_E_ARGUMENT);
}

}  // namespace
