// The main window's fonts and pen/brush records.
#pragma once

#include <cstdint>

enum {
    MWDRAW_FONTS = 8,
    MWDRAW_RECORDS = 12,
};

struct MwPenBrush {
    std::uint32_t colour;   // COLORREF
    void* pen;              // solid pen of width 0 in that colour
    void* brush;            // solid brush in that colour
};

struct MainWindowDrawingSet {
    void* fonts[MWDRAW_FONTS];
    MwPenBrush records[MWDRAW_RECORDS];
};

// The colours of the twelve records, as 0x00BBGGRR.
extern const std::uint32_t MwDrawingColours[MWDRAW_RECORDS];

// Makes the fonts, pens and brushes (0, or -1 when one could not be made; what was made stays
// and is released by MWDRAW_Free), and releases them, clearing every handle and colour.
int MWDRAW_Create(MainWindowDrawingSet* set);
void MWDRAW_Free(MainWindowDrawingSet* set);
