/*
 * Wraps one engine and its channel buffers for tests and benchmarks, and supplies ready-made
 * parameter sets and noise. The constructor initialises and starts the engine and keeps the
 * outcome in startResult, which the caller must check before running anything. The usual order is
 * to change the parameters, Publish them, fill the channels and Run. A Run works in place on those
 * channels, so input has to be written again for each buffer.
 */
#include "engine/engine_rig.h"

#include <cstring>

EngineRig::EngineRig(std::int32_t rate, std::int32_t frames_) : engine(new MixEngine), frames(frames_)
{
    std::memset(&io, 0, sizeof io);
    ENGINE_Init(engine.get());
    startResult = ENGINE_Start(engine.get(), rate, frames);
    AUDHOST_AllocChannelBuffers(&io, ENGINE_IO_CHANNELS, frames);
}

EngineRig::~EngineRig()
{
    // The engine is stopped before it is freed, and the channel buffers go last.
    ENGINE_Stop(engine.get());
    ENGINE_Free(engine.get());
    AUDHOST_FreeChannelBuffers(&io);
}

void EngineRig::Publish() { RIG_Publish(engine.get()); }

void RIG_Publish(MixEngine* engine)
{
    DSPP_Publish(engine);
}

void EngineRig::Fill(int c, float v)
{
    for (int k = 0; k < frames; k++)
        io.channel[c][k] = v;
}

void EngineRig::Clear() { AUDHOST_ClearChannelBuffers(&io); }

void EngineRig::SkipWarmup()
{
    for (int i = 0; i < ENGINE_WARMUP_BUFFERS; i++) {
        // Clearing inside the loop keeps each input silent, as the previous Run left its output in
        // the same channels.
        Clear();
        Run();
    }
}

void EngineRig::Settle()
{
    // Runs at least one silent buffer, even when rampLeft is already 0, and goes on until the ramp
    // has ended.
    do {
        Clear();
        Run();
    } while (engine->rampLeft > 0);
}

void RIG_FullLoadParams(MixerParams* p)
{
    const std::uint32_t allBuses = STRIP_BUSA | STRIP_BUSA2 | STRIP_BUSA3 | STRIP_BUSA4 | STRIP_BUSA5 | STRIP_BUSB |
                                   STRIP_BUSB2 | STRIP_BUSB3;
    for (int s = 0; s < MIXER_STRIPS; s++) {
        StripParams& st = p->strips[s];
        st.flags = allBuses | STRIP_POSTR | STRIP_POSTFX1;
        st.dblevel = -3.0f;
        for (int k = 0; k < 8; k++)
            st.layer[k] = -3.0f - k;
        st.pad3dX = 0.2f;
        st.pad3dY = 0.6f;
        st.colorPadX = -0.2f;
        st.colorPadY = 0.7f;
        st.modPadX = 0.3f;
        st.modPadY = 0.5f;
        st.dblimit = -6.0f;
        st.eqGain[0] = 3.0f;
        st.eqGain[1] = -3.0f;
        st.eqGain[2] = 6.0f;
        st.audibility_c = 5.0f;
        st.audibility_g = 5.0f;
        st.sendR = st.sendD = st.sendFx1 = st.sendFx2 = 5.0f;
    }
    p->strips[0].flags |= STRIP_MONO;
    p->strips[6].karaoke = 2;
    // Modes 1..11 over the buses (stored values; 4 is composite).
    static const std::uint32_t kMode[8] = {1, 2, 3, 4, 5, 8, 6, 9};
    for (int b = 0; b < MIXER_BUSES; b++) {
        BusParams& bus = p->buses[b];
        // The mode is shifted into its place among the flags. Bus 3 gets mode 4 together with
        // mono, bus 5 mode 8 together with cross.
        bus.flags = BUS_EQON | (kMode[b] << BUS_MODE_SHIFT) | (b == 3 ? BUS_MONO : 0u) | (b == 5 ? BUS_CROSS : 0u);
        bus.dblevel = -2.0f;
        bus.retR = bus.retD = bus.retFx1 = bus.retFx2 = 4.0f;
        for (int c = 0; c < 8; c++) {
            for (int j = 0; j < MIXER_EQ_CELLS; j++) {
                bus.eq[c].cellFlags[j] = BUSEQ_CELL_ON | static_cast<std::uint32_t>(j % 7);
                // Even cells cut by 4 and odd cells boost by 4, so no cell is flat.
                bus.eq[c].gain[j] = (j & 1) ? 4.0f : -4.0f;
                bus.eq[c].q[j] = 2.0f;
            }
        }
    }
    p->K7BUSRoute = 0xC8000;
    p->patchFlags = PATCH_COMPOSITE_POSTFADER;
    p->freverb = 1;
    p->fdelay = 1;
}

void RIG_A1OnlyParams(MixerParams* p)
{
    for (int s = 0; s < MIXER_STRIPS; s++)
        p->strips[s].flags = (p->strips[s].flags & ~(STRIP_BUSB)) | STRIP_BUSA;
}

void RIG_FillNoise(EngineRig* rig, float peak, std::uint32_t* seed)
{
    // The caller holds the seed, so successive blocks differ while a run from the same seed
    // repeats exactly.
    auto fill = [&](int c) {
        for (int k = 0; k < rig->frames; k++) {
            *seed = *seed * 1664525u + 1013904223u;
            // The top 24 bits give 0 to 16777215, scaled to run from -peak to just under peak;
            // 8388608 gives 0.
            rig->io.channel[c][k] = peak * (static_cast<float>(*seed >> 8) * (2.0f / 16777216.0f) - 1.0f);
        }
    };
    for (int c = 0; c < MIXER_INPUT_CHANNELS; c++)
        fill(c);
    // Covers the channels from the first of FX1 to the second of FX2; those outside the two loops
    // keep their contents.
    for (int c = ENGINE_FX1_CHANNEL; c < ENGINE_FX2_CHANNEL + 2; c++)
        fill(c);
}
