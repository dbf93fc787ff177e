// The bus equaliser's sample loop, written once for any vector width. Included by the files
// that build it for one instruction set; everything here has internal linkage, so code built
// for a wider set never stands in for the plain build elsewhere in the program.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/dsp/coefs.h"
#include "engine/dsp/equaliser.h"

namespace {

// V: L doubles, M: L 64-bit integers, Io: moves frames into and out of the lanes (LanesIo or
// one written with the instruction set's own shuffles). Fused: the products are meant to be
// contracted into multiply-adds (the file is built for a set that has them).
template <typename V, typename M, typename Io, int L, bool Fused>
struct BusEqRun {
    enum { J = BUSEQ_CELLS, C = BUSEQ_CHANNELS, G = C / L, P = J * G };

    struct Work {
        V b0[P], b1[P], b2[P], a1[P], a2[P];
        V x1[P], x2[P], y1[P], y2[P];
    };

    static V load(const double* p) {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(double* p, V v) { std::memcpy(p, &v, sizeof v); }

    // N frames through one cell (p = cell x G + group), in place in v, with its coefficients
    // and histories held in registers.
    template <int N>
    static inline __attribute__((always_inline)) void cell(Work& w, int p, V* v) {
        const V b0 = w.b0[p], b1 = w.b1[p], b2 = w.b2[p], a1 = w.a1[p], a2 = w.a2[p];
        V x1 = w.x1[p], x2 = w.x2[p], y1 = w.y1[p], y2 = w.y2[p];
        for (int n = 0; n < N; ++n) {
            V y;
            if (Fused)  // the recursion waits on two multiply-adds only
                y = b0 * v[n] + (a1 * y1 + (a2 * y2 + (b1 * x1 + b2 * x2)));
            else
                y = b0 * v[n] + (b1 * x1 + a1 * y1) + (b2 * x2 + a2 * y2);
            x2 = x1;
            x1 = v[n];
            y2 = y1;
            y1 = y;
            v[n] = y;
        }
        w.x1[p] = x1;
        w.x2[p] = x2;
        w.y1[p] = y1;
        w.y2[p] = y2;
    }

    // N frames from t of the cells in on[g] (bit j: cell j runs on channel group g). Each cell
    // takes all N frames while its coefficients and histories are in registers, then hands
    // them to the next cell, so the memory traffic is shared by N frames. Groups with
    // write[g] == 0 have no active cell: their samples are left as they are. The groups are
    // independent chains the processor overlaps.
    template <int N>
    static inline __attribute__((always_inline)) void frames(Work& w, const unsigned* on, const unsigned* write,
                                                             float* const* ch, int t) {
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            if (!on[g]) continue;
            V v[N];
            Io::template load<N>(v, ch, g, t);
#pragma GCC unroll 6
            for (int j = 0; j < J; ++j) {
                if (!(on[g] & (1u << j))) continue;
                cell<N>(w, j * G + g, v);
            }
            if (write[g]) Io::template store<N, true>(v, ch, g, t);
        }
    }

    static M absMask() {
        M m;
        for (int l = 0; l < L; ++l) m[l] = 0x7fffffffffffffffLL;
        return m;
    }

    static void run(float* const* ch, int frames, const BusEqCoefs* k, BusEqState* st) {
        // The working set is aligned by hand: mingw's gcc does not align the stack beyond 16
        // bytes, and 32-byte vectors that straddle cache lines cost twice.
        alignas(16) unsigned char raw[sizeof(Work) + 32];
        Work& w = *reinterpret_cast<Work*>((reinterpret_cast<uintptr_t>(raw) + 31) & ~static_cast<uintptr_t>(31));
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
                w.x1[p] = load(&st->x1[j][c]);
                w.x2[p] = load(&st->x2[j][c]);
                w.y1[p] = load(&st->y1[j][c]);
                w.y2[p] = load(&st->y2[j][c]);
            }
        // Flat cells are skipped, except over the last two frames, which run every cell so
        // that a flat cell's histories hold its last inputs exactly as if it had run all along
        // (its output is its input). A cell that turns active later starts from the same
        // histories either way.
        const int tail = frames < 2 ? frames : 2;
        const int body = frames - tail;
        int t = 0;
        if (na > 0) {
            for (; t + 4 <= body; t += 4) BusEqRun::frames<4>(w, active, active, ch, t);
            for (; t < body; ++t) BusEqRun::frames<1>(w, active, active, ch, t);
        }
        for (t = body; t < frames; ++t) BusEqRun::frames<1>(w, all, active, ch, t);
        // Histories under 2^-95 are dropped at the end of the buffer, so a silent tail comes to
        // rest at exactly 0 and never reaches denormal range.
        const V tiny = V{} + 0x1p-95;
        for (int j = 0; j < J; ++j)
            for (int g = 0; g < G; ++g) {
                const int p = j * G + g, c = g * L;
                V* h[4] = {&w.x1[p], &w.x2[p], &w.y1[p], &w.y2[p]};
                for (V* q : h) {
                    const V mag = (V)((M)*q & absMask());
                    *q = (V)((M)*q & ~(M)(mag < tiny));
                }
                store(&st->x1[j][c], w.x1[p]);
                store(&st->x2[j][c], w.x2[p]);
                store(&st->y1[j][c], w.y1[p]);
                store(&st->y2[j][c], w.y2[p]);
            }
    }
};

}  // namespace
