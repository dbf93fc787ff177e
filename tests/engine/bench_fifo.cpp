// Write + read through a FIFO for 8 channels at 48 kHz, with and without rate conversion.
// Reported per frame (the ns_per_frame counter).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/fifo/audio_fifo.h"

namespace {

constexpr int kChannels = 8;

// Owns one ring and one planar block. The channels lie one after another in planar: with 480-frame
// blocks, channel 2 starts at sample 960. It must not be copied, since both copies would free the
// same ring and the copied pointers would still lead into the first one's samples.
struct Fixture
{
    AudioFifo* fifo;
    std::vector<float> planar;
    PlanarBufferSet set{};
    Fixture(int frames, int block) : fifo(AFIFO_Create(frames, kChannels, 48000)), planar(size_t(kChannels) * block)
    {
        set.channels = kChannels;
        set.frames = block;
        for (int c = 0; c < kChannels; ++c)
            set.channel[c] = planar.data() + size_t(c) * block;
    }
    ~Fixture() { std::free(fifo); }
};

// A device thread's packets at `packetRate` in `format` into the 48 kHz ring, and the
// engine's 480-frame planar blocks out of it.
void WriteConvertReadPlanar(benchmark::State& state, int packetRate, int format, int sampleBytes)
{
    // At 44100 Hz this is 441 frames; with 8 channels of 4-byte samples the packet holds 14112
    // bytes.
    const int packet = packetRate / 100; // 10 ms packets
    Fixture fx(8192, 480);
    std::vector<uint8_t> data(size_t(packet) * kChannels * sampleBytes);
    // A byte pattern that wraps at 256 serves as the integer samples: index 7 gives 259, stored as
    // 3.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 37);
    // Raw pattern bytes would make arbitrary floats, so format 32 gets a ramp from 0 to 0.499
    // instead.
    if (format == 32)
        for (size_t i = 0; i < data.size() / 4; ++i)
            reinterpret_cast<float*>(data.data())[i] = 0.001f * static_cast<float>(i % 500);
    int64_t frames = 0;
    for (auto _ : state)
    {
        AFIFO_Write(fx.fifo, data.data(), static_cast<int32_t>(data.size()), packetRate, kChannels, format, 0);
        // A result of 0 means a block was delivered. Packets and blocks need not line up after
        // conversion, so the loop takes whatever whole blocks are ready and leaves the rest in the
        // ring for the next pass. Only frames that were read are counted.
        while (AFIFO_ReadPlanar(fx.fifo, &fx.set, 48000, kFifoIgnoreRefill) == 0)
            frames += 480;
        benchmark::DoNotOptimize(fx.planar.data());
    }
    state.SetItemsProcessed(frames);
    // The frame total already covers all passes, so a plain rate is used here. Inverted, it is in
    // seconds per frame, and 20 ns is printed as 20n.
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(frames),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The engine's planar blocks into the ring, and a device's buffers out of it at `deviceRate`.
void WritePlanarReadConvert(benchmark::State& state, int deviceRate, int format, int sampleBytes)
{
    const int buffer = deviceRate / 100;
    Fixture fx(8192, 480);
    for (size_t i = 0; i < fx.planar.size(); ++i)
        fx.planar[i] = 0.001f * static_cast<float>(i % 700);
    // One 10 ms device buffer: 441 frames of 8 two-byte samples at 44100 Hz take 7056 bytes.
    std::vector<uint8_t> out(size_t(buffer) * kChannels * sampleBytes);
    int64_t frames = 0;
    for (auto _ : state)
    {
        // Fills the ring until it refuses a block; the second loop then empties it until no whole
        // device buffer can be had. Frames are counted on this side, so the cost is per 48 kHz
        // frame even when the device rate is 96000 and twice as many come out.
        while (AFIFO_WritePlanar(fx.fifo, &fx.set, 48000) == 0)
            frames += 480;
        while (AFIFO_Read(fx.fifo, out.data(), static_cast<int32_t>(out.size()), deviceRate, kChannels, format,
                          kFifoIgnoreRefill) == 0)
            benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(frames);
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(frames),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The last two arguments must agree, as in 24 and 3: the buffers are sized from the bytes per
// sample, while the FIFO is told the format.
void BM_Write44k1F32_ReadPlanar48k(benchmark::State& s) { WriteConvertReadPlanar(s, 44100, 32, 4); }
void BM_Write44k1S16_ReadPlanar48k(benchmark::State& s) { WriteConvertReadPlanar(s, 44100, 16, 2); }
void BM_Write8kS16_ReadPlanar48k(benchmark::State& s) { WriteConvertReadPlanar(s, 8000, 16, 2); }
void BM_Write48kS24_ReadPlanar48k(benchmark::State& s) { WriteConvertReadPlanar(s, 48000, 24, 3); }
void BM_WritePlanar48k_Read44k1S16(benchmark::State& s) { WritePlanarReadConvert(s, 44100, 16, 2); }
void BM_WritePlanar48k_Read96kF32(benchmark::State& s) { WritePlanarReadConvert(s, 96000, 32, 4); }
void BM_WritePlanar48k_Read48kS16(benchmark::State& s) { WritePlanarReadConvert(s, 48000, 16, 2); }

BENCHMARK(BM_Write44k1F32_ReadPlanar48k);
BENCHMARK(BM_Write44k1S16_ReadPlanar48k);
BENCHMARK(BM_Write8kS16_ReadPlanar48k);
BENCHMARK(BM_Write48kS24_ReadPlanar48k);
BENCHMARK(BM_WritePlanar48k_Read44k1S16);
BENCHMARK(BM_WritePlanar48k_Read96kF32);
BENCHMARK(BM_WritePlanar48k_Read48kS16);

} // namespace
