// The own-drawn control library: start and end, the process-wide palette, brushes, pens,
// fonts, pictures and icons, the window classes, the notification protocol by which a control
// reports to its owner, the command protocol by which an owner drives a control, the focus and
// disabled marks, the floating value box and the free panel. GUI thread only.
#pragma once
#include <windows.h>

#include <cstdint>

#include "controls/ctlsettings.h"

typedef void (*CtlNotifyCallback)(void* user, unsigned id, float value);

// How a control reports to its owner; the creator fills one and the control keeps a copy.
struct CtlNotifyHeader {
  HWND owner;                  // target of posted WM_COMMAND reports
  CtlNotifyCallback callback;  // used with CTLN_CALLBACK
  uint32_t flags;
  void* user;                  // passed back to the callback
};

enum : uint32_t {
  CTLN_REPOSTKEYS = 0x200,       // keys are posted on to the parent
  CTLN_EVERYCHANGE = 0x1000000,  // every change during a gesture is reported at once
  CTLN_CALLBACK = 0x2000000,     // report through the callback instead of WM_COMMAND
  CTLN_MARKS = 0x40000000,       // begin and end marks around each gesture
};
// Ids of the marks: the control id with one of these bits (control ids stay below 0x4000).
enum : unsigned { CTL_MARK_BEGIN = 0x8000, CTL_MARK_END = 0x4000 };

// Command codes an owner sends a control in the low 16 bits of WM_COMMAND's wParam.
enum : uint32_t {
  CTLCMD_ENABLE = 1,
  CTLCMD_DISABLE = 2,
  CTLCMD_GET = 3,
  CTLCMD_SET = 4,  // lParam low 32 bits: the float
  CTLCMD_DEFAULT = 100,
  CTLCMD_MINIMUM = 101,
  CTLCMD_MAXIMUM = 102,
  CTLCMD_EDIT = 103,
  CTLCMD_ADJUST = 104,
  CTLCMD_PRESET0 = 600,
  CTLCMD_VALUEBOX = 2000,
};

// Window class names (8-bit; the byte 0xA9 is part of each name).
extern const char CV2CTL_CLASS_KNOB[];
extern const char CV2CTL_CLASS_BUTTON[];
extern const char CV2CTL_CLASS_FREE[];
extern const char CV2CTL_CLASS_FREE_WDB[];
extern const char CV2CTL_CLASS_SLIDE[];
extern const char CV2CTL_CLASS_3DLIST[];
extern const char CV2CTL_CLASS_VGRID[];
extern const char CV2CTL_CLASS_2DLIST[];
extern const char CV2CTL_CLASS_VALUEBOX[];

typedef LRESULT (*FreePanelProc)(HWND panel, UINT message, WPARAM wParam, LPARAM lParam,
                                 void* user);

// Creation record of a free panel (the creation parameter of CreateWindowEx; copied).
struct FreePanelRecord {
  HWND owner;
  int32_t x, y;
  uint16_t id;
  void* user;
  FreePanelProc proc;
  int32_t closeToOwner;  // 1: WM_CLOSE posts WM_CLOSE to the owner instead of destroying
  int32_t noFocus;       // 1: a click does not take the keyboard focus
};

// Start: the first call does the work (use count 1). Options NULL gives the defaults.
// Returns 1 started, 0 failed (a class could not be registered).
int CV2CTL_Init(HINSTANCE instance, const char* appName, const CtlInitOptions* options);
// End: the call that brings the use count to 0 releases everything and writes the settings.
void CV2CTL_Uninit();
int CV2CTL_IsInitialised();
HINSTANCE CV2CTL_Instance();
void CV2CTL_CloseAllPopups();

// The one reporting path of every control: callback or posted WM_COMMAND(id, float bits).
void CV2CTL_Notify(const CtlNotifyHeader* header, unsigned id, float value);
// A begin (CTL_MARK_BEGIN) or end (CTL_MARK_END) mark, only with CTLN_MARKS.
void CV2CTL_NotifyMark(const CtlNotifyHeader* header, unsigned id, unsigned mark);

void CV2CTL_DrawFocusTriangle(HDC dc, int x, int y);
void CV2CTL_DrawFocusDot(HDC dc, int x, int y);
void CV2CTL_DrawDisabledMarks(HDC dc, int left, int top, int right, int bottom);

// Shows the value of a knob or slider next to it, at the corner chosen by infovalue.
void CV2CTL_ShowValueBox(HWND control, float value, int decimals, int dbMode);

// The library's tables (NULL / 0 for an index out of range or before start).
CtlInitOptions* CV2CTL_Settings();
VdlgTimeContext* CV2CTL_TimeContext();
COLORREF CV2CTL_Color(int index);
HBRUSH CV2CTL_Brush(int index);
HPEN CV2CTL_Pen(int index);
HFONT CV2CTL_Font(int index);
HBITMAP CV2CTL_Bitmap(int index);  // 0..18 = resources 1500..1518
HICON CV2CTL_Icon(int index);      // 0..21 = resources 1600..1621
HPEN CV2CTL_XorPen();
HBRUSH CV2CTL_CheckerBrush();

enum { CTL_BITMAP_COUNT = 19, CTL_ICON_COUNT = 22, CTL_BITMAP_FIRST = 1500, CTL_ICON_FIRST = 1600 };
// Icon indexes beside the popup-menu items.
enum {
  CTLICON_TURN = 0, CTLICON_UPDOWN = 1, CTLICON_ANGULAR = 2, CTLICON_CORNER1 = 3,
  CTLICON_EDIT = 7, CTLICON_ADJUST = 8, CTLICON_UNTICKED = 9, CTLICON_TICKED = 10,
  CTLICON_LATENCY = 11, CTLICON_EXIT = 12, CTLICON_MAXIMUM = 13, CTLICON_DEFAULT = 14,
  CTLICON_MINIMUM = 15, CTLICON_PRESET = 16, CTLICON_BUTTON1 = 17, CTLICON_SLIDER1 = 20,
};

// The popups that may be open, one of each per process.
enum { CTLPOP_VALUEBOX, CTLPOP_EDIT, CTLPOP_TIMEDLG, CTLPOP_MENU, CTLPOP_TRI, CTLPOP_COUNT };
HWND CV2CTL_GetPopup(int which);
void CV2CTL_SetPopup(int which, HWND window);

// The value a knob or slider shares with the command protocol.
struct CtlValueControl {
  HWND window;
  CtlNotifyHeader header;
  uint16_t id;
  int32_t kind;     // CTLKIND_KNOB or CTLKIND_SLIDER
  int32_t enabled;
  float value, minimum, maximum, defaultValue;
  int32_t decimals;
  int32_t dbMode;
  int32_t presetCount;  // at most 16
  float presets[16];
};
// Answers an owner's command (or a code of the control's own menu). Returns 1 with *result
// set when the code was handled, 0 for codes the control handles itself (103, 104, its own
// repaints). Changes of value are framed by the marks; code 4 reports nothing.
int CTLVAL_Command(CtlValueControl* control, uint32_t code, LPARAM lParam, LRESULT* result);

// Floating value box.
LRESULT CALLBACK AVV_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void AVV_ShowText(HWND parent, int x, int y, const char* text);
void AVV_ArmHide();
// Changes the text of a visible box at once (a hidden box is left alone).
void AVV_UpdateText(const char* text);
