// Moving frames of planar float channels into and out of vector lanes (one lane per channel)
// for the equaliser loops. Included by the files that build those loops for one instruction
// set; everything here has internal linkage.
#pragma once

namespace {

// V: L doubles, F: L floats, FI: L 32-bit integers; channel group g is channels g*L..g*L+L-1.
template <typename V, typename F, typename FI, int L>
struct LanesIo {
    // Frames t..t+N-1 of group g into v[0..N-1].
    template <int N>
    static inline __attribute__((always_inline)) void load(V* v, float* const* ch, int g, int t) {
        for (int n = 0; n < N; ++n)
            for (int l = 0; l < L; ++l) v[n][l] = ch[g * L + l][t + n];
    }

    // v[0..N-1] back as floats; with Flush, a float whose exponent field is under 32 becomes 0.
    template <int N, bool Flush>
    static inline __attribute__((always_inline)) void store(const V* v, float* const* ch, int g, int t) {
        for (int n = 0; n < N; ++n) {
            F f = __builtin_convertvector(v[n], F);
            if (Flush) {
                const FI bits = (FI)f;
                f = (F)(bits & ((bits & 0x7fffffff) >= 0x10000000));
            }
            for (int l = 0; l < L; ++l) ch[g * L + l][t + n] = f[l];
        }
    }
};

}  // namespace
