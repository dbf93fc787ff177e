// The main window's input side beyond the window procedure: the push every mouse action ends
// with, the limit setter, the menus and the hot keys.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/app_context.h"
#include "controls/win32/edb.h"

struct MixEngine;
struct MixerParams;

// The push of a mouse action (the engine's one entry by default; tests count it).
typedef std::int32_t (*MwPushFn)(MixEngine* engine, const MixerParams* params);
extern MwPushFn g_mwPush;

// The window-move drag of the title strip.
extern CtlDragState g_windowDrag;

// Clamps to -40..12, stores the strip's limit, redraws its limit display, pushes.
void MWMOUSE_SetStripLimit(AppContext* app, HWND window, int strip, float db);
// The limit edit box at client (x, y).
void MWMOUSE_EditStripLimit(AppContext* app, HWND window, int x, int y, int strip);

// Menus (handles in app->menus).
std::int32_t MENU_BuildDeviceMenu(AppContext* app, std::int32_t isInput, std::int32_t isA1);
// Check mark on the slot's chosen device (and A1's chosen ASIO driver), none on the others.
void MENU_MarkDeviceChoice(AppContext* app, HMENU menu, std::int32_t isInput, std::int32_t isA1, int slot);
// The system menu's check marks from the options.
void MWCMD_SetMenuChecks(HMENU menu);
void MWCMD_SetCableMaxLatency(AppContext* app, std::int32_t driver, std::uint32_t samples);

// The ASIO driver list the device menu of A1 offers (none until the ASIO host lists drivers).
struct MenuAsioDrivers {
    std::int32_t (*count)();
    // Class identifier and registry key name of driver j; false when there is none.
    bool (*driver)(std::int32_t j, std::uint8_t clsid[16], char name[128]);
};
extern const MenuAsioDrivers* g_menuAsioDrivers;

// Hot-key registration calls (the system's by default; tests record them).
struct MenuHotKeySys {
    BOOL (*registerKey)(HWND window, int id, UINT modifiers, UINT key);
    BOOL (*unregisterKey)(HWND window, int id);
};
extern const MenuHotKeySys* g_menuHotKeySys;
// 1 while group g (volume, function, transport keys) is registered.
std::int32_t MENU_HotKeyGroupRegistered(std::int32_t group);

// Operations of windows that other parts build.
void MWMOUSE_ShowCallbackClients(AppContext* app);
void RSTATE_PublishLabels(AppContext* app, int publish);
void BUSEQ_OpenWindow(AppContext* app, int bus, int x, int y);
void REVWIN_OpenDialog(AppContext* app, int index, int x, int y);
void MTAPWIN_OpenDialog(AppContext* app, int index, int x, int y);
