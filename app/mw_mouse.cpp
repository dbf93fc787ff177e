/*
 * Turns mouse gestures on numbered table rows into changes of the mixer parameters, or into
 * reports the caller acts on. A press goes through MWMOUSE_PressRow, which changes flags and pads
 * at once or reports a drag with its start value. During a value drag, MWMOUSE_DragValue works out
 * the new value from that start and the pointer, and MWMOUSE_DragTarget gives the float to store
 * it in. Both split the rows by the same ranges, so a change to the row layout has to reach both.
 * Drag state belongs to the caller; nothing is kept here between calls.
 */
#include "app/mw_mouse.h"

#include <cstdlib>

#include "app/app_context.h"
#include "app/layout.h"
#include "engine/mixer_params.h"

namespace {

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

const LayoutRow& Row(std::int32_t id)
{
    // The id is used as an index unchecked, so a caller must first hold it within the table, as
    // MWMOUSE_PressRow does against LAYOUT_CONTROL_ROWS.
    return ControlLayoutTable[id];
}

// Tape route bits of A1..A5, B1..B3.
const std::uint32_t kTapeRouteBits[8] = {1u << 12, 1u << 13, 1u << 14, 1u << 15,
                                         1u << 19, 1u << 16, 1u << 17, 1u << 18};

// The word of a knob row (128-141, 197-273), or null.
float* KnobWord(MixerParams* p, std::int32_t id)
{
    if (id >= LAYOUT_COMP_KNOB && id < LAYOUT_COMP_KNOB + 5)
        return &p->strips[id - LAYOUT_COMP_KNOB].audibility_c;
    if (id >= LAYOUT_GATE_KNOB && id < LAYOUT_GATE_KNOB + 5)
        return &p->strips[id - LAYOUT_GATE_KNOB].audibility_g;
    // Three rows per virtual strip, with the gain index running backwards. Offset 4 gives k / 3 =
    // 1 and 2 - 1 = 1, so the second virtual strip's eqGain[1]; offset 0 gives eqGain[2] of the
    // first.
    if (id >= LAYOUT_VIRTUAL_EQ_KNOB && id < LAYOUT_VIRTUAL_EQ_KNOB + 9) {
        const int k = id - LAYOUT_VIRTUAL_EQ_KNOB;
        return &p->strips[MIXER_HARDWARE_STRIPS + k / 3].eqGain[2 - k % 3];
    }
    // Four blocks of five rows, one block per send and one row per strip. Offset 7 is 7 % 5 =
    // strip 2 and 7 / 5 = 1, its sendD.
    if (id >= LAYOUT_REVERB_SEND && id < LAYOUT_REVERB_SEND + 20) {
        StripParams& s = p->strips[(id - LAYOUT_REVERB_SEND) % 5];
        float* sends[4] = {&s.sendR, &s.sendD, &s.sendFx1, &s.sendFx2};
        return sends[(id - LAYOUT_REVERB_SEND) / 5];
    }
    // The same scheme with eight buses to a block: offset 17 is bus 1 and block 2, its retFx1.
    if (id >= LAYOUT_REVERB_RETURN && id < LAYOUT_REVERB_RETURN + 32) {
        BusParams& b = p->buses[(id - LAYOUT_REVERB_RETURN) % 8];
        float* returns[4] = {&b.retR, &b.retD, &b.retFx1, &b.retFx2};
        return returns[(id - LAYOUT_REVERB_RETURN) / 8];
    }
    return nullptr;
}

// Range and pixels-per-unit of a knob row's drag.
void KnobLaw(std::int32_t id, float* perPixel, float* lo, float* hi)
{
    *perPixel = 0.1f;
    *lo = 0;
    *hi = 10;
    // The EQ knobs are the ones with a signed range, crossed in 240 pixels. The last two return
    // blocks move twice as fast as the other knobs, so 0 to 10 takes 50 pixels instead of 100.
    if (id >= LAYOUT_VIRTUAL_EQ_KNOB && id < LAYOUT_VIRTUAL_EQ_KNOB + 9)
        *lo = -12, *hi = 12;
    else if (id >= LAYOUT_FX1_RETURN && id < LAYOUT_FX1_RETURN + 16)
        *perPixel = 0.2f;
}

// The leading decimal number of a typed text, as the C conversion reads it (white space, sign,
// digits, point, exponent); 0 when the text does not start with one. Written out so that every
// C library reads "nan", "inf" or "0x10" the same way: as no number, or as 0.
double LeadingNumber(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        p++;
    const char* start = p;
    if (*p == '+' || *p == '-')
        p++;
    bool digits = false;
    while (*p >= '0' && *p <= '9')
        p++, digits = true;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9')
            p++, digits = true;
    }
    // A sign or a point alone is no number. "-.5" passes because digits after the point count too.
    if (!digits)
        return 0;
    // The exponent is taken in only when at least one digit follows it, so "3e" and "3e+" both
    // read as 3.
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-')
            e++;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9')
                e++;
            p = e;
        }
    }
    // The accepted part is copied out so that strtod sees just what the scan allowed: of "0x10"
    // only "0" gets here. At most 63 characters are kept, which leaves room for the end mark.
    char number[64];
    const size_t n = static_cast<size_t>(p - start) < sizeof number - 1 ? static_cast<size_t>(p - start) : sizeof number - 1;
    for (size_t i = 0; i < n; i++)
        number[i] = start[i];
    number[n] = 0;
    return std::strtod(number, nullptr);
}

MouseAction Changed(std::uint32_t redraw, std::int32_t target = 0)
{
    MouseAction a = {};
    a.kind = MWACT_CHANGED;
    a.redraw = redraw;
    a.target = target;
    return a;
}

// The kind stays MWACT_NONE, since a press that starts a value drag has not changed a parameter
// yet. The caller has to look at drag as well as kind.
MouseAction Drag(float start, std::int32_t target)
{
    MouseAction a = {};
    a.drag = 1;
    a.startValue = start;
    a.target = target;
    return a;
}

MouseAction Other()
{
    MouseAction a = {};
    a.kind = MWACT_OTHER;
    return a;
}

} // namespace

void MWMOUSE_BusSelToggle(MixerParams* p, std::int32_t bus, std::int32_t exclusive)
{
    if (!p || bus < 0 || bus >= MIXER_BUSES)
        return;
    // The other buses are cleared before this one is flipped, so an exclusive press on the sole
    // selected bus leaves no bus selected. MWMOUSE_BusSelApply then falls back to the whole set of
    // buses.
    if (exclusive)
        for (int b = 0; b < MIXER_BUSES; b++)
            if (b != bus)
                p->buses[b].flags &= ~BUS_SELECTED;
    p->buses[bus].flags ^= BUS_SELECTED;
}

void MWMOUSE_BusSelApply(MixerParams* p)
{
    if (!p)
        return;
    bool any = false;
    for (const BusParams& b : p->buses)
        any = any || (b.flags & BUS_SELECTED);
    // Each strip's level becomes the loudest of its layer values over the selected buses, or over
    // all buses when none is selected. With layers -10 and -4 on the two selected buses it becomes
    // -4. The start value is also the floor, so layers at or below MIXER_SILENT_DB give exactly
    // that.
    for (StripParams& s : p->strips) {
        float g = MIXER_SILENT_DB;
        for (int b = 0; b < MIXER_BUSES; b++)
            if ((!any || (p->buses[b].flags & BUS_SELECTED)) && s.layer[b] > g)
                g = s.layer[b];
        s.dblevel = g;
    }
}

std::uint32_t MWMOUSE_ModeStep(std::uint32_t flags, std::int32_t forward)
{
    const std::uint32_t field = flags & BUS_MODE_MASK;
    std::uint32_t next;
    // The cycle is not in numeric order at its start: 00, 10, 30, 20, 40, then up by 10 to B0 and
    // round to 00 (hexadecimal). A field above B0 steps to 10.
    if (forward) {
        switch (field) {
        case 0x00: next = 0x10; break;
        case 0x10: next = 0x30; break;
        case 0x30: next = 0x20; break;
        case 0x20: next = 0x40; break;
        case 0xB0: next = 0x00; break;
        default: next = field >= 0x40 && field < 0xB0 ? field + 0x10 : 0x10; break;
        }
    } else {
        // The exact reverse of the forward cycle, so a right click undoes a press. The fixed cases
        // cover the start, where subtracting 10 would give the wrong neighbour; a field above B0
        // comes back to B0.
        switch (field) {
        case 0x00: next = 0xB0; break;
        case 0x10: next = 0x00; break;
        case 0x30: next = 0x10; break;
        case 0x20: next = 0x30; break;
        case 0x40: next = 0x20; break;
        default: next = field > 0xB0 ? 0xB0 : field - 0x10; break;
        }
    }
    return (flags & ~BUS_MODE_MASK) | next;
}

std::uint32_t MWMOUSE_MonoCrossStep(std::uint32_t flags)
{
    const std::uint32_t both = BUS_MONO | BUS_CROSS;
    const std::uint32_t now = flags & both;
    // Goes from none to mono to cross and back to none. If both bits are set at once, the step
    // clears both.
    const std::uint32_t next = now == 0 ? BUS_MONO : (now == BUS_MONO ? BUS_CROSS : 0u);
    return (flags & ~both) | next;
}

std::int32_t MWMOUSE_KaraokeStep(std::int32_t mode, std::int32_t forward)
{
    // Modes run from 0 to 4 and wrap both ways. A value outside that range restarts the cycle, at
    // 0 going forward and at 4 going back.
    if (forward)
        return mode >= 0 && mode < 4 ? mode + 1 : 0;
    return mode > 0 && mode <= 4 ? mode - 1 : 4;
}

std::uint32_t MWMOUSE_PanelTypeStep(std::uint32_t flags)
{
    const std::uint32_t field = (flags & STRIP_PANELTYPE_MASK) >> STRIP_PANELTYPE_SHIFT;
    // Three types in a ring; the unused field value 3 also goes to 0. The other strip flags are
    // carried over untouched.
    const std::uint32_t next = field == 0 ? 1u : (field == 1 ? 2u : 0u);
    return (flags & ~STRIP_PANELTYPE_MASK) | (next << STRIP_PANELTYPE_SHIFT);
}

std::uint32_t MWMOUSE_StripButtonBit(std::int32_t strip, std::int32_t button)
{
    static const std::uint32_t kBits[11] = {STRIP_BUSA,  STRIP_BUSA2, STRIP_BUSA3, STRIP_BUSA4,
                                            STRIP_BUSA5, STRIP_BUSB,  STRIP_BUSB2, STRIP_BUSB3,
                                            STRIP_MONO,  STRIP_SOLO,  STRIP_MUTE};
    if (button < 0 || button > 10)
        return 0;
    // Button 8 means something else on the strips after the hardware ones, so the strip number is
    // looked at before the table. An unknown button gives 0, and flipping that changes no flag.
    if (button == 8 && strip >= MIXER_HARDWARE_STRIPS)
        return STRIP_MUC;
    return kBits[button];
}

void MWMOUSE_StripPadPoint(std::int32_t row, int x, int y, float* px, float* py)
{
    // The usable area is inset from the row's edges, and y is turned round so that up is larger. x
    // = r.x + 14 gives -0.5 and x = r.x + r.w - 14 gives 0.5; y = r.y + r.h - 15 gives 0 and y =
    // r.y + 25 gives 1. The row must be wider than 28 and taller than 40, or the divisors are not
    // positive.
    const LayoutRow& r = Row(row);
    *px = Clamp(static_cast<float>(x - r.x - 14) / static_cast<float>(r.w - 28) - 0.5f, -0.5f, 0.5f);
    *py = Clamp(static_cast<float>(r.y + r.h - y - 15) / static_cast<float>(r.h - 40), 0.0f, 1.0f);
}

void MWMOUSE_VirtualPadPoint(std::int32_t row, int x, int y, float* px, float* py)
{
    // This pad has a fixed area of 59 by 52 pixels, and both axes run from -0.5 to 0.5. x = r.x +
    // 8 gives -0.5 and x = r.x + 67 gives 0.5. Zero is the centre on y too, unlike the hardware
    // pad, where it is the bottom.
    const LayoutRow& r = Row(row);
    *px = Clamp(static_cast<float>(x - r.x - 8) / 59.0f - 0.5f, -0.5f, 0.5f);
    *py = Clamp(static_cast<float>(r.y + r.h - y - 8) / 52.0f - 0.5f, -0.5f, 0.5f);
}

void MWMOUSE_SetStripPad(MixerParams* p, std::int32_t strip, float px, float py)
{
    StripParams& s = p->strips[strip];
    // Bit 20 is tested first and wins if bit 21 is set as well. The two pads not chosen keep their
    // points, so switching the panel type back brings the earlier point back.
    if (s.flags & (1u << 20))
        s.colorPadX = px, s.colorPadY = py;
    else if (s.flags & (1u << 21))
        s.modPadX = px, s.modPadY = py;
    else
        s.pad3dX = px, s.pad3dY = py;
}

MouseAction MWMOUSE_PressRow(MixerParams* p, std::int32_t id, int x, int y, std::int32_t ctrl)
{
    MouseAction none = {};
    if (!p || id < 0 || id >= LAYOUT_CONTROL_ROWS)
        return none;
    // The tests run upwards through the row ids, so the early ones need just an upper bound;
    // moving one would let it catch rows of the groups below. Limit rows come in pairs per strip,
    // so rows 4 and 5 both belong to strip 2.
    if (id < LAYOUT_VIRTUAL_METER)
        return Drag(p->strips[id / 2].dblimit, id / 2);
    // These rows start no drag. The limits of the virtual strips are dragged through zones 150 to
    // 152 instead, which MWMOUSE_DragValue and MWMOUSE_DragTarget know.
    if (id < LAYOUT_STRIP_FADER)
        return none;
    if (id < LAYOUT_BUS_FADER)
        return Drag(p->strips[id - LAYOUT_STRIP_FADER].dblevel, id - LAYOUT_STRIP_FADER);
    if (id < LAYOUT_STRIP_BUTTON)
        return Drag(p->buses[id - LAYOUT_BUS_FADER].dblevel, id - LAYOUT_BUS_FADER);
    // Must come before the general button case. With strip buttons starting at row 32, eleven to a
    // strip, 106 - 32 = 74 is button 8 of strip 6, and the case below would flip its flag instead
    // of stepping the mode.
    if (id == 106) {
        p->strips[6].karaoke = MWMOUSE_KaraokeStep(p->strips[6].karaoke, 1);
        return Changed(MWREDRAW_MC, 6);
    }
    if (id < LAYOUT_BUS_MUTE) {
        const int s = (id - LAYOUT_STRIP_BUTTON) / LAYOUT_STRIP_BUTTONS;
        const std::uint32_t bit = MWMOUSE_StripButtonBit(s, (id - LAYOUT_STRIP_BUTTON) % LAYOUT_STRIP_BUTTONS);
        p->strips[s].flags ^= bit;
        std::uint32_t redraw = 0;
        // Bits 12 to 19 of the strip flags share one painter. The last branch is left for
        // STRIP_MUC, which MWMOUSE_StripButtonBit gives for button 8 of a virtual strip.
        if (bit & 0xFF000u)
            redraw = MWREDRAW_ASSIGN;
        else if (bit == STRIP_SOLO)
            redraw = MWREDRAW_SOLO;
        else if (bit == STRIP_MUTE)
            redraw = MWREDRAW_MUTE;
        else if (bit == STRIP_MONO)
            redraw = MWREDRAW_MONO;
        else
            redraw = MWREDRAW_MC;
        return Changed(redraw, s);
    }
    if (id < LAYOUT_COMP_KNOB) {
        p->buses[id - LAYOUT_BUS_MUTE].flags ^= BUS_MUTE;
        return Changed(MWREDRAW_MUTE, id - LAYOUT_BUS_MUTE);
    }
    if (float* w = KnobWord(p, id))
        return Drag(*w, id);
    if (id >= LAYOUT_PAN_PAD && id < LAYOUT_PAN_PAD + 5) {
        float px, py;
        MWMOUSE_StripPadPoint(id, x, y, &px, &py);
        MWMOUSE_SetStripPad(p, id - LAYOUT_PAN_PAD, px, py);
        // A pad changes on the press itself and also starts a drag, so both kind and drag are set.
        // startValue stays 0, because a pad point comes from the pointer position and not from a
        // start value.
        MouseAction a = Changed(MWREDRAW_PANNER, id - LAYOUT_PAN_PAD);
        a.drag = 1;
        return a;
    }
    if (id >= LAYOUT_VIRTUAL_PAN && id < LAYOUT_VIRTUAL_PAN + 3) {
        StripParams& s = p->strips[MIXER_HARDWARE_STRIPS + id - LAYOUT_VIRTUAL_PAN];
        MWMOUSE_VirtualPadPoint(id, x, y, &s.pad3dX, &s.pad3dY);
        MouseAction a = Changed(MWREDRAW_PANNER, MIXER_HARDWARE_STRIPS + id - LAYOUT_VIRTUAL_PAN);
        a.drag = 1;
        return a;
    }
    if (id >= LAYOUT_BUS_MODE && id < LAYOUT_BUS_MODE + 8) {
        BusParams& b = p->buses[id - LAYOUT_BUS_MODE];
        b.flags = MWMOUSE_ModeStep(b.flags, 1);
        return Changed(MWREDRAW_MODE);
    }
    if (id >= LAYOUT_BUS_EQ && id < LAYOUT_BUS_EQ + 8) {
        p->buses[id - LAYOUT_BUS_EQ].flags ^= BUS_EQON;
        return Changed(MWREDRAW_MODE);
    }
    if (id >= LAYOUT_BUS_SEL && id < LAYOUT_BUS_SEL + 8) {
        // The toggle has to come first, since the strip levels are then rebuilt from the new
        // selection. Ctrl adds or removes one bus and leaves the others as they are.
        MWMOUSE_BusSelToggle(p, id - LAYOUT_BUS_SEL, ctrl ? 0 : 1);
        MWMOUSE_BusSelApply(p);
        return Changed(MWREDRAW_SEL_FADERS);
    }
    if (id >= LAYOUT_BUS_MONO && id < LAYOUT_BUS_MONO + 8) {
        BusParams& b = p->buses[id - LAYOUT_BUS_MONO];
        b.flags = MWMOUSE_MonoCrossStep(b.flags);
        return Changed(MWREDRAW_MONO);
    }
    if (id >= LAYOUT_TAPE_ROUTE && id < LAYOUT_TAPE_ROUTE + 8) {
        // The bits do not follow the row order: the fifth row flips bit 19 and the sixth bit 16.
        p->K7BUSRoute ^= kTapeRouteBits[id - LAYOUT_TAPE_ROUTE];
        return Changed(MWREDRAW_TAPE_ROUTE);
    }
    if (id >= LAYOUT_REVERB_POST && id < LAYOUT_REVERB_POST + 20) {
        // The four blocks of five rows use four neighbouring flag bits from STRIP_POSTR upwards.
        // Offset 11 is strip 1 and a shift by 2.
        p->strips[(id - LAYOUT_REVERB_POST) % 5].flags ^= STRIP_POSTR << ((id - LAYOUT_REVERB_POST) / 5);
        return Changed(MWREDRAW_POST);
    }
    if (id == LAYOUT_REVERB_BUTTON) {
        p->freverb = p->freverb ? 0 : 1;
        return Changed(MWREDRAW_REVERB);
    }
    if (id == LAYOUT_DELAY_BUTTON) {
        p->fdelay = p->fdelay ? 0 : 1;
        return Changed(MWREDRAW_DELAY);
    }
    if (id == LAYOUT_TAPE_DISPLAY || id == LAYOUT_MENU_BUTTON ||
        (id >= LAYOUT_TRANSPORT && id < LAYOUT_TRANSPORT + 5))
        return Other();
    return none;
}

bool MWMOUSE_DragValue(const MainWindowDrag* d, int x, int y, float* value)
{
    const int z = d->zone;
    const float dy = static_cast<float>(y - d->pressY);
    // One pixel is one dB here. As in the drags below, moving up makes dy negative and so raises
    // the value. It is always worked out from the start of the drag, so rounding does not add up
    // over many moves.
    if (z >= 150 && z <= 152) {
        *value = Clamp(d->startValue - dy * 60.0f / 60.0f, -40, 12);
        return true;
    }
    if (z < MWZONE_ROW)
        return false;
    const int id = z - MWZONE_ROW;
    if (id < LAYOUT_VIRTUAL_METER) {
        *value = Clamp(d->startValue - dy * 78.0f / static_cast<float>(Row(id).h), -40, 12);
        return true;
    }
    // 72 dB is the whole range from -60 to 12, spread over the row height less 64 pixels. On a row
    // 208 high that is 0.5 dB per pixel. Bus faders differ just in the 56 pixels taken off.
    if (id >= LAYOUT_STRIP_FADER && id < LAYOUT_BUS_FADER) {
        *value = Clamp(d->startValue - dy * 72.0f / static_cast<float>(Row(id).h - 64), -60, 12);
        return true;
    }
    if (id >= LAYOUT_BUS_FADER && id < LAYOUT_STRIP_BUTTON) {
        *value = Clamp(d->startValue - dy * 72.0f / static_cast<float>(Row(id).h - 56), -60, 12);
        return true;
    }
    // Takes in the same rows as KnobWord. The post buttons lie between the sends and the returns,
    // hence the separate ranges.
    const bool knob = (id >= LAYOUT_COMP_KNOB && id < LAYOUT_PAN_PAD) ||
                      (id >= LAYOUT_GATE_KNOB && id < LAYOUT_REVERB_POST) ||
                      (id >= LAYOUT_REVERB_RETURN && id < LAYOUT_REVERB_BUTTON);
    // A knob ignores a pointer still at the press point, so a click without a move stores nothing.
    // A move sideways counts, but gives the start value again.
    if (!knob || (x == d->pressX && y == d->pressY))
        return false;
    float perPixel, lo, hi;
    KnobLaw(id, &perPixel, &lo, &hi);
    *value = Clamp(d->startValue + static_cast<float>(d->pressY - y) * perPixel, lo, hi);
    return true;
}

float* MWMOUSE_DragTarget(MixerParams* p, std::int32_t zone, std::uint32_t* redraw)
{
    *redraw = 0;
    if (zone >= 150 && zone <= 152) {
        *redraw = MWREDRAW_LIMIT;
        return &p->strips[MIXER_HARDWARE_STRIPS + zone - 150].dblimit;
    }
    if (zone < MWZONE_ROW)
        return nullptr;
    const int id = zone - MWZONE_ROW;
    if (id < LAYOUT_VIRTUAL_METER) {
        *redraw = MWREDRAW_LIMIT;
        return &p->strips[id / 2].dblimit;
    }
    if (id >= LAYOUT_STRIP_FADER && id < LAYOUT_BUS_FADER) {
        *redraw = MWREDRAW_FADER;
        return &p->strips[id - LAYOUT_STRIP_FADER].dblevel;
    }
    if (id >= LAYOUT_BUS_FADER && id < LAYOUT_STRIP_BUTTON) {
        *redraw = MWREDRAW_FADER;
        return &p->buses[id - LAYOUT_BUS_FADER].dblevel;
    }
    // Pads and buttons have no single float to drag, so they end here with null and redraw 0. The
    // caller must test the pointer before it writes.
    float* w = KnobWord(p, id);
    if (w)
        *redraw = MWREDRAW_KNOB;
    return w;
}

bool MWMOUSE_WheelValue(float gain, std::int32_t id, std::int32_t notches, float* value)
{
    // Strip and bus faders are neighbours in the table, so one range covers both. Notches are
    // positive towards the user: 2 notches on a gain of 0 give -6.
    if (id < LAYOUT_STRIP_FADER || id >= LAYOUT_STRIP_BUTTON)
        return false;
    *value = Clamp(gain - static_cast<float>(notches) * 3.0f, -60, 12);
    return true;
}

bool MWMOUSE_GainFromText(const char* text, float* value)
{
    if (!text || !text[0])
        return false;
    const double v = LeadingNumber(text);
    // Out-of-range gains are refused, not clamped, so "20" leaves the caller's value as it was,
    // while "abc" reads as 0 and is accepted.
    if (!(v >= -60.0 && v <= 12.0))
        return false;
    *value = static_cast<float>(v);
    return true;
}

float MWMOUSE_ClampLimit(float db)
{
    return Clamp(db, -40, 12);
}

bool MWMOUSE_LimitFromText(const char* text, float* value)
{
    if (!text || !text[0])
        return false;
    const double v = LeadingNumber(text);
    *value = v < -40.0 ? -40.0f : (v > 12.0 ? 12.0f : static_cast<float>(v));
    return true;
}

void MWMOUSE_CutLabel(const char16_t* text, char16_t out[64])
{
    int i = 0;
    for (; text && i < 63 && text[i]; i++)
        out[i] = text[i];
    // The rest of out is filled with zeros, not just ended, so no old characters stay behind a
    // short label. A null text gives 64 zeros.
    for (; i < 64; i++)
        out[i] = 0;
}

MouseAction MWMOUSE_RightClickRow(MixerParams* p, std::int32_t id)
{
    MouseAction none = {};
    if (!p)
        return none;
    if (id == 106) {
        p->strips[6].karaoke = MWMOUSE_KaraokeStep(p->strips[6].karaoke, 0);
        return Changed(MWREDRAW_MC, 6);
    }
    if (id >= LAYOUT_PAN_PAD && id < LAYOUT_PAN_PAD + 5) {
        StripParams& s = p->strips[id - LAYOUT_PAN_PAD];
        s.flags = MWMOUSE_PanelTypeStep(s.flags);
        return Changed(MWREDRAW_PANNER, id - LAYOUT_PAN_PAD);
    }
    if (id >= LAYOUT_BUS_MODE && id < LAYOUT_BUS_MODE + 8) {
        BusParams& b = p->buses[id - LAYOUT_BUS_MODE];
        b.flags = MWMOUSE_ModeStep(b.flags, 0);
        return Changed(MWREDRAW_MODE);
    }
    return none;
}

MouseAction MWMOUSE_DoubleClickRow(MixerParams* p, std::int32_t id)
{
    MouseAction a = {};
    if (!p || id < 0 || id >= LAYOUT_CONTROL_ROWS)
        return Other();
    if (id < LAYOUT_VIRTUAL_METER) {
        // The limit itself is not touched here; only the strip number is reported, and the caller
        // does the reset.
        a.kind = MWACT_LIMIT_RESET;
        a.target = id / 2;
        return a;
    }
    if (id >= LAYOUT_STRIP_FADER && id < LAYOUT_BUS_FADER) {
        p->strips[id - LAYOUT_STRIP_FADER].dblevel = 0;
        // A strip level written directly needs this call after it, as in MWCMD_GainStep. The bus
        // case below has no such step. Fader and knob resets report the row id as target, where
        // the drags of faders report a strip or bus number.
        MWMOUSE_StripGainToBuses(p, id - LAYOUT_STRIP_FADER);
        return Changed(MWREDRAW_FADER, id);
    }
    if (id >= LAYOUT_BUS_FADER && id < LAYOUT_STRIP_BUTTON) {
        p->buses[id - LAYOUT_BUS_FADER].dblevel = 0;
        return Changed(MWREDRAW_FADER, id);
    }
    if (float* w = KnobWord(p, id)) {
        *w = 0;
        return Changed(MWREDRAW_KNOB, id);
    }
    if (id >= LAYOUT_PAN_PAD && id < LAYOUT_PAN_PAD + 5) {
        // Only the pad of the current panel type is reset. On this pad (0, 0) is the middle of the
        // bottom edge.
        MWMOUSE_SetStripPad(p, id - LAYOUT_PAN_PAD, 0, 0);
        return Changed(MWREDRAW_PANNER, id - LAYOUT_PAN_PAD);
    }
    if (id >= LAYOUT_VIRTUAL_PAN && id < LAYOUT_VIRTUAL_PAN + 3) {
        StripParams& s = p->strips[MIXER_HARDWARE_STRIPS + id - LAYOUT_VIRTUAL_PAN];
        s.pad3dX = 0;
        s.pad3dY = 0;
        return Changed(MWREDRAW_PANNER, MIXER_HARDWARE_STRIPS + id - LAYOUT_VIRTUAL_PAN);
    }
    return Other();
}
