// The block forms against the scalar functions without a test framework, for targets that have
// none (the page's WebAssembly build, under node):
//   mathlib_block_check [arguments per function]     (default 10^6)
//   mathlib_block_check --bench [arguments]           (default 10^6)
// Prints per function and form how many results differ in any bit, and whether the scalar
// functions give the digest recorded on x86-64 Linux; exit status 1 if any differs. --bench
// instead prints the time per argument of the scalar function and of each block form (the best
// of five runs over the same ordinary arguments), for comparing builds.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mathlib/mathlib.h"
#include "mathlib/mathlib_block.h"
#include "mathlib_block_args.h"

namespace {

namespace ml = wavekit::mathlib;
namespace detail = wavekit::mathlib::detail;
using namespace wavekit::mathlib::testing;

uint64_t bits(double v) {
    return std::bit_cast<uint64_t>(v);
}

struct Unary {
    const char* name;
    double (*scalar)(double);
    detail::UnaryBlockFn detail::BlockForms::*form;
    Domain domain;
};

const Unary kUnary[] = {
    {"sin", ml::sin, &detail::BlockForms::sin, Domain::Trig},
    {"cos", ml::cos, &detail::BlockForms::cos, Domain::Trig},
    {"tan", ml::tan, &detail::BlockForms::tan, Domain::Trig},
    {"asin", ml::asin, &detail::BlockForms::asin, Domain::Asin},
    {"exp", ml::exp, &detail::BlockForms::exp, Domain::Exp},
    {"log", ml::log, &detail::BlockForms::log, Domain::Log},
    {"log10", ml::log10, &detail::BlockForms::log10, Domain::Log},
};

// Ordinary arguments, all on the block forms' fast paths (the check's mix sends about a quarter
// of them to the scalar functions, which would hide the block forms' own speed).
double benchArgument(Rng& g, Domain domain) {
    switch (domain) {
        case Domain::Trig:
            return g.uniform(-1e3, 1e3);
        case Domain::Asin:
            return g.uniform(-0.999, 0.999);
        case Domain::Exp:
            return g.uniform(-700.0, 700.0);
        case Domain::Log:
            return std::fabs(g.logUniform(-1000, 1000));
    }
    return 1.0;
}

// Nanoseconds per argument of run(), the best of five runs.
template <class Run>
double bestNs(size_t n, Run run) {
    double best = 1e300;
    for (int rep = 0; rep < 5; ++rep) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    return best / static_cast<double>(n);
}

int bench(size_t n, const std::vector<const detail::BlockForms*>& forms) {
    std::vector<double> x(n), e(n), y(n);
    double sink = 0;
    std::printf("%-6s %10s", "fn", "scalar");
    for (const detail::BlockForms* f : forms) std::printf(" %10s", f->name);
    std::printf("   (ns per argument, %zu arguments)\n", n);
    for (const Unary& u : kUnary) {
        Rng g{0xb10c + static_cast<uint64_t>(u.domain)};
        for (double& v : x) v = benchArgument(g, u.domain);
        std::printf("%-6s %10.2f", u.name, bestNs(n, [&] {
                        for (size_t i = 0; i < n; ++i) y[i] = u.scalar(x[i]);
                        sink += y[n / 2];
                    }));
        for (const detail::BlockForms* f : forms) {
            std::printf(" %10.2f", bestNs(n, [&] {
                            (f->*u.form)(x.data(), y.data(), n);
                            sink += y[n / 2];
                        }));
        }
        std::printf("\n");
    }
    Rng g{0x90e};
    for (size_t i = 0; i < n; ++i) {
        x[i] = std::fabs(g.logUniform(-10, 10));
        e[i] = g.uniform(-30.0, 30.0);
    }
    std::printf("%-6s %10.2f", "pow", bestNs(n, [&] {
                    for (size_t i = 0; i < n; ++i) y[i] = ml::pow(x[i], e[i]);
                    sink += y[n / 2];
                }));
    for (const detail::BlockForms* f : forms) {
        std::printf(" %10.2f", bestNs(n, [&] {
                        f->pow(x.data(), e.data(), y.data(), n);
                        sink += y[n / 2];
                    }));
    }
    std::printf("\n");
    return sink == 12345.678 ? 2 : 0;  // keeps the results alive
}

}  // namespace

int main(int argc, char** argv) {
    const bool benchMode = argc > 1 && std::strcmp(argv[1], "--bench") == 0;
    const int countArg = benchMode ? 2 : 1;
    const size_t total = argc > countArg ? std::strtoull(argv[countArg], nullptr, 10) : 1000000;
    std::vector<const detail::BlockForms*> forms = {&detail::blockForms128()};
    if (const detail::BlockForms* wide = detail::blockFormsAvx2()) forms.push_back(wide);
    if (benchMode) return bench(total, forms);
    constexpr size_t kChunk = 1 << 14;
    std::vector<double> x(kChunk + 3), e(kChunk + 3), y(kChunk + 3);
    int status = 0;
    std::printf("%-6s %-16s %12s %10s\n", "fn", "form", "arguments", "differing");
    for (const detail::BlockForms* f : forms) {
        for (const Unary& u : kUnary) {
            Rng g{0xb10c + static_cast<uint64_t>(u.domain)};
            uint64_t differ = 0;
            for (size_t done = 0, chunk = 0; done < total; ++chunk) {
                const size_t offset = chunk % 3;
                const size_t n = std::min(kChunk - chunk % 7, total - done);
                for (size_t i = 0; i < n; ++i) x[offset + i] = nextArgument(g, u.domain);
                (f->*u.form)(x.data() + offset, y.data() + offset, n);
                for (size_t i = 0; i < n; ++i) {
                    differ += bits(y[offset + i]) != bits(u.scalar(x[offset + i]));
                }
                done += n;
            }
            std::printf("%-6s %-16s %12zu %10llu\n", u.name, f->name, total,
                        static_cast<unsigned long long>(differ));
            if (differ) status = 1;
        }
        Rng g{0x90e};
        uint64_t differ = 0;
        for (size_t done = 0; done < total;) {
            const size_t n = std::min(kChunk, total - done);
            for (size_t i = 0; i < n; ++i) {
                x[i] = (g.next() % 4 == 0) ? -nextArgument(g, Domain::Log)
                                           : nextArgument(g, Domain::Log);
                e[i] = nextExponent(g, x[i]);
            }
            f->pow(x.data(), e.data(), y.data(), n);
            for (size_t i = 0; i < n; ++i) differ += bits(y[i]) != bits(ml::pow(x[i], e[i]));
            done += n;
        }
        std::printf("%-6s %-16s %12zu %10llu\n", "pow", f->name, total,
                    static_cast<unsigned long long>(differ));
        if (differ) status = 1;
    }
    const uint64_t digest = resultDigest();
    std::printf("scalar results digest %016llx (x86-64 Linux: %016llx)\n",
                static_cast<unsigned long long>(digest),
                static_cast<unsigned long long>(kResultDigest));
    if (digest != kResultDigest) status = 1;
    return status;
}
