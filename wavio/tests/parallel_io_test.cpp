// The formats on several threads: every save writes the bytes, and every load and size query
// gives the results, result codes and untouched elements of the one-thread run, bit for bit,
// also on files built to put long lines, CR LF pairs, zero bytes and lines of 253 to 255
// characters wherever the threads' regions happen to begin.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "tests/fork_first_use.h"
#include "tests/quiet_exit.h"

namespace wavio::test {
namespace {

constexpr int kThreadCounts[] = {2, 3, 7, 0};  // compared with 1; 0 is all

// Runs fn with the library on n threads and restores the setting.
template <class Fn>
void atThreads(int n, Fn&& fn) {
    int32_t before = arbSetFileThreads(n);
    fn();
    arbSetFileThreads(before);
}

// A small deterministic generator, so a failing file can be rebuilt.
struct Rng {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

struct Points {
    std::vector<double> s;
    std::vector<int32_t> m1, m2;
};

// Samples and markers a saver must reproduce: ordinary values, huge ones whose fixed-point
// text runs to hundreds of digits, NaN, infinities, negative zero, any int32 marker.
Points hostilePoints(std::size_t n, uint64_t seed) {
    Points p{std::vector<double>(n), std::vector<int32_t>(n), std::vector<int32_t>(n)};
    Rng r{seed};
    for (std::size_t i = 0; i < n; ++i) {
        double v = std::sin(static_cast<double>(i) * 0.001) * 0.95;
        switch (r.below(400)) {
            case 0:
                v = 1.0e300;
                break;
            case 1:
                v = -std::numeric_limits<double>::max();
                break;
            case 2:
                v = std::numeric_limits<double>::quiet_NaN();
                break;
            case 3:
                v = -std::numeric_limits<double>::infinity();
                break;
            case 4:
                v = -0.0;
                break;
            case 5:
                v = 2.5;
                break;
            default:
                break;
        }
        p.s[i] = v;
        p.m1[i] = r.below(50) == 0 ? static_cast<int32_t>(r.next()) : static_cast<int32_t>(i & 1);
        p.m2[i] = (i >> 7) & 1;
    }
    return p;
}

// Everything a load leaves behind: result, clock, count, the arrays with guard elements.
struct LoadOutcome {
    int32_t result = 0;
    WfmInfo info{};
    GuardedArrays arrays;
};

void expectSameOutcome(const LoadOutcome& a, const LoadOutcome& b, int threads) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.info.pointCount, b.info.pointCount);
    EXPECT_EQ(std::memcmp(&a.info.clock, &b.info.clock, sizeof(double)), 0);
    ASSERT_EQ(a.arrays.samples.size(), b.arrays.samples.size());
    for (std::size_t i = 0; i < a.arrays.samples.size(); ++i) {
        if (std::memcmp(&a.arrays.samples[i], &b.arrays.samples[i], sizeof(double)) != 0) {
            ADD_FAILURE() << "sample " << i << ": " << a.arrays.samples[i] << " against "
                          << b.arrays.samples[i];
            break;
        }
    }
    EXPECT_EQ(a.arrays.marker1, b.arrays.marker1);
    EXPECT_EQ(a.arrays.marker2, b.arrays.marker2);
}

// ---- text save ---------------------------------------------------------------------------------

class ParallelTextSave : public ::testing::TestWithParam<int32_t> {};

TEST_P(ParallelTextSave, WritesTheOneThreadBytes) {
    TempDir dir;
    const Points p = hostilePoints(300'000, 7);
    WfmInfo info{static_cast<int32_t>(p.s.size()), 1.25e9, 14};
    auto save = [&](int threads) {
        char name[32];
        std::snprintf(name, sizeof name, "t%d.txt", threads);
        std::string path = dir.path(name);
        int32_t r = -1;
        atThreads(threads, [&] {
            r = arbSaveWfmData(GetParam(), path.c_str(), &info, const_cast<double*>(p.s.data()),
                               const_cast<int32_t*>(p.m1.data()),
                               const_cast<int32_t*>(p.m2.data()));
        });
        EXPECT_EQ(r, 0);
        return readFile(path);
    };
    const Bytes one = save(1);
    ASSERT_GT(one.size(), 3'000'000u);
    for (int t : kThreadCounts) EXPECT_TRUE(save(t) == one) << "threads " << t;
}

INSTANTIATE_TEST_SUITE_P(BothTypes, ParallelTextSave,
                         ::testing::Values(WAVIO_SAVE_TEXT_FLOAT, WAVIO_SAVE_TEXT_INT));

TEST(ParallelTextSave, FailedWriteIsReported) {
    if (!haveFileSizeLimit()) GTEST_SKIP() << "no per-process file size limit here";
    TempDir dir;
    const Points p = hostilePoints(200'000, 3);
    WfmInfo info{static_cast<int32_t>(p.s.size()), 1.0e8, 14};
    std::string path = dir.path("full.txt");
    for (int t : {1, 0}) {
        int r = runWithFileSizeLimit(1'000'000, [&] {
            int32_t rc = -1;
            atThreads(t, [&] {
                rc = arbSaveWfmData(
                    WAVIO_SAVE_TEXT_FLOAT, path.c_str(), &info, const_cast<double*>(p.s.data()),
                    const_cast<int32_t*>(p.m1.data()), const_cast<int32_t*>(p.m2.data()));
            });
            return rc;
        });
        EXPECT_EQ(r, WAVIO_ERR_WRITE) << "threads " << t;
    }
}

// ---- text load and size query ------------------------------------------------------------------

// A text file of several megabytes whose lines are of every kind the reader meets.
std::string hostileText(uint64_t seed, std::size_t bytes) {
    Rng r{seed};
    std::string t = "#CLOCK=1.0000000000e+008\r\n#SIZE=0\r\n";
    auto filler = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) t.push_back("0123456789,.e-+x "[r.below(17)]);
    };
    while (t.size() < bytes) {
        const uint32_t kind = r.below(100);
        if (kind < 70) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.9f,%u,%u", std::sin(t.size() * 1e-4), r.below(2),
                          r.below(3));
            t += buf;
            t += r.below(4) == 0 ? "\n" : "\r\n";
        } else if (kind < 76) {
            // 253, 254 and 255 characters before the line end, with LF or CR LF.
            filler(253 + r.below(3));
            t += r.below(2) ? "\r\n" : "\n";
        } else if (kind < 79) {
            filler(300 + r.below(900));  // read in several pieces
            t += "\n";
        } else if (kind < 82) {
            t += "\n";
        } else if (kind < 85) {
            char s[] = "0.5,1,1\r\n";
            s[r.below(7)] = '\0';  // the line ends at the zero byte
            t.append(s, sizeof s - 1);
        } else if (kind < 88) {
            t += "1e-05 2.5E+3\t-7\r\n";
        } else if (kind < 91) {
            t += "text without numbers\r\n";
        } else if (kind < 94) {
            t += "\r";  // a CR alone, the line goes on
        } else {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%d,%d,%d\r\n", static_cast<int>(r.below(16383)),
                          static_cast<int>(r.below(2)), -1);
            t += buf;
        }
    }
    return t;
}

struct TextFileCase {
    const char* name;
    const char* tail;  // appended to the hostile body
};

void PrintTo(const TextFileCase& c, std::ostream* os) {
    *os << c.name;
}

class ParallelTextLoad : public ::testing::TestWithParam<TextFileCase> {};

TEST_P(ParallelTextLoad, GivesTheOneThreadResults) {
    TempDir dir;
    std::string body = hostileText(std::hash<std::string>{}(GetParam().name), 5'000'000);
    body += GetParam().tail;
    const std::string path = dir.path("h.txt");
    writeFile(path, body);

    // The size query first: its count sizes the loads below.
    int32_t type1 = 0, count1 = 0;
    atThreads(1, [&] { ASSERT_EQ(arbLoadWfmDataSize(&type1, path.c_str(), &count1), 0); });
    ASSERT_GT(count1, 100'000);
    for (int t : kThreadCounts) {
        int32_t type = 0, count = 0;
        atThreads(t, [&] { EXPECT_EQ(arbLoadWfmDataSize(&type, path.c_str(), &count), 0); });
        EXPECT_EQ(type, type1) << "threads " << t;
        EXPECT_EQ(count, count1) << "threads " << t;
    }

    struct Request {
        int32_t loadType, points, skip, bits;
    };
    const Request requests[] = {
        {WAVIO_LOAD_TEXT_FLOAT, count1, 2, 14},       // every line
        {WAVIO_LOAD_TEXT_FLOAT, count1 + 5, 2, 14},   // past the end: 3 or 4
        {WAVIO_LOAD_TEXT_INT, count1 + 2, 0, 14},     // header lines read as points
        {WAVIO_LOAD_TEXT_INT, count1 / 3, -4, 16},    // part of the file
        {WAVIO_LOAD_TEXT_FLOAT, 10, count1 + 1, 14},  // skipped past the end
    };
    for (const Request& q : requests) {
        SCOPED_TRACE("points " + std::to_string(q.points) + " skip " + std::to_string(q.skip));
        auto load = [&](int threads) {
            LoadOutcome o;
            o.info = WfmInfo{q.points, 0.0, q.bits};
            o.arrays.preset(static_cast<std::size_t>(q.points));
            atThreads(threads, [&] {
                o.result =
                    arbLoadWfmData(q.loadType, path.c_str(), &o.info, o.arrays.samples.data(),
                                   o.arrays.marker1.data(), o.arrays.marker2.data(), q.skip);
            });
            return o;
        };
        const LoadOutcome one = load(1);
        for (int t : kThreadCounts) expectSameOutcome(one, load(t), t);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ParallelTextLoad,
    ::testing::Values(TextFileCase{"line_end", "0.25,1,0\r\n"},
                      TextFileCase{"no_final_line_end", "0.25,1,0"},
                      TextFileCase{"unterminated_piece_of_254",
                                   "0000000000000000000000000000000000000000000000000000000000"
                                   "0000000000000000000000000000000000000000000000000000000000"
                                   "0000000000000000000000000000000000000000000000000000000000"
                                   "0000000000000000000000000000000000000000000000000000000000"
                                   "0000000000000000000000"},
                      TextFileCase{"final_cr", "0.5,1,1\r"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParallelTextLoad, RoundTripOfSavedFile) {
    TempDir dir;
    const Points p = hostilePoints(250'000, 11);
    WfmInfo info{static_cast<int32_t>(p.s.size()), 1.0e8, 14};
    const std::string path = dir.path("r.txt");
    ASSERT_EQ(
        arbSaveWfmData(WAVIO_SAVE_TEXT_FLOAT, path.c_str(), &info, const_cast<double*>(p.s.data()),
                       const_cast<int32_t*>(p.m1.data()), const_cast<int32_t*>(p.m2.data())),
        0);
    auto load = [&](int threads) {
        LoadOutcome o;
        o.info = WfmInfo{static_cast<int32_t>(p.s.size()), 0.0, 14};
        o.arrays.preset(p.s.size());
        atThreads(threads, [&] {
            o.result = arbLoadWfmData(WAVIO_LOAD_TEXT_FLOAT, path.c_str(), &o.info,
                                      o.arrays.samples.data(), o.arrays.marker1.data(),
                                      o.arrays.marker2.data(), 2);
        });
        return o;
    };
    const LoadOutcome one = load(1);
    EXPECT_EQ(one.result, 0);
    for (int t : kThreadCounts) expectSameOutcome(one, load(t), t);
}

// ---- CSV import ---------------------------------------------------------------------------------

// Lines of a CSV file of about `bytes` bytes: time and value pairs (or single values), with
// blank lines, tab-led lines, CR LF and LF, pieces of 253 to 255 characters, zero bytes and the
// switches and faults a case asks for, placed at fractions of the file.
struct CsvCase {
    const char* name;
    int32_t layout, markerColumns, skipLines, firstColumn;
    bool scope;             // "Record Length" first line, three header columns per line
    double recordLengthAt;  // a "Record Length" line starts the column skip there (< 0: none)
    double threeValuesAt;   // lines from here on carry three (layout 1) or four values (< 0: none)
    double badLineAt;       // a line of three values in a two-value layout (< 0: none)
    const char* tail;       // the file's last bytes
};

std::string csvText(const CsvCase& c, std::size_t bytes) {
    Rng r{std::hash<std::string>{}(c.name)};
    std::string t;
    for (int32_t i = 0; i < c.skipLines; ++i) t += "header line, anything 1,2,3\r\n";
    if (c.scope) t += "\"Record Length\",2500,Points,-1.25e-05,0.04\r\n";
    bool skip = c.scope, three = false, bad = c.badLineAt < 0;
    double time = 0.0;
    while (t.size() < bytes) {
        const double at = static_cast<double>(t.size()) / static_cast<double>(bytes);
        if (!skip && c.recordLengthAt >= 0 && at >= c.recordLengthAt) {
            t += "\"record length\",10,Points,";
            skip = true;
        } else if (skip) {
            t += ",,,";
        }
        if (c.threeValuesAt >= 0 && at >= c.threeValuesAt) three = true;
        char buf[96];
        const uint32_t kind = r.below(100);
        time += 1e-8;
        const bool pair = c.layout == 2 || c.layout == 3;
        if (!bad && at >= c.badLineAt) {
            t += "1.5,2.5,1\r\n";
            bad = true;
            continue;
        }
        if (pair) {
            std::snprintf(buf, sizeof buf, three ? "%.9e,%.6f,%u,%u" : "%.9e,%.6f", time,
                          std::sin(time * 1e6), r.below(2), r.below(2));
        } else {
            std::snprintf(buf, sizeof buf, three ? "%.6f,%u,%u" : "%.6f", std::cos(time * 1e6),
                          r.below(2), r.below(2));
        }
        t += buf;
        if (kind < 3) {
            // The line fills its piece to 253 characters before the line end (CR LF then
            // reads as the piece's 254th), or to 254 (the line end reads as an empty piece),
            // or runs on into a second piece that holds the values again.
            const std::size_t used = t.size() - (t.rfind('\n') + 1);
            const std::size_t want = 253 + std::min<uint32_t>(kind, 1);
            if (used < want) t.append(want - used, ' ');
            if (kind == 2) {
                if (skip) t += ",,,";
                t += buf;
            }
        } else if (kind < 6) {
            t.append("\n\n");  // an empty line, not counted
        } else if (kind < 8) {
            t.append("\r\n\tignored 1 2 3");  // a line that begins with a tab
        } else if (kind < 9) {
            t.append(" ", 1);  // a line may begin with a space; trailing spaces separate
        } else if (kind < 10) {
            t.push_back('\0');  // the text ends at the zero byte
            t.append("9,9,9,9,9");
        }
        t += r.below(3) == 0 ? "\n" : "\r\n";
    }
    t += c.tail;
    return t;
}

void PrintTo(const CsvCase& c, std::ostream* os) {
    *os << c.name;
}

class ParallelCsv : public ::testing::TestWithParam<CsvCase> {};

TEST_P(ParallelCsv, GivesTheOneThreadResults) {
    const CsvCase& c = GetParam();
    TempDir dir;
    const std::string text = csvText(c, 3'000'000);
    const std::string path = dir.path("c.csv");
    writeFile(path, text);
    const std::size_t lines =
        static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;

    auto size = [&](int threads) {
        LoadOutcome o;
        int32_t layout = c.layout;
        o.info = WfmInfo{123, 4.5, 14};
        atThreads(threads, [&] {
            o.result = arbLoadCSVDataSize(&layout, path.c_str(), &o.info, c.markerColumns,
                                          c.skipLines, c.firstColumn);
        });
        return o;
    };
    const LoadOutcome sizeOne = size(1);
    for (int t : kThreadCounts) expectSameOutcome(sizeOne, size(t), t);

    // The count the size query gave, a smaller one (the load stops there with 11), and none
    // (the arrays then hold every line the file has).
    const int32_t counts[] = {sizeOne.info.pointCount, sizeOne.info.pointCount / 2, 0};
    for (int32_t count : counts) {
        SCOPED_TRACE("pointCount " + std::to_string(count));
        auto load = [&](int threads) {
            LoadOutcome o;
            o.info = WfmInfo{count, 4.5, 14};
            o.arrays.preset(count > 0 ? static_cast<std::size_t>(count) : lines);
            atThreads(threads, [&] {
                o.result = arbLoadCSVData(c.layout, path.c_str(), &o.info, o.arrays.samples.data(),
                                          o.arrays.marker1.data(), o.arrays.marker2.data(),
                                          c.markerColumns, c.skipLines, c.firstColumn);
            });
            return o;
        };
        const LoadOutcome one = load(1);
        for (int t : kThreadCounts) expectSameOutcome(one, load(t), t);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ParallelCsv,
    ::testing::Values(
        CsvCase{"scope_layout2", 2, 0, 0, 0, true, -1, -1, -1, ",,,1.0,2.0\r\n"},
        CsvCase{"scope_layout3_unterminated", 3, 0, 0, 0, true, -1, -1, -1, ",,,1.0,2.0"},
        CsvCase{"record_length_midway", 2, 0, 3, 0, false, 0.45, -1, -1, ""},
        CsvCase{"markers_switch_on_midway", 1, 0, 0, 0, false, -1, 0.6, -1, "0.5,0,1\n"},
        CsvCase{"markers_and_column_skip", 1, 0, 1, 0, false, 0.3, 0.7, -1, "0.5,1,1\r"},
        CsvCase{"markers_given", 3, 1, 0, 1, false, -1, 0.0, -1, ""},
        CsvCase{"rejected_line_midway", 2, 0, 0, 0, true, -1, -1, 0.55, ""},
        CsvCase{"unknown_layout", 4, 0, 0, 0, false, -1, -1, -1, ""},
        CsvCase{"final_piece_of_254", 1, 0, 0, 0, false, -1, -1, -1,
                "0.25                                                                   "
                "                                                                       "
                "                                                                       "
                "                                         "}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- binary formats -------------------------------------------------------------------------

// A binary save at every thread count: the file must hold the one-thread bytes.
template <class Save>
Bytes expectSameSavedBytes(TempDir& dir, Save&& save) {
    auto at = [&](int threads) {
        char name[32];
        std::snprintf(name, sizeof name, "b%d.bin", threads);
        const std::string path = dir.path(name);
        std::remove(path.c_str());  // the 2003 variant never replaces a file
        int32_t r = -1;
        atThreads(threads, [&] { r = save(path); });
        EXPECT_EQ(r, 0) << "threads " << threads;
        return readFile(path);
    };
    const Bytes one = at(1);
    for (int t : kThreadCounts) EXPECT_TRUE(at(t) == one) << "threads " << t;
    return one;
}

// Loads of the file and of copies cut short inside and at the end of a record, at every
// thread count, against the one-thread load.
template <class Load>
void expectSameLoads(TempDir& dir, const Bytes& file, std::size_t dataStart, std::size_t width,
                     std::size_t points, Load&& load) {
    const std::size_t whole = (file.size() - dataStart) / width;
    const std::size_t cuts[] = {file.size(), dataStart + (whole / 2) * width,
                                dataStart + (whole / 2) * width + width - 1,
                                dataStart + (whole / 3) * width + 1};
    for (std::size_t cut : cuts) {
        SCOPED_TRACE("file cut at " + std::to_string(cut));
        const std::string path = dir.path("cut.bin");
        writeFile(path, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
        auto at = [&](int threads) {
            LoadOutcome o;
            o.info = WfmInfo{static_cast<int32_t>(points), 0.0, 14};
            o.arrays.preset(points);
            atThreads(threads, [&] { o.result = load(path, o); });
            return o;
        };
        const LoadOutcome one = at(1);
        for (int t : kThreadCounts) expectSameOutcome(one, at(t), t);
    }
}

class ParallelMagic : public ::testing::TestWithParam<int32_t> {};

TEST_P(ParallelMagic, SaveAndLoadGiveTheOneThreadResults) {
    TempDir dir;
    const Points p = hostilePoints(400'001, 5);
    WfmInfo info{static_cast<int32_t>(p.s.size()), 2.5e9, 14};
    const Bytes file = expectSameSavedBytes(dir, [&](const std::string& path) {
        return arbSaveWfmData(GetParam(), path.c_str(), &info, const_cast<double*>(p.s.data()),
                              const_cast<int32_t*>(p.m1.data()), const_cast<int32_t*>(p.m2.data()));
    });
    const std::size_t width = GetParam() == WAVIO_SAVE_MAGIC1000 ? 5 : GetParam() == 3 ? 2 : 3;
    const std::size_t header = 12 + 2 + std::to_string(p.s.size() * width).size();
    expectSameLoads(
        dir, file, header, width, p.s.size(), [&](const std::string& path, LoadOutcome& o) {
            return arbLoadWfmData(GetParam(), path.c_str(), &o.info, o.arrays.samples.data(),
                                  o.arrays.marker1.data(), o.arrays.marker2.data(), 0);
        });
}

INSTANTIATE_TEST_SUITE_P(Variants, ParallelMagic,
                         ::testing::Values(WAVIO_SAVE_MAGIC1000, WAVIO_SAVE_MAGIC2000,
                                           WAVIO_SAVE_MAGIC2003));

TEST(ParallelInstrumentFormats, LegacySavesAndLoadGiveTheOneThreadResults) {
    TempDir dir;
    const Points p = hostilePoints(300'003, 9);
    WfmInfo info{static_cast<int32_t>(p.s.size()), 1.0e8, 14};
    const Bytes file = expectSameSavedBytes(dir, [&](const std::string& path) {
        return arbSave6200WfmData(5.0, 0.5, path.c_str(), &info, const_cast<double*>(p.s.data()),
                                  const_cast<int32_t*>(p.m1.data()),
                                  const_cast<int32_t*>(p.m2.data()));
    });
    std::vector<uint32_t> words(p.s.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint32_t>(p.m1[i]) * 2654435761u;
    expectSameSavedBytes(dir, [&](const std::string& path) {
        return arbSaveR6200ToR6200(0, path.c_str(), words.data(), 1.0e8, 1.0, 2.0, 3.0,
                                   static_cast<int32_t>(words.size()), 0, 0);
    });
    // pointCount beyond the file: the points past its end repeat the last word.
    expectSameLoads(dir, file, 102, 2, p.s.size() + 7,
                    [&](const std::string& path, LoadOutcome& o) {
                        return arbLoadWfmData(WAVIO_LOAD_LEGACY12, path.c_str(), &o.info,
                                              o.arrays.samples.data(), o.arrays.marker1.data(),
                                              o.arrays.marker2.data(), 0);
                    });
}

TEST(ParallelInstrumentFormats, FgenSaveAndLoadGiveTheOneThreadResults) {
    TempDir dir;
    const Points p = hostilePoints(300'001, 13);
    WfmInfo info{static_cast<int32_t>(p.s.size()), 1.0e8, 14};
    std::vector<uint16_t> codesOne;
    const Bytes file = expectSameSavedBytes(dir, [&](const std::string& path) {
        std::vector<uint16_t> codes(p.s.size() + 2, 0xABCD);
        int32_t r =
            arbSave7100WfmData(path.c_str(), &info, const_cast<double*>(p.s.data()), codes.data());
        if (codesOne.empty()) codesOne = codes;
        EXPECT_TRUE(codes == codesOne);
        return r;
    });
    expectSameLoads(dir, file, 512, 2, p.s.size(), [&](const std::string& path, LoadOutcome& o) {
        return arbLoadWfmData(WAVIO_LOAD_FGEN, path.c_str(), &o.info, o.arrays.samples.data(),
                              o.arrays.marker1.data(), o.arrays.marker2.data(), 0);
    });
}

TEST(ParallelInstrumentFormats, FailedWritesAreReported) {
    if (!haveFileSizeLimit()) GTEST_SKIP() << "no per-process file size limit here";
    TempDir dir;
    const Points p = hostilePoints(600'000, 2);
    WfmInfo info{static_cast<int32_t>(p.s.size()), 1.0e8, 14};
    const std::string path = dir.path("full.bin");
    for (int t : {1, 0}) {
        SCOPED_TRACE("threads " + std::to_string(t));
        auto limited = [&](auto save) {
            return runWithFileSizeLimit(500'000, [&] {
                int32_t rc = 0;
                atThreads(t, [&] { rc = save(); });
                return rc;
            });
        };
        EXPECT_EQ(limited([&] {
                      return arbSaveWfmData(WAVIO_SAVE_MAGIC1000, path.c_str(), &info,
                                            const_cast<double*>(p.s.data()),
                                            const_cast<int32_t*>(p.m1.data()),
                                            const_cast<int32_t*>(p.m2.data()));
                  }),
                  WAVIO_ERR_WRITE);
        EXPECT_EQ(limited([&] {
                      return arbSave6200WfmData(
                          5.0, 0.0, path.c_str(), &info, const_cast<double*>(p.s.data()),
                          const_cast<int32_t*>(p.m1.data()), const_cast<int32_t*>(p.m2.data()));
                  }),
                  WAVIO_ERR_INSTRUMENT);
    }
}

// ---- several host threads ---------------------------------------------------------------------

// Host threads that save and load large files at the same time, each on the pool: every call
// owns its chunks, so each gets the one-thread result.
TEST(ParallelHostThreads, ConcurrentCallsGiveTheOneThreadResults) {
    TempDir dir;
    const Points p = hostilePoints(200'000, 17);
    WfmInfo info{static_cast<int32_t>(p.s.size()), 1.0e8, 14};
    const int32_t types[] = {WAVIO_SAVE_TEXT_FLOAT, WAVIO_SAVE_TEXT_INT, WAVIO_SAVE_MAGIC1000,
                             WAVIO_SAVE_MAGIC2000};
    auto roundTrip = [&](int32_t type, const std::string& path, LoadOutcome& o, Bytes& bytes) {
        std::remove(path.c_str());
        EXPECT_EQ(
            arbSaveWfmData(type, path.c_str(), &info, const_cast<double*>(p.s.data()),
                           const_cast<int32_t*>(p.m1.data()), const_cast<int32_t*>(p.m2.data())),
            0);
        bytes = readFile(path);
        o.info = WfmInfo{static_cast<int32_t>(p.s.size()), 0.0, 14};
        o.arrays.preset(p.s.size());
        o.result = arbLoadWfmData(type, path.c_str(), &o.info, o.arrays.samples.data(),
                                  o.arrays.marker1.data(), o.arrays.marker2.data(),
                                  type <= WAVIO_SAVE_TEXT_INT ? 2 : 0);
    };
    LoadOutcome expected[4], got[4];
    Bytes expectedBytes[4], gotBytes[4];
    atThreads(1, [&] {
        for (int k = 0; k < 4; ++k)
            roundTrip(types[k], dir.path("one" + std::to_string(k)), expected[k], expectedBytes[k]);
    });
    atThreads(0, [&] {
        std::vector<std::thread> hosts;
        for (int k = 0; k < 4; ++k)
            hosts.emplace_back([&, k] {
                roundTrip(types[k], dir.path("all" + std::to_string(k)), got[k], gotBytes[k]);
            });
        for (auto& h : hosts) h.join();
    });
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE("type " + std::to_string(types[k]));
        EXPECT_TRUE(gotBytes[k] == expectedBytes[k]);
        expectSameOutcome(expected[k], got[k], 0);
    }
}

#if !defined(_WIN32)
// A fork while host threads make their first saves leaves the child a working pool. Every
// process of a round names its files by its process id and removes them.
TEST(ParallelHostThreads, ForkDuringFirstUseLeavesAWorkingPool) {
    static const Points p = hostilePoints(200'000, 23);
    auto path = [](const std::string& name) {
        return ::testing::TempDir() + "wavio_fork_" + std::to_string(getpid()) + "_" + name;
    };
    auto save = [](const std::string& path) {
        WfmInfo info{static_cast<int32_t>(p.s.size()), 1.0e8, 14};
        return arbSaveWfmData(WAVIO_SAVE_MAGIC1000, path.c_str(), &info,
                              const_cast<double*>(p.s.data()), const_cast<int32_t*>(p.m1.data()),
                              const_cast<int32_t*>(p.m2.data()));
    };
    auto savedAt = [&](int32_t threads, const std::string& name) {
        arbSetFileThreads(threads);
        const std::string file = path(name);
        Bytes bytes = save(file) == 0 ? readFile(file) : Bytes{};
        std::remove(file.c_str());
        return bytes;
    };
    std::atomic<int> hosts{0};
    wavekit::threads::testing::expectForkDuringFirstUseLeavesAWorkingPool(
        {[&] {
             arbSetFileThreads(4);
             return std::function<void()>(
                 [&, file = path("host" + std::to_string(hosts.fetch_add(1)))] {
                     save(file);
                     std::remove(file.c_str());
                 });
         },
         [&] {
             const Bytes pooled = savedAt(4, "pooled"), one = savedAt(1, "one");
             return !pooled.empty() && pooled == one;
         }});
}
#endif

}  // namespace
}  // namespace wavio::test
