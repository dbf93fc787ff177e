// Stand-ins until the main window's painters are built: they draw nothing.
#include "app/win32/main_window.h"

void MWPAINT_All(AppContext*, HDC) {}
void MWPAINT_StatusRefresh(AppContext*, HWND) {}
void MWPAINT_OutputBanners(AppContext*, HDC, int) {}
void MWPAINT_InputBanners(AppContext*, HDC, int) {}
void MWPAINT_Fader(AppContext*, HDC, int) {}
void MWPAINT_MuteButtons(AppContext*, HDC) {}
void MWPAINT_ReverbButton(AppContext*, HDC) {}
void MWPAINT_DelayButton(AppContext*, HDC) {}
void MWPAINT_UpdatePeakHold(AppContext*) {}
void MWPAINT_Meters(AppContext*, HDC) {}
