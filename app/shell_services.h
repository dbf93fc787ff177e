// Operations of other parts of the program that the program start, the main window's
// creation and destruction and its timer reach. Those not built yet answer "not available"
// (see app/shell_pending.cpp) so that the program starts and runs without them.
#pragma once

#include <cstdint>

struct AppContext;
struct AudioBoard;
struct RemoteApi;

// Virtual-input audio boards: 0 float, 1 24-bit in int32.
AudioBoard* ABOARD_Create(const char* subKey, const char* mappingName, std::int32_t inputs, std::int32_t outputs,
                          std::int32_t sampleFormat, std::int32_t clients);
std::int32_t ABOARD_Destroy(AudioBoard* board);
// The three virtual-input boards become the engine host's (null: none).
void ABOARD_UseVirtualInputs(AudioBoard* const* boards);

// ASIO host (reference-counted).
void ASIOMAN_Init(void* instance);
void ASIOMAN_Exit();

// Network configuration: factory defaults of the stream slots; the periodic window refresh.
void CVANCFG_ResetStreams();
void CVANCFG_RefreshWindow(AppContext* app);

// Settings files: the start-up load (engine options, then the start-up or default file; 0)
// and the writer of the whole settings file.
std::int32_t CFG_LoadStartup(AppContext* app);
void CFG_WriteSettingsXml(AppContext* app, const char16_t* path);

// The skin: built at window creation (non-zero fails the creation), freed at its destruction.
int SKIN_Build(AppContext* app, void* window);
void SKIN_Free(AppContext* app);
// The fixed hit rectangles of the main window (boxes, banners, list panels).
void MWMOUSE_SetHitRects(AppContext* app);

// Client interface and published state: the first snapshot with the shared memory (null when
// not available), its closing, and the per-tick level publication (1 when a new level
// snapshot was taken).
RemoteApi* RSTATE_Create(AppContext* app);
std::int32_t REMOTE_Close(RemoteApi* remote);
std::int32_t REMOTE_PublishLevels(AppContext* app);

// Remote requests: 101 asks for a settings reset.
enum { REQ_RESET_REQUEST = 101 };
std::int32_t REQ_PumpRemoteRequests(AppContext* app);
// MIDI input poll of every tick.
std::int32_t MIDIWIN_PollInput(AppContext* app);

// Effect windows: module classes and meters.
void REVWIN_RegisterClass(AppContext* app);
void MTAPWIN_RegisterClass(AppContext* app);
void REVWIN_UnregisterClass();
void MTAPWIN_UnregisterClass();
void REVWIN_PollMeters();
void MTAPWIN_PollMeters();

// Recorder defaults and the MP3 encoder library of the program folder.
std::int32_t RECORDER_DefaultOptions();
std::int32_t MP3FILE_LoadEncoder(const char* programFolder);
void MP3FILE_FreeEncoder();

// MIDI device layer and the main MIDI port (the program's one port, also put behind the
// engine host's MIDI links).
std::int32_t MIDIDEV_Init(void* instance);
void MIDIDEV_Exit();
void MIDIDEV_CreatePort(AppContext* app);
void MIDIDEV_DestroyPort(AppContext* app);

// Menus of the main window.
std::int32_t MENU_BuildAll(AppContext* app);
std::int32_t MENU_DestroyAll(AppContext* app);
