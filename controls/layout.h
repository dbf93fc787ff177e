// Platform-neutral arithmetic of the control library's windows: placing a window inside a work
// area, the column layout of the popup menu, the hide timing of the floating value box and the
// bounds of a dragged rubber rectangle. The Win32 code feeds these with what the system says.
#pragma once
#include <cstdint>

struct CtlRect {
  int32_t left, top, right, bottom;
};

// Position that keeps a window (its rectangle as GetWindowRect gives it) inside the area;
// when the window is larger than the area its top-left corner wins.
void PLACE_KeepInArea(const CtlRect* area, const CtlRect* window, int32_t* x, int32_t* y);
// Position that centres the window in the area (halves toward minus infinity, never left of
// or above the area).
void PLACE_CenterInArea(const CtlRect* area, const CtlRect* window, int32_t* x, int32_t* y);

// Popup menu item flags.
enum { CMENU_INERT = 1, CMENU_EXIT = 2, CMENU_TITLE = 4 };

struct CmenuLayoutItem {
  int32_t flags;       // CMENU_INERT, CMENU_EXIT, CMENU_TITLE
  int32_t column;      // 0 first
  int32_t width;       // in: its own measured width (text + 70, at least 100; picture width)
  int32_t picW, picH;  // in: picture size, 0 without a picture
  int32_t x, y, w, h;  // out
};

// Height of an item by its flags: inert 16, title 22, others 40.
int32_t CMENU_ItemHeight(int32_t flags);
// Largest own width of the items of one column.
int32_t CMENU_ColumnWidth(const CmenuLayoutItem* items, int count, int32_t column);
// Lays the items out in columns in the order given; returns the window size (item area plus
// 10 pixels of shadow on the right and at the bottom). 0 items give 0 x 0.
void CMENU_LayoutItems(CmenuLayoutItem* items, int count, int32_t* windowW, int32_t* windowH);

// The floating value box's 100 ms timer: counts one tick and says whether the box must hide
// now (armed, more than 20 ticks since it was shown, visible).
struct AvvTimerState {
  int32_t hidden, hideArmed, ticks;
};
int AVV_TimerTick(AvvTimerState* s);

// Left (or top) of a dragged rectangle of the given extent grabbed at offset, kept inside
// minimum..maximum (the right or bottom edge stops at the maximum).
int32_t DRAG_ClampEdge(int32_t pointer, int32_t grab, int32_t extent, int32_t minimum,
                       int32_t maximum);
