// The planar float channels a device stream hands to its float callback: a channel count, a
// frame count and one float pointer per channel (at most 8 in a stream).
#pragma once

#include <cstdint>

#ifndef SDX_PLANAR_BUFFER_SET_DEFINED
#define SDX_PLANAR_BUFFER_SET_DEFINED
struct PlanarBufferSet {
    int32_t channels;
    int32_t frames;
    float* channel[8];
};
#endif
