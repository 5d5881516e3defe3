// Oscilloscope preamble-and-curve record (load type 10): preambles and curves built in the tests.
#include "formats/scope_preamble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "byte_io.h"
#include "state.h"
#include "test_support.h"

namespace wavio::test {
namespace {

using namespace std::string_literals;

constexpr double kUntouched = GuardedArrays::kUntouched;

// A preamble as an ordered list of entries; tests rename, change or drop entries by key.
struct Preamble {
    // The defaults describe an acceptable record: three signed two-byte samples, most significant
    // byte first. With YMU 1.0 and both YOF and YZE 0.0 a sample equals its raw value, so a test
    // only has to set what it is about.
    std::vector<std::pair<std::string, std::string>> entries = {
        {"BYT_N", "2"},    {"BIT_N", "16"},  {"ENC", "BIN"},
        {"BN_F", "RI"},    {"BYT_O", "MSB"}, {"WFI", "\"Ch1, DC coupling, 2.0E-3 V/div\""},
        {"NR_P", "3"},     {"PT_F", "Y"},    {"XUN", "\"s\""},
        {"XIN", "1.0E-9"}, {"PT_O", "0"},    {"XZE", "-5.0E-7"},
        {"YUN", "\"V\""},  {"YMU", "1.0"},   {"YOF", "0.0"},
        {"YZE", "0.0"},
    };

    // Changes entries that already exist; an unknown key is ignored and adds nothing. After a
    // rename the new name must be used.
    Preamble& set(const std::string& key, const std::string& value) {
        for (auto& e : entries)
            if (e.first == key) e.second = value;
        return *this;
    }
    Preamble& drop(const std::string& key) {
        std::erase_if(entries, [&](const auto& e) { return e.first == key; });
        return *this;
    }
    Preamble& rename(const std::string& key, const std::string& to) {
        for (auto& e : entries)
            if (e.first == key) e.first = to;
        return *this;
    }
    std::string text() const {
        std::string t = ":WFMPRE:";
        for (const auto& e : entries) t += e.first + " " + e.second + ";";
        return t;
    }
};

// A binary curve block: "#", the digit count, the length digits, the bytes.
std::string binaryCurve(const Bytes& data) {
    // Six bytes give ":CURV #16" and the data, 2000 bytes give ":CURV #42000". The data is copied
    // by iterator, so zero bytes in it stay.
    std::string len = std::to_string(data.size());
    return ":CURV #" + std::to_string(len.size()) + len + std::string(data.begin(), data.end());
}

std::string record(const Preamble& p, const std::string& curve) {
    return p.text() + curve;
}

class ScopePreambleTest : public ::testing::Test, public GuardedArrays {
  protected:
    // The library keeps the last preamble and byte count between calls. Without the reset a test
    // could pass or fail on what an earlier one left behind.
    void SetUp() override { resetLibraryState(); }

    std::string write(const std::string& content, const std::string& name = "rec.pre") {
        std::string path = dir.path(name);
        writeFile(path, content);
        return path;
    }
    // Returns the type the size query found and leaves the count in *count. The call itself must
    // return 0 even for a rejected preamble; the rejection shows as count -1.
    int32_t size(const std::string& p, int32_t* count) {
        FdGuard g;
        int32_t type = -99;
        EXPECT_EQ(arbLoadWfmDataSize(&type, p.c_str(), count), 0);
        return type;
    }
    // Makes no size query of its own, so each test decides which preamble the library holds at
    // that moment. The number n sizes the caller arrays and is not passed to the library.
    int32_t load(const std::string& p, std::size_t n) {
        FdGuard g;
        preset(n);
        // The presets -55 and 3.0 let a test see which fields the load writes: it leaves the point
        // count alone and sets the clock.
        info = WfmInfo{-55, 3.0, 0};
        return arbLoadWfmData(WAVIO_LOAD_SCOPE_PREAMBLE, p.c_str(), &info, samples.data(),
                              marker1.data(), marker2.data(), 0);
    }
    // Size query (must accept with count n), then load.
    int32_t sizeAndLoad(const std::string& p, int32_t n) {
        int32_t count = -99;
        EXPECT_EQ(size(p, &count), WAVIO_LOAD_SCOPE_PREAMBLE);
        EXPECT_EQ(count, n);
        // A count of zero or less becomes size 0, since a negative value cast to size_t would ask
        // for a huge array. The four guard elements remain.
        return load(p, n > 0 ? static_cast<std::size_t>(n) : 0);
    }

    TempDir dir;
    WfmInfo info{};
};

// ---- the road of the overview, through to a saved function-generator file ----------------------

TEST_F(ScopePreambleTest, DetectSizeAllocateLoadAndSave) {
    Preamble pre;
    pre.set("NR_P", "4").set("BYT_O", "LSB").set("YMU", "2.5E-1").set("YOF", "0");
    // Raw -4, 0, 2, 4 as little-endian int16: samples -1, 0, 0.5, 1.
    const std::string p =
        write(record(pre, binaryCurve({0xFC, 0xFF, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00})));

    int32_t kind = -99;
    {
        FdGuard g;
        ASSERT_EQ(arbCheckFileFormat(p.c_str(), &kind), 0);
    }
    ASSERT_EQ(kind, WAVIO_KIND_SCOPE_PREAMBLE);

    int32_t type = -99, count = -99;
    {
        FdGuard g;
        // The size query comes before the load not just for the allocation: the load relies on the
        // preamble that this query accepted.
        ASSERT_EQ(arbLoadWfmDataSize(&type, p.c_str(), &count), 0);
    }
    ASSERT_EQ(type, WAVIO_LOAD_SCOPE_PREAMBLE);
    ASSERT_EQ(count, 4);

    std::vector<double> wave(static_cast<std::size_t>(count));
    std::vector<int32_t> m1(wave.size(), 0), m2(wave.size(), 0);
    // The load leaves pointCount as it is, so it is filled in here for the save, which has no
    // other argument that tells it the number of samples.
    WfmInfo wi{count, 0.0, 0};
    {
        FdGuard g;
        ASSERT_EQ(arbLoadWfmData(type, p.c_str(), &wi, wave.data(), m1.data(), m2.data(), 0), 0);
    }
    // The unary plus makes a temporary value, so EXPECT_EQ, which takes its arguments by
    // reference, does not bind to the field itself. The expected clock is 1.0e8, not 1.0e9, the
    // reciprocal of XIN.
    EXPECT_EQ(+wi.clock, 1.0e8);
    EXPECT_EQ(wave, (std::vector<double>{-1.0, 0.0, 0.5, 1.0}));

    const std::string out = dir.path("out.fg");
    std::vector<uint16_t> codes(wave.size());
    {
        FdGuard g;
        ASSERT_EQ(arbSave7100WfmData(out.c_str(), &wi, wave.data(), codes.data()), 0);
    }
    // The codes fit (sample + 1) x 8191 with the fraction dropped: -1 gives 0, 0.5 gives 12286.5
    // and so 12286, and 1 gives 16382.
    EXPECT_EQ(codes, (std::vector<uint16_t>{0, 8191, 12286, 16382}));
    Bytes saved = readFile(out);
    ASSERT_EQ(saved.size(), 512u + 8u);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 10), "QORVSG7100");
    EXPECT_EQ(Bytes(saved.begin() + 20, saved.begin() + 24), (Bytes{0, 0, 0, 4}));
    // Each code is stored high byte first: 8191 is 0x1FFF, 12286 is 0x2FFE and 16382 is 0x3FFE.
    EXPECT_EQ(Bytes(saved.begin() + 512, saved.end()),
              (Bytes{0x00, 0x00, 0x1F, 0xFF, 0x2F, 0xFE, 0x3F, 0xFE}));
}

// ---- worked examples
// -----------------------------------------------------------------------------

TEST_F(ScopePreambleTest, MultiplierZeroAndOffset) {
    // 3 x 2.0 + 1.0 + 10.0 = 17.0: the offset is added after scaling.
    Preamble pre;
    pre.set("NR_P", "2").set("YMU", "2.0").set("YZE", "1.0").set("YOF", "10.0");
    // 0xFFFD is -3, so the second sample is -3 x 2.0 + 1.0 + 10.0 = 5.0. Subtracting the offset
    // before scaling would instead give (3 - 10) x 2.0 + 1.0 = -13.0 for the first.
    const std::string p = write(record(pre, binaryCurve({0x00, 0x03, 0xFF, 0xFD})));
    ASSERT_EQ(sizeAndLoad(p, 2), 0);
    EXPECT_EQ(samples[0], 17.0);
    EXPECT_EQ(samples[1], 5.0);
    expectUntouchedFrom(2);
    EXPECT_EQ(+info.pointCount, -55);
    EXPECT_EQ(+info.clock, 1.0e8);
    EXPECT_EQ(marker1[0], 7);
    EXPECT_EQ(marker2[1], 7);
}

struct CurveRow {
    const char* name;
    const char* byteCount;
    const char* format;
    const char* order;
    Bytes data;
    std::vector<double> raw;
};

// Printed in the parameter listing and in failures.
void PrintTo(const CurveRow& c, std::ostream* os) {
    *os << c.name;
}

class ScopePreambleCurves : public ScopePreambleTest,
                            public ::testing::WithParamInterface<CurveRow> {};

TEST_P(ScopePreambleCurves, RawValues) {
    const CurveRow& row = GetParam();
    Preamble pre;
    // BIT_N has to agree with BYT_N, 8 for one byte and 16 for two, or the preamble is rejected
    // and no curve is read.
    pre.set("BYT_N", row.byteCount)
        .set("BIT_N", std::string(row.byteCount) == "1" ? "8" : "16")
        .set("BN_F", row.format)
        .set("BYT_O", row.order)
        .set("NR_P", std::to_string(row.raw.size()));
    const std::string p = write(record(pre, binaryCurve(row.data)));
    ASSERT_EQ(sizeAndLoad(p, static_cast<int32_t>(row.raw.size())), 0);
    for (std::size_t i = 0; i < row.raw.size(); ++i) EXPECT_EQ(samples[i], row.raw[i]) << i;
    expectUntouchedFrom(row.raw.size());
}

// RP subtracts a midpoint. For one byte it is 127, so 0x00 gives -127 and 0xFF gives 128; for two
// bytes it is 32767. The two-byte result is kept in 16 signed bits: 0xFFFF gives 65535 - 32767 =
// 32768, which wraps to -32768, while 0x8000 gives 1. Row names become part of the test names, so
// they may hold only letters, digits and underscores and must not repeat.
INSTANTIATE_TEST_SUITE_P(
    ScopePreamble, ScopePreambleCurves,
    ::testing::Values(
        CurveRow{"byte_signed", "1", "RI", "MSB", {0x00, 0x7F, 0x80, 0xFF}, {0, 127, -128, -1}},
        CurveRow{"byte_unsigned", "1", "RP", "LSB", {0x00, 0x7F, 0xFF}, {-127, 0, 128}},
        CurveRow{"word_signed_msb", "2", "RI", "MSB", {0x12, 0x34, 0x80, 0x00}, {4660, -32768}},
        CurveRow{"word_signed_lsb", "2", "RI", "LSB", {0x34, 0x12, 0xFF, 0x7F}, {4660, 32767}},
        CurveRow{"word_unsigned_msb",
                 "2",
                 "RP",
                 "MSB",
                 {0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0x00},
                 {-32767, 0, -32768, 1}},
        CurveRow{"word_unsigned_lsb", "2", "RP", "LSB", {0x00, 0x00, 0xFF, 0x7F}, {-32767, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TextRow {
    const char* name;
    std::string curve;  // what follows "CURV"
    int32_t points;
    int32_t result;
    std::vector<double> stored;  // the samples written
};

// Printed in the parameter listing and in failures.
void PrintTo(const TextRow& c, std::ostream* os) {
    *os << c.name << ": " << c.points << " points -> result " << c.result;
}

class ScopePreambleText : public ScopePreambleTest,
                          public ::testing::WithParamInterface<TextRow> {};

TEST_P(ScopePreambleText, Numbers) {
    const TextRow& row = GetParam();
    Preamble pre;
    pre.set("ENC", "ASC").set("NR_P", std::to_string(row.points));
    // The row's text follows CURV directly, so a row can lengthen the key: "E 4 5" makes ":CURVE 4
    // 5".
    const std::string p = write(pre.text() + ":CURV" + row.curve);
    EXPECT_EQ(sizeAndLoad(p, row.points), row.result);
    for (std::size_t i = 0; i < row.stored.size(); ++i) EXPECT_EQ(samples[i], row.stored[i]) << i;
    // For a load that hits the end this starts below the point count, at index 2 of 4, so it
    // covers the samples never reached as well as the guards.
    expectUntouchedFrom(row.stored.size());
}

// Characters other than digits and a leading minus separate numbers, so 1.5 yields 1 and 5. The
// character that ends a number is used up: in --5 the second minus ends the first number, leaving
// 0 and then 5, not -5. Values keep their low 16 bits as a signed number: 70000 - 65536 = 4464,
// and 65535 becomes -1. The end of the file completes a number already begun, but reaching it
// while looking for the next one fails with -1.
INSTANTIATE_TEST_SUITE_P(
    ScopePreamble, ScopePreambleText,
    ::testing::Values(TextRow{"commas_and_spaces", " 12,-5, 7\n", 3, 0, {12, -5, 7}},
                      TextRow{"decimal_point_separates", " 1.5\n", 2, 0, {1, 5}},
                      TextRow{"low_16_bits", " 70000,-70000,65535\n", 3, 0, {4464, -4464, -1}},
                      TextRow{"lone_minus_and_double_minus", " -,--5\n", 3, 0, {0, 0, 5}},
                      TextRow{"end_inside_a_number_is_kept", " 1,2,3", 3, 0, {1, 2, 3}},
                      TextRow{"end_while_searching", " 1,2\n", 4, -1, {1, 2}},
                      TextRow{"digits_of_the_key_are_not_samples", "E 4 5", 2, 0, {4, 5}},
                      // 123456789012345678901234567890 mod 65536 = 2770
                      TextRow{"many_digits", " 123456789012345678901234567890", 1, 0, {2770}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScopePreambleTest, ValuesAreRoundedToSinglePrecision) {
    Preamble pre;
    // 1e39 lies above the largest single-precision value, about 3.4e38, so XIN becomes infinite;
    // the preamble is accepted all the same.
    pre.set("NR_P", "1").set("YMU", "0.1").set("YOF", "1e-7").set("YZE", "3.3").set("XIN", "1e39");
    const std::string p = write(record(pre, binaryCurve({0x00, 0x01})));
    ASSERT_EQ(sizeAndLoad(p, 1), 0);
    const detail::WfmPreamble& w = detail::state().scope.preamble;
    EXPECT_EQ(w.yMultiplier, static_cast<double>(0.1f));
    EXPECT_EQ(w.yOffset, static_cast<double>(1e-7f));
    EXPECT_EQ(w.yZero, static_cast<double>(3.3f));
    EXPECT_EQ(w.xIncrement, HUGE_VAL);  // beyond the single-precision range
    EXPECT_EQ(w.xZero, static_cast<double>(-5.0e-7f));
    // The raw value is 1, so the sum is YMU + YZE + YOF in that order. Another order can round
    // differently in the last bit, and EXPECT_EQ compares exactly.
    EXPECT_EQ(samples[0],
              static_cast<double>(0.1f) + static_cast<double>(3.3f) + static_cast<double>(1e-7f));
}

// ---- keys and values
// -----------------------------------------------------------------------------

TEST_F(ScopePreambleTest, KeysAreFoundByTheirLeadingCharacters) {
    Preamble pre;
    for (const char* k : {"BYT_N", "BIT_N", "ENC", "BN_F", "BYT_O", "WFI", "NR_P", "PT_F", "XUN",
                          "XIN", "PT_O", "XZE", "YUN", "YMU", "YOF", "YZE"})
        pre.rename(k, std::string(k) + (std::string(k) == "ENC" ? "DG" : "R"));
    // These calls must use the lengthened names; with the old ones set() would find no entry and
    // the point count would stay 3. BINARY passes as an encoding, while the shorter BI is
    // rejected.
    pre.set("ENCDG", "BINARY").set("NR_PR", "2").set("YMUR", "4.0");
    const std::string p = write(record(pre, binaryCurve({0x00, 0x01, 0xFF, 0xFF})));
    ASSERT_EQ(sizeAndLoad(p, 2), 0);
    EXPECT_TRUE(detail::state().scope.preamble.binary);
    EXPECT_EQ(samples[0], 4.0);
    EXPECT_EQ(samples[1], -4.0);
}

struct RejectRow {
    const char* name;
    std::string key;
    std::optional<std::string> value;  // nullopt: the entry is dropped
};

// Printed in the parameter listing and in failures.
void PrintTo(const RejectRow& c, std::ostream* os) {
    *os << c.name;
}

class ScopePreambleRejected : public ScopePreambleTest,
                              public ::testing::WithParamInterface<RejectRow> {};

TEST_P(ScopePreambleRejected, SizeQueryReportsType10WithoutCountAndTheLoadReadsNothing) {
    const RejectRow& row = GetParam();
    Preamble pre;
    if (row.value)
        pre.set(row.key, *row.value);
    else
        pre.drop(row.key);
    // The curve is complete for the default three points, so the preamble alone can cause the
    // refusal.
    const std::string p = write(record(pre, binaryCurve({0, 1, 0, 2, 0, 3})));
    int32_t count = -99;
    EXPECT_EQ(size(p, &count), WAVIO_LOAD_SCOPE_PREAMBLE);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(load(p, 3), -1);
    expectUntouchedFrom(0);
}

// An empty {} drops the entry. BYT_O does not accept trailing characters, so LSBX fails, whereas
// ENC takes BINARY. A BIT_N of 8 fails because it contradicts the default BYT_N of 2. No row drops
// BYT_N or XZE: a missing byte count can be filled from an earlier one, and XZE is optional.
INSTANTIATE_TEST_SUITE_P(
    ScopePreamble, ScopePreambleRejected,
    ::testing::Values(
        RejectRow{"byte_count_3", "BYT_N", "3"}, RejectRow{"byte_count_0", "BYT_N", "0"},
        RejectRow{"bit_count_8_for_2_bytes", "BIT_N", "8"}, RejectRow{"no_bit_count", "BIT_N", {}},
        RejectRow{"encoding_ascii", "ENC", "ASCII"}, RejectRow{"encoding_other", "ENC", "BI"},
        RejectRow{"no_encoding", "ENC", {}}, RejectRow{"format_other", "BN_F", "FP"},
        RejectRow{"no_format", "BN_F", {}}, RejectRow{"order_other", "BYT_O", "LSBX"},
        RejectRow{"no_order", "BYT_O", {}}, RejectRow{"no_wfi", "WFI", {}},
        RejectRow{"no_point_count", "NR_P", {}}, RejectRow{"no_point_format", "PT_F", {}},
        RejectRow{"no_x_unit", "XUN", {}}, RejectRow{"no_x_increment", "XIN", {}},
        RejectRow{"no_point_offset", "PT_O", {}}, RejectRow{"no_y_unit", "YUN", {}},
        RejectRow{"no_multiplier", "YMU", {}}, RejectRow{"no_offset", "YOF", {}},
        RejectRow{"no_zero", "YZE", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScopePreambleTest, MissingXZeroIsAccepted) {
    Preamble pre;
    pre.drop("XZE").set("NR_P", "1");
    const std::string p = write(record(pre, binaryCurve({0x00, 0x09})));
    ASSERT_EQ(sizeAndLoad(p, 1), 0);
    EXPECT_EQ(samples[0], 9.0);
}

TEST_F(ScopePreambleTest, ByteCountCarriesOverThroughLastByteCount) {
    Preamble without;
    // With BIT_N 8 this file is acceptable only when the byte count that stands in for the missing
    // one is 1.
    without.drop("BYT_N").set("BIT_N", "8").set("NR_P", "2");
    const std::string pw = write(record(without, binaryCurve({0x05, 0xFB})), "without.pre");

    // A freshly loaded library has no byte count to fall back on.
    int32_t count = -99;
    EXPECT_EQ(size(pw, &count), WAVIO_LOAD_SCOPE_PREAMBLE);
    EXPECT_EQ(count, -1);

    Preamble with;
    with.set("BYT_N", "1").set("BIT_N", "8").set("NR_P", "1");
    const std::string pb = write(record(with, binaryCurve({0x01})), "with.pre");
    EXPECT_EQ(size(pb, &count), WAVIO_LOAD_SCOPE_PREAMBLE);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(detail::state().scope.lastByteCount, 1);

    // The file refused above now passes, because the query of the other file left 1 as the last
    // byte count. 0x05 reads as 5 and 0xFB as -5.
    ASSERT_EQ(sizeAndLoad(pw, 2), 0);
    EXPECT_EQ(detail::state().scope.preamble.byteCount, 1);
    EXPECT_EQ(samples[0], 5.0);
    EXPECT_EQ(samples[1], -5.0);

    // A rejected BYT_N value still becomes the last byte count.
    Preamble three;
    three.set("BYT_N", "3");
    EXPECT_EQ(size(write(three.text(), "three.pre"), &count), WAVIO_LOAD_SCOPE_PREAMBLE);
    EXPECT_EQ(detail::state().scope.lastByteCount, 3);
    // The fallback is now 3, so the file just loaded is rejected again. Whether a file without
    // BYT_N is accepted depends on the order of the size queries.
    EXPECT_EQ(size(pw, &count), WAVIO_LOAD_SCOPE_PREAMBLE);
    EXPECT_EQ(count, -1);
}

TEST_F(ScopePreambleTest, Lookups) {
    // NR_PT has a letter after the searched key and two spaces before -42: the lookup goes on to
    // the separator and past the extra blank.
    std::string t = ":WFMPRE:NR_PT  -42;YMULT 2.5E-3;ENCDG BIN;WFID \"a, b\";X 7";
    int32_t i = 99;
    double d = 99.0;
    char v[formats::kValueChars + 1];
    EXPECT_EQ(formats::findIntValue(t, &i, "NR_P", ' '), 1);
    EXPECT_EQ(i, -42);
    EXPECT_EQ(formats::findFloatValue(t, &d, "YMU", ' '), 1);
    EXPECT_EQ(d, static_cast<double>(2.5e-3f));
    EXPECT_EQ(formats::findTextValue(t, v, "ENC", ' ', ';'), 1);
    EXPECT_STREQ(v, "BIN");
    // Ended by a comma the text stops at a, while the quoted lookup below runs to the closing
    // quote and keeps the comma.
    EXPECT_EQ(formats::findTextValue(t, v, "WFI", '"', ','), 1);
    EXPECT_STREQ(v, "a");
    EXPECT_EQ(formats::findQuotedValue(t, v, "WFI"), 1);
    EXPECT_STREQ(v, "a, b");
    // Missing key or missing separator: -1 and the output untouched.
    i = 99;
    EXPECT_EQ(formats::findIntValue(t, &i, "BYT_N", ' '), -1);
    EXPECT_EQ(i, 99);
    std::string noSpace = ":WFMPRE:NR_P;";
    EXPECT_EQ(formats::findIntValue(noSpace, &i, "NR_P", ' '), -1);
    EXPECT_EQ(i, 99);
    // No digits give 0; a value beyond int32 saturates.
    std::string odd = "NR_P x;BYT_N 99999999999;BIT_N -99999999999";
    EXPECT_EQ(formats::findIntValue(odd, &i, "NR_P", ' '), 1);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(formats::findIntValue(odd, &i, "BYT_N", ' '), 1);
    EXPECT_EQ(i, INT32_MAX);
    EXPECT_EQ(formats::findIntValue(odd, &i, "BIT_N", ' '), 1);
    EXPECT_EQ(i, INT32_MIN);
    // A value without terminator runs to the end of the text; a long one is cut at 203.
    std::string longValue = "ENC " + std::string(500, 'Q');
    EXPECT_EQ(formats::findTextValue(longValue, v, "ENC", ' ', ';'), 1);
    EXPECT_EQ(std::string(v), std::string(formats::kValueChars, 'Q'));
    std::string longQuote = "XUN \"" + std::string(300, 'u');
    EXPECT_EQ(formats::findQuotedValue(longQuote, v, "XUN"), 1);
    EXPECT_EQ(std::strlen(v), formats::kValueChars);
}

TEST_F(ScopePreambleTest, PreambleEndsAt2000BytesAndAtAZeroByte) {
    // YZE beyond byte 2000: missing.
    Preamble pre;
    pre.drop("YZE");
    std::string text = pre.text();
    // The padding brings the text to 1998 bytes, so YZ falls inside the first 2000 and E outside:
    // the key is cut and does not match.
    text += std::string(2000 - text.size() - 2, ' ') + "YZE 1.0;";
    const std::string far = write(text + binaryCurve({0, 1, 0, 2, 0, 3}), "far.pre");
    int32_t count = -99;
    EXPECT_EQ(size(far, &count), WAVIO_LOAD_SCOPE_PREAMBLE);
    EXPECT_EQ(count, -1);

    // YZE after a zero byte: missing too.
    std::string zero = pre.text() + std::string(1, '\0') + "YZE 1.0;";
    EXPECT_EQ(size(write(zero, "zero.pre"), &count), WAVIO_LOAD_SCOPE_PREAMBLE);
    EXPECT_EQ(count, -1);

    // The last value runs to the end of the 2000 bytes: read up to there and no further.
    std::string full = pre.text() + "YZE " + std::string(2000, '1');
    // The cut leaves a value of far more digits than single precision can hold, which becomes
    // HUGE_VAL, and no curve at all. The query still accepts the file, as it decides from the
    // preamble alone.
    full.resize(2000);
    EXPECT_EQ(size(write(full, "full.pre"), &count), WAVIO_LOAD_SCOPE_PREAMBLE);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(detail::state().scope.preamble.yZero, HUGE_VAL);
}

// ---- the load refuses preambles of other files ------------------------------------------------

TEST_F(ScopePreambleTest, LoadNeedsTheAcceptedPreambleOfThisFile) {
    Preamble three;
    const std::string a = write(record(three, binaryCurve({0, 1, 0, 2, 0, 3})), "a.pre");
    Preamble big;
    big.set("NR_P", "1000");
    const std::string b = write(record(big, binaryCurve(Bytes(2000, 1))), "b.pre");

    EXPECT_EQ(load(a, 3), -1);  // no size query since load
    expectUntouchedFrom(0);

    int32_t count;
    // This query replaces the held preamble with one of 1000 points, which does not describe the
    // three samples of a.
    EXPECT_EQ(size(b, &count), WAVIO_LOAD_SCOPE_PREAMBLE);
    EXPECT_EQ(load(a, 3), -1);  // the preamble is b's
    expectUntouchedFrom(0);

    EXPECT_EQ(size(a, &count), WAVIO_LOAD_SCOPE_PREAMBLE);
    Preamble broken;
    broken.drop("YMU");
    // A rejected parse also ends the acceptance of a, although a itself was accepted just before.
    EXPECT_EQ(size(write(record(broken, ""), "c.pre"), &count), WAVIO_LOAD_SCOPE_PREAMBLE);
    EXPECT_EQ(load(a, 3), -1);  // the last parse was rejected
    expectUntouchedFrom(0);

    // The same path rewritten after its size query.
    EXPECT_EQ(size(a, &count), WAVIO_LOAD_SCOPE_PREAMBLE);
    // The path is the same, but the file now holds 1000 points while the arrays were sized for 3.
    // The load must notice the changed content, or it would write far past their end.
    writeFile(a, record(big, binaryCurve(Bytes(2000, 1))));
    EXPECT_EQ(load(a, 3), -1);
    expectUntouchedFrom(0);

    // A size query of another format in between changes nothing.
    writeFile(a, record(three, binaryCurve({0, 1, 0, 2, 0, 3})));
    EXPECT_EQ(size(a, &count), WAVIO_LOAD_SCOPE_PREAMBLE);
    const std::string text = write("1\n2\n", "t.txt");
    EXPECT_EQ(size(text, &count), WAVIO_LOAD_TEXT_FLOAT);
    EXPECT_EQ(load(a, 3), 0);
    EXPECT_EQ(samples[2], 3.0);
}

// ---- curve faults
// ---------------------------------------------------------------------------------

TEST_F(ScopePreambleTest, MissingFile) {
    EXPECT_EQ(load(dir.path("absent.pre"), 1), WAVIO_ERR_OPEN);
    expectUntouchedFrom(0);
}

TEST_F(ScopePreambleTest, CurveStartFaults) {
    struct Row {
        const char* name;
        std::string curve;
    } rows[] = {
        {"no_curv", ""},
        {"no_hash", ":CURV 123"},
        {"no_length_digit", ":CURV #"},
        {"letter_for_length_digit", ":CURV #A12"},
        {"minus_for_length_digit", ":CURV #-12"},
    };
    for (const Row& r : rows) {
        Preamble pre;
        const std::string p = write(record(pre, r.curve), r.name);
        // The size query accepts these files with count 3, since it does not look at the curve;
        // the fault shows only in the load.
        ASSERT_EQ(sizeAndLoad(p, 3), -1) << r.name;
        expectUntouchedFrom(0);
    }
    // A text curve needs a space after CURV.
    Preamble text;
    text.set("ENC", "ASC");
    const std::string p = write(text.text() + ":CURV", "text_no_space");
    EXPECT_EQ(sizeAndLoad(p, 3), -1);
    expectUntouchedFrom(0);
}

TEST_F(ScopePreambleTest, ShortBlocks) {
    // One-byte samples: a block shorter than the count is refused before any sample is read.
    Preamble bytes;
    bytes.set("BYT_N", "1").set("BIT_N", "8").set("NR_P", "10");
    // In "#210" the 2 is the digit count and 10 the length, but nine bytes follow.
    std::string p = write(record(bytes, ":CURV #210" + std::string(9, '\x02')), "b1");
    EXPECT_EQ(sizeAndLoad(p, 10), -1);
    expectUntouchedFrom(0);
    // Exactly enough is fine.
    p = write(record(bytes, ":CURV #210" + std::string(10, '\x02')), "b1ok");
    EXPECT_EQ(sizeAndLoad(p, 10), 0);
    EXPECT_EQ(samples[9], 2.0);
    expectUntouchedFrom(10);

    // Two-byte samples: read up to the end, the ones read are kept.
    Preamble words;
    words.set("NR_P", "4");
    // Five bytes hold two whole samples and half of a third. Unlike the one-byte case, what was
    // read before the end stays stored, so a result of -1 does not mean the arrays are unchanged.
    p = write(record(words, binaryCurve({0, 1, 0, 2, 0})), "b2");
    EXPECT_EQ(sizeAndLoad(p, 4), -1);
    EXPECT_EQ(samples[0], 1.0);
    EXPECT_EQ(samples[1], 2.0);
    expectUntouchedFrom(2);
}

TEST_F(ScopePreambleTest, LengthDigitsAreSkippedNotTrusted) {
    // The block length says 999 but the curve is read by the point count.
    Preamble pre;
    pre.set("NR_P", "2");
    // The s suffix keeps the zero bytes; as a plain literal the text would end at the first one.
    // The digit 3 makes the load skip 999 and then read 0x0007 and 0x0008.
    const std::string p = write(record(pre, ":CURV #3999\x00\x07\x00\x08"s), "len");
    ASSERT_EQ(sizeAndLoad(p, 2), 0);
    EXPECT_EQ(samples[0], 7.0);
    EXPECT_EQ(samples[1], 8.0);
    // A zero digit count: the data starts right after it.
    const std::string q = write(record(pre, ":CURV #0\x00\x05\x00\x06"s), "zero");
    ASSERT_EQ(sizeAndLoad(q, 2), 0);
    EXPECT_EQ(samples[0], 5.0);
    EXPECT_EQ(samples[1], 6.0);
}

TEST_F(ScopePreambleTest, PointCountZeroOrNegativeReadsNothing) {
    for (const char* n : {"0", "-5"}) {
        Preamble pre;
        // The count is reported as written, so -5 comes back as -5 and a caller must check it
        // before using it as an array size. The load finds nothing to do for either value and
        // returns 0, not an error.
        pre.set("NR_P", n);
        const std::string p = write(record(pre, binaryCurve({0, 1})));
        int32_t count = -99;
        EXPECT_EQ(size(p, &count), WAVIO_LOAD_SCOPE_PREAMBLE);
        EXPECT_EQ(count, std::atoi(n));
        EXPECT_EQ(load(p, 1), 0);
        expectUntouchedFrom(0);
    }
}

}  // namespace
}  // namespace wavio::test
