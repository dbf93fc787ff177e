/*
 * Paints control surfaces, copies bitmaps, measures text and moves windows into the visible
 * desktop. Placement runs from the window's rectangle through the work area of its monitor to a
 * PLACE_ routine that computes the target, and then to one move or show. The plain bitmap routines
 * share one copy helper, while masked drawing depends on file-level state: the first request for a
 * disc mask also creates the scratch bitmap that the masked blit composes in. That state has no
 * lock, so mask requests, masked drawing and the freeing of the cache must not overlap. The
 * style-driven routines borrow their pens, brushes and fonts from CV2CTL_ lookups and delete none
 * of them.
 */
#include "controls/win32/gdi.h"

#include <cstring>

#include "controls/layout.h"
#include "controls/win32/cv2ctl.h"

namespace {

// With the cache full, known diameters are still served but a new one gets no mask, and
// GDI_BlitMasked then draws that picture unmasked.
constexpr int kMaxMasks = 31;
constexpr int kScratchSize = 128;

// A white square with a black disc in it. Entries 0 to g_maskCount - 1 are filled, and the cache
// owns their bitmaps.
struct DiscMask {
  HBITMAP mask;
  int32_t diameter;
};
DiscMask g_masks[kMaxMasks];
int g_maskCount;
// Made on the first request for an uncached disc; until then GDI_BlitMasked draws pictures as they
// are.
HBITMAP g_scratch;

// The monitor functions are looked up at run time; without them the fall-backs apply.
typedef HMONITOR(WINAPI* MonitorFromPointFn)(POINT, DWORD);
typedef BOOL(WINAPI* GetMonitorInfoFn)(HMONITOR, LPMONITORINFO);
typedef int(WINAPI* GetSystemMetricsFn)(int);

// Each pointer may be null by itself, so callers test those they use.
struct MonitorApi {
  MonitorFromPointFn fromPoint;
  GetMonitorInfoFn info;
  GetSystemMetricsFn metrics;
};

MonitorApi Monitors() {
  MonitorApi api{};
  // GetModuleHandle takes no reference on the library, so there is nothing to release here.
  HMODULE user = GetModuleHandleA("user32.dll");
  if (user) {
    api.fromPoint = reinterpret_cast<MonitorFromPointFn>(
        reinterpret_cast<void*>(GetProcAddress(user, "MonitorFromPoint")));
    api.info = reinterpret_cast<GetMonitorInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(user, "GetMonitorInfoA")));
    api.metrics = reinterpret_cast<GetSystemMetricsFn>(
        reinterpret_cast<void*>(GetProcAddress(user, "GetSystemMetrics")));
  }
  return api;
}

// The work area in screen coordinates. A point outside all monitors takes the nearest one; the
// fall-back is the primary monitor's area, or an empty rectangle if that query fails too.
CtlRect WorkAreaAt(int x, int y) {
  MonitorApi api = Monitors();
  if (api.fromPoint && api.info) {
    POINT pt = {x, y};
    HMONITOR mon = api.fromPoint(pt, MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi;
    // GetMonitorInfo fails unless the size is set before the call.
    mi.cbSize = sizeof mi;
    if (mon && api.info(mon, &mi))
      return CtlRect{mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom};
  }
  RECT r = {0, 0, 0, 0};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0);
  return CtlRect{r.left, r.top, r.right, r.bottom};
}

// Both branches make the window visible, so placing a hidden window also shows it. The size is
// left alone.
void MoveOrShow(HWND window, const RECT& wr, int32_t x, int32_t y) {
  if (x == wr.left && y == wr.top) ShowWindow(window, SW_SHOW);
  else SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_SHOWWINDOW | SWP_NOSIZE);
}

void Place(HWND window, bool centre) {
  RECT wr;
  if (!window || !GetWindowRect(window, &wr)) return;
  // The top-left corner chooses the monitor, even when most of the window lies on another one.
  CtlRect area = WorkAreaAt(wr.left, wr.top);
  CtlRect win{wr.left, wr.top, wr.right, wr.bottom};
  int32_t x, y;
  if (centre) PLACE_CenterInArea(&area, &win, &x, &y);
  else PLACE_KeepInArea(&area, &win, &x, &y);
  MoveOrShow(window, wr, x, y);
}

// Copies from a bitmap selected into a memory DC of its own, restoring and deleting it.
void BlitFrom(HDC dc, HBITMAP bitmap, int x, int y, int srcX, int srcY, int w, int h) {
  if (!dc || !bitmap) return;
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return;
  HGDIOBJ old = SelectObject(mem, bitmap);
  BitBlt(dc, x, y, w, h, mem, srcX, srcY, SRCCOPY);
  // The bitmap must leave the memory DC first: it can be in one DC at a time, and its owner could
  // not delete it while it is selected.
  SelectObject(mem, old);
  DeleteDC(mem);
}

}  // namespace

// Forgets the masks without deleting them, so it is for an empty cache or one whose bitmaps are
// already deleted, as in GDI_FreeDiscCache. The scratch bitmap is not touched.
void GDI_ResetDiscCache() {
  std::memset(g_masks, 0, sizeof g_masks);
  g_maskCount = 0;
}

void GDI_FreeDiscCache() {
  for (int i = 0; i < g_maskCount; i++)
    if (g_masks[i].mask) DeleteObject(g_masks[i].mask);
  GDI_ResetDiscCache();
  if (g_scratch) DeleteObject(g_scratch);
  g_scratch = nullptr;
}

// The returned bitmap stays owned by the cache, so callers must not delete it. Null means a full
// cache, a diameter of 0 or less, or a GDI failure; a failed mask is not cached and can be asked
// for again.
HBITMAP GDI_GetDiscBitmap(HWND window, int diameter) {
  for (int i = 0; i < g_maskCount; i++)
    if (g_masks[i].diameter == diameter) return g_masks[i].mask;
  if (g_maskCount >= kMaxMasks || diameter <= 0) return nullptr;
  HDC wdc = GetDC(window);
  if (!wdc) return nullptr;
  if (!g_scratch) g_scratch = CreateCompatibleBitmap(wdc, kScratchSize, kScratchSize);
  HBITMAP mask = CreateCompatibleBitmap(wdc, diameter, diameter);
  HDC mem = mask ? CreateCompatibleDC(wdc) : nullptr;
  if (mem) {
    HGDIOBJ old = SelectObject(mem, mask);
    RECT all = {0, 0, diameter, diameter};
    // White outside the disc keeps the background under the later AND, and the black disc clears
    // it to make room for the picture.
    FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HGDIOBJ oldPen = SelectObject(mem, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(mem, GetStockObject(BLACK_BRUSH));
    Ellipse(mem, 0, 0, diameter, diameter);
    SelectObject(mem, oldBrush);
    SelectObject(mem, oldPen);
    SelectObject(mem, old);
    DeleteDC(mem);
  } else if (mask) {
    DeleteObject(mask);
    mask = nullptr;
  }
  ReleaseDC(window, wdc);
  if (!mask) return nullptr;
  g_masks[g_maskCount].mask = mask;
  g_masks[g_maskCount].diameter = diameter;
  g_maskCount++;
  return mask;
}

void GDI_BlitBitmap(HDC dc, HBITMAP bitmap, int x, int y, int width, int height) {
  BlitFrom(dc, bitmap, x, y, 0, 0, width, height);
}

void GDI_BlitBitmapPart(HDC dc, HBITMAP bitmap, int x, int y, int srcX, int srcY, int width,
                        int height) {
  BlitFrom(dc, bitmap, x, y, srcX, srcY, width, height);
}

void GDI_DrawBitmap(HDC dc, int x, int y, HBITMAP bitmap) {
  BITMAP bm;
  if (!bitmap || !GetObjectA(bitmap, sizeof bm, &bm)) return;
  BlitFrom(dc, bitmap, x, y, 0, 0, bm.bmWidth, bm.bmHeight);
}

// Composes in the scratch bitmap and copies the result to the target once, so the half-finished
// steps are not seen on screen.
void GDI_BlitMasked(HDC dc, HBITMAP picture, HBITMAP mask, int x, int y, int width, int height) {
  if (!dc || !picture) return;
  // Without a mask, or too large for the shared scratch bitmap, the picture is drawn as it is.
  if (!mask || !g_scratch || width > kScratchSize || height > kScratchSize) {
    BlitFrom(dc, picture, x, y, 0, 0, width, height);
    return;
  }
  HDC scratch = CreateCompatibleDC(dc);
  HDC src = CreateCompatibleDC(dc);
  if (scratch && src) {
    HGDIOBJ oldScratch = SelectObject(scratch, g_scratch);
    BitBlt(scratch, 0, 0, width, height, dc, x, y, SRCCOPY);
    HGDIOBJ oldSrc = SelectObject(src, mask);
    // Inside the disc the mask is 0, so the background becomes 0 and the OR below puts the picture
    // there. Outside, background 336699 AND FFFFFF stays 336699, and OR with the picture's black
    // leaves it so.
    BitBlt(scratch, 0, 0, width, height, src, 0, 0, SRCAND);
    SelectObject(src, picture);
    BitBlt(scratch, 0, 0, width, height, src, 0, 0, SRCPAINT);
    BitBlt(dc, x, y, width, height, scratch, 0, 0, SRCCOPY);
    // The bitmap saved at the first selection is the DC's own; selecting the picture returned the
    // mask, which need not be kept.
    SelectObject(src, oldSrc);
    SelectObject(scratch, oldScratch);
  }
  if (src) DeleteDC(src);
  if (scratch) DeleteDC(scratch);
}

int GDI_TileBackground(HWND window, HDC dc) {
  RECT rc;
  GetClientRect(window, &rc);
  HBITMAP tile = CV2CTL_Bitmap(12);
  BITMAP bm;
  // Without a usable tile the client area is painted white. The size test also matters to the
  // loops below, which would not advance with a step of 0.
  if (!tile || !GetObjectA(tile, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) {
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(WHITE_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Rectangle(dc, rc.left, rc.top, rc.right, rc.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    return 1;
  }
  int w = rc.right - rc.left + 1, h = rc.bottom - rc.top + 1;
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return 1;
  HGDIOBJ old = SelectObject(mem, tile);
  for (int y = 0; y < h; y += bm.bmHeight)
    for (int x = 0; x < w; x += bm.bmWidth)
      BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
  return 1;
}

int GDI_PtInClient(HWND window, int x, int y) {
  RECT rc;
  if (!GetClientRect(window, &rc)) return 0;
  POINT pt = {x, y};
  // PtInRect leaves out the right and bottom edges: a client area 100 wide accepts x from 0 to 99.
  return PtInRect(&rc, pt) ? 1 : 0;
}

void GDI_KeepInWorkArea(HWND window) { Place(window, false); }
void GDI_CenterInWorkArea(HWND window) { Place(window, true); }

// With style 0x80000342 the font is 3, the text colour 2 and relief is on. The relief is a copy in
// colour 15, one pixel right and down, drawn first so that the text lies over it. The background
// mode is the caller's: in opaque mode the second text's background would cover part of that copy.
void GDI_TextOut(HDC dc, uint32_t style, int x, int y, const char* text) {
  if (!text) return;
  int n = (int)std::strlen(text);
  HGDIOBJ oldFont = nullptr;
  HFONT font = CV2CTL_Font((int)((style >> 8) & 0x1F));
  if (font) oldFont = SelectObject(dc, font);
  COLORREF oldColour = GetTextColor(dc);
  if (style & 0x80000000u) {
    SetTextColor(dc, CV2CTL_Color(15));
    TextOutA(dc, x + 1, y + 1, text, n);
  }
  SetTextColor(dc, CV2CTL_Color((int)(style & 0xF)));
  TextOutA(dc, x, y, text, n);
  SetTextColor(dc, oldColour);
  if (oldFont) SelectObject(dc, oldFont);
}

void GDI_Line(HDC dc, uint32_t style, int x1, int y1, int x2, int y2) {
  // Read before any selection, because with relief two pens are selected in turn and the second
  // selection would return the first of them.
  HGDIOBJ oldPen = GetCurrentObject(dc, OBJ_PEN);
  if (style & 0x80000000u) {
    SelectObject(dc, CV2CTL_Pen(15));
    MoveToEx(dc, x1 + 1, y1 + 1, nullptr);
    LineTo(dc, x2 + 1, y2 + 1);
  }
  SelectObject(dc, CV2CTL_Pen((int)(style & 0xF)));
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  SelectObject(dc, oldPen);
}

// Without relief, bits 0-3 choose the outline pen. With relief those bits are unused: pen 9 draws
// the top and left edges, pen 15 the right and bottom ones. The relief edges lie on right and
// bottom themselves, one pixel further than the plain outline: with right = 50 they are at x = 50
// instead of 49.
void GDI_Box(HDC dc, uint32_t style, int left, int top, int right, int bottom) {
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, CV2CTL_Brush((int)((style >> 4) & 0xF)));
  if (!(style & 0x80000000u)) {
    SelectObject(dc, CV2CTL_Pen((int)(style & 0xF)));
    Rectangle(dc, left, top, right, bottom);
  } else {
    // A null pen leaves the right and bottom edges out, so one more pixel fills them.
    Rectangle(dc, left, top, right + 1, bottom + 1);
    SelectObject(dc, CV2CTL_Pen(9));
    MoveToEx(dc, left, top, nullptr);
    LineTo(dc, right, top);
    MoveToEx(dc, left, top, nullptr);
    LineTo(dc, left, bottom);
    SelectObject(dc, CV2CTL_Pen(15));
    MoveToEx(dc, right, top + 1, nullptr);
    LineTo(dc, right, bottom);
    LineTo(dc, left, bottom);
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

void GDI_HighlightRect(HDC dc, int left, int top, int right, int bottom) {
  HGDIOBJ oldBrush = SelectObject(dc, CV2CTL_CheckerBrush());
  HGDIOBJ oldPen = SelectObject(dc, CV2CTL_Pen(0));
  // The result is pen OR NOT screen: black pattern pixels invert what is there and white ones turn
  // white. A second call therefore does not bring the old picture back.
  int oldRop = SetROP2(dc, R2_MERGEPENNOT);
  Rectangle(dc, left, top, right, bottom);
  SetROP2(dc, oldRop);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
}

// The null brush keeps what is inside the column, and the top is fixed at y = 0. Unlike GDI_Box,
// the relief takes both its pens from the style.
void GDI_FrameColumn(HDC dc, uint32_t style, int left, int right, int bottom) {
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  HGDIOBJ oldPen = GetCurrentObject(dc, OBJ_PEN);
  if (!(style & 0x80000000u)) {
    SelectObject(dc, CV2CTL_Pen((int)(style & 0xF)));
    Rectangle(dc, left, 0, right, bottom);
  } else {
    Rectangle(dc, left, 0, right + 1, bottom + 1);
    SelectObject(dc, CV2CTL_Pen((int)(style & 0xF)));
    MoveToEx(dc, left, 0, nullptr);
    LineTo(dc, right, 0);
    MoveToEx(dc, left, 0, nullptr);
    LineTo(dc, left, bottom);
    SelectObject(dc, CV2CTL_Pen((int)((style >> 4) & 0xF)));
    MoveToEx(dc, right, 1, nullptr);
    LineTo(dc, right, bottom);
    LineTo(dc, left, bottom);
  }
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
}

// The float travels as its bit pattern, not as a converted integer: 1.0 is sent as 0x3F800000. The
// low 32 bits of the answer are read back the same way.
float GDI_SetControlValue(HWND control, float value) {
  if (!control) return 0.0f;
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  LRESULT r = SendMessageA(control, WM_COMMAND, CTLCMD_SET, (LPARAM)(uint64_t)bits);
  uint32_t low = (uint32_t)(uint64_t)r;
  float out;
  std::memcpy(&out, &low, 4);
  return out;
}

void GDI_DestroyAndClear(HWND* window) {
  if (!window || !*window) return;
  // The caller's variable is cleared before DestroyWindow, which sends messages while it runs; a
  // handler that looks at the variable then finds null and does not destroy the window again.
  HWND w = *window;
  *window = nullptr;
  DestroyWindow(w);
}

void SCR_TextBlockExtent(HWND window, HFONT font, const char* text, int* width, int* height) {
  int w = 0, h = 0, lastH = 0;
  if (text) {
    HDC dc = GetDC(window);
    if (dc) {
      HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
      const char* start = text;
      for (const char* p = text;; p++) {
        if (*p == '\n' || *p == 0) {
          int len = (int)(p - start);
          if (len == 0 && *p == '\n' && p != text && p[-1] == '\n') {
            h += lastH;  // an empty line between two line ends counts like the one before it
          } else {
            SIZE sz;
            if (!GetTextExtentPoint32A(dc, start, len, &sz)) break;
            if (sz.cx > w) w = sz.cx;
            h += sz.cy;
            lastH = sz.cy;
          }
          if (*p == 0) break;
          start = p + 1;
        }
      }
      if (old) SelectObject(dc, old);
      ReleaseDC(window, dc);
    }
  }
  if (width) *width = w;
  if (height) *height = h;
}

int SCR_IsPointOnScreen(int x, int y) {
  MonitorApi api = Monitors();
  if (api.fromPoint) {
    POINT pt = {x, y};
    // DEFAULTTONULL makes a point in a gap between monitors count as off screen. The fall-back
    // below knows the primary monitor only, and without metrics its size is 0, so no point is
    // inside.
    return api.fromPoint(pt, MONITOR_DEFAULTTONULL) ? 1 : 0;
  }
  int cx = api.metrics ? api.metrics(SM_CXSCREEN) : 0;
  int cy = api.metrics ? api.metrics(SM_CYSCREEN) : 0;
  return x >= 0 && x < cx && y >= 0 && y < cy ? 1 : 0;
}

void SCR_GetFrameMetrics(int* border, int* caption, int* menu) {
  NONCLIENTMETRICSA ncm;
  std::memset(&ncm, 0, sizeof ncm);
  // The call checks this size; if it refuses, the separate system metrics below are used.
  ncm.cbSize = sizeof ncm;
  int b, c, m;
  if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) {
    b = ncm.iBorderWidth + ncm.iPaddedBorderWidth;
    c = ncm.iCaptionHeight;
    m = ncm.iMenuHeight;
  } else {
    b = GetSystemMetrics(SM_CXDLGFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    c = GetSystemMetrics(SM_CYCAPTION);
    m = GetSystemMetrics(SM_CYMENU);
  }
  if (border) *border = b;
  if (caption) *caption = c;
  if (menu) *menu = m;
}
