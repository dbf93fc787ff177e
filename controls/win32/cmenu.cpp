/*
 * Builds a list of menu items and runs it as a modal dialog made from an empty in-memory template.
 * CMENU_Reset must come first, then CMENU_AddItem and CMENU_CheckItem fill the list held in
 * g_menu, and CMENU_Show measures and lays out the items, writes their rectangles back and starts
 * the dialog. The dialog procedure draws and hit-tests those same rectangles, and hands the chosen
 * id back through a ShowContext on the stack of CMENU_Show. CMENU_Free releases the list.
 */
#include "controls/win32/cmenu.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "controls/win32/cv2ctl.h"
#include "controls/win32/gdi.h"

namespace {

constexpr uint32_t kMagic = 0x56E6A31;
constexpr size_t kGrowBytes = 8192;

// The menu object: the items in the order they were added, in storage grown in steps.
struct MenuObject {
  // Set last when the object is built and cleared before it is deleted, so Valid accepts just a
  // complete object.
  uint32_t magic;
  CtlMenuItem* items;
  int count;
  size_t capacityBytes;
};
MenuObject* g_menu;

// Lives on the stack of CMENU_Show while the modal loop runs. The dialog sets tmpl and region to
// null when it takes them over, which tells CMENU_Show what is left to release.
struct ShowContext {
  HGLOBAL tmpl;
  HRGN region;
  int x, y, w, h;
  int result;
};

bool Valid() { return g_menu && g_menu->magic == kMagic; }

// Returns an uninitialised slot. Growing may move the array, so item pointers obtained earlier
// become invalid; if growing fails, the list is unchanged.
CtlMenuItem* Append() {
  size_t need = (size_t)(g_menu->count + 1) * sizeof(CtlMenuItem);
  if (need > g_menu->capacityBytes) {
    size_t cap = g_menu->capacityBytes;
    while (cap < need) cap += kGrowBytes;
    void* grown = std::realloc(g_menu->items, cap);
    if (!grown) return nullptr;
    g_menu->items = static_cast<CtlMenuItem*>(grown);
    g_menu->capacityBytes = cap;
  }
  return &g_menu->items[g_menu->count++];
}

// EndDialog marks the dialog for closing; it goes away once its own modal loop gets control again.
void EndOpenMenu() {
  HWND open = CV2CTL_GetPopup(CTLPOP_MENU);
  if (open) EndDialog(open, 0);
}

int32_t MeasureItem(HWND owner, const CtlMenuItem* it) {
  if (it->picture) {
    BITMAP bm;
    // A picture that cannot be queried takes no width.
    return GetObjectA(it->picture, sizeof bm, &bm) ? bm.bmWidth : 0;
  }
  if (!it->text[0]) return 100;
  int w = 0, h = 0;
  SCR_TextBlockExtent(owner, it->font, it->text, &w, &h);
  // The 70 leaves room for the icon and margins: text 50 wide gives 120, text 20 wide gives the
  // minimum of 100.
  return w + 70 > 100 ? w + 70 : 100;
}

void FillRectWith(HDC dc, int brush, int pen, int l, int t, int r, int b) {
  HGDIOBJ oldPen = SelectObject(dc, CV2CTL_Pen(pen));
  HGDIOBJ oldBrush = SelectObject(dc, CV2CTL_Brush(brush));
  Rectangle(dc, l, t, r, b);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

// LineTo leaves out its end pixel, so the last point given is not drawn.
void Polyline3(HDC dc, int pen, int x1, int y1, int x2, int y2, int x3, int y3) {
  HGDIOBJ old = SelectObject(dc, CV2CTL_Pen(pen));
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  LineTo(dc, x3, y3);
  SelectObject(dc, old);
}

bool HasControlChar(const char* s) {
  // The cast keeps characters above 0x7F from turning negative and passing as control characters.
  for (; *s; s++)
    if ((unsigned char)*s < 0x20) return true;
  return false;
}

void DrawItem(HDC dc, const CtlMenuItem* it) {
  int l = it->x, t = it->y, r = it->x + it->width, b = it->y + it->height;
  if (it->picture) GDI_DrawBitmap(dc, l, t, it->picture);
  HGDIOBJ oldFont = SelectObject(dc, it->font ? it->font : CV2CTL_Font(9));
  if (it->flags & CMENU_TITLE) {
    FillRectWith(dc, 0, 0, l, t, r, b);
    SetTextColor(dc, CV2CTL_Color(15));
    RECT tr = {l + 3, t, r, b};
    DrawTextA(dc, it->text, -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  } else {
    if (!(it->flags & CMENU_INERT)) {
      // Exit wins over checked, so a checked exit item keeps the exit colour.
      int brush = (it->flags & CMENU_EXIT) ? 8 : (it->state & CMENU_CHECKED) ? 5 : 14;
      FillRectWith(dc, brush, 0, l, t, r, b);
      // A light line along the left and top and a darker one inside the bottom and right make the
      // box look raised.
      Polyline3(dc, 15, l, b - 1, l, t, r - 1, t);
      Polyline3(dc, 11, l + 1, b - 2, r - 2, b - 2, r - 2, t + 1);
    }
    SetTextColor(dc, CV2CTL_Color((it->state & CMENU_CHECKED) ? 15 : 0));
    RECT tr = {l + 50, t + 3, r - 4, b - 5};
    // This text is drawn without DT_SINGLELINE, so line breaks in it take effect.
    if (HasControlChar(it->text)) {
      DrawTextA(dc, it->text, -1, &tr, DT_RIGHT);
    } else if (it->flags & CMENU_EXIT) {
      RECT er = {l + 14, t + 3, r - 4, b - 5};
      DrawTextA(dc, it->text, -1, &er, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    } else {
      DrawTextA(dc, it->text, -1, &tr, DT_SINGLELINE | DT_VCENTER);
    }
  }
  if (it->icon) {
    // Centres the 32-pixel icon by height: a 40-pixel item gives an inset of 4, a 22-pixel title
    // gives 0. The same inset is used from the left.
    int d = it->height > 32 ? (it->height - 32) / 2 : 0;
    DrawIconEx(dc, l + d, t + d, it->icon, 32, 32, 0, nullptr, DI_NORMAL);
  }
  if (it->label2[0]) {
    HGDIOBJ f = SelectObject(dc, it->label2Font ? it->label2Font : CV2CTL_Font(9));
    SetTextColor(dc, it->label2Colour);
    // The second label's rectangle is relative to the item's corner, and its colour is a plain
    // COLORREF, not a palette index.
    RECT lr = {l + it->label2X, t + it->label2Y, l + it->label2X + it->label2W,
               t + it->label2Y + it->label2H};
    DrawTextA(dc, it->label2, -1, &lr, DT_SINGLELINE | DT_VCENTER);
    SelectObject(dc, f);
  }
  SelectObject(dc, oldFont);
  // Comes last so that it acts on everything already drawn for the item.
  if (it->state & CMENU_DISABLED) GDI_HighlightRect(dc, l, t, r - 1, b - 1);
}

void ClickAnimation(HWND dialog, const CtlMenuItem* it) {
  HDC dc = GetDC(dialog);
  if (!dc) return;
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, CV2CTL_Pen(0));
  int l = it->x, t = it->y, r = it->x + it->width - 1, b = it->y + it->height - 1;
  // Each step shrinks the frame by two pixels a side; an item 40 high and wider than that takes
  // ten steps. The thread sleeps between them, so no messages are handled meanwhile.
  while (r > l && b > t) {
    Rectangle(dc, l, t, r, b);
    Rectangle(dc, l + 1, t + 1, r - 1, b - 1);
    // GDI batches drawing calls; without the flush, steps could appear together.
    GdiFlush();
    Sleep(1);
    l += 2;
    t += 2;
    r -= 2;
    b -= 2;
  }
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  ReleaseDC(dialog, dc);
}

const CtlMenuItem* HitTest(int x, int y) {
  if (!Valid()) return nullptr;
  for (int i = 0; i < g_menu->count; i++) {
    const CtlMenuItem* it = &g_menu->items[i];
    // The left and top edge pixels do not count as a hit. Items not laid out yet have no size and
    // cannot be hit.
    if (x > it->x && x < it->x + it->width && y > it->y && y < it->y + it->height) return it;
  }
  return nullptr;
}

}  // namespace

void CMENU_Reset() {
  EndOpenMenu();
  if (!g_menu) {
    g_menu = new (std::nothrow) MenuObject{};
    if (!g_menu) return;
    // A failure here leaves g_menu null, so the calls that test Valid then do nothing.
    g_menu->items = static_cast<CtlMenuItem*>(std::calloc(1, kGrowBytes));
    if (!g_menu->items) {
      delete g_menu;
      g_menu = nullptr;
      return;
    }
    g_menu->capacityBytes = kGrowBytes;
    g_menu->magic = kMagic;
  }
  // Later resets keep the storage and just forget the items.
  if (Valid()) g_menu->count = 0;
}

int CMENU_AddItem(int32_t flags, int32_t id, const char* text, HICON icon, int32_t column) {
  if (!Valid()) return 0;
  CtlMenuItem* it = Append();
  if (!it) return 0;
  // The slot may hold an item from before a reset. Zeroing also supplies the text's terminator and
  // leaves picture, second label and state unset.
  std::memset(it, 0, sizeof *it);
  if (text) {
    size_t n = std::strlen(text);
    // Longer text is cut to 127 characters.
    if (n > sizeof it->text - 1) n = sizeof it->text - 1;
    std::memcpy(it->text, text, n);
  }
  it->font = CV2CTL_Font((flags & CMENU_TITLE) ? 7 : 9);
  // The handle is stored as given, and this code does not destroy it.
  it->icon = icon;
  it->id = id;
  it->column = column;
  it->flags = flags;
  return 1;
}

int CMENU_CheckItem(int32_t id) {
  if (!Valid()) return 0;
  // The first item with the id is marked; later duplicates are left alone.
  for (int i = 0; i < g_menu->count; i++)
    if (g_menu->items[i].id == id) {
      g_menu->items[i].state |= CMENU_CHECKED;
      return 1;
    }
  return 0;
}

int CMENU_Show(HWND owner, int x, int y) {
  if (!Valid() || CV2CTL_GetPopup(CTLPOP_MENU) || g_menu->count <= 0) return -1;
  int n = g_menu->count;
  // The layout runs on its own array; the results are copied back below, before the dialog starts.
  CmenuLayoutItem* lay = static_cast<CmenuLayoutItem*>(std::calloc((size_t)n, sizeof *lay));
  if (!lay) return -1;
  for (int i = 0; i < n; i++) {
    const CtlMenuItem* it = &g_menu->items[i];
    lay[i].flags = it->flags;
    lay[i].column = it->column;
    lay[i].width = MeasureItem(owner, it);
    BITMAP bm;
    if (it->picture && GetObjectA(it->picture, sizeof bm, &bm)) {
      lay[i].picW = bm.bmWidth;
      lay[i].picH = bm.bmHeight;
    }
  }
  ShowContext ctx{};
  CMENU_LayoutItems(lay, n, &ctx.w, &ctx.h);
  // The window's shape is the union of the item and shadow rectangles, so gaps between items are
  // not part of the window. Without a region it stays a plain rectangle.
  ctx.region = CreateRectRgn(0, 0, 0, 0);
  for (int i = 0; i < n; i++) {
    CtlMenuItem* it = &g_menu->items[i];
    it->x = lay[i].x;
    it->y = lay[i].y;
    it->width = lay[i].w;
    it->height = lay[i].h;
    if (ctx.region) {
      HRGN a = CreateRectRgn(it->x, it->y, it->x + it->width, it->y + it->height);
      // The shadow starts 11 pixels in and ends 10 past the item: an item of 100 x 40 at 0,0 has
      // its shadow from 11,11 to 110,50.
      HRGN s = CreateRectRgn(it->x + 11, it->y + 11, it->x + it->width + 10,
                             it->y + it->height + 10);
      if (a) CombineRgn(ctx.region, ctx.region, a, RGN_OR);
      if (s) CombineRgn(ctx.region, ctx.region, s, RGN_OR);
      if (a) DeleteObject(a);
      if (s) DeleteObject(s);
    }
  }
  std::free(lay);
  ctx.x = x;
  ctx.y = y;
  // The zeroed block after the header reads as no menu, default class, empty title and no
  // controls.
  ctx.tmpl = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 1024);
  if (!ctx.tmpl) {
    if (ctx.region) DeleteObject(ctx.region);
    return -1;
  }
  DLGTEMPLATE* dt = static_cast<DLGTEMPLATE*>(GlobalLock(ctx.tmpl));
  dt->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
  // Returns after the dialog has ended. From here on g_menu is not touched, so the list may have
  // been freed meanwhile.
  INT_PTR r = DialogBoxIndirectParamA(CV2CTL_Instance(), dt, owner, CMENU_DlgProc,
                                      reinterpret_cast<LPARAM>(&ctx));
  // The dialog frees the template and gives the region to its window; when it never ran,
  // they are released here.
  if (ctx.tmpl) {
    GlobalUnlock(ctx.tmpl);
    GlobalFree(ctx.tmpl);
  }
  if (ctx.region) DeleteObject(ctx.region);
  // A dialog that could not be created, like a negative id, comes back as 0.
  int result = r > 0 ? (int)r : 0;
  // Posted rather than sent, so the owner handles it after this call has returned to its message
  // loop.
  if (result != 0 && owner) PostMessageA(owner, WM_COMMAND, (WPARAM)(uint32_t)result, 0);
  return result;
}

void CMENU_Free() {
  EndOpenMenu();
  if (!g_menu) return;
  std::free(g_menu->items);
  g_menu->magic = 0;
  delete g_menu;
  g_menu = nullptr;
}

int CMENU_ItemCount() { return Valid() ? g_menu->count : 0; }
const CtlMenuItem* CMENU_Item(int index) {
  // The pointer holds until the list next grows or is freed.
  return Valid() && index >= 0 && index < g_menu->count ? &g_menu->items[index] : nullptr;
}

INT_PTR CALLBACK CMENU_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for messages that arrive before WM_INITDIALOG, so the other cases test it.
  ShowContext* ctx = reinterpret_cast<ShowContext*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      ctx = reinterpret_cast<ShowContext*>(lParam);
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      CV2CTL_SetPopup(CTLPOP_MENU, dialog);
      // Kept hidden while it gets its size and its corrected position, so it does not appear at
      // the wrong place first.
      SetWindowPos(dialog, HWND_TOP, ctx->x, ctx->y, ctx->w, ctx->h, SWP_HIDEWINDOW);
      InvalidateRect(dialog, nullptr, TRUE);
      GDI_KeepInWorkArea(dialog);
      // After success the system owns the region; clearing the field stops CMENU_Show from
      // deleting it.
      if (ctx->region && SetWindowRgn(dialog, ctx->region, TRUE)) ctx->region = nullptr;
      SetFocus(dialog);
      // FALSE because the focus was set by hand.
      return FALSE;
    }
    case WM_ERASEBKGND: {
      // What stays visible of this fill around the items is the drop shadow.
      if (ctx) FillRectWith(reinterpret_cast<HDC>(wParam), 0, 0, 0, 0, ctx->w, ctx->h);
      // A dialog procedure returns a message's value through this slot; 1 says the background is
      // erased.
      SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 1);
      return TRUE;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(dialog, &ps);
      SetBkMode(dc, TRANSPARENT);
      if (Valid())
        for (int i = 0; i < g_menu->count; i++) DrawItem(dc, &g_menu->items[i]);
      EndPaint(dialog, &ps);
      return TRUE;
    }
    case WM_LBUTTONDOWN: {
      // The casts keep the sign of coordinates left of or above the window.
      const CtlMenuItem* it = HitTest((short)LOWORD(lParam), (short)HIWORD(lParam));
      if (!it || (it->state & CMENU_DISABLED) || (it->flags & CMENU_INERT)) return TRUE;
      // Stored before closing: losing the focus ends the dialog a second time with ctx->result,
      // which must then be the chosen id.
      if (ctx) ctx->result = it->id;
      ClickAnimation(dialog, it);
      EndDialog(dialog, ctx ? ctx->result : 0);
      return TRUE;
    }
    case WM_COMMAND:
      // Enter and Escape arrive here as IDOK and IDCANCEL from the dialog manager.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        if (ctx) ctx->result = 0;
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    // Any of these dismisses the menu; the result is 0 unless a click has already stored an id.
    case WM_KILLFOCUS:
    case WM_CLOSE:
    case WM_CANCELMODE:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_SYSCOMMAND:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      EndDialog(dialog, ctx ? ctx->result : 0);
      return TRUE;
    case WM_DESTROY:
      SetWindowRgn(dialog, nullptr, FALSE);
      // Clearing the field keeps CMENU_Show from freeing the template again.
      if (ctx && ctx->tmpl) {
        GlobalUnlock(ctx->tmpl);
        GlobalFree(ctx->tmpl);
        ctx->tmpl = nullptr;
      }
      if (CV2CTL_GetPopup(CTLPOP_MENU) == dialog) CV2CTL_SetPopup(CTLPOP_MENU, nullptr);
      return FALSE;
    default:
      return FALSE;
  }
}
