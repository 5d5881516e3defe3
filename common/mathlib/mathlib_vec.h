// The vector instance of the lane operations of mathlib_kernels.h, for a vector type
// WAVEKIT_VEC_LANES doubles wide (GCC's and clang's vector extensions: the compiler maps them to
// SSE2, AVX2 or SIMD128 after the unit's flags), and the loop of the block forms.
//
// Include inside an anonymous namespace before mathlib_kernels.h, after defining
// WAVEKIT_VEC_LANES.

constexpr int kLanes = WAVEKIT_VEC_LANES;
typedef double VD __attribute__((vector_size(8 * kLanes)));
typedef uint64_t VU __attribute__((vector_size(8 * kLanes)));
using VM = decltype(VD{} < VD{});  // comparison masks (0 or -1 per lane)

inline VU asU(VD x) {
    return reinterpret_cast<VU>(x);
}
inline VD asD(VU u) {
    return reinterpret_cast<VD>(u);
}
inline VD sel(VM m, VD a, VD b) {
    const VU mu = reinterpret_cast<VU>(m);
    return asD((asU(a) & mu) | (asU(b) & ~mu));
}
inline VU selU(VM m, VU a, VU b) {
    const VU mu = reinterpret_cast<VU>(m);
    return (a & mu) | (b & ~mu);
}
inline bool anyLane(VM m) {
#if defined(__AVX__) && WAVEKIT_VEC_LANES == 4
    return _mm256_movemask_pd(reinterpret_cast<__m256d>(m)) != 0;
#elif defined(__SSE2__) && WAVEKIT_VEC_LANES == 2
    return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) != 0;
#elif defined(__wasm_simd128__) && WAVEKIT_VEC_LANES == 2
    return wasm_v128_any_true(reinterpret_cast<v128_t>(m));
#endif
    for (int i = 0; i < kLanes; ++i) {
        if (m[i] != 0) return true;
    }
    return false;
}
inline VD sqrtV(VD v) {
#if defined(__AVX__) && WAVEKIT_VEC_LANES == 4
    return reinterpret_cast<VD>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(v)));
#elif defined(__SSE2__) && WAVEKIT_VEC_LANES == 2
    return reinterpret_cast<VD>(_mm_sqrt_pd(reinterpret_cast<__m128d>(v)));
#elif defined(__wasm_simd128__) && WAVEKIT_VEC_LANES == 2
    return reinterpret_cast<VD>(wasm_f64x2_sqrt(reinterpret_cast<v128_t>(v)));
#else
    for (int i = 0; i < kLanes; ++i) v[i] = __builtin_sqrt(v[i]);
    return v;
#endif
}
template <class V>
inline V splat(double c);
template <>
inline VD splat<VD>(double c) {
    VD v;
    for (int i = 0; i < kLanes; ++i) v[i] = c;
    return v;
}
// Per lane i: out_k[i] = table[stride * j[i] + k]. On 256 bits with rows of 4 or more doubles,
// the first four columns are four row loads and a 4 x 4 transposition; otherwise (and for the
// columns after those) each column is two loads into the halves of a 128-bit register, and two
// such halves on 256 bits: all faster than the gather instructions or lane-by-lane inserts.
template <class... Out>
inline void gatherRows(const double* table, int stride, VU j, Out&... out) {
    constexpr int kOut = sizeof...(Out);
    VD* outs[kOut] = {&out...};
    const double* row[kLanes];
    for (int i = 0; i < kLanes; ++i) row[i] = table + static_cast<uint64_t>(stride) * j[i];
    int k = 0;
#if defined(__AVX__) && WAVEKIT_VEC_LANES == 4
    if (stride >= 4) {
        const __m256d r0 = _mm256_loadu_pd(row[0]);
        const __m256d r1 = _mm256_loadu_pd(row[1]);
        const __m256d r2 = _mm256_loadu_pd(row[2]);
        const __m256d r3 = _mm256_loadu_pd(row[3]);
        const __m256d t0 = _mm256_unpacklo_pd(r0, r1);  // r0[0] r1[0] r0[2] r1[2]
        const __m256d t1 = _mm256_unpackhi_pd(r0, r1);
        const __m256d t2 = _mm256_unpacklo_pd(r2, r3);
        const __m256d t3 = _mm256_unpackhi_pd(r2, r3);
        const __m256d c[4] = {
            _mm256_permute2f128_pd(t0, t2, 0x20), _mm256_permute2f128_pd(t1, t3, 0x20),
            _mm256_permute2f128_pd(t0, t2, 0x31), _mm256_permute2f128_pd(t1, t3, 0x31)};
        for (; k < kOut && k < 4; ++k) *outs[k] = reinterpret_cast<VD>(c[k]);
    }
    for (; k < kOut; ++k) {
        *outs[k] = reinterpret_cast<VD>(_mm256_insertf128_pd(
            _mm256_castpd128_pd256(_mm_loadh_pd(_mm_load_sd(row[0] + k), row[1] + k)),
            _mm_loadh_pd(_mm_load_sd(row[2] + k), row[3] + k), 1));
    }
#elif defined(__SSE2__) && WAVEKIT_VEC_LANES == 2
    for (; k < kOut; ++k) {
        *outs[k] = reinterpret_cast<VD>(_mm_loadh_pd(_mm_load_sd(row[0] + k), row[1] + k));
    }
#elif defined(__wasm_simd128__) && WAVEKIT_VEC_LANES == 2
    // Two columns at a time: a 128-bit load of each row and the two interleavings; a last odd
    // column as a splat load and a lane load.
    for (; k + 2 <= kOut; k += 2) {
        const v128_t r0 = wasm_v128_load(row[0] + k);
        const v128_t r1 = wasm_v128_load(row[1] + k);
        *outs[k] = reinterpret_cast<VD>(wasm_i64x2_shuffle(r0, r1, 0, 2));
        *outs[k + 1] = reinterpret_cast<VD>(wasm_i64x2_shuffle(r0, r1, 1, 3));
    }
    for (; k < kOut; ++k) {
        *outs[k] = reinterpret_cast<VD>(
            wasm_v128_load64_lane(row[1] + k, wasm_v128_load64_splat(row[0] + k), 1));
    }
#else
    for (; k < kOut; ++k) {
        for (int i = 0; i < kLanes; ++i) (*outs[k])[i] = row[i][k];
    }
#endif
}

// Bit i set where lane i of m is set.
inline int laneBits(VM m) {
#if defined(__AVX__) && WAVEKIT_VEC_LANES == 4
    return _mm256_movemask_pd(reinterpret_cast<__m256d>(m));
#elif defined(__SSE2__) && WAVEKIT_VEC_LANES == 2
    return _mm_movemask_pd(reinterpret_cast<__m128d>(m));
#elif defined(__wasm_simd128__) && WAVEKIT_VEC_LANES == 2
    return static_cast<int>(wasm_i64x2_bitmask(reinterpret_cast<v128_t>(m)));
#else
    int bits = 0;
    for (int i = 0; i < kLanes; ++i) bits |= (m[i] != 0) << i;
    return bits;
#endif
}
constexpr int kAllLanes = (1 << kLanes) - 1;

// y[i] = f(x[i]): whole vectors through the fast path, the lanes it does not cover and the last
// n mod kLanes elements through the scalar function. x and y may be the same array. kPairs: two
// vectors per step, unless the kernel is long enough to spill its registers in pairs.
template <bool kPairs = true, class Fast>
inline void unaryBlock(const double* x, double* y, size_t n, Fast fast, double (*scalar)(double)) {
    size_t i = 0;
    // Two vectors at a time: independent work for the processor to overlap. The masks go to
    // integer bits at once (element access would keep them in general registers).
    for (; kPairs && i + 2 * kLanes <= n; i += 2 * kLanes) {
        VD v0, v1;
        std::memcpy(&v0, x + i, sizeof v0);
        std::memcpy(&v1, x + i + kLanes, sizeof v1);
        VM ok0, ok1;
        const VD r0 = fast(v0, ok0);
        const VD r1 = fast(v1, ok1);
        std::memcpy(y + i, &r0, sizeof r0);
        std::memcpy(y + i + kLanes, &r1, sizeof r1);
        const int bits0 = laneBits(ok0), bits1 = laneBits(ok1);
        // The fallback reads its arguments from v0 and v1: y may be x itself.
        if ((bits0 & bits1) != kAllLanes) {
            for (int l = 0; l < kLanes; ++l) {
                if (!((bits0 >> l) & 1)) y[i + l] = scalar(v0[l]);
                if (!((bits1 >> l) & 1)) y[i + kLanes + l] = scalar(v1[l]);
            }
        }
    }
    for (; i + kLanes <= n; i += kLanes) {
        VD v;
        std::memcpy(&v, x + i, sizeof v);
        VM ok;
        const VD r = fast(v, ok);
        const int bits = laneBits(ok);
        std::memcpy(y + i, &r, sizeof r);
        if (bits != kAllLanes) {
            for (int l = 0; l < kLanes; ++l) {
                if (!((bits >> l) & 1)) y[i + l] = scalar(v[l]);
            }
        }
    }
    for (; i < n; ++i) y[i] = scalar(x[i]);
}

// out[i] = f(x[i], y[i]), as unaryBlock. out may be x or y itself.
template <bool kPairs = true, class Fast>
inline void binaryBlock(const double* x, const double* y, double* out, size_t n, Fast fast,
                        double (*scalar)(double, double)) {
    size_t i = 0;
    for (; kPairs && i + 2 * kLanes <= n; i += 2 * kLanes) {
        VD a0, b0, a1, b1;
        std::memcpy(&a0, x + i, sizeof a0);
        std::memcpy(&b0, y + i, sizeof b0);
        std::memcpy(&a1, x + i + kLanes, sizeof a1);
        std::memcpy(&b1, y + i + kLanes, sizeof b1);
        VM ok0, ok1;
        const VD r0 = fast(a0, b0, ok0);
        const VD r1 = fast(a1, b1, ok1);
        const int bits0 = laneBits(ok0), bits1 = laneBits(ok1);
        std::memcpy(out + i, &r0, sizeof r0);
        std::memcpy(out + i + kLanes, &r1, sizeof r1);
        if ((bits0 & bits1) != kAllLanes) {
            for (int l = 0; l < kLanes; ++l) {
                if (!((bits0 >> l) & 1)) out[i + l] = scalar(a0[l], b0[l]);
                if (!((bits1 >> l) & 1)) out[i + kLanes + l] = scalar(a1[l], b1[l]);
            }
        }
    }
    for (; i + kLanes <= n; i += kLanes) {
        VD a, b;
        std::memcpy(&a, x + i, sizeof a);
        std::memcpy(&b, y + i, sizeof b);
        VM ok;
        const VD r = fast(a, b, ok);
        const int bits = laneBits(ok);
        std::memcpy(out + i, &r, sizeof r);
        if (bits != kAllLanes) {
            for (int l = 0; l < kLanes; ++l) {
                if (!((bits >> l) & 1)) out[i + l] = scalar(a[l], b[l]);
            }
        }
    }
    for (; i < n; ++i) out[i] = scalar(x[i], y[i]);
}
