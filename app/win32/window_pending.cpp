// Stand-ins for the mouse handlers, tray icon, hot keys and dialogs of the main
// window that other parts build: they answer "not available" or do nothing.
#include "app/win32/main_window.h"

int MWMOUSE_OnLButtonDown(AppContext*, HWND, int, int, WPARAM)
{
    return -1;
}
int MWMOUSE_OnLButtonUp(AppContext*, HWND, int, int, WPARAM)
{
    return -1;
}
int MWMOUSE_OnLButtonDblClk(AppContext*, HWND, int, int, WPARAM)
{
    return 0;
}
int MWMOUSE_OnRButtonDown(AppContext*, HWND, int, int, WPARAM)
{
    return 0;
}
int MWMOUSE_OnMouseMove(AppContext*, HWND, int, int, WPARAM)
{
    return -1;
}
int MWMOUSE_OnMouseWheel(AppContext*, HWND, int, int, int)
{
    return 0;
}
int MWMOUSE_EjectTape(AppContext*)
{
    return -1;
}
void MWCMD_RegisterHotKeys(HWND, int) {}
HMENU MENU_TrayMenu(AppContext*)
{
    return nullptr;
}
void SYSDLG_OpenDialog(AppContext*) {}
void RECOPT_OpenDialog(AppContext*, int, int, HWND) {}
void RECOPT_CloseDialog() {}
void MIDIWIN_OpenDialog(AppContext*, int, int) {}
void MIDIWIN_CloseWindow() {}
void CVANCFG_OpenWindow(AppContext*, int, int) {}
void CVANCFG_CloseWindow() {}
void RSTATE_PublishGlobals(AppContext*, int) {}
