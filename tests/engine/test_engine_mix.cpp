// Known signals into chosen strips, every bus channel checked: routing, mute, solo, mono,
// layer and bus gains, pan laws, channel modes, output options, composite taps, effect sends
// and returns, the warm-up and the gain ramp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/engine_rig.h"

namespace {

constexpr int kFrames = 64;
const std::uint32_t kAllBusBits = STRIP_BUSA | STRIP_BUSA2 | STRIP_BUSA3 | STRIP_BUSA4 | STRIP_BUSA5 | STRIP_BUSB |
                                  STRIP_BUSB2 | STRIP_BUSB3;
// Strip flag bit of each bus, A1..A5, B1..B3 (written out here, not taken from the code).
const std::uint32_t kBusBit[8] = {1u << 12, 1u << 13, 1u << 14, 1u << 15, 1u << 19, 1u << 16, 1u << 17, 1u << 18};

double DbGain(double db) { return db <= -60.0 ? 0.0 : std::pow(10.0, db / 20.0); }

// Constant inputs: hardware strip i left 0.1 (i + 1), right -0.05 (i + 1); virtual strip v
// channel c 0.01 (c + 1) + 0.1 (v + 1).
float HwL(int i) { return 0.1f * (i + 1); }
float HwR(int i) { return -0.05f * (i + 1); }
float Virt(int v, int c) { return 0.01f * (c + 1) + 0.1f * (v + 1); }

class EngineMix : public ::testing::Test {
protected:
    EngineMix() : rig(48000, kFrames)
    {
        // No strip routed anywhere unless a test says so.
        for (StripParams& s : rig.params().strips)
            s.flags = 0;
        rig.Publish();
        rig.SkipWarmup();
        rig.Settle();
    }

    void FillInputs()
    {
        rig.Clear();
        for (int i = 0; i < 5; i++) {
            rig.Fill(2 * i, HwL(i));
            rig.Fill(2 * i + 1, HwR(i));
        }
        for (int v = 0; v < 3; v++)
            for (int c = 0; c < 8; c++)
                rig.Fill(10 + 8 * v + c, Virt(v, c));
    }

    // Hands the changed parameters over, lets the ramp finish (the hardware gates open on the
    // first buffer with signal), then mixes one buffer of the constant inputs.
    void Apply()
    {
        rig.Publish();
        do {
            FillInputs();
            ASSERT_EQ(rig.Run(), 0);
        } while (rig.engine->rampLeft > 0);
        FillInputs();
        ASSERT_EQ(rig.Run(), 0);
    }

    // Every bus channel against the expected value (constant over the buffer).
    void ExpectBuses(const double expected[8][8], double tol, const char* what)
    {
        for (int b = 0; b < 8; b++)
            for (int c = 0; c < 8; c++)
                for (int k = 0; k < kFrames; k += 21)
                    EXPECT_NEAR(rig.bus(b, c)[k], expected[b][c], tol)
                        << what << ": bus " << b << " channel " << c << " frame " << k;
    }

    EngineRig rig;
};

// The hardware chain at neutral settings is identity up to the compressor's scaling.
constexpr double kHwTol = 1e-4;

TEST_F(EngineMix, EachBusBitRoutesToItsBusOnly)
{
    for (int bus = 0; bus < 8; bus++) {
        rig.params().strips[0].flags = kBusBit[bus];
        rig.params().strips[5].flags = kBusBit[bus];
        Apply();
        double expected[8][8] = {};
        expected[bus][0] = HwL(0) + Virt(0, 0);
        expected[bus][1] = HwR(0) + Virt(0, 1);
        for (int c = 2; c < 8; c++)
            expected[bus][c] = Virt(0, c);
        ExpectBuses(expected, kHwTol, "route");
    }
}

TEST_F(EngineMix, LayerAndBusGains)
{
    for (int k = 0; k < 8; k++) {
        rig.params().strips[1].layer[k] = -2.0f * k;
        rig.params().strips[7].layer[k] = -1.0f * k;
        rig.params().buses[k].dblevel = k == 4 ? -60.0f : -0.5f * k;
    }
    rig.params().strips[1].flags = kAllBusBits;
    rig.params().strips[7].flags = kAllBusBits;
    Apply();
    double expected[8][8] = {};
    for (int b = 0; b < 8; b++) {
        const double g = DbGain(-0.5 * b) * (b == 4 ? 0.0 : 1.0);
        const double hw = g * DbGain(-2.0 * b), vs = g * DbGain(-1.0 * b);
        expected[b][0] = HwL(1) * hw + Virt(2, 0) * vs;
        expected[b][1] = HwR(1) * hw + Virt(2, 1) * vs;
        for (int c = 2; c < 8; c++)
            expected[b][c] = Virt(2, c) * vs;
    }
    ExpectBuses(expected, kHwTol, "gains");
}

TEST_F(EngineMix, MuteSoloAndMutedBuses)
{
    for (int s = 0; s < 8; s++)
        rig.params().strips[s].flags = STRIP_BUSA | STRIP_BUSB;
    rig.params().strips[2].flags |= STRIP_MUTE;
    rig.params().strips[6].flags |= STRIP_MUTE;
    Apply();
    double expected[8][8] = {};
    for (int b : {BUS_A1, BUS_B1}) {
        for (int i = 0; i < 5; i++) {
            if (i == 2)
                continue;
            expected[b][0] += HwL(i);
            expected[b][1] += HwR(i);
        }
        for (int v : {0, 2})
            for (int c = 0; c < 8; c++)
                expected[b][c] += Virt(v, c);
    }
    ExpectBuses(expected, kHwTol, "mute");

    // Solo on strips 4 and 8: only they remain, the mutes no longer matter for the others.
    rig.params().strips[3].flags |= STRIP_SOLO;
    rig.params().strips[7].flags |= STRIP_SOLO;
    Apply();
    double solo[8][8] = {};
    for (int b : {BUS_A1, BUS_B1}) {
        solo[b][0] = HwL(3) + Virt(2, 0);
        solo[b][1] = HwR(3) + Virt(2, 1);
        for (int c = 2; c < 8; c++)
            solo[b][c] = Virt(2, c);
    }
    ExpectBuses(solo, kHwTol, "solo");
    EXPECT_EQ(rig.engine->levels.stripSilenced[0], 1);
    EXPECT_EQ(rig.engine->levels.stripSilenced[3], 0);

    // A muted B1 fades out, then is skipped altogether: its peaks read 0.
    rig.params().buses[BUS_B1].flags |= BUS_MUTE;
    Apply();
    double mutedBus[8][8] = {};
    std::memcpy(mutedBus[BUS_A1], solo[BUS_A1], sizeof solo[BUS_A1]);
    ExpectBuses(mutedBus, kHwTol, "muted bus");
    EXPECT_EQ(rig.engine->busActive[BUS_B1], 0);
    EXPECT_EQ(rig.engine->busActive[BUS_A2], 1); // its gain is on, nothing routed
}

TEST_F(EngineMix, MonoSumsTheHardwarePair)
{
    rig.params().strips[1].flags = STRIP_BUSA | STRIP_MONO;
    rig.params().strips[4].flags = STRIP_BUSA2;
    Apply();
    double expected[8][8] = {};
    expected[BUS_A1][0] = expected[BUS_A1][1] = HwL(1) + HwR(1);
    expected[BUS_A2][0] = HwL(4);
    expected[BUS_A2][1] = HwR(4);
    ExpectBuses(expected, kHwTol, "mono");
}

TEST_F(EngineMix, PanLaws)
{
    // Virtual panner: X = 2x; left gain 1 - X for X > 0, right 1 + X for X < 0, centre 1 - |X|,
    // LFE always 1, rear pairs like the front at y = 0. Hardware 3D pad at y = 0: the far side
    // falls as 1 - 2|x|.
    struct Case {
        float x;
        bool muc;
    };
    for (const Case& pc : {Case{0.25f, false}, Case{-0.25f, false}, Case{-0.5f, true}, Case{0.0f, true}}) {
        rig.params().strips[5].flags = STRIP_BUSA | (pc.muc ? STRIP_MUC : 0u);
        rig.params().strips[5].pad3dX = pc.x;
        rig.params().strips[0].flags = STRIP_BUSB;
        rig.params().strips[0].pad3dX = pc.x;
        Apply();
        const double X = 2.0 * pc.x;
        const double lx = X > 0 ? 1 - X : 1, rx = X < 0 ? 1 + X : 1;
        const double pan[8] = {lx, rx, pc.muc ? 0.0 : 1 - std::fabs(X), 1, lx, rx, lx, rx};
        double expected[8][8] = {};
        for (int c = 0; c < 8; c++)
            expected[BUS_A1][c] = Virt(0, c) * pan[c];
        expected[BUS_B1][0] = HwL(0) * (pc.x > 0 ? 1 - 2 * pc.x : 1);
        expected[BUS_B1][1] = HwR(0) * (pc.x < 0 ? 1 + 2 * pc.x : 1);
        ExpectBuses(expected, kHwTol, "pan");
    }
}

// Channel modes and output options of a bus fed by one virtual strip (all eight channels
// distinct) and, for the composite mode, taps of hardware and virtual inputs.
TEST_F(EngineMix, ChannelModesAndOutputOptions)
{
    // Stored mode value to the mode that runs (2 and 3 swapped, 12-15 as 0).
    static const int kCode[16] = {0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 0, 0, 0, 0};
    // Default composite sources c3..c8: input channels 1, 3, 5, 11, 19, 20.
    auto input = [](int n) -> double {
        const int e = n - 1;
        if (e < 10)
            return e % 2 ? HwR(e / 2) : HwL(e / 2);
        return Virt((e - 10) / 8, (e - 10) % 8);
    };
    rig.params().strips[5].flags = STRIP_BUSA3;
    for (int option = 0; option < 4; option++) {
        for (int v = 0; v < 16; v++) {
            rig.params().buses[BUS_A3].flags = (static_cast<std::uint32_t>(v) << 4) | (option & 1 ? BUS_MONO : 0u) |
                                               (option & 2 ? BUS_CROSS : 0u);
            Apply();
            double c[8], o[8];
            for (int k = 0; k < 8; k++)
                c[k] = o[k] = Virt(0, k);
            switch (kCode[v]) {
            case 1:
                o[0] = c[0] + 0.7 * c[2] + c[3] + c[4] - c[6];
                o[1] = c[1] + 0.7 * c[2] + c[3] - c[5] + c[7];
                for (int k = 2; k < 8; k++)
                    o[k] = 0;
                break;
            case 2:
                o[0] = c[0] + 0.7 * c[2] + c[3] + c[4] + c[6];
                o[1] = c[1] + 0.7 * c[2] + c[3] + c[5] + c[7];
                for (int k = 2; k < 8; k++)
                    o[k] = 0;
                break;
            case 3:
                o[2] = o[4] = o[6] = c[0];
                o[3] = o[5] = o[7] = c[1];
                break;
            case 4: {
                const int source[8] = {0, 0, 1, 3, 5, 11, 19, 20};
                for (int k = 0; k < 8; k++)
                    if (source[k])
                        o[k] = input(source[k]);
                break;
            }
            case 5:
                o[2] = 0.2 * (c[0] + c[1]);
                o[3] = 0.5 * (c[0] + c[1]);
                o[4] = o[6] = 0.7 * (c[0] - c[1]);
                o[5] = o[7] = 0.7 * (c[1] - c[0]);
                break;
            case 6:
            case 7:
            case 8:
                o[3] = 0.5 * (c[0] + c[1]);
                if (kCode[v] >= 7) {
                    o[4] = c[0];
                    o[5] = c[1];
                }
                if (kCode[v] == 8) {
                    o[6] = c[0];
                    o[7] = c[1];
                }
                break;
            case 9:
            case 10:
            case 11:
                o[0] = kCode[v] == 9 ? c[2] : kCode[v] == 10 ? c[3] : c[4];
                o[1] = kCode[v] == 9 ? c[2] : kCode[v] == 10 ? c[3] : c[5];
                for (int k = 2; k < 8; k++)
                    o[k] = 0;
                break;
            default:
                break;
            }
            if (option & 2)
                std::swap(o[0], o[1]);
            else if (option & 1)
                o[0] = o[1] = 0.7 * (o[0] + o[1]);
            double expected[8][8] = {};
            std::memcpy(expected[BUS_A3], o, sizeof o);
            ExpectBuses(expected, kHwTol, ("mode " + std::to_string(v) + " option " + std::to_string(option)).c_str());
        }
    }
}

TEST_F(EngineMix, CompositeTapsFollowTheFaderWhenPostFader)
{
    // Post-fader taps carry the strip's fader gain (and nothing when it is muted), pre-fader
    // taps the input as it came. Two taps of one source carry the same signal.
    rig.params().buses[BUS_B2].flags = 4u << 4;
    rig.params().PatchComposite[0] = 11; // virtual strip 1 channel 1 twice
    rig.params().PatchComposite[1] = 11;
    rig.params().strips[0].dblevel = -6.0f;
    rig.params().strips[1].flags = STRIP_MUTE;
    rig.params().strips[5].dblevel = -12.0f;
    const int source[8] = {11, 11, 1, 3, 5, 11, 19, 20};
    for (int post = 0; post < 2; post++) {
        rig.params().patchFlags = post ? PATCH_COMPOSITE_POSTFADER : 0u;
        Apply();
        double expected[8][8] = {};
        for (int k = 0; k < 8; k++) {
            const int e = source[k] - 1;
            double in, fader;
            if (e < 10) {
                in = e % 2 ? HwR(e / 2) : HwL(e / 2);
                fader = e / 2 == 0 ? DbGain(-6) : (e / 2 == 1 ? 0.0 : 1.0);
            } else {
                in = Virt((e - 10) / 8, (e - 10) % 8);
                fader = (e - 10) / 8 == 0 ? DbGain(-12) : 1.0;
            }
            expected[BUS_B2][k] = in * (post ? fader : 1.0);
        }
        ExpectBuses(expected, kHwTol, post ? "post-fader taps" : "pre-fader taps");
    }
}

TEST_F(EngineMix, EffectSendsAndReturns)
{
    // Strip 1 sends to external effect 1 at unity before the fader, strip 2 to effect 2 after
    // its fader; effect 1 returns into A4 at unity, effect 2 into B3 at half level.
    rig.params().strips[0].sendFx1 = 10.0f;
    rig.params().strips[1].sendFx2 = 10.0f;
    rig.params().strips[1].dblevel = -6.0f;
    rig.params().strips[1].flags = STRIP_POSTFX2;
    rig.params().buses[BUS_A4].retFx1 = 10.0f;
    rig.params().buses[BUS_B3].retFx2 = 5.0f;
    rig.params().buses[BUS_B3].dblevel = -6.0f;
    rig.Publish();
    auto fill = [&] {
        FillInputs();
        rig.Fill(98, 0.3f);
        rig.Fill(99, -0.2f);
        rig.Fill(100, 0.4f);
        rig.Fill(101, 0.1f);
    };
    do {
        fill();
        rig.Run();
    } while (rig.engine->rampLeft > 0);
    fill();
    ASSERT_EQ(rig.Run(), 0);
    double expected[8][8] = {};
    expected[BUS_A4][0] = 0.3;
    expected[BUS_A4][1] = -0.2;
    expected[BUS_B3][0] = 0.4 * 0.5 * DbGain(-6);
    expected[BUS_B3][1] = 0.1 * 0.5 * DbGain(-6);
    ExpectBuses(expected, kHwTol, "returns");
    EXPECT_NEAR(rig.ch(98)[5], HwL(0), kHwTol);
    EXPECT_NEAR(rig.ch(99)[5], HwR(0), kHwTol);
    EXPECT_NEAR(rig.ch(100)[5], HwL(1) * DbGain(-6), kHwTol);
    EXPECT_NEAR(rig.ch(101)[5], HwR(1) * DbGain(-6), kHwTol);
}

// The blocks of other files sit on the right channels: the bus equaliser of the bus in
// question (low shelf: DC gain A), the karaoke block on virtual strip 2's first pair, the
// limiter of virtual strip 1.
TEST_F(EngineMix, StripAndBusProcessesAreWired)
{
    rig.params().strips[5].flags = STRIP_BUSA5;
    rig.params().strips[5].dblimit = -6.0f;
    rig.params().strips[6].flags = STRIP_BUSB2;
    rig.params().strips[6].karaoke = 1;
    BusParams& b3 = rig.params().buses[BUS_B2];
    b3.flags = BUS_EQON;
    for (BusEqChannel& row : b3.eq) {
        row.cellFlags[0] = BUSEQ_CELL_ON | 5u; // low shelf
        row.gain[0] = 6.0f;
        row.freq[0] = 1000.0f;
    }
    rig.params().buses[BUS_A5].flags = BUS_EQON; // all cells flat: identity
    rig.Publish();
    auto fill = [&] {
        FillInputs();
        for (int c = 0; c < 8; c++)
            rig.Fill(10 + c, 0.9f);
    };
    for (int i = 0; i < 200; i++) { // the shelf settles on DC
        fill();
        ASSERT_EQ(rig.Run(), 0);
    }
    const double shelf = DbGain(6.0);
    const double side = 0.7 * (Virt(1, 0) - Virt(1, 1));
    double expected[8][8] = {};
    for (int c = 0; c < 8; c++)
        expected[BUS_B2][c] = shelf * (c < 2 ? side : Virt(1, c));
    for (int b = 0; b < 8; b++)
        for (int c = 0; b != BUS_A5 && c < 8; c++)
            EXPECT_NEAR(rig.bus(b, c)[kFrames - 1], expected[b][c], 2e-3) << "bus " << b << " channel " << c;
    // A5 carries the limited strip: at most the ceiling, and close to it.
    const float ceiling = 0.99999f * static_cast<float>(DbGain(-6.0));
    for (int c = 0; c < 8; c++)
        for (int k = 0; k < kFrames; k++) {
            ASSERT_LE(std::fabs(rig.bus(BUS_A5, c)[k]), ceiling * 1.0001f);
            ASSERT_GT(std::fabs(rig.bus(BUS_A5, c)[k]), 0.9f * ceiling);
        }
    EXPECT_EQ(rig.engine->busEqState[BUS_B2].wasOn, 1);
    EXPECT_EQ(rig.engine->busEqState[BUS_A1].wasOn, 0);
}

TEST(EngineWarmup, FortyBuffersAreSilentAfterAStart)
{
    EngineRig rig(44100, 32);
    ASSERT_EQ(rig.startResult, 0);
    for (int i = 0; i < ENGINE_WARMUP_BUFFERS + 1; i++) {
        for (int c = 0; c < ENGINE_IO_CHANNELS; c++)
            rig.Fill(c, 0.5f);
        ASSERT_EQ(rig.Run(), 0);
        float peak = 0.0f;
        for (int c = ENGINE_FIRST_BUS_CHANNEL; c < ENGINE_IO_CHANNELS; c++)
            for (int k = 0; k < rig.frames; k++)
                peak = std::fmax(peak, std::fabs(rig.ch(c)[k]));
        if (i < ENGINE_WARMUP_BUFFERS)
            EXPECT_EQ(peak, 0.0f) << "buffer " << i;
        else
            EXPECT_GT(peak, 0.1f);
    }
}

// A gain change ramps linearly over ceil(1024 / block) x block samples: each sample uses the
// current gain, then adds the step; the first ramp sample still has the old gain, the last is
// one step short of the target, and from then on the target holds exactly.
TEST(EngineRamp, LinearOverWholeBuffersWithoutSteps)
{
    for (int block : {100, 256, 64, 1000, 2048}) {
        EngineRig rig(48000, block);
        for (StripParams& s : rig.params().strips)
            s.flags = 0;
        rig.params().strips[6].flags = STRIP_BUSA2;
        rig.Publish();
        rig.SkipWarmup();
        rig.Settle();
        const int length = (1024 + block - 1) / block * block;
        ASSERT_EQ(rig.engine->rampLength, length);

        rig.params().strips[6].layer[1] = -6.0f;
        rig.Publish();
        const float from = 1.0f, to = static_cast<float>(DbGain(-6.0));
        const float step = (to - from) * (1.0f / static_cast<float>(length));
        std::vector<float> out;
        const int buffers = length / block + 2;
        for (int i = 0; i < buffers; i++) {
            rig.Clear();
            rig.Fill(18, 1.0f);
            ASSERT_EQ(rig.Run(), 0);
            out.insert(out.end(), rig.bus(BUS_A2, 0), rig.bus(BUS_A2, 0) + block);
        }
        float g = from;
        for (int k = 0; k < length; k++) {
            ASSERT_EQ(out[k], g) << "block " << block << " sample " << k;
            g += step;
        }
        // The float accumulation rounds by at most about one unit in the last place per sample.
        const float drift = static_cast<float>(length) * 1.2e-7f;
        EXPECT_EQ(out[0], from);
        EXPECT_NEAR(out[length - 1], to - step, drift) << "block " << block;
        for (size_t k = length; k < out.size(); k++)
            ASSERT_EQ(out[k], to) << "block " << block << " sample " << k;
        // No jump bigger than one step anywhere, at either end of the ramp included.
        for (size_t k = 1; k < out.size(); k++)
            ASSERT_LE(std::fabs(out[k] - out[k - 1]), std::fabs(step) + drift) << "block " << block << " sample " << k;
    }
}

}  // namespace
