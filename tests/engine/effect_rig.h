// Runs a send effect on its own: a two-channel block buffer and the run arguments the engine
// would hand it, with the engine's ramp rule (ramps of whole blocks, >= 1024 samples).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "devices/planar_buffers.h"
#include "engine/dsp/multitap.h"
#include "engine/dsp/reverb.h"

struct EffectRig {
    explicit EffectRig(std::int32_t block_) : block(block_)
    {
        AUDHOST_AllocChannelBuffers(&buf, 2, block);
        rampLength = (1024 + block - 1) / block * block;
        args.in = args.out = &buf;
        args.rampLength = rampLength;
        args.rampInverse = 1.0f / static_cast<float>(rampLength);
        args.meterDecay = 0.93f;
    }
    ~EffectRig() { AUDHOST_FreeChannelBuffers(&buf); }
    EffectRig(const EffectRig&) = delete;
    EffectRig& operator=(const EffectRig&) = delete;

    // Starts a ramp to coefs at the next Step.
    void Take(const void* coefs)
    {
        args.coefs = coefs;
        pendingNew = true;
    }
    // One block through process (REVDSP_Process or MTDELAY_Process) on effect.
    template <class Effect, class Fn> std::int32_t Step(Effect* effect, Fn process, std::int32_t meter = 0)
    {
        args.newSet = pendingNew ? 1 : 0;
        if (pendingNew)
            rampLeft = rampLength;
        pendingNew = false;
        args.rampLeft = rampLeft;
        args.meterFlag = meter;
        const std::int32_t r = process(effect, &args);
        rampLeft -= rampLeft < block ? rampLeft : block;
        return r;
    }
    float* L() { return buf.channel[0]; }
    float* R() { return buf.channel[1]; }

    std::int32_t block;
    std::int32_t rampLength;
    std::int32_t rampLeft = 0;
    bool pendingNew = false;
    PlanarBufferSet buf{};
    EffectRunArgs args{};
};

// Uniform noise in [-peak, peak] from a small fixed generator.
struct TestNoise {
    std::uint32_t s = 12345;
    float Next(float peak)
    {
        s = s * 1664525u + 1013904223u;
        return peak * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
    }
};
