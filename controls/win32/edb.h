// The popup edit box (a one-line edit field shown modally over a rectangle, Enter accepts,
// Escape, a click elsewhere or a system key cancel) and window dragging (a borderless window
// moved by a drag in its client area, and a rubber rectangle dragged inside one window).
#pragma once
#include <windows.h>

#include <cstdint>

struct CtlEditRequest {
  int32_t x, y, width, height;  // the edit field's screen rectangle
  int32_t accepted;
  int32_t style;  // CtlStyleWord: text colour bits 0-3, background bits 4-7
  int32_t wide;   // 1: the text is UTF-16
  const void* initialText;
  uint8_t result[2048];  // 1,023 characters and the terminator
  uint16_t fontIndex;
  HWND edit;
};

// Returns a heap copy of the accepted text (8-bit, or UTF-16 when wide = 1; free() it), or
// NULL when cancelled or out of memory. An edit box already open is closed first.
void* EDB_EditText(HWND parent, int x, int y, int width, int height, const void* text, int wide);
INT_PTR CALLBACK EDB_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK EDB_EditSubclassProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);

enum { DRAG_NO_OUTLINE = 1, DRAG_LIVE_MOVE = 2 };

struct CtlDragState {
  HWND window;   // set by the owner before the first use
  int32_t active;
  int32_t outlineDrawn;
  int32_t lastX, lastY;  // pointer, screen
  int32_t grabX, grabY;  // pointer minus the window's top-left at the press
  int32_t left, top, width, height;
  HWND previousCapture;
  int32_t flags;  // DRAG_NO_OUTLINE, DRAG_LIVE_MOVE
};

struct CtlRectDragState {
  HWND window;
  int32_t active;
  int32_t outlineDrawn;
  int32_t left, top;  // current, client coordinates
  int32_t grabX, grabY;
  int32_t finalLeft, finalTop;
  int32_t width, height;
  int32_t minX, minY, maxX, maxY;
};

// Called by the dragged window from its button-down, mouse-move and button-up handlers with
// its own client coordinates.
void DRAG_Begin(CtlDragState* s, int x, int y);
void DRAG_Move(CtlDragState* s, int x, int y);
void DRAG_End(CtlDragState* s, int x, int y);
void DRAG_RectMove(CtlRectDragState* s, int x, int y);
void DRAG_RectEnd(CtlRectDragState* s);
