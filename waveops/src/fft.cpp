// Mixed-radix and chirp transforms; see fft.h for the plan of the work.
#include "fft.h"

#include <algorithm>

#include "mathlib/mathlib.h"
#include "threads/thread_pool.h"

namespace waveops {

namespace {

namespace wt = wavekit::threads;

// Transforms shorter than this run on the calling thread; longer ones cut each pass into chunks
// of at least kMinChunk butterflies.
constexpr int64_t kParallelPoints = int64_t{1} << 17;
constexpr size_t kMinChunk = 4096;
// Passes of up to this many columns keep their twiddles in a table made with the plan; longer
// ones take them from the root table as they go (no table of n values to allocate and fill).
constexpr int64_t kTabledColumns = 4096;
constexpr size_t kNoTable = SIZE_MAX;

constexpr double kHalfPi = 1.5707963267948966;  // nearest double to pi/2
// The exact values of the radix-3 and radix-5 butterflies, rounded once.
constexpr double kSin60 = 0.86602540378443864676;
constexpr double kCos72 = 0.30901699437494742410;
constexpr double kCos144 = -0.80901699437494742410;
constexpr double kSin72 = 0.95105651629515357212;
constexpr double kSin144 = 0.58778525229247312917;

inline Cx add(Cx a, Cx b) {
    return {a.re + b.re, a.im + b.im};
}
inline Cx sub(Cx a, Cx b) {
    return {a.re - b.re, a.im - b.im};
}
inline Cx mul(Cx a, Cx b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline Cx conj(Cx a) {
    return {a.re, -a.im};
}

// Runs fn(begin, end) over [0, count): inline for short transforms, on the pool otherwise.
template <class F>
void forChunks(int64_t points, size_t count, F&& fn) {
    if (points < kParallelPoints)
        fn(size_t{0}, count);
    else
        wt::parallelFor(count, kMinChunk, fn);
}

// Radix r butterfly of one column: inputs in[j * si], outputs out[q * so], output q > 0 times
// tw[(q - 1) * st] unless tw is null (the first column of a pass, and passes of one column).
struct Radix2 {
    void operator()(const Cx* in, size_t si, Cx* out, size_t so, const Cx* tw, size_t) const {
        const Cx a0 = in[0], a1 = in[si];
        out[0] = add(a0, a1);
        out[so] = tw ? mul(sub(a0, a1), tw[0]) : sub(a0, a1);
    }
};

struct Radix3 {
    void operator()(const Cx* in, size_t si, Cx* out, size_t so, const Cx* tw, size_t st) const {
        const Cx a0 = in[0], a1 = in[si], a2 = in[2 * si];
        const Cx t1 = add(a1, a2);
        const Cx t2 = {a0.re - 0.5 * t1.re, a0.im - 0.5 * t1.im};
        const Cx t3 = {kSin60 * (a1.re - a2.re), kSin60 * (a1.im - a2.im)};
        out[0] = add(a0, t1);
        const Cx y1 = {t2.re + t3.im, t2.im - t3.re};
        const Cx y2 = {t2.re - t3.im, t2.im + t3.re};
        if (tw) {
            out[so] = mul(y1, tw[0]);
            out[2 * so] = mul(y2, tw[st]);
        } else {
            out[so] = y1;
            out[2 * so] = y2;
        }
    }
};

struct Radix4 {
    void operator()(const Cx* in, size_t si, Cx* out, size_t so, const Cx* tw, size_t st) const {
        const Cx a0 = in[0], a1 = in[si], a2 = in[2 * si], a3 = in[3 * si];
        const Cx t0 = add(a0, a2), t1 = sub(a0, a2), t2 = add(a1, a3), t3 = sub(a1, a3);
        out[0] = add(t0, t2);
        const Cx y1 = {t1.re + t3.im, t1.im - t3.re};
        const Cx y2 = sub(t0, t2);
        const Cx y3 = {t1.re - t3.im, t1.im + t3.re};
        if (tw) {
            out[so] = mul(y1, tw[0]);
            out[2 * so] = mul(y2, tw[st]);
            out[3 * so] = mul(y3, tw[2 * st]);
        } else {
            out[so] = y1;
            out[2 * so] = y2;
            out[3 * so] = y3;
        }
    }
};

struct Radix5 {
    void operator()(const Cx* in, size_t si, Cx* out, size_t so, const Cx* tw, size_t st) const {
        const Cx a0 = in[0], a1 = in[si], a2 = in[2 * si], a3 = in[3 * si], a4 = in[4 * si];
        const Cx t1 = add(a1, a4), t2 = add(a2, a3), t3 = sub(a1, a4), t4 = sub(a2, a3);
        out[0] = {a0.re + t1.re + t2.re, a0.im + t1.im + t2.im};
        const Cx b1 = {a0.re + kCos72 * t1.re + kCos144 * t2.re,
                       a0.im + kCos72 * t1.im + kCos144 * t2.im};
        const Cx b2 = {a0.re + kCos144 * t1.re + kCos72 * t2.re,
                       a0.im + kCos144 * t1.im + kCos72 * t2.im};
        const Cx d1 = {kSin72 * t3.re + kSin144 * t4.re, kSin72 * t3.im + kSin144 * t4.im};
        const Cx d2 = {kSin144 * t3.re - kSin72 * t4.re, kSin144 * t3.im - kSin72 * t4.im};
        // b - i d and b + i d.
        const Cx y1 = {b1.re + d1.im, b1.im - d1.re}, y4 = {b1.re - d1.im, b1.im + d1.re};
        const Cx y2 = {b2.re + d2.im, b2.im - d2.re}, y3 = {b2.re - d2.im, b2.im + d2.re};
        if (tw) {
            out[so] = mul(y1, tw[0]);
            out[2 * so] = mul(y2, tw[st]);
            out[3 * so] = mul(y3, tw[2 * st]);
            out[4 * so] = mul(y4, tw[3 * st]);
        } else {
            out[so] = y1;
            out[2 * so] = y2;
            out[3 * so] = y3;
            out[4 * so] = y4;
        }
    }
};

// An odd prime p up to kLargestDirectPrime: outputs q and p - q together from the sums and
// differences of the inputs j and p - j. g[m] = e^(-2 pi i m / p).
struct RadixOdd {
    int p;
    const Cx* g;
    void operator()(const Cx* in, size_t si, Cx* out, size_t so, const Cx* tw, size_t st) const {
        Cx s[kLargestDirectPrime / 2 + 1], d[kLargestDirectPrime / 2 + 1];
        const int half = (p - 1) / 2;
        const Cx a0 = in[0];
        Cx y0 = a0;
        for (int j = 1; j <= half; ++j) {
            const Cx aj = in[static_cast<size_t>(j) * si];
            const Cx ak = in[static_cast<size_t>(p - j) * si];
            s[j] = add(aj, ak);
            d[j] = sub(aj, ak);
            y0 = add(y0, s[j]);
        }
        out[0] = y0;
        for (int q = 1; q <= half; ++q) {
            double are = a0.re, aim = a0.im, b1 = 0, b2 = 0;
            int m = 0;
            for (int j = 1; j <= half; ++j) {
                m += q;
                if (m >= p) m -= p;
                const Cx w = g[m];
                are = are + w.re * s[j].re;
                aim = aim + w.re * s[j].im;
                b1 = b1 + w.im * d[j].im;
                b2 = b2 + w.im * d[j].re;
            }
            const Cx yq = {are - b1, aim + b2}, yp = {are + b1, aim - b2};
            const size_t q2 = static_cast<size_t>(p - q);
            if (tw) {
                out[static_cast<size_t>(q) * so] = mul(yq, tw[static_cast<size_t>(q - 1) * st]);
                out[q2 * so] = mul(yp, tw[(q2 - 1) * st]);
            } else {
                out[static_cast<size_t>(q) * so] = yq;
                out[q2 * so] = yp;
            }
        }
    }
};

// One pass: column (i, k) reads a[i + ido (j + r k)], j < r, and writes
// b[i + ido (k + l1 q)], q < r.
template <class B>
void pass(const B& bf, int r, int64_t l1, int64_t ido, const Cx* a, Cx* b, const Cx* tw,
          const RootTable& roots, int64_t n) {
    const size_t R = static_cast<size_t>(r), L1 = static_cast<size_t>(l1),
                 IDO = static_cast<size_t>(ido);
    if (ido == 1) {
        forChunks(n, L1, [&](size_t k0, size_t k1) {
            for (size_t k = k0; k < k1; ++k) bf(a + R * k, 1, b + k, L1, nullptr, 0);
        });
        return;
    }
    forChunks(n, L1 * IDO, [&](size_t s, size_t e) {
        while (s < e) {
            const size_t k = s / IDO, i0 = s % IDO, i1 = std::min(IDO, i0 + (e - s));
            const Cx* in = a + IDO * R * k;
            Cx* out = b + IDO * k;
            if (tw) {
                for (size_t i = i0; i < i1; ++i)
                    bf(in + i, IDO, out + i, IDO * L1, i == 0 ? nullptr : tw + i, IDO);
            } else {
                // Long columns: the twiddles e^(-2 pi i i q l1 / n) from the root table as the
                // columns go, the same values a table would hold.
                RootTable::Cursor c[kLargestDirectPrime - 1];
                for (size_t q = 1; q < R; ++q)
                    c[q - 1] = RootTable::Cursor(roots, i0 * q * L1, q * L1);
                Cx t[kLargestDirectPrime - 1];
                for (size_t i = i0; i < i1; ++i) {
                    for (size_t q = 1; q < R; ++q) t[q - 1] = conj(c[q - 1].next());
                    bf(in + i, IDO, out + i, IDO * L1, i == 0 ? nullptr : t, 1);
                }
            }
            s += i1 - i0;
        }
    });
}

// The smallest 2^a 3^b 5^c at or above n.
int64_t smoothAtLeast(int64_t n) {
    int64_t best = INT64_MAX;
    for (int64_t f5 = 1; f5 < best; f5 *= 5)
        for (int64_t f3 = f5; f3 < best; f3 *= 3) {
            int64_t v = f3;
            while (v < n) v *= 2;
            best = std::min(best, v);
        }
    return best;
}

}  // namespace

Cx unitRoot(uint64_t m, uint64_t n) {
    // 2 pi m / n = quadrant pi/2 + (pi/2) r / n, r < n; the upper half of a quadrant mirrors
    // the lower one, so the angle that reaches the sine and cosine is at most pi/4.
    const uint64_t m4 = 4 * (m % n);
    const uint64_t quadrant = m4 / n;
    uint64_t r = m4 - quadrant * n;
    const bool mirrored = 2 * r > n;
    if (mirrored) r = n - r;
    const double x = static_cast<double>(r) * kHalfPi / static_cast<double>(n);
    double c = wavekit::mathlib::cos(x), s = wavekit::mathlib::sin(x);
    if (mirrored) std::swap(c, s);
    switch (quadrant) {
        case 0:
            return {c, s};
        case 1:
            return {0.0 - s, c};
        case 2:
            return {0.0 - c, 0.0 - s};
        default:
            return {s, 0.0 - c};
    }
}

RootTable::RootTable(uint64_t n) : n_(n) {
    step_ = 1;
    while (step_ * step_ < n) ++step_;
    fine_.resize(step_);
    for (uint64_t j = 0; j < step_; ++j) fine_[j] = unitRoot(j, n);
    coarse_.resize((n + step_ - 1) / step_ + 1);
    for (uint64_t j = 0; j < coarse_.size(); ++j) coarse_[j] = unitRoot(j * step_ % n, n);
}

FftPlan::FftPlan(int64_t n) : n_(n), roots_(static_cast<uint64_t>(n)) {
    // Factors: 4s, a 2, then the odd primes in rising order.
    std::vector<int> factors;
    int64_t rest = n;
    while (rest % 4 == 0) factors.push_back(4), rest /= 4;
    if (rest % 2 == 0) factors.push_back(2), rest /= 2;
    for (int64_t p = 3; p * p <= rest; p += 2)
        while (rest % p == 0)
            factors.push_back(p > kLargestDirectPrime ? 0 : static_cast<int>(p)), rest /= p;
    if (rest > 1) factors.push_back(rest > kLargestDirectPrime ? 0 : static_cast<int>(rest));
    bool direct = true;
    for (int f : factors)
        if (f == 0 || f > kLargestDirectPrime) direct = false;

    if (!direct) {
        const int64_t m = smoothAtLeast(2 * n - 1);
        sub_ = std::make_unique<FftPlan>(m);
        const uint64_t twoN = 2 * static_cast<uint64_t>(n);
        chirp_.resize(static_cast<size_t>(n));
        uint64_t sq = 0;  // j^2 mod 2n
        for (int64_t j = 0; j < n; ++j) {
            chirp_[static_cast<size_t>(j)] = unitRoot(sq, twoN);
            sq = (sq + 2 * static_cast<uint64_t>(j) + 1) % twoN;
        }
        kernel_.assign(static_cast<size_t>(m), Cx{0, 0});
        kernel_[0] = chirp_[0];
        for (int64_t j = 1; j < n; ++j)
            kernel_[static_cast<size_t>(j)] = kernel_[static_cast<size_t>(m - j)] =
                chirp_[static_cast<size_t>(j)];
        sub_->forward(kernel_.data());
        const double dm = static_cast<double>(m);
        for (Cx& k : kernel_) k = {k.re / dm, k.im / dm};
        padded_.resize(static_cast<size_t>(m));
        return;
    }

    size_t total = 0;
    for (int64_t l = 1; int r : factors) {
        const int64_t ido = n / (l * r);
        if (ido > 1 && ido <= kTabledColumns)
            total += static_cast<size_t>(r - 1) * static_cast<size_t>(ido);
        l *= r;
    }
    twiddles_.reserve(total);
    int64_t l1 = 1;
    for (int r : factors) {
        const int64_t ido = n / (l1 * r);
        Pass p{r, l1, ido, kNoTable, 0};
        if (ido > 1 && ido <= kTabledColumns) {
            p.twiddles = twiddles_.size();
            for (int q = 1; q < r; ++q) {
                RootTable::Cursor c(roots_, 0,
                                    static_cast<uint64_t>(q) * static_cast<uint64_t>(l1));
                for (int64_t i = 0; i < ido; ++i) twiddles_.push_back(conj(c.next()));
            }
        }
        if (r > 5) {
            p.generic = generic_.size();
            for (int j = 0; j < r; ++j)
                generic_.push_back(
                    conj(unitRoot(static_cast<uint64_t>(j), static_cast<uint64_t>(r))));
        }
        passes_.push_back(p);
        l1 *= r;
    }
    if (!passes_.empty()) work_.resize(static_cast<size_t>(n));
}

FftPlan::~FftPlan() = default;

void FftPlan::runPasses(Cx* data) {
    Cx* a = data;
    Cx* b = work_.data();
    for (const Pass& p : passes_) {
        const Cx* tw = p.twiddles == kNoTable ? nullptr : twiddles_.data() + p.twiddles;
        switch (p.radix) {
            case 2:
                pass(Radix2{}, 2, p.l1, p.ido, a, b, tw, roots_, n_);
                break;
            case 3:
                pass(Radix3{}, 3, p.l1, p.ido, a, b, tw, roots_, n_);
                break;
            case 4:
                pass(Radix4{}, 4, p.l1, p.ido, a, b, tw, roots_, n_);
                break;
            case 5:
                pass(Radix5{}, 5, p.l1, p.ido, a, b, tw, roots_, n_);
                break;
            default:
                pass(RadixOdd{p.radix, generic_.data() + p.generic}, p.radix, p.l1, p.ido, a, b, tw,
                     roots_, n_);
        }
        std::swap(a, b);
    }
    if (a != data) std::copy(a, a + n_, data);
}

void FftPlan::forward(Cx* data) {
    if (!sub_) {
        runPasses(data);
        return;
    }
    const size_t n = static_cast<size_t>(n_), m = padded_.size();
    Cx* p = padded_.data();
    forChunks(n_, m, [&](size_t s, size_t e) {
        for (size_t j = s; j < e; ++j) p[j] = j < n ? mul(data[j], conj(chirp_[j])) : Cx{0, 0};
    });
    sub_->forward(p);
    // The inverse of the product, as conj(forward(conj(.))), the 1/m being in the kernel.
    forChunks(n_, m, [&](size_t s, size_t e) {
        for (size_t j = s; j < e; ++j) p[j] = conj(mul(p[j], kernel_[j]));
    });
    sub_->forward(p);
    forChunks(n_, n, [&](size_t s, size_t e) {
        for (size_t j = s; j < e; ++j) data[j] = mul(conj(p[j]), conj(chirp_[j]));
    });
}

void FftPlan::inverse(Cx* data) {
    const size_t n = static_cast<size_t>(n_);
    for (size_t j = 0; j < n; ++j) data[j].im = -data[j].im;
    forward(data);
    const double dn = static_cast<double>(n_);
    for (size_t j = 0; j < n; ++j) data[j] = {data[j].re / dn, -data[j].im / dn};
}

RealFftPlan::RealFftPlan(int64_t n)
    : n_(n), plan_(n % 2 == 0 ? n / 2 : n), roots_(static_cast<uint64_t>(n % 2 == 0 ? n : 1)) {}

template <class Sink>
void RealFftPlan::run(const double* x, Cx* z, Sink sink) {
    if (n_ % 2 != 0) {
        forChunks(n_, static_cast<size_t>(n_), [&](size_t s, size_t e) {
            for (size_t j = s; j < e; ++j) z[j] = {x[j], 0.0};
        });
        plan_.forward(z);
        for (size_t k = 0; k < static_cast<size_t>(bins()); ++k) sink(k, z[k]);
        return;
    }
    const size_t half = static_cast<size_t>(n_ / 2);
    if (reinterpret_cast<const void*>(z) != reinterpret_cast<const void*>(x))
        forChunks(n_, half, [&](size_t s, size_t e) {
            for (size_t j = s; j < e; ++j) z[j] = {x[2 * j], x[2 * j + 1]};
        });
    plan_.forward(z);
    // X[k] = E[k] + e^(-2 pi i k / n) O[k], E and O the transforms of the even and odd samples:
    // E = (Z[k] + conj Z[h - k]) / 2, O = (Z[k] - conj Z[h - k]) / 2i.
    forChunks(n_, half + 1, [&](size_t s, size_t e) {
        RootTable::Cursor root(roots_, s, 1);
        for (size_t k = s; k < e; ++k) {
            const Cx zk = z[k % half], zm = conj(z[(half - k) % half]);
            const Cx ev = {(zk.re + zm.re) * 0.5, (zk.im + zm.im) * 0.5};
            const Cx d = sub(zk, zm);
            const Cx od = {d.im * 0.5, -d.re * 0.5};
            sink(k, add(ev, mul(conj(root.next()), od)));
        }
    });
}

void RealFftPlan::forward(const double* x, Cx* out) {
    work_.resize(static_cast<size_t>(plan_.size()));
    run(x, work_.data(), [out](size_t k, Cx v) { out[k] = v; });
}

void RealFftPlan::powers(double* x, double* mag2) {
    // An even record is its own packing: x[2j], x[2j + 1] are value j of the half-length one.
    Cx* z = reinterpret_cast<Cx*>(x);
    if (n_ % 2 != 0) {
        work_.resize(static_cast<size_t>(plan_.size()));
        z = work_.data();
    }
    run(x, z, [mag2](size_t k, Cx v) { mag2[k] = v.re * v.re + v.im * v.im; });
}

}  // namespace waveops
