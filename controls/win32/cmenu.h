// The library's own popup menu: a modal, borderless, own-drawn window of large items laid out
// in columns, with titles, checked items, an exit item and a drop shadow. One per process.
#pragma once
#include <windows.h>

#include <cstdint>

#include "controls/layout.h"  // CMENU_INERT, CMENU_EXIT, CMENU_TITLE

struct CtlMenuItem {
  char text[128];
  HFONT font;  // font 7 for titles, 9 otherwise
  HICON icon;
  char label2[128];  // a second label, drawn when not empty
  int32_t label2X, label2Y, label2W, label2H;
  COLORREF label2Colour;
  HFONT label2Font;
  HBITMAP picture;  // when set the item is that picture at its own size
  int32_t id;       // posted to the owner when chosen
  int32_t state;    // bit 0 disabled, bit 1 checked
  int32_t column;
  int32_t flags;    // CMENU_INERT, CMENU_EXIT, CMENU_TITLE
  int32_t x, y, width, height;
};

enum { CMENU_DISABLED = 1, CMENU_CHECKED = 2 };

void CMENU_Reset();
int CMENU_AddItem(int32_t flags, int32_t id, const char* text, HICON icon, int32_t column);
int CMENU_CheckItem(int32_t id);
// Runs the menu modally at a screen point; posts WM_COMMAND(id, 0) to the owner when an item
// with a non-zero id was chosen. Returns that id, 0 when nothing was chosen, -1 when there is
// no menu, one is already open, or it has no items.
int CMENU_Show(HWND owner, int x, int y);
void CMENU_Free();

// For tests: the item list as laid out by the last show.
int CMENU_ItemCount();
const CtlMenuItem* CMENU_Item(int index);

INT_PTR CALLBACK CMENU_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
