/*
 * Turns a client point into one zone code by trying rectangles in a fixed order and returning at
 * the first match, so the order decides wherever areas overlap. MWMOUSE_SetHitRects fills the
 * context's rectangles, the banners going into the device slots, and must run before
 * MWMOUSE_HitTest. Layout rows need no such setup, as they are read straight from the constant
 * table. Bounds are exclusive on all four sides: edges 10 and 20 accept 11 to 19.
 */
#include "app/hit_test.h"

#include <cstring>

#include "app/app_context.h"
#include "app/layout.h"

namespace {

bool InRect(const std::int32_t r[4], int x, int y)
{
    return r[0] < x && x < r[2] && r[1] < y && y < r[3];
}

bool InGrown(const std::int32_t r[4], int g, int x, int y)
{
    return r[0] - g < x && x < r[2] + g && r[1] - g < y && y < r[3] + g;
}

bool InRow(int id, int x, int y)
{
    const LayoutRow& r = ControlLayoutTable[id];
    return r.x < x && x < r.x + r.w && r.y < y && y < r.y + r.h;
}

void Set(std::int32_t out[4], std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b)
{
    out[0] = l;
    out[1] = t;
    out[2] = r;
    out[3] = b;
}

} // namespace

void MWMOUSE_SetHitRects(AppContext* app)
{
    if (!app)
        return;
    MainWindowHitAreas& a = app->hitAreas;
    Set(a.closeBox, LAYOUT_CLOSE_L, LAYOUT_CLOSE_T, LAYOUT_CLOSE_R, LAYOUT_CLOSE_B);
    Set(a.minimiseBox, LAYOUT_MIN_L, LAYOUT_MIN_T, LAYOUT_MIN_R, LAYOUT_MIN_B);
    Set(a.linkZone, LAYOUT_LINK_L, LAYOUT_LINK_T, LAYOUT_LINK_R, LAYOUT_LINK_B);
    std::memcpy(a.networkBox, LayoutNetworkBox, sizeof a.networkBox);
    std::memcpy(a.callbackBox, LayoutCallbackBox, sizeof a.callbackBox);
    std::memcpy(a.labelBox, LayoutLabelBox, sizeof a.labelBox);
    std::memcpy(a.appListPanel, LayoutAppListPanel, sizeof a.appListPanel);
    for (int i = 0; i < 5; i++) {
        std::memcpy(app->host.slots[i].bannerRect, LayoutInputBanner[i], 4 * sizeof(std::int32_t));
        std::memcpy(app->host.slots[AUDHOST_SLOT_A1 + i].bannerRect, LayoutOutputButton[i],
                    4 * sizeof(std::int32_t));
    }
}

std::int32_t MWMOUSE_HitTest(const AppContext* app, int x, int y)
{
    if (!app)
        return MWZONE_NONE;
    const MainWindowHitAreas& a = app->hitAreas;
    // The margin makes the two boxes overlap: with the starting rectangles both accept x = 1599,
    // and close wins by being tested first.
    if (InGrown(a.closeBox, 3, x, y))
        return MWZONE_CLOSE;
    if (InGrown(a.minimiseBox, 3, x, y))
        return MWZONE_MINIMISE;
    if (InRect(a.linkZone, x, y))
        return MWZONE_LINK;
    if (InRect(a.networkBox, x, y))
        return MWZONE_NETWORK;
    if (InRect(a.callbackBox, x, y))
        return MWZONE_CALLBACK;
    if (InRow(LAYOUT_MENU_BUTTON, x, y))
        return MWZONE_ROW + (int)LAYOUT_MENU_BUTTON;
    for (int i = 0; i < 5; i++)
        if (InRect(app->host.slots[i].bannerRect, x, y))
            return MWZONE_INPUT_BANNER + i;
    for (int n = 4; n >= 0; n--)
        if (InRect(app->host.slots[AUDHOST_SLOT_A1 + n].bannerRect, x, y))
            return MWZONE_OUTPUT_BUTTON + n;
    // Comes after the small boxes and the link zone, because those inside the strip would
    // otherwise only drag the window.
    if (y < LAYOUT_TITLE_H)
        return MWZONE_TITLE;
    for (int k = 0; k < 3; k++) {
        const std::int32_t* r = a.labelBox[k];
        if (InRect(r, x, y))
            return MWZONE_LABEL_BOX + k;
        // Lines shared with the label box have already gone to it, so this band takes over at the
        // box's bottom edge and ends 19 pixels below.
        if (r[0] < x && x < r[2] && r[1] + 30 < y && y < r[3] + 20)
            return MWZONE_INPUT_OPTIONS + k;
    }
    if (InRow(LAYOUT_TAPE_DISPLAY, x, y))
        return y < ControlLayoutTable[LAYOUT_TAPE_DISPLAY].y + 45 ? MWZONE_ROW + (int)LAYOUT_TAPE_DISPLAY
                                                                 : MWZONE_TAPE_POSITION;
    for (int k = 0; k < 3; k++)
        if (InRect(a.appListPanel[k], x, y))
            return MWZONE_APP_LIST + k;
    // Tested ahead of the row loop, since row 10 lies under the first slider and would claim its
    // clicks.
    const LayoutRow& meter = ControlLayoutTable[LAYOUT_VIRTUAL_METER];
    for (int k = 0; k < 3; k++) {
        int left = meter.x + LAYOUT_VMETER_STRIP_STEP * k;
        if (left - 2 < x && x < left + 17 && meter.y < y && y < meter.y + meter.h)
            return MWZONE_LIMIT_SLIDER + k;
    }
    // The lowest id wins where rows overlap, and the skin-only rows are left out.
    for (int id = 0; id < LAYOUT_CONTROL_ROWS; id++)
        if (InRow(id, x, y))
            return MWZONE_ROW + id;
    return MWZONE_NONE;
}
