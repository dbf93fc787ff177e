// The multi-tap delay send effect: two 16-second lines fed through an input balance matrix and
// a low-passed feedback path, read by eight taps, each with its own gain, pan and one-pole
// low-pass or high-pass filter.
//
// As with the reverb, the user block (MultiTapParams) is the GUI thread's; the engine thread
// runs only from the MultiTapCoefs of the parameter set it is handed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/dsp/reverb.h"

enum {
    MTDELAY_TAPS = 8,
    MTDELAY_MIN_TAP = 64, // samples
    MTDELAY_TAP_ON = 1,
    MTDELAY_TAP_SOLO = 2,
};

struct MultiTapParams {
    std::int32_t mute; // bit 0: wet and dry both 0
    std::int32_t flags; // bit 0 phase, bit 8 autofit (window only)
    float balance_left;  // -100..100
    float balance_right;
    float dry;
    float wet;
    float predelay;  // seconds
    float timeratio; // 0.5..2
    float currentBPM;
    std::int32_t tapon[MTDELAY_TAPS]; // bit 0 on, bit 1 solo
    float delay[MTDELAY_TAPS];        // seconds
    float gain[MTDELAY_TAPS];         // percent, negative inverts
    float filtergain[MTDELAY_TAPS];   // below 0 low-pass, above 0 high-pass
    float pan[MTDELAY_TAPS];
    float feedback; // percent
    std::int32_t feedbacktype;
    std::int32_t reserved[5];
};
static_assert(sizeof(MultiTapParams) == 56 * 4, "MultiTapParams is 56 words");
static_assert(offsetof(MultiTapParams, tapon) == 36);
static_assert(offsetof(MultiTapParams, feedback) == 196);

struct MultiTapRow {
    std::int32_t delay; // samples
    float a;            // filter coefficient
    float b;            // filter output weight
    float mode;         // 0 low-pass form, 1 high-pass form
    float gainL;
    float gainR;
};

struct MultiTapCoefs {
    float leftToLeft, leftToRight, rightToLeft, rightToRight;
    float feedback;
    std::int32_t feedbackType;
    MultiTapRow tap[MTDELAY_TAPS];
    float wet[2];
    float dry[2];
};
static_assert(sizeof(MultiTapCoefs) == 58 * 4, "MultiTapCoefs is 58 words");

struct MultiTapEffect {
    std::int32_t state;
    MultiTapParams params;
    float meterPeak[2];
    // Run state (engine thread): current, step and target of every ramped value.
    float balCur[4], balStep[4], balTarget[4];
    float wetCur[2], wetStep[2], wetTarget[2];
    float dryCur[2], dryStep[2], dryTarget[2];
    float tapCur[MTDELAY_TAPS][2], tapStep[MTDELAY_TAPS][2], tapTarget[MTDELAY_TAPS][2];
    float feedbackCur, feedbackTarget;
    float fbState[2];
    float lastSum[2];
    float tapState[MTDELAY_TAPS][2];
    SnapshotBuffer2 meterSlots;
    std::int32_t rate;
    std::int32_t block;
    std::int32_t lineLength; // (int)(16 x rate)
    float* work[2];          // wet sums of one block
    EffectLine line[2];
};

MultiTapEffect* MTDELAY_Create();
void MTDELAY_Destroy(MultiTapEffect* effect);
void MTDELAY_DefaultParams(MultiTapParams* params);
// 0; -1 null effect; -2 rate below 44100; -3 above 192000; -4 allocation failed.
std::int32_t MTDELAY_Init(MultiTapEffect* effect, std::int32_t rate, std::int32_t block);
void MTDELAY_FreeLines(MultiTapEffect* effect);
// 0, or -1 when not initialised.
std::int32_t MTDELAY_ComputeParams(MultiTapEffect* effect, MultiTapCoefs* coefs);
// In place on channels 0 and 1 of args->in. 0, or -1 (buffer untouched).
std::int32_t MTDELAY_Process(MultiTapEffect* effect, const EffectRunArgs* args);
std::int32_t MTDELAY_GetMeter(MultiTapEffect* effect, float* out4);
// A zero-filled heap block, null without memory.
void* FXLINE_AllocZeroed(size_t bytes);
