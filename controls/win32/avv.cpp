// The floating value box: one small always-on-top box per process that shows the value of the
// knob or slider being moved and hides itself about two seconds after the gesture ends.
#include <cstdio>
#include <cstring>
#include <new>

#include "controls/layout.h"
#include "controls/win32/cv2ctl.h"

namespace {

constexpr UINT_PTR kTimerId = 107;

// One per box, allocated in WM_CREATE, kept in window slot 0 and deleted in WM_DESTROY.
struct AvvState {
  HWND parent;  // window whose control last placed the box
  HWND window;
  char text[256];
  int32_t lastX, lastY;
  UINT_PTR timer;
  AvvTimerState timing;  // hidden, hide-armed, ticks since the last show
};

// Gives null for a missing box and for a window outside its WM_CREATE to WM_DESTROY life, so
// callers test the result.
AvvState* State(HWND window) {
  return window ? reinterpret_cast<AvvState*>(GetWindowLongPtrA(window, 0)) : nullptr;
}

// The pen, brush and font belong to the library's shared tables, so the old objects are selected
// back before the DC is released.
void Paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT rc;
  GetClientRect(window, &rc);
  HGDIOBJ oldPen = SelectObject(dc, CV2CTL_Pen(14));
  HGDIOBJ oldBrush = SelectObject(dc, CV2CTL_Brush(14));
  Rectangle(dc, rc.left, rc.top, rc.right, rc.bottom);
  AvvState* st = State(window);
  if (st) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    HGDIOBJ oldFont = SelectObject(dc, CV2CTL_Font(7));
    TextOutA(dc, 3, 1, st->text, (int)std::strlen(st->text));
    SelectObject(dc, oldFont);
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  EndPaint(window, &ps);
}

// UpdateWindow paints at once instead of waiting for an empty message queue, which keeps the text
// in step with a drag.
void Repaint(HWND window) {
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
}

}  // namespace

LRESULT CALLBACK AVV_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  AvvState* st = State(window);
  switch (message) {
    case WM_NCCREATE:
      // Until WM_CREATE stores the state, State must read null here.
      SetWindowLongPtrA(window, 0, 0);
      break;
    case WM_CREATE: {
      st = new (std::nothrow) AvvState;
      if (!st) return -1;
      std::memset(st, 0, sizeof *st);
      st->window = window;
      st->timing.hidden = 1;
      st->lastX = -1;
      st->lastY = -1;
      st->timer = SetTimer(window, kTimerId, 100, nullptr);
      // The slot is still 0 at this point, so no later message can find the deleted state.
      if (!st->timer) {
        delete st;
        return -1;
      }
      SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(st));
      return 0;
    }
    case WM_TIMER:
      // The timer runs for the whole life of the box; at 100 ms a tick, the hide comes just over
      // two seconds after the last show.
      if (st && wParam == kTimerId && AVV_TimerTick(&st->timing)) ShowWindow(window, SW_HIDE);
      return 0;
    case WM_PAINT:
      Paint(window);
      return 0;
    // Paint covers the whole client area, so erasing first would only add flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      if (st) {
        KillTimer(window, kTimerId);
        // Cleared before the delete because messages still follow WM_DESTROY.
        SetWindowLongPtrA(window, 0, 0);
        delete st;
      }
      if (CV2CTL_GetPopup(CTLPOP_VALUEBOX) == window) CV2CTL_SetPopup(CTLPOP_VALUEBOX, nullptr);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void AVV_ShowText(HWND parent, int x, int y, const char* text) {
  HWND box = CV2CTL_GetPopup(CTLPOP_VALUEBOX);
  AvvState* st = State(box);
  if (!st) return;
  // Each show restarts the countdown and disarms it; AVV_ArmHide must be called again before the
  // box can hide.
  st->timing.ticks = 0;
  st->timing.hideArmed = 0;
  std::snprintf(st->text, sizeof st->text, "%s", text ? text : "");
  SetWindowTextA(box, st->text);
  // Remembered so the focus can be handed back if showing the box moves it.
  HWND focus = GetFocus();
  POINT pt = {x, y};
  if (parent) ClientToScreen(parent, &pt);
  bool moved = false;
  // Skips the window move while the box stays put. One of the three branches below repaints, so
  // each call paints the new text once: after a move, after unhiding in place, or as a plain text
  // change.
  if (pt.x != st->lastX || pt.y != st->lastY || parent != st->parent) {
    SetWindowPos(box, HWND_TOPMOST, pt.x, pt.y, 0, 0,
                 SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOACTIVATE);
    st->lastX = pt.x;
    st->lastY = pt.y;
    Repaint(box);
    st->timing.hidden = 0;
    if (focus && GetFocus() != focus) SetFocus(focus);
    moved = true;
  }
  if (st->timing.hidden) {
    ShowWindow(box, SW_SHOWNOACTIVATE);
    Repaint(box);
    st->timing.hidden = 0;
    if (focus && GetFocus() != focus) SetFocus(focus);
  } else if (!moved) {
    Repaint(box);
  }
  st->parent = parent;
}

void AVV_ArmHide() {
  AvvState* st = State(CV2CTL_GetPopup(CTLPOP_VALUEBOX));
  if (!st || st->timing.hidden) return;
  // ticks is left alone, so the wait counts from the last AVV_ShowText and not from this call.
  st->timing.hideArmed = 1;
}

// Changes the text of a visible box without restarting its countdown; a hidden box stays hidden.
void AVV_UpdateText(const char* text) {
  HWND box = CV2CTL_GetPopup(CTLPOP_VALUEBOX);
  AvvState* st = State(box);
  if (!st || st->timing.hidden || !text) return;
  std::snprintf(st->text, sizeof st->text, "%s", text);
  SetWindowTextA(box, st->text);
  Repaint(box);
}
