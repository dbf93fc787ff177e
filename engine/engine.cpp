// Engine context lifecycle: creation, start, stop and release.
#include "engine/engine.h"

#include <cstring>

#include "app/app_context.h"
#include "engine/board/audio_board.h"
#include "engine/engine_mix.h"
#include "engine/recorder.h"
#include "remote/remote_services.h"

static void FreeWorkBuffers(MixEngine* engine)
{
    for (int i = 0; i < MIXER_HARDWARE_STRIPS; i++) {
        DSPP_FreePadLines(&engine->padLines[i]);
        DSPP_FreeColorLine(&engine->colorLines[i]);
    }
    AUDHOST_FreeChannelBuffers(&engine->playerOut);
    AUDHOST_FreeChannelBuffers(&engine->compositeTaps);
    AUDHOST_FreeChannelBuffers(&engine->reverbSend);
    AUDHOST_FreeChannelBuffers(&engine->delaySend);
    AUDHOST_FreeChannelBuffers(&engine->fx1Send);
    AUDHOST_FreeChannelBuffers(&engine->fx2Send);
    // Its writer drains and closes the files on its way out.
    RECORDER_Destroy(engine->recorder);
    engine->recorder = nullptr;
}

// Zeroes everything the per-buffer mix carries from one buffer to the next.
static void ZeroRunState(MixEngine* engine)
{
    std::memset(engine->busRamp, 0, sizeof engine->busRamp);
    std::memset(engine->sendCurrent, 0, sizeof engine->sendCurrent);
    std::memset(engine->sendStep, 0, sizeof engine->sendStep);
    std::memset(engine->returnCurrent, 0, sizeof engine->returnCurrent);
    std::memset(engine->returnStep, 0, sizeof engine->returnStep);
    std::memset(engine->tapCurrent, 0, sizeof engine->tapCurrent);
    std::memset(engine->tapStep, 0, sizeof engine->tapStep);
    std::memset(engine->limiterState, 0, sizeof engine->limiterState);
    std::memset(engine->busEqState, 0, sizeof engine->busEqState);
    std::memset(engine->monoRamp, 0, sizeof engine->monoRamp);
    std::memset(engine->virtualPanRamp, 0, sizeof engine->virtualPanRamp);
    std::memset(&engine->karaokeState, 0, sizeof engine->karaokeState);
    std::memset(engine->toneRows, 0, sizeof engine->toneRows);
    std::memset(engine->virtualEqState, 0, sizeof engine->virtualEqState);
    std::memset(engine->gateState, 0, sizeof engine->gateState);
    std::memset(engine->compState, 0, sizeof engine->compState);
    // busGainOn belongs to the compiler: the start compiles a set right after this.
}

std::int32_t ENGINE_Init(MixEngine* engine)
{
    std::memset(static_cast<void*>(engine), 0, sizeof *engine);
    SNAP_AllocTriple(&engine->paramSlots, static_cast<std::int32_t>(sizeof(DspParamSet)));
    SNAP_AllocDouble(&engine->levelSlots, static_cast<std::int32_t>(sizeof(EngineLevels)));
    ENGINE_CreateEffects(engine);
    DSPP_DefaultParams(engine, &engine->params);
    // The state published to client programs starts empty, its first word holding its size.
    std::memset(&g_remoteState, 0, sizeof g_remoteState);
    g_remoteState.size = sizeof g_remoteState;
    // The boards of the engine context exist whether the engine runs or not; one that cannot
    // be made stays null and its stage is skipped.
    engine->patchBoard = ABOARD_CreateKind(ABOARD_PATCH, g_ASIOdatamode);
    engine->mainBoard = ABOARD_CreateKind(ABOARD_MAIN, g_ASIOdatamode);
    engine->inputInsertBoard = ABOARD_CreateKind(ABOARD_INPUT_INSERT, g_ASIOdatamode);
    engine->busInsertBoard = ABOARD_CreateKind(ABOARD_BUS_INSERT, g_ASIOdatamode);
    return 0;
}

std::int32_t ENGINE_Free(MixEngine* engine)
{
    ENGINE_StoreShared(&engine->running, 0);
    FreeWorkBuffers(engine);
    SNAP_FreeTriple(&engine->paramSlots);
    SNAP_FreeDouble(&engine->levelSlots);
    for (AudioBoard* b : {engine->patchBoard, engine->mainBoard, engine->inputInsertBoard, engine->busInsertBoard})
        if (b)
            ABOARD_Destroy(b);
    ENGINE_DestroyEffects(engine);
    std::memset(static_cast<void*>(engine), 0, sizeof *engine);
    return 0;
}

std::int32_t ENGINE_Start(MixEngine* engine, std::int32_t rate, std::int32_t block)
{
    // A rate below 20 Hz gives a level period of 0 samples (a division by zero at the first
    // publication); no device runs that slowly.
    if (rate < 20 || block < 1)
        return -3;
    ENGINE_StoreShared(&engine->running, 0);
    FreeWorkBuffers(engine);

    engine->rate = rate;
    engine->block = block;
    engine->rampLength = (ENGINE_RAMP_MIN_SAMPLES + block - 1) / block * block;
    engine->rampInverse = 1.0f / static_cast<float>(engine->rampLength);
    ZeroRunState(engine);

    // The pad runs and the mix assume their lines and buffers exist, so a start that cannot
    // make them fails here instead of crashing in the first buffer.
    bool ok = true;
    for (int i = 0; i < MIXER_HARDWARE_STRIPS; i++) {
        ok = DSPP_InitPadLines(rate, &engine->padLines[i]) == 0 && ok;
        ok = DSPP_InitColorLine(rate, &engine->colorLines[i]) == 0 && ok;
        engine->compState[i].gain = 1.0f;
    }
    static const float kToneFreq[3] = {80.0f, 800.0f, 13000.0f};
    static const float kToneQ[3] = {2.8f, 3.0f, 1.5f};
    for (EngineToneRow& row : engine->toneRows) {
        std::memcpy(row.freq, kToneFreq, sizeof row.freq);
        std::memcpy(row.q, kToneQ, sizeof row.q);
    }
    for (LimiterState& state : engine->limiterState)
        DSP_InitLimiterState(&state, rate);

    // No recorder (no memory, no thread) leaves the engine running without one.
    const RecorderSetup recorderSetup = {8, rate, block, 3};
    engine->recorder = RECORDER_Create(&recorderSetup);

    ok = AUDHOST_AllocChannelBuffers(&engine->playerOut, 8, block) == 0 && ok;
    ok = AUDHOST_AllocChannelBuffers(&engine->compositeTaps, 8, block) == 0 && ok;
    ok = AUDHOST_AllocChannelBuffers(&engine->reverbSend, 2, block) == 0 && ok;
    ok = AUDHOST_AllocChannelBuffers(&engine->delaySend, 2, block) == 0 && ok;
    ok = AUDHOST_AllocChannelBuffers(&engine->fx1Send, 2, block) == 0 && ok;
    ok = AUDHOST_AllocChannelBuffers(&engine->fx2Send, 2, block) == 0 && ok;
    if (!ok) {
        FreeWorkBuffers(engine);
        return -4;
    }

    if (!engine->levelSlots.slots) {
        FreeWorkBuffers(engine);
        return -2;
    }
    // Slot 0 (zeroed) is the reader's, slot 1 free; no reader runs during a start.
    SnapshotBuffer2* ls = &engine->levelSlots;
    std::memset(ls->slots, 0, static_cast<size_t>(ls->slotBytes));
    std::atomic_ref<std::int32_t>(ls->filled[0]).store(1, std::memory_order_release);
    std::atomic_ref<std::int32_t>(ls->filled[1]).store(0, std::memory_order_release);
    ls->writer = 1;
    ls->reader = 0;

    engine->levelCounter = 0;
    engine->currentSet = nullptr;
    engine->rampLeft = 0;
    engine->warmupCount = 0;
    engine->levelPeriod = rate / 20;
    for (std::int32_t& a : engine->busActive)
        a = 0;
    ENGINE_StartEffects(engine);

    if (!engine->paramSlots.slots) {
        ENGINE_StoreShared(&engine->running, 1);
        return -1;
    }
    // The first set goes into slot 0, which the engine thread takes at its first buffer.
    SnapshotBuffer3* ps = &engine->paramSlots;
    ps->writer = 1;
    ps->reader = 0;
    DSPP_Compute(engine, reinterpret_cast<DspParamSet*>(ps->slots));
    std::atomic_ref<std::uint32_t>(ps->filledMask).store(1u, std::memory_order_release);
    // Buffers only start after this returns, but the set must be complete before the engine
    // thread can see the engine running.
    ENGINE_StoreShared(&engine->running, 1);
    return 0;
}

std::int32_t ENGINE_Stop(MixEngine* engine)
{
    // Nothing that can still run a buffer may see the engine running once its buffers go.
    ENGINE_StoreShared(&engine->running, 0);
    FreeWorkBuffers(engine);
    engine->currentSet = nullptr;
    return 0;
}

std::int32_t ENGINE_AnyCallbackClient(MixEngine* engine)
{
    return ABOARD_AnyClient(engine->inputInsertBoard) || ABOARD_AnyClient(engine->busInsertBoard) ||
           ABOARD_AnyClient(engine->mainBoard);
}
