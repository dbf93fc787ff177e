// The commit and the three-slot hand-off of compiled parameter sets.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "engine/dsp_params.h"
#include "engine/engine.h"
#include "foundation/snapshot.h"
#include "remote/remote_services.h"

namespace {

// An engine context with just what the commit needs: rate, slots, tone rows and the first
// set in slot 0, as the engine start leaves them.
struct HandoffEngine {
    HandoffEngine()
    {
        e = std::make_unique<MixEngine>();
        std::memset(e.get(), 0, sizeof(MixEngine));
        e->rate = 48000;
        e->block = 512;
        DSPP_DefaultParams(nullptr, &e->params);
        for (EngineToneRow& row : e->toneRows) {
            const float f[3] = {80, 800, 13000};
            const float q[3] = {2.8f, 3.0f, 1.5f};
            std::memcpy(row.freq, f, sizeof f);
            std::memcpy(row.q, q, sizeof q);
        }
        EXPECT_EQ(SNAP_AllocTriple(&e->paramSlots, static_cast<std::int32_t>(sizeof(DspParamSet))), 0);
        DSPP_Compute(e.get(), reinterpret_cast<DspParamSet*>(e->paramSlots.slots));
        e->running = 1;
    }
    ~HandoffEngine() { SNAP_FreeTriple(&e->paramSlots); }
    std::unique_ptr<MixEngine> e;
};

// Tags a change with n through a field that compiles to an exactly comparable value.
void Tag(MixerParams* p, int n)
{
    p->PatchComposite[0] = n;
}

int TagOf(const DspParamSet* set)
{
    return set->compositeSource[0];
}

TEST(ParamHandoff, PendingSetsPlayInOrderAndANewerOneReplacesTheNewest)
{
    HandoffEngine h;
    MixerParams working = h.e->params;
    const DspParamSet* first = DSPP_TakeNextSet(&h.e->paramSlots);
    EXPECT_EQ(TagOf(first), 0);
    EXPECT_EQ(static_cast<const void*>(first), h.e->paramSlots.slots);

    // Two changes before the reader looks: older first, then newer.
    Tag(&working, 1);
    DSPP_OnParamsChanged(h.e.get(), &working);
    Tag(&working, 2);
    DSPP_OnParamsChanged(h.e.get(), &working);
    EXPECT_EQ(TagOf(DSPP_TakeNextSet(&h.e->paramSlots)), 1);
    EXPECT_EQ(TagOf(DSPP_TakeNextSet(&h.e->paramSlots)), 2);
    EXPECT_EQ(TagOf(DSPP_TakeNextSet(&h.e->paramSlots)), 2); // nothing new: the same set

    // Three changes: the third replaces the second, the first still comes first.
    Tag(&working, 3);
    DSPP_OnParamsChanged(h.e.get(), &working);
    Tag(&working, 4);
    DSPP_OnParamsChanged(h.e.get(), &working);
    Tag(&working, 5);
    DSPP_OnParamsChanged(h.e.get(), &working);
    EXPECT_EQ(TagOf(DSPP_TakeNextSet(&h.e->paramSlots)), 3);
    EXPECT_EQ(TagOf(DSPP_TakeNextSet(&h.e->paramSlots)), 5);
    EXPECT_EQ(TagOf(DSPP_TakeNextSet(&h.e->paramSlots)), 5);
}

TEST(ParamHandoff, ChangesWhileStoppedAreKeptButNotCompiled)
{
    HandoffEngine h;
    h.e->running = 0;
    MixerParams working = h.e->params;
    working.K7dblevel = -4.5f;
    Tag(&working, 9);
    EXPECT_EQ(DSPP_OnParamsChanged(h.e.get(), &working), 0);
    EXPECT_EQ(std::memcmp(&h.e->params, &working, sizeof working), 0);
    EXPECT_EQ(TagOf(DSPP_TakeNextSet(&h.e->paramSlots)), 0); // no set was published
    float level;
    std::memcpy(&level, reinterpret_cast<const std::uint8_t*>(&g_remoteState) + 13680, 4);
    EXPECT_EQ(level, -4.5f); // the published state follows every change
    // The next start compiles the engine's copy.
    DSPP_Compute(h.e.get(), reinterpret_cast<DspParamSet*>(h.e->paramSlots.slots));
    EXPECT_EQ(TagOf(DSPP_TakeNextSet(&h.e->paramSlots)), 9);
}

TEST(ParamHandoff, MissingSlotsDoNothing)
{
    auto e = std::make_unique<MixEngine>();
    std::memset(e.get(), 0, sizeof(MixEngine));
    e->running = 1;
    MixerParams working;
    DSPP_DefaultParams(nullptr, &working);
    EXPECT_EQ(DSPP_OnParamsChanged(e.get(), &working), 0);
    EXPECT_EQ(DSPP_TakeNextSet(&e->paramSlots), nullptr);
}

// Everything a change n touches, spread over the set from its first field to its last, so a
// set read while it is being written shows values of two different changes.
void MakeChange(MixerParams* p, int n)
{
    const float level = -static_cast<float>(n % 48);
    for (StripParams& s : p->strips) {
        s.flags = 0xFF000u | (s.flags & STRIP_MUTE);
        for (float& l : s.layer)
            l = level;
        s.dblimit = level * 0.5f - 1.0f; // stays above the -40 dB floor
        s.eqGain[1] = static_cast<float>(n % 25 - 12);
    }
    p->K7BUSRoute = 0xFF000u;
    p->K7dblevel = level;
    for (std::int32_t& c : p->PatchComposite)
        c = 1 + n % 34;
    p->buses[7].flags = static_cast<std::uint32_t>(n % 12) << 4;
    // The sequence number, one decimal digit per send level of strip 1 (levels stay in 0..10).
    p->strips[0].sendR = static_cast<float>(n % 10);
    p->strips[0].sendD = static_cast<float>(n / 10 % 10);
    p->strips[0].sendFx1 = static_cast<float>(n / 100 % 10);
    p->strips[0].sendFx2 = static_cast<float>(n / 1000 % 10);
}

bool CompleteSet(const DspParamSet* set, int* sequence)
{
    const int n = static_cast<int>(std::lround(set->sendReverb[0] * 10.0f) + 10 * std::lround(set->sendDelay[0] * 10.0f) +
                                   100 * std::lround(set->sendFx1[0] * 10.0f) +
                                   1000 * std::lround(set->sendFx2[0] * 10.0f));
    const float level = -static_cast<float>(n % 48);
    const float gain = DSPP_DbToGain(level);
    const float ceiling = static_cast<float>(std::pow(10.0, static_cast<double>(level * 0.5f - 1.0f) / 20.0));
    for (int ib = 0; ib < 8; ib++)
        for (int s = 0; s < 9; s++)
            if (set->busSends[ib][s] != gain) {
                return false;
            }
    for (int s = 0; s < 8; s++)
        if (set->limiter[s].outGain != ceiling || !set->limiter[s].on) {
            return false;
        }
    for (int k = 0; k < 8; k++)
        if (set->compositeSource[k] != 1 + n % 34) {
            return false;
        }
    if (set->busMode[7] != MIXER_BusModeCode(static_cast<std::uint32_t>(n % 12) << 4))
        return false;
    *sequence = n;
    return true;
}

TEST(ParamHandoff, TwoThreadsReaderOnlySeesCompleteSets)
{
    HandoffEngine h;
    MixerParams start = h.e->params;
    MakeChange(&start, 0);
    DSPP_OnParamsChanged(h.e.get(), &start);
    DSPP_Compute(h.e.get(), reinterpret_cast<DspParamSet*>(h.e->paramSlots.slots));

    const int changes = 3000;
    std::atomic<int> writerDone{0};
    std::thread writer([&] {
        MixerParams working = start;
        for (int n = 1; n <= changes; n++) {
            MakeChange(&working, n);
            DSPP_OnParamsChanged(h.e.get(), &working);
        }
        writerDone.store(1, std::memory_order_release);
    });

    int last = -1;
    int distinct = 0;
    int torn = 0;
    int backwards = 0;
    int afterDone = 0;
    for (;;) {
        const bool done = writerDone.load(std::memory_order_acquire) != 0;
        const DspParamSet* set = DSPP_TakeNextSet(&h.e->paramSlots);
        ASSERT_NE(set, nullptr);
        int n = -1;
        if (!CompleteSet(set, &n)) {
            torn++;
        } else {
            if (n < last)
                backwards++;
            if (n != last)
                distinct++;
            last = n;
        }
        // Once the writer is done, at most two more takes reach its newest set.
        if (done && (last == changes || ++afterDone > 4))
            break;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(last, changes);
    EXPECT_GT(distinct, 1);
}

} // namespace
