// The main window's mouse handlers: press, move, release, wheel, right click and double click.
// The rules live in app/mw_mouse.cpp; here the capture, the painters, the edit boxes and the
// popups, and the one push of every action.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/hit_test.h"
#include "app/layout.h"
#include "app/mw_mouse.h"
#include "app/skin.h"
#include "app/win32/main_window.h"
#include "app/win32/mw_input.h"
#include "app/win32/mw_paint.h"
#include "controls/win32/cv2ctl.h"
#include "controls/win32/edb.h"
#include "engine/dsp_params.h"

// Turns the main window's mouse messages into parameter changes, repaints, popups and dialogs. The
// press, wheel, right click and double click handlers hit test the client point first; a zone from
// MWZONE_ROW up is a layout row plus that offset, and lower zones are areas with their own
// numbers. A press that starts a drag fills app->drag, the move handler keeps changing the value
// from it, and the release handler ends it. New values are written to app->params, painted from
// there, and then sent to the engine through g_mwPush, so the write must come before both the
// repaint and the push.
MwPushFn g_mwPush = DSPP_OnParamsChanged;

namespace {

// Passes the address of the working parameters, so the change must already be stored in
// app->params when this runs.
void Push(AppContext* app)
{
    g_mwPush(&app->engine, &app->params);
}

// Overwrites the whole working copy with the engine's parameters. A change that has not reached
// the engine is lost here, so this has to run before a handler computes its new value, not after.
void Refresh(AppContext* app)
{
    std::memcpy(&app->params, &app->engine.params, sizeof app->params);
}

// Zeroes the fade's duration so that a value set by hand is not left with a fade pending on the
// same strip.
void CancelStripFade(AppContext* app, int strip)
{
    app->fades[strip].durationMs = 0;
}

// The fades array holds the strips first and the buses after them: with eight strips, bus 2 is
// entry 10.
void CancelBusFade(AppContext* app, int bus)
{
    app->fades[MIXER_STRIPS + bus].durationMs = 0;
}

// Picks the painter by row range. The FX return rows are tested first because they also lie above
// LAYOUT_REVERB_SEND: row 260 goes to the small knob, 245 to the send knob and 198 to the large
// one.
void PaintKnob(AppContext* app, HDC dc, int id)
{
    if (id >= LAYOUT_FX1_RETURN && id < LAYOUT_FX1_RETURN + 16)
        MWPAINT_BusSmallKnob(app, dc, id);
    else if (id >= LAYOUT_REVERB_SEND)
        MWPAINT_SendKnob(app, dc, id);
    else
        MWPAINT_Knob(app, dc, id);
}

// Runs the painters named by the flag bits on one device context, so several bits can be set
// together. What target means depends on the bit: a strip index for PANNER and LIMIT, a layout row
// for KNOB and FADER. Bits of the two sorts therefore can't share one call.
void Redraw(AppContext* app, HWND window, std::uint32_t flags, int target)
{
    if (!flags)
        return;
    HDC dc = GetDC(window);
    if (!dc)
        return;
    if (flags & MWREDRAW_ASSIGN)
        MWPAINT_BusAssignButtons(app, dc);
    if (flags & MWREDRAW_SOLO)
        MWPAINT_SoloButtons(app, dc);
    if (flags & MWREDRAW_MUTE)
        MWPAINT_MuteButtons(app, dc);
    if (flags & MWREDRAW_MODE)
        MWPAINT_BusModeButtons(app, dc);
    if (flags & MWREDRAW_MONO)
        MWPAINT_MonoButtons(app, dc);
    if (flags & MWREDRAW_MC)
        MWPAINT_VirtualStripButtons(app, dc);
    if (flags & MWREDRAW_POST)
        MWPAINT_StripFlagButtons(app, dc);
    // Repaints the strip faders along with the SEL buttons; the bus faders are left as they are.
    if (flags & MWREDRAW_SEL_FADERS) {
        MWPAINT_BusSelButtons(app, dc);
        for (int s = 0; s < MIXER_STRIPS; s++)
            MWPAINT_Fader(app, dc, LAYOUT_STRIP_FADER + s);
    }
    if (flags & MWREDRAW_REVERB)
        MWPAINT_ReverbButton(app, dc);
    if (flags & MWREDRAW_DELAY)
        MWPAINT_DelayButton(app, dc);
    // Target is a strip index here, while the virtual painter counts from its own zero: strip 6
    // becomes virtual pad 1.
    if (flags & MWREDRAW_PANNER) {
        if (target < MIXER_HARDWARE_STRIPS)
            MWPAINT_StripPanner(app, dc, target);
        else
            MWPAINT_VirtualPanner(app, dc, target - MIXER_HARDWARE_STRIPS);
    }
    if (flags & MWREDRAW_KNOB)
        PaintKnob(app, dc, target);
    if (flags & MWREDRAW_FADER)
        MWPAINT_Fader(app, dc, target);
    if (flags & MWREDRAW_LIMIT)
        MWPAINT_StripLimit(app, dc, target);
    ReleaseDC(window, dc);
}

// Strip fader rows lie below LAYOUT_BUS_FADER, and for those the input banners are painted again
// too. A bus row repaints just its fader.
void RedrawLabels(AppContext* app, HWND window, int fader)
{
    HDC dc = GetDC(window);
    if (!dc)
        return;
    if (fader < LAYOUT_BUS_FADER)
        MWPAINT_InputBanners(app, dc, 0);
    MWPAINT_Fader(app, dc, fader);
    ReleaseDC(window, dc);
}

// Records the press point, the value at the press and the full zone number, so that limit sliders
// and the close box can be dragged as well as layout rows. Capturing the mouse keeps the moves and
// the release coming when the pointer leaves the window; the window that held the capture before
// is remembered and gets it back on release.
void BeginDrag(AppContext* app, HWND window, int x, int y, int zone, float start)
{
    MainWindowDrag& d = app->drag;
    d.lastX = d.pressX = x;
    d.pressY = d.lastY = y;
    d.startValue = start;
    d.zone = zone;
    d.previousCapture = SetCapture(window);
    d.active = 1;
}

// Outlines the close or minimise box, or with restore set draws over that outline with the pen of
// record 1. The null brush keeps the inside of the box untouched.
void BoxOutline(AppContext* app, HWND window, int zone, bool restore)
{
    const std::int32_t* r = zone == MWZONE_CLOSE ? app->hitAreas.closeBox : app->hitAreas.minimiseBox;
    HDC dc = GetDC(window);
    if (!dc)
        return;
    HPEN pen = restore ? static_cast<HPEN>(app->drawing.records[1].pen) : CV2CTL_Pen(15);
    HGDIOBJ oldPen = pen ? SelectObject(dc, pen) : nullptr;
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, r[0], r[1], r[2], r[3]);
    SelectObject(dc, oldBrush);
    // The old pen is null when no pen was selected above, so there is nothing to put back.
    if (oldPen)
        SelectObject(dc, oldPen);
    ReleaseDC(window, dc);
}

POINT ToScreen(HWND window, int x, int y)
{
    POINT p = {x, y};
    ClientToScreen(window, &p);
    return p;
}

// Opens the device menu below a banner. The zone gives the host slot: the third input banner is
// slot 2, and the third output button is AUDHOST_SLOT_A1 + 2. This relies on the input banner
// zones being numbered below MWZONE_OUTPUT_BUTTON.
void DevicePopup(AppContext* app, HWND window, int zone)
{
    const bool input = zone < MWZONE_OUTPUT_BUTTON;
    const int slot = input ? zone - MWZONE_INPUT_BANNER : AUDHOST_SLOT_A1 + zone - MWZONE_OUTPUT_BUTTON;
    MENU_BuildDeviceMenu(app, input ? 1 : 0, zone == MWZONE_OUTPUT_BUTTON ? 1 : 0);
    HMENU menu = static_cast<HMENU>(app->menus.device);
    if (!menu)
        return;
    MENU_MarkDeviceChoice(app, menu, input ? 1 : 0, zone == MWZONE_OUTPUT_BUTTON ? 1 : 0, slot);
    // Stored before the menu opens, because the choice arrives later as a WM_COMMAND that carries
    // the item but not the banner it was opened from.
    app->window.menuDeviceZone = zone;
    const std::int32_t* b = app->host.slots[slot].bannerRect;
    const POINT p = ToScreen(window, b[0], b[3]);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, p.x, p.y, 0, window, nullptr);
}

// The value box over the control at client (x, y): true and the text's number when accepted.
bool EditNumber(HWND window, int x, int y, float current, bool limit, float* value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%0.1f", current);
    const POINT p = ToScreen(window, x, y);
    // The box returns text that this function owns and must free, or null when there is none. The
    // last argument is 0 here for char text and 1 in EditLabel for UTF-16 text.
    char* typed = static_cast<char*>(EDB_EditText(window, p.x - 2, p.y - 2, 50, 24, text, 0));
    if (!typed)
        return false;
    // The two parsers decide whether the text counts as a number; callers read value only when
    // this is true.
    const bool ok = limit ? MWMOUSE_LimitFromText(typed, value) : MWMOUSE_GainFromText(typed, value);
    std::free(typed);
    return ok;
}

// The label box at client (x, y): true when a label was typed (stored into label, 64 wide).
bool EditLabel(HWND window, int x, int y, int width, char16_t* label)
{
    const POINT p = ToScreen(window, x, y);
    char16_t* typed = static_cast<char16_t*>(EDB_EditText(window, p.x - 2, p.y - 2, width, 25, label, 1));
    if (!typed)
        return false;
    // Writes straight into the caller's label, which is the live application storage, so nothing
    // has to be copied back.
    MWMOUSE_CutLabel(typed, label);
    std::free(typed);
    return true;
}

// Called after EditLabel has stored the new text, so both the repaint and the publishing see it.
void LabelEdited(AppContext* app, HWND window, int fader)
{
    RedrawLabels(app, window, fader);
    RSTATE_PublishLabels(app, 1);
}

// Hardware strips share the label of their device slot, while virtual strips have their own in the
// settings: strip 6 uses virtualStripLabel[1]. The pointer leads to the stored label itself, so an
// edit through it changes the strip.
char16_t* StripLabel(AppContext* app, int strip)
{
    return strip < MIXER_HARDWARE_STRIPS ? app->host.slots[strip].label
                                         : app->settings.virtualStripLabel[strip - MIXER_HARDWARE_STRIPS];
}

// The first five buses use the labels of the slots from AUDHOST_SLOT_A1 on; bus 6 uses
// virtualBusLabel[1].
char16_t* BusLabel(AppContext* app, int bus)
{
    return bus < 5 ? app->host.slots[AUDHOST_SLOT_A1 + bus].label : app->settings.virtualBusLabel[bus - 5];
}

// Repaints whatever the action's flags name, but pushes only when its kind is MWACT_CHANGED.
void ApplyAction(AppContext* app, HWND window, const MouseAction& a)
{
    Redraw(app, window, a.redraw, a.target);
    if (a.kind == MWACT_CHANGED)
        Push(app);
}

} // namespace

// The common end of limit drags, typed limits and double click resets. The value is clamped before
// it is stored, so callers may pass a raw number; a strip outside the range is ignored.
void MWMOUSE_SetStripLimit(AppContext* app, HWND window, int strip, float db)
{
    if (strip < 0 || strip >= MIXER_STRIPS)
        return;
    app->params.strips[strip].dblimit = MWMOUSE_ClampLimit(db);
    Redraw(app, window, MWREDRAW_LIMIT, strip);
    Push(app);
}

// The strip index must be valid here, since the current limit is read to fill the box before
// MWMOUSE_SetStripLimit checks the range.
void MWMOUSE_EditStripLimit(AppContext* app, HWND window, int x, int y, int strip)
{
    float v;
    if (EditNumber(window, x, y, app->params.strips[strip].dblimit, true, &v))
        MWMOUSE_SetStripLimit(app, window, strip, v);
}

// Returns -1 when the point hits no zone, 0 when the press was dealt with, and -100 after a device
// popup or for a zone that has no press action.
int MWMOUSE_OnLButtonDown(AppContext* app, HWND window, int x, int y, WPARAM keys)
{
    const std::int32_t zone = MWMOUSE_HitTest(app, x, y);
    if (zone == MWZONE_NONE)
        return -1;
    if (zone < MWZONE_ROW) {
        // Closing and minimising happen on release. The press draws the outline and starts a drag
        // so that the release comes back to this window.
        if (zone == MWZONE_CLOSE || zone == MWZONE_MINIMISE) {
            BoxOutline(app, window, zone, false);
            BeginDrag(app, window, x, y, zone, 0);
        } else if (zone == MWZONE_LINK) {
            START_OpenStoredLink(app, 27);
        } else if (zone == MWZONE_NETWORK) {
            const POINT p = ToScreen(window, x, y);
            CVANCFG_OpenWindow(app, p.x, p.y);
        } else if (zone == MWZONE_CALLBACK) {
            MWMOUSE_ShowCallbackClients(app);
        } else if (zone == MWZONE_TITLE) {
            // Moving the window has its own state in g_windowDrag, separate from app->drag; the
            // release handler ends both.
            DRAG_Begin(&g_windowDrag, x, y);
        } else if ((zone >= MWZONE_INPUT_BANNER && zone < MWZONE_INPUT_BANNER + 5) ||
                   (zone >= MWZONE_OUTPUT_BUTTON && zone < MWZONE_OUTPUT_BUTTON + 5)) {
            DevicePopup(app, window, zone);
            return -100;
        } else if (zone >= MWZONE_LIMIT_SLIDER && zone < MWZONE_LIMIT_SLIDER + 3) {
            // The three sliders belong to the virtual strips, so the second slider starts from the
            // limit of strip 6.
            BeginDrag(app, window, x, y, zone, app->params.strips[5 + zone - MWZONE_LIMIT_SLIDER].dblimit);
        } else if (zone == MWZONE_TAPE_POSITION || (zone >= MWZONE_APP_LIST && zone < MWZONE_APP_LIST + 3)) {
            // The tape deck and the application lists act here once they exist.
        } else {
            return -100;
        }
        return 0;
    }
    const int id = zone - MWZONE_ROW;
    Refresh(app);
    // Taking hold of a fader cancels its fade. The ranges rest on strip faders, bus faders and
    // strip buttons following each other in the layout table.
    if (id >= LAYOUT_STRIP_FADER && id < LAYOUT_BUS_FADER)
        CancelStripFade(app, id - LAYOUT_STRIP_FADER);
    else if (id >= LAYOUT_BUS_FADER && id < LAYOUT_STRIP_BUTTON)
        CancelBusFade(app, id - LAYOUT_BUS_FADER);
    const MouseAction a = MWMOUSE_PressRow(&app->params, id, x, y, (keys & MK_CONTROL) ? 1 : 0);
    if (a.kind == MWACT_OTHER && id == LAYOUT_MENU_BUTTON) {
        if (HMENU menu = static_cast<HMENU>(app->menus.system)) {
            // The check marks are set before the menu is shown, which then opens at the button's
            // lower left corner.
            MWCMD_SetMenuChecks(menu);
            const LayoutRow& r = ControlLayoutTable[LAYOUT_MENU_BUTTON];
            const POINT p = ToScreen(window, r.x, r.y + r.h);
            TrackPopupMenu(menu, TPM_RIGHTBUTTON, p.x, p.y, 0, window, nullptr);
        }
    }
    ApplyAction(app, window, a);
    // The drag begins after the action has been applied, with the start value the action reports.
    if (a.drag)
        BeginDrag(app, window, x, y, zone, a.startValue);
    return 0;
}

// Without a drag it only sets the cursor over the link and returns -1. During a drag it returns 0,
// whether or not the value changed.
int MWMOUSE_OnMouseMove(AppContext* app, HWND window, int x, int y, WPARAM)
{
    MainWindowDrag& d = app->drag;
    if (!d.active) {
        if (MWMOUSE_HitTest(app, x, y) == MWZONE_LINK)
            SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32649)));
        return -1;
    }
    const int z = d.zone;
    const int id = z - MWZONE_ROW;
    // Pads take their position straight from the pointer instead of from the start value.
    // MWMOUSE_StripPadPoint wants the layout row, while MWMOUSE_SetStripPad wants the strip index.
    if (z >= MWZONE_ROW + LAYOUT_PAN_PAD && z < MWZONE_ROW + LAYOUT_PAN_PAD + 5) {
        float px, py;
        MWMOUSE_StripPadPoint(id, x, y, &px, &py);
        MWMOUSE_SetStripPad(&app->params, id - LAYOUT_PAN_PAD, px, py);
        Redraw(app, window, MWREDRAW_PANNER, id - LAYOUT_PAN_PAD);
        Push(app);
        return 0;
    }
    if (z >= MWZONE_ROW + LAYOUT_VIRTUAL_PAN && z < MWZONE_ROW + LAYOUT_VIRTUAL_PAN + 3) {
        StripParams& s = app->params.strips[MIXER_HARDWARE_STRIPS + id - LAYOUT_VIRTUAL_PAN];
        MWMOUSE_VirtualPadPoint(id, x, y, &s.pad3dX, &s.pad3dY);
        Redraw(app, window, MWREDRAW_PANNER, MIXER_HARDWARE_STRIPS + id - LAYOUT_VIRTUAL_PAN);
        Push(app);
        return 0;
    }
    std::uint32_t redraw = 0;
    // Gives the address of the float being dragged and the flag for its repaint; null means this
    // zone has no value to drag.
    float* word = MWMOUSE_DragTarget(&app->params, z, &redraw);
    if (!word)
        return 0;
    // Limits and faders follow the vertical direction, so a purely sideways move is dropped here.
    const bool vertical = redraw == MWREDRAW_LIMIT || redraw == MWREDRAW_FADER;
    if (vertical && y == d.lastY)
        return 0;
    float v;
    const bool counts = MWMOUSE_DragValue(&d, x, y, &v);
    // Updated after MWMOUSE_DragValue, which is handed the drag with the previous lastY still in
    // it.
    if (vertical)
        d.lastY = y;
    if (!counts || v == *word)
        return 0;
    if (redraw == MWREDRAW_LIMIT) {
        // Slider zones count from strip 5. Otherwise the drag is on a hardware meter, and those
        // have two rows for each strip: rows 6 and 7 both give strip 3.
        const int strip = z < MWZONE_ROW ? 5 + z - MWZONE_LIMIT_SLIDER : id / 2;
        MWMOUSE_SetStripLimit(app, window, strip, v);
        return 0;
    }
    *word = v;
    // Runs after the new gain is stored, since it works from the parameters, and before the push
    // so that the engine gets both together.
    if (id >= LAYOUT_STRIP_FADER && id < LAYOUT_BUS_FADER)
        MWMOUSE_StripGainToBuses(&app->params, id - LAYOUT_STRIP_FADER);
    Redraw(app, window, redraw, id);
    Push(app);
    return 0;
}

int MWMOUSE_OnLButtonUp(AppContext* app, HWND window, int x, int y, WPARAM)
{
    // Runs before the active test, because a window move does not set app->drag.active.
    DRAG_End(&g_windowDrag, x, y);
    MainWindowDrag& d = app->drag;
    if (!d.active)
        return -1;
    ReleaseCapture();
    if (d.previousCapture)
        SetCapture(static_cast<HWND>(d.previousCapture));
    // The drag is closed before the box actions below, so saving or minimising starts with no drag
    // open.
    d.active = 0;
    d.listDragging = 0;
    if (d.zone == MWZONE_CLOSE) {
        MW_SaveAndClose(app);
        return 0;
    }
    if (d.zone == MWZONE_MINIMISE) {
        // The outline drawn on the press is painted over before the window is minimised, so it
        // isn't there when the window comes back.
        BoxOutline(app, window, MWZONE_MINIMISE, true);
        ShowWindow(window, SW_MINIMIZE);
        return 0;
    }
    return -100;
}

// Returns -1 while a drag is running, 1 when the pointer is not over a fader, and 0 otherwise,
// even if the gain stayed the same.
int MWMOUSE_OnMouseWheel(AppContext* app, HWND window, int x, int y, int notches)
{
    if (app->drag.active)
        return -1;
    const std::int32_t zone = MWMOUSE_HitTest(app, x, y);
    const int id = zone - MWZONE_ROW;
    const bool strip = id >= LAYOUT_STRIP_FADER && id < LAYOUT_BUS_FADER;
    const bool bus = id >= LAYOUT_BUS_FADER && id < LAYOUT_STRIP_BUTTON;
    if (zone < MWZONE_ROW || (!strip && !bus))
        return 1;
    // A reference to the strip's or the bus's gain, so the code below serves both and writes to
    // the right place.
    float& gain = strip ? app->params.strips[id - LAYOUT_STRIP_FADER].dblevel
                        : app->params.buses[id - LAYOUT_BUS_FADER].dblevel;
    float v;
    if (!MWMOUSE_WheelValue(gain, id, notches, &v) || v == gain)
        return 0;
    gain = v;
    if (strip)
        MWMOUSE_StripGainToBuses(&app->params, id - LAYOUT_STRIP_FADER);
    Redraw(app, window, MWREDRAW_FADER, id);
    Push(app);
    return 0;
}

// Opens the editor or dialog that belongs to the control under the pointer; rows without one go to
// MWMOUSE_RightClickRow.
int MWMOUSE_OnRButtonDown(AppContext* app, HWND window, int x, int y, WPARAM)
{
    const std::int32_t zone = MWMOUSE_HitTest(app, x, y);
    if (zone == MWZONE_NONE)
        return -1;
    if (zone < MWZONE_ROW) {
        if (zone >= MWZONE_LIMIT_SLIDER && zone < MWZONE_LIMIT_SLIDER + 3) {
            const int k = zone - MWZONE_LIMIT_SLIDER;
            // The box positions are fixed, 110 pixels apart: the second slider gives x = 885 + 110
            // = 995 and strip 6.
            MWMOUSE_EditStripLimit(app, window, 885 + 110 * k, 277, 5 + k);
            return 0;
        }
        if (zone >= MWZONE_INPUT_BANNER && zone < MWZONE_INPUT_BANNER + 5) {
            const int i = zone - MWZONE_INPUT_BANNER;
            const std::int32_t* b = app->host.slots[i].bannerRect;
            if (EditLabel(window, b[0], b[1], b[2] - b[0] + 4, app->host.slots[i].label))
                LabelEdited(app, window, LAYOUT_STRIP_FADER + i);
            return -100;
        }
        if (zone >= MWZONE_LABEL_BOX && zone < MWZONE_LABEL_BOX + 3) {
            const int k = zone - MWZONE_LABEL_BOX;
            const std::int32_t* b = app->hitAreas.labelBox[k];
            if (EditLabel(window, b[0], b[1], b[2] - b[0] + 50, app->settings.virtualStripLabel[k]))
                LabelEdited(app, window, LAYOUT_STRIP_FADER + 5 + k);
            return -100;
        }
        if (zone >= MWZONE_INPUT_OPTIONS && zone < MWZONE_INPUT_OPTIONS + 3) {
            const int k = zone - MWZONE_INPUT_OPTIONS;
            if (HMENU menu = static_cast<HMENU>(app->menus.latency)) {
                const std::int32_t* b = app->hitAreas.labelBox[k];
                // Kept for the menu command that follows, which does not say which of the three
                // areas opened the menu.
                app->window.menuLatencyDriver = k;
                const POINT p = ToScreen(window, b[2], b[1] + 30);
                TrackPopupMenu(menu, TPM_RIGHTBUTTON, p.x, p.y, 0, window, nullptr);
            }
            return -100;
        }
        if (zone == MWZONE_TAPE_POSITION) {
            const POINT p = ToScreen(window, 20, 10);
            RECOPT_OpenDialog(app, p.x, p.y, window);
            return 0;
        }
        return -100;
    }
    const int id = zone - MWZONE_ROW;
    const LayoutRow& r = ControlLayoutTable[id];
    Refresh(app);
    if (id < LAYOUT_VIRTUAL_METER) {
        MWMOUSE_EditStripLimit(app, window, r.x, r.y, id / 2);
    } else if (id >= LAYOUT_STRIP_FADER && id < LAYOUT_BUS_FADER) {
        const int s = id - LAYOUT_STRIP_FADER;
        // The lowest 50 pixels of a fader edit its label and the rest edits its gain. On a row 300
        // high, an offset of 251 opens the label box and 250 the gain box.
        if (y > r.y + r.h - 50) {
            if (EditLabel(window, r.x, r.y + r.h - 25, 150, StripLabel(app, s)))
                LabelEdited(app, window, id);
        } else {
            // The fade is cancelled before the box opens, so it stays cancelled even if no number
            // is accepted.
            CancelStripFade(app, s);
            float v;
            if (EditNumber(window, r.x, r.y, app->params.strips[s].dblevel, false, &v)) {
                app->params.strips[s].dblevel = v;
                MWMOUSE_StripGainToBuses(&app->params, s);
                Redraw(app, window, MWREDRAW_FADER, id);
                Push(app);
            }
        }
    } else if (id >= LAYOUT_BUS_FADER && id < LAYOUT_STRIP_BUTTON) {
        const int b = id - LAYOUT_BUS_FADER;
        // The same 50 pixel split as for strips, tested the other way round: the gain comes first
        // and the label in the else branch.
        if (y <= r.y + r.h - 50) {
            CancelBusFade(app, b);
            float v;
            if (EditNumber(window, r.x, r.y, app->params.buses[b].dblevel, false, &v)) {
                app->params.buses[b].dblevel = v;
                Redraw(app, window, MWREDRAW_FADER, id);
                Push(app);
            }
        } else if (EditLabel(window, r.x, r.y + r.h - 25, 150, BusLabel(app, b))) {
            Redraw(app, window, MWREDRAW_FADER, id);
            RSTATE_PublishLabels(app, 1);
        }
    } else if (id == LAYOUT_TAPE_DISPLAY) {
        const POINT p = ToScreen(window, 20, 10);
        RECOPT_OpenDialog(app, p.x, p.y, window);
    } else if (id >= LAYOUT_BUS_EQ && id < LAYOUT_BUS_EQ + 8) {
        const POINT p = ToScreen(window, r.x, r.y);
        BUSEQ_OpenWindow(app, id - LAYOUT_BUS_EQ, p.x, p.y);
    } else if (id == LAYOUT_REVERB_BUTTON || id == LAYOUT_DELAY_BUTTON) {
        const POINT p = ToScreen(window, r.x, r.y);
        if (id == LAYOUT_REVERB_BUTTON)
            REVWIN_OpenDialog(app, 0, p.x, p.y);
        else
            MTAPWIN_OpenDialog(app, 0, p.x, p.y);
    } else {
        ApplyAction(app, window, MWMOUSE_RightClickRow(&app->params, id));
    }
    return 0;
}

int MWMOUSE_OnLButtonDblClk(AppContext* app, HWND window, int x, int y, WPARAM keys)
{
    const std::int32_t zone = MWMOUSE_HitTest(app, x, y);
    if (zone == MWZONE_NONE)
        return -1;
    if (zone >= MWZONE_LIMIT_SLIDER && zone < MWZONE_LIMIT_SLIDER + 3) {
        MWMOUSE_SetStripLimit(app, window, 5 + zone - MWZONE_LIMIT_SLIDER, 12.0f);
        return 0;
    }
    // Windows sends a double click message in place of the second press. Zones without a double
    // click action are passed on as a press, so fast clicking does not lose one.
    if (zone < MWZONE_ROW || zone > 475) {
        MWMOUSE_OnLButtonDown(app, window, x, y, keys);
        return 0;
    }
    const int id = zone - MWZONE_ROW;
    Refresh(app);
    if (id >= LAYOUT_STRIP_FADER && id < LAYOUT_BUS_FADER)
        CancelStripFade(app, id - LAYOUT_STRIP_FADER);
    else if (id >= LAYOUT_BUS_FADER && id < LAYOUT_STRIP_BUTTON)
        CancelBusFade(app, id - LAYOUT_BUS_FADER);
    const MouseAction a = MWMOUSE_DoubleClickRow(&app->params, id);
    if (a.kind == MWACT_LIMIT_RESET)
        MWMOUSE_SetStripLimit(app, window, a.target, 12.0f);
    else if (a.kind == MWACT_OTHER)
        MWMOUSE_OnLButtonDown(app, window, x, y, keys);
    else
        ApplyAction(app, window, a);
    return 0;
}
