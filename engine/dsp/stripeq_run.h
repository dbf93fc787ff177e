// The virtual strips' three-band equaliser loop, written once for any vector width. Included
// by the files that build it for one instruction set; everything here has internal linkage.
#pragma once

#include <cstdint>

#include "engine/dsp/coefs.h"
#include "engine/dsp/equaliser.h"

namespace {

// V: L doubles. The eight channels run side by side in
// vector lanes, a few frames at a time through the three bands, so every statement works on
// adjacent channels (the recursion of one channel leaves nothing to vectorise along time).
// The results equal a band-by-band run over whole channels: each output depends only on
// earlier samples of the same channel. Every lane does exactly the scalar operations (no
// contraction into multiply-adds), so a 0 dB band stays an exact identity and every width
// gives the same bits.
// Io: moves frames into and out of the lanes (see buseq_run.h). Round: Round::apply(V) rounds every lane to float and back, a float whose exponent field is
// under 32 becoming 0 (the including file writes it with its instruction set's conversions).
// C: channels (a multiple of L); every channel group may have its own coefficients.
template <typename V, typename Round, typename Io, int L, int C = 8>
struct StripEqRun {
    enum { B = 3, G = C / L };

    static inline __attribute__((always_inline)) V roundFlush(V y) { return Round::apply(y); }

    struct Work {
        V b0[B][G], b1[B][G], b2[B][G], na2[B][G];
        V x1[B][G], x2[B][G], y1[B][G], y2[B][G];
    };

    // The working set, aligned by hand: mingw's gcc does not align the stack beyond 16 bytes.
    struct AlignedWork {
        alignas(16) unsigned char raw[sizeof(Work) + 32];
        Work& get() {
            return *reinterpret_cast<Work*>((reinterpret_cast<uintptr_t>(raw) + 31) & ~static_cast<uintptr_t>(31));
        }
    };

    // N frames from t of channel group g through the three bands; each band takes all N
    // frames with its coefficients and histories in registers.
    template <int N>
    static inline __attribute__((always_inline)) void frames(Work& w, float* const* ch, int g, int t) {
        V v[N];
        Io::template load<N>(v, ch, g, t);
        for (int b = 0; b < B; ++b) {
            const V b0 = w.b0[b][g], b1 = w.b1[b][g], b2 = w.b2[b][g], na2 = w.na2[b][g];
            V x1 = w.x1[b][g], x2 = w.x2[b][g], y1 = w.y1[b][g], y2 = w.y2[b][g];
            for (int n = 0; n < N; ++n) {
                const V y = b0 * v[n] + b1 * (x1 - y1) + (b2 * x2 + na2 * y2);
                const V yf = roundFlush(y);
                x2 = x1;
                x1 = v[n];
                y2 = y1;
                y1 = yf;
                v[n] = yf;
            }
            w.x1[b][g] = x1;
            w.x2[b][g] = x2;
            w.y1[b][g] = y1;
            w.y2[b][g] = y2;
        }
        Io::template store<N, false>(v, ch, g, t);  // already float values
    }

    // count frames of the C channels ch[0..C-1] with the coefficients and histories in w.
    static void process(Work& w, float* const* ch, int count) {
        int t = 0;
        for (; t + 4 <= count; t += 4)
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) StripEqRun::frames<4>(w, ch, g, t);
        for (; t < count; ++t)
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) StripEqRun::frames<1>(w, ch, g, t);
    }

    // The eight channels of a virtual strip, all with the same coefficients.
    static void run(float* const* channels, int count, const PeakingEq3Coefs* k, VirtualEqState* st) {
        AlignedWork aw;
        Work& w = aw.get();
        for (int b = 0; b < B; ++b)
            for (int g = 0; g < G; ++g) {
                w.b0[b][g] = V{} + k->b0[b];
                w.b1[b][g] = V{} + k->b1[b];
                w.b2[b][g] = V{} + k->b2[b];
                w.na2[b][g] = V{} + k->na2[b];
                for (int l = 0; l < L; ++l) {
                    const int c = g * L + l;
                    w.x1[b][g][l] = st->x1[c][b];
                    w.x2[b][g][l] = st->x2[c][b];
                    w.y1[b][g][l] = st->y1[c][b];
                    w.y2[b][g][l] = st->y2[c][b];
                }
            }
        float* ch[C];
        for (int c = 0; c < C; ++c) ch[c] = channels[c];
        process(w, ch, count);
        for (int b = 0; b < B; ++b)
            for (int g = 0; g < G; ++g)
                for (int l = 0; l < L; ++l) {
                    const int c = g * L + l;
                    st->x1[c][b] = (float)w.x1[b][g][l];
                    st->x2[c][b] = (float)w.x2[b][g][l];
                    st->y1[c][b] = (float)w.y1[b][g][l];
                    st->y2[c][b] = (float)w.y2[b][g][l];
                }
    }

    // n <= C channels ch[0..n-1], channel c through the bands coefs[c] with the histories
    // hist[c]. Lanes beyond n run on a scratch block and are dropped.
    static void runChannels(float* const* channels, int n, int count, const PeakingEq3Coefs* const* coefs,
                            const EqHistoryView* hist) {
        enum { Chunk = 256 };
        alignas(16) float scratch[Chunk] = {};
        AlignedWork aw;
        Work& w = aw.get();
        for (int c = 0; c < C; ++c) {
            const int g = c / L, l = c % L;
            const bool real = c < n;
            for (int b = 0; b < B; ++b) {
                w.b0[b][g][l] = real ? coefs[c]->b0[b] : 1.0;
                w.b1[b][g][l] = real ? coefs[c]->b1[b] : 0.0;
                w.b2[b][g][l] = real ? coefs[c]->b2[b] : 0.0;
                w.na2[b][g][l] = real ? coefs[c]->na2[b] : 0.0;
                w.x1[b][g][l] = real ? hist[c].x1[b * hist[c].stride] : 0.0;
                w.x2[b][g][l] = real ? hist[c].x2[b * hist[c].stride] : 0.0;
                w.y1[b][g][l] = real ? hist[c].y1[b * hist[c].stride] : 0.0;
                w.y2[b][g][l] = real ? hist[c].y2[b * hist[c].stride] : 0.0;
            }
        }
        for (int t0 = 0; t0 < count; t0 += Chunk) {
            const int m = count - t0 < Chunk ? count - t0 : Chunk;
            float* ch[C];
            for (int c = 0; c < C; ++c) ch[c] = c < n ? channels[c] + t0 : scratch;
            process(w, ch, m);
        }
        for (int c = 0; c < n; ++c) {
            const int g = c / L, l = c % L;
            for (int b = 0; b < B; ++b) {
                hist[c].x1[b * hist[c].stride] = (float)w.x1[b][g][l];
                hist[c].x2[b * hist[c].stride] = (float)w.x2[b][g][l];
                hist[c].y1[b * hist[c].stride] = (float)w.y1[b][g][l];
                hist[c].y2[b * hist[c].stride] = (float)w.y2[b][g][l];
            }
        }
    }
};

}  // namespace
