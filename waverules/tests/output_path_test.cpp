// The output rules: how a result reaches each kind of name, and what is refused, in both
// spellings; the names that stand for open descriptors.
#include <gtest/gtest.h>
#include <wavekit/waverules.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Runs wkrPlanOutput and wkrDescriptorOfName over tables of names and compares what comes back.
// Each PlanCase row supplies the facts about a name, and the loop feeds them in once per spelling.
// A planned write must give the row's method and mode flag, while a refusal must give the row's
// code and the words of that spelling. The second test maps names to descriptor numbers, with -1
// for a name that stands for none.
struct PlanCase {
    const char* path;
    int32_t kind;
    int32_t existingFile;
    int32_t writable;
    int32_t force;
    const char* createOnly;
    // The loop branches on this field, so a row expecting success needs a nonzero WKR_WRITE_
    // constant here.
    int32_t method;  // 0: refused
    int32_t keepMode;
    // Compared only when method is 0; accepted rows fill it and the two texts with 0 and "".
    int32_t refusal;
    std::string commandLine;  // the refusal's words for each spelling
    std::string python;
};

TEST(OutputRules, EachKindOfNameIsWrittenOrRefused) {
    // Copied into a string at once, because strerror may reuse its buffer and the table calls it
    // again for EISDIR. Taking the words at run time keeps the test independent of the platform's
    // wording.
    const std::string denied = std::strerror(EACCES);
    const PlanCase cases[] = {
        {"new.txt", WKR_PATH_MISSING, 0, 1, 0, nullptr, WKR_WRITE_REPLACE, 0, 0, "", ""},
        {"d/old.txt", WKR_PATH_REGULAR, 1, 1, 0, nullptr, WKR_WRITE_REPLACE, 1, 0, "", ""},
        {"/tmp/fifo", WKR_PATH_STREAM, 0, 1, 0, nullptr, WKR_WRITE_THROUGH, 0, 0, "", ""},
        {"/dev/stdout", WKR_PATH_DESCRIPTOR, 0, 1, 0, nullptr, WKR_WRITE_DESCRIPTOR, 0, 0, "", ""},
        // A write-protected file: refused as cp refuses it, replaced when forced.
        {"ro.txt", WKR_PATH_REGULAR, 1, 0, 0, nullptr, 0, 0, WKR_OUTPUT_PROTECTED,
         denied + " (the file is write-protected; give --force to replace it)",
         "the file is write-protected (overwrite=True replaces it)"},
        {"ro.txt", WKR_PATH_REGULAR, 1, 0, 1, nullptr, WKR_WRITE_REPLACE, 1, 0, "", ""},
        // A format whose files are only ever created: an existing one takes force, also behind
        // a descriptor's name; a new name does not.
        {"a.m2003", WKR_PATH_REGULAR, 1, 1, 0, "magic2003", 0, 0, WKR_OUTPUT_CREATE_ONLY,
         "the file exists, and a magic2003 file is only ever created, not overwritten (give "
         "--force to replace it)",
         "a magic2003 file is only ever created, not overwritten, and the file exists "
         "(overwrite=True replaces it)"},
        {"/dev/fd/3", WKR_PATH_DESCRIPTOR, 1, 1, 0, "magic2003", 0, 0, WKR_OUTPUT_CREATE_ONLY,
         "the file exists, and a magic2003 file is only ever created, not overwritten (give "
         "--force to replace it)",
         "a magic2003 file is only ever created, not overwritten, and the file exists "
         "(overwrite=True replaces it)"},
        {"a.m2003", WKR_PATH_REGULAR, 1, 1, 1, "magic2003", WKR_WRITE_REPLACE, 1, 0, "", ""},
        {"b.m2003", WKR_PATH_MISSING, 0, 1, 0, "magic2003", WKR_WRITE_REPLACE, 0, 0, "", ""},
        // Names that cannot be a file's.
        {"out/", WKR_PATH_MISSING, 0, 1, 0, nullptr, 0, 0, WKR_OUTPUT_NAMES_FOLDER,
         "'out/' names a folder, not a file", "'out/' names a folder, not a file"},
        {"a/..", WKR_PATH_FOLDER, 0, 1, 1, nullptr, 0, 0, WKR_OUTPUT_NAMES_FOLDER,
         "'a/..' names a folder, not a file", "'a/..' names a folder, not a file"},
        {"dir", WKR_PATH_FOLDER, 0, 1, 1, nullptr, 0, 0, WKR_OUTPUT_IS_FOLDER,
         std::strerror(EISDIR), std::strerror(EISDIR)},
        {"sock", WKR_PATH_OTHER, 0, 1, 0, nullptr, 0, 0, WKR_OUTPUT_NOT_FILE,
         "neither a file, a FIFO nor a device", "neither a file, a FIFO nor a device"},
    };
    for (const PlanCase& c : cases) {
        // The spelling may change the words of a refusal but not the outcome, so both passes share
        // the row's method, keepMode and refusal code.
        for (const int32_t spelling : {WKR_SPELL_COMMAND_LINE, WKR_SPELL_PYTHON}) {
            SCOPED_TRACE(std::string(c.path) + " kind " + std::to_string(c.kind) + " spelling " +
                         std::to_string(spelling));
            // The initialisers are positional: the loop's spelling sits between force and
            // createOnly, which is not the field order of PlanCase.
            const WkrOutputFacts facts{c.kind,  c.existingFile, c.writable,
                                       c.force, spelling,       c.createOnly};
            // No row expects -1, so a field the call leaves unset fails the comparison.
            WkrOutputPlan plan{-1, -1};
            WkrMessage m{};
            const int32_t rc = wkrPlanOutput(c.path, &facts, &plan, &m);
            if (c.method != 0) {
                EXPECT_EQ(rc, WKR_OK);
                EXPECT_EQ(plan.method, c.method);
                EXPECT_EQ(plan.keepMode, c.keepMode);
                continue;
            }
            EXPECT_EQ(rc, WKR_REFUSED);
            EXPECT_EQ(m.severity, WKR_ERROR);
            EXPECT_EQ(m.code, c.refusal);
            EXPECT_EQ(m.text, spelling == WKR_SPELL_PYTHON ? c.python : c.commandLine);
        }
    }
    // The same facts as the new.txt row, which is accepted, so the null pointer is the one cause
    // of each error below.
    const WkrOutputFacts facts{WKR_PATH_MISSING, 0, 1, 0, WKR_SPELL_COMMAND_LINE, nullptr};
    WkrOutputPlan plan{};
    WkrMessage m{};
    EXPECT_EQ(wkrPlanOutput(nullptr, &facts, &plan, &m), WKR_E_ARGUMENT);
    EXPECT_EQ(wkrPlanOutput("x", nullptr, &plan, &m), WKR_E_ARGUMENT);
}

TEST(OutputRules, NamesOfOpenDescriptors) {
    const struct {
        const char* path;
        int32_t fd;
    } cases[] = {
        {"/dev/stdout", 1},         {"/dev/stderr", 2},     {"/dev/fd/0", 0},
        {"/dev/fd/17", 17},         {"/proc/self/fd/3", 3}, {"/dev/fd/123456789", 123456789},
        {"/dev/fd/1234567890", -1}, {"/dev/fd/", -1},       {"/dev/fd/3x", -1},
        {"/dev/fd/-1", -1},         {"/dev/stdin2", -1},    {"dev/fd/3", -1},
        {"/proc/1/fd/3", -1},       {"out.txt", -1},        {"", -1},
    };
    // The whole name has to match: a trailing letter, a missing leading slash or another process's
    // folder gives -1. Nine digits pass and ten do not, although 1234567890 would still fit an
    // int32_t.
    for (const auto& c : cases) EXPECT_EQ(wkrDescriptorOfName(c.path), c.fd) << c.path;
    // A null name gets the same -1 as an ordinary file name, not a separate error.
    EXPECT_EQ(wkrDescriptorOfName(nullptr), -1);
}

}  // namespace
