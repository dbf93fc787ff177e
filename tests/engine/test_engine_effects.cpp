// The send effects inside the running engine: a click through a strip's sends comes back on
// the returns with the effect's delay and level, the effect reads only the set it is handed,
// switching an effect off stops its returns, the meters publish with the engine's levels,
// an effect the rate does not suit passes its send through, and the delay section's label.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_rig.h"

namespace {

const std::uint32_t kAllBuses = STRIP_BUSA | STRIP_BUSA2 | STRIP_BUSA3 | STRIP_BUSA4 | STRIP_BUSA5 | STRIP_BUSB |
                                STRIP_BUSB2 | STRIP_BUSB3;

// Strip 1 feeds only the reverb and delay sends (pre-fader, full level); A1 returns both at
// the given levels (0..10).
void SendsOnly(EngineRig& rig, float reverbReturn, float delayReturn)
{
    MixerParams& p = rig.params();
    for (StripParams& s : p.strips)
        s.flags &= ~kAllBuses;
    p.K7BUSRoute = 0;
    p.strips[0].sendR = 10.0f;
    p.strips[0].sendD = 10.0f;
    p.buses[0].retR = reverbReturn;
    p.buses[0].retD = delayReturn;
    p.freverb = reverbReturn > 0;
    p.fdelay = delayReturn > 0;
    MultiTapParams& d = rig.engine->delay->params;
    d.delay[0] = 0.25f;
    d.filtergain[0] = 0.0f;
    d.dry = 0.0f;
    ReverbParams& r = rig.engine->reverb->params;
    r.dry = 0.0f;
}

// Past the warm-up, with strip 1's gate opened (at amount 0 it then never closes) while its
// sends are still off, then the sends on and settled.
void StartWithSends(EngineRig& rig)
{
    StripParams& s = rig.params().strips[0];
    const float r = s.sendR, d = s.sendD;
    s.sendR = s.sendD = 0.0f;
    rig.Publish();
    rig.SkipWarmup();
    rig.Settle();
    rig.Fill(0, 1e-3f);
    rig.Fill(1, 1e-3f);
    rig.Run();
    s.sendR = r;
    s.sendD = d;
    rig.Publish();
    rig.Settle();
}

// Runs buffers with a click of height h on strip 1 left at frame 0 of the first one and
// returns n buffers of A1 left and right.
void Click(EngineRig& rig, float h, int n, std::vector<float>* left, std::vector<float>* right)
{
    for (int i = 0; i < n; i++) {
        rig.Clear();
        if (i == 0)
            rig.ch(0)[0] = h;
        ASSERT_EQ(rig.Run(), 0);
        left->insert(left->end(), rig.bus(0, 0), rig.bus(0, 0) + rig.frames);
        right->insert(right->end(), rig.bus(0, 1), rig.bus(0, 1) + rig.frames);
    }
}

long FirstNonZero(const std::vector<float>& x)
{
    for (size_t k = 0; k < x.size(); k++)
        if (x[k] != 0.0f)
            return static_cast<long>(k);
    return -1;
}

TEST(EngineEffects, AClickThroughTheDelaySendReturnsAfterTheTapTime)
{
    EngineRig rig(48000, 512);
    ASSERT_EQ(rig.startResult, 0);
    SendsOnly(rig, 0.0f, 5.0f);
    StartWithSends(rig);
    std::vector<float> L, R;
    Click(rig, 0.8f, 30, &L, &R);
    ASSERT_EQ(FirstNonZero(L), 12000);
    EXPECT_EQ(FirstNonZero(R), -1); // the left input feeds only the left line by default
    // 0.8 x send 1 x tap 1 x return 0.5.
    EXPECT_NEAR(L[12000], 0.4f, 1e-5);
    for (size_t k = 12001; k < L.size(); k++)
        ASSERT_EQ(L[k], 0.0f) << k;
}

// The reverb's first sound is the pre-delay (counter - 1 samples) after the click; its height
// follows the network's direct path: input cross-mix, wet gain and scale, three early combs,
// seven late combs on their sum, the early cancel and the four all-pass sections.
TEST(EngineEffects, AClickThroughTheReverbSendReturnsAfterThePreDelayAtTheNetworksLevel)
{
    EngineRig rig(48000, 512);
    ASSERT_EQ(rig.startResult, 0);
    SendsOnly(rig, 10.0f, 0.0f);
    StartWithSends(rig);
    std::vector<float> L, R;
    Click(rig, 1.0f, 120, &L, &R);
    const float* v = REVDSP_Presets[10].line[0];
    const long predelay = static_cast<long>(v[REVP_PREDELAY] * 48000.0f) - 1;
    ASSERT_EQ(FirstNonZero(L), predelay);
    double ap = 1;
    for (int k = 0; k < 4; k++)
        ap *= -v[REVP_AP_GAIN + k];
    const double chain = (1 + 0.175) * 1.0 * v[REVP_WET_SCALE];
    const double network = (3 + 7 * 3 + 3 * v[REVP_EARLY_CANCEL]) * ap;
    EXPECT_NEAR(L[predelay], chain * network, std::fabs(chain * network) * 1e-4);
    const long predelayR = static_cast<long>(REVDSP_Presets[10].line[1][REVP_PREDELAY] * 48000.0f) - 1;
    EXPECT_EQ(FirstNonZero(R), predelayR);
    EXPECT_NEAR(R[predelayR], 0.175 * v[REVP_WET_SCALE] * network, std::fabs(chain * network) * 1e-4);
    // And a tail that goes on for more than a second.
    double late = 0;
    for (size_t k = 48000; k < L.size(); k++)
        late = std::fmax(late, std::fabs(L[k]));
    EXPECT_GT(late, 1e-4);
}

// Editing the user blocks in place changes nothing until a commit compiles them into a set.
TEST(EngineEffects, TheEngineReadsEffectParametersOnlyFromTheCommittedSet)
{
    EngineRig a(48000, 256), b(48000, 256);
    for (EngineRig* rig : {&a, &b}) {
        SendsOnly(*rig, 10.0f, 10.0f);
        rig->engine->delay->params.delay[0] = 0.01f;
        StartWithSends(*rig);
    }
    a.engine->reverb->params.wet = 0.0f;
    a.engine->reverb->params.nuPreset = 29;
    a.engine->delay->params.gain[0] = -100.0f;
    a.engine->delay->params.delay[0] = 0.002f;
    std::uint32_t seed = 5;
    auto noise = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    };
    for (int n = 0; n < 20; n++) {
        a.Clear();
        b.Clear();
        for (int k = 0; k < 256; k++)
            a.ch(0)[k] = b.ch(0)[k] = a.ch(1)[k] = b.ch(1)[k] = 0.5f * noise();
        a.Run();
        b.Run();
        for (int k = 0; k < 256; k++)
            ASSERT_EQ(a.bus(0, 0)[k], b.bus(0, 0)[k]) << n;
    }
    a.Publish();
    float differs = 0;
    for (int n = 0; n < 20; n++) {
        a.Clear();
        b.Clear();
        for (int k = 0; k < 256; k++)
            a.ch(0)[k] = b.ch(0)[k] = 0.5f * noise();
        a.Run();
        b.Run();
        for (int k = 0; k < 256; k++)
            differs = std::fmax(differs, std::fabs(a.bus(0, 0)[k] - b.bus(0, 0)[k]));
    }
    EXPECT_GT(differs, 0.01f);
}

TEST(EngineEffects, SwitchingAnEffectOffStopsItsReturnsAtTheNextSet)
{
    EngineRig rig(48000, 512);
    SendsOnly(rig, 0.0f, 10.0f);
    rig.engine->delay->params.delay[0] = 0.002f;
    StartWithSends(rig);
    rig.Fill(0, 0.5f);
    rig.Run();
    rig.Fill(0, 0.5f);
    rig.Run();
    EXPECT_NEAR(rig.bus(0, 0)[100], 0.5f, 1e-5);
    rig.params().fdelay = 0;
    rig.Publish();
    rig.Fill(0, 0.5f);
    rig.Run();
    for (int k = 0; k < 512; k++)
        ASSERT_EQ(rig.bus(0, 0)[k], 0.0f);
    // The return gain kept its value: switching back on returns at once at full level.
    rig.Settle();
    rig.params().fdelay = 1;
    rig.Publish();
    rig.Fill(0, 0.5f);
    rig.Run();
    EXPECT_NEAR(rig.bus(0, 0)[200], 0.5f, 1e-5);
}

// The effects publish {0, 0, peak L, peak R} in the buffer in which the engine publishes its
// own levels (every rate / 20 samples).
TEST(EngineEffects, MetersPublishWithTheEngineLevels)
{
    EngineRig rig(48000, 512);
    SendsOnly(rig, 10.0f, 10.0f);
    rig.engine->delay->params.delay[0] = 0.002f;
    rig.engine->delay->params.dry = 1.0f;
    StartWithSends(rig);
    float m[4];
    // Drain what the warm-up published.
    ASSERT_EQ(MTDELAY_GetMeter(rig.engine->delay, m), 0);
    ASSERT_EQ(MTDELAY_GetMeter(rig.engine->delay, m), 0);
    ASSERT_EQ(REVDSP_GetMeter(rig.engine->reverb, m), 0);
    ASSERT_EQ(REVDSP_GetMeter(rig.engine->reverb, m), 0);
    // Run until the next level publication with a known peak on the delay's output.
    for (int n = 0; n < 20; n++) {
        const bool publishes = rig.engine->levelCounter + 512 >= rig.engine->levelPeriod;
        rig.Clear();
        rig.ch(0)[17] = 0.75f;
        rig.ch(1)[30] = -0.5f;
        ASSERT_EQ(rig.Run(), 0);
        if (publishes)
            break;
    }
    ASSERT_EQ(MTDELAY_GetMeter(rig.engine->delay, m), 0);
    EXPECT_EQ(m[0], 0.0f);
    EXPECT_EQ(m[1], 0.0f);
    // Dry 1 plus the 0.002 s tap: the click itself and its echo, both 0.75 and 0.5 high (the
    // strip's compressor at amount 0 is identity within 1e-6).
    EXPECT_NEAR(m[2], 0.75f, 1e-5);
    EXPECT_NEAR(m[3], 0.5f, 1e-5);
    // The reverb, read after every publication: the largest output sample of each channel
    // since the previous one, or the restart at 0.93 x the previous value when that is larger.
    ASSERT_EQ(REVDSP_GetMeter(rig.engine->reverb, m), 0);
    float prev[2] = {m[2], m[3]}, period[2] = {0, 0}, seen = 0;
    for (int n = 0; n < 30; n++) {
        const bool publishes = rig.engine->levelCounter + 512 >= rig.engine->levelPeriod;
        rig.Clear();
        ASSERT_EQ(rig.Run(), 0);
        for (int ch = 0; ch < 2; ch++)
            for (int k = 0; k < 512; k++)
                period[ch] = std::fmax(period[ch], std::fabs(rig.engine->reverbSend.channel[ch][k]));
        if (!publishes)
            continue;
        ASSERT_EQ(REVDSP_GetMeter(rig.engine->reverb, m), 0);
        EXPECT_EQ(m[0] + m[1], 0.0f);
        for (int ch = 0; ch < 2; ch++) {
            EXPECT_FLOAT_EQ(m[2 + ch], std::fmax(period[ch], 0.93f * prev[ch])) << n;
            prev[ch] = m[2 + ch];
            period[ch] = 0;
        }
        seen = std::fmax(seen, m[2]);
    }
    EXPECT_GT(seen, 1e-3f);
}

TEST(EngineEffects, AtARateTheEffectsDoNotRunTheSendPassesThrough)
{
    EngineRig rig(32000, 256);
    ASSERT_EQ(rig.startResult, 0);
    EXPECT_EQ(rig.engine->reverb->state, 0);
    EXPECT_EQ(rig.engine->delay->state, 0);
    SendsOnly(rig, 10.0f, 0.0f);
    StartWithSends(rig);
    rig.Fill(0, 0.25f);
    rig.Run();
    rig.Fill(0, 0.25f);
    rig.Run();
    EXPECT_NEAR(rig.bus(0, 0)[50], 0.25f, 1e-6);
}

TEST(EngineEffects, DelaySectionLabel)
{
    MixEngine* engine = new MixEngine;
    ENGINE_Init(engine);
    MultiTapParams& p = engine->delay->params;
    char text[128];
    ASSERT_EQ(DSPP_MultitapLabel(engine, text), 0);
    EXPECT_EQ(std::string(text), "1 Tap - 500ms");
    p.tapon[0] = 0;
    DSPP_MultitapLabel(engine, text);
    EXPECT_EQ(std::string(text), "no tap");
    p.tapon[0] = p.tapon[1] = 1;
    p.delay[0] = 0.5f;
    p.delay[1] = 0.25f;
    DSPP_MultitapLabel(engine, text);
    EXPECT_EQ(std::string(text), "2 Tap - 250ms");
    p.tapon[1] = 2; // solo alone is not "on"
    p.delay[0] = 1.5f;
    DSPP_MultitapLabel(engine, text);
    EXPECT_EQ(std::string(text), "1 Tap - 1.5s");
    p.timeratio = 0.5f;
    DSPP_MultitapLabel(engine, text);
    EXPECT_EQ(std::string(text), "1 Tap - 750ms");
    EXPECT_EQ(DSPP_MultitapLabel(engine, nullptr), 0);
    ENGINE_Free(engine);
    delete engine;
}

} // namespace
