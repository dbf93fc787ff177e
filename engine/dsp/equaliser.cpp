#include "engine/dsp/equaliser.h"

#include <cstring>

#include "engine/dsp/dsp_util.h"

namespace {

// One peaking band over a whole block. Grouping x1 - y1 and b2*x2 + na2*y2 makes a 0 dB band
// (b2 = -na2) an exact identity.
void peakingRun(double b0, double b1, double b2, double na2, float h[4], float* s, int n) {
    double x1 = h[0], x2 = h[1], y1 = h[2], y2 = h[3];
    for (int i = 0; i < n; ++i) {
        double x = s[i];
        double y = b0 * x + b1 * (x1 - y1) + (b2 * x2 + na2 * y2);
        float yf = DSP_FlushTiny((float)y);
        s[i] = yf;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = yf;
    }
    h[0] = (float)x1;
    h[1] = (float)x2;
    h[2] = (float)y1;
    h[3] = (float)y2;
}

typedef DSP_Lane2 Lane2;

inline Lane2 splat(double v) { return DSP_Splat2(v); }
inline Lane2 roundFlush(Lane2 y) { return DSP_RoundFlush2(y); }

}  // namespace

void ENGINE_ToneEq(const PeakingEq3Coefs* k, ToneEqHistory* history, float* samples, int n) {
    for (int b = 0; b < 3; ++b)
        peakingRun(k->b0[b], k->b1[b], k->b2[b], k->na2[b], history->h[b], samples, n);
}

// The eight channels run side by side, one sample of all of them at a time through the
// three bands, so the compiler can vectorise across channels (the recursion of one channel
// leaves nothing to vectorise along time). The results equal a band-by-band run over whole
// channels: each output depends only on earlier samples of the same channel.
void ENGINE_VirtualStripEq(float* const* channels, int frames, const PeakingEq3Coefs* k,
                           VirtualEqState* st) {
    enum { B = 3, C = 8, Q = C / 2 };
    Lane2 x1[B][Q], x2[B][Q], y1[B][Q], y2[B][Q];
    for (int b = 0; b < B; ++b)
        for (int q = 0; q < Q; ++q) {
            x1[b][q] = Lane2{st->x1[2 * q][b], st->x1[2 * q + 1][b]};
            x2[b][q] = Lane2{st->x2[2 * q][b], st->x2[2 * q + 1][b]};
            y1[b][q] = Lane2{st->y1[2 * q][b], st->y1[2 * q + 1][b]};
            y2[b][q] = Lane2{st->y2[2 * q][b], st->y2[2 * q + 1][b]};
        }
    Lane2 b0[B], b1[B], b2[B], na2[B];
    for (int b = 0; b < B; ++b) {
        b0[b] = splat(k->b0[b]);
        b1[b] = splat(k->b1[b]);
        b2[b] = splat(k->b2[b]);
        na2[b] = splat(k->na2[b]);
    }
    float* ch[C];
    for (int c = 0; c < C; ++c) ch[c] = channels[c];

    for (int t = 0; t < frames; ++t) {
        Lane2 v[Q];
        for (int q = 0; q < Q; ++q) v[q] = Lane2{ch[2 * q][t], ch[2 * q + 1][t]};
        for (int b = 0; b < B; ++b) {
            for (int q = 0; q < Q; ++q) {
                Lane2 y = b0[b] * v[q] + b1[b] * (x1[b][q] - y1[b][q]) +
                          (b2[b] * x2[b][q] + na2[b] * y2[b][q]);
                Lane2 yf = roundFlush(y);
                x2[b][q] = x1[b][q];
                x1[b][q] = v[q];
                y2[b][q] = y1[b][q];
                y1[b][q] = yf;
                v[q] = yf;
            }
        }
        for (int q = 0; q < Q; ++q) {
            ch[2 * q][t] = (float)v[q][0];
            ch[2 * q + 1][t] = (float)v[q][1];
        }
    }

    for (int b = 0; b < B; ++b)
        for (int q = 0; q < Q; ++q)
            for (int l = 0; l < 2; ++l) {
                st->x1[2 * q + l][b] = (float)x1[b][q][l];
                st->x2[2 * q + l][b] = (float)x2[b][q][l];
                st->y1[2 * q + l][b] = (float)y1[b][q][l];
                st->y2[2 * q + l][b] = (float)y2[b][q][l];
            }
}

namespace {

typedef double V2 __attribute__((vector_size(16)));
typedef float F2 __attribute__((vector_size(8)));
typedef int FI2 __attribute__((vector_size(8)));
typedef long long M2 __attribute__((vector_size(16)));

}  // namespace

#include "engine/dsp/buseq_run.h"

namespace {

bool cpuHasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    // The compiler's check includes the operating system's support for the wide registers.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

const bool kHasAvx2 = cpuHasAvx2();
int gPath = kHasAvx2 ? DSP_PATH_AVX2 : DSP_PATH_SSE2;

}  // namespace

int DSP_PathAvailable(int path) { return path == DSP_PATH_SSE2 || (path == DSP_PATH_AVX2 && kHasAvx2); }

int DSP_CurrentPath() { return gPath; }

int DSP_SelectPath(int path) {
    const int old = gPath;
    if (DSP_PathAvailable(path)) gPath = path;
    return old;
}

// The bus equaliser is the engine's hot loop (48 biquads per frame and bus). It runs one
// frame of all eight channels at a time through the cells, so every statement works on
// adjacent lanes of one cell ([cell][channel]) in vector registers (two lanes in SSE2, four
// in AVX2). Results equal a cell-by-cell run over whole channels, because each output sample
// depends only on earlier samples; between cells the signal stays in double precision.
void ENGINE_BusEq(float* const* channels, int frames, const BusEqCoefs* k, int busActive,
                  BusEqState* st) {
    if (!k->eqOn || !busActive) {
        if (st->wasOn) std::memset(st, 0, sizeof *st);
        return;
    }
    st->wasOn = 1;
    if (frames <= 0) return;
    if (gPath == DSP_PATH_AVX2)
        ENGINE_BusEqRunAvx2(channels, frames, k, st);
    else
        BusEqRun<V2, F2, FI2, M2, 2, false>::run(channels, frames, k, st);
}
