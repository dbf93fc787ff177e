/*
 * Replaces each channel with the side signal plus the scaled sum of a low-pass and a high-pass,
 * sample by sample. Both filters read the same input, so they run in parallel, each with its own
 * history per channel.
 */
#include "engine/dsp/karaoke.h"

#include <cstring>

#include "engine/dsp/dsp_util.h"

void ENGINE_Karaoke(float* left, float* right, int n, KaraokeState* st, const KaraokeCoefs* k) {
    if (k->na1[2] == 0.0) {
        if (st->active != 0.0f) {
            std::memset(st->hist, 0, sizeof st->hist);
            st->active = 0.0f;
        }
        return;
    }
    st->active = 1.0f;
    const double sideGain = k->b0[2], bandGain = k->b1[2];
    float* io[2] = {left, right};
    for (int i = 0; i < n; ++i) {
        // Taken before the channel loop, which overwrites left[i] while the right channel still
        // needs the original difference.
        double side = ((double)left[i] - (double)right[i]) * sideGain;
        for (int c = 0; c < 2; ++c) {
            double x = io[c][i];
            double sum = 0.0;
            for (int f = 0; f < 2; ++f) {
                float* h = st->hist[c][f];
                double y = k->b0[f] * (x + h[1]) + k->b1[f] * h[0] + k->na1[f] * h[2] +
                           k->na2[f] * h[3];
                float yf = DSP_FlushTiny((float)y);
                h[1] = h[0];
                h[0] = (float)x;
                h[3] = h[2];
                h[2] = yf;
                sum += yf;
            }
            io[c][i] = (float)(sum * bandGain + side);
        }
    }
}
