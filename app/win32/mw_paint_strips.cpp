// Strip and bus painting: faders, knobs, switch buttons, pads, limit marks and captions.
#include "app/win32/mw_paint.h"

#include <cstdio>
#include <cstring>

#include "app/app_context.h"
#include "app/layout.h"
#include "app/mw_geometry.h"
#include "controls/win32/cv2ctl.h"

namespace {

// Paints the strip and bus controls from app->params, with positions from ControlLayoutTable,
// shapes from the MWGEO functions and pictures from app->skin. The public painters open a
// PaintScope, and pictures copied inside it stay selected in t_pieces until the outermost scope or
// BeginPieces bracket ends. Knobs, buttons and pads are drawn directly on the target context,
// while a fader is put together in a work bitmap and copied over in one step. The painters don't
// change the parameters, but the fader painter creates its work bitmap in the skin when it is
// missing.
HBITMAP B(void* p) { return static_cast<HBITMAP>(p); }

// A few memory device contexts for the pictures the painters copy, made once and kept: making
// a context costs far more than a copy. While a painter runs each keeps its picture selected;
// when the outermost painter returns every picture is deselected again, so the pictures can be
// read, pasted into or deleted elsewhere.
struct PieceDC {
    enum { SLOTS = 4 };
    // Created on first use and kept when the pictures are deselected; only Release deletes them.
    HDC mem[SLOTS] = {};
    // The bitmap each context held before a picture went in. Null means that no picture is
    // selected there at present.
    HGDIOBJ original[SLOTS] = {};
    // The lookup key of Select: which picture each context holds now.
    HBITMAP selected[SLOTS] = {};
    // The slot to be replaced on the next miss, moving round in a circle.
    int next = 0;
    // Counts open scopes and brackets; the pictures are deselected when it returns to zero.
    int depth = 0;
    // Returns the context that already holds the picture, or puts it into the next slot in turn.
    // With four slots, a fifth picture replaces the one in slot 0, so a returned context should be
    // used before many other pictures are selected. The picture must not be null, because null
    // equals the entry of an empty slot.
    HDC Select(void* picture)
    {
        HBITMAP b = B(picture);
        for (int i = 0; i < SLOTS; i++)
            if (selected[i] == b)
                return mem[i];
        int i = next;
        next = (next + 1) % SLOTS;
        if (!mem[i])
            mem[i] = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(mem[i], b);
        // Only the first bitmap taken out is the context's own; later ones are pictures that were
        // replaced.
        if (!original[i])
            original[i] = old;
        selected[i] = b;
        return mem[i];
    }
    // GDI lets a bitmap be selected into one context at a time, so pictures have to leave these
    // contexts before other code can select them. Clearing original makes the next Select record
    // the context's own bitmap afresh.
    void DeselectAll()
    {
        for (int i = 0; i < SLOTS; i++) {
            if (original[i])
                SelectObject(mem[i], original[i]);
            original[i] = nullptr;
            selected[i] = nullptr;
        }
    }
    // Pictures are taken out before the contexts are deleted. The handles are set to null, so a
    // later Select simply creates new contexts.
    void Release()
    {
        DeselectAll();
        for (HDC& m : mem) {
            if (m)
                DeleteDC(m);
            m = nullptr;
        }
    }
};
// One set for each thread, as with t_faderDC, so MWPAINT_ReleaseContexts frees just those of the
// thread that calls it.
thread_local PieceDC t_pieces;
thread_local HDC t_faderDC = nullptr;  // the fader work bitmap is selected only while drawn

// Nested scopes only count up and down. Because the destructor does the closing, the early returns
// in the painters are covered as well.
struct PaintScope {
    explicit PaintScope(HDC) { t_pieces.depth++; }
    ~PaintScope()
    {
        if (--t_pieces.depth == 0)
            t_pieces.DeselectAll();
    }
};

// Copies the part (sx, sy, w, h) of a picture to (x, y).
void BlitPart(HDC dc, void* picture, int x, int y, int w, int h, int sx, int sy)
{
    if (!picture || w <= 0 || h <= 0)
        return;
    PaintScope scope(dc);
    BitBlt(dc, x, y, w, h, t_pieces.Select(picture), sx, sy, SRCCOPY);
}

// Draws the whole piece at (x, y).
void Blit(HDC dc, void* piece, int x, int y)
{
    if (!piece)
        return;
    BITMAP bm;
    // The size comes from the bitmap itself; if it can't be read, nothing is drawn.
    if (!GetObjectW(B(piece), sizeof bm, &bm))
        return;
    BlitPart(dc, piece, x, y, bm.bmWidth, bm.bmHeight, 0, 0);
}

void BlitRow(HDC dc, void* piece, int row)
{
    Blit(dc, piece, ControlLayoutTable[row].x, ControlLayoutTable[row].y);
}


COLORREF Rec(const AppContext* app, int i) { return app->drawing.records[i].colour; }
HFONT MainFont(const AppContext* app, int i) { return static_cast<HFONT>(app->drawing.fonts[i]); }

// No range check here or in Bus: callers must have validated the index.
const StripParams& Strip(const AppContext* app, int s) { return app->params.strips[s]; }
const BusParams& Bus(const AppContext* app, int b) { return app->params.buses[b]; }

// The label under a fader: a device slot's label for hardware strips and A1..A5, the virtual
// labels for the virtual strips and B1..B3; "Fader Gain" when it is empty.
void FaderLabel(const AppContext* app, int id, wchar_t* out, int capacity)
{
    out[0] = 0;
    bool bus = id >= LAYOUT_BUS_FADER;
    int k = bus ? id - LAYOUT_BUS_FADER : id - LAYOUT_STRIP_FADER;
    // Index 0 to 4 reads a device slot and 5 to 7 a virtual label, so strip fader 6 shows
    // virtualStripLabel[1].
    const char16_t* label = k < 5 ? app->host.slots[bus ? AUDHOST_SLOT_A1 + k : k].label
                                  : bus ? app->settings.virtualBusLabel[k - 5] : app->settings.virtualStripLabel[k - 5];
    int n = 0;
    // Stops at the buffer's end, at the label's full length or at a zero, since a label that fills
    // its field may have no terminator.
    while (n < capacity - 1 && n < AUDHOST_LABEL_CHARS && label[n]) {
        out[n] = (wchar_t)label[n];
        n++;
    }
    out[n] = 0;
    if (!out[0])
        std::wcsncpy(out, L"Fader Gain", (size_t)capacity - 1);
    // std::wcsncpy leaves the text without an end when it fills the count, so the last place is
    // set here.
    out[capacity - 1] = 0;
}

// Describes a knob size by members of the skin set rather than by bitmap handles. The pictures are
// looked up in app->skin at each draw, so these constants stay right when the skin's bitmaps are
// replaced.
struct KnobKind {
    void* SkinBitmapSet::*normal;
    void* SkinBitmapSet::*zero;
    void* SkinBitmapSet::*dot;
    int radius, dx, dy;
};
const KnobKind kBigKnob = {&SkinBitmapSet::knob, &SkinBitmapSet::knobZero, &SkinBitmapSet::knobDot, 15, 3, 4};
const KnobKind kSendKnob = {&SkinBitmapSet::sendKnob, &SkinBitmapSet::sendKnobZero, &SkinBitmapSet::sendKnobDot, 13, 3, 4};
const KnobKind kSmallKnob = {&SkinBitmapSet::smallKnob, &SkinBitmapSet::smallKnobZero, &SkinBitmapSet::smallKnobDot,
                             6, 2, 2};

// Draws the face first and the dot over it. The zero face needs a value of exactly 0. Min and span
// give the scale for the dot: -12 and 24 put 0 in the middle, 0 and 10 put it at the start.
void DrawKnob(AppContext* app, HDC dc, int id, const KnobKind& kind, float v, float min, float span)
{
    const LayoutRow& r = ControlLayoutTable[id];
    const SkinBitmapSet& s = app->skin;
    Blit(dc, v == 0.0f ? s.*kind.zero : s.*kind.normal, r.x, r.y);
    int dotX, dotY;
    MWGEO_KnobDot(r.x, r.y, r.w, v, min, span, kind.radius, kind.dx, kind.dy, &dotX, &dotY);
    Blit(dc, s.*kind.dot, dotX, dotY);
}

// The knob's value in its own rectangle: "%0.0f" at zero, else "%0.1f".
void KnobValue(AppContext* app, HDC dc, int id, float v)
{
    const LayoutRow& r = ControlLayoutTable[id];
    char text[32];
    std::snprintf(text, sizeof text, v == 0.0f ? "%0.0f" : "%0.1f", v);
    // The colour follows the same exact zero test as the format. A value of 0 shows "0" in the
    // colour of record 5, while 0.04 shows "0.0" in that of record 3.
    MWPAINT_TextA(dc, CV2CTL_Font(4), Rec(app, v == 0.0f ? 5 : 3), RECT{r.x, r.y, r.x + r.w, r.y + r.h}, text,
         DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void OnOff(HDC dc, int row, bool on, void* onPicture, void* offPicture)
{
    BlitRow(dc, on ? onPicture : offPicture, row);
}

} // namespace

// The fader context can be deleted directly because MWPAINT_Fader puts its original bitmap back
// before it returns.
void MWPAINT_ReleaseContexts()
{
    t_pieces.Release();
    if (t_faderDC)
        DeleteDC(t_faderDC);
    t_faderDC = nullptr;
}

// Call it between MWPAINT_BeginPieces and MWPAINT_EndPieces. Outside them the picture stays
// selected until some later scope closes.
HDC MWPAINT_PieceSource(void* picture)
{
    return t_pieces.Select(picture);
}

// Holds the pictures across several painters, which then find them already selected instead of
// selecting them again.
void MWPAINT_BeginPieces()
{
    t_pieces.depth++;
}

// The test for a positive depth keeps an extra call from taking the count below zero.
void MWPAINT_EndPieces()
{
    if (t_pieces.depth > 0 && --t_pieces.depth == 0)
        t_pieces.DeselectAll();
}

// Builds the fader in the work bitmap from back to front: background, track, lit part, label, cap
// and value. The order matters, as later pieces cover earlier ones; the finished picture then goes
// to the window in one copy, so the steps in between are not seen.
void MWPAINT_Fader(AppContext* app, HDC dc, int id)
{
    PaintScope scope(dc);
    if (!app || !dc || id < LAYOUT_STRIP_FADER || id > LAYOUT_BUS_FADER + 7)
        return;
    SkinBitmapSet& s = app->skin;
    bool bus = id >= LAYOUT_BUS_FADER;
    float gain = bus ? Bus(app, id - LAYOUT_BUS_FADER).dblevel : Strip(app, id - LAYOUT_STRIP_FADER).dblevel;
    FaderGeometry g = MWGEO_Fader(id, gain);
    const LayoutRow& r = ControlLayoutTable[id];
    if (!s.faderWork) {
        // A 32-bit section like the pieces it is built from (see SKIN_CutPiece).
        BITMAPINFO bi;
        std::memset(&bi, 0, sizeof bi);
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = SKIN_FADER_WORK_W;
        // A negative height makes the rows run from top to bottom.
        bi.bmiHeader.biHeight = -SKIN_FADER_WORK_H;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        s.faderWork = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    }
    // If the bitmap could not be made, this fader is skipped, and the next paint tries again.
    if (!s.faderWork)
        return;
    if (!t_faderDC)
        t_faderDC = CreateCompatibleDC(nullptr);
    HDC work = t_faderDC;
    HGDIOBJ old = SelectObject(work, B(s.faderWork));
    MWPAINT_FillRecord(work, 0, 0, g.width, r.h, app->drawing.records[1]);
    void* track = bus ? (g.hot ? s.busTrackHot : s.busTrack) : (g.hot ? s.stripTrackHot : s.stripTrack);
    void* lit = bus ? (g.hot ? s.busTrackLitHot : s.busTrackLit) : (g.hot ? s.stripTrackLitHot : s.stripTrackLit);
    Blit(work, track, 0, 0);
    // The lit picture is copied from the same offset it is drawn at, so it lines up with the unlit
    // track beneath.
    BlitPart(work, lit, 0, g.litTop, g.width, g.lit + g.cap, 0, g.litTop);

    wchar_t label[AUDHOST_LABEL_CHARS + 1];
    FaderLabel(app, id, label, AUDHOST_LABEL_CHARS + 1);
    // The top edge moves with the gain through g.lit, so the space for the label follows the
    // fader.
    RECT lr = {g.labelLeft, g.track - g.lit + 10, g.labelRight, r.h + (bus ? 10 : 6)};
    HGDIOBJ oldFont = SelectObject(work, MainFont(app, bus ? 6 : 5));
    int oldMode = SetBkMode(work, TRANSPARENT);
    COLORREF oldColour = SetTextColor(work, g.hot ? RGB(160, 22, 7) : RGB(40, 100, 66));
    UINT oldAlign = SetTextAlign(work, TA_LEFT | TA_TOP);
    // The rotated text starts at the rectangle's bottom and runs upwards, clipped to it.
    ExtTextOutW(work, lr.left, lr.bottom, ETO_CLIPPED, &lr, label, (UINT)std::wcslen(label), nullptr);
    // The context is kept for the next fader, so its text settings are put back one by one.
    SetTextAlign(work, oldAlign);
    SetTextColor(work, oldColour);
    SetBkMode(work, oldMode);
    SelectObject(work, oldFont);

    // Drawn after the label, so the cap covers text that reaches under it.
    Blit(work, bus ? (g.hot ? s.busCapHot : s.busCap) : (g.hot ? s.stripCapHot : s.stripCap), 0, g.capTop);
    char value[32];
    MWGEO_FaderValueText(gain, value, sizeof value);
    MWPAINT_TextA(work, CV2CTL_Font(5), CV2CTL_Color(15), RECT{0, g.capTop + g.valueOffset, g.width, g.capTop + g.width},
         value, DT_CENTER | DT_SINGLELINE);
    BitBlt(dc, r.x, r.y, g.width, r.h, work, 0, 0, SRCCOPY);
    // Frees the work bitmap from the context, which MWPAINT_ReleaseContexts and later users of the
    // bitmap depend on.
    SelectObject(work, old);
}

// Handles two families: the Comp and Gate knobs with a scale of 0 to 10 and the number inside, and
// the nine equaliser knobs with a scale of -12 to 12 and the number beside them. Other rows draw
// nothing.
void MWPAINT_Knob(AppContext* app, HDC dc, int id)
{
    PaintScope scope(dc);
    if (!app || !dc)
        return;
    if ((id >= LAYOUT_COMP_KNOB && id < LAYOUT_COMP_KNOB + 5) || (id >= LAYOUT_GATE_KNOB && id < LAYOUT_GATE_KNOB + 5)) {
        bool comp = id < LAYOUT_GATE_KNOB;
        const StripParams& st = Strip(app, comp ? id - LAYOUT_COMP_KNOB : id - LAYOUT_GATE_KNOB);
        float v = comp ? st.audibility_c : st.audibility_g;
        DrawKnob(app, dc, id, kBigKnob, v, 0.0f, 10.0f);
        KnobValue(app, dc, id, v);
        return;
    }
    if (id < LAYOUT_VIRTUAL_EQ_KNOB || id >= LAYOUT_VIRTUAL_EQ_KNOB + 9)
        return;
    int k = id - LAYOUT_VIRTUAL_EQ_KNOB;
    // Rows run treble, middle, bass for each strip, but eqGain is stored the other way round. Row
    // 137 gives k = 4, which is strip 6 and eqGain[1], the middle band.
    float v = Strip(app, 5 + k / 3).eqGain[2 - k % 3];  // treble, middle, bass
    DrawKnob(app, dc, id, kBigKnob, v, -12.0f, 24.0f);
    const LayoutRow& r = ControlLayoutTable[id];
    // The middle knob has its number on the left, the other two on the right.
    RECT box = k % 3 == 1 ? RECT{r.x - 52, r.y + 12, r.x - 2, r.y + 32} : RECT{r.x + r.w + 2, r.y + 12, r.x + r.w + 50, r.y + 32};
    // The text is drawn with a transparent background, so the old number has to be wiped first.
    MWPAINT_FillRecord(dc, box.left, box.top, box.right, box.bottom, app->drawing.records[1]);
    char text[32];
    std::snprintf(text, sizeof text, "%0.1f", v);
    // Three colours show the sign: record 4 above zero, record 5 at zero and record 3 below.
    MWPAINT_TextA(dc, MainFont(app, 4), Rec(app, v > 0.0f ? 4 : v == 0.0f ? 5 : 3), box, text,
         DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// Splits the row number into a kind and an index. Strip sends come in groups of five, so row 209
// has offset 7, which is strip 2 and sendD. Bus returns come in groups of eight, so row 252 has
// offset 10, which is bus 2 and retD.
void MWPAINT_SendKnob(AppContext* app, HDC dc, int id)
{
    PaintScope scope(dc);
    if (!app || !dc)
        return;
    float v;
    if (id >= LAYOUT_REVERB_SEND && id < LAYOUT_REVERB_SEND + 20) {
        const StripParams& st = Strip(app, (id - LAYOUT_REVERB_SEND) % 5);
        const float sends[4] = {st.sendR, st.sendD, st.sendFx1, st.sendFx2};
        v = sends[(id - LAYOUT_REVERB_SEND) / 5];
    } else if (id >= LAYOUT_REVERB_RETURN && id < LAYOUT_REVERB_RETURN + 16) {
        const BusParams& b = Bus(app, (id - LAYOUT_REVERB_RETURN) % 8);
        v = (id - LAYOUT_REVERB_RETURN) / 8 ? b.retD : b.retR;
    } else {
        return;
    }
    DrawKnob(app, dc, id, kSendKnob, v, 0.0f, 10.0f);
    KnobValue(app, dc, id, v);
}

// Rows come in two groups of eight: row 267 has offset 9, which is bus 1 and retFx2. No number is
// drawn on this size.
void MWPAINT_BusSmallKnob(AppContext* app, HDC dc, int id)
{
    PaintScope scope(dc);
    if (!app || !dc || id < LAYOUT_FX1_RETURN || id >= LAYOUT_FX1_RETURN + 16)
        return;
    const BusParams& b = Bus(app, (id - LAYOUT_FX1_RETURN) % 8);
    float v = (id - LAYOUT_FX1_RETURN) / 8 ? b.retFx2 : b.retFx1;
    DrawKnob(app, dc, id, kSmallKnob, v, 0.0f, 10.0f);
}

void MWPAINT_StripPanner(AppContext* app, HDC dc, int strip)
{
    PaintScope scope(dc);
    if (!app || !dc || strip < 0 || strip > 4)
        return;
    const StripParams& st = Strip(app, strip);
    // Bit 21 wins over bit 20 when both are set; with neither the pad shows the pad3d position.
    int type = (st.flags & (1u << 21)) ? 2 : (st.flags & (1u << 20)) ? 1 : 0;
    float px = type == 2 ? st.modPadX : type == 1 ? st.colorPadX : st.pad3dX;
    float py = type == 2 ? st.modPadY : type == 1 ? st.colorPadY : st.pad3dY;
    // The background art of the first three pads serves as the picture for the three types. Strip
    // 3 with type 1 gets the art found at pad 1, copied to its own place, which also wipes the old
    // dot.
    const LayoutRow& src = ControlLayoutTable[LAYOUT_PAN_PAD + type];
    const LayoutRow& r = ControlLayoutTable[LAYOUT_PAN_PAD + strip];
    BlitPart(dc, app->skin.background, r.x, r.y, r.w, r.h, src.x, src.y);
    int cx, cy;
    MWGEO_StripPadDot(r.x, r.y, r.w, r.h, px, py, &cx, &cy);
    // The dot takes record 5 when it is exactly in the centre and record 4 elsewhere.
    const MwPenBrush& rec = app->drawing.records[px == 0.0f && py == 0.0f ? 5 : 4];
    HGDIOBJ oldPen = SelectObject(dc, rec.pen);
    HGDIOBJ oldBrush = SelectObject(dc, rec.brush);
    RoundRect(dc, cx - 8, cy - 8, cx + 8, cy + 8, 5, 5);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}

void MWPAINT_VirtualPanner(AppContext* app, HDC dc, int k)
{
    PaintScope scope(dc);
    if (!app || !dc || k < 0 || k > 2)
        return;
    const StripParams& st = Strip(app, 5 + k);
    const LayoutRow& src = ControlLayoutTable[LAYOUT_VIRTUAL_PAN];
    const LayoutRow& r = ControlLayoutTable[LAYOUT_VIRTUAL_PAN + k];
    // The virtual pads share the background art of the first one; copying it removes the previous
    // dot.
    BlitPart(dc, app->skin.background, r.x, r.y, r.w, 67, src.x, src.y);
    int cx, cy;
    MWGEO_VirtualPadDot(r.x, r.y, st.pad3dX, st.pad3dY, &cx, &cy);
    const MwPenBrush& rec = app->drawing.records[4];
    HGDIOBJ oldPen = SelectObject(dc, rec.pen);
    HGDIOBJ oldBrush = SelectObject(dc, rec.brush);
    RoundRect(dc, cx - 5, cy - 5, cx + 5, cy + 5, 5, 5);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}

void MWPAINT_StripLimit(AppContext* app, HDC dc, int strip)
{
    PaintScope scope(dc);
    if (!app || !dc || strip < 0 || strip > 7)
        return;
    float limit = Strip(app, strip).dblimit;
    int c = MWGEO_LimitBoxHeight(strip, limit);
    // A height of zero or less means there is no limit box to draw for this value.
    if (c <= 0)
        return;
    int left, right, top;
    // A hardware strip's box spans its two meter rows: strip 3 runs from the left of row 6 to the
    // right of row 7. Virtual strips share one row and are placed by a fixed step, so strip 6 lies
    // one step in and is 15 pixels wide.
    if (strip < 5) {
        const LayoutRow& l = ControlLayoutTable[2 * strip];
        const LayoutRow& rr = ControlLayoutTable[2 * strip + 1];
        left = l.x;
        right = rr.x + rr.w;
        top = l.y;
    } else {
        left = ControlLayoutTable[LAYOUT_VIRTUAL_METER].x + (strip - 5) * LAYOUT_VMETER_STRIP_STEP;
        right = left + 15;
        top = ControlLayoutTable[LAYOUT_VIRTUAL_METER].y;
    }
    MWPAINT_FillRecord(dc, left, top, right, top + c, app->drawing.records[10]);
    HGDIOBJ oldPen = SelectObject(dc, app->drawing.records[11].pen);
    // The line lies on the last filled pixel row, because the filled rectangle does not include
    // its bottom edge.
    MoveToEx(dc, left, top + c - 1, nullptr);
    LineTo(dc, right, top + c - 1);
    SelectObject(dc, oldPen);
    char text[32];
    std::snprintf(text, sizeof text, "%0.0f", limit);
    if (strip < 5) {
        // Text appears only where it fits. With a height of 20 the box shows the number alone;
        // above 25 the word "Lim" is added 13 pixels over it.
        if (c > 13)
            MWPAINT_TextA(dc, CV2CTL_Font(4), RGB(200, 200, 0), RECT{left, top, right, top + c - 2}, text,
                 DT_CENTER | DT_BOTTOM | DT_SINGLELINE);
        if (c > 25)
            MWPAINT_TextA(dc, CV2CTL_Font(4), RGB(200, 200, 0), RECT{left, top, right, top + c - 15}, "Lim",
                 DT_CENTER | DT_BOTTOM | DT_SINGLELINE);
    } else if (c > 12) {
        MWPAINT_TextA(dc, CV2CTL_Font(2), RGB(200, 200, 0), RECT{left, top, right, top + c - 1}, text,
             DT_CENTER | DT_BOTTOM | DT_SINGLELINE);
    }
}

// A strip has eleven button rows, and the first eight are its bus assignments. Strip 2 and bus 3
// give LAYOUT_STRIP_BUTTON + 22 + 3.
void MWPAINT_BusAssignButtons(AppContext* app, HDC dc)
{
    PaintScope scope(dc);
    if (!app || !dc)
        return;
    for (int s = 0; s < 8; s++)
        for (int b = 0; b < 8; b++) {
            bool on = (Strip(app, s).flags & MWGEO_BusAssignBit(b)) != 0;
            BlitRow(dc, SKIN_BusAssignPicture(&app->skin, b, on), LAYOUT_STRIP_BUTTON + 11 * s + b);
        }
}

void MWPAINT_SoloButtons(AppContext* app, HDC dc)
{
    PaintScope scope(dc);
    if (!app || !dc)
        return;
    // Bit 1 is solo, and its button is found at the same place in each strip's group of eleven:
    // strip 2 has row 63.
    for (int s = 0; s < 8; s++)
        OnOff(dc, 41 + 11 * s, Strip(app, s).flags & 2u, app->skin.soloOn, app->skin.soloOff);
}

void MWPAINT_MuteButtons(AppContext* app, HDC dc)
{
    PaintScope scope(dc);
    if (!app || !dc)
        return;
    // Bit 0 is mute for strips and buses alike, and both use the same pictures.
    for (int s = 0; s < 8; s++)
        OnOff(dc, 42 + 11 * s, Strip(app, s).flags & 1u, app->skin.muteOn, app->skin.muteOff);
    for (int b = 0; b < 8; b++)
        OnOff(dc, LAYOUT_BUS_MUTE + b, Bus(app, b).flags & 1u, app->skin.muteOn, app->skin.muteOff);
}

void MWPAINT_MonoButtons(AppContext* app, HDC dc)
{
    PaintScope scope(dc);
    if (!app || !dc)
        return;
    // Only the hardware strips have a mono button. The same places in the groups of strips 5 to 7
    // are rows 95, 106 and 117, painted by MWPAINT_VirtualStripButtons.
    for (int s = 0; s < 5; s++)
        OnOff(dc, 40 + 11 * s, Strip(app, s).flags & 4u, app->skin.monoOn, app->skin.monoOff);
    for (int b = 0; b < 8; b++) {
        std::uint32_t f = Bus(app, b).flags;
        // Bit 9 is tested first, so the crossed mono picture wins when bit 2 is set as well.
        BlitRow(dc, (f & (1u << 9)) ? app->skin.busMonoCross : (f & 4u) ? app->skin.monoOn : app->skin.monoOff,
                LAYOUT_BUS_MONO + b);
    }
}

void MWPAINT_VirtualStripButtons(AppContext* app, HDC dc)
{
    PaintScope scope(dc);
    if (!app || !dc)
        return;
    OnOff(dc, 95, Strip(app, 5).flags & 8u, app->skin.mcOn, app->skin.mcOff);
    OnOff(dc, 117, Strip(app, 7).flags & 8u, app->skin.mcOn, app->skin.mcOff);
    int k = Strip(app, 6).karaoke;
    // The value picks one of five pictures and is held to 0 to 4, so a stray number can't read
    // past the array.
    BlitRow(dc, app->skin.karaoke[k < 0 ? 0 : k > 4 ? 4 : k], 106);
}

void MWPAINT_BusSelButtons(AppContext* app, HDC dc)
{
    PaintScope scope(dc);
    if (!app || !dc)
        return;
    // Bit 28 of the bus flags holds the selection.
    for (int b = 0; b < 8; b++)
        OnOff(dc, LAYOUT_BUS_SEL + b, Bus(app, b).flags & (1u << 28), app->skin.selOn, app->skin.selOff);
}

void MWPAINT_BusModeButtons(AppContext* app, HDC dc)
{
    PaintScope scope(dc);
    if (!app || !dc)
        return;
    // The mode picture is worked out from the whole flag word, while the EQ button depends on bit
    // 8 alone.
    for (int b = 0; b < 8; b++) {
        BlitRow(dc, app->skin.channelMode[MWGEO_ModePicture(Bus(app, b).flags)], LAYOUT_BUS_MODE + b);
        OnOff(dc, LAYOUT_BUS_EQ + b, Bus(app, b).flags & (1u << 8), app->skin.eqOn, app->skin.eqOff);
    }
}

void MWPAINT_StripFlagButtons(AppContext* app, HDC dc)
{
    PaintScope scope(dc);
    if (!app || !dc)
        return;
    const int rows[4] = {LAYOUT_REVERB_POST, LAYOUT_DELAY_POST, LAYOUT_FX1_POST, LAYOUT_FX2_POST};
    // The post flags are bits 24 to 27 in the order of the rows array, so k = 2 pairs bit 26 with
    // LAYOUT_FX1_POST.
    for (int k = 0; k < 4; k++)
        for (int s = 0; s < 5; s++)
            OnOff(dc, rows[k] + s, Strip(app, s).flags & (1u << (24 + k)), app->skin.postOn, app->skin.postOff);
}

namespace {

void EffectButton(AppContext* app, HDC dc, int row, bool on, const char* name)
{
    OnOff(dc, row, on, app->skin.fxButtonOn, app->skin.fxButtonOff);
    const LayoutRow& r = ControlLayoutTable[row];
    RECT rc = {r.x + 6, r.y + 4, r.x + r.w - 2, r.y + r.h - 4};
    MWPAINT_TextA(dc, CV2CTL_Font(7), Rec(app, on ? 6 : 5), rc, name, DT_LEFT | DT_TOP | DT_SINGLELINE);
    rc.top += 18;
    rc.bottom += 18;
    if (!on)
        MWPAINT_TextA(dc, CV2CTL_Font(7), Rec(app, 5), rc, "OFF", DT_LEFT | DT_TOP | DT_SINGLELINE);
}

} // namespace

void MWPAINT_ReverbButton(AppContext* app, HDC dc)
{
    PaintScope scope(dc);
    if (app && dc)
        EffectButton(app, dc, LAYOUT_REVERB_BUTTON, app->params.freverb != 0, "Reverb");
}

void MWPAINT_DelayButton(AppContext* app, HDC dc)
{
    PaintScope scope(dc);
    if (app && dc)
        EffectButton(app, dc, LAYOUT_DELAY_BUTTON, app->params.fdelay != 0, "Delay");
}

void MWPAINT_EqLabels(AppContext* app, HDC dc)
{
    PaintScope scope(dc);
    if (!app || !dc)
        return;
    // Rows 133 and 136 are the treble knobs of strips 5 and 6, and rows 135 and 138 below are
    // their bass knobs. The words go to the right of the knobs, clear of the numbers drawn by
    // MWPAINT_Knob.
    for (int row : {133, 136}) {
        const LayoutRow& r = ControlLayoutTable[row];
        MWPAINT_TextA(dc, CV2CTL_Font(4), Rec(app, 5), RECT{r.x + r.w + 10, r.y - 2, r.x + r.w + 80, r.y + 20}, "Treble",
             DT_LEFT | DT_TOP | DT_SINGLELINE);
    }
    for (int row : {135, 138}) {
        const LayoutRow& r = ControlLayoutTable[row];
        MWPAINT_TextA(dc, CV2CTL_Font(4), Rec(app, 5), RECT{r.x + r.w + 15, r.y + 35, r.x + r.w + 85, r.y + 57}, "Bass",
             DT_LEFT | DT_TOP | DT_SINGLELINE);
    }
}

void MWPAINT_CompGateLabels(AppContext* app, HDC dc)
{
    PaintScope scope(dc);
    if (!app || !dc)
        return;
    HGDIOBJ oldPen = SelectObject(dc, app->drawing.records[0].pen);
    for (int s = 0; s < 5; s++) {
        const LayoutRow& c = ControlLayoutTable[LAYOUT_COMP_KNOB + s];
        MWPAINT_TextA(dc, CV2CTL_Font(4), Rec(app, 5), RECT{c.x - 13, c.y - 21, c.x + 60, c.y}, "Comp.",
             DT_LEFT | DT_TOP | DT_SINGLELINE);
        // An open bracket around the knob's left side: from the caption to the left, down 30
        // pixels and back towards the knob. The Gate bracket mirrors it on the right.
        const POINT cb[4] = {{c.x + 15, c.y - 6}, {c.x - 13, c.y - 6}, {c.x - 13, c.y + 24}, {c.x - 2, c.y + 24}};
        Polyline(dc, cb, 4);
        const LayoutRow& g = ControlLayoutTable[LAYOUT_GATE_KNOB + s];
        MWPAINT_TextA(dc, CV2CTL_Font(4), Rec(app, 5), RECT{g.x + g.w - 8, g.y - 21, g.x + g.w + 60, g.y}, "Gate",
             DT_LEFT | DT_TOP | DT_SINGLELINE);
        const POINT gb[4] = {{g.x + g.w - 8, g.y - 6}, {g.x + g.w + 17, g.y - 6}, {g.x + g.w + 17, g.y + 24},
                             {g.x + g.w + 2, g.y + 24}};
        Polyline(dc, gb, 4);
    }
    // The pen is selected once for all the brackets, and the caller's pen is put back at the end.
    SelectObject(dc, oldPen);
}
