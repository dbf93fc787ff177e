// The server side of the audio boards on real named shared memory, with a client stepped in
// this process: the exchange one buffer late, enable bytes, summed clients, a client that stops
// answering, refused frame counts, mappings made by another party, the registry ranges, the
// 24-in-32 conversions, and the engine's own boards in its buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/board/audio_board.h"
#include "engine/board/board_sys.h"
#include "engine/board_client_process.h"
#include "engine/engine_rig.h"

#ifdef _WIN32
#include <windows.h>
static long Pid() { return (long)GetCurrentProcessId(); }
#else
#include <unistd.h>
static long Pid() { return (long)getpid(); }
#endif

namespace {

// A client in this process, doing what a client program does on each wake-up.
struct StepClient {
    AudioBoard* b;
    int slot;
    float gain = -1.0f;
    AudioBoardClient* rec() { return reinterpret_cast<AudioBoardClient*>(b->view + 32) + slot; }
    uint8_t* in() { return b->view + ABOARD_HEADER_BYTES + (size_t)slot * (b->inputs + b->outputs) * ABOARD_CHANNEL_BYTES; }
    uint8_t* out() { return in() + (size_t)b->inputs * ABOARD_CHANNEL_BYTES; }
    void Attach() { std::atomic_ref<uint32_t>(rec()->present).store(1); }
    // Processes every filled half; the number processed.
    int Step()
    {
        int n = 0;
        for (int h = 0; h < 2; h++) {
            if (!rec()->filled[h])
                continue;
            const int ch = b->inputs < b->outputs ? b->inputs : b->outputs;
            for (int c = 0; c < ch; c++) {
                const size_t at = (size_t)c * ABOARD_CHANNEL_BYTES + (size_t)h * 8192;
                for (uint32_t f = 0; f < rec()->frames[h]; f++) {
                    if (rec()->format == ABOARD_FORMAT_INT24) {
                        int32_t v = reinterpret_cast<int32_t*>(in() + at)[f];
                        reinterpret_cast<int32_t*>(out() + at)[f] = (int32_t)(gain * (float)v);
                    } else {
                        reinterpret_cast<float*>(out() + at)[f] = gain * reinterpret_cast<float*>(in() + at)[f];
                    }
                }
            }
            rec()->filled[h] = 0;
            rec()->done[h] = 1;
            n++;
        }
        return n;
    }
};

// The system's calls, with the registry answered from a table and the signals counted.
std::map<std::string, uint32_t> g_registry;
std::map<std::string, uint32_t> g_written;
std::atomic<int> g_signals{0};
int32_t ReadDword(const char* key, const char* value, uint32_t* out)
{
    auto it = g_registry.find(std::string(key) + "|" + value);
    if (it == g_registry.end())
        return 0;
    *out = it->second;
    return 1;
}
void WriteDword(const char* key, const char* value, uint32_t v) { g_written[std::string(key) + "|" + value] = v; }
void CountedSet(void* e)
{
    g_signals++;
    ABOARD_SystemSys()->setEvent(e);
}
void NoSleep(int32_t) {}
AudioBoardSys g_sys;

class AudioBoards : public ::testing::Test {
protected:
    void SetUp() override
    {
        BOARDTEST_UsePrivateNames();
        g_sys = *ABOARD_SystemSys();
        g_sys.readDword = ReadDword;
        g_sys.writeDword = WriteDword;
        g_sys.setEvent = CountedSet;
        g_sys.sleepMs = NoSleep;
        ABOARD_SetSys(&g_sys);
        g_registry.clear();
        g_written.clear();
        g_signals = 0;
    }
    void TearDown() override { ABOARD_SetSys(nullptr); }
    std::string Name()
    {
        static int serial = 0;
        return "SdxBoardTest-" + std::to_string(Pid()) + "-" + std::to_string(++serial);
    }
};

// Channel c, frame f of buffer n.
float Sample(int n, int c, int f) { return 0.001f * (float)((n * 7 + c * 13 + f) % 997) - 0.4f; }

void FillBlock(std::vector<float>& block, int n, int channels, int frames)
{
    block.assign((size_t)channels * frames, 0.0f);
    for (int c = 0; c < channels; c++)
        for (int f = 0; f < frames; f++)
            block[(size_t)c * frames + f] = Sample(n, c, f);
}

TEST_F(AudioBoards, ClientOutputComesBackOneBufferLateInBothFormats)
{
    for (int format : {ABOARD_FORMAT_FLOAT, ABOARD_FORMAT_INT24}) {
        SCOPED_TRACE(format);
        const std::string name = Name();
        AudioBoard* b = ABOARD_Create("Test", name.c_str(), 6, 4, format, 1);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(ABOARD_AnyClient(b), 0);
        StepClient client{b, 0};
        client.Attach();
        EXPECT_EQ(ABOARD_AnyClient(b), 1);
        const int frames = 300;
        std::vector<float> in, out((size_t)4 * frames);
        for (int n = 0; n < 12; n++) {
            FillBlock(in, n, 6, frames);
            ASSERT_EQ(ABOARD_WriteClients(b, in.data(), 6, frames, 48000, 0, 6, 1), 0);
            std::fill(out.begin(), out.end(), 9.0f);
            ASSERT_EQ(ABOARD_ReadClient(b, out.data(), 4, frames, 48000, nullptr), 0);
            for (int c = 0; c < 4; c++)
                for (int f = 0; f < frames; f++) {
                    const float want = n == 0 ? 9.0f : -Sample(n - 1, c, f);
                    const float tolerance = format == ABOARD_FORMAT_INT24 ? 2e-7f : 0.0f;
                    ASSERT_NEAR(out[(size_t)c * frames + f], want, tolerance) << n << " " << c << " " << f;
                }
            EXPECT_EQ(client.Step(), 1);
        }
        EXPECT_EQ(g_signals.load(), 12);
        ABOARD_Destroy(b);
        g_signals = 0;
    }
}

TEST_F(AudioBoards, EnableBytesLeaveDisabledChannelsTheirOwnSignal)
{
    AudioBoard* b = ABOARD_Create(nullptr, Name().c_str(), 3, 3, 0, 1);
    ASSERT_NE(b, nullptr);
    StepClient client{b, 0};
    client.Attach();
    std::vector<float> in, out;
    const uint8_t enable[3] = {1, 0, 1};
    for (int n = 0; n < 3; n++) {
        FillBlock(in, n, 3, 64);
        out = in;
        ABOARD_WriteClients(b, in.data(), 3, 64, 44100, 0, 3, 1);
        ABOARD_ReadClient(b, out.data(), 3, 64, 44100, enable);
        client.Step();
    }
    EXPECT_EQ(out[0], -Sample(1, 0, 0));
    EXPECT_EQ(out[64 + 5], Sample(2, 1, 5));
    EXPECT_EQ(out[128 + 7], -Sample(1, 2, 7));
    ABOARD_Destroy(b);
}

TEST_F(AudioBoards, ClientsOfAVirtualInputBoardAreSummedAndAStalledOneIsSkippedWithoutSignals)
{
    AudioBoard* b = ABOARD_Create(nullptr, Name().c_str(), 8, 8, 0, 4);
    ASSERT_NE(b, nullptr);
    StepClient one{b, 0}, three{b, 2};
    three.gain = -0.5f;
    one.Attach();
    three.Attach();
    std::vector<float> in, mix((size_t)8 * 128);
    for (int n = 0; n < 6; n++) {
        std::fill(mix.begin(), mix.end(), 0.0f);
        ASSERT_EQ(ABOARD_MixFromClients(b, mix.data(), 128, 48000), 0);
        if (n > 0) {
            for (int c = 0; c < 8; c++)
                ASSERT_FLOAT_EQ(mix[(size_t)c * 128 + 3], (n - 1 < 3 ? -1.5f : -1.0f) * Sample(n - 1, c, 3)) << n;
        }
        FillBlock(in, n, 8, 128);
        ASSERT_EQ(ABOARD_WriteClients(b, in.data(), 8, 128, 48000, 0, 8, 1), 0);
        one.Step();
        if (n < 3)
            three.Step();
    }
    // Slot 3 stopped answering after buffer 2: buffers 3 and 4 still went into its two free
    // halves, then both stay filled, and it is neither written nor signalled again.
    const int before = g_signals.load();
    AudioBoardClient* rec = three.rec();
    const float marker = reinterpret_cast<float*>(three.in())[0];
    for (int n = 6; n < 20; n++) {
        FillBlock(in, n, 8, 128);
        ABOARD_WriteClients(b, in.data(), 8, 128, 48000, 0, 8, 1);
        one.Step();
    }
    EXPECT_EQ(g_signals.load() - before, 14);  // slot 1 only
    EXPECT_EQ(rec->filled[0] + rec->filled[1], 2u);
    EXPECT_EQ(reinterpret_cast<float*>(three.in())[0], marker);
    ABOARD_Destroy(b);
}

TEST_F(AudioBoards, RefusedCallsWriteNothing)
{
    AudioBoard* b = ABOARD_Create(nullptr, Name().c_str(), 2, 2, 0, 1);
    ASSERT_NE(b, nullptr);
    StepClient client{b, 0};
    client.Attach();
    std::vector<float> in(2 * 2049, 0.5f);
    EXPECT_EQ(ABOARD_WriteClients(b, in.data(), 2, 2049, 48000, 0, 2, 1), -3);
    EXPECT_EQ(ABOARD_ReadClient(b, in.data(), 2, 2049, 48000, nullptr), -3);
    EXPECT_EQ(ABOARD_MixFromClients(b, in.data(), 2049, 48000), -3);
    EXPECT_EQ(client.rec()->filled[0], 0u);
    EXPECT_EQ(reinterpret_cast<float*>(client.in())[0], 0.0f);
    EXPECT_EQ(g_signals.load(), 0);
    EXPECT_EQ(ABOARD_WriteClients(nullptr, in.data(), 2, 16, 48000, 0, 2, 1), -1);
    EXPECT_EQ(ABOARD_Destroy(nullptr), -1);
    // A channel range beyond the board is clipped to it.
    EXPECT_EQ(ABOARD_WriteClients(b, in.data(), 2, 16, 48000, 1, 50, 1), 0);
    EXPECT_EQ(reinterpret_cast<float*>(client.in() + ABOARD_CHANNEL_BYTES)[0], 0.5f);
    ABOARD_Destroy(b);
}

TEST_F(AudioBoards, MappingsMadeByAnotherPartyAreCheckedBeforeAnyWrite)
{
    // Other channel counts.
    const std::string name = Name();
    AudioBoard* first = ABOARD_Create(nullptr, name.c_str(), 8, 8, 0, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ABOARD_Create(nullptr, name.c_str(), 34, 34, 1, 1), nullptr);
    EXPECT_EQ(reinterpret_cast<AudioBoardHeader*>(first->view)->format, 0u);
    // The same counts but more slots than the mapping holds: the view is too small.
    EXPECT_EQ(ABOARD_Create(nullptr, name.c_str(), 8, 8, 1, 4), nullptr);
    EXPECT_EQ(reinterpret_cast<AudioBoardHeader*>(first->view)->format, 0u);
    // A mapping of the right size whose header claims another layout.
    reinterpret_cast<AudioBoardHeader*>(first->view)->strideSamples = 8192;
    EXPECT_EQ(ABOARD_Create(nullptr, name.c_str(), 8, 8, 1, 1), nullptr);
    reinterpret_cast<AudioBoardHeader*>(first->view)->strideSamples = 4096;
    // A fitting one: its rate and latency are taken when they are in range, its format
    // becomes ours.
    reinterpret_cast<AudioBoardHeader*>(first->view)->rate = 96000;
    reinterpret_cast<AudioBoardHeader*>(first->view)->frames = 5000;
    AudioBoard* second = ABOARD_Create(nullptr, name.c_str(), 8, 8, 1, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->rate, 96000);
    EXPECT_EQ(second->latency, 512);
    EXPECT_EQ(reinterpret_cast<AudioBoardHeader*>(first->view)->format, 1u);
    ABOARD_Destroy(second);
    ABOARD_Destroy(first);

    uint8_t header[ABOARD_HEADER_BYTES] = {};
    AudioBoardHeader* h = reinterpret_cast<AudioBoardHeader*>(header);
    *h = {ABOARD_MAGIC, (2u << 16) | 2u, 0, 4096, 2 * 16384, 2 * 16384, 48000, 256};
    EXPECT_EQ(ABOARD_CheckMapping(header, ABOARD_MappingBytes(1, 2, 2) - 1, 2, 2, 1, nullptr, nullptr), -2);
    int32_t rate = 1, latency = 1;
    EXPECT_EQ(ABOARD_CheckMapping(header, ABOARD_MappingBytes(1, 2, 2), 2, 2, 1, &rate, &latency), 0);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(latency, 256);
}

TEST_F(AudioBoards, RegistryValuesAreUsedOnlyInRangeAndWrittenBackAtDestroy)
{
    struct Case {
        uint32_t latency, rate;
        int32_t wantLatency, wantRate;
    } cases[] = {{256, 48000, 256, 48000}, {3, 999, 512, 44100}, {4096, 500000, 512, 44100}, {4, 400000, 4, 400000}};
    for (const Case& c : cases) {
        g_registry["Key|CVoardLatency"] = c.latency;
        g_registry["Key|CVoardSR"] = c.rate;
        const std::string name = Name();
        AudioBoard* b = ABOARD_Create("Key", name.c_str(), 1, 1, 0, 1);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->latency, c.wantLatency);
        EXPECT_EQ(b->rate, c.wantRate);
        EXPECT_EQ(reinterpret_cast<AudioBoardHeader*>(b->view)->frames, (uint32_t)c.wantLatency);
        ABOARD_Destroy(b);
        EXPECT_EQ(g_written["Key|CVoardLatency"], (uint32_t)c.wantLatency);
        EXPECT_EQ(g_written["Key|CVoardSR"], (uint32_t)c.wantRate);
    }
}

TEST(AudioBoardConversions, Int24SaturatesAndRoundTrips)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x;
        int32_t want;
    } cases[] = {{0.0f, 0},           {1.0f, 0x7FFFFF00},  {-1.0f, -0x7FFFFF00}, {1.5f, 0x7FFFFF00},
                 {-7.0f, -0x7FFFFF00}, {0.5f, 4194303 << 8}, {nan, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ABOARD_FloatToInt24(c.x), c.want) << c.x;
    int32_t v[3] = {ABOARD_FloatToInt24(0.25f), ABOARD_FloatToInt24(-0.75f), (int32_t)0x80000000};
    float back[3] = {1, 1, 1};
    ABOARD_CopyInt24(back, v, 3);
    EXPECT_NEAR(back[0], 0.25f, 2e-7f);
    EXPECT_NEAR(back[1], -0.75f, 2e-7f);
    EXPECT_EQ(back[2], -1.0f);
    ABOARD_AddInt24(back, v, 1);
    EXPECT_NEAR(back[0], 0.5f, 4e-7f);
}

// The engine's main board: a client that inverts gets the 64 buses after the equalisers and
// the engine takes its answer back into the buses one buffer later.
TEST_F(AudioBoards, EngineBusesCarryTheMainClientsInversionOneBufferLate)
{
    EngineRig rig(48000, 256);
    ASSERT_EQ(rig.startResult, 0);
    AudioBoard* main = rig.engine->mainBoard;
    ASSERT_NE(main, nullptr);
    ASSERT_NE(rig.engine->busInsertBoard, nullptr);
    ASSERT_NE(rig.engine->inputInsertBoard, nullptr);
    ASSERT_NE(rig.engine->patchBoard, nullptr);
    EXPECT_EQ(ENGINE_AnyCallbackClient(rig.engine.get()), 0);
    RIG_A1OnlyParams(&rig.params());
    rig.Publish();
    rig.SkipWarmup();
    StepClient client{main, 0};
    client.Attach();
    EXPECT_EQ(ENGINE_AnyCallbackClient(rig.engine.get()), 1);
    std::vector<float> sent((size_t)64 * 256);
    for (int n = 0; n < 8; n++) {
        for (int c = 0; c < 34; c++)
            rig.Fill(c, 0.1f + 0.01f * (float)((n + c) % 7));
        ASSERT_EQ(rig.Run(), 0);
        if (n > 0) {
            for (int c = 0; c < 64; c += 9)
                for (int f = 0; f < 256; f += 51)
                    ASSERT_EQ(rig.ch(ENGINE_FIRST_BUS_CHANNEL + c)[f], -sent[(size_t)c * 256 + f]) << n << " " << c;
        }
        // What the engine wrote this buffer into the half it published: the inputs on board
        // channels 0..33 and the buses from 34 on. The client turns board channel c into its
        // output c, which the engine reads into bus channel c.
        const int h = 1 - (int)client.rec()->currentHalf;
        for (int c = 0; c < 64; c++)
            std::memcpy(&sent[(size_t)c * 256], client.in() + (size_t)c * ABOARD_CHANNEL_BYTES + h * 8192, 256 * 4);
        EXPECT_EQ(client.Step(), 1);
    }
    // The input half went into the same half as the buses: board channel 0 holds input 1.
    EXPECT_FLOAT_EQ(sent[0], 0.1f + 0.01f * 0.0f + 0.01f * (float)(7 % 7));
}

}  // namespace
