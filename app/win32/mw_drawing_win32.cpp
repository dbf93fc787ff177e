/*
 * Creates and frees the fonts, pens and brushes that the main window's painters share through one
 * drawing set.
 */
#include <windows.h>

#include <cstring>

#include "app/mw_drawing.h"

namespace {

struct FontSpec {
    int height, width, weight, angle;
};
const FontSpec kFonts[MWDRAW_FONTS] = {
    {14, 0, 100, 0}, {22, 0, 100, 0}, {64, 22, 100, 0}, {36, 10, 100, 0},
    {24, 7, 100, 0}, {18, 0, 900, 900}, {16, 0, 900, 900}, {22, 0, 100, 0},
};

} // namespace

int MWDRAW_Create(MainWindowDrawingSet* set)
{
    if (!set)
        return -1;
    int result = 0;
    for (int i = 0; i < MWDRAW_FONTS; i++) {
        const FontSpec& f = kFonts[i];
        // The angle, in tenths of a degree, goes in as both escapement and orientation, so 900
        // gives text turned by 90 degrees. A width of 0 lets GDI choose one to suit the height.
        set->fonts[i] = CreateFontA(f.height, f.width, f.angle, f.angle, f.weight, 0, 0, 0, 0, 0, 0,
                                    ANTIALIASED_QUALITY, 0, "Arial");
        // A failure is remembered but the loop goes on, so a set returned with -1 may be partly
        // filled and still has to go through MWDRAW_Free.
        if (!set->fonts[i])
            result = -1;
    }
    for (int i = 0; i < MWDRAW_RECORDS; i++) {
        MwPenBrush& r = set->records[i];
        r.colour = MwDrawingColours[i];
        r.pen = CreatePen(PS_SOLID, 0, r.colour);
        r.brush = CreateSolidBrush(r.colour);
        if (!r.pen || !r.brush)
            result = -1;
    }
    return result;
}

void MWDRAW_Free(MainWindowDrawingSet* set)
{
    if (!set)
        return;
    for (void*& f : set->fonts) {
        if (f)
            DeleteObject(static_cast<HGDIOBJ>(f));
    }
    for (MwPenBrush& r : set->records) {
        if (r.pen)
            DeleteObject(static_cast<HGDIOBJ>(r.pen));
        if (r.brush)
            DeleteObject(static_cast<HGDIOBJ>(r.brush));
    }
    // Leaves null handles behind, so a second call has nothing to delete.
    std::memset(set, 0, sizeof *set);
}
