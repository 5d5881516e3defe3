// The block forms against the scalar functions without a test framework, for targets that have
// none (the page's WebAssembly build, under node):
//   mathlib_block_check [arguments per function]     (default 10^6)
// Prints per function and form how many results differ in any bit, and whether the scalar
// functions give the digest recorded on x86-64 Linux; exit status 1 if any differs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
    const size_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    std::vector<const detail::BlockForms*> forms = {&detail::blockForms128()};
    if (const detail::BlockForms* wide = detail::blockFormsAvx2()) forms.push_back(wide);
    const Unary unary[] = {
        {"sin", ml::sin, &detail::BlockForms::sin, Domain::Trig},
        {"cos", ml::cos, &detail::BlockForms::cos, Domain::Trig},
        {"tan", ml::tan, &detail::BlockForms::tan, Domain::Trig},
        {"asin", ml::asin, &detail::BlockForms::asin, Domain::Asin},
        {"exp", ml::exp, &detail::BlockForms::exp, Domain::Exp},
        {"log", ml::log, &detail::BlockForms::log, Domain::Log},
        {"log10", ml::log10, &detail::BlockForms::log10, Domain::Log},
    };
    constexpr size_t kChunk = 1 << 14;
    std::vector<double> x(kChunk + 3), e(kChunk + 3), y(kChunk + 3);
    int status = 0;
    std::printf("%-6s %-16s %12s %10s\n", "fn", "form", "arguments", "differing");
    for (const detail::BlockForms* f : forms) {
        for (const Unary& u : unary) {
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
