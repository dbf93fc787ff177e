/*
 * Integer arithmetic for placing windows, arranging menu items and limiting drags, plus a tick
 * count that decides when to hide. Nothing is remembered between calls; results go to the caller's
 * variables and structures. The menu layout builds on the two helpers for column width and item
 * height.
 */
#include "controls/layout.h"

namespace {
// Rounds down for negative values too: -3 gives -2, where plain division gives -1.
int32_t FloorDiv2(int32_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }
}  // namespace

void PLACE_KeepInArea(const CtlRect* area, const CtlRect* window, int32_t* x, int32_t* y) {
  int32_t w = window->right - window->left + 1, h = window->bottom - window->top + 1;
  int32_t px = window->left, py = window->top;
  if (px + w > area->right) px = area->right - w;
  if (py + h > area->bottom) py = area->bottom - h;
  // Left and top are checked last, so a window larger than the area keeps its upper left corner
  // inside.
  if (px < area->left) px = area->left;
  if (py < area->top) py = area->top;
  *x = px;
  *y = py;
}

void PLACE_CenterInArea(const CtlRect* area, const CtlRect* window, int32_t* x, int32_t* y) {
  int32_t w = window->right - window->left + 1, h = window->bottom - window->top + 1;
  int32_t dx = FloorDiv2((area->right - area->left) - w);
  int32_t dy = FloorDiv2((area->bottom - area->top) - h);
  *x = area->left + (dx > 0 ? dx : 0);
  *y = area->top + (dy > 0 ? dy : 0);
}

int32_t CMENU_ItemHeight(int32_t flags) {
  if (flags & CMENU_INERT) return 16;
  if (flags & CMENU_TITLE) return 22;
  return 40;
}

int32_t CMENU_ColumnWidth(const CmenuLayoutItem* items, int count, int32_t column) {
  int32_t width = 0;
  for (int i = 0; i < count; i++)
    if (items[i].column == column && items[i].width > width) width = items[i].width;
  return width;
}

// Items must be sorted by rising column, since only a higher number starts a new one.
void CMENU_LayoutItems(CmenuLayoutItem* items, int count, int32_t* windowW, int32_t* windowH) {
  *windowW = 0;
  *windowH = 0;
  if (count <= 0) return;
  int32_t column = items[0].column;
  int32_t colX = 0, colW = CMENU_ColumnWidth(items, count, column), y = 0, tallest = 0;
  for (int i = 0; i < count; i++) {
    CmenuLayoutItem* it = &items[i];
    if (it->column > column) {
      if (y > tallest) tallest = y;
      colX += colW;
      y = 0;
      column = it->column;
      colW = CMENU_ColumnWidth(items, count, column);
    }
    it->x = colX;
    it->y = y;
    // A picture's own size replaces the column width and the standard height.
    if (it->picW > 0 && it->picH > 0) {
      it->w = it->picW;
      it->h = it->picH;
    } else {
      it->w = colW;
      it->h = CMENU_ItemHeight(it->flags);
    }
    y += it->h;
  }
  if (y > tallest) tallest = y;
  *windowW = colX + colW + 10;
  *windowH = tallest + 10;
}

// Returns 1 only on the tick that hides; from zero and armed, that is the 21st.
int AVV_TimerTick(AvvTimerState* s) {
  s->ticks++;
  if (s->hideArmed && s->ticks > 20 && !s->hidden) {
    s->hidden = 1;
    s->hideArmed = 0;
    return 1;
  }
  return 0;
}

int32_t DRAG_ClampEdge(int32_t pointer, int32_t grab, int32_t extent, int32_t minimum,
                       int32_t maximum) {
  int32_t edge = pointer - grab;
  if (edge < minimum) edge = minimum;
  // The maximum is applied last and wins if both limits cannot hold.
  if (edge + extent > maximum) edge = maximum - extent;
  return edge;
}
