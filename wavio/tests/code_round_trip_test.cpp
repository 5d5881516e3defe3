// The formats that store codes keep every code when a file is loaded and saved again: every
// value that a code reads back as encodes to that code again. Each format is checked over all
// of its codes through the exported savers and loaders:
//   - samples in the middle of every code, saved once, then loaded and saved 8 times: every
//     file is byte for byte the first one, markers included;
//   - samples at both sides of every code's read-back value and of every truncation point: a
//     sample takes the higher of its truncated code and the highest code that reads back at
//     or below it, so truncation stays untouched outside that sliver.
// The decoders and truncations below are the formats' documented ones, written out here.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace wavio::test {
namespace {

struct CodeFormat {
    std::string name;
    int64_t top;                               // highest code
    std::function<double(int64_t)> value;      // what a code reads back as
    std::function<int64_t(double)> truncated;  // the truncated code of a sample in -1..+1
    bool twoMarkers;                           // false: merged (MAGIC 2003) or none (fg)
    bool markers;
    int32_t loadType;
    int32_t sampleBits;
    std::function<int32_t(const std::string&, std::vector<double>&, std::vector<int32_t>&,
                          std::vector<int32_t>&)>
        save;
    std::function<std::vector<int64_t>(const Bytes&, std::size_t)> codes;  // from the file
};

void PrintTo(const CodeFormat& f, std::ostream* os) {
    *os << f.name;
}

std::size_t magicStart(const Bytes& b) {
    std::size_t p = 12;  // "#", digit n, n digits
    return p + 2 + static_cast<std::size_t>(b[p + 1] - '0');
}

int64_t truncatedIn(double c, int64_t top) {
    if (!(c > 0.0)) return 0;
    if (c >= static_cast<double>(top)) return top;
    return static_cast<int64_t>(c);
}

CodeFormat magic2000() {
    CodeFormat f{"magic2000",          1022, nullptr, nullptr, true, true,
                 WAVIO_LOAD_MAGIC2000, 14,   nullptr, nullptr};
    f.value = [](int64_t c) { return static_cast<double>(c) * (1.0 / 511) - 1.0; };
    f.truncated = [](double s) { return truncatedIn((s + 1.0) * 511.0, 1022); };
    f.codes = [](const Bytes& b, std::size_t n) {
        std::vector<int64_t> c(n);
        const std::size_t o = magicStart(b);
        for (std::size_t i = 0; i < n; ++i) c[i] = (b[o + 2 * i] | (b[o + 2 * i + 1] << 8)) & 0x3FF;
        return c;
    };
    return f;
}

CodeFormat magic2003() {
    CodeFormat f{"magic2003",          65534, nullptr, nullptr, false, true,
                 WAVIO_LOAD_MAGIC2003, 14,    nullptr, nullptr};
    f.value = [](int64_t c) { return static_cast<double>(c) * (1.0 / 32767) - 1.0; };
    f.truncated = [](double s) { return truncatedIn((s + 1.0) * 32767.0, 65534); };
    f.codes = [](const Bytes& b, std::size_t n) {
        std::vector<int64_t> c(n);
        const std::size_t o = magicStart(b);
        for (std::size_t i = 0; i < n; ++i) c[i] = b[o + 3 * i] | (b[o + 3 * i + 1] << 8);
        return c;
    };
    return f;
}

CodeFormat fgen() {
    CodeFormat f{"fg",  16382,           nullptr, nullptr, false,
                 false, WAVIO_LOAD_FGEN, 14,      nullptr, nullptr};
    f.value = [](int64_t c) {
        return static_cast<double>(c - 8191) * static_cast<double>(1.0f / 8191.0f);
    };
    f.truncated = [](double s) {
        return static_cast<int64_t>((static_cast<double>(static_cast<float>(s)) + 1.0) * 8191.0);
    };
    f.save = [](const std::string& p, std::vector<double>& s, std::vector<int32_t>&,
                std::vector<int32_t>&) {
        WfmInfo info{static_cast<int32_t>(s.size()), 1.0e8, 0};
        std::vector<uint16_t> codes(s.size());
        return arbSave7100WfmData(p.c_str(), &info, s.data(), codes.data());
    };
    f.codes = [](const Bytes& b, std::size_t n) {
        std::vector<int64_t> c(n);
        for (std::size_t i = 0; i < n; ++i) c[i] = (b[512 + 2 * i] << 8) | b[512 + 2 * i + 1];
        return c;
    };
    return f;
}

CodeFormat legacy() {
    CodeFormat f{"legacy", 4094,    nullptr, nullptr, true, true, WAVIO_LOAD_LEGACY12,
                 14,       nullptr, nullptr};
    f.value = [](int64_t c) {
        return static_cast<double>(c - 2047) * static_cast<double>(1.0f / 2047.0f);
    };
    f.truncated = [](double s) {
        return truncatedIn((static_cast<double>(static_cast<float>(s)) + 1.0) * 2047.0, 4094);
    };
    f.save = [](const std::string& p, std::vector<double>& s, std::vector<int32_t>& m1,
                std::vector<int32_t>& m2) {
        WfmInfo info{static_cast<int32_t>(s.size()), 2.5e6, 0};
        return arbSave6200WfmData(5.0, 0.0, p.c_str(), &info, s.data(), m1.data(), m2.data());
    };
    f.codes = [](const Bytes& b, std::size_t n) {
        std::vector<int64_t> c(n);
        for (std::size_t i = 0; i < n; ++i)
            c[i] = ((b[102 + 2 * i] << 8) | b[102 + 2 * i + 1]) & 0x0FFF;
        return c;
    };
    return f;
}

CodeFormat integerText(int32_t bits) {
    const std::string name = "int" + std::to_string(bits);
    const int64_t full = (int64_t{1} << (bits - 1)) - 1;
    CodeFormat f{name, 2 * full, nullptr, nullptr, true, true, WAVIO_LOAD_TEXT_INT,
                 bits, nullptr,  nullptr};
    const double d = static_cast<double>(full);
    f.value = [d](int64_t c) { return static_cast<double>(c) / d - 1.0; };
    f.truncated = [d, full](double s) { return truncatedIn((s + 1.0) * d, 2 * full); };
    f.codes = [](const Bytes& b, std::size_t n) {
        std::vector<int64_t> c;
        c.reserve(n);
        std::size_t at = 0;
        for (int skip = 0; skip < 2; ++skip)
            while (b[at++] != '\n') {
            }
        while (at < b.size() && c.size() < n) {
            c.push_back(std::strtoll(reinterpret_cast<const char*>(&b[at]), nullptr, 10));
            while (b[at++] != '\n') {
            }
        }
        return c;
    };
    return f;
}

// Saves through arbSaveWfmData unless the format has its own export. MAGIC 2003 never replaces
// a file, so every save goes to a new path.
int32_t save(const CodeFormat& f, const std::string& p, std::vector<double>& s,
             std::vector<int32_t>& m1, std::vector<int32_t>& m2) {
    if (f.save) return f.save(p, s, m1, m2);
    std::remove(p.c_str());
    const int32_t type = f.loadType == WAVIO_LOAD_TEXT_INT    ? WAVIO_SAVE_TEXT_INT
                         : f.loadType == WAVIO_LOAD_MAGIC2000 ? WAVIO_SAVE_MAGIC2000
                                                              : WAVIO_SAVE_MAGIC2003;
    WfmInfo info{static_cast<int32_t>(s.size()), 2.5e6, f.sampleBits};
    return arbSaveWfmData(type, p.c_str(), &info, s.data(), m1.data(), m2.data());
}

int32_t load(const CodeFormat& f, const std::string& p, std::vector<double>& s,
             std::vector<int32_t>& m1, std::vector<int32_t>& m2) {
    WfmInfo info{static_cast<int32_t>(s.size()), 0.0, f.sampleBits};
    return arbLoadWfmData(f.loadType, p.c_str(), &info, s.data(), m1.data(), m2.data(),
                          f.loadType == WAVIO_LOAD_TEXT_INT ? 2 : 0);
}

class CodeRoundTrip : public ::testing::TestWithParam<CodeFormat> {
  protected:
    void SetUp() override { resetLibraryState(); }
    TempDir dir;
};

TEST_P(CodeRoundTrip, EightLoadsAndSavesChangeNoByte) {
    const CodeFormat& f = GetParam();
    const std::size_t n = static_cast<std::size_t>(f.top + 1);
    std::vector<double> s(n);
    std::vector<int32_t> m1(n), m2(n);
    for (std::size_t c = 0; c < n; ++c) {
        const auto k = static_cast<int64_t>(c);
        s[c] = k == f.top ? f.value(k) : (f.value(k) + f.value(k + 1)) / 2;
        m1[c] = c % 3 == 0;
        m2[c] = c % 5 == 0;
    }
    const std::string first = dir.path("pass0");
    ASSERT_EQ(save(f, first, s, m1, m2), 0);
    const Bytes want = readFile(first);
    const std::vector<int64_t> codes = f.codes(want, n);
    for (std::size_t c = 0; c < n; ++c) ASSERT_EQ(codes[c], static_cast<int64_t>(c)) << c;

    std::string from = first;
    for (int pass = 1; pass <= 8; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        std::fill(s.begin(), s.end(), 9.0);
        ASSERT_EQ(load(f, from, s, m1, m2), 0);
        const std::string to = dir.path("pass" + std::to_string(pass));
        ASSERT_EQ(save(f, to, s, m1, m2), 0);
        const Bytes got = readFile(to);
        ASSERT_EQ(got.size(), want.size());
        std::size_t changed = 0;
        for (std::size_t i = 0; i < got.size(); ++i) changed += got[i] != want[i];
        EXPECT_EQ(changed, 0u) << "bytes changed";
        from = to;
    }
    if (f.markers) {  // the last load's markers are the first save's
        for (std::size_t c = 0; c < n; ++c) {
            const bool a = c % 3 == 0, b = c % 5 == 0;
            ASSERT_EQ(m1[c], f.twoMarkers ? a : (a || b)) << c;
            ASSERT_EQ(m2[c], f.twoMarkers ? b : false) << c;
        }
    }
}

TEST_P(CodeRoundTrip, OnlyTheSliverBelowATruncationPointMovesUp) {
    const CodeFormat& f = GetParam();
    std::vector<double> values(static_cast<std::size_t>(f.top + 1));
    for (int64_t c = 0; c <= f.top; ++c) values[static_cast<std::size_t>(c)] = f.value(c);
    ASSERT_TRUE(std::is_sorted(values.begin(), values.end()));
    // The highest code that reads back at or below x, -1 for none.
    auto highestBelow = [&](double x) {
        return static_cast<int64_t>(std::upper_bound(values.begin(), values.end(), x) -
                                    values.begin()) -
               1;
    };
    // Both sides of each code's value and of the point where truncation reaches the code.
    std::vector<double> probes;
    auto around = [&](double x) {
        double lo = x, hi = x;
        probes.push_back(x);
        for (int k = 0; k < 3; ++k) {
            lo = std::nextafter(lo, -2.0);
            hi = std::nextafter(hi, 2.0);
            probes.push_back(lo);
            probes.push_back(hi);
        }
    };
    const double scale = static_cast<double>(f.top) / 2.0;
    for (int64_t c = 0; c <= f.top; ++c) {
        around(f.value(c));
        around(static_cast<double>(c) / scale - 1.0);
    }
    probes.erase(std::remove_if(probes.begin(), probes.end(),
                                [](double x) { return !(x >= -1.0 && x <= 1.0); }),
                 probes.end());
    const std::size_t n = probes.size();
    std::vector<int32_t> m1(n, 0), m2(n, 0);
    const std::string p = dir.path("probes");
    ASSERT_EQ(save(f, p, probes, m1, m2), 0);
    const std::vector<int64_t> codes = f.codes(readFile(p), n);
    std::size_t moved = 0, bad = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int64_t t = f.truncated(probes[i]);
        const int64_t want = std::max(t, highestBelow(probes[i]));
        moved += want != t;
        if (codes[i] != want && ++bad <= 10)
            ADD_FAILURE() << "sample " << probes[i] << " saved as " << codes[i] << ", truncated "
                          << t << ", wanted " << want;
    }
    EXPECT_EQ(bad, 0u);
    // Where some code reads back below its truncation point, samples in the sliver were
    // probed, or this test would show nothing; at 2 bits every code reads back exactly.
    bool anyLow = false;
    for (int64_t c = 0; c <= f.top; ++c) anyLow |= f.truncated(f.value(c)) < c;
    EXPECT_EQ(moved > 0, anyLow);
    EXPECT_EQ(anyLow, f.name != "int2");
}

std::vector<CodeFormat> everyFormat() {
    std::vector<CodeFormat> f = {magic2000(), magic2003(), fgen(), legacy()};
    for (int32_t bits = 2; bits <= 16; ++bits) f.push_back(integerText(bits));
    return f;
}

INSTANTIATE_TEST_SUITE_P(Formats, CodeRoundTrip, ::testing::ValuesIn(everyFormat()),
                         [](const auto& info) { return info.param.name; });

// Wider integer codes cannot all be visited: the codes at both ends and a spread between them.
TEST(CodeRoundTripWide, IntegerTextKeepsSampledCodes) {
    for (int32_t bits : {20, 24, 31, 32}) {
        SCOPED_TRACE("bits " + std::to_string(bits));
        const CodeFormat f = integerText(bits);
        std::vector<int64_t> want;
        for (int64_t c = 0; c < 2000; ++c) {
            want.push_back(c);
            want.push_back(f.top - c);
            want.push_back(f.top / 2 - 1000 + c);
        }
        for (int64_t k = 1; k < 20000; ++k) want.push_back(f.top / 20000 * k + k % 7);
        std::sort(want.begin(), want.end());
        std::vector<double> s(want.size());
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = f.value(want[i]);
        std::vector<int32_t> m1(s.size(), 0), m2(s.size(), 1);
        TempDir dir;
        const std::string p = dir.path("wide");
        ASSERT_EQ(save(f, p, s, m1, m2), 0);
        const std::vector<int64_t> got = f.codes(readFile(p), s.size());
        std::size_t bad = 0;
        for (std::size_t i = 0; i < s.size(); ++i) bad += got[i] != want[i];
        EXPECT_EQ(bad, 0u);
    }
}

}  // namespace
}  // namespace wavio::test
