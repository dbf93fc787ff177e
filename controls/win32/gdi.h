// Shared drawing and window-placement routines of the control library. Every routine leaves
// the DC's selected objects as it found them.
#pragma once
#include <windows.h>

#include <cstdint>

// Disc masks for round pictures: up to 31 cached diameters and one 128 x 128 scratch bitmap.
HBITMAP GDI_GetDiscBitmap(HWND window, int diameter);
void GDI_ResetDiscCache();  // at library start
void GDI_FreeDiscCache();   // at library end: deletes the masks and the scratch bitmap

void GDI_BlitBitmap(HDC dc, HBITMAP bitmap, int x, int y, int width, int height);
void GDI_BlitBitmapPart(HDC dc, HBITMAP bitmap, int x, int y, int srcX, int srcY, int width,
                        int height);
void GDI_DrawBitmap(HDC dc, int x, int y, HBITMAP bitmap);
// Draws a picture (black outside its disc) through a disc mask; pictures larger than the
// scratch bitmap are drawn without the mask.
void GDI_BlitMasked(HDC dc, HBITMAP picture, HBITMAP mask, int x, int y, int width, int height);
int GDI_TileBackground(HWND window, HDC dc);
int GDI_PtInClient(HWND window, int x, int y);
void GDI_KeepInWorkArea(HWND window);
void GDI_CenterInWorkArea(HWND window);

// Drawing with a CtlStyleWord: bits 0-3 colour/pen, 4-7 brush/second pen, 8-12 font,
// bit 31 relief.
void GDI_TextOut(HDC dc, uint32_t style, int x, int y, const char* text);
void GDI_Line(HDC dc, uint32_t style, int x1, int y1, int x2, int y2);
void GDI_Box(HDC dc, uint32_t style, int left, int top, int right, int bottom);
void GDI_HighlightRect(HDC dc, int left, int top, int right, int bottom);
void GDI_FrameColumn(HDC dc, uint32_t style, int left, int right, int bottom);

float GDI_SetControlValue(HWND control, float value);
void GDI_DestroyAndClear(HWND* window);

void SCR_TextBlockExtent(HWND window, HFONT font, const char* text, int* width, int* height);
int SCR_IsPointOnScreen(int x, int y);
void SCR_GetFrameMetrics(int* border, int* caption, int* menu);
