// The two send effects inside the engine: their objects, their start, their compiled
// parameters in every set, their run in the bus stage and the delay section's label.
#include <cstdio>
#include <cstring>

#include "engine/engine_mix.h"

void ENGINE_CreateEffects(MixEngine* engine)
{
    engine->reverb = REVDSP_Create();
    engine->delay = MTDELAY_Create();
}

void ENGINE_DestroyEffects(MixEngine* engine)
{
    REVDSP_Destroy(engine->reverb);
    MTDELAY_Destroy(engine->delay);
    // Null is what the other functions here test for before they use an effect, so it stands for
    // "no effect" from now on.
    engine->reverb = nullptr;
    engine->delay = nullptr;
}

void ENGINE_ResetEffectParams(MixEngine* engine)
{
    if (engine->reverb)
        REVDSP_DefaultParams(&engine->reverb->params);
    if (engine->delay)
        MTDELAY_DefaultParams(&engine->delay->params);
}

static void FillArgs(EffectRunArgs* args, PlanarBufferSet* send, const MixEngine* engine)
{
    std::memset(args, 0, sizeof *args);
    // Input and output are the same set, so the effect works in place and the bus stage finds the
    // result in the send buffer.
    args->in = send;
    args->out = send;
    args->rampLeft = engine->rampLeft;
    args->rampLength = engine->rampLength;
    args->rampInverse = engine->rampInverse;
    args->meterDecay = 0.93f;
}

// The engine's rate, block and ramp fields must be set before this call. The ramp values are only
// starting values, as RunArgs renews them before every run.
void ENGINE_StartEffects(MixEngine* engine)
{
    // A rate the effects do not run at leaves them inert: the send buffers then pass through.
    if (engine->reverb)
        REVDSP_Init(engine->reverb, engine->rate, engine->block);
    FillArgs(&engine->reverbArgs, &engine->reverbSend, engine);
    if (engine->delay)
        MTDELAY_Init(engine->delay, engine->rate, engine->block);
    FillArgs(&engine->delayArgs, &engine->delaySend, engine);
}

void DSPP_ComputeEffects(MixEngine* engine, DspParamSet* set)
{
    // Without an effect, or when its computation fails, the block is zeroed so that nothing the
    // set held before is left in it.
    if (!engine->reverb || REVDSP_ComputeParams(engine->reverb, &set->reverbSet) != 0)
        std::memset(&set->reverbSet, 0, sizeof set->reverbSet);
    if (!engine->delay || MTDELAY_ComputeParams(engine->delay, &set->delaySet) != 0)
        std::memset(&set->delaySet, 0, sizeof set->delaySet);
}

static void RunArgs(EffectRunArgs* args, const void* coefs, const MixEngine* engine, const MixBlock* b)
{
    args->coefs = coefs;
    args->newSet = b->rampStart;
    // This is the test ENGINE_PublishLevels makes later in the same buffer, after adding the
    // frames: counter 2048 plus 512 frames against a period of 2400 sets the flag. While the
    // reader blocks publication the counter stays due, and so does the flag.
    args->meterFlag = engine->levelCounter + b->frames >= engine->levelPeriod;
    args->rampLeft = b->rampLeft;
    args->rampLength = engine->rampLength;
    args->rampInverse = b->rampInverse;
}

std::int32_t ENGINE_RunReverb(MixEngine* engine, const DspParamSet* set, const MixBlock* b)
{
    // Returning 0 leaves the send buffer untouched and tells the bus stage to skip this effect's
    // returns.
    if (!set->reverbOn || !engine->reverb)
        return 0;
    RunArgs(&engine->reverbArgs, &set->reverbSet, engine, b);
    REVDSP_Process(engine->reverb, &engine->reverbArgs);
    return 1;
}

std::int32_t ENGINE_RunDelay(MixEngine* engine, const DspParamSet* set, const MixBlock* b)
{
    if (!set->delayOn || !engine->delay)
        return 0;
    RunArgs(&engine->delayArgs, &set->delaySet, engine, b);
    MTDELAY_Process(engine->delay, &engine->delayArgs);
    return 1;
}

std::int32_t DSPP_MultitapLabel(MixEngine* engine, char* text)
{
    char label[128] = "no tap";
    if (engine && engine->delay) {
        // The label reads the editable parameters, not a compiled set, so it does not wait for the
        // engine thread to pick one up.
        const MultiTapParams& p = engine->delay->params;
        int count = 0;
        float shortest = 1.0e20f;
        for (int i = 0; i < MTDELAY_TAPS; i++) {
            if (!(p.tapon[i] & MTDELAY_TAP_ON))
                continue;
            count++;
            // The ratio scales each tap before the comparison. Taps of 0.5 and 2.0 at a ratio of
            // 0.5 give 0.25 and 1.0, hence "2 Tap - 250ms"; from 1.0 upwards the label changes to
            // seconds.
            const float t = p.delay[i] * p.timeratio;
            shortest = t < shortest ? t : shortest;
        }
        if (count > 0) {
            if (shortest < 1.0f)
                std::snprintf(label, sizeof label, "%i Tap - %0.0fms", count, shortest * 1000.0f);
            else
                std::snprintf(label, sizeof label, "%i Tap - %0.1fs", count, shortest);
        }
    }
    // Only the text and its terminator are copied, so the rest of the caller's buffer keeps its
    // contents.
    if (text)
        std::memcpy(text, label, std::strlen(label) + 1);
    return 0;
}
