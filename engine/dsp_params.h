// One compiled parameter set: everything the engine thread needs from the mixer parameters,
// computed ahead on the thread that made a change. Linear gains instead of dB, engine mode
// codes instead of stored values, coefficients instead of frequencies and amounts, with the
// solo and mute rules already applied. The per-buffer mix only multiplies, ramps and filters.
#pragma once

#include <cstdint>

#include "engine/dsp/coefs.h"
#include "engine/dsp/limiter.h"
#include "engine/dsp/multitap.h"
#include "engine/dsp/pads.h"
#include "engine/dsp/reverb.h"

enum {
    DSPP_BUS_SOURCES = 9, // strips 1-8, then the tape deck
    DSPP_TAPE_SOURCE = 8,
};

// busSends (and the engine's ramp state of those gains) keep their eight arrays in this
// internal bus order: A1, B1, A2, A3, B2, A4, A5, B3. Every other per-bus array of the set
// uses A1..A5, B1..B3.
enum DsppInternalBus : std::int32_t {
    DSPP_IB_A1 = 0, DSPP_IB_B1, DSPP_IB_A2, DSPP_IB_A3, DSPP_IB_B2, DSPP_IB_A4, DSPP_IB_A5, DSPP_IB_B3,
};

// Bus (A1..A5, B1..B3) of each internal index, and the internal index of each bus.
extern const std::int32_t DSPP_InternalToBus[8];
extern const std::int32_t DSPP_BusToInternal[8];

// compositeMode values.
enum : std::int32_t {
    DSPP_COMPOSITE_OFF = 0,      // no bus is in composite mode
    DSPP_COMPOSITE_PREFADER = 1,
    DSPP_COMPOSITE_POSTFADER = 2,
};

// busOption values.
enum : std::int32_t {
    DSPP_BUSOPT_NONE = 0,
    DSPP_BUSOPT_MONO = 1,
    DSPP_BUSOPT_SWAP = 2,
};

struct DspParamSet {
    float busSends[8][DSPP_BUS_SOURCES]; // internal bus order
    BusEqCoefs busEq[8];                 // A1..A5, B1..B3
    ModDelayParams modPad[5];
    std::uint8_t insertEnable[34];
    std::int32_t compositeSource[8];
    float compositeTapGain[34];
    std::int32_t compositeMode;
    std::int32_t insertAfterStrips;
    std::int32_t reverbOn;
    std::int32_t delayOn;
    float sendReverb[5];
    float sendDelay[5];
    float sendFx1[5];
    float sendFx2[5];
    float returnReverb[8];
    float returnDelay[8];
    float returnFx1[8];
    float returnFx2[8];
    ReverbCoefs reverbSet;
    MultiTapCoefs delaySet;
    float monoIntoLeft[5];
    float monoIntoRight[5];
    float virtualPan[3][8];
    Pad3DParams pad3d[5];
    PadColorParams padColorDelay[5];
    KaraokeCoefs karaokeSet;
    PeakingEq3Coefs toneEq[8];
    StripLimiterParams limiter[8];
    GateCoefs gate[5];
    CompressorCoefs compressor[5];
    std::int32_t busMode[8];   // engine mode code 0-11
    std::int32_t busOption[8]; // DSPP_BUSOPT_*
};

struct MixEngine;
struct MixerParams;

// What the compiler reads and the engine words it writes besides the set. The engine context
// fills one of these from its own fields; tests can point it at their own records.
struct DsppSource {
    std::int32_t rate;
    const MixerParams* params;
    float* toneFreq[8];       // per strip: the three-band equaliser's frequencies (the colour pad
    const float* toneQ[8];    // may rewrite those of a hardware strip) and Q values
    std::int32_t* busGainOn;     // 8, A1..A5, B1..B3: 1 when the bus gain is not 0
    float* stripGain;            // 8: fader gain of each strip
    std::int32_t* stripSilenced; // 8: muted or silenced by another strip's solo
};

// Top of every level's range and the equaliser gains' range (-12..12 dB); the compiler holds
// every value inside, so no setting reaches the outputs as inf or NaN.
constexpr float DSPP_MAX_LEVEL_DB = 12.0f;
constexpr float DSPP_MAX_EQ_DB = 12.0f;

// Linear gain of a level in dB: 10^(dB/20) in double, stored as float; 0 at -60 dB or below
// (and for NaN), 10^(12/20) at 12 dB or above.
float DSPP_DbToGain(float db);

// The compiler steps on a source; each writes its part of set.
void DSPP_ComputeMixFrom(const DsppSource* src, DspParamSet* set);
void DSPP_ComputeStripsFrom(const DsppSource* src, DspParamSet* set);
void DSPP_ComputePatchFrom(const DsppSource* src, DspParamSet* set);
// Every step in order: mix, strips, karaoke, patch; 0.
std::int32_t DSPP_ComputeFrom(const DsppSource* src, DspParamSet* set);

// The same on the engine context (its copy of the parameters, its tone rows and its shared
// words); 0. These run on whatever thread calls them, take no lock and never fail.
std::int32_t DSPP_Compute(MixEngine* engine, DspParamSet* set);
void DSPP_ComputeMix(MixEngine* engine, DspParamSet* set);
void DSPP_ComputeStrips(MixEngine* engine, DspParamSet* set);
void DSPP_ComputePatch(MixEngine* engine, DspParamSet* set);

struct SnapshotBuffer3;

// Hand-off of compiled sets from the publishing thread to the engine thread (three slots).
//
// The single entry every parameter change ends with: copies params into the engine's copy,
// publishes a new set when the engine runs, and republishes the remote state; 0.
std::int32_t DSPP_OnParamsChanged(MixEngine* engine, const MixerParams* params);
// Writer side: compiles the engine's copy into a free slot and publishes it. Does nothing when
// the slots are missing.
void DSPP_Publish(MixEngine* engine);
// Reader side (engine thread, only between ramps): moves to the next slot when it holds a
// published set, releasing the one it leaves, and returns the set to play; null when the
// slots are missing. With two sets pending the older one comes first.
const DspParamSet* DSPP_TakeNextSet(SnapshotBuffer3* slots);
