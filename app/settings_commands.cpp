// The load of a settings file into the running program and the reset to the state of a fresh
// installation.
#include "app/shell.h"
#include "app/shell_services.h"
#include "devices/host/audio_host.h"
#include "engine/dsp_params.h"
#include "engine/mixer_params.h"
#include "remote/remote_services.h"
#include "settings/engine_options.h"
#include "settings/settings_file.h"
#include "settings/settings_pending.h"

namespace {

// The published state after the parameters were replaced while the engine is stopped.
void PublishLoaded(AppContext* app)
{
    // The snapshot is built from the new parameters before the last call publishes, and that call
    // is left out while there is no remote API object.
    RSTATE_PublishAll(app, &g_remoteState, 0);
    DSPP_OnParamsChanged(&app->engine, &app->params);
    REMOTE_BuildParamSnapshot(&g_remoteState, &app->params);
    if (g_remoteApi)
        REMOTE_PublishState(g_remoteApi);
}

} // namespace

void MWCMD_ApplySettingsFile(AppContext* app, const char16_t* path)
{
    // The engine stops before the parameters are replaced. A failed load skips the publishing and
    // the EQ memories, but the repaint and the restart still happen, so a bad file does not leave
    // the engine stopped.
    MW_Sys()->stopEngine(app);
    if (CFG_LoadSettingsXml(app, path) == 0) {
        PublishLoaded(app);
        BUSEQ_InitMemories(app);
    }
    // The built-in function table has no repaint function, so this pointer may be null.
    if (MW_Sys()->repaint)
        MW_Sys()->repaint(app);
    MW_Sys()->startEngine(app, 1);
}

void MWCMD_ResetSettings(AppContext* app)
{
    if (!app)
        return;
    // Stops the engine as a load does, but no start follows: the engine is still stopped on
    // return.
    MW_Sys()->stopEngine(app);
    AUDHOST_ResetDeviceSlots(app);
    for (DeviceSlot& slot : app->host.slots)
        slot.label[0] = 0;
    for (int k = 0; k < 3; ++k) {
        app->settings.virtualStripLabel[k][0] = 0;
        app->settings.virtualBusLabel[k][0] = 0;
    }
    app->shell.midiInName[0] = 0;
    app->shell.midiInIndex = 0;
    if (app->settings.midiMap)
        MIDIMAP_ClearLearned(app->settings.midiMap);
    CVANCFG_ResetStreams();
    app->cvanRouting.masterOn = 0;
    DSPP_DefaultParams(&app->engine, &app->params);
    EngineOptions& o = g_engineOptions;
    o.BufferingMME = 1024;
    o.BufferingWDM = 512;
    o.BufferingKS = 512;
    o.msDelayA1 = o.msDelayA2 = o.msDelayA3 = o.msDelayA4 = o.msDelayA5 = 0;
    o.preferredSR = 44100;
    o.preferredResolution = 24;
    o.EngineMode = ENGINEMODE_RENDER_EXCLUSIVE;
    // Written once all the defaults above are in place, so that the file holds the reset state.
    CFG_WriteSettingsXml(app, app->window.defaultSettingsPath);
    PublishLoaded(app);
    if (MW_Sys()->repaint)
        MW_Sys()->repaint(app);
}
