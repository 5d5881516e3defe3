// The large sweep: every argument set of the test with n arguments (default 10^7), printing per
// set how many results differ from the C library's at all and the largest distance in ulps.
//   mathlib_sweep [n] [set-name-substring]
//   mathlib_sweep --dump n    prints "set a b ours libc" (hex floats) for mathlib_exact.py
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mathlib_compare.h"

int main(int argc, char** argv) {
    using namespace wavekit::mathlib::testing;
    if (argc > 2 && std::strcmp(argv[1], "--dump") == 0) {
        const uint64_t n = std::strtoull(argv[2], nullptr, 10);
        for (const SweepSet& s : allSweepSets()) {
            Rng rng{777};
            for (uint64_t i = 0; i < n; ++i) {
                double a = 0.0, b = 0.0;
                s.gen(rng, a, b);
                std::printf("%s %a %a %a %a\n", s.name.c_str(), a, b, s.ours(a, b), s.libc(a, b));
            }
        }
        return 0;
    }
    const uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
    const char* filter = argc > 2 ? argv[2] : "";
    int failures = 0;
    std::printf("%-34s %12s %12s %9s %7s\n", "set", "arguments", "differing", "percent", "max ulp");
    for (const SweepSet& s : allSweepSets()) {
        if (std::strstr(s.name.c_str(), filter) == nullptr) continue;
        const SweepResult r = runSweep(s, n, 12345);
        std::printf("%-34s %12llu %12llu %8.4f%% %7llu\n", s.name.c_str(),
                    static_cast<unsigned long long>(r.count),
                    static_cast<unsigned long long>(r.differing), 100.0 * r.differing / r.count,
                    static_cast<unsigned long long>(r.maxUlp));
        if ((s.libcExact && r.maxUlp > 1) || r.beyondBound || r.badSpecial) {
            ++failures;
            std::printf("  worst: %s\n",
                        r.maxUlp > 1 ? r.worstText.c_str() : r.worstSpecialText.c_str());
        }
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
