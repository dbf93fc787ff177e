// The per-buffer sample conversions of a device stream: 8 channels of 512 frames, each format.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "devices/kswa_stream.h"

namespace {

// Times the conversion between float channels and device bytes in both directions. Bench prepares
// the format and both buffers outside the timed loop, and Render and Capture then convert the same
// buffer over and over. The channel pointers lead into block, so block must not be resized once
// they are set.
struct Bench {
    KswaWaveFormatExtensible format;
    std::vector<float> block;
    PlanarBufferSet set = {};
    std::vector<uint8_t> bytes;
    Bench(int bits, int variant)
    {
        AudioStreamRequest r = {};
        r.sampleRate = 48000;
        r.channels = 8;
        r.bitsPerSample = bits;
        r.framesPerBuffer = 512;
        KSWA_BuildWaveFormat(nullptr, &format, &r, -1, variant);
        block.resize(8 * 512);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = (float)std::sin(i * 0.01);
        set.channels = 8;
        set.frames = 512;
        for (int c = 0; c < 8; ++c)
            set.channel[c] = block.data() + c * 512;
        // The request starts zeroed, so the size is read only after KSWA_BuildWaveFormat has had
        // the request.
        bytes.resize((size_t)r.bytesPerBuffer);
    }
};

void Render(benchmark::State& state)
{
    Bench b((int)state.range(0), (int)state.range(1));
    for (auto _ : state) {
        KSWA_FloatToDevice(&b.set, b.bytes.data(), (int32_t)b.bytes.size(), &b.format);
        benchmark::DoNotOptimize(b.bytes.data());
    }
    // One item is one sample, 8 * 512 = 4096 per iteration.
    state.SetItemsProcessed(state.iterations() * 8 * 512);
}

void Capture(benchmark::State& state)
{
    Bench b((int)state.range(0), (int)state.range(1));
    for (auto _ : state) {
        KSWA_DeviceToFloat(&b.set, 512, b.bytes.data(), (int32_t)b.bytes.size(), &b.format);
        benchmark::DoNotOptimize(b.block.data());
    }
    state.SetItemsProcessed(state.iterations() * 8 * 512);
}

}  // namespace

// The arguments are bits per sample and format variant; 24 bits runs in both variants.
BENCHMARK(Render)->Args({16, 0})->Args({24, 0})->Args({24, 1})->Args({32, 0});
BENCHMARK(Capture)->Args({16, 0})->Args({24, 0})->Args({24, 1})->Args({32, 0});
