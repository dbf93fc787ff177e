// The main window procedure: messages, the 15 ms timer and the commands.
#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "app/shell.h"
#include "app/shell_services.h"
#include "app/win32/main_window.h"
#include "app/win32/mw_input.h"
#include "controls/win32/cv2ctl.h"
#include "controls/win32/edb.h"
#include "controls/win32/gdi.h"
#include "devices/host/audio_host.h"
#include "engine/dsp_params.h"
#include "foundation/system.h"

// Receives the main window's messages and turns them into engine, settings and drawing work.
// MW_HandleCreate prepares the window, the timer and the delayed engine start; from then on
// MW_Tick polls input and remote requests and refreshes the display in steps. Menu choices, hot
// keys and posted notices meet as WM_COMMAND in MWCMD_OnCommand, which often posts a further
// command instead of acting at once. The drag state below is prepared at creation and used when a
// mouse move belongs to no control. After destruction the procedure answers little more than paint
// messages.
CtlDragState g_windowDrag;

namespace {

// Colours of the countdown bar until the window's drawing set is built.
const COLORREF kElapsedColour = RGB(60, 110, 170);
const COLORREF kRestColour = RGB(28, 30, 36);

// Fills the box in two parts split at state->bar pixels from the left: a bar of 40 gives 40 pixels
// of elapsed colour and the rest colour up to the right edge. A bar of 0 leaves out the first
// part; a full bar leaves out the second and the text with it.
void DrawCountdown(AppContext* app, const MwCountdown* state)
{
    HWND window = static_cast<HWND>(app->shell.mainWindow);
    if (!window)
        return;
    HDC dc = GetDC(window);
    if (!dc)
        return;
    const RECT box = {MW_COUNTDOWN_LEFT, MW_COUNTDOWN_TOP, MW_COUNTDOWN_RIGHT, MW_COUNTDOWN_BOTTOM};
    HBRUSH elapsed = CreateSolidBrush(kElapsedColour);
    HBRUSH rest = CreateSolidBrush(kRestColour);
    if (state->bar > 0) {
        RECT r = {box.left, box.top, box.left + state->bar, box.bottom};
        FillRect(dc, &r, elapsed);
    }
    if (state->bar < MW_COUNTDOWN_WIDTH) {
        RECT r = {box.left + state->bar, box.top, box.right, box.bottom};
        FillRect(dc, &r, rest);
        HGDIOBJ oldFont = nullptr;
        if (HFONT font = CV2CTL_Font(6))
            oldFont = SelectObject(dc, font);
        const int oldMode = SetBkMode(dc, TRANSPARENT);
        const COLORREF oldColour = SetTextColor(dc, CV2CTL_Color(14));
        // The text is centred in the whole box and not in the remaining part, so it stays in place
        // while the bar grows beneath it.
        RECT t = box;
        DrawTextA(dc, state->text, -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SetTextColor(dc, oldColour);
        SetBkMode(dc, oldMode);
        if (oldFont)
            SelectObject(dc, oldFont);
    }
    DeleteObject(elapsed);
    DeleteObject(rest);
    ReleaseDC(window, dc);
}

// The millisecond count wraps to 0 after about 49.7 days, so compare two readings by unsigned
// subtraction and not by which is larger.
uint32_t Win32Tick()
{
    return GetTickCount();
}

// Blocks the calling thread. The time must not be negative: -1 would become INFINITE through the
// cast.
void Win32Sleep(int32_t ms)
{
    Sleep(static_cast<DWORD>(ms));
}

void Win32Repaint(AppContext* app)
{
    // The null test matters, because InvalidateRect takes a null window as a request to redraw all
    // windows. TRUE asks for an erase as well, so the background is laid down again before the
    // painters run.
    if (HWND w = static_cast<HWND>(app->shell.mainWindow))
        InvalidateRect(w, nullptr, TRUE);
}

// Filled by position: the order must match the members of MainWindowSys.
const MainWindowSys kWin32Sys = {Win32Tick, DrawCountdown, AUDHOST_Start, AUDHOST_Stop, Win32Sleep, Win32Repaint};

void Launch(const char* file)
{
    ShellExecuteA(nullptr, "open", file, nullptr, g_startFolder, SW_SHOW);
}

// Switches an option by the menu rule, writes it and gives the new value.
int32_t SwitchOption(const char* name, int32_t* value)
{
    *value = SHOPT_Toggle(*value);
    // Stored at once, so the choice lasts even if the program does not end in the regular way.
    SHELL_WriteDword(name, static_cast<DWORD>(*value));
    return *value;
}

// A window without a saved position is centred each time it is shown this way, also after it was
// merely hidden.
void ShowWindowNormal(AppContext* app, HWND window)
{
    if (app->window.WinPos_X == APP_NOT_PLACED || app->window.WinPos_Y == APP_NOT_PLACED)
        GDI_CenterInWorkArea(window);
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
}

// Hands the changed parameters to the engine; the gain and mute commands call it after they have
// altered the application's copy.
void Push(AppContext* app)
{
    DSPP_OnParamsChanged(&app->engine, &app->params);
}

// The targets are bits and may be combined; 0 means that no fader moved and nothing is painted.
void RedrawFaders(AppContext* app, HWND window, int32_t targets)
{
    HDC dc = GetDC(window);
    if (targets & MWCMD_TARGET_BUS_A1)
        MWPAINT_Fader(app, dc, MWCTL_BUSA1_FADER);
    if (targets & MWCMD_TARGET_STRIP1)
        MWPAINT_Fader(app, dc, MWCTL_STRIP1_FADER);
    ReleaseDC(window, dc);
}

void RedrawInputBanners(AppContext* app, HWND window, int withOutputs)
{
    HDC dc = GetDC(window);
    MWPAINT_InputBanners(app, dc, withOutputs);
    ReleaseDC(window, dc);
}

// Applies a choice from the device menu to the slot whose zone was noted in menuDeviceZone. The
// zone is checked first, so a stray command does not interrupt the sound; the choice itself is
// made with the engine stopped.
void DeviceChoice(AppContext* app, HWND window, int32_t id)
{
    const int32_t zone = app->window.menuDeviceZone;
    const bool input = zone >= MWZONE_INPUT_FIRST && zone < MWZONE_INPUT_FIRST + AUDHOST_INPUT_SLOTS;
    const bool output = zone >= MWZONE_OUTPUT_FIRST && zone < MWZONE_OUTPUT_FIRST + AUDHOST_OUTPUT_SLOTS;
    if (!input && !output)
        return; // no device menu was opened
    MW_Sys()->stopEngine(app);
    const int32_t changed = MWCMD_ChooseDevice(app, zone, id);
    RedrawInputBanners(app, window, changed == MWCHOICE_OUTPUT ? 1 : 0);
    MW_Sys()->startEngine(app, 0);
    // After a change of output the input banners are painted a second time, now that the engine
    // has been started with the new device.
    if (changed == MWCHOICE_OUTPUT)
        RedrawInputBanners(app, window, 0);
}

// While the engine is stopped the phase flips on each call: 0, 1, 0, 1. Once it runs, a phase left
// at 1 is put back to 0 with one last redraw, and further calls paint nothing.
void BlinkBanners(AppContext* app, HWND window)
{
    int32_t& phase = app->window.blinkPhase;
    bool redraw = false;
    if (!app->host.engineRunning) {
        phase = phase ? 0 : 1;
        redraw = true;
    } else if (phase == 1) {
        phase = 0;
        redraw = true;
    }
    if (redraw) {
        HDC dc = GetDC(window);
        MWPAINT_OutputBanners(app, dc, phase);
        ReleaseDC(window, dc);
    }
}

void EraseBackground(AppContext* app, HWND window, HDC dc)
{
    RECT rc;
    GetClientRect(window, &rc);
    if (app->skin.background) {
        // The whole look in one copy; the painters draw over it.
        HDC mem = CreateCompatibleDC(dc);
        // The skin owns the bitmap, so it is only borrowed here: the old one is selected back
        // before the memory context is deleted.
        HGDIOBJ old = SelectObject(mem, static_cast<HBITMAP>(app->skin.background));
        BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
    } else {
        // A system colour index plus 1 stands for a brush in FillRect, so there is no brush to
        // create or delete.
        FillRect(dc, &rc, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_APPWORKSPACE + 1)));
    }
    HGDIOBJ oldFont = nullptr;
    if (HFONT font = CV2CTL_Font(4))
        oldFont = SelectObject(dc, font);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(dc, RGB(150, 150, 150));
    TextOutA(dc, 107, 25, "x64", 3);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    if (oldFont)
        SelectObject(dc, oldFont);
}

} // namespace

const MainWindowSys* MW_Win32Sys()
{
    return &kWin32Sys;
}

LRESULT MW_HandleCreate(AppContext* app, HWND window)
{
    // Set before MW_OnCreate, so that whatever runs during creation can already reach the window
    // through the record.
    app->shell.mainWindow = window;
    // Returning -1 makes CreateWindowExA give null. The timer, the tray icon and the hot keys come
    // later, so none of them exists yet on this path.
    if (MW_OnCreate(app, window) != 0)
        return -1;
    std::memset(&g_windowDrag, 0, sizeof g_windowDrag);
    g_windowDrag.window = window;
    g_windowDrag.flags = DRAG_NO_OUTLINE | DRAG_LIVE_MOVE;
    app->window.timerId = SetTimer(window, MW_TIMER_ID, MW_TIMER_MS, nullptr);
    if (g_shellOptions.SysTray)
        TRAY_AddIcon(window, LoadIconA(static_cast<HINSTANCE>(app->window.instance), MAKEINTRESOURCEA(MW_ICON_PROGRAM)));
    MWCMD_RegisterHotKeys(window, 0);
    // The engine is not started inside creation; it is only armed here, and the timer tick starts
    // it later.
    MW_ArmDelayedStart(app);
    // Posted, so that the launch waits until creation is over and the message loop runs.
    if (g_shellOptions.RunPadboard == 1)
        PostMessageA(window, WM_COMMAND, MWCMD_LAUNCH_PADBOARD, 0);
    return 0;
}

// One tick of the window timer. MIDI input and remote requests are served on each tick, while the
// slower work runs when MW_TickSteps sets its bit for the current count.
void MW_Tick(AppContext* app, HWND window)
{
    AppWindowFields& w = app->window;
    const uint32_t n = ++w.tickCount;
    const uint32_t steps = MW_TickSteps(n);
    w.tickTime = MW_Sys()->tickMs();
    MIDIWIN_PollInput(app);
    // A reset ends the tick early. The count has already moved on, so steps that were due in this
    // tick are dropped and come round again at their next turn.
    if (REQ_PumpRemoteRequests(app) == REQ_RESET_REQUEST) {
        MWCMD_ResetSettings(app);
        return;
    }
    if (steps & MWTICK_LEVELS) {
        // The main window's meters are repainted only when levels were published; the reverb and
        // delay windows poll theirs either way.
        if (REMOTE_PublishLevels(app)) {
            MWPAINT_UpdatePeakHold(app);
            HDC dc = GetDC(window);
            MWPAINT_Meters(app, dc);
            ReleaseDC(window, dc);
        }
        REVWIN_PollMeters();
        MTAPWIN_PollMeters();
    }
    if ((steps & MWTICK_START) && app->shell.delayedStart == 1)
        MW_DelayedEngineStart(app, window);
    if (steps & MWTICK_STATUS) {
        // The counters go straight to the statistics window's own device context, and only while
        // that window is open.
        if (HWND stats = static_cast<HWND>(app->stats.window)) {
            HDC dc = GetDC(stats);
            QOSW_DrawCounters(app, dc);
            ReleaseDC(stats, dc);
        }
        MWPAINT_StatusRefresh(app, window);
        // Blinking marks a stopped engine, so it holds off while a delayed start is still pending.
        // The watchdog below waits for the same condition, or it could act on an engine that has
        // not had its first start.
        if (app->shell.delayedStart == 0)
            BlinkBanners(app, window);
    }
    if (steps & MWTICK_NETWORK)
        CVANCFG_RefreshWindow(app);
    if ((steps & MWTICK_WATCHDOG) && app->shell.delayedStart == 0 && g_shellOptions.AutoRestart == 1)
        MW_EngineWatchdog(app);
}

// Carries out one command, whether it came from a menu, a hot key or a posted notice. The answer
// is 0 except for an engine restart, which returns MWCMD_RESTART_RESULT.
int MWCMD_OnCommand(HWND window, WPARAM wParam, LPARAM lParam)
{
    AppContext* app = &g_app;
    const int32_t id = LOWORD(wParam);
    const MainWindowSys* sys = MW_Sys();
    switch (id) {
    case MWCMD_RUN_CVAN2MIDI:
        PostMessageA(window, WM_COMMAND, MWCMD_LAUNCH_CVAN2MIDI, 0);
        break;
    case MWCMD_RUN_ORNELL:
        PostMessageA(window, WM_COMMAND, MWCMD_LAUNCH_ORNELL, 0);
        break;
    case MWCMD_RUN_LATTICA:
        PostMessageA(window, WM_COMMAND, MWCMD_LAUNCH_LATTICA, 0);
        break;
    case MWCMD_PADBOARD_ON_START:
        if (SwitchOption("RunPadboard", &g_shellOptions.RunPadboard) == 1)
            PostMessageA(window, WM_COMMAND, MWCMD_LAUNCH_PADBOARD, 0);
        break;
    case MWCMD_ALWAYS_VISIBLE: {
        const int32_t on = SwitchOption("ShowOnTop", &g_shellOptions.ShowOnTop);
        LONG_PTR ex = GetWindowLongPtrA(window, GWL_EXSTYLE);
        ex = on ? (ex | WS_EX_TOPMOST) : (ex & ~static_cast<LONG_PTR>(WS_EX_TOPMOST));
        SetWindowLongPtrA(window, GWL_EXSTYLE, ex);
        UpdateWindow(window);
        // Changing the style bits alone does not move the window in the stacking order;
        // SetWindowPos does. Its flags keep size and position but also show a hidden window.
        SetWindowPos(window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
        break;
    }
    case MWCMD_SYSTRAY:
        if (g_shellOptions.SysTray == 1) {
            TRAY_DeleteIcon(window);
            g_shellOptions.SysTray = 0;
            SHELL_WriteDword("SysTray", 0);
            // The option turns on only when the icon was really added (result 0). The startup
            // shortcut is created and deleted together with it.
            START_DeleteStartupShortcut(g_sysFolders.startupA);
        } else if (TRAY_AddIcon(window, LoadIconA(static_cast<HINSTANCE>(app->window.instance),
                                                   MAKEINTRESOURCEA(MW_ICON_PROGRAM))) == 0) {
            g_shellOptions.SysTray = 1;
            SHELL_WriteDword("SysTray", 1);
            char program[MAX_PATH] = {};
            GetModuleFileNameA(nullptr, program, MAX_PATH - 1);
            START_CreateStartupShortcut(program, g_sysFolders.startupA);
        }
        break;
    case MWCMD_SHOW_ON_STARTUP:
        SwitchOption("SysTrayShowOnRun", &g_shellOptions.SysTrayShowOnRun);
        break;
    case MWCMD_VOLKEYS_A1:
    case MWCMD_VOLKEYS_I1:
    case MWCMD_VOLKEYS_FA1:
    case MWCMD_VOLKEYS_FI1:
    case MWCMD_TRANSPORT_KEYS: {
        static const char* const kNames[5] = {"VolumKeysA1", "VolumKeysI1", "VolumKeysFA1", "VolumKeysFI1",
                                              "TransportKeys"};
        int32_t* const values[5] = {&g_shellOptions.VolumKeysA1, &g_shellOptions.VolumKeysI1,
                                    &g_shellOptions.VolumKeysFA1, &g_shellOptions.VolumKeysFI1,
                                    &g_shellOptions.TransportKeys};
        // The subtraction needs the five command ids to be consecutive and in the order of both
        // tables: MWCMD_VOLKEYS_A1 gives 0 and MWCMD_TRANSPORT_KEYS gives 4. A new option must be
        // added in all three places.
        const int k = id - MWCMD_VOLKEYS_A1;
        SwitchOption(kNames[k], values[k]);
        // The hot keys depend on these options, so they are registered anew after each switch.
        MWCMD_RegisterHotKeys(window, 0);
        break;
    }
    case MWCMD_SHUT_DOWN:
        PostMessageA(window, WM_DESTROY, 0, 0);
        break;
    case MWCMD_SHOW:
        ShowWindowNormal(app, window);
        break;
    case MWCMD_HIDE:
        ShowWindow(window, SW_HIDE);
        break;
    case MWCMD_EXIT_MENU:
        break;
    case MWCMD_SHOW_DEFAULT_POS:
        // Both fields are reset first, because ShowWindowNormal centres the window only when it
        // finds them unplaced; the move to the marker position is just a passing state.
        app->window.WinPos_X = APP_NOT_PLACED;
        app->window.WinPos_Y = APP_NOT_PLACED;
        SetWindowPos(window, nullptr, APP_NOT_PLACED, APP_NOT_PLACED, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        ShowWindowNormal(app, window);
        break;
    case MWCMD_LOAD_SETTINGS:
        MWCMD_LoadSettingsAs(app);
        break;
    case MWCMD_SAVE_SETTINGS:
        MWCMD_SaveSettingsAs(app);
        break;
    case MWCMD_SYSTEM_SETTINGS:
        SYSDLG_OpenDialog(app);
        break;
    case MWCMD_RESET_SETTINGS:
        if (MessageBoxA(window,
                        "Reset Current Settings !\nSonderix will be configured as it was after first isntallation."
                        "\n\nDo you want to continue ?",
                        "Re-Initialization", MB_YESNO | MB_ICONQUESTION) != IDNO)
            MWCMD_ResetSettings(app);
        break;
    case MWCMD_SAVE_DEFAULT:
        CFG_WriteSettingsXml(app, app->window.defaultSettingsPath);
        break;
    case MWCMD_RESTART_ENGINE:
        sys->stopEngine(app);
        // Leaves 50 ms between stopping and starting; the window's thread is blocked for that
        // time.
        sys->sleepMs(50);
        sys->startEngine(app, 1);
        return MWCMD_RESTART_RESULT;
    case MWCMD_RECORDER_OPTIONS:
    case MWCMD_MIDI_MAPPING:
    case MWCMD_CVAN_OPTIONS: {
        // The dialogs open at the menu button's corner.
        POINT p = {0, 0};
        ClientToScreen(window, &p);
        if (id == MWCMD_RECORDER_OPTIONS)
            RECOPT_OpenDialog(app, p.x, p.y, window);
        else if (id == MWCMD_MIDI_MAPPING)
            MIDIWIN_OpenDialog(app, p.x, p.y);
        else
            CVANCFG_OpenWindow(app, p.x, p.y);
        break;
    }
    case MWCMD_EJECT:
        MWMOUSE_EjectTape(app);
        break;
    case MWCMD_AUTO_RESTART:
        g_shellOptions.AutoRestart = SHOPT_ToggleAutoRestart(g_shellOptions.AutoRestart);
        SHELL_WriteDword("AutoRestart", static_cast<DWORD>(g_shellOptions.AutoRestart));
        break;
    case MWCMD_LIMIT_REMOTE_GAIN:
        SwitchOption("LimitRemoteGain", &g_shellOptions.LimitRemoteGain);
        // The ceiling follows from the option's new value, so it is worked out after the switch.
        app->window.remoteGainCeiling = SHOPT_GainCeiling(g_shellOptions.LimitRemoteGain);
        MW_SetGainMapRange(app, app->window.remoteGainCeiling);
        break;
    case MWCMD_VOL_UP:
    case MWCMD_VOL_DOWN:
    case MWCMD_FKEY_UP:
    case MWCMD_FKEY_DOWN: {
        // Relies on both volume ids lying below the function-key ids: MWCMD_FKEY_DOWN is above
        // MWCMD_VOL_DOWN, so it gives group F with up 0.
        const int32_t group = id <= MWCMD_VOL_DOWN ? MWCMD_GROUP_A : MWCMD_GROUP_F;
        const int32_t up = id == MWCMD_VOL_UP || id == MWCMD_FKEY_UP;
        RedrawFaders(app, window, MWCMD_GainStep(app, group, up));
        Push(app);
        break;
    }
    case MWCMD_VOL_MUTE:
    case MWCMD_FKEY_MUTE: {
        MWCMD_MuteSwitch(app, id == MWCMD_VOL_MUTE ? MWCMD_GROUP_A : MWCMD_GROUP_F);
        HDC dc = GetDC(window);
        MWPAINT_MuteButtons(app, dc);
        ReleaseDC(window, dc);
        Push(app);
        break;
    }
    case MWCMD_RECORDER_CHANGED:
        RSTATE_PublishGlobals(app, 1);
        break;
    case MWCMD_A1_FAILED:
        // Stopped before the message box, which runs a message loop of its own and returns only
        // when the user has answered; timer ticks go on meanwhile.
        sys->stopEngine(app);
        MessageBoxA(window, app->host.a1ErrorText, "Output Device not Working...", MB_ICONERROR);
        break;
    case MWCMD_PATCH_CHANGED:
        RedrawInputBanners(app, window, 1);
        break;
    case MWCMD_ASIO_NOTIFY:
        sys->stopEngine(app);
        // A nonzero lParam asks for a restart; with 0 the engine stays stopped.
        if (lParam)
            sys->startEngine(app, 1);
        break;
    case MWCMD_LAUNCH_PADBOARD:
        Launch("SonderixPadboard.exe");
        break;
    case MWCMD_LAUNCH_LATTICA:
        Launch("SonderixLattica.exe");
        break;
    case MWCMD_LAUNCH_ORNELL:
        Launch("SonderixOrnell.exe");
        break;
    case MWCMD_LAUNCH_CVAN2MIDI:
        Launch("CVAN2MIDI.exe");
        break;
    default:
        // Both ends of the range count as device choices. DeviceChoice still ignores them when no
        // device menu has set a valid zone.
        if (id >= MWCMD_DEVICE_FIRST && id <= MWCMD_DEVICE_REMOVE)
            DeviceChoice(app, window, id);
        // The latency menu of a virtual driver: no virtual driver is present here, so a
        // latency choice has no device to go to.
        break;
    }
    return 0;
}

LRESULT CALLBACK MW_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    AppContext* app = &g_app;
    // After the destruction sequence the window only waits for the process to end.
    if (app->window.destroyed && message != WM_DESTROY && message != WM_NCDESTROY) {
        if (message == WM_PAINT) {
            // Without this the update region would stay open and Windows would send WM_PAINT again
            // and again.
            ValidateRect(window, nullptr);
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_CREATE:
        return MW_HandleCreate(app, window);
    case WM_DESTROY:
        MW_HandleDestroy(app, window);
        return 0;
    // Not passed on to DefWindowProcA, which would destroy the window even when it should only
    // hide.
    case WM_CLOSE:
        MW_SaveAndClose(app);
        return 0;
    case WM_QUERYENDSESSION:
        // The session may still be kept open by another program, so this only saves; the engine
        // runs on until WM_ENDSESSION confirms the end with a nonzero wParam.
        CFG_WriteSettingsXml(app, app->window.defaultSettingsPath);
        return 1;
    case WM_ENDSESSION:
        // The session ends: the process is ended after this answer, so the engine is
        // stopped and everything released now.
        if (wParam)
            MW_HandleDestroy(app, window);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        MWPAINT_All(app, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        EraseBackground(app, window, reinterpret_cast<HDC>(wParam));
        // Nonzero tells Windows that the background is done, so it does not erase with the class
        // brush.
        return 1;
    case WM_LBUTTONDOWN:
        // The casts to short keep the sign: a low word of 0xFFFB is -5 and not 65531, as happens
        // when the mouse is left of the client area. A negative result means that the handler did
        // not take the click.
        if (MWMOUSE_OnLButtonDown(app, window, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)),
                                  wParam) < 0)
            return DefWindowProcA(window, message, wParam, lParam);
        return 0;
    case WM_LBUTTONUP:
    // Treated as a release of the button, so a held control is let go when the system cancels the
    // mouse mode. The message carries no position, so the coordinates mean nothing in this case.
    case WM_CANCELMODE:
        if (MWMOUSE_OnLButtonUp(app, window, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)),
                                wParam) < 0)
            return DefWindowProcA(window, message, wParam, lParam);
        return 0;
    case WM_LBUTTONDBLCLK:
        MWMOUSE_OnLButtonDblClk(app, window, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)),
                                wParam);
        return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        MWMOUSE_OnRButtonDown(app, window, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)),
                              wParam);
        return 0;
    case WM_MOUSEMOVE: {
        const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
        // A negative result means that no control took the move, and it then serves to drag the
        // window.
        if (MWMOUSE_OnMouseMove(app, window, x, y, wParam) < 0)
            DRAG_Move(&g_windowDrag, x, y);
        return 0;
    }
    case WM_MOUSEWHEEL: {
        POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // The wheel message gives screen coordinates, unlike the button and move messages, so they
        // are converted before the control under the mouse is looked up.
        ScreenToClient(window, &p);
        // The high word is signed: 0xFF88 is -120, a turn towards the user.
        const int notches = MW_WheelNotches(static_cast<int16_t>(HIWORD(wParam)));
        MWMOUSE_OnMouseWheel(app, window, p.x, p.y, notches);
        return 0;
    }
    case WM_COMMAND:
        return MWCMD_OnCommand(window, wParam, lParam);
    case WM_TIMER:
        if (wParam == MW_TIMER_ID)
            MW_Tick(app, window);
        return 0;
    case WM_POWERBROADCAST:
        // The engine is stopped before the machine sleeps. On waking it is armed for a delayed
        // start instead of being started at once, and only if it is not already running.
        if (wParam == PBT_APMQUERYSUSPEND || wParam == PBT_APMSUSPEND)
            MW_Sys()->stopEngine(app);
        else if (wParam == PBT_APMRESUMEAUTOMATIC && !app->host.engineRunning)
            MW_ArmDelayedStart(app);
        return 0;
    case WM_HOTKEY:
        // A hot key's id is used directly as the command id, so the ids given at registration must
        // be MWCMD_ values.
        PostMessageA(window, WM_COMMAND, wParam, 0);
        return 0;
    case MW_TRAY_MESSAGE:
        if (LOWORD(lParam) == WM_LBUTTONDOWN) {
            ShowWindowNormal(app, window);
        } else if (LOWORD(lParam) == WM_RBUTTONDOWN) {
            if (HMENU menu = MENU_TrayMenu(app)) {
                POINT p;
                GetCursorPos(&p);
                // Without a return-command flag the chosen entry reaches this window as WM_COMMAND
                // and ends in MWCMD_OnCommand.
                TrackPopupMenu(menu, TPM_RIGHTBUTTON, p.x, p.y, 0, window, nullptr);
            }
        }
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
