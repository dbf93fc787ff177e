/*
 * Gives a planar sample set its storage, zeroes that storage and takes it back. All channels lie
 * in one calloc block, so a single free through channel[0] releases them, and a failed or empty
 * allocation nulls the whole pointer table.
 */
#include "devices/planar_buffers.h"

#include <cstdlib>
#include <cstring>

static void ClearPointers(PlanarBufferSet* set)
{
    for (float*& p : set->channel)
        p = nullptr;
}

std::int32_t AUDHOST_AllocChannelBuffers(PlanarBufferSet* set, std::int32_t channels, std::int32_t frames)
{
    if (!set)
        return -2;
    if (channels < 0 || channels > PLANAR_MAX_CHANNELS || frames < 0) {
        set->channels = 0;
        set->frames = 0;
        ClearPointers(set);
        return -2;
    }
    set->channels = channels;
    set->frames = frames;
    if (channels == 0 || frames == 0) {
        ClearPointers(set);
        return 0;
    }
    // Both factors are widened before the multiplication, so the product is not formed in 32 bits.
    std::size_t count = static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames);
    float* block = static_cast<float*>(std::calloc(count, sizeof(float)));
    if (!block) {
        // The caller has already freed the previous block: keeping its pointers would let a
        // later clear write through them.
        ClearPointers(set);
        return -1;
    }
    // Entries past the channel count are nulled too. With 2 channels of 480 frames, channel[1] is
    // block + 480 and channel[2] onward are null.
    for (std::int32_t c = 0; c < PLANAR_MAX_CHANNELS; c++)
        set->channel[c] = c < channels ? block + static_cast<std::size_t>(c) * frames : nullptr;
    return 0;
}

std::int32_t AUDHOST_ClearChannelBuffers(PlanarBufferSet* set)
{
    if (!set || set->frames <= 0)
        return 0;
    std::int32_t channels = set->channels;
    if (channels > PLANAR_MAX_CHANNELS)
        channels = PLANAR_MAX_CHANNELS;
    for (std::int32_t c = 0; c < channels; c++) {
        if (set->channel[c])
            std::memset(set->channel[c], 0, static_cast<std::size_t>(set->frames) * sizeof(float));
    }
    return 0;
}

void AUDHOST_FreeChannelBuffers(PlanarBufferSet* set)
{
    if (!set)
        return;
    // free accepts null, so an empty or already freed set passes through.
    std::free(set->channel[0]);
    ClearPointers(set);
}
