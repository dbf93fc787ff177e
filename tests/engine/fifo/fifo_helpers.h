// Small helpers shared by the FIFO tests.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/fifo/audio_fifo.h"
#include "engine/fifo/fifo_conceal.h"

struct FifoFree
{
    void operator()(AudioFifo* f) const { std::free(f); }
};
using FifoPtr = std::unique_ptr<AudioFifo, FifoFree>;

inline FifoPtr MakeFifo(int frames, int channels, int rate)
{
    return FifoPtr(AFIFO_Create(frames, channels, rate));
}

// A planar set that owns its channels.
struct Planar
{
    std::vector<float> samples;
    PlanarBufferSet set{};

    Planar(int channels, int frames, float fill = 0.0f) : samples(static_cast<size_t>(channels) * frames, fill)
    {
        set.channels = channels;
        set.frames = frames;
        for (int c = 0; c < channels; ++c)
            set.channel[c] = samples.data() + static_cast<size_t>(c) * frames;
    }
    float& at(int c, int f) { return set.channel[c][f]; }
};

// Writes n frames of a constant into a planar FIFO at its rate.
inline int WriteFrames(AudioFifo* f, int n, float value = 0.25f)
{
    Planar p(f->channels, n, value);
    return AFIFO_WritePlanar(f, &p.set, f->rate);
}

inline int Buffered(const AudioFifo* f)
{
    int e = f->writeIndex - f->readIndex;
    return e < 0 ? e + f->length : e;
}
