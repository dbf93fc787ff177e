// Zone codes of main-window points.
#pragma once

#include <cstdint>

struct AppContext;

// Hit rectangles of the window areas that are not layout rows (left, top, right, bottom).
// The device banners live in the engine host's device slots.
struct MainWindowHitAreas {
    std::int32_t closeBox[4];
    std::int32_t minimiseBox[4];
    std::int32_t linkZone[4];
    std::int32_t networkBox[4];
    std::int32_t callbackBox[4];
    std::int32_t labelBox[3][4];
    std::int32_t appListPanel[3][4];
};

enum {
    MWZONE_NONE = -1,
    MWZONE_CLOSE = 100,
    MWZONE_MINIMISE = 102,
    MWZONE_LINK = 103,
    MWZONE_NETWORK = 104,
    MWZONE_CALLBACK = 105,
    MWZONE_TITLE = 110,
    MWZONE_INPUT_BANNER = 120,      // + hardware strip 0-4
    MWZONE_LABEL_BOX = 130,         // + virtual strip 0-2
    MWZONE_INPUT_OPTIONS = 135,     // + virtual strip 0-2
    MWZONE_OUTPUT_BUTTON = 140,     // + A1..A5 as 0-4
    MWZONE_LIMIT_SLIDER = 150,      // + virtual strip 0-2
    MWZONE_TAPE_POSITION = 180,
    MWZONE_APP_LIST = 190,          // + virtual input 0-2
    MWZONE_ROW = 200,               // + row id 0-275
};

// Writes the window's fixed hit rectangles into the context: close and minimise boxes, link
// zone, network and callback boxes (their painters move them later), the device banners of
// the input and output slots, the label boxes and the application-list panels.
void MWMOUSE_SetHitRects(AppContext* app);

// The zone code of a client point. Reads only the layout table and the context's rectangles.
std::int32_t MWMOUSE_HitTest(const AppContext* app, int x, int y);
