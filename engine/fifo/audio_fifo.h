// Single-producer, single-consumer sample ring between two clocks, with sample-format and
// sample-rate conversion on its interleaved side.
//
// Float FIFOs hold float32 samples at full scale 1.0; fixed-point FIFOs (the virtual devices'
// shared rings) hold int32 samples with 18 fractional bits. The header layout is shared with
// the virtual-device driver, so every offset below is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/planar_buffers.h"

constexpr int kFifoMaxChannels = 8;
constexpr int kFifoMinLength = 48;
constexpr int32_t kFifoHeaderBytes = 240;

// AFIFO_ReadPlanar: add into the set instead of copying.
constexpr int32_t kFifoReadAdd = 0x100000;
// AFIFO_ReadPlanar, AFIFO_Read: read even while the ring is refilling.
constexpr int32_t kFifoIgnoreRefill = 0x1000000;
// AFIFO_Read: clear the caller's buffer when the read fails.
constexpr int32_t kFifoClearOnFail = 1;

struct AudioFifo
{
    int32_t wantedFrames;            // 0: requested ring length, applied at each operation
    int32_t wantedRate;              // 4: requested FIFO rate, applied at each operation
    int32_t dataOffset;              // 8: header start to sample area; 0 = no sample area
    int32_t maxFrames;               // 12: capacity in frames
    int32_t channels;                // 16: samples per frame, 1..8
    int32_t length;                  // 20: ring length in use
    int32_t writeIndex;              // 24: next frame to write
    int32_t readIndex;               // 28: next frame to read
    int32_t rate;                    // 32: FIFO rate in Hz, 0 = unset
    int32_t workOffset;              // 36: header start to work area; 0 = none
    int32_t dataBytes;               // 40: maxFrames * channels * 4
    int32_t workBytes;               // 44: 2 * dataBytes
    int32_t ownedFlag;               // 48: 1 when made by AFIFO_Create
    int32_t writePhase;              // 52: converting writer's phase in ticks
    float writeCarry[8];             // 56: converting writer's carried frame
    int32_t writePairIn;             // 88: packet rate of the writer's last interleaved write
    int32_t writePairOut;            // 92: FIFO rate of that write
    int32_t reserved96[6];           // 96
    int32_t readPhase;               // 120: converting reader's phase in ticks
    float readCarry[8];              // 124: converting reader's carried frame
    int32_t readPairIn;              // 156: FIFO rate of the reader's last interleaved read
    int32_t readPairOut;             // 160: requested rate of that read
    int32_t reserved164[6];          // 164
    float writeLastFrame[8];         // 188: last packet frame seen by the pre-upsampler
    int32_t reserved220;             // 220
    int32_t overflowCount;           // 224: writes refused for lack of room
    int32_t underrunCount;           // 228: reads that failed for lack of data
    int32_t refillFlag;              // 232: 1 from a failed read until the ring refilled
    int32_t reserved236;             // 236
};

static_assert(sizeof(AudioFifo) == kFifoHeaderBytes);
static_assert(offsetof(AudioFifo, length) == 20);
static_assert(offsetof(AudioFifo, rate) == 32);
static_assert(offsetof(AudioFifo, ownedFlag) == 48);
static_assert(offsetof(AudioFifo, writeCarry) == 56);
static_assert(offsetof(AudioFifo, readPhase) == 120);
static_assert(offsetof(AudioFifo, readCarry) == 124);
static_assert(offsetof(AudioFifo, writeLastFrame) == 188);
static_assert(offsetof(AudioFifo, overflowCount) == 224);
static_assert(offsetof(AudioFifo, underrunCount) == 228);
static_assert(offsetof(AudioFifo, refillFlag) == 232);

// Makes a float FIFO of capacity `frames` (1 channel to 8); null when memory runs out or the
// arguments are out of range. Freed with free().
AudioFifo* AFIFO_Create(int32_t frames, int32_t channels, int32_t rate);
// Clears samples, indices, converter state and counters; keeps sizes, length and rates.
int AFIFO_Reset(AudioFifo* fifo);
// Leaves at most 2 frames buffered (consumer side).
int AFIFO_DropBacklog(AudioFifo* fifo);
// 0 when a third of the ring is free, else -1 (producer side).
int AFIFO_HasRoom(AudioFifo* fifo);

// Checks a header that another party filled (a shared ring of `regionBytes` bytes starting
// at the header) before it is used: 0 when channels, sizes, offsets and indices lie inside.
int AFIFO_CheckShared(const AudioFifo* fifo, size_t regionBytes);

// Attaches a ring that another party shares with us: checks its header as AFIFO_CheckShared
// does, keeps the checked geometry (sample and work areas, channels, capacity) on our side
// and resets both converters' state. From then on every operation on this FIFO uses the
// kept geometry and ignores those header words, which the other party may rewrite at any
// time. 0 attached; the codes of AFIFO_CheckShared; -9 when kFifoSharedRings rings are
// attached already. Detach before the region is unmapped.
constexpr int kFifoSharedRings = 64;
int AFIFO_AttachShared(AudioFifo* fifo, size_t regionBytes);
int AFIFO_DetachShared(AudioFifo* fifo);

int AFIFO_WritePlanar(AudioFifo* fifo, const PlanarBufferSet* set, int32_t rate);
int AFIFO_ReadPlanar(AudioFifo* fifo, PlanarBufferSet* set, int32_t rate, int32_t flags);
int AFIFO_WriteFixed(AudioFifo* fifo, const PlanarBufferSet* set, int32_t rate);
int AFIFO_ReadFixed(AudioFifo* fifo, PlanarBufferSet* set, int32_t rate);
int AFIFO_WriteFixedInterleaved(AudioFifo* fifo, const float* data, int32_t rate, int32_t channels,
                                int32_t frames);
int AFIFO_Write(AudioFifo* fifo, const void* data, int32_t bytes, int32_t rate, int32_t channels,
                int32_t format, int32_t zeroFill);
int AFIFO_Read(AudioFifo* fifo, void* data, int32_t bytes, int32_t rate, int32_t channels,
               int32_t format, int32_t flags);

// Rate-converting halves of AFIFO_Write and AFIFO_Read (format already mapped to a code).
int AFIFO_WriteConvert(AudioFifo* fifo, const void* data, int32_t bytes, int32_t rate, int32_t channels,
                       int32_t code, int32_t zeroFill);
int AFIFO_ReadConvert(AudioFifo* fifo, void* data, int32_t bytes, int32_t rate, int32_t channels,
                      int32_t code, int32_t flags);

// The conversion step shared by two rates (300, 100 or 75), or 0 when there is none.
int32_t AFIFO_ConvertStep(int32_t rateA, int32_t rateB);

// Counters for statistics, safe to read from any thread.
int32_t AFIFO_OverflowCount(const AudioFifo* fifo);
int32_t AFIFO_UnderrunCount(const AudioFifo* fifo);
