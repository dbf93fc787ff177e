// Gap concealment and held packets around an AudioFifo.
//
// Reading side: after a read that found no data the block is filled from the last good block
// (backwards, forwards, backwards fading out, then silence), and when data returns the new
// block is cross-faded in from where the filling stopped. Writing side: a packet or block that
// did not fit is held back, and once a third of the ring is free again the next one is written
// cross-faded from it. The writer's half and the reader's half each have one user thread.
#pragma once

#include <cstdint>

#include "devices/planar_buffers.h"
#include "engine/fifo/audio_fifo.h"

constexpr int32_t kConcealMaxGapRun = 1024;

// The concealment state; zeroed as a whole it holds and saves nothing. Embedded in the
// virtual devices and the network stream slots, and first in AudioFifoConceal.
struct AudioFifoConcealState
{
    int32_t channels;        // channels of the state; stride of blocks held from planar data
    int32_t holdCount;       // packets or blocks handed to a hold (each failed write)
    int32_t gapCount;        // failed reads
    int32_t holdLost;        // holds refused (one already held, or too large)
    int32_t sizeMismatch;    // repairs skipped because a block did not fit
    int32_t formatMismatch;  // repairs skipped because format or channel count differ
    uint8_t* held;           // held packet, heldBufferBytes bytes
    int32_t heldCapacity;    // hold length in frames
    int32_t heldFrames;      // frames of a held planar block; -1 for a held interleaved packet
    int32_t heldBufferBytes; // heldCapacity * channels * 8
    int32_t heldPending;     // 1 while a held packet waits to be cross-faded
    int32_t heldChannels;
    int32_t heldFormat;      // format index or code; 4 = float32
    int32_t heldBytes;
    uint8_t* saved;          // last good block, saveBufferBytes bytes
    int32_t saveFrames;      // block length in frames; saved planar channel c at c * saveFrames
    int32_t savedBytes;      // bytes of the saved interleaved packet; 0 = none (one half saves at a time)
    int32_t saveBufferBytes; // saveFrames * channels * 4
    int32_t savedFrames;     // frames of the saved planar block; 0 = none
    int32_t savedChannels;
    int32_t savedFormat;
    int32_t gapRun;          // consecutive failed reads, 0..1024
    PlanarBufferSet block;   // the state's own block of channels x saveFrames floats
    int32_t dropCount;       // packets or blocks dropped while a held one waits for room
    int32_t zeroBlocks;      // failed reads with nothing saved to repeat: a block of silence
};

struct AudioFifoConceal
{
    AudioFifoConcealState state;
    AudioFifo* ring;
};

// A ring AFIFO_Create(frames, channels, rate) with a state for hold and save blocks of
// (frames >> 3) * 4 + 4 frames; null when any allocation fails.
AudioFifoConceal* AFIFO_ConcealCreate(int32_t frames, int32_t channels, int32_t rate);
// 0; -1 held buffer, -3 saved buffer or block not allocated, -2 arguments out of range; after
// a failure the state is left zeroed.
int AFIFO_ConcealInit(AudioFifoConcealState* state, int32_t holdFrames, int32_t saveFrames, int32_t channels);
int AFIFO_ConcealFree(AudioFifoConcealState* state);
// Frees the state's buffers, the ring when the FIFO owns its block, and the record.
int AFIFO_ConcealDestroy(AudioFifoConceal* record);

// Interleaved write with hold (device input threads, network receiver).
int AFIFO_WriteConceal(AudioFifoConcealState* state, AudioFifo* ring, const void* data, int32_t bytes,
                       int32_t rate, int32_t channels, int32_t format, int32_t zeroFill);
// Interleaved read with concealment (device output threads).
int AFIFO_ReadConceal(AudioFifoConcealState* state, AudioFifo* ring, void* data, int32_t bytes, int32_t rate,
                      int32_t channels, int32_t format);

// Planar write side (engine thread): keep a block that did not fit, and ask for the block to
// write next: the set itself, or the held buffer holding an interleaved float32 block of
// `heldFrames` frames with the set's channel count.
int AFIFO_SaveBlockPlanar(AudioFifoConcealState* state, const PlanarBufferSet* set);
const void* AFIFO_CrossfadeBlockPlanar(AudioFifoConcealState* state, const PlanarBufferSet* set);

// Planar read side: the caller has read the ring into state->block (silence on failure) and
// passes the read's result; the repaired block is copied (add = 0) or added into dest.
int AFIFO_ReadPlanarConceal(AudioFifoConcealState* state, PlanarBufferSet* dest, int status, int add);
int AFIFO_ZeroPlanar(PlanarBufferSet* set);
