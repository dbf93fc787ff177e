// A started engine with its own 102-channel buffer, for the mix tests and benchmarks.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/engine.h"

struct EngineRig {
    EngineRig(std::int32_t rate, std::int32_t frames);
    ~EngineRig();
    EngineRig(const EngineRig&) = delete;
    EngineRig& operator=(const EngineRig&) = delete;

    MixerParams& params() { return engine->params; }
    // Compiles the engine's copy of the parameters and hands it to the engine thread's side.
    void Publish();
    float* ch(int c) { return io.channel[c]; }
    float* bus(int b, int c) { return io.channel[ENGINE_FIRST_BUS_CHANNEL + 8 * b + c]; }
    // Writes a constant into one channel.
    void Fill(int c, float v);
    // Zeroes every channel.
    void Clear();
    std::int32_t Run() { return ENGINE_ProcessBuffer(engine.get(), &io); }
    // Runs the 40 warm-up buffers with silent inputs.
    void SkipWarmup();
    // Runs silent-input buffers until no ramp is running.
    void Settle();

    std::unique_ptr<MixEngine> engine;
    PlanarBufferSet io;
    std::int32_t frames;
    std::int32_t startResult;
};

// Compiles the engine's copy of the parameters into a free slot and publishes it.
void RIG_Publish(MixEngine* engine);
// Every strip and bus feature on: all routes, gate, compressor, pads, equalisers, karaoke,
// limiters, sends and returns, every bus equaliser cell on, a channel mode on every bus and
// composite taps.
void RIG_FullLoadParams(MixerParams* p);
// Only bus A1 routed from every strip; everything else at its default.
void RIG_A1OnlyParams(MixerParams* p);
// Fills the 34 inputs and the four effect returns with noise of the given peak.
void RIG_FillNoise(EngineRig* rig, float peak, std::uint32_t* seed);
