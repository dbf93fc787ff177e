// The parameter compiler and one engine on arbitrary parameter records. The input picks the
// form: raw bytes laid over the whole record (any float, NaN and infinity included), or
// every value mapped into its kept range. Either way nothing may crash or overflow; with
// every setting finite and in range, and finite inputs, every output sample is finite.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "devices/planar_buffers.h"
#include "engine/dsp_params.h"
#include "engine/engine.h"
#include "engine/mixer_params.h"

namespace {

float InRange(FuzzedDataProvider& in, float lo, float hi)
{
    return lo + (hi - lo) * static_cast<float>(in.ConsumeIntegral<uint16_t>()) / 65535.0f;
}

void KeptRecord(FuzzedDataProvider& in, MixerParams* p)
{
    for (StripParams& s : p->strips) {
        s.flags = in.ConsumeIntegral<uint32_t>();
        s.dblevel = InRange(in, -60, 12);
        for (float& l : s.layer)
            l = InRange(in, -60, 12);
        s.pad3dX = InRange(in, -0.5f, 0.5f);
        s.pad3dY = InRange(in, 0, 1);
        s.colorPadX = InRange(in, -0.5f, 0.5f);
        s.colorPadY = InRange(in, 0, 1);
        s.modPadX = InRange(in, -0.5f, 0.5f);
        s.modPadY = InRange(in, 0, 1);
        s.dblimit = InRange(in, -40, 12);
        for (float& g : s.eqGain)
            g = InRange(in, -12, 12);
        s.audibility = InRange(in, 0, 10);
        s.audibility_c = InRange(in, 0, 10);
        s.audibility_g = InRange(in, 0, 10);
        s.sendR = InRange(in, 0, 10);
        s.sendD = InRange(in, 0, 10);
        s.sendFx1 = InRange(in, 0, 10);
        s.sendFx2 = InRange(in, 0, 10);
        s.karaoke = in.ConsumeIntegralInRange<int32_t>(0, 4);
    }
    for (BusParams& b : p->buses) {
        b.flags = in.ConsumeIntegral<uint32_t>();
        b.dblevel = InRange(in, -60, 12);
        b.retR = InRange(in, 0, 10);
        b.retD = InRange(in, 0, 10);
        b.retFx1 = InRange(in, 0, 10);
        b.retFx2 = InRange(in, 0, 10);
        for (BusEqChannel& c : b.eq)
            for (int k = 0; k < MIXER_EQ_CELLS; k++) {
                c.cellFlags[k] = in.ConsumeIntegral<uint32_t>();
                c.gain[k] = InRange(in, -12, 12);
                c.freq[k] = InRange(in, 10, 35000);
                c.q[k] = InRange(in, 0.3f, 100);
            }
    }
    p->K7BUSRoute = in.ConsumeIntegral<uint32_t>();
    p->K7dblevel = InRange(in, -60, 12);
    for (uint8_t& e : p->PatchInsert)
        e = in.ConsumeIntegral<uint8_t>();
    for (int32_t& c : p->PatchComposite)
        c = in.ConsumeIntegral<int32_t>();
    p->patchFlags = in.ConsumeIntegral<uint32_t>();
    p->freverb = in.ConsumeIntegral<int32_t>();
    p->fdelay = in.ConsumeIntegral<int32_t>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool kept = in.ConsumeBool();
    const int32_t rates[] = {44100, 48000, 96000};
    const int32_t rate = in.PickValueInArray(rates);
    const float peak = InRange(in, 0, 1);
    auto engine = std::make_unique<MixEngine>();
    ENGINE_Init(engine.get());
    MixerParams p;
    DSPP_DefaultParams(engine.get(), &p);
    if (kept) {
        KeptRecord(in, &p);
    } else {
        const std::vector<uint8_t> raw = in.ConsumeBytes<uint8_t>(sizeof p);
        if (!raw.empty())
            std::memcpy(&p, raw.data(), raw.size());
    }
    // The start compiles the engine's copy of the parameters into its first set, which the
    // first buffer plays without a ramp.
    std::memcpy(&engine->params, &p, sizeof p);
    const int32_t frames = 32;
    if (ENGINE_Start(engine.get(), rate, frames) == 0) {
        PlanarBufferSet io;
        std::memset(&io, 0, sizeof io);
        AUDHOST_AllocChannelBuffers(&io, ENGINE_IO_CHANNELS, frames);
        // The silent warm-up buffers mix nothing from the inputs: start mixing at once.
        engine->warmupCount = ENGINE_WARMUP_BUFFERS;
        uint32_t seed = 12345;
        float sum = 0.0f;  // becomes NaN with the first non-finite sample
        for (int buffer = 0; buffer < 4; buffer++) {
            for (int c = 0; c < ENGINE_FIRST_BUS_CHANNEL; c++)
                for (int k = 0; k < frames; k++) {
                    seed = seed * 1664525u + 1013904223u;
                    io.channel[c][k] = peak * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
                }
            for (int c = ENGINE_FIRST_BUS_CHANNEL; c < ENGINE_IO_CHANNELS; c++)
                std::memset(io.channel[c], 0, sizeof(float) * frames);
            ENGINE_ProcessBuffer(engine.get(), &io);
            for (int c = 0; c < ENGINE_IO_CHANNELS; c++)
                for (int k = 0; k < frames; k++)
                    sum += io.channel[c][k] * 0.0f;
        }
        if (kept && !std::isfinite(sum))
            std::abort();  // an in-range setting gave a non-finite sample
        ENGINE_Stop(engine.get());
        AUDHOST_FreeChannelBuffers(&io);
    }
    ENGINE_Free(engine.get());
    return 0;
}
