/*
 * Fills rectangles and draws ANSI or UTF-16 text on a device context, with the text calls going
 * through WithText so that the font, text colour and background mode the caller had are back in
 * place afterwards.
 */
#include "app/mw_drawing.h"
#include "app/win32/mw_paint.h"

void MWPAINT_FillRecord(HDC dc, int left, int top, int right, int bottom, const MwPenBrush& record)
{
    RECT rc = {left, top, right, bottom};
    if (record.brush)
        FillRect(dc, &rc, static_cast<HBRUSH>(record.brush));
}

namespace {

template <class Draw> void WithText(HDC dc, HFONT font, COLORREF colour, Draw draw)
{
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldColour = SetTextColor(dc, colour);
    draw();
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    if (oldFont)
        SelectObject(dc, oldFont);
}

} // namespace

void MWPAINT_TextA(HDC dc, HFONT font, COLORREF colour, RECT rc, const char* text, UINT format)
{
    WithText(dc, font, colour, [&] { DrawTextA(dc, text, -1, &rc, format | DT_NOPREFIX); });
}

void MWPAINT_TextW(HDC dc, HFONT font, COLORREF colour, RECT rc, const char16_t* text, int max, UINT format)
{
    // Stops at the terminator or at max, whichever comes first, so text that fills its field
    // without a terminator is not read past the end.
    int n = 0;
    while (n < max && text[n])
        n++;
    WithText(dc, font, colour,
             [&] { DrawTextW(dc, reinterpret_cast<const wchar_t*>(text), n, &rc, format | DT_NOPREFIX); });
}
