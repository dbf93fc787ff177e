// The reverb send effect: a stereo network of a gliding pre-delay, three early and seven late
// damped combs, four all-pass sections with a low-pass in their loop and a three-band
// equaliser, shaped by one of 30 built-in presets that the user parameters scale and overlay.
//
// The user block (ReverbParams) belongs to the GUI thread: it is edited in place there and
// compiled there into ReverbCoefs inside a parameter set. The engine thread runs the network
// only from the compiled set it is handed (EffectRunArgs::coefs), never from the user block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/snapshot.h"

struct PlanarBufferSet;

enum {
    REVDSP_PRESETS = 30,
    REVDSP_LINE_VALUES = 69,
    REVDSP_EARLY_COMBS = 3,
    REVDSP_LATE_COMBS = 7,
    REVDSP_COMBS = 10,
    REVDSP_ALLPASSES = 4,
    REVDSP_EQ_BANDS = 3,
    REVDSP_STATE_READY = 0x10000001, // bit 28: parameters valid, bit 0: lines ready
    REVDSP_STATE_PARAMS = 0x10000000,
};

// Indices of one line configuration of a preset row.
enum {
    REVP_PREDELAY = 0,
    REVP_COMB_DELAY = 3,  // 10 values: combs 0..2 early, 3..9 late
    REVP_COMB_FEEDBACK = 13,
    REVP_COMB_DAMP = 23,
    REVP_AP_DELAY = 36,
    REVP_AP_GAIN = 40,
    REVP_AP_LOOP = 44,
    REVP_DRY = 48,
    REVP_WET = 49,
    REVP_WET_SCALE = 50,
    REVP_DIRECT = 51,
    REVP_EARLY_CANCEL = 52,
    REVP_DECAY = 53, // and 54
    REVP_CROSS = 64,
};

struct ReverbParams {
    std::int32_t mute; // bit 0: wet output muted
    std::int32_t nuPreset;
    char presetName[32];
    float predelay; // seconds, 0.02..1, added to the preset's as (preset + predelay - 0.02)
    float dry;
    float wet;
    float decay; // comb delay scale
    float EarlyRefAmount; // percent
    std::int32_t reserved1;
    std::int32_t EQmute;
    std::int32_t eqon[3];
    float eqf[3];
    float eqg[3];
    float eqq[3];
    std::int32_t reserved2[15];
};
static_assert(sizeof(ReverbParams) == 44 * 4, "ReverbParams is 44 words");
static_assert(offsetof(ReverbParams, predelay) == 40);
static_assert(offsetof(ReverbParams, EQmute) == 64);
static_assert(offsetof(ReverbParams, eqq) == 104);

struct ReverbPreset {
    char name[28];
    std::int32_t unused;
    float line[2][REVDSP_LINE_VALUES]; // left, right
};
static_assert(sizeof(ReverbPreset) == 32 + 2 * 69 * 4, "ReverbPreset row layout");

extern const ReverbPreset REVDSP_Presets[REVDSP_PRESETS];

// One comb row: delays in samples, then per channel 1 - |damp|, feedback and damp.
struct ReverbCombRow {
    std::int32_t delay[2];
    float undamp[2];
    float feedback[2];
    float damp[2];
};

struct ReverbAllpassRow {
    std::int32_t delay[2];
    float norm[2]; // 1 / (|loop| + 1)
    float gain[2];
    float loop[2];
};

struct ReverbCoefs {
    float wet[2];
    float cross[2];
    std::int32_t predelay[2]; // samples
    ReverbCombRow early[REVDSP_EARLY_COMBS];
    float direct[2];
    ReverbCombRow late[REVDSP_LATE_COMBS];
    float earlyCancel[2];
    ReverbAllpassRow allpass[REVDSP_ALLPASSES];
    float eqB0[3];
    float eqB1[3]; // also -a1
    float eqB2[3];
    float eqNa2[3];
    float dry[2];
};
static_assert(sizeof(ReverbCoefs) == 136 * 4, "ReverbCoefs is 136 words");
static_assert(offsetof(ReverbCoefs, direct) == 6 * 4 + 24 * 4);
static_assert(offsetof(ReverbCoefs, allpass) == 6 * 4 + 24 * 4 + 2 * 4 + 56 * 4 + 2 * 4);

// A circular delay line of count floats, zero-filled.
struct EffectLine {
    std::int32_t count;
    float* start;
    float* end; // start + count
    float* read;
    float* write;
};

// What the engine hands an effect every buffer.
struct EffectRunArgs {
    PlanarBufferSet* in;
    PlanarBufferSet* out; // the same set: the effects work in place
    const void* coefs;    // ReverbCoefs or MultiTapCoefs of the set being played
    std::int32_t newSet;  // 1 in the buffer that starts a ramp to a new set
    std::int32_t meterFlag; // 1 in the buffer in which the engine publishes its levels
    std::int32_t rampLeft;  // ramp samples left at the start of this buffer
    std::int32_t rampLength;
    float rampInverse;
    float meterDecay; // 0.93
};

struct ReverbEffect {
    std::int32_t state;
    ReverbParams params;
    float meterPeak[2];
    // Run state (engine thread).
    float dryCur[2], dryStep[2], dryTarget[2];
    float wetCur[2], wetStep[2], wetTarget[2];
    std::int32_t predelayCounter[2];
    float combState[REVDSP_COMBS][2];
    float allpassState[REVDSP_ALLPASSES][2];
    float eqHistory[2][REVDSP_EQ_BANDS][4]; // x1, x2, y1, y2
    SnapshotBuffer2 meterSlots; // two 16-byte slots {0, 0, peak L, peak R}
    std::int32_t rate;
    std::int32_t block;
    EffectLine predelayLine[2];
    EffectLine earlyLine[REVDSP_EARLY_COMBS][2];
    EffectLine lateLine[REVDSP_LATE_COMBS][2];
    EffectLine allpassLine[REVDSP_ALLPASSES][2];
    float* chain[2];
    float* accum[2];
};

// Makes a reverb object with default parameters and its meter slots; null without memory.
ReverbEffect* REVDSP_Create();
// Frees the lines, the meter slots and the object; null is ignored.
void REVDSP_Destroy(ReverbEffect* effect);
void REVDSP_DefaultParams(ReverbParams* params);

// Sizes the lines for a rate and block (block <= 0: 256). 0; -1 null effect; -2 rate below
// 44100; -3 rate above 192000; -4 a line could not be allocated. The effect stays inert
// (state 0) on any failure.
std::int32_t REVDSP_Init(ReverbEffect* effect, std::int32_t rate, std::int32_t block);
void REVDSP_FreeLines(ReverbEffect* effect);
// 0; -1 null line; -2 out of memory.
std::int32_t FXLINE_Init(EffectLine* line, std::int32_t count);
void FXLINE_Free(EffectLine* line);

// Copies the chosen row (index clamped to 0..29) with the user's overlays; refreshes the
// preset name in params.
void REVDSP_LoadPreset(ReverbParams* params, ReverbPreset* out);
// Compiles the effect's user block into coefs (GUI thread). 0, or -1 when not initialised.
std::int32_t REVDSP_ComputeParams(ReverbEffect* effect, ReverbCoefs* coefs);
// Replaces channels 0 and 1 of args->in with the reverb's output. 0, or -1 when not
// initialised, without coefficients or with fewer than two channels (buffer untouched).
std::int32_t REVDSP_Process(ReverbEffect* effect, const EffectRunArgs* args);
// Newest meter record {0, 0, peak L, peak R}. 0; -1 not initialised; -2 null out; -3 no slots.
std::int32_t REVDSP_GetMeter(ReverbEffect* effect, float* out4);
// Decay time estimate (seconds): the slowest comb's time to fall by 40 dB plus one pass.
float REVDSP_GetDecayTime(ReverbEffect* effect);
// The decay factor that gives a decay time with the current preset, clamped to 0.5..2.
float REVDSP_TimeToScale(ReverbEffect* effect, float seconds);

// Meter publication shared by both send effects: writes {0, 0, peak L, peak R} into a free
// slot and restarts the peaks at decay x the published values; keeps accumulating when both
// slots are taken.
void FXMETER_Publish(SnapshotBuffer2* slots, float* peak, float decay);
std::int32_t FXMETER_Read(SnapshotBuffer2* slots, float* out4);
// Resets the slots for a new run: slot 0 zeroed and held, slot 1 the next to be written.
void FXMETER_Reset(SnapshotBuffer2* slots);
