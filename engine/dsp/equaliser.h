// Cascaded biquad runs: the three-band equaliser of the strips and the bus equaliser.
#pragma once

#include <cstdint>

#include "engine/dsp/coefs.h"

// Virtual strip equaliser histories, [channel][band].
struct VirtualEqState {
    float x1[8][3];
    float x2[8][3];
    float y1[8][3];
    float y2[8][3];
};

// Bus equaliser histories, [cell][channel], and whether they hold a running filter.
struct BusEqState {
    float x1[BUSEQ_CELLS][BUSEQ_CHANNELS];
    float y1[BUSEQ_CELLS][BUSEQ_CHANNELS];
    float x2[BUSEQ_CELLS][BUSEQ_CHANNELS];
    float y2[BUSEQ_CELLS][BUSEQ_CHANNELS];
    int32_t wasOn;
};

// Histories of one channel's three bands: {x1, x2, y1, y2} per band.
struct ToneEqHistory {
    float h[3][4];
};

// Three peaking bands in series over one channel, in place.
void ENGINE_ToneEq(const PeakingEq3Coefs* coefs, ToneEqHistory* history, float* samples, int n);

// The eight channels of a virtual strip (channels[0..7]), each through its three bands.
void ENGINE_VirtualStripEq(float* const* channels, int frames, const PeakingEq3Coefs* coefs,
                           VirtualEqState* state);

// The eight channels of a bus (channels[0..7]) through their six cells. When the bus's EQ is
// off or the bus is inactive this buffer the audio is untouched and the histories are
// cleared once.
void ENGINE_BusEq(float* const* channels, int frames, const BusEqCoefs* coefs, int busActive,
                  BusEqState* state);
