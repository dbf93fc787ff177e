// Audio boards: named blocks of shared memory through which the engine exchanges audio with
// client programs on the same machine, once per engine buffer, with one named event per
// client slot to wake its client. The engine is the server. The layout below is shared with
// the client programs: every offset, size, flag and name is part of the interface.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t ABOARD_MAGIC = 0xFE25D632u;
inline constexpr int32_t ABOARD_HEADER_BYTES = 544;     // header and the four client records
inline constexpr int32_t ABOARD_CHANNEL_BYTES = 16384;  // 4096 samples, two halves of 2048
inline constexpr int32_t ABOARD_HALF_FRAMES = 2048;
inline constexpr int32_t ABOARD_MAX_SLOTS = 4;
inline constexpr int32_t ABOARD_MAX_CHANNELS = 255;     // more than any board uses
enum : int32_t { ABOARD_FORMAT_FLOAT = 0, ABOARD_FORMAT_INT24 = 1 };

struct AudioBoardHeader {
    uint32_t magic;
    uint32_t channels;        // (inputs << 16) | outputs
    uint32_t format;
    uint32_t strideSamples;   // 4096
    uint32_t inputAreaBytes;  // per client
    uint32_t outputAreaBytes;
    uint32_t rate;
    uint32_t frames;
};

struct AudioBoardClient {
    char name[64];
    uint32_t reserved0;
    uint32_t present;         // client
    uint32_t reserved1;
    uint32_t serverReady;     // server
    uint32_t reserved2;
    uint32_t currentHalf;     // server: the half it writes next
    uint32_t reserved3;
    uint32_t format;          // server
    uint32_t filled[2];       // set by the server, cleared by the client
    uint32_t done[2];         // set by the client, cleared by the server
    uint32_t rate[2];
    uint32_t frames[2];
};

static_assert(sizeof(AudioBoardHeader) == 32);
static_assert(sizeof(AudioBoardClient) == 128);
static_assert(offsetof(AudioBoardClient, present) == 68);
static_assert(offsetof(AudioBoardClient, serverReady) == 76);
static_assert(offsetof(AudioBoardClient, currentHalf) == 84);
static_assert(offsetof(AudioBoardClient, format) == 92);
static_assert(offsetof(AudioBoardClient, filled) == 96);
static_assert(offsetof(AudioBoardClient, done) == 104);
static_assert(offsetof(AudioBoardClient, rate) == 112);
static_assert(offsetof(AudioBoardClient, frames) == 120);
static_assert(32 + 4 * sizeof(AudioBoardClient) == ABOARD_HEADER_BYTES);

// Bytes of a board's mapping.
constexpr int64_t ABOARD_MappingBytes(int32_t slots, int32_t inputs, int32_t outputs)
{
    return ABOARD_HEADER_BYTES + (int64_t)slots * (inputs + outputs) * ABOARD_CHANNEL_BYTES;
}
static_assert(ABOARD_MappingBytes(1, 98, 64) == 2654752);
static_assert(ABOARD_MappingBytes(4, 8, 8) == 1049120);

struct AudioBoard {
    uint32_t magic;           // set last at creation
    void* mapping;
    uint8_t* view;
    const char* subKey;
    int32_t inputs;
    int32_t outputs;
    int32_t format;
    int32_t slots;
    int32_t rate;
    int32_t latency;
    void* events[ABOARD_MAX_SLOTS];
    // Kept on our side at creation: the size of the view we mapped and our own geometry.
    int64_t viewBytes;
    char mappingName[96];
    int32_t created;          // 1 when this server made the mapping
    int32_t half[ABOARD_MAX_SLOTS];  // the half each slot is written next (ours, not the client's)
};

// The seven boards.
struct AudioBoardKind {
    const char* subKey;
    const char* mappingName;
    int32_t inputs;
    int32_t outputs;
    int32_t slots;
    int32_t followsOption;    // 1: format from the application's data type option, else float
};
enum : int32_t {
    ABOARD_VIRTUAL1,
    ABOARD_VIRTUAL2,
    ABOARD_VIRTUAL3,
    ABOARD_PATCH,
    ABOARD_MAIN,
    ABOARD_INPUT_INSERT,
    ABOARD_BUS_INSERT,
    ABOARD_KINDS
};
extern const AudioBoardKind ABOARD_Kinds[ABOARD_KINDS];

// Makes the board (see the failure cases in the source); null when it cannot be used.
AudioBoard* ABOARD_Create(const char* subKey, const char* mappingName, int32_t inputs, int32_t outputs,
                          int32_t format, int32_t slots);
// One of the seven boards, format the application's option for those that follow it.
AudioBoard* ABOARD_CreateKind(int32_t kind, int32_t option);
int32_t ABOARD_Destroy(AudioBoard* board);
// 0 done; -1 null board or bad magic, -2 no view, -3 frames above 2048.
int32_t ABOARD_WriteClients(AudioBoard* board, const float* first, int32_t sourceChannels, int32_t frames,
                            int32_t rate, int32_t firstBoardChannel, int32_t boardChannels, int32_t publish);
// Channels lie back to back, one block of frames floats each, from first on.
int32_t ABOARD_MixFromClients(AudioBoard* board, float* first, int32_t frames, int32_t rate);
int32_t ABOARD_ReadClient(AudioBoard* board, float* first, int32_t destinationChannels, int32_t frames,
                          int32_t rate, const uint8_t* enable);
// The same over channel pointers (the engine's sets need not be one block).
int32_t ABOARD_WriteChannels(AudioBoard* board, const float* const* source, int32_t sourceChannels, int32_t frames,
                             int32_t rate, int32_t firstBoardChannel, int32_t boardChannels, int32_t publish);
int32_t ABOARD_MixChannels(AudioBoard* board, float* const* destination, int32_t frames, int32_t rate);
int32_t ABOARD_ReadChannels(AudioBoard* board, float* const* destination, int32_t destinationChannels,
                            int32_t frames, int32_t rate, const uint8_t* enable);
// 1 when a client marks itself present in any slot.
int32_t ABOARD_AnyClient(const AudioBoard* board);
// The event name of a slot (0-based) into out: "<mapping name>-Event<slot + 1>".
void ABOARD_EventName(const char* mappingName, int32_t slot, char* out, size_t outBytes);

// Sample conversions of the 24-in-32 format; the float side is clamped to [-1, 1] first.
int32_t ABOARD_FloatToInt24(float x);
void ABOARD_CopyInt24(float* destination, const int32_t* source, int32_t count);
void ABOARD_AddInt24(float* destination, const int32_t* source, int32_t count);

// Checks a mapping another party may have made: 0 when its header fits our geometry and the
// view of viewBytes holds every area we touch; else a negative code. Rate and latency read
// from it are range-checked (out of range: ours kept).
int32_t ABOARD_CheckMapping(const uint8_t* view, int64_t viewBytes, int32_t inputs, int32_t outputs, int32_t slots,
                            int32_t* rate, int32_t* latency);

// The virtual-input boards 1-3 (made at program start, kept until its end) go behind the
// engine host's board links; null puts the links back to "not available".
void ABOARD_UseVirtualInputs(AudioBoard* const* boards);
