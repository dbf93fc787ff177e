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

void ENGINE_VirtualStripEq(float* const* channels, int frames, const PeakingEq3Coefs* k,
                           VirtualEqState* st) {
    for (int c = 0; c < 8; ++c) {
        for (int b = 0; b < 3; ++b) {
            float h[4] = {st->x1[c][b], st->x2[c][b], st->y1[c][b], st->y2[c][b]};
            peakingRun(k->b0[b], k->b1[b], k->b2[b], k->na2[b], h, channels[c], frames);
            st->x1[c][b] = h[0];
            st->x2[c][b] = h[1];
            st->y1[c][b] = h[2];
            st->y2[c][b] = h[3];
        }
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
