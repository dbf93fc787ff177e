// One producer thread and one consumer thread on one FIFO, at different packet sizes and
// paces: every frame arrives once and in order, and what is missing is what the FIFO counted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/fifo/fifo_helpers.h"

namespace {

TEST(FifoThreads, NothingLostOrDuplicatedBeyondTheCounters)
{
    const int rate = 48000, packet = 441, block = 480, channels = 2;
    const int64_t total = int64_t(rate) * 60 / packet * packet; // a minute of audio, as fast as it goes
    FifoPtr f = MakeFifo(2048, channels, rate);
    std::atomic<bool> done{false};
    int64_t refusedWrites = 0, lostFrames = 0;

    std::thread producer([&] {
        std::vector<float> data(packet * channels);
        for (int64_t next = 0; next < total; next += packet)
        {
            for (int i = 0; i < packet; ++i)
            {
                data[i * channels] = static_cast<float>(next + i);
                data[i * channels + 1] = -static_cast<float>(next + i);
            }
            if (AFIFO_Write(f.get(), data.data(), packet * channels * 4, rate, channels, 32, 0) != 0)
            {
                ++refusedWrites;
                lostFrames += packet;
                std::this_thread::yield();
            }
            if ((next / packet) % 7 == 0)
                std::this_thread::yield(); // a different pace from the consumer's
        }
        done.store(true, std::memory_order_release);
    });

    int64_t expected = 0, received = 0, jumps = 0, failedReads = 0;
    bool ordered = true;
    auto check = [&](const Planar& p, int frames) {
        for (int i = 0; i < frames; ++i)
        {
            int64_t v = static_cast<int64_t>(p.set.channel[0][i]);
            if (p.set.channel[1][i] != -p.set.channel[0][i] || v < expected || (v - expected) % packet != 0)
                ordered = false;
            jumps += v - expected;
            expected = v + 1;
            ++received;
        }
    };
    Planar p(channels, block);
    for (;;)
    {
        bool finished = done.load(std::memory_order_acquire);
        if (AFIFO_ReadPlanar(f.get(), &p.set, rate, 0) == 0)
        {
            check(p, block);
            if (received % (block * 64) == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(500)); // let the producer overrun
        }
        else
        {
            ++failedReads;
            if (finished)
                break;
            std::this_thread::yield();
        }
    }
    producer.join();
    // What stays in the ring (the newest frame always stays) is read plainly at the end.
    int left = Buffered(f.get());
    if (left > 1)
    {
        Planar rest(channels, left - 1);
        ASSERT_EQ(AFIFO_ReadPlanar(f.get(), &rest.set, rate, kFifoIgnoreRefill), 0);
        check(rest, left - 1);
    }
    EXPECT_TRUE(ordered);
    // The newest frame written always stays in the ring.
    EXPECT_EQ(received + 1 + lostFrames, total) << "received " << received;
    EXPECT_LE(jumps, lostFrames);
    EXPECT_EQ(AFIFO_OverflowCount(f.get()), refusedWrites);
    EXPECT_EQ(AFIFO_UnderrunCount(f.get()), failedReads);
    std::printf("%lld frames: %lld writes refused, %lld reads failed\n", static_cast<long long>(total),
                static_cast<long long>(refusedWrites), static_cast<long long>(failedReads));
}

// Both converters at work on two threads: 44.1 kHz packets into a 48 kHz ring read out at
// 32 kHz. A rising ramp must keep rising: a duplicated or reordered frame would step back.
TEST(FifoThreads, ConvertingSidesKeepTheOrder)
{
    const int packet = 441, channels = 8;
    const int64_t total = int64_t(44100) * 30 / packet * packet;
    FifoPtr f = MakeFifo(4096, channels, 48000);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        std::vector<float> data(packet * channels);
        for (int64_t next = 0; next < total; next += packet)
        {
            for (int i = 0; i < packet; ++i)
                for (int c = 0; c < channels; ++c)
                    data[i * channels + c] = static_cast<float>(next + i) * (1.0f / 16777216.0f);
            while (AFIFO_Write(f.get(), data.data(), packet * channels * 4, 44100, channels, 32, 0) != 0)
                std::this_thread::yield(); // wait for room: nothing is lost
        }
        done.store(true, std::memory_order_release);
    });
    float last = -1.0f;
    bool rising = true;
    int64_t frames = 0;
    for (;;)
    {
        bool finished = done.load(std::memory_order_acquire);
        std::vector<float> buf(320 * channels);
        if (AFIFO_Read(f.get(), buf.data(), static_cast<int32_t>(buf.size() * 4), 32000, channels, 32, 0) == 0)
        {
            for (int i = 0; i < 320; ++i)
            {
                if (buf[i * channels] < last || buf[i * channels + 7] != buf[i * channels])
                    rising = false;
                last = buf[i * channels];
            }
            frames += 320;
        }
        else if (finished)
            break;
        else
            std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(rising);
    // Nothing was refused for good, so the frames delivered match the packets sent.
    EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(total) * 32000 / 44100, 4096.0);
    EXPECT_GT(last, 0.9f * static_cast<float>(total) / 16777216.0f);
}

} // namespace
