// The main window's control layout: one constant table of rectangles in client coordinates
// of the 1645 x 770 window. Plain C++ without platform headers: the skin generator that runs
// on the build machine draws its pictures at the same rows.
#pragma once

#include <cstdint>

enum {
    LAYOUT_ROWS = 332,
    LAYOUT_CONTROL_ROWS = 276,      // rows 0-275 are clickable; 276-331 only give skin pieces
    LAYOUT_WINDOW_W = 1645,
    LAYOUT_WINDOW_H = 770,
    LAYOUT_TITLE_H = 35,            // points above this line drag the window

    // First rows of the groups.
    LAYOUT_STRIP_METER = 0,         // 0-9: hardware strip id/2, left on even rows
    LAYOUT_VIRTUAL_METER = 10,      // 10-12: columns of virtual strip 5's meter
    LAYOUT_BUS_METER = 13,          // 13-15: columns of bus A1's meter
    LAYOUT_STRIP_FADER = 16,        // 16-23
    LAYOUT_BUS_FADER = 24,          // 24-31
    LAYOUT_STRIP_BUTTON = 32,       // 32-119: 11 per strip
    LAYOUT_STRIP_BUTTONS = 11,
    LAYOUT_BUS_MUTE = 120,          // 120-127
    LAYOUT_COMP_KNOB = 128,         // 128-132
    LAYOUT_VIRTUAL_EQ_KNOB = 133,   // 133-141: treble, middle, bass of strips 5, 6, 7
    LAYOUT_PAN_PAD = 142,           // 142-146
    LAYOUT_TAPE_DISPLAY = 147,
    LAYOUT_MENU_BUTTON = 148,
    LAYOUT_BUS_MODE = 149,          // 149-156
    LAYOUT_BUS_EQ = 157,            // 157-164
    LAYOUT_BUS_SEL = 165,           // 165-172
    LAYOUT_VIRTUAL_PAN = 173,       // 173-175
    LAYOUT_BUS_MONO = 176,          // 176-183
    LAYOUT_TAPE_ROUTE = 184,        // 184-191: A1..A5, B1..B3
    LAYOUT_TRANSPORT = 192,         // 192-196: REW, FF, PLAY, STOP, REC
    LAYOUT_GATE_KNOB = 197,         // 197-201
    LAYOUT_REVERB_SEND = 202,       // 202-206
    LAYOUT_DELAY_SEND = 207,        // 207-211
    LAYOUT_FX1_SEND = 212,          // 212-216
    LAYOUT_FX2_SEND = 217,          // 217-221
    LAYOUT_REVERB_POST = 222,       // 222-226
    LAYOUT_DELAY_POST = 227,        // 227-231
    LAYOUT_FX1_POST = 232,          // 232-236
    LAYOUT_FX2_POST = 237,          // 237-241
    LAYOUT_REVERB_RETURN = 242,     // 242-249
    LAYOUT_DELAY_RETURN = 250,      // 250-257
    LAYOUT_FX1_RETURN = 258,        // 258-265
    LAYOUT_FX2_RETURN = 266,        // 266-273
    LAYOUT_REVERB_BUTTON = 274,
    LAYOUT_DELAY_BUTTON = 275,
    LAYOUT_TAPE_ROUTE_ON = 276,     // 276-283 skin only from here on
    LAYOUT_TRANSPORT_ON = 284,      // 284-288
    LAYOUT_TAPE_PICTURE = 289,      // 289-292
    LAYOUT_STRIP_CAP = 293,         // 293 normal, 294 hot
    LAYOUT_KNOB_DOT = 295,
    LAYOUT_BUS_CAP = 296,           // 296 normal, 297 hot
    LAYOUT_MODE_PICTURE = 298,      // 298-305: channel-mode pictures 4-11
    LAYOUT_EQ_CELL_OFF = 306,       // 306-313
    LAYOUT_EQ_CELL_ON = 314,        // 314-321
    LAYOUT_MC_OFF = 322,
    LAYOUT_MC_ON = 323,
    LAYOUT_APP_LIST_COVER = 324,
    LAYOUT_SEND_KNOB_DOT = 325,
    LAYOUT_SMALL_KNOB_DOT = 326,
    LAYOUT_KARAOKE = 327,           // 327-331
};

struct LayoutRow {
    std::int32_t id;    // equals the row index
    std::int32_t x, y, w, h;
};
static_assert(sizeof(LayoutRow) == 20, "five 32-bit words per row");

extern const LayoutRow ControlLayoutTable[LAYOUT_ROWS];

// Window areas that are not table rows (left, top, right, bottom), as the window is created.
enum {
    LAYOUT_CLOSE_L = 1601, LAYOUT_CLOSE_T = 9, LAYOUT_CLOSE_R = 1637, LAYOUT_CLOSE_B = 40,
    LAYOUT_MIN_L = 1561, LAYOUT_MIN_T = 9, LAYOUT_MIN_R = 1597, LAYOUT_MIN_B = 40,
    LAYOUT_LINK_L = 544, LAYOUT_LINK_T = 0, LAYOUT_LINK_R = 597, LAYOUT_LINK_B = 35,
    LAYOUT_BANNER_T = 48, LAYOUT_BANNER_B = 98,
};
extern const std::int32_t LayoutNetworkBox[4];
extern const std::int32_t LayoutCallbackBox[4];
extern const std::int32_t LayoutInputBanner[5][4];
extern const std::int32_t LayoutOutputButton[5][4];
extern const std::int32_t LayoutLabelBox[3][4];
extern const std::int32_t LayoutAppListPanel[3][4];

// Fixed skin rectangles that are not table rows (x, y, w, h).
enum {
    LAYOUT_REC_BAR_X = 1171, LAYOUT_REC_BAR_LIT_Y = 164, LAYOUT_REC_BAR_UNLIT_Y = 167,
    LAYOUT_REC_BAR_W = 38, LAYOUT_REC_BAR_H = 2,
    LAYOUT_VMETER_AREA_X = 883, LAYOUT_VMETER_AREA_Y = 273,
    LAYOUT_VMETER_AREA_W = 19, LAYOUT_VMETER_AREA_H = 67,
    LAYOUT_VMETER_STRIP_STEP = 110,
};
