// The bus equaliser's sample loop, written once for any vector width. Included by the files
// that build it for one instruction set; everything here has internal linkage, so code built
// for a wider set never stands in for the plain build elsewhere in the program.
#pragma once

#include <cstring>

#include "engine/dsp/coefs.h"
#include "engine/dsp/equaliser.h"

namespace {

// V: L doubles, F: L floats, FI: L 32-bit integers, M: L 64-bit integers. Fused: the products are meant to be
// contracted into multiply-adds (the file is built for a set that has them).
template <typename V, typename F, typename FI, typename M, int L, bool Fused>
struct BusEqRun {
    enum { J = BUSEQ_CELLS, C = BUSEQ_CHANNELS, G = C / L, P = J * G };

    struct Work {
        V b0[P], b1[P], b2[P], a1[P], a2[P];
        V x[P][2], y[P][2];  // histories; which slot holds the newest alternates every frame
    };

    static V load(const double* p) {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(double* p, V v) { std::memcpy(p, &v, sizeof v); }

    // One frame of the cells in on[g] (bit j: cell j runs on channel group g). New is the
    // history slot that receives this frame's values; the other slot holds x1/y1 on entry.
    // Groups with write[g] == 0 have no active cell: their samples are left as they are. The
    // groups are independent chains the processor overlaps.
    template <int New>
    static inline __attribute__((always_inline)) void frame(Work& w, const unsigned* on, const unsigned* write,
                                                            float* const* ch, int t) {
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            if (!on[g]) continue;
            V v;
            for (int l = 0; l < L; ++l) v[l] = ch[g * L + l][t];
#pragma GCC unroll 6
            for (int j = 0; j < J; ++j) {
                if (!(on[g] & (1u << j))) continue;
                const int p = j * G + g;
                const V x1 = w.x[p][1 - New], x2 = w.x[p][New];
                const V y1 = w.y[p][1 - New], y2 = w.y[p][New];
                V y;
                if (Fused)  // the recursion waits on two multiply-adds only
                    y = w.b0[p] * v + (w.a1[p] * y1 + (w.b1[p] * x1 + (w.b2[p] * x2 + w.a2[p] * y2)));
                else
                    y = w.b0[p] * v + (w.b1[p] * x1 + w.a1[p] * y1) + (w.b2[p] * x2 + w.a2[p] * y2);
                w.x[p][New] = v;
                w.y[p][New] = y;
                v = y;
            }
            // Stored as float; a float whose exponent field is under 32 becomes 0.
            const F f = __builtin_convertvector(v, F);
            const FI bits = (FI)f;
            const FI keep = (bits & 0x7fffffff) >= 0x10000000;
            const F out = (F)(bits & keep);
            if (write[g])
                for (int l = 0; l < L; ++l) ch[g * L + l][t] = out[l];
        }
    }

    static M absMask() {
        M m;
        for (int l = 0; l < L; ++l) m[l] = 0x7fffffffffffffffLL;
        return m;
    }

    // Swaps the history slots so that slot 0 holds x1/y1 again.
    static void flip(Work& w) {
        for (int p = 0; p < P; ++p) {
            V t = w.x[p][0];
            w.x[p][0] = w.x[p][1];
            w.x[p][1] = t;
            t = w.y[p][0];
            w.y[p][0] = w.y[p][1];
            w.y[p][1] = t;
        }
    }

    static void run(float* const* ch, int frames, const BusEqCoefs* k, BusEqState* st) {
        Work w;
        unsigned all[G], active[G], na = 0;
        for (int g = 0; g < G; ++g) all[g] = (1u << J) - 1, active[g] = 0;
        for (int j = 0; j < J; ++j)
            for (int g = 0; g < G; ++g) {
                const int p = j * G + g, c = g * L;
                if (k->activeCells & (1u << (2 * j + c / 4))) active[g] |= 1u << j, ++na;
                w.b0[p] = load(&k->b0[j][c]);
                w.b1[p] = load(&k->b1[j][c]);
                w.b2[p] = load(&k->b2[j][c]);
                w.a1[p] = load(&k->na1[j][c]);
                w.a2[p] = load(&k->na2[j][c]);
                w.x[p][0] = load(&st->x1[j][c]);
                w.x[p][1] = load(&st->x2[j][c]);
                w.y[p][0] = load(&st->y1[j][c]);
                w.y[p][1] = load(&st->y2[j][c]);
            }
        // Flat cells are skipped, except over the last two frames, which run every cell so
        // that a flat cell's histories hold its last inputs exactly as if it had run all along
        // (its output is its input). A cell that turns active later starts from the same
        // histories either way.
        const int tail = frames < 2 ? frames : 2;
        const int body = frames - tail;
        int t = 0;
        if (na > 0) {
            for (; t + 1 < body; t += 2) {
                frame<1>(w, active, active, ch, t);
                frame<0>(w, active, active, ch, t + 1);
            }
            if (t < body) {
                frame<1>(w, active, active, ch, t);
                flip(w);
            }
        }
        t = body;
        if (tail == 2) {
            frame<1>(w, all, active, ch, t);
            frame<0>(w, all, active, ch, t + 1);
        } else if (tail == 1) {
            frame<1>(w, all, active, ch, t);
            flip(w);
        }
        // Histories under 2^-95 are dropped at the end of the buffer, so a silent tail comes to
        // rest at exactly 0 and never reaches denormal range.
        const V tiny = V{} + 0x1p-95;
        for (int j = 0; j < J; ++j)
            for (int g = 0; g < G; ++g) {
                const int p = j * G + g, c = g * L;
                V* h[4] = {&w.x[p][0], &w.x[p][1], &w.y[p][0], &w.y[p][1]};
                for (V* q : h) {
                    const V mag = (V)((M)*q & absMask());
                    *q = (V)((M)*q & ~(M)(mag < tiny));
                }
                store(&st->x1[j][c], w.x[p][0]);
                store(&st->x2[j][c], w.x[p][1]);
                store(&st->y1[j][c], w.y[p][0]);
                store(&st->y2[j][c], w.y[p][1]);
            }
    }
};

}  // namespace
