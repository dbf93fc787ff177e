/*
 * Shows a one-line text box as a modal dialog and returns the accepted text, and draws XOR
 * outlines while a window or a rectangle is dragged. For the text box, one heap request travels
 * from EDB_EditText through the dialog's user data to the dialog procedure, which writes the text
 * and the accepted flag into it. The edit's subclass turns Enter and Escape into messages to that
 * dialog. The drag routines keep their progress in a state struct owned by the caller, and a drag
 * runs as begin, moves, end.
 */
#include "controls/win32/edb.h"

#include <cstdlib>
#include <cstring>

#include "controls/layout.h"
#include "controls/win32/cv2ctl.h"
#include "controls/win32/gdi.h"

namespace {

// Tells the edit's focus notifications apart in WM_COMMAND, so it must differ from IDOK (1) and
// IDCANCEL (2).
constexpr int kEditId = 10;
constexpr int kResultChars = 1024;  // including the terminator

// Null until WM_INITDIALOG has stored the pointer; messages arriving earlier must cope with that.
CtlEditRequest* Request(HWND dialog) {
  return reinterpret_cast<CtlEditRequest*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// Ends the modal loop without touching the accepted flag, so every path except IDOK discards the
// text. The popup entry is cleared only if it still names this dialog, which protects a newer box
// that has registered meanwhile.
void Finish(HWND dialog) {
  if (CV2CTL_GetPopup(CTLPOP_EDIT) == dialog) CV2CTL_SetPopup(CTLPOP_EDIT, nullptr);
  EndDialog(dialog, 0);
}

}  // namespace

// Blocks until the box closes. Returns a heap copy the caller must free, or null on cancel, on
// failed allocation or if the dialog could not be created. An accepted empty text gives an empty
// string, not null.
void* EDB_EditText(HWND parent, int x, int y, int width, int height, const void* text, int wide) {
  HWND open = CV2CTL_GetPopup(CTLPOP_EDIT);
  if (open) SendMessageA(open, WM_CLOSE, 0, 0);
  CtlEditRequest* req = static_cast<CtlEditRequest*>(std::calloc(1, sizeof(CtlEditRequest)));
  if (!req) return nullptr;
  req->x = x;
  req->y = y;
  req->width = width;
  req->height = height;
  req->style = 0x7E0;
  req->fontIndex = 7;
  req->wide = wide == 1 ? 1 : 0;
  // The pointer is borrowed, not copied; it need only live until this call returns.
  req->initialText = text;
  // Zeroed memory matters: the words after DLGTEMPLATE then mean no menu, the standard dialog
  // class and an empty title, with no controls. The edit is created in WM_INITDIALOG instead.
  HGLOBAL tmpl = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 1024);
  if (!tmpl) {
    std::free(req);
    return nullptr;
  }
  DLGTEMPLATE* dt = static_cast<DLGTEMPLATE*>(GlobalLock(tmpl));
  dt->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_BORDER | DS_MODALFRAME | DS_NOIDLEMSG;
  DialogBoxIndirectParamA(CV2CTL_Instance(), dt, parent, EDB_DlgProc,
                          reinterpret_cast<LPARAM>(req));
  GlobalUnlock(tmpl);
  GlobalFree(tmpl);
  void* copy = nullptr;
  if (req->accepted) {
    size_t bytes;
    if (req->wide) {
      const char16_t* w = reinterpret_cast<const char16_t*>(req->result);
      size_t n = 0;
      while (n < kResultChars - 1 && w[n]) n++;
      // Counts bytes including the two-byte terminator: "abc" has n = 3 and copies 8 bytes.
      bytes = 2 * (n + 1);
    } else {
      bytes = strnlen(reinterpret_cast<const char*>(req->result), kResultChars - 1) + 1;
    }
    copy = std::calloc(1, bytes + 1);
    if (copy) std::memcpy(copy, req->result, bytes);
  }
  std::free(req);
  return copy;
}

// Both properties are read before anything else, so the base procedure is still known for the
// final call after WM_NCDESTROY has removed them.
LRESULT CALLBACK EDB_EditSubclassProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC base = reinterpret_cast<WNDPROC>(GetPropA(edit, "CV2CTL_EditProc"));
  bool wide = GetPropA(edit, "CV2CTL_EditW") != nullptr;
  auto callBase = [&](UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (!base) return wide ? DefWindowProcW(edit, m, w, l) : DefWindowProcA(edit, m, w, l);
    return wide ? CallWindowProcW(base, edit, m, w, l) : CallWindowProcA(base, edit, m, w, l);
  };
  if ((message == WM_KEYDOWN || message == WM_KEYUP) &&
      (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    HWND dialog = GetParent(edit);
    if (message == WM_KEYDOWN) {
      // Posted rather than sent, so this key handler returns before the dialog begins to close.
      // Key-up is swallowed too.
      if (wParam == VK_RETURN) PostMessageA(dialog, WM_COMMAND, IDOK, 0);
      else PostMessageA(dialog, WM_CLOSE, 0, 0);
    }
    return 1;
  }
  // Enter and Escape come to the edit itself rather than to the dialog manager.
  if (message == WM_GETDLGCODE) return DLGC_WANTALLKEYS | callBase(message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    RemovePropA(edit, "CV2CTL_EditProc");
    RemovePropA(edit, "CV2CTL_EditW");
    if (base) {
      if (wide) SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(base));
      else SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(base));
    }
  }
  return callBase(message, wParam, lParam);
}

INT_PTR CALLBACK EDB_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  CtlEditRequest* req = Request(dialog);
  switch (message) {
    case WM_INITDIALOG: {
      req = reinterpret_cast<CtlEditRequest*>(lParam);
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      CV2CTL_SetPopup(CTLPOP_EDIT, dialog);
      int border = 0;
      SCR_GetFrameMetrics(&border, nullptr, nullptr);
      HINSTANCE inst = CV2CTL_Instance();
      if (req->wide)
        req->edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"edit", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP |
                                    ES_AUTOHSCROLL, 0, 0, req->width, req->height, dialog,
                                    reinterpret_cast<HMENU>((INT_PTR)kEditId), inst, nullptr);
      else
        req->edit = CreateWindowExA(WS_EX_CLIENTEDGE, "edit", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP |
                                    ES_AUTOHSCROLL, 0, 0, req->width, req->height, dialog,
                                    reinterpret_cast<HMENU>((INT_PTR)kEditId), inst, nullptr);
      if (req->edit) {
        LONG_PTR proc = reinterpret_cast<LONG_PTR>(EDB_EditSubclassProc);
        LONG_PTR base = req->wide ? SetWindowLongPtrW(req->edit, GWLP_WNDPROC, proc)
                                  : SetWindowLongPtrA(req->edit, GWLP_WNDPROC, proc);
        SetPropA(req->edit, "CV2CTL_EditProc", reinterpret_cast<HANDLE>(base));
        if (req->wide) SetPropA(req->edit, "CV2CTL_EditW", reinterpret_cast<HANDLE>(1));
        SendMessageA(req->edit, WM_SETFONT, reinterpret_cast<WPARAM>(CV2CTL_Font(req->fontIndex)),
                     TRUE);
        SendMessageA(req->edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(2, 2));
        // This limits typing only; a longer initial text is still set whole and is cut to 1023
        // characters when read back.
        SendMessageA(req->edit, EM_LIMITTEXT, kResultChars - 1, 0);
        if (req->initialText) {
          if (req->wide)
            CallWindowProcW(reinterpret_cast<WNDPROC>(base), req->edit, WM_SETTEXT, 0,
                            reinterpret_cast<LPARAM>(req->initialText));
          else
            SetWindowTextA(req->edit, static_cast<const char*>(req->initialText));
        }
        // Selects everything, so the first typed character replaces the initial text.
        SendMessageA(req->edit, EM_SETSEL, 0, -1);
      }
      // The template had zero size; the real one is the edit plus a frame on both sides, e.g.
      // width 100 with border 3 gives 106.
      SetWindowPos(dialog, HWND_TOP, req->x, req->y, req->width + 2 * border,
                   req->height + 2 * border, SWP_SHOWWINDOW);
      if (req->edit) SetFocus(req->edit);
      // FALSE stops the dialog manager from moving the focus set just above.
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK && req) {
        std::memset(req->result, 0, sizeof req->result);
        if (req->edit) {
          if (req->wide)
            GetWindowTextW(req->edit, reinterpret_cast<wchar_t*>(req->result), kResultChars);
          else
            GetWindowTextA(req->edit, reinterpret_cast<char*>(req->result), kResultChars);
        }
        req->accepted = 1;
        Finish(dialog);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        Finish(dialog);
        return TRUE;
      }
      if (LOWORD(wParam) == kEditId && HIWORD(wParam) == EN_KILLFOCUS) {
        // While the edit is told it loses the focus, the focus has not moved yet: only the
        // dialog itself taking it keeps the box open.
        if (GetFocus() != dialog) Finish(dialog);
        return TRUE;
      }
      return FALSE;
    // Focus passing from the dialog to its own edit stays inside the box; going to another window
    // cancels it.
    case WM_KILLFOCUS: {
      HWND to = reinterpret_cast<HWND>(wParam);
      if (to != dialog && (!req || to != req->edit)) Finish(dialog);
      return TRUE;
    }
    case WM_CLOSE:
    case WM_CANCELMODE:
    case WM_SYSKEYDOWN:
    case WM_SYSCOMMAND:
      Finish(dialog);
      return TRUE;
    // The style holds two palette indexes: 0x7E0 gives text colour 0 from the low four bits and
    // background 14 from the next four. The brush is returned directly, as this message allows for
    // dialog procedures.
    case WM_CTLCOLOREDIT:
      if (req) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, CV2CTL_Color(req->style & 0xF));
        SetBkColor(dc, CV2CTL_Color((req->style >> 4) & 0xF));
        return reinterpret_cast<INT_PTR>(CV2CTL_Brush((req->style >> 4) & 0xF));
      }
      return FALSE;
    // Covers destruction that did not pass through Finish.
    case WM_DESTROY:
      if (CV2CTL_GetPopup(CTLPOP_EDIT) == dialog) CV2CTL_SetPopup(CTLPOP_EDIT, nullptr);
      return FALSE;
    default:
      return FALSE;
  }
}

// ---- window dragging ----

namespace {

// Draws the window frame with a cross through the grab point, in screen coordinates. XOR makes a
// second identical call erase the first, so the same point must be passed. With grabX 10 and px
// 110, the left edge is 100.
void XorOutline(const CtlDragState* s, int px, int py) {
  HDC dc = GetDC(nullptr);
  if (!dc) return;
  HGDIOBJ oldPen = SelectObject(dc, CV2CTL_XorPen());
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  int oldRop = SetROP2(dc, R2_XORPEN);
  int l = px - s->grabX, t = py - s->grabY;
  Rectangle(dc, l, t, l + s->width, t + s->height);
  MoveToEx(dc, l, py, nullptr);
  LineTo(dc, l + s->width, py);
  MoveToEx(dc, px, t, nullptr);
  LineTo(dc, px, t + s->height);
  SetROP2(dc, oldRop);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  ReleaseDC(nullptr, dc);
}

// Screen coordinates stay comparable between moves even when the dragged window itself has moved,
// which client coordinates would not.
POINT ToScreen(HWND window, int x, int y) {
  POINT pt = {x, y};
  ClientToScreen(window, &pt);
  return pt;
}

// Draws from the stored rectangle in client coordinates, so erasing must happen before left or top
// change.
void XorRect(const CtlRectDragState* s) {
  HDC dc = GetDC(s->window);
  if (!dc) return;
  HGDIOBJ oldPen = SelectObject(dc, CV2CTL_XorPen());
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  int oldRop = SetROP2(dc, R2_XORPEN);
  Rectangle(dc, s->left, s->top, s->left + s->width, s->top + s->height);
  SetROP2(dc, oldRop);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  ReleaseDC(s->window, dc);
}

}  // namespace

// The caller sets window and flags first. The grab offset is the cursor's distance from the
// window's corner and stays fixed for the whole drag.
void DRAG_Begin(CtlDragState* s, int x, int y) {
  if (!s || !s->window) return;
  POINT pt = ToScreen(s->window, x, y);
  RECT wr;
  GetWindowRect(s->window, &wr);
  s->lastX = pt.x;
  s->lastY = pt.y;
  s->left = wr.left;
  s->top = wr.top;
  s->width = wr.right - wr.left + 1;
  s->height = wr.bottom - wr.top + 1;
  s->grabX = pt.x - wr.left;
  s->grabY = pt.y - wr.top;
  s->active = 1;
  s->outlineDrawn = 0;
  // Must be read before SetCapture, or it would name the dragged window; DRAG_End gives the
  // capture back to it.
  s->previousCapture = GetCapture();
  SetCapture(s->window);
}

void DRAG_Move(CtlDragState* s, int x, int y) {
  if (!s || !s->active) return;
  POINT pt = ToScreen(s->window, x, y);
  if (!(s->flags & DRAG_NO_OUTLINE)) {
    if (s->outlineDrawn) XorOutline(s, s->lastX, s->lastY);
    XorOutline(s, pt.x, pt.y);
  }
  if ((s->flags & DRAG_LIVE_MOVE) && (pt.x != s->lastX || pt.y != s->lastY))
    SetWindowPos(s->window, HWND_TOP, s->lastX - s->grabX, s->lastY - s->grabY, 0, 0,
                 SWP_SHOWWINDOW | SWP_NOSIZE);
  // Set even when outlines are switched off, which is why DRAG_End tests the flag again before
  // erasing.
  s->outlineDrawn = 1;
  s->lastX = pt.x;
  s->lastY = pt.y;
}

void DRAG_End(CtlDragState* s, int x, int y) {
  if (!s || !s->active) return;
  // Erased before the window moves, since XOR over repainted pixels would leave traces.
  if (s->outlineDrawn && !(s->flags & DRAG_NO_OUTLINE)) XorOutline(s, s->lastX, s->lastY);
  s->outlineDrawn = 0;
  ReleaseCapture();
  s->active = 0;
  // The drop position comes from the last recorded point. Without a move it equals the start:
  // point 110 less grab 10 is the old left edge 100.
  s->left = s->lastX - s->grabX;
  s->top = s->lastY - s->grabY;
  SetWindowPos(s->window, HWND_TOP, s->left, s->top, 0, 0,
               SWP_SHOWWINDOW | SWP_NOSIZE);
  if (s->previousCapture) SetCapture(s->previousCapture);
}

// Expects active, the grab offsets, size and limits to be filled in already. The old outline goes
// first because the next two lines overwrite the position it was drawn from.
void DRAG_RectMove(CtlRectDragState* s, int x, int y) {
  if (!s || !s->active) return;
  if (s->outlineDrawn) XorRect(s);
  s->left = DRAG_ClampEdge(x, s->grabX, s->width, s->minX, s->maxX);
  s->top = DRAG_ClampEdge(y, s->grabY, s->height, s->minY, s->maxY);
  XorRect(s);
  s->outlineDrawn = 1;
}

void DRAG_RectEnd(CtlRectDragState* s) {
  if (!s || !s->active) return;
  if (s->outlineDrawn) XorRect(s);
  s->outlineDrawn = 0;
  ReleaseCapture();
  s->active = 0;
  // Publishes the last clamped position; without a move this is the rectangle's starting place.
  s->finalLeft = s->left;
  s->finalTop = s->top;
}
