// Device banners, the engine format box, strip labels and the status boxes of the title strip.
#include <cstdio>
#include <cstring>

#include "app/app_context.h"
#include "app/layout.h"
#include "app/mw_geometry.h"
#include "app/win32/mw_paint.h"
#include "controls/win32/cv2ctl.h"

namespace {

// Default name lookup. The null it returns makes A1AsioDriver report no driver, so the A1 line
// falls back to the slot's device name.
const char* NoDriverName(const char*) { return nullptr; }
// Default query for the three virtual inputs. It zeroes its outputs so that the status text and
// the buffer check work on defined values.
int NoVirtualDevice(int, int* rate, int* buffer, int* sharedRing)
{
    *rate = *buffer = *sharedRing = 0;
    return 0;
}
unsigned NoClients() { return 0; }

// Erases by copying the same rectangle out of the skin background: x and y serve as both source
// and target, so the bitmap must line up with the window's client area. The last two arguments are
// a width and a height, not a right and bottom edge.
void Restore(AppContext* app, HDC dc, int x, int y, int w, int h)
{
    if (!app->skin.background || w <= 0 || h <= 0)
        return;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, static_cast<HBITMAP>(app->skin.background));
    BitBlt(dc, x, y, w, h, mem, x, y, SRCCOPY);
    // The bitmap has to leave the memory context before that is deleted, because GDI lets a bitmap
    // be selected into one context at a time and the next painter needs it again.
    SelectObject(mem, old);
    DeleteDC(mem);
}

HFONT MainFont(const AppContext* app, int i) { return static_cast<HFONT>(app->drawing.fonts[i]); }

// The known ASIO driver of A1, or null.
const char* A1AsioDriver(const AppContext* app)
{
    const DeviceSlot& a1 = app->host.slots[AUDHOST_SLOT_A1];
    // A driver counts as chosen only with an index of 0 or more and a non-empty identifier text.
    // The lookup pointer is tested too, so it may be set to null.
    if (a1.asioDriverIndex < 0 || !a1.asioClsidText[0] || !g_mwAsioDriverName)
        return nullptr;
    // One byte more than the field, so an identifier that fills the field without a closing zero
    // still becomes a proper string.
    char clsid[AUDHOST_CLSID_CHARS + 1];
    std::memcpy(clsid, a1.asioClsidText, AUDHOST_CLSID_CHARS);
    clsid[AUDHOST_CLSID_CHARS] = 0;
    return g_mwAsioDriverName(clsid);
}

// A null pen falls back to the stock black pen and a null brush to the hollow one, which leaves
// the inside unpainted. The old objects go back in at the end, so the pens and brushes passed in
// are not left selected when their owner deletes them.
void RoundBox(HDC dc, int l, int t, int r, int b, HGDIOBJ pen, HGDIOBJ brush)
{
    HGDIOBJ oldPen = SelectObject(dc, pen ? pen : GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, brush ? brush : GetStockObject(NULL_BRUSH));
    RoundRect(dc, l, t, r, b, 7, 7);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}

} // namespace

MwAsioDriverNameFn g_mwAsioDriverName = NoDriverName;
MwVirtualDeviceFn g_mwVirtualDevice = NoVirtualDevice;
MwClientMaskFn g_mwClientMask = NoClients;

// Draws the five output lines, then the format box. The blink argument changes the colour of the
// A1 line alone; the lines below keep theirs.
void MWPAINT_OutputBanners(AppContext* app, HDC dc, int blink)
{
    if (!app || !dc)
        return;
    // Covers x 1248 to 1450 and y 19 to 91, which encloses the five text lines (y 20 to 90).
    // Without it a short name would leave the tail of a longer one standing.
    Restore(app, dc, 1248, 19, 202, 72);
    HFONT font = MainFont(app, 0);
    const DeviceSlot* slots = app->host.slots;
    const char* asio = A1AsioDriver(app);
    RECT line = {1249, 20, 1449, 34};
    COLORREF first = CV2CTL_Color(blink ? 1 : 13);
    // The ASIO driver name wins over the slot's device name, and the prompt appears only when both
    // are absent.
    if (asio)
        MWPAINT_TextA(dc, font, first, line, asio, DT_LEFT | DT_TOP | DT_SINGLELINE);
    else if (slots[AUDHOST_SLOT_A1].deviceName[0])
        MWPAINT_TextW(dc, font, first, line, slots[AUDHOST_SLOT_A1].deviceName, AUDHOST_NAME_CHARS,
              DT_LEFT | DT_TOP | DT_SINGLELINE);
    else
        MWPAINT_TextA(dc, font, first, line, "Select Main Output Device (A1)", DT_LEFT | DT_TOP | DT_SINGLELINE);
    for (int n = 1; n < 5; n++) {
        // Moves before drawing, so output n sits at y 20 + 14 * n: the second line covers 34 to 48
        // and the last one 76 to 90.
        OffsetRect(&line, 0, 14);
        const DeviceSlot& s = slots[AUDHOST_SLOT_A1 + n];
        if (s.deviceName[0]) {
            MWPAINT_TextW(dc, font, CV2CTL_Color(13), line, s.deviceName, AUDHOST_NAME_CHARS, DT_LEFT | DT_TOP | DT_SINGLELINE);
        } else if (asio) {
            // With an ASIO driver on A1, an output without a device of its own shows the text made
            // from its patch. Without that driver the line keeps the restored background.
            char text[128];
            MWGEO_AsioOutputText(s.pOut, AUDHOST_ASIO_OUT_PATCHES, text, sizeof text);
            MWPAINT_TextA(dc, font, app->drawing.records[5].colour, line, text, DT_LEFT | DT_TOP | DT_SINGLELINE);
        }
    }
    // Filled whether or not the engine runs, so a stopped engine leaves an empty box instead of
    // the last format.
    MWPAINT_FillRecord(dc, 1355, 5, 1455, 20, app->drawing.records[0]);
    if (app->host.engineRunning) {
        char text[64];
        MWGEO_FormatText(app->host.engineRate, app->host.engineFrames, text, sizeof text);
        MWPAINT_TextA(dc, CV2CTL_Font(6), app->drawing.records[5].colour, RECT{1355, 5, 1455, 20}, text,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

void MWPAINT_InputBanners(AppContext* app, HDC dc, int withOutputs)
{
    if (!app || !dc)
        return;
    // The prefix doubles as a flag: it is null when A1 has no known ASIO driver, and the patch
    // text below is then skipped.
    const char* prefix = A1AsioDriver(app) ? "A1 ASIO input" : nullptr;
    HFONT font = MainFont(app, 0);
    for (int i = 0; i < 5; i++) {
        const DeviceSlot& s = app->host.slots[i];
        const std::int32_t* r = s.bannerRect;
        // The top 22 pixels of the banner belong to the label that MWPAINT_StripLabels draws, so
        // this box starts below them. A banner of {100, 10, 200, 60} gives {102, 32, 195, 55}.
        RECT box = {r[0] + 2, r[1] + 22, r[2] - 5, r[3] - 5};
        MWPAINT_FillRecord(dc, box.left, box.top, box.right, box.bottom, app->drawing.records[0]);
        const DeviceSlot& a1 = app->host.slots[AUDHOST_SLOT_A1];
        char patch[128] = "";
        // The patch table is read from A1's slot, not from the strip's own, with two entries per
        // strip: strip 2 uses entries 4 and 5. The text starts empty on each pass, so a strip that
        // gets no patch text falls through to its device name or the prompt.
        if (app->host.asioInputs > 0 && prefix)
            MWGEO_AsioPatchText(prefix, a1.patch[2 * i], a1.patch[2 * i + 1], patch, sizeof patch);
        if (patch[0])
            MWPAINT_TextA(dc, font, CV2CTL_Color(13), box, patch, DT_LEFT | DT_TOP | DT_SINGLELINE);
        else if (s.deviceName[0])
            MWPAINT_TextW(dc, font, CV2CTL_Color(13), box, s.deviceName, AUDHOST_NAME_CHARS, DT_LEFT | DT_TOP | DT_SINGLELINE);
        else
            MWPAINT_TextA(dc, font, app->drawing.records[5].colour, box, "Select Input Device", DT_LEFT | DT_TOP | DT_SINGLELINE);
    }
    for (int k = 0; k < 3; k++) {
        // The boxes are 91 pixels wide and 112 apart, with left edges at 802, 914 and 1026.
        RECT box = {802 + 112 * k, 81, 893 + 112 * k, 95};
        MWPAINT_FillRecord(dc, box.left, box.top, box.right, box.bottom, app->drawing.records[0]);
        // The box has been cleared by now, so a stopped engine shows it empty.
        if (!app->host.engineRunning)
            continue;
        // Zeroed first because the hook may be null, in which case these values go straight into
        // the check and the text.
        int rate = 0, buffer = 0, ring = 0;
        if (g_mwVirtualDevice)
            g_mwVirtualDevice(k, &rate, &buffer, &ring);
        bool small = MWGEO_VirtualBufferTooSmall(app->host.engineRate, app->host.engineFrames, rate, buffer);
        char text[64];
        MWGEO_VirtualStatusText(rate, buffer, ring != 0, text, sizeof text);
        MWPAINT_TextA(dc, CV2CTL_Font(4), CV2CTL_Color(small ? 1 : 12), box, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    // Passes 0 for blink, so a full repaint shows the A1 line in its steady colour.
    if (withOutputs)
        MWPAINT_OutputBanners(app, dc, 0);
}

void MWPAINT_StripLabels(AppContext* app, HDC dc)
{
    if (!app || !dc)
        return;
    const COLORREF colour = RGB(113, 140, 162);
    for (int i = 0; i < 5; i++) {
        const DeviceSlot& s = app->host.slots[i];
        const std::int32_t* r = s.bannerRect;
        // An unlabelled strip gets the skin background back, which is what removes a label that
        // has been cleared.
        if (s.label[0]) {
            MWPAINT_FillRecord(dc, r[0], r[1], r[2], r[1] + 22, app->drawing.records[0]);
            MWPAINT_TextW(dc, CV2CTL_Font(11), colour, RECT{r[0] + 3, r[1], r[2], r[1] + 22}, s.label, AUDHOST_LABEL_CHARS,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        } else {
            Restore(app, dc, r[0], r[1], r[2] - r[0], 22);
        }
    }
    const std::int32_t* l5 = app->hitAreas.labelBox[0];
    const std::int32_t* l6 = app->hitAreas.labelBox[1];
    const auto& labels = app->settings.virtualStripLabel;
    // The first two boxes are treated as one band, from the left edge of the first to the right
    // edge of the second, including any gap. One label is enough to fill the whole band; the loop
    // below then draws the texts on top.
    if (!labels[0][0] && !labels[1][0])
        Restore(app, dc, l5[0], l5[1], l6[2] - l5[0], 22);
    else
        MWPAINT_FillRecord(dc, l5[0], l5[1], l6[2], l5[1] + 22, app->drawing.records[0]);
    for (int k = 0; k < 3; k++) {
        if (!labels[k][0])
            continue;
        const std::int32_t* r = app->hitAreas.labelBox[k];
        MWPAINT_FillRecord(dc, r[0], r[1], r[2], r[1] + 22, app->drawing.records[0]);
        MWPAINT_TextW(dc, CV2CTL_Font(11), colour, RECT{r[0] + 3, r[1], r[2], r[1] + 22}, labels[k],
                      AUDHOST_LABEL_CHARS, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
}

void MWPAINT_CvanButton(AppContext* app, HDC dc)
{
    if (!app || !dc)
        return;
    bool on = app->cvanRouting.masterOn != 0;
    // One record supplies both the frame and the two end bars, so they change colour together.
    const MwPenBrush& edge = app->drawing.records[on ? 6 : 9];
    const std::int32_t* r = app->hitAreas.networkBox;
    HGDIOBJ oldPen = SelectObject(dc, edge.pen);
    HGDIOBJ oldBrush = SelectObject(dc, app->drawing.records[0].brush);
    Rectangle(dc, r[0], r[1], r[2], r[3]);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    // The bars, 8 pixels wide at each end, must follow Rectangle, whose brush would otherwise
    // paint over them.
    MWPAINT_FillRecord(dc, r[0], r[1], r[0] + 8, r[3], edge);
    MWPAINT_FillRecord(dc, r[2] - 8, r[1], r[2], r[3], edge);
    MWPAINT_TextA(dc, CV2CTL_Font(7), on ? app->drawing.records[6].colour : RGB(140, 155, 160), RECT{r[0], r[1], r[2], r[3]},
          "CVAN", DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void MWPAINT_ClientIndicators(AppContext* app, HDC dc)
{
    if (!app || !dc)
        return;
    MainWindowStatus& st = app->status;
    // Stores what is about to be drawn. MWPAINT_StatusRefresh compares against these two fields,
    // so a repaint from elsewhere also counts as up to date.
    st.clientsDrawn = g_mwClientMask ? g_mwClientMask() : 0;
    st.activeDrawn = st.clientsActive;
    for (int k = 0; k < 4; k++) {
        int x = 230 + 20 * k;
        bool connected = (st.clientsDrawn >> k) & 1u, active = (st.activeDrawn >> k) & 1u;
        const MwPenBrush& hi = app->drawing.records[6];
        const MwPenBrush& box = app->drawing.records[0];
        HGDIOBJ pen = connected ? hi.pen : CV2CTL_Pen(0);
        // A connected client gets a highlighted outline and, while active, a filled box. With
        // connected mask 5 and active mask 4, box 0 is outlined, box 2 is filled, and boxes 1 and
        // 3 stay plain.
        HGDIOBJ brush = connected && active ? hi.brush : box.brush;
        RoundBox(dc, x, 13, x + 17, 30, pen, brush);
        // The letter turns black on a filled box, where the highlight colour would vanish into the
        // brush.
        COLORREF text = connected && !active ? hi.colour : RGB(0, 0, 0);
        MWPAINT_TextA(dc, CV2CTL_Font(7), text, RECT{x, 13, x + 17, 30}, "R", DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

// Draws the state held in callbackDrawn without asking the engine, so a caller must store the new
// state first, as MWPAINT_StatusRefresh does.
void MWPAINT_InsertIndicator(AppContext* app, HDC dc)
{
    if (!app || !dc)
        return;
    const std::int32_t* r = app->hitAreas.callbackBox;
    bool attached = app->status.callbackDrawn != 0;
    const MwPenBrush& hi = app->drawing.records[6];
    RoundBox(dc, r[0], r[1], r[2], r[3], attached ? hi.pen : CV2CTL_Pen(0), app->drawing.records[0].brush);
    MWPAINT_TextA(dc, CV2CTL_Font(7), attached ? hi.colour : RGB(0, 0, 0), RECT{r[0], r[1], r[2], r[3]}, "A",
          DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// Repaints only the indicators whose state differs from what was last drawn. The window context is
// fetched on the first difference, shared by both painters and released once.
void MWPAINT_StatusRefresh(AppContext* app, HWND window)
{
    if (!app || !window)
        return;
    MainWindowStatus& st = app->status;
    unsigned mask = g_mwClientMask ? g_mwClientMask() : 0;
    HDC dc = nullptr;
    if (mask != st.clientsDrawn || st.clientsActive != st.activeDrawn) {
        dc = GetDC(window);
        MWPAINT_ClientIndicators(app, dc);
    }
    // Cleared only after the comparison and drawing, so activity has to be reported again before
    // the next call. A client active once is drawn filled now; on the next call 0 differs from the
    // drawn mask and the box is redrawn unfilled.
    st.clientsActive = 0;
    std::int32_t callback = ENGINE_AnyCallbackClient(&app->engine) ? 1 : 0;
    if (callback != st.callbackDrawn) {
        st.callbackDrawn = callback;
        if (!dc)
            dc = GetDC(window);
        MWPAINT_InsertIndicator(app, dc);
    }
    if (dc)
        ReleaseDC(window, dc);
}
