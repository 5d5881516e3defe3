// Distance of the project's elementary functions (and of the C library's, beside them) from the
// exact value, in ulps of the correctly rounded result, with MPFR as the reference:
//   mathlib_ulp [arguments per set] [set name part] [--bound ulps]
// The argument sets are the sweep's (mathlib_compare.h). The block forms give the scalar bits
// (mathlib_block_tests), so these maxima hold for every form. With --bound, the exit status is 1
// if any set's maximum for the project's functions exceeds it.
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mathlib_compare.h"

namespace {

using namespace wavekit::mathlib::testing;

enum class Fn { Sin, Cos, Tan, Asin, Exp, Log, Log10, Pow };

Fn fnOf(const std::string& set) {
    const std::string f = set.substr(0, set.find('_'));
    if (f == "sin") return Fn::Sin;
    if (f == "cos") return Fn::Cos;
    if (f == "tan") return Fn::Tan;
    if (f == "asin") return Fn::Asin;
    if (f == "exp") return Fn::Exp;
    if (f == "log") return Fn::Log;
    if (f == "log10") return Fn::Log10;
    return Fn::Pow;
}

// The exact value (to `prec` bits) of fn(a, b) in `out`; false where it is not a finite
// nonzero number in the range of the normal and subnormal doubles.
bool exact(Fn fn, double a, double b, mpfr_t out, mpfr_t x, mpfr_t y) {
    mpfr_set_d(x, a, MPFR_RNDN);
    mpfr_set_d(y, b, MPFR_RNDN);
    switch (fn) {
        case Fn::Sin:
            mpfr_sin(out, x, MPFR_RNDN);
            break;
        case Fn::Cos:
            mpfr_cos(out, x, MPFR_RNDN);
            break;
        case Fn::Tan:
            mpfr_tan(out, x, MPFR_RNDN);
            break;
        case Fn::Asin:
            mpfr_asin(out, x, MPFR_RNDN);
            break;
        case Fn::Exp:
            mpfr_exp(out, x, MPFR_RNDN);
            break;
        case Fn::Log:
            mpfr_log(out, x, MPFR_RNDN);
            break;
        case Fn::Log10:
            mpfr_log10(out, x, MPFR_RNDN);
            break;
        case Fn::Pow:
            mpfr_pow(out, x, y, MPFR_RNDN);
            break;
    }
    if (!mpfr_number_p(out) || mpfr_zero_p(out)) return false;
    const long e = mpfr_get_exp(out);  // out = m 2^e, 1/2 <= |m| < 1
    return e <= 1024 && e >= -1073;
}

// |got - exact| in ulps of the exact value's binade (the subnormal spacing below 2^-1022).
double ulpError(double got, mpfr_t ex, mpfr_t tmp) {
    if (!std::isfinite(got)) return INFINITY;
    const long e = std::max<long>(mpfr_get_exp(ex) - 53, -1074);
    mpfr_sub_d(tmp, ex, got, MPFR_RNDN);
    mpfr_abs(tmp, tmp, MPFR_RNDN);
    mpfr_mul_2si(tmp, tmp, -e, MPFR_RNDN);
    return mpfr_get_d(tmp, MPFR_RNDN);
}

struct Row {
    std::string name;
    uint64_t count = 0;
    double ours = 0, libc = 0;
    double worstArg = 0, worstArg2 = 0;
};

}  // namespace

int main(int argc, char** argv) {
    uint64_t n = 200000;
    std::string filter;
    double bound = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bound") == 0 && i + 1 < argc) {
            bound = std::strtod(argv[++i], nullptr);
        } else if (n == 200000 && std::strtoull(argv[i], nullptr, 10) > 0) {
            n = std::strtoull(argv[i], nullptr, 10);
        } else {
            filter = argv[i];
        }
    }
    std::vector<SweepSet> sets;
    for (const SweepSet& s : allSweepSets()) {
        if (s.name.find(filter) != std::string::npos) sets.push_back(s);
    }
    std::vector<Row> rows(sets.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        mpfr_t ex, x, y, tmp;
        // Enough bits for a cancellation of 60 below the result and the largest arguments
        // (MPFR reduces the trigonometric ones exactly itself).
        mpfr_inits2(256, ex, x, y, tmp, static_cast<mpfr_ptr>(nullptr));
        for (size_t k; (k = next++) < sets.size();) {
            const SweepSet& s = sets[k];
            Row& row = rows[k];
            row.name = s.name;
            const Fn fn = fnOf(s.name);
            Rng rng{4242};
            for (uint64_t i = 0; i < n; ++i) {
                double a = 0.0, b = 0.0;
                s.gen(rng, a, b);
                if (!exact(fn, a, b, ex, x, y)) continue;
                ++row.count;
                const double o = ulpError(s.ours(a, b), ex, tmp);
                const double l = ulpError(s.libc(a, b), ex, tmp);
                if (o > row.ours) {
                    row.ours = o;
                    row.worstArg = a;
                    row.worstArg2 = b;
                }
                row.libc = std::max(row.libc, l);
            }
        }
        mpfr_clears(ex, x, y, tmp, static_cast<mpfr_ptr>(nullptr));
        mpfr_free_cache();
    };
    std::vector<std::thread> pool;
    const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();

    int status = 0;
    std::printf("%-34s %10s %13s %10s  %s\n", "set", "n", "ours max ulp", "C library",
                "worst argument");
    for (const Row& r : rows) {
        std::printf("%-34s %10llu %13.4f %10.4f  %a %a\n", r.name.c_str(),
                    static_cast<unsigned long long>(r.count), r.ours, r.libc, r.worstArg,
                    r.worstArg2);
        if (bound >= 0 && r.ours > bound) status = 1;
    }
    return status;
}
