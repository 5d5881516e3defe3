// A load is held to the last count the library reported for that very file: the host sizes its
// arrays from it. Each test follows the host's calling order (detection, size query or
// count-and-clock load, arrays of exactly the reported size, load) with guard slots after the
// arrays.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "state.h"
#include "test_support.h"

namespace wavio::test {
namespace {

constexpr const char* kClockTrailer = "CLOCK 1.0000000000e+008\n";

// A MAGIC file whose id line is spelled as given and ended by a zero byte, as a host may write
// it: the identification check takes it without regard to case, the size query does not see a
// MAGIC line and counts text lines.
Bytes zeroEndedMagic(const std::string& id, int points, int recordSize) {
    const std::string bytes = std::to_string(points * recordSize);
    std::string s = id + std::string("\0\n", 2) + "#" + std::to_string(bytes.size()) + bytes;
    s += std::string(static_cast<std::size_t>(points * recordSize), '\0');
    s += kClockTrailer;
    return toBytes(s);
}

// A MAGIC 2000 file of `points` zero codes with the byte count written as `byteCount`.
std::string magic2000(int points, int byteCount) {
    const std::string bytes = std::to_string(byteCount);
    return "MAGIC 2000\r\n#" + std::to_string(bytes.size()) + bytes +
           std::string(static_cast<std::size_t>(2 * points), '\0') + kClockTrailer;
}

// A header of `header` zero bytes followed by `words` sample words 0x0101.
Bytes headerAndWords(std::size_t header, int words) {
    Bytes b(header + 2 * static_cast<std::size_t>(words), 0x01);
    std::fill(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(header), 0);
    return b;
}

void putLE32(Bytes& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A little-endian version-1 binary oscilloscope record of int16 samples. With magicLine, the
// bytes before offset 40 hold no zero byte (the curve offset is 0x01010101) and a MAGIC 1000
// header line with a one-record byte count sits at offset 40, inside the unused text field.
Bytes scopeRecord(int points, bool magicLine) {
    Bytes b = headerAndWords(820, magicLine ? 0 : points);
    b[0] = b[1] = 0x0F;
    std::memcpy(&b[2], ":WFM#001", 8);
    uint32_t curve = 820;
    if (magicLine) {
        std::memset(&b[10], 0x01, 30);
        curve = 0x01010101;
        const char line[] = "MAGIC 1000\r\n#15";
        std::memcpy(&b[40], line, sizeof line - 1);
    }
    b[15] = 2;
    putLE32(b, 16, curve);
    putLE32(b, 122, 2);  // data kind
    const double scale = 1.0;
    std::memcpy(&b[166], &scale, 8);
    putLE32(b, 478 + 16, static_cast<uint32_t>(points + 32));
    return b;
}

std::string preambleRecord(int points) {
    const std::string data(2 * static_cast<std::size_t>(points), '\x01');
    const std::string len = std::to_string(data.size());
    return ":WFMPRE:BYT_N 2;BIT_N 16;ENC BIN;BN_F RI;BYT_O MSB;WFI \"Ch1\";NR_P " +
           std::to_string(points) +
           ";PT_F Y;XUN \"s\";XIN 1.0E-9;PT_O 0;XZE 0.0;YUN \"V\";YMU 1.0;YOF 0.0;YZE 0.0;" +
           ":CURV #" + std::to_string(len.size()) + len + data;
}

Bytes legacyFile(int headerCount, int words) {
    Bytes b = headerAndWords(102, words);
    b[0] = 0x4E;
    b[1] = 0xE9;
    b[33] = static_cast<unsigned char>(headerCount);
    return b;
}

Bytes fgenFile(int headerCount, int words) {
    Bytes b = headerAndWords(512, words);
    std::memcpy(b.data(), "QORVSG7100", 10);
    b[23] = static_cast<unsigned char>(headerCount);
    return b;
}

std::string textFile(int points) {
    std::string s = "#CLOCK=1.0000000000e+008\r\n#SIZE=" + std::to_string(points) + "\r\n";
    for (int i = 0; i < points; ++i) s += "0.5,1,0\r\n";
    return s;
}

// Rewrites bytes in place (same file, same length) and puts the modification time back, so the
// file keeps every part of its identity while its content says something else.
void patchKeepingIdentity(const std::string& path, std::size_t at, const std::string& bytes) {
    namespace fs = std::filesystem;
    const auto size = fs::file_size(path);
    const auto mtime = fs::last_write_time(path);
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(at));
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fs::last_write_time(path, mtime);
    ASSERT_EQ(fs::last_write_time(path), mtime);
    ASSERT_EQ(fs::file_size(path), size);
}

class CountBound : public ::testing::Test, public GuardedArrays {
  protected:
    void SetUp() override { resetLibraryState(); }

    int32_t detect(const std::string& p) {
        FdGuard g;
        int32_t kind = -99;
        EXPECT_EQ(arbCheckFileFormat(p.c_str(), &kind), 0);
        return kind;
    }
    // The size query; returns the reported count and stores the type.
    int32_t sizeQuery(const std::string& p, int32_t* type) {
        FdGuard g;
        int32_t count = -99;
        EXPECT_EQ(arbLoadWfmDataSize(type, p.c_str(), &count), 0);
        return count;
    }
    int32_t countType(int32_t type, const std::string& p) {
        FdGuard g;
        WfmInfo i{-99, 0.0, 0};
        EXPECT_EQ(arbLoadWfmData(type, p.c_str(), &i, nullptr, nullptr, nullptr, 0), 0);
        return i.pointCount;
    }
    // Arrays of n elements and guard slots; pointCount = n, as the host stores it.
    int32_t load(int32_t type, const std::string& p, int32_t n, int32_t skipLines = 0) {
        FdGuard g;
        preset(static_cast<std::size_t>(n > 0 ? n : 0));
        info = WfmInfo{n, 3.0, 14};
        return arbLoadWfmData(type, p.c_str(), &info, samples.data(), marker1.data(),
                              marker2.data(), skipLines);
    }
    void expectWrittenOnly(std::size_t n) {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (i < n) {
                EXPECT_NE(samples[i], kUntouched) << "sample " << i << " was not written";
            } else {
                EXPECT_EQ(samples[i], kUntouched) << "sample " << i << " was written";
                EXPECT_EQ(marker1[i], kMarkerUntouched) << "marker1 " << i << " was written";
                EXPECT_EQ(marker2[i], kMarkerUntouched) << "marker2 " << i << " was written";
            }
        }
    }

    TempDir dir;
    WfmInfo info{};
};

// ---- the three routes by which a host's arrays were overrun ---------------------------------

enum class Fixture { LowerMagic1000, MixedMagic2000, MixedMagic2003, Magic2000, ScopeMagicLine };
enum class Counted { BySizeQuery, ByCountType };
enum class Change {
    None,
    Rewritten,     // 40 points written over the 4-point file
    SameIdentity,  // the byte count made 40 points at the same length, identity kept
};

struct RouteRow {
    const char* name;
    Fixture fixture;
    Counted counted;
    Change change;
    int32_t loadType;
    int32_t reportedType;  // what the count call reports (the count type's own load type)
    int32_t reported;      // the count the arrays are sized by
    int32_t result;
    int32_t written;
};

// Printed in the parameter listing and in failures.
void PrintTo(const RouteRow& c, std::ostream* os) {
    *os << c.name << ": load type " << c.loadType << " -> result " << c.result;
}

class HostRoute : public CountBound, public ::testing::WithParamInterface<RouteRow> {};

TEST_P(HostRoute, ArraysOfTheReportedSizeAreNeverOverrun) {
    const RouteRow& r = GetParam();
    const std::string p = dir.path("wave");
    int32_t countLoad = 0, kind = 0;
    switch (r.fixture) {
        case Fixture::LowerMagic1000:
            kind = WAVIO_KIND_MAGIC1000;
            writeFile(p, zeroEndedMagic("magic 1000", 4, 5));
            countLoad = WAVIO_LOAD_MAGIC1000_COUNT;
            break;
        case Fixture::MixedMagic2000:
            kind = WAVIO_KIND_MAGIC2000;
            writeFile(p, zeroEndedMagic("Magic 2000", 4, 2));
            countLoad = WAVIO_LOAD_MAGIC2000_COUNT;
            break;
        case Fixture::MixedMagic2003:
            kind = WAVIO_KIND_MAGIC2003;
            writeFile(p, zeroEndedMagic("mAGIC 2003", 4, 3));
            countLoad = WAVIO_LOAD_MAGIC2003_COUNT;
            break;
        case Fixture::Magic2000:
            kind = WAVIO_KIND_MAGIC2000;
            writeFile(p, magic2000(4, 8));
            countLoad = WAVIO_LOAD_MAGIC2000_COUNT;
            break;
        case Fixture::ScopeMagicLine:
            kind = WAVIO_KIND_SCOPE_BINARY;
            writeFile(p, scopeRecord(100, true));
            std::filesystem::resize_file(p, 0x01010101 + 2 * 100);  // sparse curve
            break;
    }
    EXPECT_EQ(detect(p), kind);
    int32_t type = r.reportedType;
    const int32_t count =
        r.counted == Counted::BySizeQuery ? sizeQuery(p, &type) : countType(countLoad, p);
    ASSERT_EQ(type, r.reportedType);
    ASSERT_EQ(count, r.reported);

    if (r.change == Change::Rewritten) writeFile(p, magic2000(40, 80));
    if (r.change == Change::SameIdentity) patchKeepingIdentity(p, 13, "280");  // "#18" -> "#280"
    const int32_t result = load(r.loadType, p, count);
    EXPECT_EQ(result, r.result);
    expectWrittenOnly(static_cast<std::size_t>(r.written));
    if (r.loadType == WAVIO_LOAD_SCOPE_BINARY) {
        EXPECT_EQ(+info.pointCount, count);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, HostRoute,
    ::testing::Values(
        // 1. A lower- or mixed-case MAGIC line: detected as MAGIC, counted as two text lines.
        RouteRow{"LowerCaseMagic1000KindType", Fixture::LowerMagic1000, Counted::BySizeQuery,
                 Change::None, WAVIO_LOAD_MAGIC1000, WAVIO_LOAD_TEXT_FLOAT, 2, 11, 0},
        RouteRow{"MixedCaseMagic2000KindType", Fixture::MixedMagic2000, Counted::BySizeQuery,
                 Change::None, WAVIO_LOAD_MAGIC2000, WAVIO_LOAD_TEXT_FLOAT, 2, 11, 0},
        RouteRow{"MixedCaseMagic2003KindType", Fixture::MixedMagic2003, Counted::BySizeQuery,
                 Change::None, WAVIO_LOAD_MAGIC2003, WAVIO_LOAD_TEXT_FLOAT, 2, 11, 0},
        // ... the size query's own type reads the two lines it counted ...
        RouteRow{"LowerCaseMagic1000QueryType", Fixture::LowerMagic1000, Counted::BySizeQuery,
                 Change::None, WAVIO_LOAD_TEXT_FLOAT, WAVIO_LOAD_TEXT_FLOAT, 2, 0, 2},
        // ... and the count type, which reads the header as the loader does, sizes for it.
        RouteRow{"LowerCaseMagic1000CountType", Fixture::LowerMagic1000, Counted::ByCountType,
                 Change::None, WAVIO_LOAD_MAGIC1000, WAVIO_LOAD_MAGIC1000, 4, 0, 4},
        RouteRow{"MixedCaseMagic2003CountType", Fixture::MixedMagic2003, Counted::ByCountType,
                 Change::None, WAVIO_LOAD_MAGIC2003, WAVIO_LOAD_MAGIC2003, 4, 0, 4},
        // 2. A MAGIC file that changes between the count and the load.
        RouteRow{"Magic2000Unchanged", Fixture::Magic2000, Counted::BySizeQuery, Change::None,
                 WAVIO_LOAD_MAGIC2000, WAVIO_LOAD_MAGIC2000, 4, 0, 4},
        RouteRow{"Magic2000RewrittenAfterSizeQuery", Fixture::Magic2000, Counted::BySizeQuery,
                 Change::Rewritten, WAVIO_LOAD_MAGIC2000, WAVIO_LOAD_MAGIC2000, 4, 11, 0},
        RouteRow{"Magic2000RewrittenAfterCountType", Fixture::Magic2000, Counted::ByCountType,
                 Change::Rewritten, WAVIO_LOAD_MAGIC2000, WAVIO_LOAD_MAGIC2000, 4, 11, 0},
        RouteRow{"Magic2000LargerCountSameIdentity", Fixture::Magic2000, Counted::BySizeQuery,
                 Change::SameIdentity, WAVIO_LOAD_MAGIC2000, WAVIO_LOAD_MAGIC2000, 4, 11, 0},
        // 3. A binary oscilloscope record whose first text line is a MAGIC header.
        RouteRow{"ScopeRecordCountedAsMagicKindType", Fixture::ScopeMagicLine, Counted::BySizeQuery,
                 Change::None, WAVIO_LOAD_SCOPE_BINARY, WAVIO_LOAD_MAGIC1000, 1, 11, 0},
        RouteRow{"ScopeRecordCountedAsMagicQueryType", Fixture::ScopeMagicLine,
                 Counted::BySizeQuery, Change::None, WAVIO_LOAD_MAGIC1000, WAVIO_LOAD_MAGIC1000, 1,
                 11, 0}),
    [](const ::testing::TestParamInfo<RouteRow>& i) { return std::string(i.param.name); });

// A MAGIC load refused because its file no longer holds the count leaves the clock at the
// dispatcher's 1.0e8, as every other refusal does: the trailer of a file that is not the one
// counted says nothing.
TEST_F(CountBound, ARefusedMagicLoadLeavesTheDefaultClock) {
    const struct {
        const char* trailer;
        double clock;  // as the load of the unchanged file reports it
    } rows[] = {{"CLOCK 2.5\n", 2.5}, {"CLOCK nan\n", 1.0e8}, {"CLOCK inf\n", 1.0e8}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.trailer);
        const std::string p = dir.path("clocked");
        writeFile(p, "MAGIC 2000\r\n#18" + std::string(80, '\0') + r.trailer);
        int32_t type = -99;
        ASSERT_EQ(sizeQuery(p, &type), 4);
        ASSERT_EQ(load(WAVIO_LOAD_MAGIC2000, p, 4), 0);
        EXPECT_EQ(+info.clock, r.clock);
        patchKeepingIdentity(p, 13, "280");  // "#18" -> "#280": 40 points, same length
        EXPECT_EQ(load(WAVIO_LOAD_MAGIC2000, p, 4), 11);
        EXPECT_EQ(+info.clock, 1.0e8);
        expectWrittenOnly(0);
    }
}

// ---- every load refuses a file that changed since it was counted ----------------------------

struct FileKindRow {
    const char* name;
    int32_t loadType;
    int32_t refusal;
    std::function<void(const std::string&, int)> write;  // the file with n points
};

TEST_F(CountBound, EveryLoadRefusesAFileChangedSinceItsCount) {
    const FileKindRow rows[] = {
        {"text", WAVIO_LOAD_TEXT_FLOAT, 11,
         [](const std::string& p, int n) { writeFile(p, textFile(n)); }},
        {"int", WAVIO_LOAD_TEXT_INT, 11,
         [](const std::string& p, int n) { writeFile(p, textFile(n)); }},
        {"magic2000", WAVIO_LOAD_MAGIC2000, 11,
         [](const std::string& p, int n) { writeFile(p, magic2000(n, 2 * n)); }},
        {"legacy", WAVIO_LOAD_LEGACY12, 11,
         [](const std::string& p, int n) { writeFile(p, legacyFile(n, n)); }},
        {"fg", WAVIO_LOAD_FGEN, 11,
         [](const std::string& p, int n) { writeFile(p, fgenFile(n, n)); }},
        {"scope_binary", WAVIO_LOAD_SCOPE_BINARY, 11,
         [](const std::string& p, int n) { writeFile(p, scopeRecord(n, false)); }},
        {"scope_preamble", WAVIO_LOAD_SCOPE_PREAMBLE, -1,
         [](const std::string& p, int n) { writeFile(p, preambleRecord(n)); }},
    };
    for (const FileKindRow& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string p = dir.path(r.name);
        r.write(p, 3);
        int32_t type = -99;
        const int32_t n = sizeQuery(p, &type);
        ASSERT_EQ(n, 3);
        const int skip = type == WAVIO_LOAD_TEXT_FLOAT ? 2 : 0;
        // The file as counted loads in full ...
        ASSERT_EQ(load(r.loadType, p, n, skip), 0);
        expectWrittenOnly(3);
        // ... and once it holds more, nothing is written.
        r.write(p, 30);
        EXPECT_EQ(load(r.loadType, p, n, skip), r.refusal);
        expectWrittenOnly(0);
        EXPECT_EQ(+info.pointCount, n);
    }
}

// ---- loads that read the caller's pointCount read no more than the count --------------------

TEST_F(CountBound, CallerCountAboveTheReportedCountReadsOnlyTheCount) {
    struct Row {
        const char* name;
        int32_t loadType;
        Bytes content;
        int32_t reported;  // what the size query says
        int32_t asked;     // the pointCount the host passes
        int32_t skipLines;
    };
    const Row rows[] = {
        // The header says 2 words, the file holds 6.
        {"legacy", WAVIO_LOAD_LEGACY12, legacyFile(2, 6), 2, 6, 0},
        {"fg", WAVIO_LOAD_FGEN, fgenFile(2, 6), 2, 6, 0},
        // Two header lines and three samples; read without skipping, the file has five lines.
        {"text", WAVIO_LOAD_TEXT_FLOAT, toBytes(textFile(3)), 3, 5, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string p = dir.path(r.name);
        writeFile(p, r.content);
        int32_t type = -99;
        ASSERT_EQ(sizeQuery(p, &type), r.reported);
        FdGuard g;
        preset(static_cast<std::size_t>(r.reported));
        info = WfmInfo{r.asked, 3.0, 14};
        EXPECT_EQ(arbLoadWfmData(r.loadType, p.c_str(), &info, samples.data(), marker1.data(),
                                 marker2.data(), r.skipLines),
                  0);
        expectWrittenOnly(static_cast<std::size_t>(r.reported));
        EXPECT_EQ(+info.pointCount, r.asked);  // the caller's record is left as it was
    }
}

// ---- where no count of the file binds, loads behave as they always have ---------------------

TEST_F(CountBound, WithoutACountOfThatFileLoadsReadTheFilesOwnCount) {
    const std::string a = dir.path("a"), b = dir.path("b");
    writeFile(a, magic2000(6, 12));
    writeFile(b, magic2000(2, 4));

    // No count taken: the MAGIC load reads the file's own count.
    ASSERT_EQ(load(WAVIO_LOAD_MAGIC2000, a, 6), 0);
    expectWrittenOnly(6);

    // The last count was of another file.
    int32_t type = -99;
    ASSERT_EQ(sizeQuery(b, &type), 2);
    ASSERT_EQ(load(WAVIO_LOAD_MAGIC2000, a, 6), 0);
    expectWrittenOnly(6);

    // A size query that could not open its file reports no count and forgets the last one.
    ASSERT_EQ(sizeQuery(a, &type), 6);
    EXPECT_EQ(sizeQuery(dir.path("absent"), &type), -1);
    writeFile(a, magic2000(8, 16));
    ASSERT_EQ(load(WAVIO_LOAD_MAGIC2000, a, 8), 0);
    expectWrittenOnly(8);
}

TEST_F(CountBound, ASaveThroughTheLibraryForgetsTheCountOfItsFile) {
    // The caller wrote the file itself and knows what it holds: the count it took before no
    // longer describes it.
    struct Row {
        const char* name;
        int32_t loadType;
        std::function<int32_t(const std::string&, WfmInfo&, std::vector<double>&)> save;
    };
    const Row rows[] = {
        {"magic2000", WAVIO_LOAD_MAGIC2000,
         [](const std::string& p, WfmInfo& i, std::vector<double>& s) {
             std::vector<int32_t> m(s.size(), 0);
             return arbSaveWfmData(WAVIO_SAVE_MAGIC2000, p.c_str(), &i, s.data(), m.data(),
                                   m.data());
         }},
        {"legacy", WAVIO_LOAD_LEGACY12,
         [](const std::string& p, WfmInfo& i, std::vector<double>& s) {
             std::vector<int32_t> m(s.size(), 0);
             return arbSave6200WfmData(5.0, 0.0, p.c_str(), &i, s.data(), m.data(), m.data());
         }},
        {"fg", WAVIO_LOAD_FGEN,
         [](const std::string& p, WfmInfo& i, std::vector<double>& s) {
             std::vector<uint16_t> codes(s.size());
             return arbSave7100WfmData(p.c_str(), &i, s.data(), codes.data());
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string p = dir.path(r.name);
        std::vector<double> wave(3, 0.5);
        WfmInfo saved{3, 1.0e8, 0};
        ASSERT_EQ(r.save(p, saved, wave), 0);
        int32_t type = -99;
        ASSERT_EQ(sizeQuery(p, &type), 3);
        wave.assign(6, 0.25);
        saved.pointCount = 6;
        ASSERT_EQ(r.save(p, saved, wave), 0);
        EXPECT_EQ(load(r.loadType, p, 6), 0);
        expectWrittenOnly(6);
    }
}

TEST_F(CountBound, TheTwoTextTypesShareTheirCount) {
    const std::string p = dir.path("codes.txt");
    writeFile(p, "#CLOCK=1.0000000000e+008\r\n#SIZE=2\r\n8191,0,1\r\n16382,1,0\r\n");
    int32_t type = -99;
    ASSERT_EQ(sizeQuery(p, &type), 2);
    ASSERT_EQ(type, WAVIO_LOAD_TEXT_FLOAT);
    ASSERT_EQ(load(WAVIO_LOAD_TEXT_INT, p, 2, 2), 0);
    expectWrittenOnly(2);
    EXPECT_EQ(samples[0], 0.0);
    EXPECT_EQ(marker2[0], 1);
    // Types the count does not describe are refused.
    EXPECT_EQ(load(WAVIO_LOAD_MAGIC1000, p, 2), WAVIO_ERR_NOT_FORMAT);
    EXPECT_EQ(load(WAVIO_LOAD_LEGACY12, p, 2), WAVIO_ERR_NOT_FORMAT);
    expectWrittenOnly(0);
}

}  // namespace
}  // namespace wavio::test
