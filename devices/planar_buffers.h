// Planar float audio: a channel count, a frame count and one pointer per channel. Every float
// audio path passes its samples this way; a set made by the allocator owns one zeroed block
// holding its channels one after the other, so channel 0 is the block itself.
#pragma once

#include <cstdint>

enum {
    // The most channels any owner uses (the engine's I/O channels); smaller owners use the
    // first entries only.
    PLANAR_MAX_CHANNELS = 102,
};

// The sets that the per-buffer routine builds on the stack, the FIFO concealment blocks and the
// stream records use at most eight channels.
constexpr int kPlanarSetChannels = 8;

struct PlanarBufferSet {
    std::int32_t channels;
    std::int32_t frames;
    float* channel[PLANAR_MAX_CHANNELS];
};

// Writes channels and frames into the set and gives it one zeroed block of channels x frames
// floats: channel c starts at block + c x frames. The caller frees a previous block (through
// channel[0]) first. 0 on success; -1 when memory runs out; -2 when channels is outside
// 0..PLANAR_MAX_CHANNELS or frames is negative. On any failure every channel pointer is null,
// so a later clear or free touches nothing. With no channels or no frames no block is made.
std::int32_t AUDHOST_AllocChannelBuffers(PlanarBufferSet* set, std::int32_t channels, std::int32_t frames);

// Zeroes frames floats at every non-null pointer of the first channels entries; 0.
std::int32_t AUDHOST_ClearChannelBuffers(PlanarBufferSet* set);

// Frees the block of a set made by the allocator and clears its pointers.
void AUDHOST_FreeChannelBuffers(PlanarBufferSet* set);
