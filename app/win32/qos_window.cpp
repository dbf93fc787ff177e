// The audio statistics window: a hand-drawn modeless dialog with the stream counters of every
// audio point, its numbers redrawn by the main window's timer.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "app/shell.h"
#include "app/win32/main_window.h"
#include "controls/win32/cv2ctl.h"
#include "controls/win32/gdi.h"
#include "devices/host/audio_host.h"
#include "engine/fifo/fifo_conceal.h"
#include "remote/cvan_engine.h"

namespace {

// QOSW_ROW is the distance between rows; the boxes are 20 high, which leaves a gap of 2 between
// them.
enum {
    QOSW_WIDTH = 600,
    QOSW_HEIGHT = 550,
    QOSW_TEMPLATE_BYTES = 1024,
    QOSW_ROW = 22,
    QOSW_STREAMS = 8,
};

// The counters are plain integers that are read atomically in place. The const_cast is there
// because atomic_ref needs a non-const object, although nothing is written. Relaxed order gives an
// untorn value per counter, not a consistent snapshot across several.
int32_t Load(const int32_t& word)
{
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(word)).load(std::memory_order_relaxed);
}
uint32_t Load(const uint32_t& word)
{
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(word)).load(std::memory_order_relaxed);
}

// Rectangle fills with the brush the caller selected, which covers the previous number before the
// new one is drawn. The caller must also have set the font, pen and text colour.
void Box(HDC dc, int l, int t, int r, int b, const char* text, UINT align)
{
    Rectangle(dc, l, t, r, b);
    RECT rc = {l, t, r, b};
    DrawTextA(dc, text, -1, &rc, align | DT_SINGLELINE | DT_VCENTER);
}

void Label(HDC dc, int y, const char* text)
{
    RECT rc = {10, y, 160, y + 20};
    DrawTextA(dc, text, -1, &rc, DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
}

void Heading(HDC dc, int y, const char* text)
{
    RECT rc = {10, y, 580, y + 20};
    DrawTextA(dc, text, -1, &rc, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    HGDIOBJ old = SelectObject(dc, CV2CTL_Pen(12));
    MoveToEx(dc, 10, y + 20, nullptr);
    LineTo(dc, 580, y + 20);
    SelectObject(dc, old);
}

// Draws holds and gaps in the left box, then lost, size mismatch and format mismatch in the right
// one. Three numbers of up to 11 characters with their separators need 39, well within b.
void ConcealBoxes(HDC dc, int y, const AudioFifoConcealState& s)
{
    char a[64], b[96];
    std::snprintf(a, sizeof a, "%i / %i", Load(s.holdCount), Load(s.gapCount));
    std::snprintf(b, sizeof b, "%i / %i / %i", Load(s.holdLost), Load(s.sizeMismatch), Load(s.formatMismatch));
    Box(dc, 160, y, 310, y + 20, a, DT_CENTER);
    Box(dc, 310, y, 510, y + 20, b, DT_CENTER);
}

// Reads a counter and records it as shown.
int Shown(uint32_t& value, uint32_t& shown)
{
    // One load supplies both the result and the record, so they agree even if the counter moves on
    // meanwhile.
    shown = Load(value);
    return static_cast<int>(shown);
}

INT_PTR CALLBACK QOSW_WndProcImpl(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace

// Draws the fixed text only. Its row positions must match those in QOSW_DrawCounters, which puts
// the boxes beside these labels.
void QOSW_DrawLabels(HDC dc)
{
    HGDIOBJ oldFont = SelectObject(dc, CV2CTL_Font(6));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(200, 200, 200));
    Heading(dc, 8, "Audio Points:");
    char text[64];
    for (int i = 1; i <= 5; ++i) {
        std::snprintf(text, sizeof text, "Hardware Input #%i:", i);
        Label(dc, 30 + QOSW_ROW * (i - 1), text);
    }
    // The outputs continue the input rows: five rows of 22 from 30 end at 140. Four outputs then
    // lead to 228, where the virtual devices start.
    for (int i = 2; i <= 5; ++i) {
        std::snprintf(text, sizeof text, "Hardware Output A%i:", i);
        Label(dc, 140 + QOSW_ROW * (i - 2), text);
    }
    Label(dc, 228, "Virtual I/O:");
    Label(dc, 250, "Virtual AUX I/O:");
    Label(dc, 272, "Virtual Ostra3:");
    Heading(dc, 316, "CVAN Input Streams:");
    for (int k = 1; k <= QOSW_STREAMS; ++k) {
        std::snprintf(text, sizeof text, "Stream #%i:", k);
        Label(dc, 338 + QOSW_ROW * (k - 1), text);
    }
    SelectObject(dc, oldFont);
}

// Paints over what is already in the window without erasing it first, and puts back the font, pen
// and brush it replaced.
void QOSW_DrawCounters(AppContext* app, HDC dc)
{
    HGDIOBJ oldFont = SelectObject(dc, CV2CTL_Font(6));
    HGDIOBJ oldPen = SelectObject(dc, CV2CTL_Pen(0));
    HGDIOBJ oldBrush = SelectObject(dc, CV2CTL_Brush(0));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    char text[96];
    QOSW_FormatEngine(text, sizeof text, Load(app->host.callbackCount),
                      app->window.tickTime - Load(app->host.startTick));
    Box(dc, 380, 5, 580, 25, text, DT_RIGHT);
    // Inputs 1..5 are slots 0..4, outputs A2..A5 slots 6..9; A1 (slot 5) has no row.
    for (int row = 0; row < 9; ++row) {
        // Skipping slot 5 keeps the rows contiguous: row 4 is slot 4 at y 118, and row 5 is slot 6
        // at y 140, beside the label for A2.
        const DeviceSlot& slot = app->host.slots[row < 5 ? row : row + 1];
        // The pointer is loaded once into a local, so the null test and the use below see the same
        // value. A slot without a fifo gets no boxes.
        AudioFifoConceal* fifo = std::atomic_ref<AudioFifoConceal*>(const_cast<AudioFifoConceal*&>(slot.fifo)).load();
        if (fifo)
            ConcealBoxes(dc, 30 + QOSW_ROW * row, fifo->state);
    }
    for (int k = 0; k < QOSW_STREAMS; ++k) {
        // A stream that does not exist leaves its row without boxes, and the later streams keep
        // their own positions.
        CvanInStream* s = CVAN_GetInStream(k);
        if (!s)
            continue;
        const int y = 338 + QOSW_ROW * k;
        std::snprintf(text, sizeof text, "%i / %i", Load(s->conceal.holdCount), Load(s->conceal.gapCount));
        Box(dc, 160, y, 310, y + 20, text, DT_CENTER);
        CvanInCounters& c = s->counters;
        const int lastFrame = Shown(c.lastFrame, c.lastFrameShown);
        const int codec = Shown(c.codecErrors, c.codecErrorsShown);
        const int bad = Shown(c.bad, c.badShown);
        const int duplicates = Shown(c.duplicates, c.duplicatesShown);
        const int lost = Shown(c.lost, c.lostShown);
        std::snprintf(text, sizeof text, "%i / %i / %i / %i / %i", lastFrame, codec, bad, duplicates, lost);
        Box(dc, 310, y, 510, y + 20, text, DT_CENTER);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldFont);
}

// Works as a toggle: with the window open it closes it and returns 0. It also returns 0 when the
// template memory cannot be had.
int QOSW_Create(AppContext* app, HWND owner, int x, int y)
{
    if (app->stats.window) {
        SendMessageA(static_cast<HWND>(app->stats.window), WM_CLOSE, 0, 0);
        return 0;
    }
    // Stored before the dialog is created, because WM_INITDIALOG reads the position during the
    // create call.
    app->stats.x = x;
    app->stats.y = y;
    // The zeroed bytes after the header serve as the empty menu, class and title entries, and the
    // zero item count means no controls.
    HGLOBAL memory = GlobalAlloc(GMEM_ZEROINIT, QOSW_TEMPLATE_BYTES);
    if (!memory)
        return 0;
    DLGTEMPLATE* t = static_cast<DLGTEMPLATE*>(GlobalLock(memory));
    if (!t) {
        GlobalFree(memory);
        return 0;
    }
    t->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | DS_NOIDLEMSG;
    GlobalUnlock(memory);
    // Memory allocated without GMEM_MOVEABLE is fixed, so the handle is also its address and can
    // be passed as the template. WM_DESTROY frees it.
    app->stats.templateMemory = memory;
    CreateDialogIndirectParamA(GetModuleHandleA(nullptr), static_cast<DLGTEMPLATE*>(memory), owner, QOSW_WndProc,
                               reinterpret_cast<LPARAM>(app));
    return 1;
}

INT_PTR CALLBACK QOSW_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return QOSW_WndProcImpl(window, message, wParam, lParam);
}

namespace {

INT_PTR CALLBACK QOSW_WndProcImpl(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_INITDIALOG has stored the pointer, which is why WM_DESTROY tests it.
    AppContext* app = reinterpret_cast<AppContext*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
    case WM_INITDIALOG:
        app = reinterpret_cast<AppContext*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
        app->stats.window = window;
        SetWindowTextA(window, "AUDIO QOS Statistics...");
        SetWindowPos(window, nullptr, app->stats.x, app->stats.y, QOSW_WIDTH, QOSW_HEIGHT,
                     SWP_NOZORDER | SWP_SHOWWINDOW);
        GDI_KeepInWorkArea(window);
        SetFocus(window);
        // FALSE tells the dialog manager to leave the focus where SetFocus put it.
        return FALSE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        QOSW_DrawLabels(dc);
        EndPaint(window, &ps);
        return TRUE;
    }
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT rc;
        GetClientRect(window, &rc);
        HGDIOBJ oldPen = SelectObject(dc, CV2CTL_Pen(0));
        HGDIOBJ oldBrush = SelectObject(dc, CV2CTL_Brush(0));
        Rectangle(dc, rc.left, rc.top, rc.right, rc.bottom);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        // A dialog procedure's TRUE only means the message was handled. The actual answer, that
        // the background is erased, has to go through DWLP_MSGRESULT.
        SetWindowLongPtrA(window, DWLP_MSGRESULT, 1);
        return TRUE;
    }
    case WM_KEYDOWN:
        if (wParam == VK_RETURN)
            PostMessageA(window, WM_COMMAND, IDOK, 0);
        else if (wParam == VK_ESCAPE)
            PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    // Enter, Escape and the close box all end in DestroyWindow, since a modeless dialog must not
    // be closed with EndDialog.
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            DestroyWindow(window);
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(window);
        return TRUE;
    case WM_DESTROY:
        if (app) {
            if (app->stats.templateMemory)
                GlobalFree(static_cast<HGLOBAL>(app->stats.templateMemory));
            app->stats.templateMemory = nullptr;
            // Clearing the handle lets the next QOSW_Create open a new window instead of trying to
            // close this one.
            app->stats.window = nullptr;
        }
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace
