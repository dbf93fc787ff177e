// Stand-ins for the tray icon, the start-up shortcut, the dialogs and the editor windows of the main
// window that other parts build: they answer "not available" or do nothing.
#include "app/win32/main_window.h"
#include "app/win32/mw_input.h"

int MWMOUSE_EjectTape(AppContext*)
{
    return -1;
}
void SYSDLG_OpenDialog(AppContext*) {}
void RECOPT_OpenDialog(AppContext*, int, int, HWND) {}
void RECOPT_CloseDialog() {}
void MIDIWIN_OpenDialog(AppContext*, int, int) {}
void MIDIWIN_CloseWindow() {}
void CVANCFG_OpenWindow(AppContext*, int, int) {}
void CVANCFG_CloseWindow() {}
void RSTATE_PublishGlobals(AppContext*, int) {}
void MWMOUSE_ShowCallbackClients(AppContext*) {}
void RSTATE_PublishLabels(AppContext*, int) {}
void BUSEQ_OpenWindow(AppContext*, int, int, int) {}
void REVWIN_OpenDialog(AppContext*, int, int, int) {}
void MTAPWIN_OpenDialog(AppContext*, int, int, int) {}
