// Stand-ins for operations that other parts of the program build: each answers "not
// available" or does nothing. Whoever builds one deletes it here.
#include "app/shell_services.h"

#include "app/app_context.h"

void ASIOMAN_Init(void*) {}
void ASIOMAN_Exit() {}

void CVANCFG_ResetStreams() {}
void CVANCFG_RefreshWindow(AppContext*) {}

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

