// The three effect pads of a hardware strip (3D, colour, modulation): their mappings from a
// pad position (x in -0.5..0.5, y in 0..1) to parameters, their delay lines and their runs.
#pragma once

#include <cstdint>

#include "engine/dsp/coefs.h"

struct Pad3DParams {
    float gainL, gainR;
    int32_t delayL, delayR;  // samples
    float tapL, tapR;
};
static_assert(sizeof(Pad3DParams) == 24, "Pad3DParams is six words");

struct PadColorParams {
    int32_t delayL, delayR;  // samples
    float tapL, tapR;
};
static_assert(sizeof(PadColorParams) == 16, "PadColorParams is four words");

struct ModDelayParams {
    float dry;
    float wet;
    int32_t baseSlots;
    float feedback;
    float damp;
    float depthSlots;
    float lfoHz;
    float phaseStep;
    int32_t waveform;  // 0 raised cosine, 1 triangle
    float phaseOffset;
    int32_t spare;
};
static_assert(sizeof(ModDelayParams) == 44, "ModDelayParams is eleven words");

// Engine state of one hardware strip: the 3D-pad tap line and the modulated-delay line.
struct PadLines {
    // 3D pad taps (current values ramp toward the parameter set's).
    float gainL, gainR;
    int32_t delayL, delayR;
    float tapL, tapR;
    int32_t writePos;
    float step[4];  // increments of gainL, gainR, tapL, tapR during a ramp
    float feed;     // smoothed mono feed s
    int32_t length; // samples
    float* line;
    // Modulated delay (4 slots per sample).
    int32_t modLength;  // floats, a multiple of 4
    float* modLine;
    int32_t modWrite;   // slot index
    float phase;        // LFO phase 0..1
    float fb;           // feedback value of the previous sample
    float u, v;         // damped tap states
};

// Engine state of one hardware strip: the colour-pad tap line.
struct ColorLine {
    int32_t delayL, delayR;
    float tapL, tapR;
    int32_t writePos;
    float step[2];  // increments of tapL, tapR during a ramp
    float feed;
    int32_t length;
    float* line;
};

// Mappings (publishing thread). PadColor also writes the strip's three-band equaliser and may
// rewrite the middle and high frequencies of the strip's tone row (freq).
void DSPP_Pad3D(int32_t rate, Pad3DParams* out, float x, float y);
void DSPP_PadColor(int32_t rate, PadColorParams* out, PeakingEq3Coefs* eq, float freq[3],
                   const float q[3], float x, float y);
void DSPP_PadMod(int32_t rate, ModDelayParams* out, float x, float y);

// Line allocation at engine start (zero-filled, positions and states at 0). 0 on success;
// -1 when the tap line, -2 when the modulated line could not be allocated (the engine start
// then fails; runs on a line without buffer leave the audio untouched).
int DSPP_InitPadLines(int32_t rate, PadLines* lines);
int DSPP_InitColorLine(int32_t rate, ColorLine* line);
void DSPP_FreePadLines(PadLines* lines);
void DSPP_FreeColorLine(ColorLine* line);

// Ramp of one buffer: newSet = a parameter set was taken at this buffer; rampLeft = samples
// of the running ramp left at its start; rampInverse = 1 / ramp length.
struct PadRamp {
    int32_t newSet;
    int32_t rampLeft;
    float rampInverse;
};

// Tap runs on a strip's pair, in place (colour first, then 3D).
void ENGINE_ColorTaps(float* left, float* right, int n, const PadColorParams* target,
                      ColorLine* line, const PadRamp* ramp);
void ENGINE_Pad3DTaps(float* left, float* right, int n, const Pad3DParams* target,
                      PadLines* lines, const PadRamp* ramp);

// The LFO-modulated delay on a strip's pair, in place.
void ENGINE_ModDelay(float* left, float* right, int n, const ModDelayParams* params,
                     PadLines* lines);

// The two LFO waveforms, 10,004 entries each (0..9,999 used, four trailing zeros).
const float* DSP_LfoTable(int waveform);
