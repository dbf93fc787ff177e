// The parameter compiler against hand-computed gains, modes and routes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "engine/dsp_params.h"
#include "engine/mixer_params.h"

namespace {

// 10^(-6/20) and 10^(-12/20), to 7 digits.
constexpr float kMinus6 = 0.5011872f;
// This equals kMinus6 squared (0.5011872 * 0.5011872 = 0.2511886), so the cases also use it for
// two -6 dB stages in a row.
constexpr float kMinus12 = 0.2511886f;

// Everything one compile produces: the parameter set itself and the three arrays that the compiler
// fills through pointers in DsppSource. Keeping them in one struct lets a single getter reach any
// result and a single memset poison them all.
struct Compiled {
    DspParamSet set;
    // Indexed by the public bus order (BUS_A1 and so on), unlike set.busSends, which uses the
    // internal order of the enum below.
    std::int32_t busGainOn[8];
    // The fader gain alone: a muted strip, or one silenced by another's solo, still reports it
    // here, and the silencing shows only in stripSilenced.
    float stripGain[8];
    std::int32_t stripSilenced[8];
};

// Tone frequencies and Qs, one row per strip. The compiler gets pointers to these rows and may
// rewrite the frequencies of a strip whose colour pad is in use, so the caller owns them and can
// inspect them after the compile.
struct ToneRows {
    float freq[8][3];
    float q[8][3];
};

// Runs the parameter compiler at 48 kHz on p. The rows are reset to the same start values on each
// call, so a ToneRows that an earlier compile changed can be passed in again without affecting the
// result.
void Compile(const MixerParams& p, Compiled* out, ToneRows* rows)
{
    for (int s = 0; s < 8; s++) {
        const float f[3] = {80, 800, 13000};
        const float q[3] = {2.8f, 3.0f, 1.5f};
        std::memcpy(rows->freq[s], f, sizeof f);
        std::memcpy(rows->q[s], q, sizeof q);
    }
    // A float of 0x7F bytes is about 3.4e38 and an int32 is 2139062143, far from any expected
    // value in the table. The fill also gives padding the same bytes in every Compiled, which the
    // comparisons of whole sets by memcmp rely on.
    std::memset(out, 0x7F, sizeof *out); // anything the compiler forgets to write shows up
    DsppSource src{};
    src.rate = 48000;
    src.params = &p;
    // The source holds pointers to the rows and not copies, so a row the colour pad rewrites is
    // visible to the caller afterwards.
    for (int s = 0; s < 8; s++) {
        src.toneFreq[s] = rows->freq[s];
        src.toneQ[s] = rows->q[s];
    }
    src.busGainOn = out->busGainOn;
    src.stripGain = out->stripGain;
    src.stripSilenced = out->stripSilenced;
    // A non-fatal check: after a failed compile the caller still goes on to its comparisons, which
    // then meet the 0x7F fill wherever nothing was written.
    EXPECT_EQ(DSPP_ComputeFrom(&src, &out->set), 0);
}

// One expected number. The getter returns float for integer fields too, which is exact for the
// small modes, switches and channel numbers in the table.
struct Expect {
    const char* what;
    std::function<float(const Compiled&)> get;
    float value;
};

// A named edit on top of the default parameters with the results it must give. Whatever the edit
// leaves alone keeps its default, so the expectations depend on the default routes and levels as
// well.
struct Case {
    const char* name;
    std::function<void(MixerParams&)> edit;
    std::vector<Expect> expect;
};

// Internal bus indices of busSends.
enum { iA1 = 0, iB1, iA2, iA3, iB2, iA4, iA5, iB3 };

// The internal bus comes first, then the source: 0 to 7 are the strips and 8 is the tape deck. The
// lambda captures nothing, so both arguments must be constants.
#define SEND(ib, src) [](const Compiled& c) { return c.set.busSends[ib][src]; }
// The argument is pasted after "c.", so it may be a whole member path such as set.limiter[0].on or
// a plain array element such as stripGain[0].
#define FIELD(expr) [](const Compiled& c) { return static_cast<float>(c.expr); }

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"defaults route every strip to A1 and B1, the tape deck to A4, A5, B3",
         [](MixerParams&) {},
         {{"strip1->A1", SEND(iA1, 0), 1.0f}, {"strip8->B1", SEND(iB1, 7), 1.0f},
          {"strip1->A2", SEND(iA2, 0), 0.0f}, {"strip5->B3", SEND(iB3, 4), 0.0f},
          {"tape->A4", SEND(iA4, 8), 1.0f}, {"tape->A5", SEND(iA5, 8), 1.0f},
          {"tape->B3", SEND(iB3, 8), 1.0f}, {"tape->A1", SEND(iA1, 8), 0.0f},
          {"tape->B1", SEND(iB1, 8), 0.0f}, {"busGainOn A3", FIELD(busGainOn[2]), 1},
          {"compositeMode", FIELD(set.compositeMode), 0}, {"tap 34", FIELD(set.compositeTapGain[33]), 1},
          {"limiter off", FIELD(set.limiter[0].on), 0}, {"limiter out", FIELD(set.limiter[7].outGain), 1},
          {"pan ch5", FIELD(set.virtualPan[1][4]), 1}, {"busOption", FIELD(set.busOption[3]), 0},
          {"composite c8", FIELD(set.compositeSource[7]), 20}, {"composite c6", FIELD(set.compositeSource[5]), 11},
          {"stripGain", FIELD(stripGain[0]), 1}, {"silenced", FIELD(stripSilenced[0]), 0},
          {"mono", FIELD(set.monoIntoLeft[0]), 0}, {"insertAfter", FIELD(set.insertAfterStrips), 0}}},
        {"strip 3 only to A4: layer4 -6 dB times bus A4 -6 dB",
         [](MixerParams& p) {
             // Assigned, not or-ed, so the default routes to A1 and B1 are dropped. The send is
             // then layer times bus, 0.5011872 * 0.5011872 = 0.2511886, while the tape deck has no
             // layer and gets the bus gain alone, 0.5011872.
             p.strips[2].flags = STRIP_BUSA4;
             p.strips[2].layer[BUS_A4] = -6.0f;
             p.strips[2].layer[BUS_A1] = -20.0f; // not routed: ignored
             p.buses[BUS_A4].dblevel = -6.0f;
         },
         {{"->A4", SEND(iA4, 2), kMinus12}, {"->A1", SEND(iA1, 2), 0.0f}, {"->B1", SEND(iB1, 2), 0.0f},
          {"strip1->A4 unrouted", SEND(iA4, 0), 0.0f}, {"tape->A4", SEND(iA4, 8), kMinus6}}},
        {"strip 6 only to B2, strip 2 only to A5",
         [](MixerParams& p) {
             p.strips[5].flags = STRIP_BUSB2;
             p.strips[1].flags = STRIP_BUSA5;
             p.strips[1].layer[BUS_A5] = -12.0f;
         },
         {{"6->B2", SEND(iB2, 5), 1.0f}, {"6->A3", SEND(iA3, 5), 0.0f}, {"2->A5", SEND(iA5, 1), kMinus12},
          {"2->B3", SEND(iB3, 1), 0.0f}}},
        {"a layer or a bus at -60 dB contributes nothing",
         [](MixerParams& p) {
             p.strips[0].layer[BUS_A1] = -60.0f;
             // Just above the cutoff the gain follows the plain formula: 10^(-59/20) = 0.00112202.
             // One dB lower it drops straight to 0.
             p.strips[0].layer[BUS_B1] = -59.0f;
             p.buses[BUS_B2].dblevel = -60.0f;
             // Or-ed in, so the strip really is routed to B2 and its zero send can only come from
             // the bus level.
             p.strips[3].flags |= STRIP_BUSB2;
             p.buses[BUS_A3].dblevel = -80.0f;
         },
         {{"layer -60", SEND(iA1, 0), 0.0f}, {"layer -59", SEND(iB1, 0), 0.0011220185f},
          {"bus -60", SEND(iB2, 3), 0.0f}, {"busGainOn B2", FIELD(busGainOn[BUS_B2]), 0},
          {"busGainOn A3", FIELD(busGainOn[BUS_A3]), 0}, {"busGainOn B1", FIELD(busGainOn[BUS_B1]), 1}}},
        {"one soloed strip silences the others but keeps their sends",
         [](MixerParams& p) {
             // Solo acts on the other strips' bus sends but not on their effect sends, not even
             // the post-fader one. That is the difference from a mute, which the next case covers.
             p.strips[1].flags |= STRIP_SOLO;
             // Send levels run from 0 to 10 and are divided by 10. This send is pre-fader, so it
             // gives 0.5 despite the -6 dB fader; the post-fader delay send gives 10/10 *
             // 0.5011872.
             p.strips[0].sendR = 5.0f;
             p.strips[0].sendD = 10.0f;
             p.strips[0].flags |= STRIP_POSTD;
             p.strips[0].dblevel = -6.0f;
         },
         {{"solo strip", SEND(iA1, 1), 1.0f}, {"other A1", SEND(iA1, 0), 0.0f}, {"other B1", SEND(iB1, 7), 0.0f},
          {"silenced other", FIELD(stripSilenced[0]), 1}, {"silenced solo", FIELD(stripSilenced[1]), 0},
          {"stripGain other", FIELD(stripGain[0]), kMinus6}, {"pre send", FIELD(set.sendReverb[0]), 0.5f},
          {"post send", FIELD(set.sendDelay[0]), kMinus6}, {"tape unaffected", SEND(iA4, 8), 1.0f}}},
        {"a muted strip keeps its pre-fader send and loses its post-fader one",
         [](MixerParams& p) {
             // Only effect 1 is switched to post-fader here, so the mute takes it to 0. Reverb
             // stays at 3/10 = 0.3 and effect 2 at 10/10 = 1, both untouched by the mute and by
             // the -6 dB fader.
             p.strips[4].flags |= STRIP_MUTE | STRIP_POSTFX1;
             p.strips[4].dblevel = -6.0f;
             p.strips[4].sendR = 3.0f;
             p.strips[4].sendFx1 = 10.0f;
             p.strips[4].sendFx2 = 10.0f;
         },
         {{"bus", SEND(iA1, 4), 0.0f}, {"pre reverb", FIELD(set.sendReverb[4]), 0.3f},
          {"post fx1", FIELD(set.sendFx1[4]), 0.0f}, {"pre fx2", FIELD(set.sendFx2[4]), 1.0f},
          {"stripGain reported", FIELD(stripGain[4]), kMinus6}, {"silenced", FIELD(stripSilenced[4]), 1}}},
        {"a muted bus: nine zero sends, zero returns, busGainOn 0",
         [](MixerParams& p) {
             p.buses[BUS_A4].flags |= BUS_MUTE;
             p.buses[BUS_A4].retR = 10.0f;
             p.buses[BUS_A4].retD = 10.0f;
             p.buses[BUS_A4].retFx1 = 10.0f;
             p.buses[BUS_A4].retFx2 = 10.0f;
             // Returns are scaled like sends and then multiplied by the bus gain: 10/10 *
             // 0.5011872 for the reverb and 5/10 * 0.5011872 for the delay.
             p.buses[BUS_B3].retR = 10.0f;
             p.buses[BUS_B3].retD = 5.0f;
             p.buses[BUS_B3].dblevel = -6.0f;
             // Routes every strip to the muted bus, so the zeros checked below come from the mute
             // and not from a missing route.
             for (auto& s : p.strips)
                 s.flags |= STRIP_BUSA4;
         },
         {{"s1", SEND(iA4, 0), 0.0f}, {"s8", SEND(iA4, 7), 0.0f}, {"tape", SEND(iA4, 8), 0.0f},
          {"retR", FIELD(set.returnReverb[BUS_A4]), 0.0f}, {"retFx2", FIELD(set.returnFx2[BUS_A4]), 0.0f},
          {"busGainOn", FIELD(busGainOn[BUS_A4]), 0}, {"B3 retR", FIELD(set.returnReverb[BUS_B3]), kMinus6},
          {"B3 retD", FIELD(set.returnDelay[BUS_B3]), 0.5f * kMinus6}}},
        {"composite mode on a bus with post-fader taps",
         [](MixerParams& p) {
             // The bus mode sits in the flag bits from bit 4 up, and mode 4 on any bus is what
             // turns the taps on.
             p.buses[BUS_A2].flags = 4u << 4;
             p.patchFlags = PATCH_COMPOSITE_POSTFADER | PATCH_INSERT_AFTER_STRIPS;
             // The 34 taps follow the input channels: strips 1 to 5 have two each (0 to 9) and the
             // three virtual strips eight each (10 to 17, 18 to 25, 26 to 33). Strip 2 therefore
             // sets taps 2 and 3, strip 7 taps 18 to 25, and strip 8 starts at 26.
             p.strips[1].dblevel = -6.0f;
             p.strips[6].flags |= STRIP_MUTE;
             p.strips[7].dblevel = -12.0f;
         },
         {{"mode", FIELD(set.compositeMode), 2}, {"busMode", FIELD(set.busMode[BUS_A2]), 4},
          {"tap ch3", FIELD(set.compositeTapGain[2]), kMinus6}, {"tap ch4", FIELD(set.compositeTapGain[3]), kMinus6},
          {"tap ch1", FIELD(set.compositeTapGain[0]), 1.0f}, {"tap muted v2", FIELD(set.compositeTapGain[18]), 0.0f},
          {"tap muted v2 last", FIELD(set.compositeTapGain[25]), 0.0f},
          {"tap v3", FIELD(set.compositeTapGain[26]), kMinus12}, {"insertAfter", FIELD(set.insertAfterStrips), 1}}},
        {"composite mode with pre-fader taps",
         [](MixerParams& p) {
             p.buses[BUS_B3].flags = 4u << 4;
             // With pre-fader taps the mute must not reach the composite, so this tap stays at 1.
             p.strips[0].flags |= STRIP_MUTE;
         },
         {{"mode", FIELD(set.compositeMode), 1}, {"muted tap", FIELD(set.compositeTapGain[0]), 1.0f}}},
        {"no bus in composite mode: taps off whatever the flags",
         [](MixerParams& p) { p.patchFlags = PATCH_COMPOSITE_POSTFADER; },
         {{"mode", FIELD(set.compositeMode), 0}}},
        {"limiter ceilings",
         [](MixerParams& p) {
             // Ceilings below -40 dB are held at -40: the output gain is 10^(-40/20) = 0.01 and
             // the input gain its inverse, 100. From 12 dB up the limiter is off with unity gain,
             // while 11.9 still counts as on.
             p.strips[0].dblimit = -50.0f;
             p.strips[1].dblimit = -40.0f;
             p.strips[2].dblimit = -6.0f;
             p.strips[3].dblimit = 11.9f;
             p.strips[4].dblimit = 12.0f;
             p.strips[5].dblimit = 30.0f;
         },
         {{"-50 on", FIELD(set.limiter[0].on), 1}, {"-50 out", FIELD(set.limiter[0].outGain), 0.01f},
          {"-50 in", FIELD(set.limiter[0].inGain), 100.0f}, {"-40 out", FIELD(set.limiter[1].outGain), 0.01f},
          {"-6 out", FIELD(set.limiter[2].outGain), kMinus6}, {"-6 in", FIELD(set.limiter[2].inGain), 1.0f / kMinus6},
          {"11.9 on", FIELD(set.limiter[3].on), 1}, {"12 off", FIELD(set.limiter[4].on), 0},
          {"12 in", FIELD(set.limiter[4].inGain), 1.0f}, {"30 off", FIELD(set.limiter[5].on), 0}}},
        {"virtual panners",
         [](MixerParams& p) {
             p.strips[5].pad3dX = 0.5f; // right edge
             // The expected values fit factors of 1 + 2x for the right side and 1 - 2y for the
             // rear. With x = -0.25 and y = 0.25 both are 0.5, so channel 2 gets 0.5, channel 5
             // gets 0.5 and channel 6, right and rear, gets 0.5 * 0.5 = 0.25.
             p.strips[6].pad3dX = -0.25f;
             p.strips[6].pad3dY = 0.25f;
             p.strips[6].flags |= STRIP_MUC;
             p.strips[7].pad3dY = 1.0f; // far edge: rear factor held at 0, not -1
         },
         {{"R ch1", FIELD(set.virtualPan[0][0]), 0.0f}, {"R ch2", FIELD(set.virtualPan[0][1]), 1.0f},
          {"R centre", FIELD(set.virtualPan[0][2]), 0.0f}, {"R lfe", FIELD(set.virtualPan[0][3]), 1.0f},
          {"R ch5", FIELD(set.virtualPan[0][4]), 0.0f}, {"R ch6", FIELD(set.virtualPan[0][5]), 1.0f},
          {"R ch7", FIELD(set.virtualPan[0][6]), 0.0f}, {"R ch8", FIELD(set.virtualPan[0][7]), 1.0f},
          {"L ch1", FIELD(set.virtualPan[1][0]), 1.0f}, {"L ch2", FIELD(set.virtualPan[1][1]), 0.5f},
          {"L muc centre", FIELD(set.virtualPan[1][2]), 0.0f}, {"L ch5", FIELD(set.virtualPan[1][4]), 0.5f},
          {"L ch6", FIELD(set.virtualPan[1][5]), 0.25f}, {"L ch8", FIELD(set.virtualPan[1][7]), 0.25f},
          {"far ch1", FIELD(set.virtualPan[2][0]), 1.0f}, {"far ch5", FIELD(set.virtualPan[2][4]), 0.0f},
          {"far ch8", FIELD(set.virtualPan[2][7]), 0.0f}, {"far centre", FIELD(set.virtualPan[2][2]), 1.0f}}},
        {"bus modes and options",
         [](MixerParams& p) {
             // Modes 2 and 3 trade places on the way into busMode, 1 and 11 pass unchanged, and 13
             // and 15 become 0.
             p.buses[0].flags = 2u << 4;
             p.buses[1].flags = 3u << 4 | BUS_MONO;
             // With both options set, the cross option (2) takes precedence over mono (1).
             p.buses[2].flags = 13u << 4 | BUS_MONO | BUS_CROSS;
             p.buses[3].flags = 11u << 4 | BUS_CROSS;
             p.buses[4].flags = 1u << 4 | BUS_EQON;
             p.buses[5].flags = 15u << 4 | BUS_SELECTED | BUS_EQ_MEMORY_B;
         },
         {{"2->3", FIELD(set.busMode[0]), 3}, {"3->2", FIELD(set.busMode[1]), 2}, {"13->0", FIELD(set.busMode[2]), 0},
          {"11", FIELD(set.busMode[3]), 11}, {"1", FIELD(set.busMode[4]), 1}, {"15->0", FIELD(set.busMode[5]), 0},
          {"mono", FIELD(set.busOption[1]), 1}, {"cross wins", FIELD(set.busOption[2]), 2},
          {"cross", FIELD(set.busOption[3]), 2}, {"eq on", FIELD(set.busEq[4].eqOn), 1},
          {"eq off", FIELD(set.busEq[5].eqOn), 0}, {"selected is not a mute", FIELD(busGainOn[5]), 1}}},
        {"mono, switches, tape level and patch sources",
         [](MixerParams& p) {
             p.strips[3].flags |= STRIP_MONO;
             p.strips[6].flags |= STRIP_MONO; // virtual strips have no cross-mix
             p.freverb = 1;
             p.K7dblevel = -6.0f;
             // Replaces the tape deck's default route to A4, A5 and B3, so A4 must drop to 0 while
             // B1 receives the tape level of -6 dB.
             p.K7BUSRoute = STRIP_BUSB;
             // 34 is the highest source accepted. 35 and -1 lie outside the input channels and
             // compile to 0.
             p.PatchComposite[0] = 34;
             p.PatchComposite[1] = 35;
             p.PatchComposite[2] = -1;
             // The insert switches are indexed from 0, so index 33 is channel 34.
             p.PatchInsert[33] = 1;
         },
         {{"mono L", FIELD(set.monoIntoLeft[3]), 1}, {"mono R", FIELD(set.monoIntoRight[3]), 1},
          {"mono other", FIELD(set.monoIntoLeft[2]), 0}, {"reverbOn", FIELD(set.reverbOn), 1},
          {"delayOn", FIELD(set.delayOn), 0}, {"tape B1", SEND(iB1, 8), kMinus6}, {"tape A4", SEND(iA4, 8), 0.0f},
          {"c1 34", FIELD(set.compositeSource[0]), 34}, {"c2 35 -> 0", FIELD(set.compositeSource[1]), 0},
          {"c3 -1 -> 0", FIELD(set.compositeSource[2]), 0}, {"insert 34", FIELD(set.insertEnable[33]), 1},
          {"insert 1", FIELD(set.insertEnable[0]), 0}}},
    };
    return cases;
}

// Each case starts from fresh defaults, so no edit carries over into the next and the order of the
// table does not matter.
TEST(DspCompile, TableOfCases)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        MixerParams p{};
        DSPP_DefaultParams(nullptr, &p);
        c.edit(p);
        Compiled out;
        ToneRows rows;
        Compile(p, &out, &rows);
        for (const Expect& e : c.expect) {
            const float got = e.get(out);
            // The relative part covers the 7-digit constants, for example 5e-7 at 0.25. An
            // expected 0 leaves only the 1e-9, so a zero send must really be zero.
            EXPECT_NEAR(got, e.value, std::fabs(e.value) * 2e-6f + 1e-9f) << e.what;
        }
    }
}

TEST(DspCompile, EveryInternalBusMapsOneLayer)
{
    // Route strip 1 to a single bus at a time with a distinct layer level: exactly one
    // busSends array receives it, and it is the one of that bus.
    const int internalOf[8] = {iA1, iA2, iA3, iA4, iA5, iB1, iB2, iB3};
    for (int b = 0; b < 8; b++) {
        SCOPED_TRACE(b);
        MixerParams p{};
        DSPP_DefaultParams(nullptr, &p);
        p.strips[0].flags = MIXER_BusBit[b];
        // Layers get -1 to -8 dB, all different, so reading the wrong layer changes the result
        // even when the right bus receives it.
        for (int k = 0; k < 8; k++)
            p.strips[0].layer[k] = -1.0f - k;
        Compiled out;
        ToneRows rows;
        Compile(p, &out, &rows);
        for (int ib = 0; ib < 8; ib++) {
            // Exact equality is possible because fader and bus are at 0 dB, and a gain of exactly
            // 1 leaves the layer gain's bits alone. For bus 3 only internal index 5 holds the gain
            // of -4 dB; the other seven hold 0.
            const float expect = ib == internalOf[b] ? DSPP_DbToGain(-1.0f - b) : 0.0f;
            EXPECT_EQ(out.set.busSends[ib][0], expect) << ib;
        }
        // The compiler's own table must be the inverse of the one written out above.
        EXPECT_EQ(DSPP_InternalToBus[internalOf[b]], b);
    }
}

TEST(DspCompile, DbToGainRule)
{
    EXPECT_EQ(DSPP_DbToGain(0.0f), 1.0f);
    EXPECT_EQ(DSPP_DbToGain(-60.0f), 0.0f);
    EXPECT_EQ(DSPP_DbToGain(-61.0f), 0.0f);
    EXPECT_EQ(DSPP_DbToGain(std::nanf("")), 0.0f);
    // Just above the cutoff there is no fade towards zero: the result is about 0.001. The expected
    // value widens to double before the division and rounds once at the end, because the
    // comparison is exact.
    EXPECT_EQ(DSPP_DbToGain(-59.999f), static_cast<float>(std::pow(10.0, static_cast<double>(-59.999f) / 20.0)));
    EXPECT_EQ(DSPP_DbToGain(12.0f), static_cast<float>(std::pow(10.0, 0.6)));
}

// Checks that the compiler hands each strip's own values to the coefficient routines, by calling
// the same routines directly and comparing the bytes.
TEST(DspCompile, StripsUseToneRowsAndColourPadMayRewriteThem)
{
    MixerParams p{};
    DSPP_DefaultParams(nullptr, &p);
    p.strips[5].eqGain[0] = 6.0f;
    p.strips[2].colorPadX = 0.3f;
    p.strips[2].colorPadY = 0.8f;
    p.strips[1].audibility_c = 10.0f; // amount 30
    p.strips[1].audibility_g = 10.0f;
    Compiled out;
    ToneRows rows;
    Compile(p, &out, &rows);

    // Virtual strip equaliser: the same routine on the strip's row.
    PeakingEq3Coefs expect;
    DSPP_PeakingEq3(48000, &expect, p.strips[5].eqGain, rows.freq[5], rows.q[5]);
    EXPECT_EQ(std::memcmp(&expect, &out.set.toneEq[5], sizeof expect), 0);

    // The colour pad was given the strip's own row (and may have changed it).
    float freq[3] = {80, 800, 13000};
    const float q[3] = {2.8f, 3.0f, 1.5f};
    PadColorParams color;
    DSPP_PadColor(48000, &color, &expect, freq, q, 0.3f, 0.8f);
    EXPECT_EQ(std::memcmp(&expect, &out.set.toneEq[2], sizeof expect), 0);
    EXPECT_EQ(std::memcmp(&color, &out.set.padColorDelay[2], sizeof color), 0);
    // The rewritten frequencies must also have landed in the caller's row, not just in the
    // coefficients.
    EXPECT_EQ(std::memcmp(freq, rows.freq[2], sizeof freq), 0);

    CompressorCoefs comp;
    DSPP_CompressorCoefs(48000, &comp, 30.0f);
    EXPECT_EQ(std::memcmp(&comp, &out.set.compressor[1], sizeof comp), 0);
    GateCoefs gate;
    DSPP_GateCoefs(48000, &gate, 10.0f);
    EXPECT_EQ(std::memcmp(&gate, &out.set.gate[1], sizeof gate), 0);

    BusEqCoefs eq;
    DSPP_BusEqCoefs(48000, &eq, p.buses[3].eq);
    // Compares from b0 to the end of the struct and leaves out whatever lies before it;
    // activeCells is checked separately on the next line.
    EXPECT_EQ(std::memcmp(eq.b0, out.set.busEq[3].b0, sizeof eq - offsetof(BusEqCoefs, b0)), 0);
    EXPECT_EQ(eq.activeCells, out.set.busEq[3].activeCells);
}

} // namespace

// Values outside the kept ranges compile exactly as the nearest kept value: levels in dB at
// both ends, send and return levels (NaN as 0) and equaliser gains (NaN as flat). One case
// per field; each bad value must give the same set as its kept equivalent.
TEST(DspCompile, OutOfRangeValuesCompileAsTheirKeptEquivalents)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    // The accessor returns a reference, so the same entry can write the bad value into one
    // parameter set and its kept equivalent into another.
    struct Field {
        const char* name;
        float& (*at)(MixerParams&);
        float top, bottom, nanAs; // kept equivalents of +huge, -huge and NaN
    };
    const Field fields[] = {
        {"strip dblevel", [](MixerParams& p) -> float& { return p.strips[0].dblevel; }, 12, -60, -60},
        {"strip layer", [](MixerParams& p) -> float& { return p.strips[1].layer[0]; }, 12, -60, -60},
        {"virtual strip dblevel", [](MixerParams& p) -> float& { return p.strips[6].dblevel; }, 12, -60, -60},
        {"sendR", [](MixerParams& p) -> float& { return p.strips[0].sendR; }, 10, 0, 0},
        {"sendD", [](MixerParams& p) -> float& { return p.strips[1].sendD; }, 10, 0, 0},
        {"sendFx1", [](MixerParams& p) -> float& { return p.strips[2].sendFx1; }, 10, 0, 0},
        {"sendFx2", [](MixerParams& p) -> float& { return p.strips[4].sendFx2; }, 10, 0, 0},
        {"strip EQ gain", [](MixerParams& p) -> float& { return p.strips[5].eqGain[1]; }, 12, -12, 0},
        {"bus dblevel", [](MixerParams& p) -> float& { return p.buses[0].dblevel; }, 12, -60, -60},
        {"retR", [](MixerParams& p) -> float& { return p.buses[0].retR; }, 10, 0, 0},
        {"retD", [](MixerParams& p) -> float& { return p.buses[2].retD; }, 10, 0, 0},
        {"retFx1", [](MixerParams& p) -> float& { return p.buses[5].retFx1; }, 10, 0, 0},
        {"retFx2", [](MixerParams& p) -> float& { return p.buses[7].retFx2; }, 10, 0, 0},
        {"bus EQ gain", [](MixerParams& p) -> float& { return p.buses[1].eq[3].gain[2]; }, 12, -12, 0},
        {"tape dblevel", [](MixerParams& p) -> float& { return p.K7dblevel; }, 12, -60, -60},
    };
    MixerParams base;
    DSPP_DefaultParams(nullptr, &base);
    for (StripParams& s : base.strips) {
        // Puts the faders in the path of the reverb and delay sends, which are non-zero here, so a
        // bad level that slipped through would show there as well as in the bus sends.
        s.flags |= STRIP_BUSA2 | STRIP_POSTR | STRIP_POSTD;
        s.sendR = s.sendD = s.sendFx1 = s.sendFx2 = 5;
    }
    for (BusParams& b : base.buses) {
        // Non-zero returns make a wrong bus level visible in the return gains too.
        b.retR = b.retD = b.retFx1 = b.retFx2 = 5;
        b.flags |= BUS_EQON;
    }
    for (const Field& f : fields) {
        // Covers a huge finite value, infinity and a slight overshoot (12.5 for a 12 dB top) above
        // the range, huge and infinite values below it, and NaN.
        const std::pair<float, float> cases[] = {{1.5e23f, f.top}, {inf, f.top},   {f.top + 0.5f, f.top},
                                                 {-1.5e23f, f.bottom}, {-inf, f.bottom}, {nan, f.nanAs}};
        for (const auto& [bad, kept] : cases) {
            SCOPED_TRACE(testing::Message() << f.name << " = " << bad);
            MixerParams p = base, q = base;
            f.at(p) = bad;
            f.at(q) = kept;
            auto got = std::make_unique<Compiled>(), want = std::make_unique<Compiled>();
            ToneRows rows;
            Compile(p, got.get(), &rows);
            // Sharing the rows is fine, since Compile resets them before each run.
            Compile(q, want.get(), &rows);
            // A bytewise comparison is stricter than comparing floats: it tells -0 from 0 and
            // takes in every field, so a bad value cannot leak into an unrelated part of the set.
            EXPECT_EQ(std::memcmp(&got->set, &want->set, sizeof got->set), 0);
            EXPECT_EQ(std::memcmp(got->stripGain, want->stripGain, sizeof got->stripGain), 0);
            // Equal bytes alone would also pass if both sets held the same NaN or infinity, so the
            // bus sends are checked to be finite as well.
            bool finite = true;
            for (int b = 0; b < 8; b++)
                for (float g : got->set.busSends[b])
                    finite = finite && std::isfinite(g);
            EXPECT_TRUE(finite);
        }
    }
}
