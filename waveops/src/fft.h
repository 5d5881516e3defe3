// The library's discrete Fourier transform: any length, the same bits on every platform and at
// every thread count.
//
// Lengths whose prime factors are 2, 3, 5 and the small odd primes up to kLargestDirectPrime run
// as a self-sorting mixed-radix transform (radix 4 first, then 2, 3, 5 and the others, one pass
// per factor, each pass reading one buffer and writing the other). A length with a larger prime
// factor runs as a chirp convolution (Bluestein) through a transform of a 5-smooth length at
// least 2n - 1. Twiddle factors come from unitRoot: the project's own sine and cosine on the
// first octant, the other octants by exact symmetry, and a two-level table (one product of two
// such roots per factor), so no platform's libm decides a bit.
//
// A pass computes every output from the same inputs in the same order however the pool cuts
// it, so the threads change the time, never the result.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace waveops {

struct Cx {
    double re, im;
};

inline constexpr int kLargestDirectPrime = 61;

// e^(2 pi i m / n) for 0 <= m < n, n < 2^40.
Cx unitRoot(uint64_t m, uint64_t n);

// Every power of e^(2 pi i / n) from one table of sqrt(n) roots and another of n / sqrt(n).
class RootTable {
  public:
    explicit RootTable(uint64_t n);
    // e^(2 pi i m / n), m < n.
    Cx operator()(uint64_t m) const {
        const Cx a = coarse_[m / step_], b = fine_[m % step_];
        return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
    }

    // The roots of m = start, start + stride, ... (mod n) one after the other, without a
    // division per root: the same values as operator().
    class Cursor {
      public:
        Cursor() = default;
        Cursor(const RootTable& t, uint64_t start, uint64_t stride)
            : t_(&t),
              q_(start % t.n_ / t.step_),
              r_(start % t.n_ % t.step_),
              dq_(stride % t.n_ / t.step_),
              dr_(stride % t.n_ % t.step_),
              nq_(t.n_ / t.step_),
              nr_(t.n_ % t.step_) {}
        Cx next() {
            const Cx a = t_->coarse_[q_], b = t_->fine_[r_];
            q_ += dq_;
            r_ += dr_;
            if (r_ >= t_->step_) r_ -= t_->step_, ++q_;
            if (q_ > nq_ || (q_ == nq_ && r_ >= nr_)) {  // past n: take n off
                if (r_ < nr_) r_ += t_->step_, --q_;
                r_ -= nr_;
                q_ -= nq_;
            }
            return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
        }

      private:
        const RootTable* t_ = nullptr;
        uint64_t q_ = 0, r_ = 0, dq_ = 0, dr_ = 0, nq_ = 0, nr_ = 0;
    };

  private:
    uint64_t n_, step_;
    std::vector<Cx> fine_, coarse_;
};

// A plan for the forward transform X[k] = sum x[j] e^(-2 pi i j k / n). Building one allocates
// (std::bad_alloc escapes); running one allocates nothing. A plan runs one transform at a time.
class FftPlan {
  public:
    explicit FftPlan(int64_t n);
    ~FftPlan();
    int64_t size() const { return n_; }
    // In place over data[0..n).
    void forward(Cx* data);
    // The inverse with the 1/n scale: x[j] = (1/n) sum X[k] e^(2 pi i j k / n).
    void inverse(Cx* data);

  private:
    struct Pass {
        int radix;
        int64_t l1, ido;
        size_t twiddles;  // offset of this pass's (radix - 1) * ido factors, or kNoTable
        size_t generic;   // radix above 5: offset of its roots in generic_
    };
    void runPasses(Cx* data);

    int64_t n_;
    std::vector<Pass> passes_;
    RootTable roots_;
    std::vector<Cx> twiddles_;
    std::vector<Cx> generic_;  // e^(-2 pi i j / p) for the generic passes, p after p
    std::vector<Cx> work_;
    // Bluestein: the chirp and the transformed kernel (with the 1/m of the inverse in it).
    std::unique_ptr<FftPlan> sub_;
    std::vector<Cx> chirp_, kernel_, padded_;
};

// The transform of n real values: bins 0..n/2 (the rest are their conjugates). An even n runs as
// one complex transform of n/2 points.
class RealFftPlan {
  public:
    explicit RealFftPlan(int64_t n);
    int64_t size() const { return n_; }
    int64_t bins() const { return n_ / 2 + 1; }
    // x[0..n) in, out[0..n/2] out.
    void forward(const double* x, Cx* out);
    // |X[k]|^2 of bins 0..n/2 into mag2, the same values as from forward; x[0..n) is used as
    // working storage and left changed.
    void powers(double* x, double* mag2);

  private:
    template <class Sink>
    void run(const double* x, Cx* z, Sink sink);

    int64_t n_;
    FftPlan plan_;
    std::vector<Cx> work_;
    RootTable roots_;  // of n (even n)
};

}  // namespace waveops
