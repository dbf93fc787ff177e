/*
 * Holds the control library's process-wide state and the services its controls share: window
 * classes, colours, pens, brushes, fonts, bitmaps, icons, saved settings and the open popups.
 * CV2CTL_Init fills the global g_lib on the first of its counted calls and the last matching
 * CV2CTL_Uninit tears it down; the drawing helpers and accessors read it in between. Controls
 * report changes through CV2CTL_Notify, either by callback or by a posted message, and
 * CTLVAL_Command applies the common value commands before reporting them the same way. The free
 * panel class passes its messages on to a procedure supplied by its creator.
 */
#include "controls/win32/cv2ctl.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "controls/num.h"
#include "controls/win32/cmenu.h"
#include "controls/win32/gdi.h"

// A hexadecimal escape takes every hex digit that follows; the T after \xA9 is not one, so the
// escape stays a single byte.
const char CV2CTL_CLASS_KNOB[] = "C_CV2CTL_Rotatif_00\xA9Tolmar";
const char CV2CTL_CLASS_BUTTON[] = "C_CV2CTL_I2p_00\xA9Tolmar";
const char CV2CTL_CLASS_FREE[] = "C_CV2CTL_Free_00\xA9Tolmar";
const char CV2CTL_CLASS_FREE_WDB[] = "C_CV2CTL_Free_00_wdb\xA9Tolmar";
const char CV2CTL_CLASS_SLIDE[] = "C_CV2CTL_Slide_00\xA9Tolmar";
const char CV2CTL_CLASS_3DLIST[] = "C_CV2CTL_3DList_00\xA9Tolmar";
const char CV2CTL_CLASS_VGRID[] = "C_CV2CTL_Vgrid_00\xA9Tolmar";
const char CV2CTL_CLASS_2DLIST[] = "C_CV2CTL_2DList_00\xA9Tolmar";
const char CV2CTL_CLASS_VALUEBOX[] = "C_CV2CTL_AutoValueView00\xA9Tolmar";

namespace {

LRESULT CALLBACK FreePanelWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The window procedure of a class whose control is not part of this build yet: it behaves as
// a plain window until its control's procedure takes its place in the table below.
LRESULT CALLBACK PlainControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

struct ClassDesc {
  const char* name;
  UINT style;
  WNDPROC proc;
  // Registers through WNDCLASSEXA instead of WNDCLASSA.
  bool extended;
};

// Both registration and unregistration walk this table. The two free panel classes share a
// procedure and differ in CS_DBLCLKS, without which a window gets no double-click messages.
const ClassDesc kClasses[] = {
    {CV2CTL_CLASS_KNOB, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, PlainControlProc, false},
    {CV2CTL_CLASS_BUTTON, CS_HREDRAW | CS_VREDRAW, PlainControlProc, false},
    {CV2CTL_CLASS_FREE, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, FreePanelWndProc, false},
    {CV2CTL_CLASS_FREE_WDB, CS_HREDRAW | CS_VREDRAW, FreePanelWndProc, false},
    {CV2CTL_CLASS_SLIDE, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, PlainControlProc, false},
    {CV2CTL_CLASS_3DLIST, CS_HREDRAW | CS_VREDRAW, PlainControlProc, false},
    {CV2CTL_CLASS_VGRID, CS_HREDRAW | CS_VREDRAW, PlainControlProc, false},
    {CV2CTL_CLASS_2DLIST, CS_HREDRAW | CS_VREDRAW, PlainControlProc, false},
    {CV2CTL_CLASS_VALUEBOX, CS_HREDRAW | CS_VREDRAW, AVV_WndProc, true},
};
constexpr int kClassCount = sizeof kClasses / sizeof kClasses[0];

// COLORREF values carry blue in the high byte and red in the low one: entry 1, 0x1428CC, is red
// 204, green 40, blue 20.
const COLORREF kPalette[16] = {0x000000, 0x1428CC, 0x1E3CFC, 0x36EBF0, 0x9D1C06, 0xE25F0F,
                               0xE4938C, 0x7A6B03, 0x31A724, 0x404040, 0x545454, 0x6E6E6E,
                               0x828282, 0xB4B4B4, 0xE6E6E6, 0xFFFFFF};
// A positive height is the height of the character cell, not of the letters alone.
const struct { int height, weight; } kFonts[16] = {
    {10, 400}, {10, 700}, {12, 400}, {12, 700}, {14, 400}, {14, 700}, {16, 400}, {16, 700},
    {18, 400}, {18, 700}, {20, 400}, {20, 700}, {26, 800}, {26, 800}, {38, 400}, {38, 800}};

// As a global it starts zeroed, so before CV2CTL_Init the accessors give null handles.
struct Library {
  int useCount;
  int initialised;
  HINSTANCE instance;
  char appName[128];
  HWND popups[CTLPOP_COUNT];
  CtlInitOptions settings;
  VdlgTimeContext timeContext;
  COLORREF palette[16];
  HBRUSH brushes[16];
  HPEN pens[16];
  HFONT fonts[16];
  HPEN xorPen;
  HBITMAP checkerBitmap;
  HBRUSH checkerBrush;
  HBITMAP bitmaps[CTL_BITMAP_COUNT];
  HICON icons[CTL_ICON_COUNT];
};
Library g_lib;

void RegistryKeyName(char* out, size_t room) {
  std::snprintf(out, room, "Corvane\\CV2CTL\\%s", g_lib.appName);
}

void ReadSettings() {
  char key[200];
  RegistryKeyName(key, sizeof key);
  for (int i = 0; i < CTLSET_ValueCount(); i++) {
    HKEY h;
    // When the application has no key yet, the settings already in g_lib stay as they are.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return;
    uint8_t data[64];
    DWORD type = 0, size = sizeof data;
    // A value longer than 64 bytes fails with ERROR_MORE_DATA and is skipped like a missing one.
    LONG rc = RegQueryValueExA(h, CTLSET_ReadName(i), nullptr, &type, data, &size);
    RegCloseKey(h);
    if (rc == ERROR_SUCCESS)
      CTLSET_Accept(&g_lib.settings, &g_lib.timeContext, CTLSET_ReadName(i), type, data, size);
  }
}

void WriteSettings() {
  char key[200];
  RegistryKeyName(key, sizeof key);
  for (int i = 0; i < CTLSET_ValueCount(); i++) {
    HKEY h;
    // Opens the existing key first and creates it if that fails; if both fail, just this value is
    // skipped.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_WRITE, &h) != ERROR_SUCCESS &&
        RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
      continue;
    uint8_t data[64];
    uint32_t n = CTLSET_Bytes(&g_lib.settings, &g_lib.timeContext, CTLSET_WriteName(i), data,
                              sizeof data);
    // No bytes means there is nothing to store under this name.
    if (n) RegSetValueExA(h, CTLSET_WriteName(i), 0, REG_BINARY, data, n);
    RegCloseKey(h);
  }
}

// The palette comes first because the brushes and pens are made from its adjusted colours.
void CreateTables() {
  HDC screen = GetDC(nullptr);
  for (int i = 0; i < 16; i++) {
    g_lib.palette[i] = screen ? GetNearestColor(screen, kPalette[i]) : kPalette[i];
    // GetNearestColor can fail; the wanted colour then stands in for the adjusted one.
    if (g_lib.palette[i] == CLR_INVALID) g_lib.palette[i] = kPalette[i];
  }
  if (screen) ReleaseDC(nullptr, screen);
  for (int i = 0; i < 16; i++) {
    g_lib.brushes[i] = CreateSolidBrush(g_lib.palette[i]);
    g_lib.pens[i] = CreatePen(PS_SOLID, 0, g_lib.palette[i]);
  }
  g_lib.xorPen = CreatePen(PS_DASHDOT, 0, g_lib.palette[0]);
  // 8 x 8 checker: pixel (x, y) white where x + y is even; rows are word-aligned.
  WORD rows[8];
  for (int y = 0; y < 8; y++) {
    BYTE bits = 0;
    for (int x = 0; x < 8; x++)
      if (((x + y) & 1) == 0) bits |= (BYTE)(0x80 >> x);
    // Even rows are 0xAA and odd rows 0x55. The low byte comes first in memory, so it holds the
    // eight pixels and the high byte is padding.
    rows[y] = bits;
  }
  g_lib.checkerBitmap = CreateBitmap(8, 8, 1, 1, rows);
  g_lib.checkerBrush = g_lib.checkerBitmap ? CreatePatternBrush(g_lib.checkerBitmap) : nullptr;
  for (int i = 0; i < 16; i++) {
    LOGFONTA lf;
    std::memset(&lf, 0, sizeof lf);
    lf.lfHeight = kFonts[i].height;
    lf.lfWeight = kFonts[i].weight;
    lf.lfCharSet = ANSI_CHARSET;
    std::strcpy(lf.lfFaceName, "Arial");
    g_lib.fonts[i] = CreateFontIndirectA(&lf);
  }
}

// For handles that DeleteObject releases. Clearing them makes a second call harmless and lets the
// accessors return null afterwards.
template <typename H>
void DeleteAndClear(H* h) {
  if (*h) DeleteObject(*h);
  *h = nullptr;
}

void FreeTables() {
  for (HBITMAP& b : g_lib.bitmaps) DeleteAndClear(&b);
  // Icons need DestroyIcon, so they cannot go through DeleteAndClear.
  for (HICON& i : g_lib.icons) {
    if (i) DestroyIcon(i);
    i = nullptr;
  }
  for (int i = 0; i < 16; i++) {
    DeleteAndClear(&g_lib.brushes[i]);
    DeleteAndClear(&g_lib.pens[i]);
  }
  for (HFONT& f : g_lib.fonts) DeleteAndClear(&f);
  DeleteAndClear(&g_lib.xorPen);
  DeleteAndClear(&g_lib.checkerBrush);
  DeleteAndClear(&g_lib.checkerBitmap);
}

// The text of a value as the value box shows it (dB controls show 20 log10 of the value).
void ValueText(const CtlValueControl* c, char* text, size_t room) {
  // A value of 1 shows as 0 dB and 0.5 as about -6.02; a value of 0 becomes minus infinity, which
  // prints as "-inf".
  float shown = c->dbMode ? (float)(20.0 * std::log10((double)c->value)) : c->value;
  NUM_FloatToText(shown, text, room, c->decimals, 0);
}

// ---- free panel ----

struct FreePanelState {
  FreePanelRecord rec;
};

// Null before WM_CREATE has stored the state and after WM_DESTROY has removed it.
FreePanelState* PanelState(HWND window) {
  return reinterpret_cast<FreePanelState*>(GetWindowLongPtrA(window, 0));
}

// Owns a FreePanelState between WM_CREATE and WM_DESTROY and forwards other messages to the
// record's procedure with its user value. What that procedure returns is final, so it has to call
// DefWindowProcA itself for messages it does not handle.
LRESULT CALLBACK FreePanelWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  FreePanelState* st = PanelState(window);
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrA(window, 0, 0);
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_CREATE: {
      const CREATESTRUCTA* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      const FreePanelRecord* rec = static_cast<const FreePanelRecord*>(cs->lpCreateParams);
      // The record must come in as the creation parameter; without it the window is refused.
      if (!rec) return -1;
      st = new (std::nothrow) FreePanelState;
      if (!st) return -1;
      // Copied, so the creator's record need not outlive the creation call, though whatever its
      // pointers refer to must.
      st->rec = *rec;
      // Stored before the procedure runs, so messages its WM_CREATE causes already find the state.
      SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(st));
      return st->rec.proc ? st->rec.proc(window, WM_CREATE, wParam, lParam, st->rec.user) : 0;
    }
    case WM_DESTROY:
      if (st) {
        // The procedure sees WM_DESTROY while its state still exists; the state is freed
        // afterwards.
        if (st->rec.proc) st->rec.proc(window, WM_DESTROY, wParam, lParam, st->rec.user);
        SetWindowLongPtrA(window, 0, 0);
        delete st;
      }
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_CLOSE:
      // With closeToOwner the panel stays open and the owner decides what closing means.
      if (st && st->rec.closeToOwner == 1) PostMessageA(st->rec.owner, WM_CLOSE, 0, 0);
      else DestroyWindow(window);
      return 0;
    case WM_MOUSEACTIVATE:
      // A noFocus panel skips the focus change below and leaves the activation answer to its
      // procedure or to Windows.
      if (st && st->rec.noFocus == 1)
        return st->rec.proc ? st->rec.proc(window, message, wParam, lParam, st->rec.user)
                            : DefWindowProcA(window, message, wParam, lParam);
      if (GetFocus() != window) SetFocus(window);
      return MA_ACTIVATE;
    default:
      if (st && st->rec.proc) return st->rec.proc(window, message, wParam, lParam, st->rec.user);
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

int CV2CTL_Init(HINSTANCE instance, const char* appName, const CtlInitOptions* options) {
  // Later calls just raise the count; their arguments are ignored.
  if (++g_lib.useCount != 1) return 1;
  g_lib.instance = instance;
  // The options or defaults are the base, and values found in the registry then replace them.
  if (options) g_lib.settings = *options;
  else CTLSET_Defaults(&g_lib.settings);
  CTLSET_DefaultTimeContext(&g_lib.timeContext);
  g_lib.initialised = 1;
  for (HWND& p : g_lib.popups) p = nullptr;
  // Must precede ReadSettings, because the registry key name contains it.
  std::snprintf(g_lib.appName, sizeof g_lib.appName, "%s", appName ? appName : "");
  ReadSettings();
  GDI_ResetDiscCache();
  for (int i = 0; i < CTL_BITMAP_COUNT; i++)
    g_lib.bitmaps[i] = LoadBitmapA(instance, MAKEINTRESOURCEA(CTL_BITMAP_FIRST + i));
  for (int i = 0; i < CTL_ICON_COUNT; i++)
    g_lib.icons[i] = static_cast<HICON>(
        LoadImageA(instance, MAKEINTRESOURCEA(CTL_ICON_FIRST + i), IMAGE_ICON, 32, 32, 0));
  CreateTables();
  for (const ClassDesc& c : kClasses) {
    ATOM atom;
    if (c.extended) {
      WNDCLASSEXA wc;
      std::memset(&wc, 0, sizeof wc);
      wc.cbSize = sizeof wc;
      wc.style = c.style;
      wc.lpfnWndProc = c.proc;
      // The extra bytes are window slot 0, wide enough for the 64-bit pointer the window
      // procedures keep there.
      wc.cbWndExtra = 8;
      wc.hInstance = instance;
      wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
      wc.lpszClassName = c.name;
      atom = RegisterClassExA(&wc);
    } else {
      WNDCLASSA wc;
      std::memset(&wc, 0, sizeof wc);
      wc.style = c.style;
      wc.lpfnWndProc = c.proc;
      wc.cbWndExtra = 8;
      wc.hInstance = instance;
      wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
      wc.lpszClassName = c.name;
      atom = RegisterClassA(&wc);
    }
    if (!atom) return 0;
  }
  // Needs its class registered above. If creation fails, initialisation still succeeds and
  // CV2CTL_ShowValueBox shows nothing.
  HWND box = CreateWindowExA(WS_EX_TOPMOST, CV2CTL_CLASS_VALUEBOX, "", WS_POPUP | WS_BORDER, 0, 0,
                             80, 20, nullptr, nullptr, instance, nullptr);
  g_lib.popups[CTLPOP_VALUEBOX] = box;
  if (box) ShowWindow(box, SW_HIDE);
  return 1;
}

void CV2CTL_Uninit() {
  // Calls beyond the matching CV2CTL_Init are ignored.
  if (g_lib.useCount <= 0) return;
  if (--g_lib.useCount != 0) return;
  // Cleared first so that controls closing below can no longer notify their owners.
  g_lib.initialised = 0;
  // The popups go before the tables, since they draw with the shared pens, brushes and fonts.
  CV2CTL_CloseAllPopups();
  CMENU_Free();
  FreeTables();
  // Windows refuses to unregister a class that still has windows, so this follows the closing of
  // the popups.
  for (const ClassDesc& c : kClasses) UnregisterClassA(c.name, g_lib.instance);
  GDI_FreeDiscCache();
  // The settings live in g_lib itself, so they are still intact after the handles are freed.
  WriteSettings();
}

int CV2CTL_IsInitialised() { return g_lib.initialised; }
HINSTANCE CV2CTL_Instance() { return g_lib.instance; }

void CV2CTL_CloseAllPopups() {
  // The value box is destroyed directly; the other popups get WM_CLOSE and close in their own way.
  // It is sent, not posted, so each has handled it before the next.
  GDI_DestroyAndClear(&g_lib.popups[CTLPOP_VALUEBOX]);
  const int others[] = {CTLPOP_EDIT, CTLPOP_TIMEDLG, CTLPOP_MENU, CTLPOP_TRI};
  for (int which : others)
    if (g_lib.popups[which]) SendMessageA(g_lib.popups[which], WM_CLOSE, 0, 0);
}

HWND CV2CTL_GetPopup(int which) {
  // An index out of range gives null here and is ignored by CV2CTL_SetPopup.
  return which >= 0 && which < CTLPOP_COUNT ? g_lib.popups[which] : nullptr;
}
void CV2CTL_SetPopup(int which, HWND window) {
  if (which >= 0 && which < CTLPOP_COUNT) g_lib.popups[which] = window;
}

void CV2CTL_Notify(const CtlNotifyHeader* header, unsigned id, float value) {
  if (!g_lib.initialised || !header) return;
  if (header->flags & CTLN_CALLBACK) {
    // Runs inside the control's own call with the full id, whereas the posted message below
    // arrives later.
    if (header->callback) header->callback(header->user, id, value);
    return;
  }
  if (!header->owner) return;
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  // The float travels as its bit pattern, 1.0 as 0x3F800000, and the receiver must copy the bits
  // back. The unsigned casts keep the upper half of a 64-bit LPARAM zero for negative values too.
  PostMessageA(header->owner, WM_COMMAND, id & 0xFFFF, (LPARAM)(uint64_t)bits);
}

void CV2CTL_NotifyMark(const CtlNotifyHeader* header, unsigned id, unsigned mark) {
  // The mark is merged into the id, so ids must leave the mark bits free. Owners that did not ask
  // for marks get none.
  if (header && (header->flags & CTLN_MARKS)) CV2CTL_Notify(header, id | mark, 0.0f);
}

void CV2CTL_DrawFocusTriangle(HDC dc, int x, int y) {
  POINT pts[3] = {{x, y}, {x + 5, y}, {x, y + 5}};
  HGDIOBJ oldPen = SelectObject(dc, CV2CTL_Pen(0));
  HGDIOBJ oldBrush = SelectObject(dc, CV2CTL_Brush(2));
  Polygon(dc, pts, 3);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

void CV2CTL_DrawFocusDot(HDC dc, int x, int y) {
  HGDIOBJ oldPen = SelectObject(dc, CV2CTL_Pen(0));
  HGDIOBJ oldBrush = SelectObject(dc, CV2CTL_Brush(2));
  Ellipse(dc, x - 2, y - 2, x + 2, y + 2);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

void CV2CTL_DrawDisabledMarks(HDC dc, int left, int top, int right, int bottom) {
  int r = right - 1, b = bottom - 1;
  // The bands' thickness follows the shorter side: a 41 x 21 control has sides 40 and 20, so d is
  // 4. Small controls get at least 3.
  int d = (r - left < b - top ? r - left : b - top) / 5;
  if (d < 3) d = 3;
  // One band runs from top left to bottom right and the other crosses it, together forming an X.
  POINT band1[4] = {{left + d, top}, {r, b - d}, {r - d, b}, {left, top + d}};
  POINT band2[4] = {{left, b - d}, {r - d, top}, {r, top + d}, {left + d, b}};
  HGDIOBJ oldPen = SelectObject(dc, CV2CTL_Pen(0));
  HGDIOBJ oldBrush = SelectObject(dc, CV2CTL_Brush(15));
  Polygon(dc, band1, 4);
  Polygon(dc, band2, 4);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

void CV2CTL_ShowValueBox(HWND control, float value, int decimals, int dbMode) {
  // The top bit of infovalue switches the value box on.
  if (!control || !((uint32_t)g_lib.settings.infovalue & 0x80000000u)) return;
  char text[256];
  // A temporary control record lets ValueText format the value exactly as a real control's would
  // be.
  CtlValueControl v{};
  v.value = value;
  v.decimals = decimals;
  v.dbMode = dbMode;
  ValueText(&v, text, sizeof text);
  HWND parent = GetParent(control);
  RECT r;
  GetWindowRect(control, &r);
  POINT tl = {r.left, r.top};
  // AVV_ShowText takes a point in the parent's client coordinates and converts it to the screen
  // itself.
  if (parent) ScreenToClient(parent, &tl);
  int x, y;
  CTLSET_ValueBoxPoint(g_lib.settings.infovalue, tl.x, tl.y, r.right - r.left, r.bottom - r.top,
                       &x, &y);
  if (g_lib.popups[CTLPOP_VALUEBOX]) AVV_ShowText(parent ? parent : control, x, y, text);
}

// This and the next accessor hand out the live objects, so changes apply at once and are offered
// for saving at the last CV2CTL_Uninit.
CtlInitOptions* CV2CTL_Settings() { return &g_lib.settings; }
VdlgTimeContext* CV2CTL_TimeContext() { return &g_lib.timeContext; }
COLORREF CV2CTL_Color(int i) { return i >= 0 && i < 16 ? g_lib.palette[i] : 0; }
// The handles from these accessors stay owned by the library; callers select them but must not
// delete them.
HBRUSH CV2CTL_Brush(int i) { return i >= 0 && i < 16 ? g_lib.brushes[i] : nullptr; }
HPEN CV2CTL_Pen(int i) { return i >= 0 && i < 16 ? g_lib.pens[i] : nullptr; }
HFONT CV2CTL_Font(int i) { return i >= 0 && i < 16 ? g_lib.fonts[i] : nullptr; }
HBITMAP CV2CTL_Bitmap(int i) { return i >= 0 && i < CTL_BITMAP_COUNT ? g_lib.bitmaps[i] : nullptr; }
HICON CV2CTL_Icon(int i) { return i >= 0 && i < CTL_ICON_COUNT ? g_lib.icons[i] : nullptr; }
HPEN CV2CTL_XorPen() { return g_lib.xorPen; }
HBRUSH CV2CTL_CheckerBrush() { return g_lib.checkerBrush; }

// ---- the command protocol shared by knobs and sliders ----

namespace {
// The order matters to owners that track gestures: begin mark, value, end mark. The value is
// reported even if it did not change.
void ReportFramed(CtlValueControl* c) {
  CV2CTL_NotifyMark(&c->header, c->id, CTL_MARK_BEGIN);
  CV2CTL_Notify(&c->header, c->id, c->value);
  CV2CTL_NotifyMark(&c->header, c->id, CTL_MARK_END);
}

// Both ends are included. NaN fails both comparisons and is therefore never stored.
bool InRange(const CtlValueControl* c, float v) { return v >= c->minimum && v <= c->maximum; }

// A value out of range is dropped, not clamped. Nothing is reported here; callers that want that
// use ReportFramed afterwards.
void SetIfInRange(CtlValueControl* c, float v) {
  if (InRange(c, v) && v != c->value) {
    c->value = v;
    if (c->window) InvalidateRect(c->window, nullptr, FALSE);
  }
}
}  // namespace

// Returns 1 when the command is dealt with and 0 when the control must handle it itself. The
// caller's result is cleared even for a null control.
int CTLVAL_Command(CtlValueControl* c, uint32_t code, LPARAM lParam, LRESULT* result) {
  *result = 0;
  if (!c) return 0;
  code &= 0xFFFF;
  switch (code) {
    case CTLCMD_ENABLE:
    case CTLCMD_DISABLE: {
      int enabled = code == CTLCMD_ENABLE;
      if (c->enabled != enabled) {
        c->enabled = enabled;
        if (c->window) InvalidateRect(c->window, nullptr, FALSE);
      }
      return 1;
    }
    // The result is the float's bit pattern as an unsigned number, not a rounded value.
    case CTLCMD_GET: {
      uint32_t bits;
      std::memcpy(&bits, &c->value, 4);
      *result = (LRESULT)bits;
      return 1;
    }
    case CTLCMD_SET: {
      uint32_t bits = (uint32_t)(uint64_t)lParam;
      float v;
      std::memcpy(&v, &bits, 4);
      // Setting sends no notification, so an owner that sets a value does not get it echoed back.
      SetIfInRange(c, v);
      return 1;
    }
    case CTLCMD_DEFAULT:
      // A disabled control ignores this command but still counts it as handled.
      if (c->enabled) {
        SetIfInRange(c, c->defaultValue);
        ReportFramed(c);
        char text[256];
        ValueText(c, text, sizeof text);
        // Updates the value box just if it is already showing.
        AVV_UpdateText(text);
      }
      return 1;
    case CTLCMD_MINIMUM:
      SetIfInRange(c, c->minimum);
      ReportFramed(c);
      return 1;
    case CTLCMD_MAXIMUM:
      SetIfInRange(c, c->maximum);
      ReportFramed(c);
      return 1;
    // Left to the control's own procedure.
    case CTLCMD_EDIT:
    case CTLCMD_ADJUST:
      return 0;
    default:
      break;
  }
  if (code >= 501 && code <= 999) {
    int i = (int)code - CTLCMD_PRESET0;
    // The index is checked against both the control's preset count and the limit of 16.
    if (i >= 0 && i < c->presetCount && i < 16) {
      SetIfInRange(c, c->presets[i]);
      ReportFramed(c);
    }
    return 1;  // a code that names no preset is ignored
  }
  // Anything else may be a settings command, which changes the settings shared by all controls of
  // the process.
  if (CTLSET_Command(&g_lib.settings, c->kind, code)) {
    if (code == 20 && c->window) InvalidateRect(c->window, nullptr, FALSE);
    return 1;
  }
  // Unknown codes below 501 are swallowed as handled; higher ones go back to the caller.
  return code < 501 ? 1 : 0;
}
