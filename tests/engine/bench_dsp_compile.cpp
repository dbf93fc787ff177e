// Cost of compiling one parameter set (every commit pays it on the GUI thread).
#include <benchmark/benchmark.h>

#include <cstring>

#include "engine/dsp_params.h"
#include "engine/mixer_params.h"

static void BM_CompileSet(benchmark::State& state)
{
    static MixerParams p;
    DSPP_DefaultParams(nullptr, &p);
    for (BusParams& b : p.buses)
        b.flags |= BUS_EQON;
    static DspParamSet set;
    float freq[8][3];
    float q[8][3];
    std::int32_t busGainOn[8];
    float stripGain[8];
    std::int32_t silenced[8];
    DsppSource src{};
    src.rate = 48000;
    src.params = &p;
    for (int s = 0; s < 8; s++) {
        const float f[3] = {80, 800, 13000};
        const float qq[3] = {2.8f, 3.0f, 1.5f};
        std::memcpy(freq[s], f, sizeof f);
        std::memcpy(q[s], qq, sizeof qq);
        // The source keeps pointers to these rows, so freq and q must live as long as the loop
        // uses src.
        src.toneFreq[s] = freq[s];
        src.toneQ[s] = q[s];
    }
    src.busGainOn = busGainOn;
    src.stripGain = stripGain;
    src.stripSilenced = silenced;
    for (auto _ : state) {
        // Flips the level so that each pass compiles a changed set: -5 is above -10 and becomes
        // -20, then -20 is not above -10 and becomes -5.
        p.strips[0].dblevel = p.strips[0].dblevel > -10.0f ? -20.0f : -5.0f;
        DSPP_ComputeFrom(&src, &set);
        benchmark::DoNotOptimize(set.busSends[0][0]);
    }
}
BENCHMARK(BM_CompileSet);
