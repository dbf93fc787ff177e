// The mixing engine's context: the engine's copy of the parameters, the parameter-set
// hand-off, every piece of run-time DSP state, the level hand-off and the work buffers.
// The GUI thread creates, starts, stops and frees it; between a start and a stop the engine
// thread runs ENGINE_ProcessBuffer once per buffer.
#pragma once

#include <atomic>
#include <cstdint>

#include "devices/planar_buffers.h"
#include "engine/dsp_params.h"
#include "engine/tape_player.h"
#include "engine/dsp/dynamics.h"
#include "engine/dsp/equaliser.h"
#include "engine/dsp/karaoke.h"
#include "engine/dsp/limiter.h"
#include "engine/dsp/multitap.h"
#include "engine/dsp/pads.h"
#include "engine/dsp/reverb.h"
#include "engine/mixer_params.h"
#include "foundation/snapshot.h"

enum {
    ENGINE_IO_CHANNELS = 102,
    ENGINE_FIRST_BUS_CHANNEL = 34, // bus b (A1..A5, B1..B3) is channels 34 + 8b .. 41 + 8b
    ENGINE_BUS_CHANNEL_COUNT = 64,
    ENGINE_FX1_CHANNEL = 98, // external effect 1 left/right: return on entry, send on return
    ENGINE_FX2_CHANNEL = 100,
    ENGINE_WARMUP_BUFFERS = 40,
    ENGINE_MAX_BOARD_FRAMES = 2048,
    ENGINE_RAMP_MIN_SAMPLES = 1024,
    ENGINE_PEAK_ENTRIES = 98, // 34 inputs, then 64 bus channels
};

// Levels for the meters and the remote level record: 212 32-bit values. The engine thread
// owns everything but the last 16 words, which the parameter compiler writes.
struct EngineLevels {
    float inputHeld[34]; // held peak: at each publication max(previous x 0.93, peak now)
    float inputPeak[34]; // peak in the buffer of the publication
    float busHeld[64];
    float busPeak[64];
    float stripGain[8];            // fader gain of each strip (linear)
    std::int32_t stripSilenced[8]; // muted, or silenced by another strip's solo
};
static_assert(sizeof(EngineLevels) == 212 * 4, "EngineLevels is 212 words");

// The words the compiler writes while the engine thread may read them (busGainOn,
// levels.stripGain, levels.stripSilenced) go through these on both sides, so that each is one
// atomic word (a buffer that sees a mix of old and new values is fine).
static_assert(std::atomic_ref<std::int32_t>::is_always_lock_free, "shared engine words take no lock");
static_assert(std::atomic_ref<float>::is_always_lock_free, "shared engine words take no lock");
inline void ENGINE_StoreShared(std::int32_t* word, std::int32_t value)
{
    std::atomic_ref<std::int32_t>(*word).store(value, std::memory_order_release);
}
inline void ENGINE_StoreShared(float* word, float value)
{
    std::atomic_ref<float>(*word).store(value, std::memory_order_release);
}
inline std::int32_t ENGINE_LoadShared(std::int32_t* word)
{
    return std::atomic_ref<std::int32_t>(*word).load(std::memory_order_acquire);
}
inline float ENGINE_LoadShared(float* word)
{
    return std::atomic_ref<float>(*word).load(std::memory_order_acquire);
}

// Gains of strips 1-8 (entries 0-7) and the tape deck (entry 8) into one bus, now playing.
struct BusGainRamp {
    float current[9];
    float step[9];
};

struct GainRamp5 {
    float current[5];
    float step[5];
};

struct GainRamp8 {
    float current[8];
    float step[8];
};

// Per strip: the three-band equaliser's frequencies and Q values (read by the compiler) and,
// for hardware strips, the band memories of the left and the right channel.
struct EngineToneRow {
    float freq[3];
    float q[3];
    ToneEqHistory history[2];
};

struct TapePlayer;
struct TapeRecorder;
struct AudioBoard;

struct MixEngine {
    std::int32_t rate;
    std::int32_t block;
    std::int32_t running; // read through ENGINE_LoadShared on the engine thread
    MixerParams params;

    // Run-time state, zeroed by every start. Per-bus gain arrays use the internal bus order
    // A1, B1, A2, A3, B2, A4, A5, B3 (busRamp); every other per-bus array A1..A5, B1..B3.
    BusGainRamp busRamp[8];
    float sendCurrent[4][5]; // reverb, delay, fx1, fx2 sends of hardware strips 1-5
    float sendStep[4][5];
    float returnCurrent[4][8]; // reverb, delay, fx1, fx2 returns per bus
    float returnStep[4][8];
    float tapCurrent[34]; // composite tap gain per input channel
    float tapStep[34];
    LimiterState limiterState[34];
    BusEqState busEqState[8];
    GainRamp5 monoRamp[2]; // into left, into right
    std::int32_t busGainOn[8]; // written by the compiler
    GainRamp8 virtualPanRamp[3];
    PadLines padLines[5];
    ColorLine colorLines[5];
    KaraokeState karaokeState;
    EngineToneRow toneRows[8];
    VirtualEqState virtualEqState[3];
    GateState gateState[5];
    CompressorState compState[5];

    SnapshotBuffer3 paramSlots;
    std::int32_t rampLength;
    float rampInverse;
    std::int32_t rampLeft;
    std::int32_t warmupCount;
    EngineLevels levels;
    SnapshotBuffer2 levelSlots;
    std::int32_t levelCounter;
    std::int32_t levelPeriod;
    const DspParamSet* currentSet;

    // Later components; null while they do not exist, and the engine runs without them.
    TapePlayer* player;
    TapeRecorder* recorder;
    AudioBoard* patchBoard;
    AudioBoard* mainBoard;
    AudioBoard* inputInsertBoard;
    AudioBoard* busInsertBoard;
    ReverbEffect* reverb;   // made by ENGINE_Init; null only when memory ran out
    MultiTapEffect* delay;
    EffectRunArgs reverbArgs; // handed to the effects every buffer
    EffectRunArgs delayArgs;

    PlanarBufferSet playerOut;     // 8 channels
    PlanarBufferSet compositeTaps; // 8 channels
    PlanarBufferSet reverbSend;    // 2 channels each
    PlanarBufferSet delaySend;
    PlanarBufferSet fx1Send;
    PlanarBufferSet fx2Send;

    std::int32_t busActive[8]; // of the last buffer, A1..A5, B1..B3
    TapePlayerStatus playerStatus; // written by the engine thread each buffer
};

// Zeroes the context, makes the snapshot slots and sets the default parameters; 0.
std::int32_t ENGINE_Init(MixEngine* engine);
// Releases everything ENGINE_Init made (after ENGINE_Stop); 0.
std::int32_t ENGINE_Free(MixEngine* engine);
// Starts for a sample rate and block length, on the GUI thread before the engine thread's
// first buffer. 0; -1 no parameter slots (the engine then runs but every buffer fails);
// -2 no level slots; -3 a rate below 20 Hz or a block below 1 frame; -4 out of memory for the
// delay lines or work buffers. On -2, -3 and -4 the engine is not running.
std::int32_t ENGINE_Start(MixEngine* engine, std::int32_t rate, std::int32_t block);
// Stops after every stream that could call ENGINE_ProcessBuffer is closed; 0.
std::int32_t ENGINE_Stop(MixEngine* engine);
// 1 when a client program is attached to the input insert, bus insert or main board.
std::int32_t ENGINE_AnyCallbackClient(MixEngine* engine);
// Label of the main window's delay section: "no tap", or the count of taps that are on with
// the shortest tap time among them ("2 Tap - 250ms", "1 Tap - 1.5s"). Copies up to 128 bytes
// with the terminator into text when it is not null; 0.
std::int32_t DSPP_MultitapLabel(MixEngine* engine, char* text);
// Mixes one buffer in place: io holds the 34 inputs and the external effect returns and gets
// the 64 bus channels and the external effect sends. 0, or -1 when the engine is not
// running, no parameter set is available or io does not match the engine (frames above the
// block, a channel count other than 102); the channels are then left as they came, except
// that a warm-up buffer without a parameter set has already been cleared.
std::int32_t ENGINE_ProcessBuffer(MixEngine* engine, PlanarBufferSet* io);
