// Karaoke block of virtual input 2 (first pair): side signal plus band-limited L and R.
#pragma once

#include "engine/dsp/coefs.h"

struct KaraokeState {
    float active;          // 1.0 while a mode other than 0 runs
    float hist[2][2][4];   // [channel L/R][0 low-pass, 1 high-pass]{x1, x2, y1, y2}
};

// n samples of the pair in place. Mode 0 leaves the audio alone and clears the histories once.
void ENGINE_Karaoke(float* left, float* right, int n, KaraokeState* state,
                    const KaraokeCoefs* coefs);
