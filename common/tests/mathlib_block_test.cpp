// Every block form (128-bit, AVX2 where the processor has it, and the dispatching public
// functions) gives exactly the scalar function's bits: 10^7 arguments (or pairs) per function
// (WAVEKIT_MATHLIB_BLOCK_COUNT sets another count), drawn so that every vector mixes the fast
// path with the lanes that need the slow one (huge and tiny arguments, subnormals, signed zeros,
// infinities, NaNs with payloads, the edges of each fast path), over lengths and offsets that
// leave tails and unaligned starts, and in place.
#include "mathlib/mathlib_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "mathlib/mathlib.h"
#include "mathlib_block_args.h"
#include "mathlib_compare.h"

namespace {

namespace ml = wavekit::mathlib;
namespace detail = wavekit::mathlib::detail;
using wavekit::mathlib::testing::Domain;
using wavekit::mathlib::testing::nextArgument;
using wavekit::mathlib::testing::nextExponent;
using wavekit::mathlib::testing::Rng;

size_t blockCount() {
    const char* env = std::getenv("WAVEKIT_MATHLIB_BLOCK_COUNT");
    return env ? std::strtoull(env, nullptr, 10) : 10000000;
}

struct Fn {
    const char* name;
    double (*scalar)(double);
    detail::UnaryBlockFn detail::BlockForms::*form;
    void (*pub)(const double*, double*, size_t) noexcept;
    Domain domain;
};

const Fn kFns[] = {
    {"sin", ml::sin, &detail::BlockForms::sin, ml::sin_block, Domain::Trig},
    {"cos", ml::cos, &detail::BlockForms::cos, ml::cos_block, Domain::Trig},
    {"tan", ml::tan, &detail::BlockForms::tan, ml::tan_block, Domain::Trig},
    {"asin", ml::asin, &detail::BlockForms::asin, ml::asin_block, Domain::Asin},
    {"exp", ml::exp, &detail::BlockForms::exp, ml::exp_block, Domain::Exp},
    {"log", ml::log, &detail::BlockForms::log, ml::log_block, Domain::Log},
    {"log10", ml::log10, &detail::BlockForms::log10, ml::log10_block, Domain::Log},
};

void PrintTo(const Fn& f, std::ostream* os) {
    *os << f.name;
}

// Counts the lanes whose bits differ from the scalar function's (NaN payloads included) and
// reports the first.
struct Mismatch {
    uint64_t count = 0;
    std::string first;
};

void compare(const char* what, const Fn& f, const double* x, const double* y, size_t n,
             Mismatch& m) {
    for (size_t i = 0; i < n; ++i) {
        const double want = f.scalar(x[i]);
        if (std::bit_cast<uint64_t>(want) != std::bit_cast<uint64_t>(y[i])) {
            if (m.count++ == 0) {
                char buf[200];
                std::snprintf(buf, sizeof buf, "%s %s(%a) = %a, scalar %a", what, f.name, x[i],
                              y[i], want);
                m.first = buf;
            }
        }
    }
}

class MathlibBlock : public ::testing::TestWithParam<Fn> {};

TEST_P(MathlibBlock, EveryFormGivesTheScalarBits) {
    const Fn& f = GetParam();
    std::vector<std::pair<const char*, void (*)(const double*, double*, size_t)>> forms;
    forms.push_back({"128-bit", detail::blockForms128().*f.form});
    if (const detail::BlockForms* avx2 = detail::blockFormsAvx2()) {
        forms.push_back({"AVX2", avx2->*f.form});
    } else {
        std::printf("no AVX2 form on this processor or build\n");
    }
    forms.push_back({"public", [](const double*, double*, size_t) {}});  // placeholder, below

    const size_t total = blockCount();
    constexpr size_t kChunk = 1 << 16;
    std::vector<double> x(kChunk + 8), y(kChunk + 8);
    Rng g{0x5eed0000u + static_cast<uint64_t>(f.domain)};
    Mismatch m[4];
    uint64_t done = 0;
    for (size_t chunk = 0; done < total; ++chunk) {
        // An odd start and length now and then: unaligned vectors and scalar tails.
        const size_t offset = chunk % 3;
        const size_t n = std::min<size_t>(kChunk - (chunk % 7), total - done);
        for (size_t i = 0; i < n; ++i) x[offset + i] = nextArgument(g, f.domain);
        for (size_t k = 0; k < forms.size(); ++k) {
            if (k + 1 == forms.size()) {
                f.pub(x.data() + offset, y.data() + offset, n);
            } else {
                forms[k].second(x.data() + offset, y.data() + offset, n);
            }
            compare(forms[k].first, f, x.data() + offset, y.data() + offset, n, m[k]);
        }
        done += n;
    }
    for (size_t k = 0; k < forms.size(); ++k) {
        EXPECT_EQ(m[k].count, 0u) << forms[k].first << ": " << m[k].first;
    }
    RecordProperty("arguments", std::to_string(done));
}

// In place, over every length up to a few vectors: the lanes that fall back to the scalar
// function read their argument before the vector's results overwrite it.
TEST_P(MathlibBlock, InPlaceAndShortLengths) {
    const Fn& f = GetParam();
    Rng g{99};
    for (size_t n = 0; n <= 19; ++n) {
        for (int round = 0; round < 200; ++round) {
            std::vector<double> x(n), y(n);
            for (double& v : x) v = nextArgument(g, f.domain);
            y = x;
            f.pub(y.data(), y.data(), n);
            Mismatch m;
            compare("in place", f, x.data(), y.data(), n, m);
            ASSERT_EQ(m.count, 0u) << m.first;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Functions, MathlibBlock, ::testing::ValuesIn(kFns),
                         [](const auto& info) { return std::string(info.param.name); });

// pow: every form against the scalar function on 10^7 pairs: bases of every class (negative
// ones with integer exponents among them), exponents around the scalar function's own cases
// (0, 1, 2, integers, halves) and the edges of the exp range.
TEST(MathlibBlockPow, EveryFormGivesTheScalarBits) {
    std::vector<std::pair<const char*, detail::BinaryBlockFn>> forms;
    forms.push_back({"128-bit", detail::blockForms128().pow});
    if (const detail::BlockForms* avx2 = detail::blockFormsAvx2())
        forms.push_back({"AVX2", avx2->pow});
    forms.push_back({"public", ml::pow_block});
    const size_t total = blockCount();
    constexpr size_t kChunk = 1 << 16;
    std::vector<double> x(kChunk), e(kChunk), y(kChunk);
    Rng g{0x90e};
    std::vector<uint64_t> mismatches(forms.size());
    std::vector<std::string> first(forms.size());
    for (size_t done = 0; done < total;) {
        const size_t n = std::min(kChunk - done % 5, total - done);
        for (size_t i = 0; i < n; ++i) {
            x[i] = (g.next() % 4 == 0) ? -nextArgument(g, Domain::Log)
                                       : nextArgument(g, g.next() % 2 ? Domain::Log : Domain::Exp);
            e[i] = nextExponent(g, x[i]);
        }
        for (size_t k = 0; k < forms.size(); ++k) {
            forms[k].second(x.data(), e.data(), y.data(), n);
            for (size_t i = 0; i < n; ++i) {
                const double want = ml::pow(x[i], e[i]);
                if (std::bit_cast<uint64_t>(want) != std::bit_cast<uint64_t>(y[i]) &&
                    mismatches[k]++ == 0) {
                    char buf[200];
                    std::snprintf(buf, sizeof buf, "pow(%a, %a) = %a, scalar %a", x[i], e[i], y[i],
                                  want);
                    first[k] = buf;
                }
            }
        }
        done += n;
    }
    for (size_t k = 0; k < forms.size(); ++k) {
        EXPECT_EQ(mismatches[k], 0u) << forms[k].first << ": " << first[k];
    }
}

// In place on either operand.
TEST(MathlibBlockPow, InPlace) {
    Rng g{5};
    for (size_t n = 0; n <= 19; ++n) {
        std::vector<double> x(n), e(n), want(n);
        for (size_t i = 0; i < n; ++i) {
            x[i] = nextArgument(g, Domain::Log);
            e[i] = nextExponent(g, x[i]);
            want[i] = ml::pow(x[i], e[i]);
        }
        std::vector<double> a = x, b = e;
        ml::pow_block(a.data(), e.data(), a.data(), n);
        ml::pow_block(x.data(), b.data(), b.data(), n);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(std::bit_cast<uint64_t>(a[i]), std::bit_cast<uint64_t>(want[i])) << i;
            ASSERT_EQ(std::bit_cast<uint64_t>(b[i]), std::bit_cast<uint64_t>(want[i])) << i;
        }
    }
}

}  // namespace
