// The program's entry, the main window and the Windows side of the shell.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/app_context.h"

// The one application record of the process.
extern AppContext g_app;
// The current folder at start (sibling programs are launched in it).
extern char g_startFolder[1001];

// Names of the instance.
extern const char MW_CLASS_NAME[];
extern const char MW_TITLE[];
extern const char START_MUTEX_NAME[];

enum {
    MW_WIDTH = 1645,
    MW_HEIGHT = 770,
    MW_TRAY_MESSAGE = 0x6878,
    MW_ICON_PROGRAM = 100,
    PROGRAM_EXIT_SECOND = -1,     // mutex failure, or a second instance
    PROGRAM_EXIT_CONTROLS = -19,  // the control library could not start
    PROGRAM_EXIT_NO_WINDOW = -21, // the main window could not be created
};

// The whole program: single instance, start-up, message loop, shut-down; the exit code.
int PROGRAM_Main(HINSTANCE instance, const char* commandLine);

// Zeroes and prepares the record and reads the application options; 0.
int START_InitContext(AppContext* app, HINSTANCE instance);

// EnumWindows callback: lParam is the prefix text. 0 ends the enumeration (window found).
BOOL CALLBACK MW_FindInstanceWindow(HWND window, LPARAM prefix);
// The window MW_FindInstanceWindow found last, or null.
HWND MW_FoundInstanceWindow();

HWND MW_CreateMainWindow(HINSTANCE instance, const char* title);
LRESULT CALLBACK MW_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int MW_OnCreate(AppContext* app, HWND window);
int MW_OnDestroyFree(AppContext* app);
// WM_CREATE and WM_DESTROY; the destruction runs once however often it is asked for.
LRESULT MW_HandleCreate(AppContext* app, HWND window);
void MW_HandleDestroy(AppContext* app, HWND window);
void MW_SaveAndClose(AppContext* app);
// The window side of the shell's timer logic (clock, countdown drawing, engine calls).
struct MainWindowSys;
const MainWindowSys* MW_Win32Sys();
// The timer tick.
void MW_Tick(AppContext* app, HWND window);
int MWCMD_OnCommand(HWND window, WPARAM wParam, LPARAM lParam);

int MW_OnTapeGainChanged(void* user, int flag, float gainDb);
int MW_OnReverbWindowNotify(void* user, int flag);
int MW_OnDelayWindowNotify(void* user, int flag);
void MW_SetGainMapRange(AppContext* app, float ceilingDb);

// The per-user key of the application options ("Corvane\Sonderix" under HKEY_CURRENT_USER).
extern const char SHELL_KEY[];
// True when the value exists with the DWORD type.
bool SHELL_ReadDword(const char* name, DWORD* value);
// Writes a DWORD, creating the key when missing; false when that failed.
bool SHELL_WriteDword(const char* name, DWORD value);
// Reads the three MMCSS task names, creating the missing ones with "Pro Audio".
void SHELL_ReadTaskNames();

// Painters, mouse handlers, the tray, hot keys and dialogs of other parts of the window.
void MWPAINT_All(AppContext* app, HDC dc);
void MWPAINT_StatusRefresh(AppContext* app, HWND window);
void MWPAINT_OutputBanners(AppContext* app, HDC dc, int blink);
void MWPAINT_InputBanners(AppContext* app, HDC dc, int withOutputs);
void MWPAINT_Fader(AppContext* app, HDC dc, int control);
void MWPAINT_MuteButtons(AppContext* app, HDC dc);
void MWPAINT_ReverbButton(AppContext* app, HDC dc);
void MWPAINT_DelayButton(AppContext* app, HDC dc);
void MWPAINT_UpdatePeakHold(AppContext* app);
void MWPAINT_Meters(AppContext* app, HDC dc);
int MWMOUSE_OnLButtonDown(AppContext* app, HWND window, int x, int y, WPARAM keys);
int MWMOUSE_OnLButtonUp(AppContext* app, HWND window, int x, int y, WPARAM keys);
int MWMOUSE_OnLButtonDblClk(AppContext* app, HWND window, int x, int y, WPARAM keys);
int MWMOUSE_OnRButtonDown(AppContext* app, HWND window, int x, int y, WPARAM keys);
int MWMOUSE_OnMouseMove(AppContext* app, HWND window, int x, int y, WPARAM keys);
int MWMOUSE_OnMouseWheel(AppContext* app, HWND window, int x, int y, int notches);
int MWMOUSE_EjectTape(AppContext* app);
int TRAY_BindShell();
int TRAY_AddIcon(HWND window, HICON icon);
int TRAY_DeleteIcon(HWND window);
HRESULT START_CreateStartupShortcut(const char* programFile, const char* startupFolder);
BOOL START_DeleteStartupShortcut(const char* startupFolder);
void MWCMD_RegisterHotKeys(HWND window, int mode);
HMENU MENU_TrayMenu(AppContext* app);
// The settings file commands: the file dialogs (owner the main window), the overwrite question
// and the load into the running program (engine stopped, file loaded, engine started).
void MWCMD_LoadSettingsAs(AppContext* app);
void MWCMD_SaveSettingsAs(AppContext* app);
// The dialogs as a table: askFile fills name (chars) and answers 1 for a chosen file, 0 when
// cancelled; askReplace answers 1 for "replace". Null restores the system dialogs.
struct MwSettingsDialogs {
    std::int32_t (*askFile)(void* owner, std::int32_t save, char16_t* name, std::int32_t chars);
    std::int32_t (*askReplace)(void* owner);
};
void MWCMD_SetSettingsDialogs(const MwSettingsDialogs* dialogs);
void SYSDLG_OpenDialog(AppContext* app);
void RECOPT_OpenDialog(AppContext* app, int x, int y, HWND owner);
void RECOPT_CloseDialog();
void MIDIWIN_OpenDialog(AppContext* app, int x, int y);
void MIDIWIN_CloseWindow();
void CVANCFG_OpenWindow(AppContext* app, int x, int y);
void CVANCFG_CloseWindow();
void RSTATE_PublishGlobals(AppContext* app, int publish);

// The audio statistics window. QOSW_Create opens it at (x, y) over owner and returns 1, or
// closes it when open (0); 0 also when its template cannot be had.
int QOSW_Create(AppContext* app, HWND owner, int x, int y);
INT_PTR CALLBACK QOSW_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void QOSW_DrawLabels(HDC dc);
// The counter boxes, on a device context of the open window (the main window's timer).
void QOSW_DrawCounters(AppContext* app, HDC dc);
