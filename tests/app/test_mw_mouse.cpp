// The main window's gesture rules: drag laws, step cycles, the bus selection, typed values,
// double-click resets and the device menu's identifiers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/layout.h"
#include "app/mw_menu_ids.h"
#include "app/mw_mouse.h"
#include "engine/mixer_params.h"

namespace {

// Everything starts at zero, so the tests can compare whole flag words with == and need to set
// only the fields they use.
std::unique_ptr<MixerParams> Params()
{
    auto p = std::make_unique<MixerParams>();
    std::memset(p.get(), 0, sizeof *p);
    return p;
}

// Describes a drag that has just begun: the last point equals the press point, and startValue is
// the base from which the drag laws measure.
MainWindowDrag DragOf(int zone, float start, int x, int y)
{
    MainWindowDrag d = {};
    d.zone = zone;
    d.startValue = start;
    d.pressX = d.lastX = x;
    d.pressY = d.lastY = y;
    d.active = 1;
    return d;
}

TEST(MouseDragLaws, FadersLimitsAndKnobsFollowThePointer)
{
    struct Case {
        int zone;
        float start;
        int dy; // pointer moved down by dy
        float expected;
    } cases[] = {
        {MWZONE_ROW + 16, 0.0f, -93, 12.0f},    // 36 dB before the clamp
        {MWZONE_ROW + 16, 12.0f, 186, -60.0f},  // the whole track
        {MWZONE_ROW + 16, 0.0f, 31, -12.0f},    // 72 dB over 186 pixels
        {MWZONE_ROW + 24, 12.0f, 109, -60.0f},  // bus: 72 dB over 109 pixels
        {MWZONE_ROW + 24, 0.0f, 1, -72.0f / 109.0f},
        {MWZONE_ROW + 0, 12.0f, 3, 11.0f},      // 78 dB over the 234-pixel column
        {MWZONE_ROW + 0, 0.0f, 1000, -40.0f},
        {150, 0.0f, 5, -5.0f},                  // virtual limit: 1 dB per pixel
        {150, 10.0f, -5, 12.0f},
        {MWZONE_ROW + 128, 5.0f, -10, 6.0f},    // compressor 0.1 per pixel up
        {MWZONE_ROW + 133, 0.0f, 200, -12.0f},  // equaliser gain floor
        {MWZONE_ROW + 202, 0.0f, -200, 10.0f},  // send ceiling
        {MWZONE_ROW + 242, 2.0f, -10, 3.0f},    // reverb return
        {MWZONE_ROW + 258, 2.0f, -10, 4.0f},    // effect return: 0.2 per pixel
    };
    // Each result is startValue plus the movement since the press, clamped to the control's range.
    // A strip fader dragged up by 93 pixels gains 93 * 72 / 186 = 36 dB and stops at 12. The limit
    // column moves 78 dB over 234 pixels, so 3 pixels down turn 12 into 11.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const MainWindowDrag d = DragOf(c.zone, c.start, 100, 500);
        float v = 1234;
        // The pointer also moves one pixel sideways, which must not change the value: none of the
        // expected numbers contains it.
        ASSERT_TRUE(MWMOUSE_DragValue(&d, 101, 500 + c.dy, &v));
        EXPECT_NEAR(v, c.expected, 1e-4);
    }
    // A knob does not move while the pointer is back at the press point; pads and buttons have
    // no value law.
    const MainWindowDrag knob = DragOf(MWZONE_ROW + 128, 5.0f, 100, 500);
    float v;
    // Only the return value counts here; false means that there is no new value to use, and v is
    // never read.
    EXPECT_FALSE(MWMOUSE_DragValue(&knob, 100, 500, &v));
    const MainWindowDrag pad = DragOf(MWZONE_ROW + 142, 0, 100, 500);
    EXPECT_FALSE(MWMOUSE_DragValue(&pad, 100, 510, &v));
}

TEST(MouseDragLaws, WheelMovesFadersThreeDbPerNotch)
{
    float v;
    // The notch count is negative for an upward turn, and the step is subtracted: -3 + 3 = 0.
    ASSERT_TRUE(MWMOUSE_WheelValue(-3.0f, 16, -1, &v)); // one notch away from the user
    EXPECT_EQ(v, 0.0f);
    // -58 - 6 would be -64, so the lower clamp acts. The next case passes the upper one, 11 + 3 =
    // 14.
    ASSERT_TRUE(MWMOUSE_WheelValue(-58.0f, 30, 2, &v));
    EXPECT_EQ(v, -60.0f);
    ASSERT_TRUE(MWMOUSE_WheelValue(11.0f, 23, -1, &v));
    EXPECT_EQ(v, 12.0f);
    // Rows 32 and 15 lie just outside the fader rows 16 to 31.
    EXPECT_FALSE(MWMOUSE_WheelValue(0.0f, 32, 1, &v));
    EXPECT_FALSE(MWMOUSE_WheelValue(0.0f, 15, 1, &v));
}

// The mode cycle has twelve values and follows the picture order of MWGEO_ModePicture, so 0x30
// comes before 0x20. Field values outside the cycle, such as 0xC0, step as if they were 0x00:
// forward to 0x10, backward to 0xB0. Bits outside the field have to survive the step.
TEST(MouseCycles, ModeMonoKaraokeAndPanelTypeStep)
{
    // Forward through the modes, every field value in turn.
    const std::uint32_t forward[][2] = {{0x00, 0x10}, {0x10, 0x30}, {0x30, 0x20}, {0x20, 0x40}, {0x40, 0x50},
                                        {0xA0, 0xB0}, {0xB0, 0x00}, {0xC0, 0x10}, {0xF0, 0x10}};
    for (const auto& c : forward)
        EXPECT_EQ(MWMOUSE_ModeStep(c[0] | BUS_MUTE | BUS_SELECTED, 1), c[1] | BUS_MUTE | BUS_SELECTED) << c[0];
    const std::uint32_t backward[][2] = {{0x00, 0xB0}, {0xB0, 0xA0}, {0x50, 0x40}, {0x40, 0x20},
                                         {0x20, 0x30}, {0x30, 0x10}, {0x10, 0x00}, {0xC0, 0xB0}};
    for (const auto& c : backward)
        EXPECT_EQ(MWMOUSE_ModeStep(c[0], 0), c[1]) << c[0];
    // Twelve steps forward come back to the start.
    std::uint32_t f = 0;
    for (int i = 0; i < 12; i++)
        f = MWMOUSE_ModeStep(f, 1);
    EXPECT_EQ(f, 0u);

    // The order is off, mono, cross, off. Both bits set together is not a step of the cycle and
    // goes to off, and other flags such as BUS_EQON stay.
    EXPECT_EQ(MWMOUSE_MonoCrossStep(0), BUS_MONO);
    EXPECT_EQ(MWMOUSE_MonoCrossStep(BUS_MONO | BUS_EQON), BUS_CROSS | BUS_EQON);
    EXPECT_EQ(MWMOUSE_MonoCrossStep(BUS_CROSS), 0u);
    EXPECT_EQ(MWMOUSE_MonoCrossStep(BUS_MONO | BUS_CROSS), 0u);

    const int karaokeForward[] = {1, 2, 3, 4, 0};
    const int karaokeBack[] = {4, 0, 1, 2, 3};
    for (int m = 0; m < 5; m++) {
        EXPECT_EQ(MWMOUSE_KaraokeStep(m, 1), karaokeForward[m]);
        EXPECT_EQ(MWMOUSE_KaraokeStep(m, 0), karaokeBack[m]);
    }
    // A number outside 0 to 4 still lands inside the cycle, on 0 going forward and on 4 going
    // back.
    EXPECT_EQ(MWMOUSE_KaraokeStep(9, 1), 0);
    EXPECT_EQ(MWMOUSE_KaraokeStep(9, 0), 4);

    // The panel type is held in bits 20 and 21 and runs none, 20, 21, none. Both bits set also
    // return to none.
    EXPECT_EQ(MWMOUSE_PanelTypeStep(STRIP_MUTE), STRIP_MUTE | (1u << 20));
    EXPECT_EQ(MWMOUSE_PanelTypeStep(1u << 20), 1u << 21);
    EXPECT_EQ(MWMOUSE_PanelTypeStep(1u << 21), 0u);
    EXPECT_EQ(MWMOUSE_PanelTypeStep(3u << 20), 0u);
}

TEST(MouseSelection, SelRulesChooseTheStripGain)
{
    auto p = Params();
    for (auto& s : p->strips)
        for (float& l : s.layer)
            l = -70.0f;
    // No bus selected, all levels below -60: the strip shows -60.
    MWMOUSE_BusSelApply(p.get());
    // The strip shows the highest level among the selected buses, and with no bus selected all
    // eight take part. The result does not go below -60, which is why -70 everywhere shows as -60.
    EXPECT_EQ(p->strips[0].dblevel, -60.0f);

    p->strips[0].layer[BUS_A2] = -10.0f;
    p->strips[0].layer[BUS_B1] = -4.0f;
    p->strips[0].layer[BUS_A1] = 6.0f; // not selected: does not count
    // The last argument asks for an exclusive selection; 0 adds the bus to those already selected.
    MWMOUSE_BusSelToggle(p.get(), BUS_A2, 1);
    MWMOUSE_BusSelToggle(p.get(), BUS_B1, 0); // Ctrl held: A2 stays selected
    MWMOUSE_BusSelApply(p.get());
    // The highest of A2 at -10 and B1 at -4 wins. The 6 dB on A1 would show here if unselected
    // buses were counted.
    EXPECT_EQ(p->strips[0].dblevel, -4.0f);
    EXPECT_TRUE(p->buses[BUS_A2].flags & BUS_SELECTED);

    // An exclusive click clears the others, a second one on the same bus clears it too.
    MWMOUSE_BusSelToggle(p.get(), BUS_B1, 1);
    // B1 was already selected, so the exclusive click leaves no bus selected at all. The next
    // apply therefore takes A1's 6 dB into account again.
    EXPECT_FALSE(p->buses[BUS_A2].flags & BUS_SELECTED);
    EXPECT_FALSE(p->buses[BUS_B1].flags & BUS_SELECTED);
    MWMOUSE_BusSelApply(p.get());
    EXPECT_EQ(p->strips[0].dblevel, 6.0f) << "all eight buses count again";
}

TEST(MousePress, ButtonsToggleTheirBitsAndAskForTheirPainters)
{
    auto p = Params();
    struct Case {
        int id;
        std::uint32_t stripBit;
        int strip;
        std::uint32_t redraw;
    } cases[] = {
        {32 + 0, STRIP_BUSA, 0, MWREDRAW_ASSIGN},  {32 + 4, STRIP_BUSA5, 0, MWREDRAW_ASSIGN},
        {32 + 11 + 5, STRIP_BUSB, 1, MWREDRAW_ASSIGN}, {32 + 8, STRIP_MONO, 0, MWREDRAW_MONO},
        {32 + 55 + 8, STRIP_MUC, 5, MWREDRAW_MC},   {32 + 9, STRIP_SOLO, 0, MWREDRAW_SOLO},
        {32 + 10, STRIP_MUTE, 0, MWREDRAW_MUTE},   {222, STRIP_POSTR, 0, MWREDRAW_POST},
        {241, STRIP_POSTFX2, 4, MWREDRAW_POST},
    };
    // Button rows are 32 + 11 * strip + button. Button 8 depends on the strip: mono on strip 0,
    // M.C. on strip 5 and the karaoke selector on strip 6.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const MouseAction a = MWMOUSE_PressRow(p.get(), c.id, 0, 0, 0);
        EXPECT_EQ(a.kind, MWACT_CHANGED);
        EXPECT_EQ(a.redraw, c.redraw);
        // The whole flag word is compared, so a press that also touched another bit would fail.
        // This works because each case ends with its own bit toggled back, leaving zero for the
        // next case on the same strip.
        EXPECT_EQ(p->strips[c.strip].flags, c.stripBit);
        MWMOUSE_PressRow(p.get(), c.id, 0, 0, 0);
        EXPECT_EQ(p->strips[c.strip].flags, 0u) << "a second press toggles back";
    }
    MWMOUSE_PressRow(p.get(), 120 + 3, 0, 0, 0);
    EXPECT_EQ(p->buses[3].flags, BUS_MUTE);
    MWMOUSE_PressRow(p.get(), 157 + 2, 0, 0, 0);
    EXPECT_EQ(p->buses[2].flags, BUS_EQON);
    MWMOUSE_PressRow(p.get(), 184 + 4, 0, 0, 0); // tape route A5
    MWMOUSE_PressRow(p.get(), 184 + 5, 0, 0, 0); // B1
    // The tape route uses the bus order of MWGEO_BusAssignBit: index 4 is bit 19 and index 5 is
    // bit 16.
    EXPECT_EQ(p->K7BUSRoute, (1u << 19) | (1u << 16));
    MWMOUSE_PressRow(p.get(), 274, 0, 0, 0);
    EXPECT_EQ(p->freverb, 1);
    // 106 = 32 + 66 + 8, button 8 of strip 6.
    MWMOUSE_PressRow(p.get(), 106, 0, 0, 0);
    EXPECT_EQ(p->strips[6].karaoke, 1);
    EXPECT_EQ(p->strips[6].flags, 0u) << "row 106 is the karaoke selector, not M.C.";

    // Drags report the value they start from and change nothing.
    p->strips[2].dblevel = -7.5f;
    // Row 18 is the fader of strip 2, as 16 + 2. The start value has to be the current one, since
    // the drag laws add the movement to it.
    MouseAction a = MWMOUSE_PressRow(p.get(), 18, 0, 0, 0);
    EXPECT_EQ(a.kind, MWACT_NONE);
    EXPECT_EQ(a.drag, 1);
    EXPECT_EQ(a.startValue, -7.5f);
    p->strips[3].eqGain[2] = 4.0f;
    a = MWMOUSE_PressRow(p.get(), 133 + 3, 0, 0, 0); // first knob of strip 6's triple: EQGain3
    // Row 136 is the fourth knob row, so it opens the second group of three, which belongs to
    // strip 6. The 4.0 put on strip 3 must not show up, as it would if the row offset 3 were taken
    // for the strip number.
    EXPECT_EQ(a.startValue, 0.0f);
    p->strips[6].eqGain[2] = 4.0f;
    a = MWMOUSE_PressRow(p.get(), 133 + 3, 0, 0, 0);
    EXPECT_EQ(a.startValue, 4.0f);
    // The limit slider's rows start no drag through the row number; the hit test gives the
    // slider's own zone at their centres.
    EXPECT_EQ(MWMOUSE_PressRow(p.get(), 12, 0, 0, 0).drag, 0);
}

TEST(MousePress, PadPointsGoToThePadOfThePanelType)
{
    auto p = Params();
    const LayoutRow& r = ControlLayoutTable[142];
    // The middle of the pad's width, 15 pixels above its bottom: (0, 0).
    MouseAction a = MWMOUSE_PressRow(p.get(), 142, r.x + 14 + (r.w - 28) / 2, r.y + r.h - 15, 0);
    // The press stores the point at once and also starts a drag, unlike a fader press, which
    // changes nothing.
    EXPECT_EQ(a.kind, MWACT_CHANGED);
    EXPECT_EQ(a.drag, 1);
    // Half of the 115 columns is cut to 57, and 57 / 115 - 0.5 is about -0.004, so x needs the
    // wider tolerance. The bottom line y is exact.
    EXPECT_NEAR(p->strips[0].pad3dX, 0.0f, 0.02f);
    EXPECT_NEAR(p->strips[0].pad3dY, 0.0f, 1e-6f);
    // Far outside: clamped; with the colour panel the colour pad takes the point.
    p->strips[0].flags = 1u << 20;
    // Bit 20 selects the colour pad. The point lies far to the upper left, so x stops at -0.5 and
    // y at its top value, 1.
    MWMOUSE_PressRow(p.get(), 142, r.x - 500, r.y - 500, 0);
    EXPECT_EQ(p->strips[0].colorPadX, -0.5f);
    EXPECT_EQ(p->strips[0].colorPadY, 1.0f);
    const LayoutRow& v = ControlLayoutTable[173];
    // Row 173 belongs to strip 5. Its pad begins 8 pixels in and is 59 wide, as in
    // MWGEO_VirtualPadDot, so this point is its right end.
    MWMOUSE_PressRow(p.get(), 173, v.x + 8 + 59, v.y + v.h - 8, 0);
    EXPECT_NEAR(p->strips[5].pad3dX, 0.5f, 1e-6f);
    EXPECT_NEAR(p->strips[5].pad3dY, -0.5f, 1e-6f);
}

TEST(MouseTyping, ValueLimitAndLabelBoxes)
{
    // The stored field says whether the text is accepted at all. A gain outside -60 to 12 is
    // refused, not clamped, and so is an empty box. A text without a number counts as 0 and is
    // accepted, which also covers nan, inf and the leading 0 of 0x10. Reading stops at the first
    // character that does not fit: -5dB gives -5 and 1e gives 1. The text " +1.5e1x" reads as 15,
    // so it is refused for its range and not for its form.
    struct Gain {
        const char* text;
        bool stored;
        float value;
    } gains[] = {{"-6.5", true, -6.5f}, {"20", false, 0}, {"abc", true, 0.0f}, {"", false, 0},
                 {"12", true, 12.0f},   {"-60", true, -60.0f}, {"-60.1", false, 0},
                 {" +1.5e1x", false, 0}, {"-5dB", true, -5.0f}, {".5", true, 0.5f}, {"nan", true, 0.0f},
                 {"inf", true, 0.0f}, {"0x10", true, 0.0f}, {"1e", true, 1.0f}};
    for (const Gain& g : gains) {
        float v = 99;
        EXPECT_EQ(MWMOUSE_GainFromText(g.text, &v), g.stored) << g.text;
        if (g.stored)
            EXPECT_EQ(v, g.value) << g.text;
    }
    float v = 0;
    // Unlike a typed gain, a limit outside its range is accepted and clamped to -40 or 12. Only
    // the empty text is refused here.
    ASSERT_TRUE(MWMOUSE_LimitFromText("20", &v));
    EXPECT_EQ(v, 12.0f);
    ASSERT_TRUE(MWMOUSE_LimitFromText("-50", &v));
    EXPECT_EQ(v, -40.0f);
    ASSERT_TRUE(MWMOUSE_LimitFromText("-3.5", &v));
    EXPECT_EQ(v, -3.5f);
    EXPECT_FALSE(MWMOUSE_LimitFromText("", &v));
    ASSERT_TRUE(MWMOUSE_LimitFromText("1e9", &v));
    EXPECT_EQ(v, 12.0f);

    std::u16string seventy(70, u'x');
    // Index 62 is the last character that fits in 64 units with the terminator, so the y must
    // survive and the x after it must not.
    seventy[62] = u'y';
    char16_t label[64];
    // The buffer is filled with nonzero units, so a terminator that was not written would not pass
    // unnoticed.
    std::memset(label, 0xFF, sizeof label);
    MWMOUSE_CutLabel(seventy.c_str(), label);
    EXPECT_EQ(std::u16string(label), std::u16string(62, u'x') + u"y");
}

TEST(MouseDoubleClick, ResetsToTheNeutralValue)
{
    auto p = Params();
    p->strips[1].dblevel = -20.0f;
    MouseAction a = MWMOUSE_DoubleClickRow(p.get(), 17);
    EXPECT_EQ(a.kind, MWACT_CHANGED);
    EXPECT_EQ(p->strips[1].dblevel, 0.0f);
    // The double click goes through the same selection rule as a fader move, so the bus levels
    // behind the strip are reset as well as the level it shows.
    for (float l : p->strips[1].layer)
        EXPECT_EQ(l, 0.0f) << "no bus selected: every bus level follows";
    p->buses[7].dblevel = 5;
    MWMOUSE_DoubleClickRow(p.get(), 31);
    EXPECT_EQ(p->buses[7].dblevel, 0.0f);
    EXPECT_EQ(MWMOUSE_DoubleClickRow(p.get(), 7).kind, MWACT_LIMIT_RESET);
    // The limit rows come in pairs, two for each strip, so row 7 belongs to strip 7 / 2 = 3.
    EXPECT_EQ(MWMOUSE_DoubleClickRow(p.get(), 7).target, 3);
    p->strips[2].audibility_g = 7;
    // Row 199 is 197 + 2, so strip 2; row 267 below is 266 + 1, so bus 1.
    MWMOUSE_DoubleClickRow(p.get(), 199);
    EXPECT_EQ(p->strips[2].audibility_g, 0.0f);
    p->buses[1].retFx2 = 3;
    MWMOUSE_DoubleClickRow(p.get(), 267);
    EXPECT_EQ(p->buses[1].retFx2, 0.0f);
    // Bit 21 selects the third pad of the strip, and row 146 is 142 + 4.
    p->strips[4].flags = 1u << 21;
    p->strips[4].modPadX = 0.3f;
    p->strips[4].pad3dX = 0.2f;
    MWMOUSE_DoubleClickRow(p.get(), 146);
    EXPECT_EQ(p->strips[4].modPadX, 0.0f);
    EXPECT_EQ(p->strips[4].pad3dX, 0.2f) << "only the pad of the panel type";
    // A button is pressed again: mute toggled twice is as before the click pair.
    EXPECT_EQ(MWMOUSE_DoubleClickRow(p.get(), 42).kind, MWACT_OTHER);
}

TEST(DeviceMenu, IdentifiersFollowTheListsAndStayBelowRemove)
{
    std::int32_t ids[300];
    std::uint8_t drivers[130][16];
    std::memset(drivers, 0, sizeof drivers);
    // Each driver gets a different, nonzero first byte, so its 16 bytes stand apart from the
    // others.
    for (int j = 0; j < 130; j++)
        drivers[j][0] = static_cast<std::uint8_t>(j + 1);
    // The lambda sees drivers by reference, so the exclusion written into drivers[0] further down
    // affects every later call.
    auto list = [&](int isInput, int isA1, int devices, int driverCount) {
        const int n = MENU_DeviceMenuIds(isInput, isA1, devices, drivers, driverCount, ids, 300);
        return std::vector<std::int32_t>(ids, ids + n);
    };
    // Only the A1 output lists the drivers, numbered straight on after the devices: 3 devices end
    // at 1026 and the drivers start at 1027. The other menus leave the drivers out and end with
    // the remove entry, 1280.
    EXPECT_EQ(list(0, 1, 3, 2), (std::vector<std::int32_t>{1024, 1025, 1026, 1027, 1028}));
    EXPECT_EQ(list(0, 0, 3, 2), (std::vector<std::int32_t>{1024, 1025, 1026, 1280}));
    EXPECT_EQ(list(1, 0, 2, 2), (std::vector<std::int32_t>{1024, 1025, 1280}));
    // An excluded driver leaves a gap; the next keeps its own identifier.
    std::memcpy(drivers[0], MenuAsioExcluded[2], 16);
    EXPECT_EQ(list(0, 1, 3, 2), (std::vector<std::int32_t>{1024, 1025, 1026, 1028}));
    // 130 drivers: the first 96.
    std::vector<std::int32_t> many = list(0, 1, 0, 130);
    // Driver 0 is still excluded, so 95 of the first 96 remain. The last keeps the number from its
    // own position, 1024 + 95 = 1119.
    ASSERT_EQ(many.size(), 95u);
    EXPECT_EQ(many.back(), 1024 + 95);
    // Many devices: nothing reaches the remove identifier.
    many = list(0, 0, 400, 0);
    // 256 devices fill the range from 1024 to 1279, and the remove entry makes 257.
    ASSERT_EQ(many.size(), 257u);
    EXPECT_EQ(many[255], 1279);
    EXPECT_EQ(many[256], 1280);
    many = list(0, 1, 250, 96);
    // 250 devices and 96 drivers would run to 1369, so the list stops at 1279 even though this
    // menu has no remove entry.
    EXPECT_EQ(many.back(), 1279);

    char16_t text[16];
    MENU_DeviceItemText(4, u"Speakers1", text, 16);
    EXPECT_EQ(std::u16string(text), u"WDM: Speakers1");
    MENU_DeviceItemText(8, u"A very long device name", text, 16);
    // 15 characters and the terminator fill the 16 units, so the name is cut and the prefix stays
    // whole.
    EXPECT_EQ(std::u16string(text), u"KS: A very long");
    MENU_DeviceItemText(2, u"x", text, 16);
    // A type code without a prefix, here 2, gives an empty text, not the bare name.
    EXPECT_EQ(std::u16string(text), u"");
}

} // namespace
