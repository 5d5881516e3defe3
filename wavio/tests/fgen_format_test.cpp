// Function-generator format: arbSave7100WfmData, the envelope block and load type 9.
#include "formats/fgen_format.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace wavio::test {
namespace {

using formats::buildEnvelope;
using formats::kEnvelopeBlockSize;

constexpr std::size_t kHeader = 512;

Bytes bigEndian32(uint32_t v) {
    return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

// A header as the saver writes it, with the envelope pairs given.
Bytes fgenHeader(const char* name, uint32_t count,
                 const std::vector<std::pair<int, int>>& pairs = {}) {
    Bytes h(kHeader, 0);
    std::memcpy(h.data(), name, std::strlen(name) < 16 ? std::strlen(name) : 16);
    Bytes date = bigEndian32(20050114), n = bigEndian32(count), one = bigEndian32(1);
    std::copy(date.begin(), date.end(), h.begin() + 16);
    std::copy(n.begin(), n.end(), h.begin() + 20);
    std::copy(one.begin(), one.end(), h.begin() + 24);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        h[28 + 2 * i] = static_cast<unsigned char>(pairs[i].first);
        h[28 + 2 * i + 1] = static_cast<unsigned char>(pairs[i].second);
    }
    return h;
}

class FgenFormat : public ::testing::Test {
  protected:
    void SetUp() override { resetLibraryState(); }

    int32_t save(const std::vector<double>& samples, std::vector<uint16_t>* codes = nullptr) {
        std::vector<double> s = samples;
        std::vector<uint16_t> c(s.size() + 1, 0xBEEF);  // one guard element past the end
        WfmInfo info{static_cast<int32_t>(s.size()), 0.0, 0};
        int32_t r;
        {
            FdGuard g;
            r = arbSave7100WfmData(path.c_str(), &info, s.data(), c.data());
        }
        EXPECT_EQ(c.back(), 0xBEEF) << "wrote past pointCount codes";
        c.pop_back();
        if (codes) *codes = c;
        return r;
    }

    struct Loaded {
        int32_t result;
        double clock;
        std::vector<double> samples;
        std::vector<int32_t> m1, m2;
    };
    Loaded load(int32_t pointCount) {
        Loaded out{0, 5.0, std::vector<double>(pointCount, -7.0),
                   std::vector<int32_t>(pointCount, 7), std::vector<int32_t>(pointCount, 7)};
        WfmInfo info{pointCount, 5.0, 0};
        {
            FdGuard g;
            out.result = arbLoadWfmData(WAVIO_LOAD_FGEN, path.c_str(), &info, out.samples.data(),
                                        out.m1.data(), out.m2.data(), 0);
        }
        out.clock = info.clock;
        return out;
    }

    TempDir dir;
    std::string path = dir.path("wave.fg");
};

TEST_F(FgenFormat, WorkedExampleWritesExactFile) {
    std::vector<uint16_t> codes;
    ASSERT_EQ(save({-1.0, 0.0, 1.0}, &codes), 0);
    EXPECT_EQ(codes, (std::vector<uint16_t>{0, 8191, 16382}));
    Bytes expected = withWords(fgenHeader("QORVSG7100", 3, {{0, 0}, {127, 127}, {255, 255}}),
                               {0x0000, 0x1FFF, 0x3FFE});
    EXPECT_EQ(readFile(path), expected);
}

// One point per row: the code handed back, the two bytes after the header and the envelope
// pair (c >> 6 as a byte, twice).
struct CodeRow {
    const char* name;
    double sample;
    uint16_t code;
};

// Printed in the parameter listing and in failures.
void PrintTo(const CodeRow& c, std::ostream* os) {
    *os << c.name << ": sample " << c.sample << " -> code " << c.code;
}
class FgenCode : public FgenFormat, public ::testing::WithParamInterface<CodeRow> {};

TEST_P(FgenCode, SavesCodeWithoutLimiting) {
    const CodeRow& row = GetParam();
    std::vector<uint16_t> codes;
    ASSERT_EQ(save({row.sample}, &codes), 0);
    EXPECT_EQ(codes[0], row.code);
    const auto pair = static_cast<unsigned char>(row.code >> 6);
    EXPECT_EQ(readFile(path), withWords(fgenHeader("QORVSG7100", 1, {{pair, pair}}), {row.code}));
}

INSTANTIATE_TEST_SUITE_P(
    Samples, FgenCode,
    ::testing::Values(CodeRow{"minusOne", -1.0, 0x0000}, CodeRow{"zero", 0.0, 0x1FFF},
                      CodeRow{"one", 1.0, 0x3FFE}, CodeRow{"half", 0.5, 12286},
                      CodeRow{"overRange", 1.5, 20477},
                      CodeRow{"underRangeKeepsLow16Bits", -1.5, 0xF001},
                      // rounded to single precision first: 1.0f, not 16381.99...
                      CodeRow{"singlePrecisionFirst", 0.99999999, 16382},
                      // beyond the integer range the conversion gives INT32_MIN: low bits 0
                      CodeRow{"huge", 1.0e12, 0x0000},
                      CodeRow{"nan", std::numeric_limits<double>::quiet_NaN(), 0x0000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FgenFormat, SmallCountsGiveOnePairPerPoint) {
    std::vector<uint16_t> codes(206);
    for (int i = 0; i < 206; ++i) codes[i] = static_cast<uint16_t>(i * 79);
    unsigned char block[kEnvelopeBlockSize];
    for (int n : {1, 3, 206}) {
        std::memset(block, 0xEE, sizeof block);
        buildEnvelope(n, codes.data(), block);
        for (int i = 0; i < 242; ++i) {
            const int expected = i < n ? (i * 79) >> 6 : 0;
            ASSERT_EQ(block[2 * i], expected) << "n " << n << " pair " << i;
            ASSERT_EQ(block[2 * i + 1], expected) << "n " << n << " pair " << i;
        }
    }
    for (int n : {0, -5}) {
        std::memset(block, 0xEE, sizeof block);
        buildEnvelope(n, codes.data(), block);
        EXPECT_EQ(Bytes(block, block + sizeof block), Bytes(sizeof block, 0)) << "n " << n;
    }
}

// Segment boundaries: one code of 16382 among zeros lands in exactly one pair, which becomes
// (0, 255); every other pair stays (0, 0). (A spike alone in the first segment is joined
// differently; the joining test covers it.) Where j x n is a multiple of 206 the boundary comes
// one point early (412 points: the first pair holds point 0 alone).
struct SpikeRow {
    int32_t n, spike, pair;
};

// Printed in the parameter listing and in failures.
void PrintTo(const SpikeRow& c, std::ostream* os) {
    *os << c.n << " points, spike at " << c.spike << ", pair " << c.pair;
}
class FgenEnvelopeSegments : public ::testing::TestWithParam<SpikeRow> {};

TEST_P(FgenEnvelopeSegments, SpikeLandsInItsSegment) {
    const SpikeRow& row = GetParam();
    std::vector<uint16_t> codes(row.n, 0);  // exact size: ASan catches a read past the end
    codes[row.spike] = 16382;
    unsigned char block[kEnvelopeBlockSize];
    buildEnvelope(row.n, codes.data(), block);
    Bytes expected(kEnvelopeBlockSize, 0);
    expected[2 * row.pair + 1] = 255;
    EXPECT_EQ(Bytes(block, block + sizeof block), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, FgenEnvelopeSegments,
    ::testing::Values(SpikeRow{207, 204, 204}, SpikeRow{207, 205, 205}, SpikeRow{207, 206, 205},
                      SpikeRow{412, 1, 1}, SpikeRow{412, 2, 1}, SpikeRow{412, 3, 2},
                      SpikeRow{412, 406, 203}, SpikeRow{412, 407, 204}, SpikeRow{412, 408, 204},
                      SpikeRow{412, 409, 205}, SpikeRow{412, 411, 205}, SpikeRow{1000000, 4853, 0},
                      SpikeRow{1000000, 4854, 1}, SpikeRow{1000000, 499999, 102},
                      SpikeRow{1000000, 500000, 103}, SpikeRow{1000000, 995144, 204},
                      SpikeRow{1000000, 995145, 205}, SpikeRow{1000000, 999999, 205}),
    [](const auto& info) {
        return "n" + std::to_string(info.param.n) + "_at" + std::to_string(info.param.spike);
    });

TEST_F(FgenFormat, EnvelopeJoinsPairsAndUsesFourteenBits) {
    unsigned char block[kEnvelopeBlockSize];
    auto pairsOf = [&](const std::vector<uint16_t>& codes, int count) {
        buildEnvelope(static_cast<int32_t>(codes.size()), codes.data(), block);
        std::vector<std::pair<int, int>> p;
        for (int i = 0; i < count; ++i) p.emplace_back(block[2 * i], block[2 * i + 1]);
        return p;
    };
    using P = std::vector<std::pair<int, int>>;
    // 412 points: pair 0 is point 0, pair 1 points 1-2, pair 2 points 3-4.
    std::vector<uint16_t> codes(412, 0);
    codes[0] = 16382;  // zeros after full scale: the high end is raised to the previous low
    EXPECT_EQ(pairsOf(codes, 3), (P{{255, 255}, {0, 255}, {0, 0}}));
    codes.assign(412, 0);
    codes[1] = codes[2] = 16382;  // full scale after zeros: the low end drops to the previous high
    EXPECT_EQ(pairsOf(codes, 3), (P{{0, 0}, {0, 255}, {0, 0}}));
    codes.assign(412, 150 << 6);
    codes[1] = 100 << 6;
    codes[2] = 200 << 6;  // overlapping pairs stay as they are
    EXPECT_EQ(pairsOf(codes, 3), (P{{150, 150}, {100, 200}, {150, 150}}));
    // 207 points: the last pair holds points 205 and 206. Minimum and maximum are taken over
    // the low 14 bits: 0x4000 counts as 0, not as the largest code.
    codes.assign(207, 0);
    codes[205] = 0x4000;
    codes[206] = 0x3FC0;
    EXPECT_EQ(pairsOf(codes, 206).back(), (std::pair<int, int>{0, 255}));
}

TEST_F(FgenFormat, SaveUsesTheEnvelopeOfItsCodes) {
    std::vector<double> s(412, -1.0);
    s[0] = 1.0;
    ASSERT_EQ(save(s), 0);
    Bytes file = readFile(path);
    ASSERT_EQ(file.size(), kHeader + 2 * 412);
    std::vector<std::pair<int, int>> pairs(206, {0, 0});
    pairs[0] = {255, 255};
    pairs[1] = {0, 255};
    EXPECT_EQ(Bytes(file.begin(), file.begin() + kHeader), fgenHeader("QORVSG7100", 412, pairs));
}

TEST_F(FgenFormat, RoundTripDecodesExactValues) {
    ASSERT_EQ(save({-1.0, 0.0, 1.0, 1.5, -1.5, 0.5}), 0);
    {
        FdGuard g;
        int32_t kind = -5;
        EXPECT_EQ(arbCheckFileFormat(path.c_str(), &kind), 0);
        EXPECT_EQ(kind, WAVIO_KIND_FGEN);
        int32_t type = -5, count = -5;
        EXPECT_EQ(arbLoadWfmDataSize(&type, path.c_str(), &count), 0);
        EXPECT_EQ(type, WAVIO_LOAD_FGEN);
        EXPECT_EQ(count, 6);
    }
    Loaded l = load(6);
    EXPECT_EQ(l.result, 0);
    EXPECT_EQ(double{l.clock}, 1.0e8);
    EXPECT_EQ(l.samples,
              (std::vector<double>{-0.9999999850988388, 0.0, 0.9999999850988388, 1.4999389350414276,
                                   -1.4999389350414276, 0.4999389499425888}));
    EXPECT_EQ(l.m1, std::vector<int32_t>(6, 0));
    EXPECT_EQ(l.m2, std::vector<int32_t>(6, 0));
}

TEST_F(FgenFormat, LongSaveWritesItsCodesAndLoadsBack) {
    // Several buffer flushes, the first one short of a whole block.
    constexpr int32_t n = 100003;
    std::vector<double> s(n);
    for (int32_t i = 0; i < n; ++i) s[i] = -1.2 + 2.4 * i / (n - 1);
    std::vector<uint16_t> codes;
    ASSERT_EQ(save(s, &codes), 0);
    Bytes file = readFile(path);
    ASSERT_EQ(file.size(), kHeader + 2 * static_cast<std::size_t>(n));
    Loaded l = load(n);
    EXPECT_EQ(l.result, 0);
    for (int32_t i = 0; i < n; ++i) {
        ASSERT_EQ(codes[i], formats::fgenCode(s[i])) << i;
        ASSERT_EQ((file[kHeader + 2 * i] << 8) | file[kHeader + 2 * i + 1], codes[i]) << i;
        ASSERT_EQ(l.samples[i], formats::fgenSample(codes[i])) << i;
    }
}

// Load results: the last condition met (2 no header, 11 wrong name, then 3 and 4 per point),
// every point filled; past the end a point repeats the last word read, and before any word was
// read it holds 0.0.
struct LoadRow {
    const char* name;
    Bytes file;
    int32_t pointCount;
    int32_t result;
    std::vector<double> samples;
};

// Printed in the parameter listing and in failures.
void PrintTo(const LoadRow& c, std::ostream* os) {
    *os << c.name << ": pointCount " << c.pointCount << " -> result " << c.result;
}
class FgenLoad : public FgenFormat, public ::testing::WithParamInterface<LoadRow> {};

TEST_P(FgenLoad, ResultAndPoints) {
    const LoadRow& row = GetParam();
    writeFile(path, row.file);
    Loaded l = load(row.pointCount);
    EXPECT_EQ(l.result, row.result);
    EXPECT_EQ(double{l.clock}, 1.0e8);
    EXPECT_EQ(l.samples, row.samples);
    EXPECT_EQ(l.m1, std::vector<int32_t>(row.pointCount, 0));
    EXPECT_EQ(l.m2, std::vector<int32_t>(row.pointCount, 0));
}

const double kLo = -0.9999999850988388, kHi = 0.9999999850988388;
const Bytes kGood = fgenHeader("QORVSG7100", 3);

INSTANTIATE_TEST_SUITE_P(
    Files, FgenLoad,
    ::testing::Values(
        LoadRow{"exact", withWords(kGood, {0, 8191, 16382}), 3, 0, {kLo, 0.0, kHi}},
        LoadRow{"fewerPoints", withWords(kGood, {0, 8191, 16382}), 2, 0, {kLo, 0.0}},
        LoadRow{
            "headerCountIgnored", withWords(fgenHeader("QORVSG7100", 99), {16382}), 1, 0, {kHi}},
        LoadRow{"noPoints", kGood, 0, 0, {}},
        LoadRow{
            "shortRepeatsLastWord", withWords(kGood, {16382, 0}), 5, 4, {kHi, kLo, kLo, kLo, kLo}},
        LoadRow{"oddByteReplacesHighByte",
                [] {
                    Bytes b = withWords(kGood, {0x1FFF});
                    b.push_back(0xAB);
                    return b;
                }(),
                3,
                4,
                {0.0, formats::fgenSample(0xABFF), formats::fgenSample(0xABFF)}},
        LoadRow{"headerOnly", kGood, 3, 4, {0.0, 0.0, 0.0}},
        LoadRow{"shortHeader", Bytes(kGood.begin(), kGood.begin() + 100), 2, 4, {0.0, 0.0}},
        LoadRow{"emptyFile", Bytes{}, 2, 4, {0.0, 0.0}},
        LoadRow{"emptyFileNoPoints", Bytes{}, 0, 2, {}},
        LoadRow{
            "lowerCaseName", withWords(fgenHeader("qorvsg7100", 2), {0, 16382}), 2, 11, {kLo, kHi}},
        LoadRow{"nameOneLonger", withWords(fgenHeader("QORVSG71000", 1), {0}), 1, 11, {kLo}},
        LoadRow{"nameOneShorter", withWords(fgenHeader("QORVSG710", 1), {0}), 1, 11, {kLo}},
        LoadRow{
            "nameNotTerminated", withWords(fgenHeader("QORVSG7100ABCDEF", 1), {0}), 1, 11, {kLo}},
        LoadRow{
            "wrongNameAndShort", withWords(fgenHeader("QORVSG7101", 2), {0}), 2, 4, {kLo, kLo}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FgenFormat, LowerCaseNameIsDetectedButNotSized) {
    writeFile(path, withWords(fgenHeader("qorvsg7100", 2), {0, 16382}));
    FdGuard g;
    int32_t kind = -5;
    EXPECT_EQ(arbCheckFileFormat(path.c_str(), &kind), 0);
    EXPECT_EQ(kind, WAVIO_KIND_FGEN);
    int32_t type = -5, count = -5;
    arbLoadWfmDataSize(&type, path.c_str(), &count);
    EXPECT_NE(type, WAVIO_LOAD_FGEN);
}

TEST_F(FgenFormat, MissingFileLeavesArraysAlone) {
    path = dir.path("missing.fg");
    Loaded l = load(2);
    EXPECT_EQ(l.result, 2);
    EXPECT_EQ(double{l.clock}, 1.0e8);
    EXPECT_EQ(l.samples, std::vector<double>(2, -7.0));
    EXPECT_EQ(l.m1, std::vector<int32_t>(2, 7));
}

TEST_F(FgenFormat, SaveFailures) {
    MessageBoxRecorder boxes;
    // The name field cannot be written: one message per byte, then the save stops.
    path = fullDevicePath();
    EXPECT_EQ(save({0.0, 0.5}), -1);
    ASSERT_EQ(boxes.calls().size(), 16u);
    for (const auto& c : boxes.calls()) {
        EXPECT_EQ(c.text, "Error: Data Write");
        EXPECT_EQ(c.caption, "DUMP");
    }
    boxes.calls().clear();
    path = dir.path("no-such-dir/wave.fg");
    EXPECT_EQ(save({0.0}), -1);
    EXPECT_TRUE(boxes.calls().empty());
}

TEST_F(FgenFormat, FailedSampleWriteIsReportedAtClose) {
    if (!haveFileSizeLimit()) GTEST_SKIP() << "no per-process file size limit here";
    // The header fits under the limit; the buffered codes fail when they are flushed at close.
    std::vector<double> s(1000, 0.25);
    EXPECT_EQ(runWithFileSizeLimit(600, [&] { return save(s); }), -1);
    EXPECT_EQ(runWithFileSizeLimit(kHeader + 2000, [&] { return save(s); }), 0);
}

}  // namespace
}  // namespace wavio::test
