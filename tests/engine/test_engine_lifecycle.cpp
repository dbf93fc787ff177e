// Engine start and stop: derived periods, refused starts, restarts and buffers around them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine_rig.h"
#include "remote/remote_services.h"

// Each test drives one engine through Init, Start, some buffers, Stop and Free, and checks the
// return codes and the engine's own fields at each step. Start derives the level period and ramp
// length from rate and block. Its code, like that of ENGINE_ProcessBuffer, tells a refusal
// (negative) from success (0). A stopped engine keeps its parameters and held levels, so it can be
// started again, while Free ends its life until another Init. Tests using EngineRig get an engine
// already started by the rig; the others own theirs and must free it.
TEST(EngineLifecycle, PeriodsAndRampLengths)
{
    struct Case {
        int rate, block, period, ramp;
    };
    // The period is rate / 20, the ramp 1024 samples rounded up to whole blocks: 480 needs 3
    // blocks, so 1440; 114 needs 9, so 1026; 2048 already exceeds 1024 and stays one block.
    const Case cases[] = {{44100, 512, 2205, 1024}, {48000, 480, 2400, 1440}, {48000, 114, 2400, 1026},
                          {96000, 2048, 4800, 2048},  {48000, 64, 2400, 1024},  {44100, 128, 2205, 1024}};
    auto engine = std::make_unique<MixEngine>();
    ENGINE_Init(engine.get());
    for (const Case& c : cases) {
        ASSERT_EQ(ENGINE_Start(engine.get(), c.rate, c.block), 0);
        EXPECT_EQ(engine->levelPeriod, c.period) << c.rate << "/" << c.block;
        EXPECT_EQ(engine->rampLength, c.ramp) << c.rate << "/" << c.block;
        EXPECT_FLOAT_EQ(engine->rampInverse, 1.0f / c.ramp);
        EXPECT_EQ(engine->running, 1);
        ENGINE_Stop(engine.get());
        EXPECT_EQ(engine->running, 0);
    }
    ENGINE_Free(engine.get());
}

TEST(EngineLifecycle, InitSetsDefaultsAndResetsThePublishedState)
{
    // The remote state is a global that outlives any engine, so it is dirtied first to prove that
    // Init resets it.
    g_remoteState.inputs[0].kind = 7;
    auto engine = std::make_unique<MixEngine>();
    ENGINE_Init(engine.get());
    EXPECT_EQ(g_remoteState.size, sizeof(RemoteStateSnapshot));
    EXPECT_EQ(g_remoteState.inputs[0].kind, 0);
    // Bits 12 and 16 of this value route the strip to A1 and B1.
    EXPECT_EQ(engine->params.strips[0].flags, 0x111000u);
    EXPECT_EQ(engine->params.K7BUSRoute, 0xC8000u);
    EXPECT_EQ(engine->running, 0);
    EXPECT_NE(engine->paramSlots.slots, nullptr);
    EXPECT_NE(engine->levelSlots.slots, nullptr);
    EXPECT_EQ(ENGINE_AnyCallbackClient(engine.get()), 0);
    ENGINE_Free(engine.get());
    EXPECT_EQ(engine->paramSlots.slots, nullptr);
}

TEST(EngineLifecycle, RefusesRatesWithoutALevelPeriodAndEmptyBlocks)
{
    auto engine = std::make_unique<MixEngine>();
    ENGINE_Init(engine.get());
    // 19 / 20 is 0 in integer division, a period that could never count; 20 is the lowest rate
    // that starts, with a period of 1.
    EXPECT_EQ(ENGINE_Start(engine.get(), 19, 64), -3);
    EXPECT_EQ(engine->running, 0);
    EXPECT_EQ(ENGINE_Start(engine.get(), 0, 64), -3);
    EXPECT_EQ(ENGINE_Start(engine.get(), 48000, 0), -3);
    EXPECT_EQ(engine->running, 0);
    EXPECT_EQ(ENGINE_Start(engine.get(), 20, 16), 0);
    EXPECT_EQ(engine->levelPeriod, 1);
    ENGINE_Stop(engine.get());
    ENGINE_Free(engine.get());
}

// The two missing slot sets differ: without level slots Start refuses and the engine stays
// stopped, without parameter slots it returns -1 yet leaves the engine running, and each buffer
// then fails.
TEST(EngineLifecycle, MissingSlotsAreReported)
{
    auto engine = std::make_unique<MixEngine>();
    ENGINE_Init(engine.get());
    SNAP_FreeDouble(&engine->levelSlots);
    EXPECT_EQ(ENGINE_Start(engine.get(), 48000, 64), -2);
    EXPECT_EQ(engine->running, 0);
    ENGINE_Free(engine.get());

    ENGINE_Init(engine.get());
    SNAP_FreeTriple(&engine->paramSlots);
    EXPECT_EQ(ENGINE_Start(engine.get(), 48000, 64), -1);
    EXPECT_EQ(engine->running, 1);
    PlanarBufferSet io;
    std::memset(&io, 0, sizeof io);
    ASSERT_EQ(AUDHOST_AllocChannelBuffers(&io, ENGINE_IO_CHANNELS, 64), 0);
    // More buffers than the warm-up lasts, so the error is seen both during it and after it.
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(ENGINE_ProcessBuffer(engine.get(), &io), -1);
    AUDHOST_FreeChannelBuffers(&io);
    ENGINE_Stop(engine.get());
    ENGINE_Free(engine.get());
}

TEST(EngineLifecycle, StoppedOrMismatchedBuffersAreLeftAlone)
{
    EngineRig rig(48000, 64);
    ASSERT_EQ(rig.startResult, 0);
    // A longer buffer than the engine's block would run past its work buffers.
    PlanarBufferSet big;
    std::memset(&big, 0, sizeof big);
    ASSERT_EQ(AUDHOST_AllocChannelBuffers(&big, ENGINE_IO_CHANNELS, 65), 0);
    big.channel[0][0] = 0.5f;
    EXPECT_EQ(ENGINE_ProcessBuffer(rig.engine.get(), &big), -1);
    EXPECT_EQ(big.channel[0][0], 0.5f);
    AUDHOST_FreeChannelBuffers(&big);

    // A channel count beyond the pointer array (a broken set) is refused, not read past
    // during the warm-up clear.
    auto broken = std::make_unique<PlanarBufferSet>(rig.io);
    // The struct copy shares its sample pointers with rig.io, so it is not freed on its own, and
    // only the count differs.
    broken->channels = PLANAR_MAX_CHANNELS + 1;
    rig.Fill(0, 0.5f);
    EXPECT_EQ(ENGINE_ProcessBuffer(rig.engine.get(), broken.get()), -1);
    EXPECT_EQ(rig.ch(0)[0], 0.5f);

    ENGINE_Stop(rig.engine.get());
    rig.Fill(0, 0.25f);
    // Channel 40 lies beyond the 34 strip inputs (5 x 2 + 3 x 8), so this also shows that a
    // stopped engine does not clear its outputs.
    rig.Fill(40, 0.75f);
    EXPECT_EQ(rig.Run(), -1);
    EXPECT_EQ(rig.ch(0)[10], 0.25f);
    EXPECT_EQ(rig.ch(40)[10], 0.75f);
}

// Many start/stop cycles at changing rates and block lengths, with buffers in between: the
// work buffers are re-sized each time (the sanitizer trees catch any overrun or leak).
TEST(EngineLifecycle, TwoHundredStartStopCycles)
{
    static const int kRates[] = {8000, 22050, 44100, 48000, 88200, 96000, 192000};
    static const int kBlocks[] = {1, 7, 64, 114, 256, 480, 512, 1024, 2048};
    auto engine = std::make_unique<MixEngine>();
    ENGINE_Init(engine.get());
    RIG_FullLoadParams(&engine->params);
    std::uint32_t seed = 1;
    for (int cycle = 0; cycle < 200; cycle++) {
        const int rate = kRates[cycle % 7];
        // 7 rates and 9 blocks share no factor, and neither do 5 and 9, so every pairing comes up
        // within 63 cycles.
        const int block = kBlocks[(cycle * 5) % 9];
        ASSERT_EQ(ENGINE_Start(engine.get(), rate, block), 0);
        PlanarBufferSet io;
        std::memset(&io, 0, sizeof io);
        ASSERT_EQ(AUDHOST_AllocChannelBuffers(&io, ENGINE_IO_CHANNELS, block), 0);
        // Every tenth cycle outlasts the warm-up and really mixes; the others stop or restart in
        // the middle of it.
        const int buffers = cycle % 10 == 0 ? 45 : 3;
        for (int i = 0; i < buffers; i++) {
            for (int c = 0; c < ENGINE_IO_CHANNELS; c++)
                for (int k = 0; k < block; k++) {
                    seed = seed * 1664525u + 1013904223u;
                    // The top 24 bits fit a float exactly and give noise in [-0.5, 0.5), the same
                    // on every run because the seed starts at 1.
                    io.channel[c][k] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
                }
            ASSERT_EQ(ENGINE_ProcessBuffer(engine.get(), &io), 0);
            // Publishing after the second buffer makes the third one meet a new parameter set
            // while running.
            if (i == 1)
                RIG_Publish(engine.get());
        }
        AUDHOST_FreeChannelBuffers(&io);
        if (cycle % 3 != 2)
            ENGINE_Stop(engine.get()); // otherwise the next start restarts a running engine
    }
    // Cycle 199 has already stopped the engine (199 % 3 is 1), so this is a second Stop in a row
    // and must be harmless.
    ENGINE_Stop(engine.get());
    ENGINE_Free(engine.get());
}

// A restart keeps the parameters and the held levels, and fades in from silence again.
TEST(EngineLifecycle, RestartKeepsParametersAndFadesIn)
{
    EngineRig rig(48000, 480);
    rig.params().strips[5].layer[0] = -6.0f;
    rig.SkipWarmup();
    // 5 x 480 samples are one full 2400-sample period, so at least one publication falls due here
    // and sets the held peak.
    for (int i = 0; i < 5; i++) {
        SNAP_GetLatest(&rig.engine->levelSlots); // a reader keeps a slot free for the next publication
        rig.Clear();
        rig.Fill(10, 1.0f);
        rig.Run();
    }
    const float held = rig.engine->levels.inputHeld[10];
    EXPECT_GT(held, 0.9f);
    ENGINE_Stop(rig.engine.get());
    ASSERT_EQ(ENGINE_Start(rig.engine.get(), 48000, 480), 0);
    EXPECT_EQ(rig.engine->params.strips[5].layer[0], -6.0f);
    EXPECT_EQ(rig.engine->levels.inputHeld[10], held);
    for (int i = 0; i < ENGINE_WARMUP_BUFFERS; i++) {
        rig.Fill(10, 1.0f);
        ASSERT_EQ(rig.Run(), 0);
        // The last frame of the block is checked, where a fade that had leaked through would be
        // loudest.
        EXPECT_EQ(rig.bus(BUS_A1, 0)[479], 0.0f);
    }
    // The ramp of the first set (from 0) ended during the warm-up.
    rig.Fill(10, 1.0f);
    rig.Run();
    // -6 dB is 10^(-6/20) = 0.501187. Frame 0 already has the full gain, since the ramp takes 1440
    // samples, three buffers, and the warm-up is longer.
    EXPECT_NEAR(rig.bus(BUS_A1, 0)[0], 0.501187f, 1e-5f);
}
