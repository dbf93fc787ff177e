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

// The eight channels run side by side, one sample of all of them at a time through the
// three bands, so the compiler can vectorise across channels (the recursion of one channel
// leaves nothing to vectorise along time). The results equal a band-by-band run over whole
// channels: each output depends only on earlier samples of the same channel.
void ENGINE_VirtualStripEq(float* const* channels, int frames, const PeakingEq3Coefs* k,
                           VirtualEqState* st) {
    enum { B = 3, C = 8 };
    alignas(64) double x1[B][C], x2[B][C], y1[B][C], y2[B][C];
    for (int b = 0; b < B; ++b)
        for (int c = 0; c < C; ++c) {
            x1[b][c] = st->x1[c][b];
            x2[b][c] = st->x2[c][b];
            y1[b][c] = st->y1[c][b];
            y2[b][c] = st->y2[c][b];
        }
    const double b0[B] = {k->b0[0], k->b0[1], k->b0[2]};
    const double b1[B] = {k->b1[0], k->b1[1], k->b1[2]};
    const double b2[B] = {k->b2[0], k->b2[1], k->b2[2]};
    const double na2[B] = {k->na2[0], k->na2[1], k->na2[2]};
    float* ch[C];
    for (int c = 0; c < C; ++c) ch[c] = channels[c];

    for (int t = 0; t < frames; ++t) {
        alignas(64) double v[C];
        for (int c = 0; c < C; ++c) v[c] = ch[c][t];
        for (int b = 0; b < B; ++b) {
            for (int c = 0; c < C; ++c) {
                double y = b0[b] * v[c] + b1[b] * (x1[b][c] - y1[b][c]) +
                           (b2[b] * x2[b][c] + na2[b] * y2[b][c]);
                double yf = DSP_RoundFlush(y);
                x2[b][c] = x1[b][c];
                x1[b][c] = v[c];
                y2[b][c] = y1[b][c];
                y1[b][c] = yf;
                v[c] = yf;
            }
        }
        for (int c = 0; c < C; ++c) ch[c][t] = (float)v[c];
    }

    for (int b = 0; b < B; ++b)
        for (int c = 0; c < C; ++c) {
            st->x1[c][b] = (float)x1[b][c];
            st->x2[c][b] = (float)x2[b][c];
            st->y1[c][b] = (float)y1[b][c];
            st->y2[c][b] = (float)y2[b][c];
        }
}

// The bus equaliser is the engine's hot loop (48 biquads per frame and bus). It runs one
// sample of all eight channels at a time through the six cells, so every statement of the
// cell loop works on eight adjacent lanes ([cell][channel]) that the compiler turns into
// vector instructions. Coefficients and histories are held as doubles in local arrays for
// the length of the buffer; the histories only ever hold float values, so storing them back
// as floats is exact. Results equal a cell-by-cell run over whole channels, because each
// output sample depends only on earlier samples.
void ENGINE_BusEq(float* const* channels, int frames, const BusEqCoefs* k, int busActive,
                  BusEqState* st) {
    if (!k->eqOn || !busActive) {
        if (st->wasOn) std::memset(st, 0, sizeof *st);
        return;
    }
    st->wasOn = 1;

    enum { J = BUSEQ_CELLS, C = BUSEQ_CHANNELS };
    alignas(64) double b0[J][C], b1[J][C], b2[J][C], a1[J][C], a2[J][C];
    alignas(64) double x1[J][C], x2[J][C], y1[J][C], y2[J][C];
    for (int j = 0; j < J; ++j) {
        for (int c = 0; c < C; ++c) {
            b0[j][c] = k->b0[j][c];
            b1[j][c] = k->b1[j][c];
            b2[j][c] = k->b2[j][c];
            a1[j][c] = k->na1[j][c];
            a2[j][c] = k->na2[j][c];
            x1[j][c] = st->x1[j][c];
            x2[j][c] = st->x2[j][c];
            y1[j][c] = st->y1[j][c];
            y2[j][c] = st->y2[j][c];
        }
    }
    float* ch[C];
    for (int c = 0; c < C; ++c) ch[c] = channels[c];

    for (int t = 0; t < frames; ++t) {
        alignas(64) double v[C];
        for (int c = 0; c < C; ++c) v[c] = ch[c][t];
        for (int j = 0; j < J; ++j) {
            for (int c = 0; c < C; ++c) {
                // (b1*x1 + na1*y1) and (b2*x2 + na2*y2) cancel exactly in a flat cell.
                double y = b0[j][c] * v[c] + (b1[j][c] * x1[j][c] + a1[j][c] * y1[j][c]) +
                           (b2[j][c] * x2[j][c] + a2[j][c] * y2[j][c]);
                double yf = DSP_RoundFlush(y);
                x2[j][c] = x1[j][c];
                x1[j][c] = v[c];
                y2[j][c] = y1[j][c];
                y1[j][c] = yf;
                v[c] = yf;
            }
        }
        for (int c = 0; c < C; ++c) ch[c][t] = (float)v[c];
    }

    for (int j = 0; j < J; ++j) {
        for (int c = 0; c < C; ++c) {
            st->x1[j][c] = (float)x1[j][c];
            st->x2[j][c] = (float)x2[j][c];
            st->y1[j][c] = (float)y1[j][c];
            st->y2[j][c] = (float)y2[j][c];
        }
    }
}
