#include "devices/host/host_sys.h"

#include <cstdio>
#include <cstring>

#include "app/app_context.h"
#include "devices/planar_buffers.h"
#include "engine/dsp/multitap.h"
#include "engine/dsp/reverb.h"

namespace {

// "Not available" answers of the components that are not part of this build.
int32_t NoAsioDriver(const char*) { return 0; }
// An ASIO driver chosen for A1 cannot run in this build: the start fails with a text that
// tells it from having no A1 at all, as the other unavailable stream types do.
int32_t AsioUnavailable(int32_t, AppContext* app, void*)
{
    if (app && app->host.slots[AUDHOST_SLOT_A1].asioClsidText[0]) {
        std::snprintf(app->host.a1ErrorText, sizeof app->host.a1ErrorText, "ASIO render streams are not available");
        app->host.a1Failed = 1;
    }
    return -1;
}
int32_t AsioIndexUnavailable(int32_t) { return -1; }
int32_t AsioRateUnavailable(int32_t, int32_t) { return -1; }
void AsioNoBufferSize(int32_t, int32_t) {}
void NoOstra(AppContext*) {}
void NoOstraPrepare(AppContext*, int32_t, int32_t) {}
// Without virtual devices their inputs are silent.
void SilentVirtualInputs(AppContext*, PlanarBufferSet* io)
{
    if (!io || io->channels < 34 || !io->channel[10])
        return;
    std::memset(io->channel[10], 0, sizeof(float) * 24 * static_cast<size_t>(io->frames));
}
void NoOstraOutputs(AppContext*, PlanarBufferSet*) {}
int32_t NoSession(AppContext*, int32_t, const char*) { return -1; }
void NoSessionClose(AppContext*, int32_t) {}
void NoMidiList(int32_t) {}
int32_t NoMidiCount() { return 0; }
const char16_t* NoMidiDevice(int32_t, int32_t* kind)
{
    if (kind)
        *kind = 0;
    return nullptr;
}
int32_t NoMidiBind(AppContext*, int32_t) { return 0; }
int32_t NoCvanStart(int32_t, int32_t) { return -1; }
void NoCvanStop() {}
int32_t NoCvanIn(int32_t, float*, int32_t, int32_t, int32_t) { return -1; }
int32_t NoCvanOut(int32_t, const float*, int32_t, int32_t) { return -1; }
void NoBoardIn(AppContext*, int32_t, float*, int32_t, int32_t) {}
void NoBoardOut(AppContext*, int32_t, const float*, int32_t, int32_t, int32_t) {}
// The engine's send effects, sized for the rate and block before any device runs (results
// are not checked: an effect that does not suit the rate stays inert).
void ReverbInit(AppContext* app, int32_t rate, int32_t frames)
{
    if (app)
        REVDSP_Init(app->engine.reverb, rate, frames);
}
void DelayInit(AppContext* app, int32_t rate, int32_t frames)
{
    if (app)
        MTDELAY_Init(app->engine.delay, rate, frames);
}
void NoPlayer(AppContext*, const char16_t*) {}
void NoRefresh(AppContext*, int32_t, int32_t) {}
void NoPublish(AppContext*) {}

const AudioHostLinks kUnavailable = {
    NoAsioDriver, AsioUnavailable, AsioRateUnavailable, AsioNoBufferSize, AsioIndexUnavailable,
    AsioIndexUnavailable, AsioIndexUnavailable,
    NoOstra, NoOstra, NoOstraPrepare, NoOstra, SilentVirtualInputs, NoOstraOutputs,
    NoSession, NoSessionClose,
    NoMidiList, NoMidiCount, NoMidiDevice, NoMidiBind, nullptr, nullptr, nullptr, nullptr,
    NoCvanStart, NoCvanStop, NoCvanIn, NoCvanOut,
    NoBoardIn, NoBoardOut,
    ReverbInit, DelayInit, NoPlayer,
    NoRefresh, NoPublish,
};

AudioHostLinks g_links = kUnavailable;
const AudioHostSys* g_sys = nullptr;

} // namespace

const AudioHostSys* AUDHOST_Sys()
{
    return g_sys ? g_sys : AUDHOST_SystemSys();
}

AudioHostLinks* AUDHOST_Links()
{
    return &g_links;
}

const AudioHostSys* AUDHOST_SetSys(const AudioHostSys* sys)
{
    const AudioHostSys* previous = AUDHOST_Sys();
    g_sys = sys;
    return previous;
}

void AUDHOST_ResetLinks()
{
    g_links = kUnavailable;
}
