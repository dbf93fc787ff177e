// Every one of the seven boards with its real mapping and event names, served by this test and
// answered by our client program running as a second process: the engine side gets exactly
// the client's inversion one buffer later, and a client that stops answering is skipped and
// never signalled again. Natively the names get a private prefix (POSIX shared memory is
// machine-wide); under Wine the test bed's prefix is private, so the names are used as they
// are.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/board/audio_board.h"
#include "engine/board/board_sys.h"
#include "engine/board_client_process.h"

namespace {

std::atomic<int> g_signals{0};
void CountedSet(void* e)
{
    g_signals++;
    ABOARD_SystemSys()->setEvent(e);
}
AudioBoardSys g_sys;

AudioBoardClient* Slot(AudioBoard* b, int i) { return reinterpret_cast<AudioBoardClient*>(b->view + 32) + i; }
uint32_t Load(uint32_t& w) { return std::atomic_ref<uint32_t>(w).load(); }

// Polls a condition for up to ten seconds; no assertion depends on how long it took.
template <typename F>
bool WaitFor(F done)
{
    for (int i = 0; i < 2000; i++) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

float Sample(int n, int c, int f) { return 0.001f * (float)((n * 7 + c * 13 + f) % 997) - 0.4f; }

class BoardClients : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (BOARDTEST_ClientPath().empty())
            FAIL() << "the board client program (tools/boardclient) is not built";
#ifndef _WIN32
        BOARDTEST_UsePrivateNames();
#endif
        g_sys = *ABOARD_SystemSys();
        g_sys.setEvent = CountedSet;
        ABOARD_SetSys(&g_sys);
        g_signals = 0;
    }
    void TearDown() override { ABOARD_SetSys(nullptr); }
};

TEST_P(BoardClients, SecondProcessInvertsAndTheServerSeesItOneBufferLate)
{
    const int kind = GetParam();
    const AudioBoardKind& k = ABOARD_Kinds[kind];
    const bool virtualInput = kind <= ABOARD_VIRTUAL3;
    for (int option : {0, 1}) {
        if (option && !k.followsOption)
            continue;
        SCOPED_TRACE(std::string(k.mappingName) + (option ? " 24-in-32" : " float"));
        AudioBoard* b = ABOARD_CreateKind(kind, option);
        ASSERT_NE(b, nullptr);
        const int slot = virtualInput ? 2 : 0;  // a virtual board's third slot
        BoardClientProcess client;
        ASSERT_TRUE(client.Start({k.mappingName, std::to_string(slot + 1), "--buffers", "41"}));
        ASSERT_TRUE(WaitFor([&] { return Load(Slot(b, slot)->present) == 1; })) << client.Output();

        const int frames = 512, channels = virtualInput ? 8 : k.inputs;
        const int back = virtualInput ? 8 : k.outputs;
        std::vector<float> in((size_t)channels * frames), out((size_t)back * frames);
        for (int n = 0; n < 40; n++) {
            for (int c = 0; c < channels; c++)
                for (int f = 0; f < frames; f++)
                    in[(size_t)c * frames + f] = Sample(n, c, f);
            std::fill(out.begin(), out.end(), 0.0f);
            if (virtualInput)
                ASSERT_EQ(ABOARD_MixFromClients(b, out.data(), frames, 48000), 0);
            ASSERT_EQ(ABOARD_WriteClients(b, in.data(), channels, frames, 48000, 0, channels, 1), 0);
            if (!virtualInput)
                ASSERT_EQ(ABOARD_ReadClient(b, out.data(), back, frames, 48000, nullptr), 0);
            // Inputs beyond the client's outputs are not sent back; those it has are exactly
            // inverted (24-in-32: within one step of the 24-bit grid).
            const int compare = std::min(std::min(channels, back), virtualInput ? 8 : back);
            for (int c = 0; c < compare; c++) {
                for (int f = 0; f < frames; f += 17) {
                    const float want = n == 0 ? 0.0f : -Sample(n - 1, c, f);
                    const float got = out[(size_t)c * frames + f];
                    if (option)
                        ASSERT_NEAR(got, want, 2.5e-7f) << n << " " << c << " " << f;
                    else
                        ASSERT_EQ(got, want) << n << " " << c << " " << f;
                }
            }
            // The engine's next buffer comes once the client has answered this one.
            const int h = 1 - (int)Load(Slot(b, slot)->currentHalf);
            ASSERT_TRUE(WaitFor([&] { return Load(Slot(b, slot)->done[h]) == 1; })) << n;
        }
        // One more buffer lets the client finish (it leaves its slot after 41).
        ASSERT_EQ(ABOARD_WriteClients(b, in.data(), channels, frames, 48000, 0, channels, 1), 0);
        EXPECT_EQ(client.Wait(20000), 0);
        EXPECT_NE(client.Output().find("processed 41"), std::string::npos) << client.Output();
        EXPECT_EQ(ABOARD_Destroy(b), 0);
    }
}

std::string BoardName(const ::testing::TestParamInfo<int>& i)
{
    static const char* names[] = {"Virtual1", "Virtual2", "Virtual3", "Patch", "Main", "InputInsert", "BusInsert"};
    return names[i.param];
}

INSTANTIATE_TEST_SUITE_P(EveryBoard, BoardClients, ::testing::Range(0, (int)ABOARD_KINDS), BoardName);

TEST_F(BoardClients, ClientThatStopsAnsweringIsSkippedAndNeverSignalledAgain)
{
    AudioBoard* b = ABOARD_CreateKind(ABOARD_INPUT_INSERT, 0);
    ASSERT_NE(b, nullptr);
    BoardClientProcess client;
    ASSERT_TRUE(client.Start({ABOARD_Kinds[ABOARD_INPUT_INSERT].mappingName, "1", "--stall-after", "5",
                              "--seconds", "4"}));
    ASSERT_TRUE(WaitFor([&] { return Load(Slot(b, 0)->present) == 1; })) << client.Output();
    std::vector<float> in((size_t)34 * 256, 0.25f), out((size_t)34 * 256);
    for (int n = 0; n < 5; n++) {
        ABOARD_WriteClients(b, in.data(), 34, 256, 48000, 0, 34, 1);
        ABOARD_ReadClient(b, out.data(), 34, 256, 48000, nullptr);
        const int h = 1 - (int)Load(Slot(b, 0)->currentHalf);
        ASSERT_TRUE(WaitFor([&] { return Load(Slot(b, 0)->done[h]) == 1; })) << n;
    }
    EXPECT_EQ(g_signals.load(), 5);
    // The two halves it left free take two more buffers; after that it is skipped.
    for (int n = 5; n < 60; n++) {
        ABOARD_WriteClients(b, in.data(), 34, 256, 48000, 0, 34, 1);
        ABOARD_ReadClient(b, out.data(), 34, 256, 48000, nullptr);
    }
    EXPECT_EQ(g_signals.load(), 7);
    EXPECT_EQ(Load(Slot(b, 0)->filled[0]) + Load(Slot(b, 0)->filled[1]), 2u);
    EXPECT_EQ(client.Wait(20000), 0);
    const std::string report = client.Output();
    EXPECT_NE(report.find("processed 5 "), std::string::npos) << report;
    // Both late signals may fold into one wake-up of the manual-reset event.
    const bool wakeups = report.find("wakeups-after-stall 1") != std::string::npos ||
                         report.find("wakeups-after-stall 2") != std::string::npos;
    EXPECT_TRUE(wakeups) << report;
    EXPECT_EQ(ABOARD_Destroy(b), 0);
}

}  // namespace
