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

}  // namespace

void ENGINE_ToneEq(const PeakingEq3Coefs* k, ToneEqHistory* history, float* samples, int n) {
    for (int b = 0; b < 3; ++b)
        peakingRun(k->b0[b], k->b1[b], k->b2[b], k->na2[b], history->h[b], samples, n);
}

namespace {

typedef double V2 __attribute__((vector_size(16)));
typedef float F2 __attribute__((vector_size(8)));
typedef int FI2 __attribute__((vector_size(8)));
typedef long long M2 __attribute__((vector_size(16)));

struct RoundFlush2 {
    static inline __attribute__((always_inline)) V2 apply(V2 y) { return DSP_RoundFlush2(y); }
};

}  // namespace

#include "engine/dsp/lanes_io.h"
#include "engine/dsp/buseq_run.h"
#include "engine/dsp/stripeq_run.h"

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

void ENGINE_VirtualStripEq(float* const* channels, int frames, const PeakingEq3Coefs* k,
                           VirtualEqState* st) {
    if (gPath == DSP_PATH_AVX2)
        ENGINE_VirtualStripEqRunAvx2(channels, frames, k, st);
    else
        StripEqRun<V2, RoundFlush2, LanesIo<V2, F2, FI2, 2>, 2>::run(channels, frames, k, st);
}

EqHistoryView ENGINE_ToneEqView(ToneEqHistory* h) {
    return EqHistoryView{&h->h[0][0], &h->h[0][1], &h->h[0][2], &h->h[0][3], 4};
}

EqHistoryView ENGINE_VirtualEqView(VirtualEqState* st, int c) {
    return EqHistoryView{&st->x1[c][0], &st->x2[c][0], &st->y1[c][0], &st->y2[c][0], 1};
}

void ENGINE_StripEqChannels(float* const* channels, int count, int frames, const PeakingEq3Coefs* const* coefs,
                            const EqHistoryView* hist) {
    if (count <= 0) return;
    if (count > 36) count = 36;
    if (gPath == DSP_PATH_AVX2)
        ENGINE_StripEqChannelsRunAvx2(channels, count, frames, coefs, hist);
    else
        StripEqRun<V2, RoundFlush2, LanesIo<V2, F2, FI2, 2>, 2, 36>::runChannels(channels, count, frames, coefs, hist);
}

// The bus equaliser is the engine's hot loop (48 biquads per frame and bus). Its channels run
// side by side in vector lanes (two in SSE2, four in AVX2; the [cell][channel] layout keeps a
// cell's channels adjacent), a few frames of a channel group at a time through each cell, in
// double precision from the first cell to the last. Results equal a cell-by-cell run over whole
// channels, because each output sample depends only on earlier samples.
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
        BusEqRun<V2, M2, LanesIo<V2, F2, FI2, 2>, 2, false>::run(channels, frames, k, st);
}
