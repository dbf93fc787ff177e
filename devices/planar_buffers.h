// Planar float channels as every float audio path passes them: a channel count, the frames
// per channel and one pointer per channel.
#pragma once

#include <cstdint>

// The sets built on the stack by the per-buffer routine, the FIFO concealment blocks and the
// stream records hold eight channel pointers.
constexpr int kPlanarSetChannels = 8;

struct PlanarBufferSet
{
    int32_t channels;                   // channels in use
    int32_t frames;                     // frames per channel
    float* channel[kPlanarSetChannels]; // one pointer per channel
};
