/*
 * Checks the controls' stored settings, menu commands, window placement, menu layout, hide timer
 * and drag limits against exact numbers. The tests share no state, but inside a test the steps
 * often build on each other: the menu codes and timer ticks act on one struct in sequence, so
 * moving a line changes what later lines expect. Table rows print their input on failure where the
 * numbers alone would not tell which row broke.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "controls/ctlsettings.h"
#include "controls/layout.h"

namespace {

// Hands v over as the four bytes of a stored value, binary unless a test asks for another type.
int Accept4(CtlInitOptions* s, VdlgTimeContext* c, const char* name, uint32_t v,
            uint32_t type = CTLSET_REG_BINARY) {
  return CTLSET_Accept(s, c, name, type, &v, 4);
}

TEST(CtlSettings, DefaultsAndAcceptRules) {
  CtlInitOptions s;
  VdlgTimeContext c;
  CTLSET_Defaults(&s);
  CTLSET_DefaultTimeContext(&c);
  EXPECT_EQ(s.Rot_Mode, 1);
  EXPECT_EQ(s.S_capture, 1);
  EXPECT_EQ((uint32_t)s.infovalue, 0x80000003u);
  EXPECT_EQ(s.reserved, 2);
  EXPECT_EQ(c.chain[0], 2);
  EXPECT_EQ(c.chain[4], 0xFFFF);
  EXPECT_EQ(c.tempo, 120.0f);
  EXPECT_EQ(c.sampleRate, 44100);

  // The offset lets one loop check any 32-bit field. The rows show three treatments: a latency
  // above 500 becomes 0, switches become 0 or 1 (0x100 gives 1), and other values pass unchanged,
  // so 0xFFFFFFFF reads back as -1 in INp_Mode.
  struct Case { const char* name; uint32_t stored; size_t offset; int32_t result; } cases[] = {
      {"Rot_Latency", 500, offsetof(CtlInitOptions, Rot_Latency), 500},
      {"Rot_Latency", 501, offsetof(CtlInitOptions, Rot_Latency), 0},
      {"Rot_Latency", 0xFFFFFFFF, offsetof(CtlInitOptions, Rot_Latency), 0},
      {"Rot_Move", 7, offsetof(CtlInitOptions, Rot_Move), 1},
      {"S_capture", 0, offsetof(CtlInitOptions, S_capture), 0},
      {"S_settopos", 0x100, offsetof(CtlInitOptions, S_settopos), 1},
      {"A_imode", 2, offsetof(CtlInitOptions, A_imode), 1},
      {"Rot_Mode", 7, offsetof(CtlInitOptions, Rot_Mode), 7},
      {"INp_Mode", 0xFFFFFFFF, offsetof(CtlInitOptions, INp_Mode), -1},
      {"infovalue", 0x12345678, offsetof(CtlInitOptions, infovalue), 0x12345678},
      {"KeyboardType", 9, offsetof(CtlInitOptions, KeyboardType), 9},
      {"DuvodurizMode", 3, offsetof(CtlInitOptions, DuvodurizMode), 3},
      {"EditOptions", 5, offsetof(CtlInitOptions, EditOptions), 5},
  };
  for (const Case& k : cases) {
    // Fresh defaults for each row, so a value from an earlier row cannot make a later one pass. A
    // return of 1 means the name, type and size were taken, even where the value itself was
    // replaced.
    CTLSET_Defaults(&s);
    EXPECT_EQ(Accept4(&s, &c, k.name, k.stored), 1) << k.name;
    int32_t got;
    std::memcpy(&got, reinterpret_cast<char*>(&s) + k.offset, 4);
    EXPECT_EQ(got, k.result) << k.name << " " << k.stored;
  }
}

TEST(CtlSettings, WrongTypeOrSizeIsIgnored) {
  CtlInitOptions s;
  VdlgTimeContext c, def;
  CTLSET_Defaults(&s);
  CTLSET_DefaultTimeContext(&c);
  def = c;
  EXPECT_EQ(Accept4(&s, &c, "Rot_Mode", 2, 4 /* REG_DWORD */), 0);
  EXPECT_EQ(s.Rot_Mode, 1);
  // Starts with 2 where the default is 1, so a wrongly accepted size would show in Rot_Mode.
  uint8_t eight[8] = {2};
  EXPECT_EQ(CTLSET_Accept(&s, &c, "Rot_Mode", CTLSET_REG_BINARY, eight, 8), 0);
  EXPECT_EQ(CTLSET_Accept(&s, &c, "Rot_Mode", CTLSET_REG_BINARY, eight, 2), 0);
  EXPECT_EQ(s.Rot_Mode, 1);
  EXPECT_EQ(Accept4(&s, &c, "NoSuchValue", 2), 0);
  // One byte longer than the longest size passed, 45, needs no more room, and 43 and 45 bracket
  // the only accepted size, 44.
  uint8_t ctx[45];
  std::memset(ctx, 0x11, sizeof ctx);
  EXPECT_EQ(CTLSET_Accept(&s, &c, "Dial_tCtx", CTLSET_REG_BINARY, ctx, 43), 0);
  EXPECT_EQ(CTLSET_Accept(&s, &c, "Dial_tCtx", CTLSET_REG_BINARY, ctx, 45), 0);
  EXPECT_EQ(CTLSET_Accept(&s, &c, "Dial_tCtx", 4, ctx, 44), 0);
  // The whole struct is compared, so a partial copy from a refused call would be noticed too.
  EXPECT_EQ(std::memcmp(&c, &def, sizeof c), 0);
  EXPECT_EQ(CTLSET_Accept(&s, &c, "Dial_tCtx", CTLSET_REG_BINARY, ctx, 44), 1);
  // With all bytes equal, the expected number does not depend on byte order.
  EXPECT_EQ(c.sampleRate, 0x11111111);
  // what is written back is what was read
  uint8_t out[64];
  EXPECT_EQ(CTLSET_Bytes(&s, &c, "Dial_tCtx", out, sizeof out), 44u);
  EXPECT_EQ(std::memcmp(out, ctx, 44), 0);
  EXPECT_EQ(CTLSET_Bytes(&s, &c, "Rot_Mode", out, sizeof out), 4u);
  // One byte too little room gives 0, not a shortened value.
  EXPECT_EQ(CTLSET_Bytes(&s, &c, "Dial_tCtx", out, 43), 0u);
  // reading and writing orders hold the same twelve names
  ASSERT_EQ(CTLSET_ValueCount(), 12);
  // Index 4 differs between the two orders, so an index from one list must not be used in the
  // other.
  EXPECT_STREQ(CTLSET_WriteName(4), "Rot_Latency");
  EXPECT_STREQ(CTLSET_ReadName(4), "Rot_Move");
  for (int i = 0; i < 12; i++) {
    bool found = false;
    for (int j = 0; j < 12; j++) found |= std::strcmp(CTLSET_ReadName(i), CTLSET_WriteName(j)) == 0;
    EXPECT_TRUE(found) << CTLSET_ReadName(i);
  }
}

// All codes act on the same struct, so each expected value depends on the commands before it. A
// return of 0 means the code does not belong to that kind of control.
TEST(CtlSettings, MenuCodes) {
  CtlInitOptions s;
  CTLSET_Defaults(&s);
  // Code 2000 flips the top bit and keeps the low part: 0x80000003 becomes 3, and the next call
  // brings the bit back.
  EXPECT_EQ(CTLSET_Command(&s, CTLKIND_KNOB, 2000), 1);
  EXPECT_EQ((uint32_t)s.infovalue, 0x3u);
  EXPECT_EQ(CTLSET_Command(&s, CTLKIND_SLIDER, 2000), 1);
  EXPECT_EQ((uint32_t)s.infovalue, 0x80000003u);
  // Codes above 2000 store code - 2000 in the low part and leave the top bit as it was: set here,
  // clear for 65535 below.
  EXPECT_EQ(CTLSET_Command(&s, CTLKIND_KNOB, 2004), 1);
  EXPECT_EQ((uint32_t)s.infovalue, 0x80000004u);
  s.infovalue = (int32_t)0xF0000001u;
  EXPECT_EQ(CTLSET_Command(&s, CTLKIND_KNOB, 2000), 1);  // on: bits 28-31 cleared
  EXPECT_EQ((uint32_t)s.infovalue, 0x1u);
  EXPECT_EQ(CTLSET_Command(&s, CTLKIND_KNOB, 65535), 1);
  EXPECT_EQ((uint32_t)s.infovalue, 63535u);
  // The same number can mean different things per kind: 12 sets Rot_Mode for a knob, but changes
  // S_settopos for a slider further down.
  EXPECT_EQ(CTLSET_Command(&s, CTLKIND_KNOB, 12), 1);
  EXPECT_EQ(s.Rot_Mode, 2);
  EXPECT_EQ(CTLSET_Command(&s, CTLKIND_KNOB, 20), 1);
  EXPECT_EQ(s.Rot_Move, 1);
  EXPECT_EQ(CTLSET_Command(&s, CTLKIND_SLIDER, 10), 1);
  EXPECT_EQ(s.S_capture, 0);
  EXPECT_EQ(CTLSET_Command(&s, CTLKIND_SLIDER, 12), 1);
  EXPECT_EQ(s.S_settopos, 1);
  EXPECT_EQ(CTLSET_Command(&s, CTLKIND_SLIDER, 11), 0);
  EXPECT_EQ(CTLSET_Command(&s, CTLKIND_SLIDER, 20), 0);
  // The latency is code - 1000, here 250.
  EXPECT_EQ(CTLSET_Command(&s, CTLKIND_KNOB, 1250), 1);
  EXPECT_EQ(s.Rot_Latency, 250);
  EXPECT_EQ(CTLSET_Command(&s, CTLKIND_BUTTON, 31), 1);
  EXPECT_EQ(s.INp_Mode, 1);
  EXPECT_EQ(CTLSET_Command(&s, CTLKIND_BUTTON, 2000), 0);
  EXPECT_EQ(CTLSET_Command(&s, CTLKIND_KNOB, 31), 0);
  for (uint32_t code : {1u, 2u, 3u, 4u, 100u, 104u, 600u, 999u})
    EXPECT_EQ(CTLSET_Command(&s, CTLKIND_KNOB, code), 0) << code;
}

TEST(CtlSettings, ValueBoxCorners) {
  // Corners 1 to 4 run clockwise from the top left; 0 and 9 fall back to corner 3. From the point
  // 100, 50 and size 40, 40, the right side is 100 + 40 = 140 and the lower one 50 + 40 = 90,
  // while the left is 100 - 80 = 20 and the upper 50 - 20 = 30.
  struct Case { int32_t info; int x, y; } cases[] = {
      {1, 20, 30}, {2, 140, 30}, {3, 140, 90}, {4, 20, 90}, {0, 140, 90}, {9, 140, 90}};
  for (const Case& c : cases) {
    int x, y;
    // The top bit is set on purpose: it must not affect the choice of corner.
    CTLSET_ValueBoxPoint(c.info | (int32_t)0x80000000u, 100, 50, 40, 40, &x, &y);
    EXPECT_EQ(x, c.x) << c.info;
    EXPECT_EQ(y, c.y) << c.info;
  }
}

TEST(Placement, KeepInAndCentre) {
  CtlRect area{0, 0, 1920, 1040};
  // A window's right and bottom count as inside it, the area's do not. The first window is 101
  // wide and 51 high, so it moves to 1920 - 101 = 1819 and 1040 - 51 = 989.
  struct Case { CtlRect win; int32_t x, y; } keep[] = {
      {{1900, 1030, 2000, 1080}, 1819, 989},
      {{-50, -20, 100, 100}, 0, 0},
      {{10, 10, 3000, 2000}, 0, 0},  // larger than the area: the top-left corner wins
      {{100, 100, 300, 200}, 100, 100},
  };
  for (const Case& c : keep) {
    int32_t x, y;
    PLACE_KeepInArea(&area, &c.win, &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
  CtlRect a2{100, 50, 201, 150};  // width 101, height 100
  // The last window is larger than the area, so it starts at the area's top-left corner instead of
  // at a negative offset.
  struct Case2 { CtlRect win; int32_t x, y; } centre[] = {
      {{0, 0, 49, 49}, 100 + 25, 50 + 25},  // W = 50: (101 - 50) / 2 = 25
      {{0, 0, 50, 50}, 100 + 25, 50 + 24},  // W = 51: 25; H = 51: 24 (49 / 2 down)
      {{0, 0, 500, 500}, 100, 50},
  };
  for (const Case2& c : centre) {
    int32_t x, y;
    PLACE_CenterInArea(&a2, &c.win, &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
}

TEST(MenuLayout, Columns) {
  // a title and three items in column 0, two items in column 1
  std::vector<CmenuLayoutItem> items = {
      {CMENU_TITLE, 0, 150}, {0, 0, 100}, {0, 0, 180}, {CMENU_EXIT, 0, 100},
      {0, 1, 120}, {CMENU_INERT, 1, 100},
  };
  int32_t w, h;
  CMENU_LayoutItems(items.data(), (int)items.size(), &w, &h);
  EXPECT_EQ(items[0].h, 22);
  EXPECT_EQ(items[1].y, 22);
  EXPECT_EQ(items[3].y, 22 + 40 + 40);
  // The widest item, 180, sets the width of the whole column.
  for (int i = 0; i < 4; i++) EXPECT_EQ(items[i].w, 180);
  EXPECT_EQ(items[4].x, 180);  // column 1 starts at the width of column 0
  EXPECT_EQ(items[4].y, 0);
  EXPECT_EQ(items[5].h, 16);
  EXPECT_EQ(items[5].w, 120);
  EXPECT_EQ(w, 180 + 120 + 10);
  // The taller column counts, 22 + 3 * 40 = 142 against 40 + 16 = 56, plus 10.
  EXPECT_EQ(h, 22 + 3 * 40 + 10);
  // an item with a smaller column number stays in the current column; the first item's
  // column need not be 0
  std::vector<CmenuLayoutItem> odd = {{0, 2, 100}, {0, 1, 130}, {CMENU_INERT | CMENU_TITLE, 3, 100}};
  CMENU_LayoutItems(odd.data(), 3, &w, &h);
  EXPECT_EQ(odd[1].x, 0);
  EXPECT_EQ(odd[1].y, 40);
  // Its own width of 130 does not widen the column, which keeps the 100 of the item that opened
  // it.
  EXPECT_EQ(odd[1].w, 100);
  EXPECT_EQ(odd[2].x, 100);
  // With both flags set, the inert height of 16 wins over the title's 22.
  EXPECT_EQ(odd[2].h, 16);
  EXPECT_EQ(w, 210);
  EXPECT_EQ(h, 90);
  CMENU_LayoutItems(nullptr, 0, &w, &h);
  // An empty menu gets no margin of 10 either.
  EXPECT_EQ(w, 0);
}

TEST(ValueBoxTimer, HidesAfterTwentyTicksWhenArmed) {
  // a short click: shown, armed at once, hidden at the 21st tick after the show
  AvvTimerState s{0, 1, 0};
  int hiddenAt = 0;
  // The limit of 40 ends the loop if the box never hides; hiddenAt then stays 0 and the check
  // fails.
  for (int t = 1; t <= 40 && !hiddenAt; t++)
    if (AVV_TimerTick(&s)) hiddenAt = t;
  EXPECT_EQ(hiddenAt, 21);
  EXPECT_EQ(s.hidden, 1);
  EXPECT_EQ(s.hideArmed, 0);
  // a gesture of five seconds: armed at the end, hidden at the first tick after it
  AvvTimerState g{0, 0, 0};
  // Unarmed ticks hide nothing but still count, which is why the first armed tick is enough
  // afterwards.
  for (int t = 0; t < 50; t++) EXPECT_EQ(AVV_TimerTick(&g), 0);
  g.hideArmed = 1;
  EXPECT_EQ(AVV_TimerTick(&g), 1);
  // hidden already: nothing more
  g.hideArmed = 1;
  EXPECT_EQ(AVV_TimerTick(&g), 0);
}

TEST(RectDrag, ClampsToBounds) {
  // The edge is the position minus the grab offset, 50 - 10 = 40, held between the minimum and
  // maximum - width. Below, 5 - 10 = -5 is raised to 0, and 95 - 10 = 85 is lowered to 100 - 20 =
  // 80.
  EXPECT_EQ(DRAG_ClampEdge(50, 10, 20, 0, 100), 40);
  EXPECT_EQ(DRAG_ClampEdge(5, 10, 20, 0, 100), 0);
  EXPECT_EQ(DRAG_ClampEdge(95, 10, 20, 0, 100), 80);
  // wider than its bounds: ends at maximum - width
  EXPECT_EQ(DRAG_ClampEdge(50, 10, 150, 0, 100), -50);
}

}  // namespace
