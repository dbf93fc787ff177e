// The main window's painters: each draws one control or one family from the working
// parameters onto the device context it is given, at the layout rows, and changes nothing.
#pragma once

#include <windows.h>

struct AppContext;
struct MwPenBrush;

void MWPAINT_Fader(AppContext* app, HDC dc, int id);          // 16-31
void MWPAINT_Knob(AppContext* app, HDC dc, int id);           // 128-141, 197-201
void MWPAINT_SendKnob(AppContext* app, HDC dc, int id);       // 202-221, 242-257
void MWPAINT_BusSmallKnob(AppContext* app, HDC dc, int id);   // 258-273
void MWPAINT_StripPanner(AppContext* app, HDC dc, int strip); // 0-4
void MWPAINT_VirtualPanner(AppContext* app, HDC dc, int k);   // 0-2
void MWPAINT_StripLimit(AppContext* app, HDC dc, int strip);  // 0-7
void MWPAINT_BusAssignButtons(AppContext* app, HDC dc);
void MWPAINT_SoloButtons(AppContext* app, HDC dc);
void MWPAINT_MuteButtons(AppContext* app, HDC dc);
void MWPAINT_MonoButtons(AppContext* app, HDC dc);
void MWPAINT_VirtualStripButtons(AppContext* app, HDC dc);
void MWPAINT_BusSelButtons(AppContext* app, HDC dc);
void MWPAINT_BusModeButtons(AppContext* app, HDC dc);
void MWPAINT_StripFlagButtons(AppContext* app, HDC dc);
void MWPAINT_ReverbButton(AppContext* app, HDC dc);
void MWPAINT_DelayButton(AppContext* app, HDC dc);
void MWPAINT_EqLabels(AppContext* app, HDC dc);
void MWPAINT_CompGateLabels(AppContext* app, HDC dc);

// Level meters: the bus peak hold after a new snapshot, then every meter, the changed bus peak
// numbers and the recorder bars.
void MWPAINT_UpdatePeakHold(AppContext* app);
void MWPAINT_Meters(AppContext* app, HDC dc);

// The recorder's mode word (bit 0: one or more buses) and arm word (bits 0-7 strips, 16-23
// buses) that the recorder bars follow.
typedef void (*MwRecorderArmFn)(unsigned* mode, unsigned* arm);
extern MwRecorderArmFn g_mwRecorderArm;

// The full paint, in its fixed order (the meters follow with the next snapshot).
void MWPAINT_All(AppContext* app, HDC dc);

// Device banners, the engine format box, strip labels and the title strip's status boxes.
void MWPAINT_InputBanners(AppContext* app, HDC dc, int withOutputs);
void MWPAINT_OutputBanners(AppContext* app, HDC dc, int blink);
void MWPAINT_StripLabels(AppContext* app, HDC dc);
void MWPAINT_CvanButton(AppContext* app, HDC dc);
void MWPAINT_ClientIndicators(AppContext* app, HDC dc);
void MWPAINT_InsertIndicator(AppContext* app, HDC dc);
// Redraws the client and callback boxes when their state changed; clears clientsActive.
void MWPAINT_StatusRefresh(AppContext* app, HWND window);

// What the banners read from modules that come later: the name of a known ASIO driver by its
// class id text (null when the list does not know it), a virtual device's rate, buffer and
// shared-ring flag, and the client programs' connected mask (bit k = client slot k).
typedef const char* (*MwAsioDriverNameFn)(const char* clsidText);
typedef int (*MwVirtualDeviceFn)(int k, int* rate, int* buffer, int* sharedRing);
typedef unsigned (*MwClientMaskFn)();
extern MwAsioDriverNameFn g_mwAsioDriverName;
extern MwVirtualDeviceFn g_mwVirtualDevice;
extern MwClientMaskFn g_mwClientMask;

// Drawing helpers of the painters: a rectangle filled with a record's brush, and text with a
// transparent background (UTF-16 text of at most max characters, fields may lack their end).
void MWPAINT_FillRecord(HDC dc, int left, int top, int right, int bottom, const MwPenBrush& record);
void MWPAINT_TextA(HDC dc, HFONT font, COLORREF colour, RECT rc, const char* text, UINT format);
void MWPAINT_TextW(HDC dc, HFONT font, COLORREF colour, RECT rc, const char16_t* text, int max, UINT format);

// Deletes the memory contexts the painters keep for copying pictures (at skin release).
void MWPAINT_ReleaseContexts();
// Keeps the painters' pictures selected between painters (the full paint brackets itself).
void MWPAINT_BeginPieces();
void MWPAINT_EndPieces();
// A memory context with the picture selected, valid until the outermost EndPieces.
HDC MWPAINT_PieceSource(void* picture);
