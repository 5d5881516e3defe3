// Every export that opens a file leaves the process with as many descriptors as before, on the
// success path and on every failure path: missing files, directories, a device that refuses
// writes, and every format cut short at many lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace wavio::test {
namespace {

constexpr int32_t kPoints = 24;
constexpr int32_t kCapacity = 4096;  // every file below holds far fewer points

struct Waveform {
    std::vector<double> samples;
    std::vector<int32_t> marker1, marker2;
    std::vector<uint16_t> codes;
    std::vector<uint32_t> words;
    explicit Waveform(int32_t n)
        : samples(static_cast<size_t>(n)),
          marker1(samples.size()),
          marker2(samples.size()),
          codes(samples.size()),
          words(samples.size()) {
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = std::sin(static_cast<double>(i) * 0.4) * 0.8;
            marker1[i] = i % 3 == 0;
            marker2[i] = i % 4 == 1;
            words[i] = static_cast<uint32_t>(i * 131) & 0xFFFu;
        }
    }
};

// Runs every save export on path, each under its own guard; returns the results in order:
// save types 0, 1, 2, 3, 5, 6, 4, -1, then arbSave7100WfmData, arbSave6200WfmData and
// arbSaveR6200ToR6200. With fresh set, the file is removed before each save (some writers
// create only files that do not exist yet).
std::vector<int32_t> saveEverything(const std::string& path, bool fresh) {
    Waveform w(kPoints);
    std::vector<int32_t> results;
    auto clear = [&] {
        if (fresh) std::remove(path.c_str());
    };
    for (int32_t type : {0, 1, 2, 3, 5, 6, 4, -1}) {
        clear();
        FdGuard g;
        WfmInfo info{kPoints, 1.0e8, 12};
        results.push_back(arbSaveWfmData(type, path.c_str(), &info, w.samples.data(),
                                         w.marker1.data(), w.marker2.data()));
    }
    {
        clear();
        FdGuard g;
        WfmInfo info{kPoints, 1.0e8, 0};
        results.push_back(
            arbSave7100WfmData(path.c_str(), &info, w.samples.data(), w.codes.data()));
    }
    {
        clear();
        FdGuard g;
        WfmInfo info{kPoints, 1.0e8, 0};
        results.push_back(arbSave6200WfmData(0.5, -0.5, path.c_str(), &info, w.samples.data(),
                                             w.marker1.data(), w.marker2.data()));
    }
    {
        clear();
        FdGuard g;
        results.push_back(arbSaveR6200ToR6200(0, path.c_str(), w.words.data(), 1.0e8, 1.0, 2.0, 3.0,
                                              kPoints, 0, 0));
    }
    return results;
}

// Runs every load export on path in the host's order, each under its own guard.
void loadEverything(const std::string& path) {
    std::vector<double> samples(kCapacity);
    std::vector<int32_t> m1(kCapacity), m2(kCapacity);
    {
        FdGuard g;
        int32_t kind = -99;
        arbCheckFileFormat(path.c_str(), &kind);
    }
    int32_t type = -99, count = -99;
    {
        FdGuard g;
        arbLoadWfmDataSize(&type, path.c_str(), &count);
    }
    const int32_t points = std::clamp(count, 0, kCapacity);
    for (int32_t t : {0, 1, 2, 3, 5, 6, 7, 9, 10, 102, 103, 105, 4, 8}) {
        FdGuard g;
        WfmInfo info{points, 0.0, 12};
        arbLoadWfmData(t, path.c_str(), &info, samples.data(), m1.data(), m2.data(), 0);
    }
    for (int32_t layout : {1, 2, 3, 5, 9}) {
        WfmInfo info{-1, 0.0, 0};
        int32_t l = layout;
        int32_t r;
        {
            FdGuard g;
            r = arbLoadCSVDataSize(&l, path.c_str(), &info, 0, 0, 0);
        }
        if (r != WAVIO_OK || info.pointCount > kCapacity) continue;
        FdGuard g;
        arbLoadCSVData(layout, path.c_str(), &info, samples.data(), m1.data(), m2.data(), 0, 0, 0);
    }
}

// Save type 6 writes nothing and succeeds; the unknown types fail before any file is touched.
void expectEveryWriterFails(const std::vector<int32_t>& r) {
    ASSERT_EQ(r.size(), 11u);
    for (size_t i : {0u, 1u, 2u, 3u, 4u, 8u, 9u, 10u}) EXPECT_NE(r[i], WAVIO_OK) << "save " << i;
    EXPECT_EQ(r[5], WAVIO_OK);
}

class Descriptors : public ::testing::Test {
  protected:
    TempDir dir;
    MessageBoxRecorder boxes;  // the write-failure message goes here, not to the terminal
};

TEST_F(Descriptors, SavedFilesAndEveryPrefixOfThem) {
    const std::string saved = dir.path("saved");
    const std::string cut = dir.path("cut");
    Waveform w(kPoints);
    // One file per writer; each is loaded whole and then cut at many lengths.
    std::vector<Bytes> files;
    for (int32_t type : {0, 1, 2, 3, 5}) {
        std::remove(saved.c_str());
        WfmInfo info{kPoints, 2.5e8, 12};
        ASSERT_EQ(arbSaveWfmData(type, saved.c_str(), &info, w.samples.data(), w.marker1.data(),
                                 w.marker2.data()),
                  WAVIO_OK);
        files.push_back(readFile(saved));
    }
    WfmInfo info{kPoints, 1.0e8, 0};
    std::remove(saved.c_str());
    ASSERT_EQ(arbSave7100WfmData(saved.c_str(), &info, w.samples.data(), w.codes.data()), 0);
    files.push_back(readFile(saved));
    std::remove(saved.c_str());
    ASSERT_EQ(arbSave6200WfmData(0.5, -0.5, saved.c_str(), &info, w.samples.data(),
                                 w.marker1.data(), w.marker2.data()),
              0);
    files.push_back(readFile(saved));
    files.push_back(toBytes("0.5\n0.25,1,0\n-1\n"));
    files.push_back(toBytes("\"Record Length\",4,Points,0,0.1\n,,,1e-9,0.2\n,,,2e-9,0.3\n"));
    files.push_back(
        toBytes(":WFMPRE:BYT_N 1;BIT_N 8;ENC ASC;BN_F RI;BYT_O MSB;NR_P 3;"
                "YMU 1.0;YOF 0.0;YZE 0.0;:CURV 1,2,3\n"));
    Bytes wfm(830, 0);
    wfm[0] = wfm[1] = 0x0F;
    for (int i = 0; i < 8; ++i) wfm[2 + i] = static_cast<unsigned char>(":WFM#001"[i]);
    files.push_back(wfm);

    for (const Bytes& file : files) {
        SCOPED_TRACE(std::string(file.begin(), file.begin() + std::min<size_t>(file.size(), 12)));
        const size_t step = std::max<size_t>(1, file.size() / 16);
        for (size_t n = 0; n <= file.size(); n += n < 16 ? 1 : step) {
            writeFile(cut, Bytes(file.begin(), file.begin() + static_cast<long>(n)));
            loadEverything(cut);
        }
        writeFile(cut, file);
        loadEverything(cut);
    }
}

TEST_F(Descriptors, MissingFile) {
    const std::string missing = dir.path("no-such-file");
    loadEverything(missing);
    FdGuard g;
    int32_t kind = -99;
    EXPECT_EQ(arbCheckFileFormat(missing.c_str(), &kind), WAVIO_ERR_OPEN);
    std::vector<double> samples(4);
    std::vector<int32_t> m(4);
    WfmInfo info{4, 0.0, 12};
    for (int32_t t : {0, 1, 2, 3, 5, 6, 7, 9, 10}) {
        EXPECT_EQ(arbLoadWfmData(t, missing.c_str(), &info, samples.data(), m.data(), m.data(), 0),
                  WAVIO_ERR_OPEN)
            << "type " << t;
    }
}

// A directory opens for reading on this platform, and then every read fails.
TEST_F(Descriptors, DirectoryInPlaceOfAFile) {
    const std::string d = dir.path("");
    loadEverything(d);
    expectEveryWriterFails(saveEverything(d, false));
}

TEST_F(Descriptors, SavesIntoAMissingDirectory) {
    expectEveryWriterFails(saveEverything(dir.path("missing/file"), false));
}

// /dev/full accepts the open and refuses every write.
TEST_F(Descriptors, SavesOntoADeviceThatIsFull) {
    expectEveryWriterFails(saveEverything(fullDevicePath(), false));
}

TEST_F(Descriptors, SavesThatSucceed) {
    const std::vector<int32_t> r = saveEverything(dir.path("ok"), true);
    for (size_t i : {0u, 1u, 2u, 3u, 4u, 8u, 9u, 10u}) EXPECT_EQ(r[i], WAVIO_OK) << "save " << i;
    EXPECT_EQ(r[6], WAVIO_ERR_UNKNOWN_TYPE);
    EXPECT_EQ(r[7], WAVIO_ERR_UNKNOWN_TYPE);
}

}  // namespace
}  // namespace wavio::test
