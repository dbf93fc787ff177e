// What the audio core uses of the network streams, the published remote state and the client
// interface. The network engine, the state publisher and the client interface build these.
#pragma once

#include <cstddef>
#include <cstdint>

struct MixerParams;
struct EngineLevels;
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
    REMOTE_NAME_CHARS = 128,
    REMOTE_LABEL_CHARS = 64,
    REMOTE_STRIP_WORDS = 28,
    REMOTE_BUS_WORDS = 198,
};

// A device of the published state: kind 0 none, 1 MME, 3 WDM, 4 kernel streaming, 5 ASIO; the
// rate of the slot's stream request; the name (127 characters and NUL).
struct RemoteDeviceEntry {
    std::int32_t kind;
    std::int32_t rate;
    char16_t name[REMOTE_NAME_CHARS];
};
// The label and the strip's words in published order (flags, dblevel, pads, equaliser gains,
// audibility, layers, sends, dblimit, karaoke), each copied bit for bit.
struct RemoteStripEntry {
    char16_t label[REMOTE_LABEL_CHARS];
    std::uint32_t words[REMOTE_STRIP_WORDS];
};
// The label and the bus record's 198 words in their own order.
struct RemoteBusEntry {
    char16_t label[REMOTE_LABEL_CHARS];
    std::uint32_t words[REMOTE_BUS_WORDS];
    std::uint8_t reserved[8];
};
// A network stream: IP text, name (NUL-padded), port, rate (baud for serial streams).
struct RemoteStreamEntry {
    char ip[32];
    char name[16];
    std::int32_t port;
    std::int32_t rate;
    std::uint8_t reserved1[8];
    std::uint8_t channels;
    std::uint8_t format;
    std::uint8_t zero;
    std::uint8_t quality;
    std::uint8_t route;            // destination strip (incoming) or source bus (outgoing), 0-based
    std::uint8_t on;
    std::uint8_t reserved2[2];
};

// The complete state published to client programs; its first word holds its own size.
// Reserved bytes are never written.
struct RemoteStateSnapshot {
    std::uint32_t size;
    std::int32_t BufferingMME;
    std::int32_t BufferingWDM;
    std::int32_t BufferingKS;
    std::int32_t preferredSR;
    std::int32_t EngineMode;
    std::int32_t reserved1;
    std::int32_t BufferingASIO;
    std::int32_t SRASIO;
    std::int32_t msDelay[5];       // A1..A5
    std::uint8_t reserved2[12];
    RemoteDeviceEntry inputs[8];   // hardware inputs 1-5; 6-8 reserved
    RemoteDeviceEntry outputs[8];  // A1-A5; 6-8 reserved
    RemoteStripEntry strips[8];
    RemoteBusEntry buses[8];       // A1..A5, B1..B3
    std::uint32_t paramWord;       // the parameter record's word after the bus records
    std::uint32_t tapeRoute;
    std::int32_t recorder[9];      // mode, arm, bit depth, file type, rate, channels, MP3 rate, stop, tape
    float tapeLevel;               // dB
    std::uint8_t reserved3[16];
    std::uint8_t inserts[34];
    std::uint8_t reserved4[30];
    std::uint8_t asioInPatch[10];
    std::uint8_t reserved5[14];
    std::uint8_t asioOutPatch[4][8]; // A2..A5
    std::uint8_t composite[8];
    std::uint32_t patchFlags;
    std::uint32_t effectFlags;     // bit 0 reverb on, bit 1 delay on
    std::uint8_t networkOn;
    std::uint8_t reserved6[3];
    RemoteStreamEntry inStreams[8];
    RemoteStreamEntry outStreams[8];
};
static_assert(sizeof(RemoteDeviceEntry) == 264 && sizeof(RemoteStripEntry) == 240 && sizeof(RemoteBusEntry) == 928);
static_assert(sizeof(RemoteStreamEntry) == 72 && offsetof(RemoteStreamEntry, name) == 32 &&
              offsetof(RemoteStreamEntry, port) == 48 && offsetof(RemoteStreamEntry, rate) == 52 &&
              offsetof(RemoteStreamEntry, channels) == 64 && offsetof(RemoteStreamEntry, format) == 65 &&
              offsetof(RemoteStreamEntry, zero) == 66 && offsetof(RemoteStreamEntry, quality) == 67 &&
              offsetof(RemoteStreamEntry, route) == 68 && offsetof(RemoteStreamEntry, on) == 69);
static_assert(offsetof(RemoteBusEntry, words) == 128 && offsetof(RemoteBusEntry, reserved) == 920);
static_assert(offsetof(RemoteStripEntry, words) == 128);
static_assert(offsetof(RemoteDeviceEntry, rate) == 4 && offsetof(RemoteDeviceEntry, name) == 8);
static_assert(offsetof(RemoteStateSnapshot, BufferingMME) == 4 && offsetof(RemoteStateSnapshot, BufferingWDM) == 8 &&
              offsetof(RemoteStateSnapshot, BufferingKS) == 12 && offsetof(RemoteStateSnapshot, preferredSR) == 16 &&
              offsetof(RemoteStateSnapshot, EngineMode) == 20 && offsetof(RemoteStateSnapshot, reserved1) == 24 &&
              offsetof(RemoteStateSnapshot, BufferingASIO) == 28 && offsetof(RemoteStateSnapshot, SRASIO) == 32 &&
              offsetof(RemoteStateSnapshot, msDelay) == 36 && offsetof(RemoteStateSnapshot, reserved2) == 56);
static_assert(offsetof(RemoteStateSnapshot, inputs) == 68 && offsetof(RemoteStateSnapshot, outputs) == 2180 &&
              offsetof(RemoteStateSnapshot, strips) == 4292 && offsetof(RemoteStateSnapshot, buses) == 6212 &&
              offsetof(RemoteStateSnapshot, paramWord) == 13636 && offsetof(RemoteStateSnapshot, tapeRoute) == 13640 &&
              offsetof(RemoteStateSnapshot, recorder) == 13644 && offsetof(RemoteStateSnapshot, tapeLevel) == 13680 &&
              offsetof(RemoteStateSnapshot, reserved3) == 13684 && offsetof(RemoteStateSnapshot, inserts) == 13700 &&
              offsetof(RemoteStateSnapshot, reserved4) == 13734 && offsetof(RemoteStateSnapshot, asioInPatch) == 13764 &&
              offsetof(RemoteStateSnapshot, reserved5) == 13774 && offsetof(RemoteStateSnapshot, asioOutPatch) == 13788 &&
              offsetof(RemoteStateSnapshot, composite) == 13820 && offsetof(RemoteStateSnapshot, patchFlags) == 13828 &&
              offsetof(RemoteStateSnapshot, effectFlags) == 13832 && offsetof(RemoteStateSnapshot, networkOn) == 13836 &&
              offsetof(RemoteStateSnapshot, reserved6) == 13837 && offsetof(RemoteStateSnapshot, inStreams) == 13840 &&
              offsetof(RemoteStateSnapshot, outStreams) == 14416);
static_assert(sizeof(RemoteStateSnapshot) == REMOTE_STATE_BYTES);

// The meter levels published to client programs, 144 floats.
struct RemoteLevelRecord {
    float inputs[34];    // hardware inputs 1-5 as pairs, then virtual inputs 1-3 x 8
    float zero[30];
    float buses[64];     // A1..A5, B1..B3, eight channels each
    float strips[16];    // the levels' last 16 words (strip gains, silenced flags)
};
static_assert(sizeof(RemoteLevelRecord) == 576 && offsetof(RemoteLevelRecord, buses) == 256 &&
              offsetof(RemoteLevelRecord, strips) == 512);

struct RemoteApi;

// The process-wide snapshot, and the client interface (null when its shared memory could not
// be made).
extern RemoteStateSnapshot g_remoteState;
extern RemoteApi* g_remoteApi;
// Bit i set while client slot i is active, refreshed at every level publication.
extern std::uint32_t g_remoteConnected;

// Fillers of the published state: each writes its part of snapshot (null: the process-wide
// one) and, with publish 1, publishes it when the client interface exists.
// Every section: the engine options, assignments, labels, streams and devices.
void RSTATE_PublishAll(AppContext* app, void* snapshot, std::int32_t publish);
void RSTATE_PublishAssignments(AppContext* app, void* snapshot, std::int32_t publish);
void RSTATE_PublishLabels(AppContext* app, void* snapshot, std::int32_t publish);
void RSTATE_PublishStreams(AppContext* app, void* snapshot, std::int32_t publish);
void RSTATE_PublishDevices(AppContext* app, void* snapshot, std::int32_t publish);
// Packs every parameter word of params into the parameter area of snapshot; 0.
std::int32_t REMOTE_BuildParamSnapshot(RemoteStateSnapshot* snapshot, const MixerParams* params);
// Copies the process-wide snapshot to every active client slot: 0; -1 not a client interface;
// -2 no view.
std::int32_t REMOTE_PublishState(RemoteApi* remote);

// The network engine's process-wide start and end (at program start and exit).
std::int32_t CVAN_Init();
std::int32_t CVAN_Cleanup();
