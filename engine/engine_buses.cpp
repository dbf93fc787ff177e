// Bus stage of one buffer: effect returns and sends, channel modes, output options, bus
// equalisers, bus peaks and the level publication for the meters.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/board/audio_board.h"
#include "engine/engine_mix.h"
#include "engine/recorder.h"

// Adds one stereo effect return into every bus with a return gain; a bus that receives one
// becomes active for the rest of this buffer.
static void AddReturns(MixEngine* engine, PlanarBufferSet* io, const MixBlock* b, int effect, const float* retL,
                       const float* retR, const float* targets, std::int32_t* active)
{
    for (int bus = 0; bus < 8; bus++) {
        float g = engine->returnCurrent[effect][bus];
        const float target = targets[bus];
        float& step = engine->returnStep[effect][bus];
        // The reference reaches into the engine, so the step set at a ramp start serves every
        // later buffer of that ramp, continuing from the gain stored in returnCurrent.
        ENGINE_RampBegin(b, g, target, &step);
        // A bus fading out still mixes here: from 0.5 to 0 the sum is 0.5, and it is skipped only
        // once the stored gain has landed on 0.
        if (g + target == 0.0f)
            continue;
        active[bus] = 1;
        float* c0 = ENGINE_BusChannel(io, bus, 0);
        float* c1 = ENGINE_BusChannel(io, bus, 1);
        int k = 0;
        for (; k < b->m; k++) {
            c0[k] += retL[k] * g;
            c1[k] += retR[k] * g;
            g += step;
        }
        // Repeated addition of the step leaves a rounding residue. Setting the target exactly
        // removes it, and the zero test above can then skip a closed return. With no ramp left m
        // is 0 and this holds too, so the whole buffer uses the target.
        if (b->rampEnds)
            g = target;
        for (; k < b->frames; k++) {
            c0[k] += retL[k] * g;
            c1[k] += retR[k] * g;
        }
        engine->returnCurrent[effect][bus] = g;
    }
}

// Channel mode of one bus; every channel of a sample is read before any is written.
// c0 left, c1 right, c2 centre, c3 LFE, c4/c5 and c6/c7 the surround pairs.
static void ChannelMode(float* const* c, int mode, int n, const MixEngine* engine, const DspParamSet* set)
{
    // Mode 0 and any unlisted value fall to the default and leave all eight channels as mixed.
    switch (mode) {
    case 1:
    case 2: {
        // The two folds differ only in the sign of c6 into left and c5 into right. With c4 0.2, c5
        // 0.1, c6 0.3 and c7 0.4, mode 1 adds -0.1 left and 0.3 right, mode 2 adds 0.5 to both.
        const float sign = mode == 1 ? -1.0f : 1.0f;
        for (int k = 0; k < n; k++) {
            const float s2 = 0.7f * c[2][k], s3 = c[3][k];
            const float l = c[0][k] + s2 + s3 + c[4][k] + sign * c[6][k];
            const float r = c[1][k] + s2 + s3 + sign * c[5][k] + c[7][k];
            c[0][k] = l;
            c[1][k] = r;
        }
        for (int ch = 2; ch < 8; ch++)
            std::memset(c[ch], 0, static_cast<size_t>(n) * sizeof(float));
        break;
    }
    case 3:
        // The low bit of the channel number picks the source: 2, 4 and 6 repeat left, 3, 5 and 7
        // repeat right.
        for (int ch = 2; ch < 8; ch++)
            std::memcpy(c[ch], c[ch & 1], static_cast<size_t>(n) * sizeof(float));
        break;
    case 4:
        for (int k = 0; k < 8; k++) {
            const std::int32_t source = set->compositeSource[k];
            // Sources count from 1. The tap buffer is indexed by the output channel k, not by the
            // source, and a channel whose source is out of range keeps its bus mix.
            if (source >= 1 && source <= MIXER_INPUT_CHANNELS)
                std::memcpy(c[k], engine->compositeTaps.channel[k], static_cast<size_t>(n) * sizeof(float));
        }
        break;
    case 5:
        for (int k = 0; k < n; k++) {
            const float l = c[0][k], r = c[1][k];
            const float s = l + r;
            // Left and right stay as they are and the other six are overwritten. With l 0.5 and r
            // 0.1 the centre gets 0.12, the LFE 0.3, c4 and c6 0.28, c5 and c7 -0.28; equal left
            // and right leave the surrounds silent.
            c[2][k] = 0.2f * s;
            c[3][k] = 0.5f * s;
            c[4][k] = c[6][k] = 0.7f * (l - r);
            c[5][k] = c[7][k] = 0.7f * (r - l);
        }
        break;
    case 6:
    case 7:
    case 8:
        for (int k = 0; k < n; k++) {
            const float l = c[0][k], r = c[1][k];
            // The three modes build on each other: 6 writes only the LFE, 7 adds the pair c4/c5, 8
            // also c6/c7. Channels a mode does not write keep their mix.
            c[3][k] = 0.5f * (l + r);
            if (mode >= 7) {
                c[4][k] = l;
                c[5][k] = r;
            }
            if (mode == 8) {
                c[6][k] = l;
                c[7][k] = r;
            }
        }
        break;
    case 9:
    case 10:
        // The source is one of the channels cleared below, so both copies must come first.
        std::memcpy(c[0], c[mode == 9 ? 2 : 3], static_cast<size_t>(n) * sizeof(float));
        std::memcpy(c[1], c[0], static_cast<size_t>(n) * sizeof(float));
        for (int ch = 2; ch < 8; ch++)
            std::memset(c[ch], 0, static_cast<size_t>(n) * sizeof(float));
        break;
    case 11:
        std::memcpy(c[0], c[4], static_cast<size_t>(n) * sizeof(float));
        std::memcpy(c[1], c[5], static_cast<size_t>(n) * sizeof(float));
        for (int ch = 2; ch < 8; ch++)
            std::memset(c[ch], 0, static_cast<size_t>(n) * sizeof(float));
        break;
    default:
        break;
    }
}

static void OutputOption(float* const* c, int option, int n)
{
    // Only the front pair changes, and any other option leaves it alone. Option 1 turns 0.5 and
    // 0.3 into 0.56 on both sides; option 2 swaps the sides.
    if (option == 1) {
        for (int k = 0; k < n; k++)
            c[0][k] = c[1][k] = 0.7f * (c[0][k] + c[1][k]);
    } else if (option == 2) {
        for (int k = 0; k < n; k++) {
            const float l = c[0][k];
            c[0][k] = c[1][k];
            c[1][k] = l;
        }
    }
}

// Level publication of one buffer (every rate/20 samples).
static void ENGINE_PublishLevels(MixEngine* engine, const float* peaks, std::int32_t frames)
{
    // Counting samples rather than buffers keeps the publication rate independent of the buffer
    // length.
    engine->levelCounter += frames;
    SnapshotBuffer2* slots = &engine->levelSlots;
    if (engine->levelCounter < engine->levelPeriod || !slots->slots)
        return;
    EngineLevels* out = static_cast<EngineLevels*>(SNAP_BeginWriteDouble(slots));
    if (!out) {
        // The reader holds one slot and has not taken the other: try again next buffer. The
        // counter stays due, held below two periods with its remainder kept, so a reader
        // that stops reading for hours cannot make it overflow.
        if (engine->levelCounter >= 2 * engine->levelPeriod)
            engine->levelCounter = engine->levelPeriod + engine->levelCounter % engine->levelPeriod;
        return;
    }
    EngineLevels* lv = &engine->levels;
    for (int i = 0; i < MIXER_INPUT_CHANNELS; i++) {
        // The decay is applied once per publication, not per buffer: a held 0.5 becomes 0.465
        // against a peak of 0.3, but 0.48 against a peak of 0.48.
        const float held = lv->inputHeld[i] * 0.93f;
        lv->inputHeld[i] = peaks[i] > held ? peaks[i] : held;
        lv->inputPeak[i] = peaks[i];
    }
    for (int i = 0; i < ENGINE_BUS_CHANNEL_COUNT; i++) {
        const float p = peaks[MIXER_INPUT_CHANNELS + i];
        const float held = lv->busHeld[i] * 0.93f;
        lv->busHeld[i] = p > held ? p : held;
        lv->busPeak[i] = p;
    }
    // The copy stops before stripGain, since a plain copy of the words shared with the compiler
    // would bypass their atomic loads.
    std::memcpy(out, lv, offsetof(EngineLevels, stripGain));
    // The compiler writes these words on its own thread.
    for (int s = 0; s < MIXER_STRIPS; s++) {
        out->stripGain[s] = ENGINE_LoadShared(&lv->stripGain[s]);
        out->stripSilenced[s] = ENGINE_LoadShared(&lv->stripSilenced[s]);
    }
    SNAP_EndWriteDouble(slots);
    // Keeping the overshoot holds the average interval at the period: at 2400 with buffers of 512,
    // the fifth buffer reaches 2560 and 160 carries over.
    engine->levelCounter %= engine->levelPeriod;
}

void ENGINE_BusStage(MixEngine* engine, PlanarBufferSet* io, const DspParamSet* set, const MixBlock* b, float* peaks,
                     std::int32_t* active)
{
    const int n = b->frames;
    float* const* buses = &io->channel[ENGINE_FIRST_BUS_CHANNEL];
    // The insert is written and read back before the effect returns are added, so it gets the
    // strip mix without them.
    if (AudioBoard* board = engine->busInsertBoard) {
        ABOARD_WriteChannels(board, buses, 64, n, engine->rate, 0, 64, 1);
        ABOARD_ReadChannels(board, buses, 64, n, engine->rate, nullptr);
    }
    // Each send effect replaces its send buffer with its output, which returns into the buses.
    if (ENGINE_RunReverb(engine, set, b))
        AddReturns(engine, io, b, 0, engine->reverbSend.channel[0], engine->reverbSend.channel[1],
                   set->returnReverb, active);
    // When the effect did not run, its send buffer still holds the dry send, which must not be
    // added to the buses.
    if (ENGINE_RunDelay(engine, set, b))
        AddReturns(engine, io, b, 1, engine->delaySend.channel[0], engine->delaySend.channel[1],
                   set->returnDelay, active);
    AddReturns(engine, io, b, 2, io->channel[ENGINE_FX1_CHANNEL], io->channel[ENGINE_FX1_CHANNEL + 1],
               set->returnFx1, active);
    AddReturns(engine, io, b, 3, io->channel[ENGINE_FX2_CHANNEL], io->channel[ENGINE_FX2_CHANNEL + 1],
               set->returnFx2, active);
    // The external effect channels carry the returns in and the sends out, so this overwrite must
    // wait until both returns above have been added.
    std::memcpy(io->channel[ENGINE_FX1_CHANNEL], engine->fx1Send.channel[0], static_cast<size_t>(n) * sizeof(float));
    std::memcpy(io->channel[ENGINE_FX1_CHANNEL + 1], engine->fx1Send.channel[1],
                static_cast<size_t>(n) * sizeof(float));
    std::memcpy(io->channel[ENGINE_FX2_CHANNEL], engine->fx2Send.channel[0], static_cast<size_t>(n) * sizeof(float));
    std::memcpy(io->channel[ENGINE_FX2_CHANNEL + 1], engine->fx2Send.channel[1],
                static_cast<size_t>(n) * sizeof(float));

    // This runs after the returns because they can activate a bus that no strip feeds.
    for (int bus = 0; bus < 8; bus++) {
        if (!active[bus])
            continue;
        float* const* c = &io->channel[ENGINE_FIRST_BUS_CHANNEL + 8 * bus];
        ChannelMode(c, set->busMode[bus], n, engine, set);
        OutputOption(c, set->busOption[bus], n);
    }

    for (int bus = 0; bus < 8; bus++)
        ENGINE_BusEq(&io->channel[ENGINE_FIRST_BUS_CHANNEL + 8 * bus], n, &set->busEq[bus], active[bus],
                     &engine->busEqState[bus]);

    // The recorder is fed before the main board's read-back, so it gets the equalised buses and
    // not what the board puts in their place.
    RECORDER_Feed(engine->recorder, io, 0);
    if (AudioBoard* board = engine->mainBoard) {
        // The buses go in at offset 34, behind the 34 inputs that InputBoards wrote earlier in the
        // same buffer.
        ABOARD_WriteChannels(board, buses, 64, n, engine->rate, MIXER_INPUT_CHANNELS, 64, 1);
        ABOARD_ReadChannels(board, buses, 64, n, engine->rate, nullptr);
    }

    for (int bus = 0; bus < 8; bus++) {
        for (int ch = 0; ch < 8; ch++) {
            // The peaks are taken after the main board's read-back and so show what leaves the
            // engine. An inactive bus reports 0 without a scan. Bus 2, channel 3 lands in entry 34
            // + 16 + 3 = 53.
            const float p = active[bus] ? ENGINE_PeakOf(ENGINE_BusChannel(io, bus, ch), n) : 0.0f;
            peaks[MIXER_INPUT_CHANNELS + 8 * bus + ch] = p;
        }
    }
    // Publication comes last because it needs all 98 peaks; ENGINE_MixStrips has filled the first
    // 34.
    ENGINE_PublishLevels(engine, peaks, n);
}
