// Level meters, bus peak numbers and the recorder bars, drawn from the window's level copy.
#include <cstdio>

#include "app/app_context.h"
#include "app/layout.h"
#include "app/mw_geometry.h"
#include "app/win32/mw_paint.h"
#include "controls/win32/cv2ctl.h"

namespace {

// Until the recorder exists its defaults hold: armed inputs, all strips and bus A1 armed.
void DefaultRecorderArm(unsigned* mode, unsigned* arm)
{
    *mode = 0;
    *arm = 0x100FF;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Copies one piece of a skin picture. Empty sizes are dropped here, so callers can pass a part
// that has shrunk to nothing. MWPAINT_Meters calls it between MWPAINT_BeginPieces and
// MWPAINT_EndPieces.
void Part(HDC dc, HDC, void* picture, int x, int y, int w, int h, int sx, int sy)
{
    if (!picture || w <= 0 || h <= 0)
        return;
    BitBlt(dc, x, y, w, h, MWPAINT_PieceSource(picture), sx, sy, SRCCOPY);
}

// One vertical column of height H at (x, top): the unlit picture from the limit line down to the
// level, the lit one from the level to the bottom; skipped when it shows this state already.
void Column(AppContext* app, HDC dc, HDC mem, int index, int x, int top, int w, int H, int lim, int height,
            void* unlit, void* lit, int litKind)
{
    MainWindowMeters& m = app->meters;
    // Packs what decides the look into one number: height in bits 0 to 9, limit from bit 10,
    // picture kind from bit 20. Height 50, limit 120 and kind 1 give 50 + 122880 + 1048576 =
    // 1171506. Both pixel values must stay below 1024 or they would run into each other.
    int state = height | lim << 10 | litKind << 20;
    if (m.shownValid && m.shown[index] == state)
        return;
    m.shown[index] = state;
    // Heights count from the bottom, pictures from the top. With H 200, limit 150 and height 60,
    // the unlit part starts at row 50 and is 90 high, and the lit part starts at row 140 and is 60
    // high. The rows above the limit are not touched.
    Part(dc, mem, unlit, x, top + H - lim, w, lim - height, 0, H - lim);
    Part(dc, mem, lit, x, top + H - height, w, height, 0, H - height);
}

float Db(float x) { return MWGEO_LevelToDb(x); }

} // namespace

MwRecorderArmFn g_mwRecorderArm = DefaultRecorderArm;

void MWPAINT_UpdatePeakHold(AppContext* app)
{
    if (!app)
        return;
    MainWindowMeters& m = app->meters;
    // Each bus owns eight held levels in a row, so bus 2 starts at entry 16. The stepped peaks are
    // what MWPAINT_Meters later prints.
    for (int b = 0; b < 8; b++)
        MWGEO_StepPeakHold(&m.levels.busHeld[8 * b], &m.holdPeak[b], &m.holdCount[b]);
}

// Draws the columns first and collects the loudest armed level per channel on the way, so the
// recorder bars have to come last. Columns, numbers and bars already on screen in the same state
// are skipped.
void MWPAINT_Meters(AppContext* app, HDC dc)
{
    if (!app || !dc)
        return;
    MainWindowMeters& m = app->meters;
    const EngineLevels& lv = m.levels;
    const SkinBitmapSet& s = app->skin;
    unsigned mode = 0, arm = 0;
    if (g_mwRecorderArm)
        g_mwRecorderArm(&mode, &arm);
    bool busMode = (mode & 1u) != 0;
    float r[8];
    // Channels that no armed source feeds keep this -100 dB floor.
    for (float& v : r)
        v = -100.0f;
    HDC mem = nullptr;  // pictures come from the painters' piece contexts
    MWPAINT_BeginPieces();

    for (int col = 0; col < 10; col++) {
        // Two columns per strip, left and right: column 7 belongs to strip 3 and feeds recorder
        // channel 1.
        int strip = col / 2;
        const LayoutRow& row = ControlLayoutTable[col];
        int lim = Clamp(MWGEO_StripMeterPixels(app->params.strips[strip].dblimit), 0, MWGEO_STRIP_METER_H);
        // The recorder bar takes the level before the strip gain, while the meter below shows it
        // after the gain and capped at the limit. Strips use arm bits 0 to 7, buses bits 16 to 23.
        if (!busMode && (arm & (1u << strip)) && Db(lv.inputHeld[col]) > r[col % 2])
            r[col % 2] = Db(lv.inputHeld[col]);
        int height = Clamp(MWGEO_StripMeterPixels(Db(lv.inputHeld[col] * lv.stripGain[strip])), 0, lim);
        bool alt = lv.stripSilenced[strip] != 0;
        Column(app, dc, mem, col, row.x, row.y, row.w, MWGEO_STRIP_METER_H, lim, height, s.stripMeterUnlit,
               alt ? s.stripMeterLitAlt : s.stripMeterLit, alt);
    }
    const LayoutRow& vrow = ControlLayoutTable[LAYOUT_VIRTUAL_METER];
    for (int k = 0; k < 3; k++) {
        int strip = 5 + k;
        int lim = Clamp(MWGEO_VirtualMeterPixels(app->params.strips[strip].dblimit), 0, MWGEO_VIRTUAL_METER_H);
        bool alt = lv.stripSilenced[strip] != 0;
        for (int c = 0; c < 8; c++) {
            // The first ten levels belong to the stereo strips, so channel 7 of the last virtual
            // strip is entry 33. The bus columns therefore start at 34.
            float held = lv.inputHeld[10 + 8 * k + c];
            if (!busMode && (arm & (1u << strip)) && Db(held) > r[c])
                r[c] = Db(held);
            int height = Clamp(MWGEO_VirtualMeterPixels(Db(held * lv.stripGain[strip])), 0, lim);
            Column(app, dc, mem, 10 + 8 * k + c, vrow.x + LAYOUT_VMETER_STRIP_STEP * k + 2 * c, vrow.y, 2,
                   MWGEO_VIRTUAL_METER_H, lim, height, s.virtualMeterUnlit,
                   alt ? s.virtualMeterLitAlt : s.virtualMeterLit, alt);
        }
    }
    const LayoutRow& brow = ControlLayoutTable[LAYOUT_BUS_METER];
    for (int b = 0; b < 8; b++) {
        // Buses from the sixth on sit 3 pixels further right: bus 5 starts at 310 + 3. The peak
        // numbers use the same formula to stay under their meters.
        int left = brow.x + 62 * b + (b > 4 ? 3 : 0);
        for (int c = 0; c < 8; c++) {
            float v = Db(lv.busHeld[8 * b + c]);
            if (busMode && (arm & (1u << (16 + b))) && v > r[c])
                r[c] = v;
            int height = Clamp(MWGEO_BusMeterPixels(v), 0, MWGEO_BUS_METER_H);
            // Buses have no limit line, so the full height is passed as the limit too.
            Column(app, dc, mem, 34 + 8 * b + c, left + 2 * c, brow.y, 2, MWGEO_BUS_METER_H, MWGEO_BUS_METER_H,
                   height, s.busMeterUnlit, s.busMeterLit, 0);
        }
    }

    HGDIOBJ oldFont = SelectObject(dc, CV2CTL_Font(4) ? static_cast<HGDIOBJ>(CV2CTL_Font(4)) : GetStockObject(DEFAULT_GUI_FONT));
    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldColour = SetTextColor(dc, app->drawing.records[5].colour);
    for (int b = 0; b < 8; b++) {
        if (m.holdPeak[b] == m.shownPeak[b] && m.shownValid)
            continue;
        int left = brow.x + 62 * b + (b > 4 ? 3 : 0);
        // Puts the background back first, since the text is drawn transparently and old digits
        // would show through.
        Part(dc, mem, s.background, left, 577, 20, 13, left, 577);
        char text[16];
        MWGEO_PeakText(m.holdPeak[b], text, sizeof text);
        RECT rc = {left, 577, left + 20, 590};
        DrawTextA(dc, text, -1, &rc, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        m.shownPeak[b] = m.holdPeak[b];
    }
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);

    for (int j = 0; j < APP_RECORDER_BARS; j++) {
        int len = Clamp(MWGEO_RecorderBarPixels(r[j]), 0, MWGEO_REC_BAR_LEN);
        int index = APP_METER_COLUMNS + j;
        if (m.shownValid && m.shown[index] == len)
            continue;
        m.shown[index] = len;
        int y = LAYOUT_REC_BAR_LIT_Y + 3 * j;
        // The unlit picture is read from offset len, so the two halves join without a shift when
        // the bar moves.
        Part(dc, mem, s.recBarLit, LAYOUT_REC_BAR_X, y, len, LAYOUT_REC_BAR_H, 0, 0);
        Part(dc, mem, s.recBarUnlit, LAYOUT_REC_BAR_X + len, y, MWGEO_REC_BAR_LEN - len, LAYOUT_REC_BAR_H, len, 0);
    }
    // Set only after a full pass, when the stored states match the screen. While it is 0 the
    // comparisons are bypassed and everything is drawn again.
    m.shownValid = 1;
    MWPAINT_EndPieces();
}
