// What the audio core uses of the network streams, the published remote state and the client
// interface. The network engine, the state publisher and the client interface build these.
#pragma once

#include <cstddef>
#include <cstdint>

struct MixerParams;
struct AppContext;

enum {
    CVAN_STREAMS = 8,
    REMOTE_FADE_COUNT = 16, // 8 strips, then 8 buses
};

// Network routing, 17 words: the master switch, the source bus 0-7 (A1..A5, B1..B3) of each
// outgoing stream and the destination strip 0-7 of each incoming stream; any other value means
// not routed.
struct CvanRouting {
    std::int32_t masterOn;
    std::int32_t outSourceBus[CVAN_STREAMS];
    std::int32_t inDestStrip[CVAN_STREAMS];
};
static_assert(sizeof(CvanRouting) == 17 * 4);
static_assert(offsetof(CvanRouting, outSourceBus) == 4);
static_assert(offsetof(CvanRouting, inDestStrip) == 36);

// One timed fade run by the remote control; the engine stop sets durationMs to 0, which
// cancels it.
struct TimedFade {
    std::int32_t durationMs;
    std::uint32_t startTick;
    float target;
    float startValue;
};

// Starts network streaming at the engine rate and block: 0; -50 no sockets; -3; -100 no thread.
std::int32_t CVAN_Start(std::int32_t rate, std::int32_t frames);
// Stops both network threads, waits for them and frees the stream rings.
void CVAN_Stop();
// Adds incoming stream 0-7 into channelCount back-to-back engine channels starting at first:
// 0; -1 not started; 1 stream off; -2 rate differs.
std::int32_t CVAN_EngineReadIn(std::int32_t stream, float* first, std::int32_t channelCount,
                               std::int32_t frames, std::int32_t rate);
// Writes eight back-to-back bus channels into outgoing stream 0-7: 0; -1 not started;
// 1 stream off; 2 no usable destination address; -2 rate differs.
std::int32_t CVAN_EngineWriteOut(std::int32_t stream, const float* first, std::int32_t frames, std::int32_t rate);

enum {
    REMOTE_STATE_BYTES = 14992,
};

// The complete state published to client programs; its first word holds its own size.
struct RemoteStateSnapshot {
    std::uint32_t size;
    std::uint8_t body[REMOTE_STATE_BYTES - 4];
};
static_assert(sizeof(RemoteStateSnapshot) == REMOTE_STATE_BYTES);

struct RemoteApi;

// The process-wide snapshot, and the client interface (null when its shared memory could not
// be made).
extern RemoteStateSnapshot g_remoteState;
extern RemoteApi* g_remoteApi;

// Rebuilds every section of the published state and publishes it (after every engine start).
void RSTATE_PublishAll(AppContext* app, void* unused, std::int32_t publish);
// Packs every parameter word of params into the parameter area of snapshot; 0.
std::int32_t REMOTE_BuildParamSnapshot(RemoteStateSnapshot* snapshot, const MixerParams* params);
// Copies the whole snapshot to every attached client (no lock).
void REMOTE_PublishState(RemoteApi* remote);

// The network engine's process-wide start and end (at program start and exit).
std::int32_t CVAN_Init();
std::int32_t CVAN_Cleanup();
