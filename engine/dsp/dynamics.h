// Gate and compressor runs of a hardware strip (both channels of the pair together).
#pragma once

#include <cstdint>

#include "engine/dsp/coefs.h"

struct GateState {
    float prevPeak;  // peak of the previous block
    float gain;      // 0..1, starts at 0
    int32_t hold;    // samples of hold left
};

struct CompressorState {
    float env;      // envelope, envelope units
    float smooth;   // smoothed envelope (16 x envelope when steady)
    int32_t counter;
    float gain;     // starts at 1
};

// Level in dB for the gate: -80 below 0.0001, else a 7-bit table log (within 0.07 dB).
float DSP_GateDb(float level);

// One block of n samples on L and R in place.
void ENGINE_StripGate(const GateCoefs* coefs, GateState* state, float* left, float* right, int n);

// n samples on L and R in place; the gain is recomputed every second sample.
void ENGINE_StripCompressor(const CompressorCoefs* coefs, CompressorState* state, float* left,
                            float* right, int n);
