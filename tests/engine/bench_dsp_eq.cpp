// The bus equaliser (the engine's hot loop) on noise and on a decaying tail (loud, then
// silence), and the strip runs, at 48 kHz / 512 frames. A tail that runs much slower than
// signal points at denormal arithmetic.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/dsp/coefs.h"
#include "engine/dsp/dynamics.h"
#include "engine/dsp/equaliser.h"
#include "engine/dsp/limiter.h"

namespace {

const int kRate = 48000, kBlock = 512;

// Eight channels of one block with all six cells of each channel switched on. The ptr entries
// point into the vectors of ch, so ch must not be resized, and a copy of the struct would still
// point at the samples of the first one.
struct EqBench {
    BusEqCoefs k;
    BusEqState st{};
    std::vector<std::vector<float>> ch;
    float* ptr[8];
    EqBench() : ch(8, std::vector<float>(kBlock)) {
        k.eqOn = 1;
        for (int j = 0; j < 6; ++j)
            for (int c = 0; c < 8; ++c) {
                double cell[5];
                // The cells of a channel differ: the low bits run from 0 to 5, and 60 * (j + 1) *
                // (j + 1) gives 60, 240, 540, 960, 1500 and 2160.
                DSPP_BusEqCell(kRate, 0x80000000u | (uint32_t)(j % 7), 6.0f, 60.0f * (j + 1) * (j + 1), 4.0f, cell);
                DSPP_BusEqSetCell(&k, j, c, cell);
            }
        DSPP_BusEqMarkActive(&k);
        for (int c = 0; c < 8; ++c) ptr[c] = ch[c].data();
    }
    // Level 0 writes exact zeros and draws nothing from the generator.
    void fill(std::mt19937& rng, float level) {
        std::normal_distribution<float> n(0.0f, level);
        for (auto& c : ch)
            for (float& s : c) s = level > 0 ? n(rng) : 0.0f;
    }
};

// Argument: the instruction-set path (0 SSE2, 1 AVX2).
void BM_BusEqSignal(benchmark::State& state) {
    if (!DSP_PathAvailable((int)state.range(0))) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    // The value returned here is put back at the end, so that later benchmarks do not run on the
    // path chosen for this one.
    const int saved = DSP_SelectPath((int)state.range(0));
    EqBench b;
    std::mt19937 rng(1);
    b.fill(rng, 0.3f);
    auto input = b.ch;
    for (auto _ : state) {
        // The equaliser overwrites its buffers, so each pass starts again from the saved noise.
        // The measured time includes this copy.
        for (int c = 0; c < 8; ++c) std::copy(input[c].begin(), input[c].end(), b.ch[c].begin());
        ENGINE_BusEq(b.ptr, kBlock, &b.k, 1, &b.st);
        benchmark::DoNotOptimize(b.ch[0][0]);
    }
    // 8 channels times 6 cells make 48 biquads per frame, or 24576 for a block of 512 frames.
    state.counters["biquads/s"] = benchmark::Counter(48.0 * kBlock * state.iterations(), benchmark::Counter::kIsRate);
    DSP_SelectPath(saved);
}
BENCHMARK(BM_BusEqSignal)->ArgName("avx2")->Arg(DSP_PATH_SSE2)->Arg(DSP_PATH_AVX2);

void BM_BusEqDecayingTail(benchmark::State& state) {
    EqBench b;
    std::mt19937 rng(1);
    b.fill(rng, 1.0f);
    // One loud block, run before timing starts, charges the filter state; after it the filters get
    // nothing but zeros.
    ENGINE_BusEq(b.ptr, kBlock, &b.k, 1, &b.st);
    BusEqState loud = b.st;
    int buffers = 0;
    for (auto _ : state) {
        // 4000 buffers are 2048000 frames, about 43 seconds of audio. Without the reload, a long
        // run would mostly time a state that has already died away.
        if (++buffers % 4000 == 0) b.st = loud;  // keep decaying through the tiny range
        // The previous pass left its output in the buffers, so the silence has to be written anew.
        b.fill(rng, 0.0f);
        ENGINE_BusEq(b.ptr, kBlock, &b.k, 1, &b.st);
        benchmark::DoNotOptimize(b.ch[0][0]);
    }
}
BENCHMARK(BM_BusEqDecayingTail);

void BM_VirtualStripEq(benchmark::State& state) {
    const float g[3] = {6, -6, 3}, f[3] = {80, 800, 13000}, q[3] = {2.8f, 3.0f, 1.5f};
    PeakingEq3Coefs k;
    DSPP_PeakingEq3(kRate, &k, g, f, q);
    VirtualEqState st{};
    EqBench b;
    std::mt19937 rng(2);
    b.fill(rng, 0.3f);
    auto input = b.ch;  // fresh input every buffer: run in place, the gains would compound
    for (auto _ : state) {
        for (int c = 0; c < 8; ++c) std::copy(input[c].begin(), input[c].end(), b.ch[c].begin());
        ENGINE_VirtualStripEq(b.ptr, kBlock, &k, &st);
        benchmark::DoNotOptimize(b.ch[0][0]);
    }
}
BENCHMARK(BM_VirtualStripEq);

// Runs gate, compressor and limiter in turn over the first two channels. The gate and the
// compressor take both channels in one call, the limiter one channel per call.
void BM_StripDynamics(benchmark::State& state) {
    CompressorCoefs ck;
    GateCoefs gk;
    DSPP_CompressorCoefs(kRate, &ck, 15.0f);
    DSPP_GateCoefs(kRate, &gk, 5.0f);
    CompressorState cs{0, 0, 0, 1};
    GateState gs{0, 0, 0};
    LimiterState ls;
    DSP_InitLimiterState(&ls, kRate);
    StripLimiterParams lp{1, 2.0f, 0.5f};
    EqBench b;
    std::mt19937 rng(3);
    b.fill(rng, 0.5f);
    for (auto _ : state) {
        ENGINE_StripGate(&gk, &gs, b.ptr[0], b.ptr[1], kBlock);
        ENGINE_StripCompressor(&ck, &cs, b.ptr[0], b.ptr[1], kBlock);
        ENGINE_StripLimiter(&lp, &ls, b.ptr[0], kBlock);
        ENGINE_StripLimiter(&lp, &ls, b.ptr[1], kBlock);
        benchmark::DoNotOptimize(b.ch[0][0]);
    }
}
BENCHMARK(BM_StripDynamics);

}  // namespace
