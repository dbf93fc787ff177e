// The main window's creation and destruction: what it builds while it is created, and what
// it saves, closes, stops and releases when it goes.
#include <windows.h>
#include <objbase.h>

#include <cstring>

#include "app/shell.h"
#include "app/shell_services.h"
#include "app/win32/main_window.h"
#include "controls/win32/gdi.h"
#include "devices/device_list.h"
#include "devices/host/audio_host.h"
#include "engine/dsp_params.h"
#include "engine/engine.h"
#include "remote/remote_services.h"

namespace {

// Registers and opens the main window, builds its services while WM_CREATE is handled, and takes
// them down again when the window goes. CreateWindowExA sends WM_CREATE before it returns, so
// MW_OnCreate has already run when MW_CreateMainWindow picks the show state. Both ends work on the
// shared application record and g_remoteApi; MW_HandleDestroy saves and stops first, and
// MW_OnDestroyFree then releases what MW_OnCreate built. Between the two, small callbacks bring
// changes from the tape gain and the reverb and delay windows back to the engine, the remote side
// and the painted buttons.
const char kDefaultTask[] = "Pro Audio";

// One MMCSS task-name value: an acceptable value names the task (when the value sets one);
// a missing, mistyped or over-long one is replaced by the default.
void ReadTaskName(const char* name, char16_t* task, int32_t taskChars)
{
    // Zero-filled and larger than the 128 bytes offered to the query, so a text stored without its
    // terminator still ends inside the buffer.
    char buffer[1024] = {};
    HKEY key;
    bool fits = false;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SHELL_KEY, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD type = 0, size = 128;
        // A value of more than 128 bytes makes the query fail with ERROR_MORE_DATA, which leaves
        // fits false and leads to the default being written.
        const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        fits = rc == ERROR_SUCCESS && type == REG_SZ;
    }
    if (fits) {
        buffer[127] = 0;
        // A text that is empty or starts with a blank or control character is accepted but names
        // nothing: the task keeps the name it had. A null task only has its registry value
        // checked.
        if (static_cast<unsigned char>(buffer[0]) > 0x20 && task) {
            int32_t i = 0;
            // Widens byte by byte and stops one short of taskChars to leave room for the
            // terminator: with taskChars 8, "Pro Audio" becomes "Pro Aud".
            for (; buffer[i] && i < taskChars - 1; i++)
                task[i] = static_cast<unsigned char>(buffer[i]);
            task[i] = 0;
        }
        return;
    }
    // Only the registry gets the default here; the task array is left as it was. The size written
    // counts the terminator, 10 bytes for "Pro Audio".
    if (RegCreateKeyExA(HKEY_CURRENT_USER, SHELL_KEY, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(kDefaultTask), sizeof kDefaultTask);
        RegCloseKey(key);
    }
}

// Writes to the same path as the save-default command and the session-end query, so the last of
// them to run decides what the file holds.
void SaveDefaultSettings(AppContext* app)
{
    CFG_WriteSettingsXml(app, app->window.defaultSettingsPath);
}

} // namespace

void SHELL_ReadTaskNames()
{
    ReadTaskName("ThreadCharacteristics", g_threadCharacteristics, APP_TASK_NAME_CHARS);
    // The network thread takes its task name from its own value when the network engine
    // is built; until then the value is only kept in shape.
    ReadTaskName("CVANThreadCharacteristics", nullptr, 0);
    ReadTaskName("ASIOThreadCharacteristics", nullptr, 0);
}

HWND MW_CreateMainWindow(HINSTANCE instance, const char* title)
{
    WNDCLASSA wc = {};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = MW_WndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(MW_ICON_PROGRAM));
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_APPWORKSPACE + 1));
    wc.lpszClassName = MW_CLASS_NAME;
    if (!RegisterClassA(&wc)) {
        MessageBoxA(nullptr, "Failed to register window class...", "Startup Error", MB_ICONWARNING);
        return nullptr;
    }
    AppContext* app = &g_app;
    // The topmost style is given at creation from the stored option; later switches go through the
    // always-visible command.
    const DWORD exStyle = g_shellOptions.ShowOnTop == 1 ? WS_EX_TOPMOST : 0;
    HWND window = CreateWindowExA(exStyle, MW_CLASS_NAME, title, WS_POPUP | WS_CLIPCHILDREN | WS_MINIMIZEBOX,
                                  app->window.WinPos_X, app->window.WinPos_Y, MW_WIDTH, MW_HEIGHT, nullptr, nullptr,
                                  instance, nullptr);
    if (!window) {
        MessageBoxA(nullptr, "Failed to create window...", "Startup Error", MB_ICONWARNING);
        return nullptr;
    }
    // Written on each start, 0 as well as 1, so the stored value tells the mode of the latest
    // start and not of an earlier one.
    SHELL_WriteDword("HideMode", g_startupSwitches.hideMode ? 1 : 0);
    int show;
    if (g_startupSwitches.hideMode == 1) {
        // Hide mode overrides the tray options in memory only; their registry values are not
        // written here.
        g_shellOptions.SysTray = 0;
        g_shellOptions.SysTrayShowOnRun = 0;
        show = SW_HIDE;
    } else if (g_startupSwitches.minimised == 1) {
        show = SW_SHOWMINIMIZED;
    } else if (g_shellOptions.SysTray == 0 || g_shellOptions.SysTrayShowOnRun == 1) {
        // One unplaced coordinate is enough to centre the window, since the other alone gives no
        // usable position.
        if (app->window.WinPos_X == APP_NOT_PLACED || app->window.WinPos_Y == APP_NOT_PLACED)
            GDI_CenterInWorkArea(window);
        show = SW_SHOWNORMAL;
    } else {
        show = SW_HIDE;
    }
    ShowWindow(window, show);
    return window;
}

// Builds the window's parts in dependency order and returns the skin's result; MW_HandleCreate
// turns a nonzero one into a failed creation.
int MW_OnCreate(AppContext* app, HWND window)
{
    // Every step runs whatever the skin gives; its result decides the creation at the end.
    app->window.handCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_HAND));
    app->window.arrowCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    MWDRAW_Create(&app->drawing);
    MWMOUSE_SetHitRects(app);
    const int skin = SKIN_Build(app, window);
    HINSTANCE instance = static_cast<HINSTANCE>(app->window.instance);
    app->skin.menuOptions = LoadBitmapA(instance, MAKEINTRESOURCEA(SKIN_BMP_OPTIONS));
    app->skin.menuShutdown = LoadBitmapA(instance, MAKEINTRESOURCEA(SKIN_BMP_SHUTDOWN));
    app->skin.menuEject = LoadBitmapA(instance, MAKEINTRESOURCEA(SKIN_BMP_EJECT));

    // Zero-filled with one character held back, so the path stays terminated even when cut.
    // Cutting at the last backslash turns "C:\Apps\Mixer.exe" into "C:\Apps".
    char folder[APP_PATH_CHARS] = {};
    GetModuleFileNameA(static_cast<HINSTANCE>(app->window.instance), folder, APP_PATH_CHARS - 1);
    if (char* slash = std::strrchr(folder, '\\'))
        *slash = 0;
    std::memcpy(app->window.programFolder, folder, sizeof folder);

    RECORDER_DefaultOptions();
    MP3FILE_LoadEncoder(app->window.programFolder);
    app->window.recorderComOk = CoInitialize(nullptr) == S_OK;

    ENGINE_Init(&app->engine);
    // The application's parameters start as a copy of the engine's, so this must follow
    // ENGINE_Init.
    app->params = app->engine.params;
    AUDDEV_Init(app->window.instance, app->shell.deviceOptions);
    REVWIN_RegisterClass(app);
    MTAPWIN_RegisterClass(app);
    MIDIDEV_Init(app->window.instance);
    MIDIDEV_CreatePort(app);
    SHELL_ReadTaskNames();
    CFG_LoadStartup(app);
    MENU_BuildAll(app);
    g_remoteApi = RSTATE_Create(app);
    MW_SetGainMapRange(app, app->window.remoteGainCeiling);
    return skin;
}

int MW_OnDestroyFree(AppContext* app)
{
    // The pointer is cleared once the remote side is closed, because MW_OnTapeGainChanged tests it
    // before publishing. The engine is released last and must already be stopped, which
    // MW_HandleDestroy sees to.
    if (g_remoteApi) {
        REMOTE_Close(g_remoteApi);
        g_remoteApi = nullptr;
    }
    SKIN_Free(app);
    MWDRAW_Free(&app->drawing);
    MENU_DestroyAll(app);
    MP3FILE_FreeEncoder();
    AUDDEV_Exit();
    MIDIDEV_DestroyPort(app);
    MIDIDEV_Exit();
    ENGINE_Free(&app->engine);
    return 0;
}

void MW_HandleDestroy(AppContext* app, HWND window)
{
    // Asked for by a posted message (close box, menu), by the system, or after a quit from
    // outside: the sequence runs once.
    if (app->window.destroyed)
        return;
    // Set before the first step, so a WM_DESTROY that arrives while the sequence is under way
    // returns at once. MW_WndProc reads it too and stops handling ordinary messages.
    app->window.destroyed = 1;
    SaveDefaultSettings(app);
    MIDIWIN_CloseWindow();
    CVANCFG_CloseWindow();
    MWCMD_RegisterHotKeys(window, 1);
    REVWIN_UnregisterClass();
    MTAPWIN_UnregisterClass();
    RECOPT_CloseDialog();
    if (app->window.recorderComOk) {
        CoUninitialize();
        app->window.recorderComOk = 0;
    }
    // The engine stops before MW_OnDestroyFree releases the devices and the engine record it runs
    // on.
    MW_Sys()->stopEngine(app);
    AUDHOST_CloseMidiIn(app);
    if (g_shellOptions.SysTray)
        TRAY_DeleteIcon(window);
    if (app->window.timerId) {
        KillTimer(window, static_cast<UINT_PTR>(app->window.timerId));
        app->window.timerId = 0;
    }
    MW_OnDestroyFree(app);
    PostQuitMessage(0);
}

// Saves in both cases, but with a tray icon or in hide mode closing merely hides the window and
// the engine keeps running. Otherwise the posted WM_DESTROY starts the destruction sequence.
void MW_SaveAndClose(AppContext* app)
{
    SaveDefaultSettings(app);
    HWND window = static_cast<HWND>(app->shell.mainWindow);
    if (g_shellOptions.SysTray || g_startupSwitches.hideMode == 1) {
        ShowWindow(window, SW_HIDE);
        return;
    }
    PostMessageA(window, WM_DESTROY, 0, 0);
}

// Stores the gain in the application's parameters and copies the whole set to the engine; only a
// running engine is told to publish it. The remote snapshot is rebuilt before it is announced, so
// clients are not sent the old gain. A nonzero flag or a null user changes nothing.
int MW_OnTapeGainChanged(void* user, int flag, float gainDb)
{
    AppContext* app = static_cast<AppContext*>(user);
    if (flag || !app)
        return 0;
    app->params.K7dblevel = gainDb;
    app->engine.params = app->params;
    if (ENGINE_LoadShared(&app->engine.running))
        DSPP_Publish(&app->engine);
    REMOTE_BuildParamSnapshot(&g_remoteState, &app->params);
    if (g_remoteApi)
        REMOTE_PublishState(g_remoteApi);
    return 0;
}

namespace {

// Redraws one section button of the main window on a device context of its own.
int RedrawSectionButton(void* user, int flag, void (*paint)(AppContext*, HDC))
{
    AppContext* app = static_cast<AppContext*>(user);
    if (flag || !app)
        return 0;
    HWND window = static_cast<HWND>(app->shell.mainWindow);
    HDC dc = GetDC(window);
    paint(app, dc);
    ReleaseDC(window, dc);
    return 0;
}

} // namespace

int MW_OnReverbWindowNotify(void* user, int flag)
{
    return RedrawSectionButton(user, flag, MWPAINT_ReverbButton);
}

int MW_OnDelayWindowNotify(void* user, int flag)
{
    return RedrawSectionButton(user, flag, MWPAINT_DelayButton);
}

void MW_SetGainMapRange(AppContext* app, float ceilingDb)
{
    // Without a MIDI map (not built yet) there are no fader parameters to range.
    (void)app;
    (void)ceilingDb;
}
