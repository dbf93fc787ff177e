// Level publication: one publication every rate/20 samples whatever the block length, held
// peaks decaying by 0.93 per publication, and a reader holding both slots.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine_rig.h"

namespace {

// Runs buffers and records, for each, whether a publication reached the reader.
struct LevelReader {
    explicit LevelReader(EngineRig* r) : rig(r), last(SNAP_GetLatest(&r->engine->levelSlots)) {}
    // Takes the newest record; true when it is a new one.
    bool Poll()
    {
        const void* now = SNAP_GetLatest(&rig->engine->levelSlots);
        const bool fresh = now != last;
        last = now;
        return fresh;
    }
    const EngineLevels* Levels() const { return static_cast<const EngineLevels*>(last); }
    EngineRig* rig;
    const void* last;
};

TEST(EngineLevels, PublicationCadenceAndHeldPeakDecay)
{
    for (int block : {512, 480, 100, 2048, 37}) {
        EngineRig rig(48000, block);
        const int period = 48000 / 20;
        rig.SkipWarmup();
        rig.Settle();
        LevelReader reader(&rig);
        reader.Poll();
        // Independent model of the counter.
        long counter = rig.engine->levelCounter;
        // One loud buffer on input 11 (virtual strip 1 channel 2, routed to A1 and B1 by
        // default), then silence; the held value decays from the publication that carries it.
        // Nobody read during the warm-up, so the first buffer here publishes at once.
        float heldModel = 0.0f;
        int publications = 0;
        for (int i = 0; i < 200; i++) {
            rig.Clear();
            const bool loud = i == 0;
            if (loud)
                rig.Fill(11, 0.8f);
            // Only a publication that falls in the loud buffer itself carries its peak.
            counter += block;
            const bool due = counter >= period;
            ASSERT_EQ(rig.Run(), 0);
            const bool fresh = reader.Poll();
            ASSERT_EQ(fresh, due) << "block " << block << " buffer " << i;
            if (!due)
                continue;
            counter %= period;
            publications++;
            const EngineLevels* lv = reader.Levels();
            const float peakNow = loud ? 0.8f : 0.0f;
            heldModel = std::fmax(heldModel * 0.93f, peakNow);
            EXPECT_FLOAT_EQ(lv->inputHeld[11], heldModel) << "block " << block << " publication " << publications;
            EXPECT_EQ(lv->inputPeak[11], peakNow);
            EXPECT_FLOAT_EQ(lv->busHeld[1], heldModel);         // A1 channel 1
            EXPECT_FLOAT_EQ(lv->busHeld[5 * 8 + 1], heldModel); // B1 channel 1
        }
        EXPECT_EQ(rig.engine->levelCounter, counter);
        EXPECT_GE(publications, 200 * block / period - 1);
    }
}

TEST(EngineLevels, HeldPeaksDecayByTheFactorPerPublication)
{
    // 480-frame blocks divide the 2400-sample period: every 5th buffer publishes.
    EngineRig rig(48000, 480);
    rig.SkipWarmup();
    rig.Settle();
    LevelReader reader(&rig);
    // Publications skipped while nobody read during the warm-up left the counter high.
    rig.engine->levelCounter = 0;
    float expected = 0.0f;
    int seen = 0;
    for (int i = 0; i < 100; i++) {
        rig.Clear();
        if (i < 5)
            rig.Fill(11, 0.5f); // the first publication falls inside these buffers
        rig.Run();
        if (!reader.Poll())
            continue;
        const EngineLevels* lv = reader.Levels();
        if (seen == 0) {
            EXPECT_EQ(lv->inputPeak[11], 0.5f);
            expected = 0.5f;
        } else {
            expected *= 0.93f;
            EXPECT_EQ(lv->inputPeak[11], 0.0f);
        }
        EXPECT_FLOAT_EQ(lv->inputHeld[11], expected) << "publication " << seen;
        seen++;
    }
    EXPECT_EQ(seen, 20);
    EXPECT_NEAR(expected, 0.5f * std::pow(0.93f, 19), 1e-6f);
}

TEST(EngineLevels, AReaderHoldingBothSlotsDefersThePublication)
{
    // 512-frame blocks: the first publication comes with the 5th buffer (2560 samples) and
    // leaves 160 towards the next period.
    EngineRig rig(48000, 512);
    rig.SkipWarmup();
    rig.engine->levelCounter = 0;
    LevelReader reader(&rig);
    for (int i = 0; i < 4; i++) {
        rig.Run();
        EXPECT_FALSE(reader.Poll());
    }
    rig.Run();
    EXPECT_EQ(rig.engine->levelCounter, 160);
    // Not read: the reader holds one slot and the other is unread, so the next due
    // publication is skipped and the counter keeps growing.
    for (int i = 0; i < 5; i++)
        rig.Run();
    EXPECT_EQ(rig.engine->levelCounter, 160 + 5 * 512);
    EXPECT_TRUE(reader.Poll()); // takes the first publication
    rig.Run();                  // due: publishes at once
    EXPECT_EQ(rig.engine->levelCounter, (160 + 6 * 512) % 2400);
    EXPECT_TRUE(reader.Poll());
}

TEST(EngineLevels, AReaderThatStopsReadingCannotOverflowTheCounter)
{
    // A meter window that stops reading for hours must not let the sample counter run up to
    // its limit: while publications are skipped it stays below two periods, with the same
    // remainder, so the cadence resumes as if it had kept counting.
    EngineRig rig(48000, 512);
    rig.SkipWarmup();
    rig.engine->levelCounter = 0;
    LevelReader reader(&rig);
    const int buffers = 1000;
    for (int i = 0; i < buffers; i++) {
        rig.Run();
        ASSERT_LT(rig.engine->levelCounter, 2 * 2400) << "buffer " << i;
    }
    EXPECT_TRUE(reader.Poll());
    rig.Run(); // due: publishes at once
    EXPECT_EQ(rig.engine->levelCounter, (buffers + 1) * 512 % 2400);
    EXPECT_TRUE(reader.Poll());
}

}  // namespace

namespace {

// Input peaks are taken where the strips enter the buses: a hardware strip after its whole
// chain (here its limiter), a virtual strip after its panner gain. Bus peaks of a bus that
// is skipped read 0.
TEST(EngineLevels, PeaksAreTakenWhereTheStripsEnterTheBuses)
{
    EngineRig rig(48000, 480);
    rig.params().strips[0].dblimit = -12.0f;
    rig.params().strips[5].pad3dX = 0.25f; // left channel gain 0.5
    for (StripParams& s : rig.params().strips)
        s.flags = (s.flags & ~(STRIP_BUSA | STRIP_BUSB)) | STRIP_BUSA;
    rig.params().buses[BUS_A3].flags = BUS_MUTE;
    rig.Publish();
    LevelReader reader(&rig);
    const EngineLevels* lv = nullptr;
    for (int i = 0; i < 80; i++) {
        rig.Clear();
        rig.Fill(0, 0.9f);
        rig.Fill(1, -0.8f);
        rig.Fill(10, 0.6f);
        rig.Run();
        if (reader.Poll())
            lv = reader.Levels();
    }
    ASSERT_NE(lv, nullptr);
    const float ceiling = 0.99999f * 0.2511886f;
    EXPECT_LE(lv->inputPeak[0], ceiling * 1.0001f);
    EXPECT_GT(lv->inputPeak[0], 0.9f * ceiling);
    EXPECT_LE(lv->inputPeak[1], ceiling * 1.0001f);
    EXPECT_FLOAT_EQ(lv->inputPeak[10], 0.3f);
    EXPECT_NEAR(lv->busPeak[0], lv->inputPeak[0] + 0.3f, 1e-3f); // A1 left: strip 1 plus virtual channel 1
    for (int c = 0; c < 8; c++)
        EXPECT_EQ(lv->busPeak[2 * 8 + c], 0.0f) << "A3 is muted and idle";
    EXPECT_EQ(rig.engine->busActive[BUS_A3], 0);
}

}  // namespace
