// Parameter commit and the three-slot hand-off of compiled sets to the engine thread.
//
// One writer (the thread that changed a parameter) and one reader (the engine thread) meet in
// the engine's SnapshotBuffer3. The writer compiles into a slot the reader cannot take until it
// is published: a slot being written has its filled bit clear, and replacing an unread set
// clears that bit in the same compare-and-swap that checks the reader has not moved.
#include <cstring>

#include "engine/dsp_params.h"
#include "engine/engine.h"
#include "engine/engine_mix.h"
#include "foundation/snapshot.h"
#include "remote/remote_services.h"

static void EngineSource(MixEngine* engine, DsppSource* src)
{
    src->rate = engine->rate;
    src->params = &engine->params;
    for (int s = 0; s < MIXER_STRIPS; s++) {
        src->toneFreq[s] = engine->toneRows[s].freq;
        src->toneQ[s] = engine->toneRows[s].q;
    }
    src->busGainOn = engine->busGainOn;
    src->stripGain = engine->levels.stripGain;
    src->stripSilenced = engine->levels.stripSilenced;
}

void DSPP_ComputeMix(MixEngine* engine, DspParamSet* set)
{
    DsppSource src;
    EngineSource(engine, &src);
    DSPP_ComputeMixFrom(&src, set);
}

void DSPP_ComputeStrips(MixEngine* engine, DspParamSet* set)
{
    DsppSource src;
    EngineSource(engine, &src);
    DSPP_ComputeStripsFrom(&src, set);
}

void DSPP_ComputePatch(MixEngine* engine, DspParamSet* set)
{
    DsppSource src;
    EngineSource(engine, &src);
    DSPP_ComputePatchFrom(&src, set);
}

std::int32_t DSPP_Compute(MixEngine* engine, DspParamSet* set)
{
    DsppSource src;
    EngineSource(engine, &src);
    DSPP_ComputeFrom(&src, set);
    DSPP_ComputeEffects(engine, set);
    return 0;
}

void DSPP_Publish(MixEngine* engine)
{
    if (!engine)
        return;
    void* slot = SNAP_BeginWriteTriple(&engine->paramSlots);
    if (!slot)
        return;
    DSPP_Compute(engine, static_cast<DspParamSet*>(slot));
    SNAP_EndWriteTriple(&engine->paramSlots);
}

const DspParamSet* DSPP_TakeNextSet(SnapshotBuffer3* slots)
{
    return static_cast<const DspParamSet*>(SNAP_ReadTriple(slots));
}

std::int32_t DSPP_OnParamsChanged(MixEngine* engine, const MixerParams* params)
{
    if (!engine || !params)
        return 0;
    if (params != &engine->params)
        std::memcpy(&engine->params, params, sizeof(MixerParams));
    if (ENGINE_LoadShared(&engine->running))
        DSPP_Publish(engine);
    REMOTE_BuildParamSnapshot(&g_remoteState, &engine->params);
    if (g_remoteApi)
        REMOTE_PublishState(g_remoteApi);
    return 0;
}
