// The main window's mouse gestures as plain rules on the working parameters: what a press on a
// control does, the drag laws, the step cycles of the multi-state buttons, the bus selection,
// what a typed value means and what a double click resets. The window side (capture, drawing,
// edit boxes, popups) calls these and pushes the parameters once per action.
#pragma once

#include <cstdint>

struct MixerParams;

// The drag in progress (zero at start).
struct MainWindowDrag {
    std::int32_t lastX;
    std::int32_t pressY;
    std::int32_t lastY;
    std::int32_t pressX;
    float startValue;
    std::int32_t zone;
    void* previousCapture;
    std::int32_t active;
    std::int32_t listIndex;
    std::int32_t listRow;
    std::int32_t listDragging;
};

// Painters a press asks for (they run in this order).
enum : std::uint32_t {
    MWREDRAW_ASSIGN = 1u << 0,
    MWREDRAW_SOLO = 1u << 1,
    MWREDRAW_MUTE = 1u << 2,
    MWREDRAW_MODE = 1u << 3,
    MWREDRAW_TAPE_ROUTE = 1u << 4,
    MWREDRAW_MONO = 1u << 5,
    MWREDRAW_MC = 1u << 6,
    MWREDRAW_POST = 1u << 7,
    MWREDRAW_SEL_FADERS = 1u << 8,  // SEL buttons, then the faders of strips 0-7
    MWREDRAW_REVERB = 1u << 9,
    MWREDRAW_DELAY = 1u << 10,
    MWREDRAW_PANNER = 1u << 11,     // the strip's panner (hardware) or pan pad (virtual)
    MWREDRAW_KNOB = 1u << 12,
    MWREDRAW_FADER = 1u << 13,
    MWREDRAW_LIMIT = 1u << 14,
};

// What a press, right click or double click on a table row did.
enum : std::int32_t {
    MWACT_NONE = 0,         // nothing changed
    MWACT_CHANGED = 1,      // words changed: redraw, then one push
    MWACT_OTHER = 2,        // the window side acts (tape, menu, edit box, editor window, press)
    MWACT_LIMIT_RESET = 3,  // double click on a limit column: the caller sets 12 dB
};

struct MouseAction {
    std::int32_t kind;
    std::int32_t drag;      // 1: a drag starts with startValue
    std::uint32_t redraw;
    float startValue;
    std::int32_t target;    // strip, bus or row the redraw is for
};

// SEL rules (bus flag bit 28).
void MWMOUSE_BusSelToggle(MixerParams* params, std::int32_t bus, std::int32_t exclusive);
void MWMOUSE_BusSelApply(MixerParams* params);

// Step cycles: bus channel mode field (forward on a press, backward on a right click), bus
// mono/cross, karaoke mode of strip 6, panel type of a hardware strip.
std::uint32_t MWMOUSE_ModeStep(std::uint32_t busFlags, std::int32_t forward);
std::uint32_t MWMOUSE_MonoCrossStep(std::uint32_t busFlags);
std::int32_t MWMOUSE_KaraokeStep(std::int32_t mode, std::int32_t forward);
std::uint32_t MWMOUSE_PanelTypeStep(std::uint32_t stripFlags);

// Strip flag bit of strip button 0-10 (of rows 32-119).
std::uint32_t MWMOUSE_StripButtonBit(std::int32_t strip, std::int32_t button);

// Pad points from the pointer for the row (hardware panner rows 142-146, virtual pan 173-175).
void MWMOUSE_StripPadPoint(std::int32_t row, int x, int y, float* px, float* py);
void MWMOUSE_VirtualPadPoint(std::int32_t row, int x, int y, float* px, float* py);
// Stores the hardware pad point into the pad of the strip's panel type.
void MWMOUSE_SetStripPad(MixerParams* params, std::int32_t strip, float px, float py);

// The press on table row id at (x, y): toggles and steps change params (MWACT_CHANGED), drags
// report their start value (drag = 1); ctrl = Ctrl held.
MouseAction MWMOUSE_PressRow(MixerParams* params, std::int32_t id, int x, int y, std::int32_t ctrl);

// The value a drag in zone (200 + row, or 150-152) gives for pointer (x, y), clamped; false
// when the zone has no value drag or the pointer does not count (knobs at the press point).
bool MWMOUSE_DragValue(const MainWindowDrag* drag, int x, int y, float* value);
// The parameter word a value drag changes (null for other zones), and its redraw.
float* MWMOUSE_DragTarget(MixerParams* params, std::int32_t zone, std::uint32_t* redraw);

// Wheel over row id: the new fader gain (3 dB per notch, towards the user lowers), false when
// the row is not a fader.
bool MWMOUSE_WheelValue(float gain, std::int32_t id, std::int32_t notches, float* value);

// A gain typed into the value box: true (and the value) when it is to be stored. Text without
// a leading number reads 0; values outside -60..12 are refused.
bool MWMOUSE_GainFromText(const char* text, float* value);
// A limit typed into the limit box: false for empty text, else clamped to -40..12.
bool MWMOUSE_LimitFromText(const char* text, float* value);
float MWMOUSE_ClampLimit(float db);
// Cuts a typed label to 63 characters into out (64 with the end).
void MWMOUSE_CutLabel(const char16_t* text, char16_t out[64]);

// Right click on a row that steps a value (karaoke back, panel type, mode back).
MouseAction MWMOUSE_RightClickRow(MixerParams* params, std::int32_t id);
// Double click on a row: resets to the neutral value (MWACT_CHANGED), MWACT_LIMIT_RESET for
// the limit columns, or MWACT_OTHER to be treated as a press.
MouseAction MWMOUSE_DoubleClickRow(MixerParams* params, std::int32_t id);
