// The floating-point environment of an export call. A host may run with another rounding mode,
// flush-to-zero or denormals-are-zero, unmasked exceptions, or (32-bit hosts built with
// Microsoft's compiler) the x87 precision control at 53 bits; the libraries' results are
// defined for round to nearest, gradual underflow, masked exceptions and full x87 precision.
// An FpEnvGuard at the top of every export sets that environment for the call when it differs
// (two register reads when it does not) and gives the host's back on return. A worker thread
// that computes for an export constructs one too: the environment is per thread.
#pragma once

#if defined(__i386__) && !defined(__SSE2__)
#error "the i686 build uses SSE2 arithmetic: compile with -msse2 -mfpmath=sse"
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define WAVEKIT_FPENV_X86 1
#else
#include <cfenv>
#define WAVEKIT_FPENV_X86 0
#endif

namespace wavekit {

class FpEnvGuard {
  public:
#if WAVEKIT_FPENV_X86
    // MXCSR: DAZ (bit 6), exception masks (7-12), rounding (13-14), FTZ (15). Wanted: all
    // exceptions masked, round to nearest, neither DAZ nor FTZ. The flags (0-5) are left alone.
    static constexpr unsigned kMxcsrControl = 0xffc0u;
    static constexpr unsigned kMxcsrWanted = 0x1f80u;
    // x87 control word: exception masks (0-5), precision (8-9), rounding (10-11). Wanted: all
    // masked, 64-bit precision, round to nearest.
    static constexpr unsigned short kX87Control = 0x0f3fu;
    static constexpr unsigned short kX87Wanted = 0x033fu;

    FpEnvGuard() noexcept {
        mxcsr_ = _mm_getcsr();
        if ((mxcsr_ & kMxcsrControl) != kMxcsrWanted) {
            _mm_setcsr((mxcsr_ & ~kMxcsrControl) | kMxcsrWanted);
            restoreMxcsr_ = true;
        }
        __asm__ __volatile__("fnstcw %0" : "=m"(x87_));
        if ((x87_ & kX87Control) != kX87Wanted) {
            const unsigned short cw =
                static_cast<unsigned short>((x87_ & ~kX87Control) | kX87Wanted);
            __asm__ __volatile__("fldcw %0" : : "m"(cw));
            restoreX87_ = true;
        }
        __asm__ __volatile__("" ::: "memory");
    }
    ~FpEnvGuard() {
        __asm__ __volatile__("" ::: "memory");
        if (restoreX87_) {
            // Flags our code raised must not trap in the host under its unmasked exceptions.
            if ((x87_ & 0x3fu) != 0x3fu) __asm__ __volatile__("fnclex");
            __asm__ __volatile__("fldcw %0" : : "m"(x87_));
        }
        if (restoreMxcsr_) _mm_setcsr(mxcsr_);  // the host's flags too
    }

  private:
    unsigned mxcsr_ = 0;
    unsigned short x87_ = 0;
    bool restoreMxcsr_ = false;
    bool restoreX87_ = false;
#else
    FpEnvGuard() noexcept : round_(std::fegetround()) {
        if (round_ != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    }
    ~FpEnvGuard() {
        if (round_ != FE_TONEAREST) std::fesetround(round_);
    }

  private:
    int round_;
#endif

  public:
    FpEnvGuard(const FpEnvGuard&) = delete;
    FpEnvGuard& operator=(const FpEnvGuard&) = delete;
};

}  // namespace wavekit
