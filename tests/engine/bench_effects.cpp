// Cost of the send effects: the reverb and the multi-tap delay alone (time per frame at 48 and
// 192 kHz), and the full-load engine buffer at 48 kHz / 512 frames with both effects on
// against the same mix with both off (the difference is what the effects cost inside it).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/engine_rig.h"
#include "tests/engine/effect_rig.h"

namespace {

void PerFrame(benchmark::State& state, int frames)
{
    // The library multiplies the frames by the iterations, divides by the time and inverts the
    // result, which gives seconds per frame. A block of 512 frames that takes 5.12 microseconds
    // shows as 10 ns.
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(frames),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_Reverb(benchmark::State& state)
{
    const int rate = static_cast<int>(state.range(0)), block = 512;
    ReverbEffect* e = REVDSP_Create();
    if (!e || REVDSP_Init(e, rate, block) != 0) {
        state.SkipWithError("reverb init failed");
        REVDSP_Destroy(e);
        return;
    }
    // Chosen before REVDSP_ComputeParams, which derives the coefficients from the effect.
    e->params.nuPreset = static_cast<int>(state.range(1));
    ReverbCoefs c{};
    REVDSP_ComputeParams(e, &c);
    EffectRig rig(block);
    // Take keeps only the address of c, so c must outlive the loop. With 512-frame blocks the ramp
    // is (1024 + 511) / 512 * 512 = 1024 samples: the first Step starts with 1024 left, the second
    // with 512, and all later ones run without a ramp.
    rig.Take(&c);
    TestNoise noise;
    std::vector<float> in(2 * block);
    for (float& v : in)
        v = noise.Next(0.5f);
    for (auto _ : state) {
        // The rig hands the effect one buffer as both input and output, so the noise is restored
        // before each Step. The first half of in feeds the left channel, the second half the
        // right.
        std::memcpy(rig.L(), in.data(), block * sizeof(float));
        std::memcpy(rig.R(), in.data() + block, block * sizeof(float));
        rig.Step(e, REVDSP_Process);
        benchmark::ClobberMemory();
    }
    PerFrame(state, block);
    REVDSP_Destroy(e);
}
// Each pair is the sample rate and the value stored in nuPreset.
BENCHMARK(BM_Reverb)->Args({48000, 10})->Args({192000, 10})->Args({48000, 29})->Args({192000, 29});

void BM_MultiTap(benchmark::State& state)
{
    const int rate = static_cast<int>(state.range(0)), block = 512;
    MultiTapEffect* e = MTDELAY_Create();
    if (!e || MTDELAY_Init(e, rate, block) != 0) {
        state.SkipWithError("delay init failed");
        MTDELAY_Destroy(e);
        return;
    }
    const int taps = static_cast<int>(state.range(1));
    // Switches on the first taps of the eight: 8 turns on all of them, 1 leaves only tap 0.
    for (int t = 0; t < 8; t++)
        e->params.tapon[t] = t < taps ? 1 : 0;
    e->params.feedback = 50.0f;
    MultiTapCoefs c{};
    MTDELAY_ComputeParams(e, &c);
    EffectRig rig(block);
    rig.Take(&c);
    TestNoise noise;
    std::vector<float> in(2 * block);
    for (float& v : in)
        v = noise.Next(0.5f);
    for (auto _ : state) {
        std::memcpy(rig.L(), in.data(), block * sizeof(float));
        std::memcpy(rig.R(), in.data() + block, block * sizeof(float));
        rig.Step(e, MTDELAY_Process);
        benchmark::ClobberMemory();
    }
    PerFrame(state, block);
    MTDELAY_Destroy(e);
}
// Each pair is the sample rate and the number of taps switched on.
BENCHMARK(BM_MultiTap)->Args({48000, 8})->Args({192000, 8})->Args({48000, 1});

// Full load (every strip and bus feature), with both effects on (eight delay taps, feedback)
// or both off.
void BM_FullMixEffects(benchmark::State& state)
{
    const bool effects = state.range(0) != 0;
    const int frames = 512;
    EngineRig rig(48000, frames);
    if (rig.startResult != 0) {
        state.SkipWithError("engine start failed");
        return;
    }
    RIG_FullLoadParams(&rig.params());
    // Overrides the two flags that RIG_FullLoadParams has just set to 1, so this must come after
    // it.
    rig.params().freverb = effects;
    rig.params().fdelay = effects;
    // The taps and the feedback are set in both cases, so the two runs differ only in the flags
    // above. All of it has to be in place before Publish.
    for (int t = 0; t < 8; t++)
        rig.engine->delay->params.tapon[t] = 1;
    rig.engine->delay->params.feedback = 50.0f;
    rig.Publish();
    std::uint32_t seed = 7;
    // 200 buffers of 512 frames, about 2.1 seconds of audio, bring the engine past its warm-up and
    // first ramp before timing starts.
    for (int i = 0; i < 200; i++) {
        RIG_FillNoise(&rig, 0.7f, &seed);
        rig.Run();
    }
    const int kBank = 8;
    // Eight noise blocks made beforehand, so the loop pays for a copy and not for the generator.
    // Channel c of block b starts at (b * ENGINE_IO_CHANNELS + c) * frames; block 0, channel 2
    // starts at sample 1024.
    std::vector<float> bank(static_cast<size_t>(kBank) * ENGINE_IO_CHANNELS * frames);
    for (int b = 0; b < kBank; b++) {
        RIG_FillNoise(&rig, 0.7f, &seed);
        for (int c = 0; c < ENGINE_IO_CHANNELS; c++)
            std::memcpy(&bank[(static_cast<size_t>(b) * ENGINE_IO_CHANNELS + c) * frames], rig.ch(c),
                        frames * sizeof(float));
    }
    int next = 0;
    for (auto _ : state) {
        const float* in = &bank[static_cast<size_t>(next) * ENGINE_IO_CHANNELS * frames];
        // Steps through blocks 0 to 7 and wraps, so consecutive buffers get different noise.
        next = (next + 1) % kBank;
        for (int c = 0; c < ENGINE_IO_CHANNELS; c++)
            std::memcpy(rig.ch(c), in + static_cast<size_t>(c) * frames, frames * sizeof(float));
        benchmark::DoNotOptimize(rig.Run());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FullMixEffects)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
