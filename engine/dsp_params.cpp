// The parameter compiler: one MixerParams record (and the strips' tone rows) in, one
// DspParamSet out, plus three small groups of engine words that bypass the set.
#include "engine/dsp_params.h"

#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "engine/mixer_params.h"

// The two tables must stay inverses of each other. A2 is bus 1 but internal index 2, so
// DSPP_BusToInternal[1] is 2 and DSPP_InternalToBus[2] is A2; a change to one table needs the
// matching change in the other.
const std::int32_t DSPP_InternalToBus[8] = {BUS_A1, BUS_B1, BUS_A2, BUS_A3, BUS_B2, BUS_A4, BUS_A5, BUS_B3};
const std::int32_t DSPP_BusToInternal[8] = {DSPP_IB_A1, DSPP_IB_A2, DSPP_IB_A3, DSPP_IB_A4, DSPP_IB_A5,
                                            DSPP_IB_B1, DSPP_IB_B2, DSPP_IB_B3};

float DSPP_DbToGain(float db)
{
    // The negated test also catches NaN, which fails every ordered comparison; written as db <=
    // limit, it would let NaN through to pow.
    if (!(db > MIXER_SILENT_DB))
        return 0.0f;
    if (db > DSPP_MAX_LEVEL_DB)
        db = DSPP_MAX_LEVEL_DB;
    // For example, -20 dB gives 0.1, 0 dB gives 1 and the 12 dB cap gives about 3.98.
    return static_cast<float>(std::pow(10.0, static_cast<double>(db) / 20.0));
}

// Send and return levels (10 = unity) held in 0..10; NaN counts as 0.
static float Level(float v)
{
    return v > 0.0f ? (v < 10.0f ? v : 10.0f) : 0.0f;
}

// Equaliser gains held in -12..12 dB; NaN counts as flat.
static float EqGainDb(float g)
{
    // Only NaN differs from itself. Both comparisons of the clamp below would be false for it and
    // hand it on unchanged.
    if (!(g == g))
        return 0.0f;
    return g < -DSPP_MAX_EQ_DB ? -DSPP_MAX_EQ_DB : (g > DSPP_MAX_EQ_DB ? DSPP_MAX_EQ_DB : g);
}

// First engine input channel and channel count of strip s (0-7).
static void StripChannels(int s, int* first, int* count)
{
    // Hardware strips take two channels each and virtual strips eight: strip 4 starts at channel
    // 8, strip 5 at 10, and strip 7 covers 26 to 33, the last entries of compositeTapGain.
    if (s < MIXER_HARDWARE_STRIPS) {
        *first = 2 * s;
        *count = 2;
    } else {
        *first = 2 * MIXER_HARDWARE_STRIPS + 8 * (s - MIXER_HARDWARE_STRIPS);
        *count = 8;
    }
}

static float Positive(float v)
{
    return v > 0.0f ? v : 0.0f;
}

// Eight-channel panner of a virtual strip. The pad's y is kept in 0..1, so Y = 2y reaches 2
// and the rear factor 1 - Y would go negative (inverting the rear channels); every factor is
// held at 0 or above.
static void VirtualPanner(const StripParams& s, float out[8])
{
    // X and Y run at twice the pad position, so a factor reaches 0 halfway along the pad's unit
    // range. With pad3dX at 0.25, X is 0.5: the left factor falls to 0.5, the right stays 1 and
    // the centre is 0.5.
    const float X = 2.0f * s.pad3dX;
    const float Y = 2.0f * s.pad3dY;
    const float lx = X > 0.0f ? Positive(1.0f - X) : 1.0f;
    const float rx = X < 0.0f ? Positive(1.0f + X) : 1.0f;
    const float fy = Y < 0.0f ? Positive(1.0f + Y) : 1.0f;
    const float ry = Y > 0.0f ? Positive(1.0f - Y) : 1.0f;
    out[0] = lx * fy;
    out[1] = rx * fy;
    out[2] = (s.flags & STRIP_MUC) ? 0.0f : Positive(1.0f - std::fabs(X)) * fy;
    // Channel 3 passes at unity wherever the pad stands; the pairs 4/5 and 6/7 share the same
    // left, right and rear factors.
    out[3] = 1.0f;
    out[4] = lx * ry;
    out[5] = rx * ry;
    out[6] = lx * ry;
    out[7] = rx * ry;
}

// Bus gains come first because the strip sends, effect returns and tape sends below are multiplied
// by them, so muting a bus zeroes all of these at once.
void DSPP_ComputeMixFrom(const DsppSource* src, DspParamSet* set)
{
    const MixerParams& p = *src->params;
    const std::uint32_t patchFlags = p.patchFlags;
    const bool postTaps = (patchFlags & PATCH_COMPOSITE_POSTFADER) != 0;

    // 1. Buses.
    float busGain[MIXER_BUSES];
    bool anyComposite = false;
    for (int b = 0; b < MIXER_BUSES; b++) {
        const BusParams& bus = p.buses[b];
        busGain[b] = (bus.flags & BUS_MUTE) ? 0.0f : DSPP_DbToGain(bus.dblevel);
        // Mode code 4 is the one that counts as composite; a single such bus is enough to turn the
        // composite taps on.
        set->busMode[b] = MIXER_BusModeCode(bus.flags);
        anyComposite = anyComposite || set->busMode[b] == 4;
        // Swap wins when a bus has both the cross and the mono flag.
        set->busOption[b] = (bus.flags & BUS_CROSS) ? DSPP_BUSOPT_SWAP
                            : (bus.flags & BUS_MONO) ? DSPP_BUSOPT_MONO
                                                     : DSPP_BUSOPT_NONE;
        set->busEq[b].eqOn = (bus.flags & BUS_EQON) ? 1 : 0;
        set->busEq[b].spare = 0;
        BusEqChannel eq[MIXER_BUS_CHANNELS];
        std::memcpy(eq, bus.eq, sizeof eq);
        // The gains are clamped in a local copy, since the source parameters are read-only here.
        for (BusEqChannel& channel : eq)
            for (float& g : channel.gain)
                g = EqGainDb(g);
        DSPP_BusEqCoefs(src->rate, &set->busEq[b], eq);
        if (src->busGainOn)
            ENGINE_StoreShared(&src->busGainOn[b], busGain[b] != 0.0f ? 1 : 0);
    }

    // 2. Pre-fader taps take every input at unity.
    if (!postTaps) {
        for (float& g : set->compositeTapGain)
            g = 1.0f;
    }

    // 3. Solo counts over all eight strips.
    int soloCount = 0;
    // The count must be complete before the strip loop, because a solo on the last strip also
    // silences the first.
    for (const StripParams& s : p.strips)
        soloCount += (s.flags & STRIP_SOLO) ? 1 : 0;

    set->insertAfterStrips = (patchFlags & PATCH_INSERT_AFTER_STRIPS) ? 1 : 0;
    set->compositeMode = !anyComposite ? DSPP_COMPOSITE_OFF
                         : postTaps    ? DSPP_COMPOSITE_POSTFADER
                                       : DSPP_COMPOSITE_PREFADER;

    // 4. Strips into buses.
    for (int s = 0; s < MIXER_STRIPS; s++) {
        const StripParams& st = p.strips[s];
        const bool muted = (st.flags & STRIP_MUTE) != 0;
        const float f = DSPP_DbToGain(st.dblevel);
        std::int32_t silenced = muted ? 1 : 0;
        // e is the gain after mute and solo, used for the post-fader taps, while f stays the plain
        // fader gain that is reported in stripGain even for a muted strip.
        float e = muted ? 0.0f : f;
        float layer[MIXER_BUSES];
        for (int k = 0; k < MIXER_BUSES; k++)
            layer[k] = muted ? 0.0f : DSPP_DbToGain(st.layer[k]);
        // A strip that is both soloed and muted still counts as a solo and silences the others,
        // yet stays silent itself through its mute.
        if (soloCount > 0 && !(st.flags & STRIP_SOLO)) {
            e = 0.0f;
            for (float& l : layer)
                l = 0.0f;
            silenced = 1;
        }
        if (src->stripGain)
            ENGINE_StoreShared(&src->stripGain[s], f);
        if (src->stripSilenced)
            ENGINE_StoreShared(&src->stripSilenced[s], silenced);
        if (postTaps) {
            int first, count;
            StripChannels(s, &first, &count);
            for (int c = 0; c < count; c++)
                set->compositeTapGain[first + c] = e;
        }
        for (int b = 0; b < MIXER_BUSES; b++) {
            const bool routed = (st.flags & MIXER_BusBit[b]) != 0;
            // The send is bus gain times the strip's layer level for that bus; the fader gain f is
            // not multiplied in here. The first index is the internal bus order, unlike busGain
            // and layer.
            set->busSends[DSPP_BusToInternal[b]][s] = routed ? busGain[b] * layer[b] : 0.0f;
        }
    }

    // 5. Effect switches.
    set->reverbOn = p.freverb;
    set->delayOn = p.fdelay;

    // 6. Sends of the hardware strips: mute applies, solo does not.
    for (int s = 0; s < MIXER_HARDWARE_STRIPS; s++) {
        const StripParams& st = p.strips[s];
        const float post = (st.flags & STRIP_MUTE) ? 0.0f : DSPP_DbToGain(st.dblevel);
        // Level times 0.1 maps 0..10 to 0..1. A send of 5 with the post flag and a fader at -20 dB
        // gives 0.5 * 0.1 = 0.05. Mute acts through post, so a send without its post flag keeps
        // its level on a muted strip.
        set->sendReverb[s] = Level(st.sendR) * 0.1f * ((st.flags & STRIP_POSTR) ? post : 1.0f);
        set->sendDelay[s] = Level(st.sendD) * 0.1f * ((st.flags & STRIP_POSTD) ? post : 1.0f);
        set->sendFx1[s] = Level(st.sendFx1) * 0.1f * ((st.flags & STRIP_POSTFX1) ? post : 1.0f);
        set->sendFx2[s] = Level(st.sendFx2) * 0.1f * ((st.flags & STRIP_POSTFX2) ? post : 1.0f);
    }

    // 7. Returns into each bus.
    for (int b = 0; b < MIXER_BUSES; b++) {
        const BusParams& bus = p.buses[b];
        // Returns are stored in plain bus order, so no DSPP_BusToInternal lookup belongs here.
        set->returnReverb[b] = Level(bus.retR) * 0.1f * busGain[b];
        set->returnDelay[b] = Level(bus.retD) * 0.1f * busGain[b];
        set->returnFx1[b] = Level(bus.retFx1) * 0.1f * busGain[b];
        set->returnFx2[b] = Level(bus.retFx2) * 0.1f * busGain[b];
    }

    // 8. Tape deck (it has no mute).
    const float tape = DSPP_DbToGain(p.K7dblevel);
    for (int b = 0; b < MIXER_BUSES; b++) {
        const bool routed = (p.K7BUSRoute & MIXER_BusBit[b]) != 0;
        // The tape deck fills the ninth source column, after the eight strips, and solo does not
        // touch it.
        set->busSends[DSPP_BusToInternal[b]][DSPP_TAPE_SOURCE] = routed ? busGain[b] * tape : 0.0f;
    }

    // 9. Panners of the virtual strips.
    for (int v = 0; v < MIXER_VIRTUAL_STRIPS; v++)
        VirtualPanner(p.strips[MIXER_HARDWARE_STRIPS + v], set->virtualPan[v]);

    // 10. Strip limiters.
    for (int s = 0; s < MIXER_STRIPS; s++) {
        float limit = p.strips[s].dblimit;
        // The floor keeps outGain at 0.01 or more and so inGain at 100 or less; at -60 dB the gain
        // would be 0 and the reciprocal below infinite.
        if (limit < -40.0f)
            limit = -40.0f;
        StripLimiterParams& lim = set->limiter[s];
        // The two gains cancel out: at -20 dB inGain is 10 and outGain 0.1, so a sample at the
        // limit is brought to 1.0 and back. A NaN limit fails this test and leaves the limiter
        // off.
        if (limit < MIXER_LIMIT_OFF_DB) {
            lim.on = 1;
            lim.outGain = DSPP_DbToGain(limit); // limit is at least -40 dB here
            lim.inGain = 1.0f / lim.outGain;
        } else {
            lim.on = 0;
            lim.inGain = 1.0f;
            lim.outGain = 1.0f;
        }
    }
}

void DSPP_ComputeStripsFrom(const DsppSource* src, DspParamSet* set)
{
    const MixerParams& p = *src->params;
    for (int s = 0; s < MIXER_HARDWARE_STRIPS; s++) {
        const StripParams& st = p.strips[s];
        DSPP_Pad3D(src->rate, &set->pad3d[s], st.pad3dX, st.pad3dY);
        // toneEq is filled here for hardware strips and by the second loop for virtual ones. This
        // call may also rewrite the strip's toneFreq row, so compiling can change the source as
        // well as the set.
        DSPP_PadColor(src->rate, &set->padColorDelay[s], &set->toneEq[s], src->toneFreq[s], src->toneQ[s],
                      st.colorPadX, st.colorPadY);
        DSPP_PadMod(src->rate, &set->modPad[s], st.modPadX, st.modPadY);
        DSPP_CompressorCoefs(src->rate, &set->compressor[s], st.audibility_c * 3.0f);
        DSPP_GateCoefs(src->rate, &set->gate[s], st.audibility_g);
        const float mono = (st.flags & STRIP_MONO) ? 1.0f : 0.0f;
        set->monoIntoLeft[s] = mono;
        set->monoIntoRight[s] = mono;
    }
    for (int s = MIXER_HARDWARE_STRIPS; s < MIXER_STRIPS; s++) {
        const float gain[3] = {EqGainDb(p.strips[s].eqGain[0]), EqGainDb(p.strips[s].eqGain[1]),
                               EqGainDb(p.strips[s].eqGain[2])};
        DSPP_PeakingEq3(src->rate, &set->toneEq[s], gain, src->toneFreq[s], src->toneQ[s]);
    }
}

void DSPP_ComputePatchFrom(const DsppSource* src, DspParamSet* set)
{
    const MixerParams& p = *src->params;
    // The copy length comes from the destination, so PatchInsert must hold at least its 34 bytes.
    std::memcpy(set->insertEnable, p.PatchInsert, sizeof set->insertEnable);
    // A source outside the input channels 1-34 counts as none: the mix indexes channels by it.
    for (int k = 0; k < MIXER_COMPOSITE_CHANNELS; k++) {
        const std::int32_t c = p.PatchComposite[k];
        // Sources are numbered from 1 with 0 for none: 34 is kept, while 35 and -1 both become 0.
        set->compositeSource[k] = c >= 1 && c <= MIXER_INPUT_CHANNELS ? c : 0;
    }
}

std::int32_t DSPP_ComputeFrom(const DsppSource* src, DspParamSet* set)
{
    // The steps fill separate fields of the set. None of them writes reverbSet or delaySet, which
    // keep whatever the caller's set already held.
    DSPP_ComputeMixFrom(src, set);
    DSPP_ComputeStripsFrom(src, set);
    // Virtual strip 2 (strip 7) is the only one with a karaoke block.
    DSPP_KaraokeCoefs(src->rate, src->params->strips[6].karaoke, &set->karaokeSet);
    DSPP_ComputePatchFrom(src, set);
    return 0;
}
