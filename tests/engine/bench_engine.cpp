// Cost of one engine buffer at 48 kHz, as a share of the buffer's real time ("rt_pct", the
// percentage of one core the mix needs): every strip and bus feature on, only A1 routed, the
// silent tail after a loud passage with every feature on, and everything on but the bus
// equalisers in typical use (two active cells on the first two channels of each bus, the
// rest flat at 0 dB).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "engine/engine_rig.h"

namespace {

enum Load { kFull, kA1Only, kSilentTail, kTypicalEq };

void BM_ProcessBuffer(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const Load load = static_cast<Load>(state.range(1));
    EngineRig rig(48000, frames);
    if (rig.startResult != 0) {
        state.SkipWithError("engine start failed");
        return;
    }
    if (load == kA1Only)
        RIG_A1OnlyParams(&rig.params());
    else
        RIG_FullLoadParams(&rig.params());
    if (load == kTypicalEq)
        for (BusParams& bus : rig.params().buses)
            for (int c = 0; c < 8; c++)
                for (int j = 0; j < 6; j++)
                    if (c >= 2 || j >= 2) {
                        bus.eq[c].cellFlags[j] = BUSEQ_CELL_ON;  // peaking at 0 dB: flat
                        bus.eq[c].gain[j] = 0.0f;
                    }
    rig.Publish();
    std::uint32_t seed = 99;
    // Past the warm-up and the first ramp, with signal in every filter.
    for (int i = 0; i < 200; i++) {
        RIG_FillNoise(&rig, 0.7f, &seed);
        rig.Run();
    }
    // Inputs come from a bank of noise blocks made beforehand, so an iteration costs the mix
    // plus one copy of the inputs (the mix works in place).
    const int kBank = 8;
    std::vector<float> bank(static_cast<size_t>(kBank) * ENGINE_IO_CHANNELS * frames, 0.0f);
    if (load != kSilentTail) {
        for (int b = 0; b < kBank; b++) {
            RIG_FillNoise(&rig, 0.7f, &seed);
            for (int c = 0; c < ENGINE_IO_CHANNELS; c++)
                std::memcpy(&bank[(static_cast<size_t>(b) * ENGINE_IO_CHANNELS + c) * frames], rig.ch(c),
                            static_cast<size_t>(frames) * sizeof(float));
        }
    }
    int next = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const float* in = &bank[static_cast<size_t>(next) * ENGINE_IO_CHANNELS * frames];
        next = (next + 1) % kBank;
        for (int c = 0; c < ENGINE_IO_CHANNELS; c++)
            std::memcpy(rig.ch(c), in + static_cast<size_t>(c) * frames, static_cast<size_t>(frames) * sizeof(float));
        benchmark::DoNotOptimize(rig.Run());
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double bufferSeconds = static_cast<double>(frames) / 48000.0;
    if (state.iterations() > 0)
        state.counters["rt_pct"] = 100.0 * seconds / static_cast<double>(state.iterations()) / bufferSeconds;
}

}  // namespace

BENCHMARK(BM_ProcessBuffer)
    ->ArgNames({"frames", "load"})
    ->Args({512, kFull})
    ->Args({512, kA1Only})
    ->Args({512, kSilentTail})
    ->Args({512, kTypicalEq})
    ->Args({64, kFull})
    ->Args({64, kA1Only})
    ->Args({64, kSilentTail})
    ->Args({64, kTypicalEq});
