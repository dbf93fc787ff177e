// Stand-ins for operations that other parts of the program build: each answers "not
// available" or does nothing. Whoever builds one deletes it here.
#include "app/shell_services.h"

#include <cstring>

#include "app/app_context.h"
#include "foundation/snapshot.h"

void ASIOMAN_Init(void*) {}
void ASIOMAN_Exit() {}

void CVANCFG_ResetStreams() {}
void CVANCFG_RefreshWindow(AppContext*) {}

RemoteApi* RSTATE_Create(AppContext*)
{
    return nullptr;
}
std::int32_t REMOTE_Close(RemoteApi* remote)
{
    return remote ? 0 : -1;
}
// Until the client interface exists: only the window's own copy of the newest level snapshot
// (1 when a new one was taken), nothing forwarded to client programs.
std::int32_t REMOTE_PublishLevels(AppContext* app)
{
    static const void* taken = nullptr;
    const void* now = app ? SNAP_GetLatest(&app->engine.levelSlots) : nullptr;
    if (!now || now == taken)
        return 0;
    taken = now;
    std::memcpy(&app->meters.levels, now, sizeof app->meters.levels);
    return 1;
}

std::int32_t REQ_PumpRemoteRequests(AppContext*)
{
    return 0;
}
std::int32_t MIDIWIN_PollInput(AppContext*)
{
    return 0;
}

void REVWIN_RegisterClass(AppContext*) {}
void MTAPWIN_RegisterClass(AppContext*) {}
void REVWIN_UnregisterClass() {}
void MTAPWIN_UnregisterClass() {}
void REVWIN_PollMeters() {}
void MTAPWIN_PollMeters() {}

std::int32_t MP3FILE_LoadEncoder(const char*)
{
    return 0;
}
void MP3FILE_FreeEncoder() {}

std::int32_t MENU_BuildAll(AppContext*)
{
    return 0;
}
std::int32_t MENU_DestroyAll(AppContext*)
{
    return 0;
}
