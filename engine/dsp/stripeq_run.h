// The virtual strips' three-band equaliser loop, written once for any vector width. Included
// by the files that build it for one instruction set; everything here has internal linkage.
#pragma once

#include "engine/dsp/coefs.h"
#include "engine/dsp/equaliser.h"

namespace {

// V: L doubles, F: L floats, FI: L 32-bit integers. The eight channels run side by side, one
// frame of all of them at a time through the three bands, so every statement works on
// adjacent channels (the recursion of one channel leaves nothing to vectorise along time).
// The results equal a band-by-band run over whole channels: each output depends only on
// earlier samples of the same channel. Every lane does exactly the scalar operations (no
// contraction into multiply-adds), so a 0 dB band stays an exact identity and every width
// gives the same bits.
template <typename V, typename F, typename FI, int L>
struct StripEqRun {
    enum { B = 3, C = 8, G = C / L };

    // Rounds to float; a float whose exponent field is under 32 becomes 0.
    static inline __attribute__((always_inline)) V roundFlush(V y) {
        const F f = __builtin_convertvector(y, F);
        const FI bits = (FI)f;
        const FI keep = (bits & 0x7fffffff) >= 0x10000000;
        return __builtin_convertvector((F)(bits & keep), V);
    }

    static void run(float* const* channels, int frames, const PeakingEq3Coefs* k, VirtualEqState* st) {
        V x1[B][G], x2[B][G], y1[B][G], y2[B][G];
        for (int b = 0; b < B; ++b)
            for (int g = 0; g < G; ++g)
                for (int l = 0; l < L; ++l) {
                    const int c = g * L + l;
                    x1[b][g][l] = st->x1[c][b];
                    x2[b][g][l] = st->x2[c][b];
                    y1[b][g][l] = st->y1[c][b];
                    y2[b][g][l] = st->y2[c][b];
                }
        V b0[B], b1[B], b2[B], na2[B];
        for (int b = 0; b < B; ++b) {
            b0[b] = V{} + k->b0[b];
            b1[b] = V{} + k->b1[b];
            b2[b] = V{} + k->b2[b];
            na2[b] = V{} + k->na2[b];
        }
        float* ch[C];
        for (int c = 0; c < C; ++c) ch[c] = channels[c];

        for (int t = 0; t < frames; ++t) {
            V v[G];
            for (int g = 0; g < G; ++g)
                for (int l = 0; l < L; ++l) v[g][l] = ch[g * L + l][t];
            for (int b = 0; b < B; ++b) {
                for (int g = 0; g < G; ++g) {
                    const V y = b0[b] * v[g] + b1[b] * (x1[b][g] - y1[b][g]) + (b2[b] * x2[b][g] + na2[b] * y2[b][g]);
                    const V yf = roundFlush(y);
                    x2[b][g] = x1[b][g];
                    x1[b][g] = v[g];
                    y2[b][g] = y1[b][g];
                    y1[b][g] = yf;
                    v[g] = yf;
                }
            }
            for (int g = 0; g < G; ++g)
                for (int l = 0; l < L; ++l) ch[g * L + l][t] = (float)v[g][l];
        }

        for (int b = 0; b < B; ++b)
            for (int g = 0; g < G; ++g)
                for (int l = 0; l < L; ++l) {
                    const int c = g * L + l;
                    st->x1[c][b] = (float)x1[b][g][l];
                    st->x2[c][b] = (float)x2[b][g][l];
                    st->y1[c][b] = (float)y1[b][g][l];
                    st->y2[c][b] = (float)y2[b][g][l];
                }
    }
};

}  // namespace
