// Program start, the single-instance rule with its hand-off to the running instance, the
// application options and the process-wide shut-down.
#include <windows.h>
#include <objbase.h>

#include <cstring>

#include "app/shell.h"
#include "app/shell_services.h"
#include "app/win32/main_window.h"
#include "controls/win32/cv2ctl.h"
#include "controls/win32/gdi.h"
#include "devices/host/audio_host.h"
#include "foundation/system.h"
#include "foundation/text.h"
#include "remote/remote_services.h"

AppContext g_app;
char g_startFolder[1001];

const char MW_CLASS_NAME[] = "CVCABLE0Sonderix0MainWindow0";
const char MW_TITLE[] = "Sonderix";
const char START_MUTEX_NAME[] = "Corvane-Sonderix-{7ED42BCD-3AC1-4b51-929E-1DF6EB3AF6BD}";
const char SHELL_KEY[] = "Corvane\\Sonderix";

namespace {

// MW_FindInstanceWindow writes this for each window it is given, so it holds a result only right
// after an EnumWindows pass.
HWND g_foundWindow = nullptr;

const char kDefaultFileName[] = "SonderixQuillonDefault.xml";

struct BoardRow {
    const char* subKey;
    const char* mapping;
};
// Each row becomes one board: PROGRAM_Main passes both strings to ABOARD_Create and stores the
// result under the same index in g_boards.
const BoardRow kBoards[3] = {
    {"Corvane\\Sonderix", "Client{E4244739-62ED-4d07-8D1E-16FAE7966868}"},
    {"Corvane\\SonderixAux", "Client{B0FEC6FA-7741-46a5-8008-D63E10822CBA}"},
    {"Corvane\\SonderixOstra3", "Client{F80C9D1F-4DD6-41af-9CFE-C085C2720D3D}"},
};
AudioBoard* g_boards[3];

// The callback returns FALSE at the first match, which ends the enumeration with that handle
// stored. Without a match, the last window tested has left null behind.
HWND FindRunningWindow()
{
    EnumWindows(MW_FindInstanceWindow, reinterpret_cast<LPARAM>(MW_TITLE));
    return MW_FoundInstanceWindow();
}

// A second instance hands its request to the running one and ends.
int RunSecondInstance(HANDLE mutex, const char* commandLine)
{
    START_ParseCommandLineSecond(&g_startupSwitches, commandLine);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    // The restart request is posted, not sent, so this process ends without waiting for the
    // engine. It is handled first and leaves the running window's visibility alone.
    if (g_startupSwitches.restartRequest) {
        if (HWND running = FindRunningWindow())
            PostMessageA(running, WM_COMMAND, MWCMD_RESTART_ENGINE, 0);
        g_startupSwitches.restartRequest = 0;
        return PROGRAM_EXIT_SECOND;
    }
    // A stored HideMode replaces what the command line gave; without one the parsed switch stands.
    DWORD value = 0;
    if (SHELL_ReadDword("HideMode", &value))
        g_startupSwitches.hideMode = value != 0;
    if (g_startupSwitches.hideMode == 1) {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, SHELL_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return PROGRAM_EXIT_SECOND;
        // In hide mode the running window comes forward only when NoDisplay is a readable DWORD of
        // 0. A missing key or value, another type or a non-zero number ends this process without
        // showing anything.
        DWORD type = 0, noDisplay = 1, size = sizeof noDisplay;
        const LONG rc = RegQueryValueExA(key, "NoDisplay", nullptr, &type, reinterpret_cast<BYTE*>(&noDisplay), &size);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS || type != REG_DWORD || noDisplay != 0)
            return PROGRAM_EXIT_SECOND;
    }
    if (HWND running = FindRunningWindow()) {
        ShowWindow(running, SW_SHOWNORMAL);
        SetForegroundWindow(running);
    }
    return PROGRAM_EXIT_SECOND;
}

} // namespace

// Writes to value only on success, so a default set beforehand survives a failed read. A value of
// another type or size counts as absent.
bool SHELL_ReadDword(const char* name, DWORD* value)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SHELL_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, v = 0, size = sizeof v;
    const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof v)
        return false;
    *value = v;
    return true;
}

// Creates the key when it does not exist yet, and reports true only when the value itself was
// written.
bool SHELL_WriteDword(const char* name, DWORD value)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, SHELL_KEY, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// The title needs only to begin with the prefix, so a longer title still matches, while the class
// name must be equal. That second test rejects another program's window whose title happens to
// start the same way.
BOOL CALLBACK MW_FindInstanceWindow(HWND window, LPARAM prefixParam)
{
    g_foundWindow = nullptr;
    const char* prefix = reinterpret_cast<const char*>(prefixParam);
    char title[513] = {};
    GetWindowTextA(window, title, 512);
    const size_t n = std::strlen(prefix);
    if (std::strncmp(title, prefix, n) != 0)
        return TRUE;
    char className[256] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, MW_CLASS_NAME) != 0)
        return TRUE;
    g_foundWindow = window;
    return FALSE;
}

HWND MW_FoundInstanceWindow()
{
    return g_foundWindow;
}

int START_InitContext(AppContext* app, HINSTANCE instance)
{
    // Has to come first, because it would wipe every field set below.
    std::memset(static_cast<void*>(app), 0, sizeof *app);
    app->window.instance = instance;
    app->shell.deviceOptions = APP_DEVICE_OPTIONS;
    app->window.menuLatencyDriver = -1;
    AUDHOST_ResetDeviceSlots(app);
    app->cvanRouting.inDestStrip[0] = 5;

    // The folder takes at most APP_PATH_CHARS - 1 characters; a backslash, the 26 characters of
    // the file name and the terminator add 28, which the 32 spare ones cover. A longer
    // kDefaultFileName needs this checked again.
    char path[APP_PATH_CHARS + 32] = {};
    lstrcpynA(path, g_sysFolders.appDataA, APP_PATH_CHARS);
    const size_t n = std::strlen(path);
    if (n == 0 || path[n - 1] != '\\')
        std::strcat(path, "\\");
    std::strcat(path, kDefaultFileName);
    STR_AnsiToWide(path, app->window.defaultSettingsPath, APP_PATH_CHARS);

    app->window.remoteGainCeiling = SHOPT_GainCeiling(0);
    std::memset(&g_shellOptions, 0, sizeof g_shellOptions);
    // An option with no usable registry value is not applied and keeps the state set before the
    // loop.
    for (const ShellOptionInfo& option : SHOPT_Values) {
        DWORD value = 0;
        if (SHELL_ReadDword(option.name, &value))
            SHOPT_ApplyLoaded(app, option.value, value);
    }
    g_ASIOdatamode = g_shellOptions.ASIOdatamode;

    // Each axis keeps APP_NOT_PLACED unless its own value is stored. The cast restores negative
    // positions: 0xFFFFFF9C is read back as -100, a place left of or above the primary monitor's
    // origin.
    app->window.WinPos_X = APP_NOT_PLACED;
    app->window.WinPos_Y = APP_NOT_PLACED;
    DWORD x = 0, y = 0;
    if (SHELL_ReadDword("WinPos_X", &x))
        app->window.WinPos_X = static_cast<int32_t>(x);
    if (SHELL_ReadDword("WinPos_Y", &y))
        app->window.WinPos_Y = static_cast<int32_t>(y);
    START_CheckPosition(&app->window.WinPos_X, &app->window.WinPos_Y, SCR_IsPointOnScreen);
    return 0;
}

int PROGRAM_Main(HINSTANCE instance, const char* commandLine)
{
    HANDLE mutex = CreateMutexA(nullptr, TRUE, START_MUTEX_NAME);
    if (!mutex)
        return PROGRAM_EXIT_SECOND;
    // CreateMutexA also returns a handle when the name already exists, so only the last error
    // tells the two cases apart. It must be read before another API call can change it.
    if (GetLastError() == ERROR_ALREADY_EXISTS)
        return RunSecondInstance(mutex, commandLine);

    const HRESULT com = CoInitialize(nullptr);
    GetCurrentDirectoryA(sizeof g_startFolder - 1, g_startFolder);
    SYS_InitCpuInfo();
    SYS_InitFolders();
    std::memset(&g_startupSwitches, 0, sizeof g_startupSwitches);
    START_ParseCommandLine(&g_startupSwitches, commandLine);

    if (!CV2CTL_IsInitialised() && !CV2CTL_Init(instance, "Sonderix", nullptr))
        return PROGRAM_EXIT_CONTROLS;

    // The window side of the timer logic, unless a caller installed its own (tests do).
    if (!MW_Sys()->drawCountdown)
        MW_SetSys(MW_Win32Sys());
    // Loads g_shellOptions, whose ASIOdatamode the board creation below uses, and needs the
    // folders found by SYS_InitFolders.
    START_InitContext(&g_app, instance);
    for (int i = 0; i < 3; i++)
        g_boards[i] = ABOARD_Create(kBoards[i].subKey, kBoards[i].mapping, 8, 8, g_shellOptions.ASIOdatamode, 4);
    ABOARD_UseVirtualInputs(g_boards);
    CVAN_Init();
    CVANCFG_ResetStreams();
    ASIOMAN_Init(instance);

    int exitCode = PROGRAM_EXIT_NO_WINDOW;
    if (HWND window = MW_CreateMainWindow(instance, MW_TITLE)) {
        MSG msg;
        BOOL got;
        // GetMessageA returns 0 for WM_QUIT and -1 on an error. Both end the loop, but only a quit
        // message supplies an exit code; an error gives 0.
        while ((got = GetMessageA(&msg, nullptr, 0, 0)) != 0 && got != -1) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        exitCode = got == 0 ? static_cast<int>(msg.wParam) : 0;
        // A quit posted from outside ends the loop before the window has released its
        // objects and stopped the engine: the window goes now, before the services it uses.
        if (IsWindow(window))
            DestroyWindow(window);
    }

    // The board array is withdrawn from use before its boards are destroyed.
    ABOARD_UseVirtualInputs(nullptr);
    for (AudioBoard*& board : g_boards) {
        ABOARD_Destroy(board);
        board = nullptr;
    }
    CVAN_Cleanup();
    CV2CTL_Uninit();
    ASIOMAN_Exit();
    if (com == S_OK)
        CoUninitialize();
    // The mutex is held until the clean-up is done, so a copy started meanwhile still counts as a
    // second instance.
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return exitCode;
}
