// Cost of the main window's full repaint (erase copy plus every painter) and of a meter refresh,
// on a memory bitmap of the window's size compatible with the screen.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <memory>

#include "app/app_context.h"
#include "app/hit_test.h"
#include "app/layout.h"
#include "app/skin.h"
#include "app/win32/mw_paint.h"
#include "controls/win32/cv2ctl.h"

namespace {

// Owns everything a painter needs: the application record, the built skin and a memory DC with a
// window-sized bitmap selected. Construction and destruction stay outside the timed loops, because
// each benchmark creates its Window before iterating.
struct Window {
    std::unique_ptr<AppContext> app{new AppContext()};
    HDC dc = nullptr;
    HBITMAP target = nullptr;
    HGDIOBJ old = nullptr;
    // surface 0: a device bitmap; 1: a 32-bit section, the kind of surface a window under
    // Wine paints into.
    explicit Window(int surface = 0)
    {
        CV2CTL_Init(GetModuleHandleW(nullptr), "SonderixBench", nullptr);
        MWDRAW_Create(&app->drawing);
        SKIN_Build(app.get(), nullptr);
        MWMOUSE_SetHitRects(app.get());
        // Gains step from 0 dB on strip 0 down to -21 dB on strip 7, so the faders are drawn at
        // different positions.
        for (int s = 0; s < 8; s++) {
            app->params.strips[s].dblevel = -3.0f * s;
            app->params.strips[s].dblimit = 12.0f;
            app->params.strips[s].audibility_c = 2.0f;
            app->meters.levels.stripGain[s] = 1.0f;
        }
        // The bitmap is made from the screen DC because a new memory DC holds a 1x1 monochrome
        // bitmap, and a bitmap compatible with that would be monochrome as well.
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        if (surface) {
            BITMAPINFO bi = {};
            bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            bi.bmiHeader.biWidth = LAYOUT_WINDOW_W;
            // A negative height makes the section top-down, with row 0 at the top edge.
            bi.bmiHeader.biHeight = -LAYOUT_WINDOW_H;
            bi.bmiHeader.biPlanes = 1;
            bi.bmiHeader.biBitCount = 32;
            void* bits = nullptr;
            target = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        } else {
            target = CreateCompatibleBitmap(screen, LAYOUT_WINDOW_W, LAYOUT_WINDOW_H);
        }
        ReleaseDC(nullptr, screen);
        old = SelectObject(dc, target);
    }
    ~Window()
    {
        // GDI does not delete a bitmap that is still selected into a DC, so the original one goes
        // back first. The skin, drawing objects and control library then go in reverse order of
        // creation.
        SelectObject(dc, old);
        DeleteObject(target);
        DeleteDC(dc);
        SKIN_Free(app.get());
        MWDRAW_Free(&app->drawing);
        CV2CTL_Uninit();
    }
    void Erase()
    {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ o = SelectObject(mem, static_cast<HBITMAP>(app->skin.background));
        BitBlt(dc, 0, 0, LAYOUT_WINDOW_W, LAYOUT_WINDOW_H, mem, 0, 0, SRCCOPY);
        // A bitmap can be selected into only one DC at a time, so the background must be released
        // here before other code or the next Erase can select it.
        SelectObject(mem, o);
        DeleteDC(mem);
    }
};

void BM_FullRepaint(benchmark::State& state)
{
    // The benchmark argument picks the surface: 0 for the device bitmap, 1 for the 32-bit section.
    Window w((int)state.range(0));
    if (!w.app->skin.background) {
        state.SkipWithError("no skin");
        return;
    }
    for (auto _ : state) {
        w.Erase();
        MWPAINT_All(w.app.get(), w.dc);
        // GDI may queue drawing calls per thread. Flushing inside the loop charges the queued work
        // to the iteration that issued it.
        GdiFlush();
    }
}
BENCHMARK(BM_FullRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The parts of the full paint: the erase copy alone and the painters alone.
void BM_EraseCopy(benchmark::State& state)
{
    Window w((int)state.range(0));
    for (auto _ : state) {
        w.Erase();
        GdiFlush();
    }
}
BENCHMARK(BM_EraseCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Faders(benchmark::State& state)
{
    Window w;
    for (auto _ : state) {
        for (int id = 16; id < 32; id++)
            MWPAINT_Fader(w.app.get(), w.dc, id);
        GdiFlush();
    }
}
BENCHMARK(BM_Faders)->Unit(benchmark::kMillisecond);

// Every column changes on every refresh: the worst case of the 30 ms meter timer.
void BM_MeterRefreshAllChanging(benchmark::State& state)
{
    Window w;
    float level = 0.01f;
    for (auto _ : state) {
        // Grows by 30% per refresh: 0.01, 0.013, 0.0169 and so on up to about 1.12, the first
        // value above 0.9, after which it starts again at 0.01. Successive levels therefore always
        // differ.
        level = level > 0.9f ? 0.01f : level * 1.3f;
        EngineLevels& lv = w.app->meters.levels;
        for (float& v : lv.inputHeld)
            v = level;
        for (float& v : lv.busHeld)
            v = level;
        // Peak hold is updated before drawing, so the meters are painted from the levels just
        // written.
        MWPAINT_UpdatePeakHold(w.app.get());
        MWPAINT_Meters(w.app.get(), w.dc);
        GdiFlush();
    }
}
BENCHMARK(BM_MeterRefreshAllChanging)->Unit(benchmark::kMicrosecond);

// Nothing changes: the refresh draws nothing.
void BM_MeterRefreshUnchanged(benchmark::State& state)
{
    Window w;
    // One untimed draw brings the bitmap up to date; otherwise the first timed pass would include
    // the initial drawing.
    MWPAINT_Meters(w.app.get(), w.dc);
    for (auto _ : state) {
        MWPAINT_UpdatePeakHold(w.app.get());
        MWPAINT_Meters(w.app.get(), w.dc);
        GdiFlush();
    }
}
BENCHMARK(BM_MeterRefreshUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

void Knobs(AppContext* a, HDC dc)
{
    for (int id = 128; id < 142; id++)
        MWPAINT_Knob(a, dc, id);
    for (int id = 197; id < 202; id++)
        MWPAINT_Knob(a, dc, id);
}
void Sends(AppContext* a, HDC dc)
{
    for (int id = 202; id < 222; id++)
        MWPAINT_SendKnob(a, dc, id);
    // Ids 222 to 241 are not drawn here; the sends continue at 242, and the bus knobs follow
    // directly from 258.
    for (int id = 242; id < 258; id++)
        MWPAINT_SendKnob(a, dc, id);
    for (int id = 258; id < 274; id++)
        MWPAINT_BusSmallKnob(a, dc, id);
}
void Buttons(AppContext* a, HDC dc)
{
    MWPAINT_BusAssignButtons(a, dc);
    MWPAINT_SoloButtons(a, dc);
    MWPAINT_MuteButtons(a, dc);
    MWPAINT_BusModeButtons(a, dc);
    MWPAINT_MonoButtons(a, dc);
    MWPAINT_VirtualStripButtons(a, dc);
    MWPAINT_StripFlagButtons(a, dc);
    MWPAINT_BusSelButtons(a, dc);
}
void Pads(AppContext* a, HDC dc)
{
    for (int s = 0; s < 5; s++)
        MWPAINT_StripPanner(a, dc, s);
    // Virtual panners are numbered from 0 again, not onwards from the five strip panners.
    for (int k = 0; k < 3; k++)
        MWPAINT_VirtualPanner(a, dc, k);
}
void Banners(AppContext* a, HDC dc)
{
    MWPAINT_StripLabels(a, dc);
    MWPAINT_InputBanners(a, dc, 1);
    MWPAINT_CvanButton(a, dc);
    MWPAINT_ClientIndicators(a, dc);
    MWPAINT_InsertIndicator(a, dc);
}
void Captions(AppContext* a, HDC dc)
{
    MWPAINT_EqLabels(a, dc);
    MWPAINT_CompGateLabels(a, dc);
    MWPAINT_ReverbButton(a, dc);
    MWPAINT_DelayButton(a, dc);
}

// The position in this table is the benchmark argument, so a reordering changes which family each
// reported number means.
void (*const kFamilies[])(AppContext*, HDC) = {Knobs, Sends, Buttons, Pads, Banners, Captions};

// One family of painters at a time (0 knobs, 1 sends and returns, 2 buttons, 3 pads,
// 4 banners and boxes, 5 captions and effect buttons).
void BM_PainterFamily(benchmark::State& state)
{
    Window w;
    for (auto _ : state) {
        // No erase between rounds: each family paints over its own previous output, which leaves
        // the background copy out of the time.
        kFamilies[state.range(0)](w.app.get(), w.dc);
        GdiFlush();
    }
}
// The range must end at the table's last index, as the argument is used as a subscript without a
// check.
BENCHMARK(BM_PainterFamily)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

}  // namespace
