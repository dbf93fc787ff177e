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

// Bus equaliser histories, [cell][channel], in double precision like the coefficients, and
// whether they hold a running filter.
struct BusEqState {
    double x1[BUSEQ_CELLS][BUSEQ_CHANNELS];
    double y1[BUSEQ_CELLS][BUSEQ_CHANNELS];
    double x2[BUSEQ_CELLS][BUSEQ_CHANNELS];
    double y2[BUSEQ_CELLS][BUSEQ_CHANNELS];
    int32_t wasOn;
};

// Histories of one channel's three bands: {x1, x2, y1, y2} per band.
struct ToneEqHistory {
    float h[3][4];
};

// Three peaking bands in series over one channel, in place.
void ENGINE_ToneEq(const PeakingEq3Coefs* coefs, ToneEqHistory* history, float* samples, int n);

// Where one channel's three-band histories live: band b's x1 is x1[b * stride], and so on
// (ToneEqHistory: stride 4; VirtualEqState: stride 1 from x1[c] etc.).
struct EqHistoryView {
    float* x1;
    float* x2;
    float* y1;
    float* y2;
    int stride;
};
EqHistoryView ENGINE_ToneEqView(ToneEqHistory* h);
EqHistoryView ENGINE_VirtualEqView(VirtualEqState* st, int channel);

// Three-band equalisers of up to 36 channels side by side in vector lanes: channels[c] through
// coefs[c] with the histories hist[c]. The same results as ENGINE_ToneEq on each channel (and
// ENGINE_VirtualStripEq, which does the same per channel).
void ENGINE_StripEqChannels(float* const* channels, int count, int frames, const PeakingEq3Coefs* const* coefs,
                            const EqHistoryView* hist);

// The eight channels of a virtual strip (channels[0..7]), each through its three bands.
void ENGINE_VirtualStripEq(float* const* channels, int frames, const PeakingEq3Coefs* coefs,
                           VirtualEqState* state);

// The eight channels of a bus (channels[0..7]) through their six cells. When the bus's EQ is
// off or the bus is inactive this buffer the audio is untouched and the histories are
// cleared once. Cells that are flat on a group of four channels are skipped there.
void ENGINE_BusEq(float* const* channels, int frames, const BusEqCoefs* coefs, int busActive,
                  BusEqState* state);

// Instruction sets of the filter loops. The widest one the processor offers is chosen once,
// when the program starts.
enum DspPath { DSP_PATH_SSE2 = 0, DSP_PATH_AVX2 = 1 };

// 1 when this processor (and its operating system) runs the path.
int DSP_PathAvailable(int path);
// The path the loops use now.
int DSP_CurrentPath();
// Makes the loops use a path (one that is available; otherwise nothing changes) and returns
// the previous one. For tests that compare the paths: call it only while no engine runs.
int DSP_SelectPath(int path);

// The virtual strips' equaliser loop for the AVX2 path (stripeq_avx2.cpp); same condition.
void ENGINE_VirtualStripEqRunAvx2(float* const* channels, int frames, const PeakingEq3Coefs* coefs,
                                  VirtualEqState* state);

void ENGINE_StripEqChannelsRunAvx2(float* const* channels, int count, int frames,
                                   const PeakingEq3Coefs* const* coefs, const EqHistoryView* hist);

// The bus equaliser's loop for the AVX2 path (equaliser_avx2.cpp); call it only when
// DSP_PathAvailable(DSP_PATH_AVX2).
void ENGINE_BusEqRunAvx2(float* const* channels, int frames, const BusEqCoefs* coefs,
                         BusEqState* state);
