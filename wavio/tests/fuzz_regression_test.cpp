// Inputs found by the fuzz targets in fuzz/, each with the fault it showed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace wavio::test {
namespace {

// wavio_csv_fuzz, its first seed: a later data line crashed the CSV import. The CSV and preamble
// readers' number scanner had the name and parameters of the text formats' scanner but another
// return type, so the linker made them one function wherever the compiler did not inline it, and
// the CSV line scan took a length for an end pointer.
TEST(FuzzRegression, CsvLaterLinesScanNumbers) {
    TempDir dir;
    const std::string path = dir.path("found.csv");
    writeFile(path, std::string("1\n2\n3"));  // the last line has no line end: not used
    for (int32_t layout : {1, 5}) {
        FdGuard g;
        WfmInfo info{-7, 0.0, 0};
        int32_t l = layout;
        ASSERT_EQ(arbLoadCSVDataSize(&l, path.c_str(), &info, 0, 0, 0), WAVIO_OK);
        ASSERT_EQ(info.pointCount, 2);
        std::vector<double> samples(2);
        std::vector<int32_t> m1(2, 7), m2(2, 7);
        ASSERT_EQ(arbLoadCSVData(layout, path.c_str(), &info, samples.data(), m1.data(), m2.data(),
                                 0, 0, 0),
                  WAVIO_OK);
        EXPECT_EQ(samples, (std::vector<double>{1.0, 2.0}));
        EXPECT_EQ(m1, (std::vector<int32_t>{0, 0}));
    }
}

// The same scanner in the preamble reader: a multiplier that is a number is read as that number.
TEST(FuzzRegression, PreambleValuesScanNumbers) {
    TempDir dir;
    const std::string path = dir.path("found.pre");
    writeFile(path, std::string(":WFMPRE:BYT_N 1;BIT_N 8;ENC ASC;BN_F RI;BYT_O MSB;WFI \"Ch1\";"
                                "NR_P 3;PT_F Y;XUN \"s\";XIN 1.0E-9;PT_O 0;XZE 0;YUN \"V\";"
                                "YMU 0.5;YOF 1.0;YZE 0.25;:CURV 1,2,3\n"));
    int32_t type = -1, count = -1;
    {
        FdGuard g;
        ASSERT_EQ(arbLoadWfmDataSize(&type, path.c_str(), &count), WAVIO_OK);
    }
    ASSERT_EQ(type, WAVIO_LOAD_SCOPE_PREAMBLE);
    ASSERT_EQ(count, 3);
    std::vector<double> samples(3, -1.0);
    std::vector<int32_t> m(3);
    WfmInfo info{3, 0.0, 0};
    FdGuard g;
    ASSERT_EQ(arbLoadWfmData(WAVIO_LOAD_SCOPE_PREAMBLE, path.c_str(), &info, samples.data(),
                             m.data(), m.data(), 0),
              WAVIO_OK);
    // raw x YMU + YZE + YOF
    EXPECT_EQ(samples, (std::vector<double>{1.75, 2.25, 2.75}));
}

}  // namespace
}  // namespace wavio::test
