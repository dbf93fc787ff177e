/*
 * Computes pixel positions, angles and texts from the values to be shown and keeps nothing between
 * calls; the peak hold lives in variables the caller passes in. Levels in dB are shifted by a
 * scale's floor, multiplied by pixels per dB and cut to whole pixels by Trunc. The fader and pad
 * functions clamp the result to their travel, while the meter functions return it unclamped. The
 * text functions write into the caller's buffer within the given capacity.
 */
#include "app/mw_geometry.h"

#include <cmath>
#include <cstdio>

#include "app/layout.h"

namespace {

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Truncation toward zero of a float that may lie far outside int's range.
int Trunc(double v)
{
    // Only NaN differs from itself. It and values outside int's range are caught first because
    // converting them to int is undefined.
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return (int)v;
}

} // namespace

FaderGeometry MWGEO_Fader(int id, float gain)
{
    FaderGeometry g = {};
    bool bus = id >= LAYOUT_BUS_FADER;
    g.width = bus ? 40 : 48;
    g.cap = bus ? 28 : 32;
    g.labelLeft = bus ? 11 : 14;
    g.labelRight = bus ? 31 : 34;
    g.capOffset = bus ? 20 : 24;
    g.valueOffset = bus ? 14 : 16;
    int h = ControlLayoutTable[id].h;
    g.track = h - 2 * g.cap;
    // The track spans 72 dB, from -60 to +12. A strip row 280 high has a track of 216, so 0 dB
    // lights 180 pixels, litTop is 68 and capTop is 44.
    g.lit = Clamp(Trunc(((double)gain + 60.0) * g.track / 72.0), 0, g.track);
    g.litTop = g.track + g.cap - g.lit;
    g.capTop = g.track - g.lit - g.capOffset + g.cap;
    g.hot = gain > 0.0f;
    return g;
}

void MWGEO_FaderValueText(float gain, char* out, int capacity)
{
    if (gain == 0.0f)
        std::snprintf(out, (size_t)capacity, "0dB");
    else
        std::snprintf(out, (size_t)capacity, "%0.1f", gain);
}

double MWGEO_KnobAngle(float v, float min, float span)
{
    // The pointer sweeps 270 degrees clockwise: min is at 225 degrees (lower left), the middle at
    // 90 (top) and the maximum at -45, which the next step turns into 315. The span must not be
    // zero.
    double a = 3.9269907 - ((double)v - min) * 4.712389 / span;
    if (a < 0)
        a += 2 * 3.14159265358979;
    return a;
}

void MWGEO_KnobDot(int x, int y, int w, float v, float min, float span, int radius, int dx, int dy,
                   int* dotX, int* dotY)
{
    // The sine is subtracted because screen y grows downward. Half of w serves both axes, so the
    // knob is taken as square.
    double a = MWGEO_KnobAngle(v, min, span);
    *dotX = x + w / 2 + Trunc(radius * std::cos(a)) - dx;
    *dotY = y + w / 2 - Trunc(radius * std::sin(a)) - dy;
}

int MWGEO_LimitBoxHeight(int strip, float limitDb)
{
    if (limitDb >= 12.0f)
        return 0;
    // The box covers the part of the meter above the limit: on a hardware strip 0 dB gives 234 -
    // 198 = 36 pixels, and the height shrinks to 0 at +12 dB.
    if (strip < 5)
        return MWGEO_STRIP_METER_H - Trunc(((double)limitDb + 66.0) * 3.0);
    return MWGEO_VIRTUAL_METER_H - Trunc(((double)limitDb + 68.0) * 0.75);
}

float MWGEO_LevelToDb(float x)
{
    // The threshold is itself -200 dB, so the curve has no jump there. Zero, negative and NaN
    // input also give -200, and the logarithm never sees them.
    return x >= 1e-10f ? 20.0f * std::log10(x) : -200.0f;
}

// The floors of the four scales differ: 0 dB lights 198 strip, 51 virtual, 118 bus and 35 recorder
// pixels.
int MWGEO_StripMeterPixels(float db) { return Trunc(((double)db + 66.0) * 3.0); }
int MWGEO_VirtualMeterPixels(float db) { return Trunc(((double)db + 68.0) * 0.75); }
int MWGEO_BusMeterPixels(float db) { return Trunc(((double)db + 78.0) * 1.5222223); }
int MWGEO_RecorderBarPixels(float db) { return Trunc(((double)db + 48.0) * 0.7307692); }

void MWGEO_StepPeakHold(const float channelPeaks[8], float* holdPeak, std::int32_t* holdCount)
{
    float m = 0.0f;
    for (int c = 0; c < 8; c++) {
        float a = std::fabs(channelPeaks[c]);
        if (a > m)
            m = a;
    }
    // A strictly higher peak restarts the long hold. Otherwise the count runs down, and the call
    // that finds it at 0 drops straight to the current peak, so a new maximum survives 49 quieter
    // calls and goes on the 50th.
    if (m > *holdPeak) {
        *holdPeak = m;
        *holdCount = MWGEO_PEAK_HOLD_NEW;
    } else if (*holdCount < 1) {
        *holdPeak = m;
        *holdCount = MWGEO_PEAK_HOLD_STEP;
    } else {
        (*holdCount)--;
    }
}

void MWGEO_PeakText(float holdPeak, char* out, int capacity)
{
    float db = MWGEO_LevelToDb(holdPeak);
    if (holdPeak < 1e-10f || db <= -96.0f)
        std::snprintf(out, (size_t)capacity, "-");
    else
        std::snprintf(out, (size_t)capacity, "%0.0f", db);
}

int MWGEO_ModePicture(std::uint32_t busFlags)
{
    std::uint32_t field = busFlags & 0xF0u;
    // Codes 2 and 3 trade places in the picture order; 4 to 11 are their own index, and 0 and
    // anything from 0xC0 up fall back to picture 0.
    switch (field) {
    case 0x10: return 1;
    case 0x30: return 2;
    case 0x20: return 3;
    default:
        return field >= 0x40 && field <= 0xB0 ? (int)(field >> 4) : 0;
    }
}

std::uint32_t MWGEO_BusAssignBit(int bus)
{
    // A5 sits at bit 19, after B1 to B3, so the bit cannot be computed from the bus number.
    static const int kBits[8] = {12, 13, 14, 15, 19, 16, 17, 18};
    return bus >= 0 && bus < 8 ? 1u << kBits[bus] : 0u;
}

// Here px runs from -0.5 to 0.5 and py from 0 at the bottom to 1 at the top; the dot stays between
// y + 25 and y + h - 15.
void MWGEO_StripPadDot(int x, int y, int w, int h, float px, float py, int* cx, int* cy)
{
    *cx = x + 14 + Clamp(Trunc(((double)px + 0.5) * (w - 28)), 0, w - 28);
    *cy = y + h - 15 - Clamp(Trunc((double)(h - 40) * py), 0, h - 40);
}

// Both axes run from -0.5 to 0.5 here, so the centre (0, 0) lands at x + 37, y + 34.
void MWGEO_VirtualPadDot(int x, int y, float px, float py, int* cx, int* cy)
{
    *cx = x + 8 + Clamp(Trunc(((double)px + 0.5) * 59.0), 0, 59);
    *cy = y + 60 - Clamp(Trunc(((double)py + 0.5) * 52.0), 0, 52);
}

void MWGEO_FormatText(int rate, int frames, char* out, int capacity)
{
    // These three rates are spelled out because the whole-number division below would show 44100
    // as 44kHz.
    if (rate == 44100)
        std::snprintf(out, (size_t)capacity, "44.1kHz | %i", frames);
    else if (rate == 88200)
        std::snprintf(out, (size_t)capacity, "88.2kHz | %i", frames);
    else if (rate == 176400)
        std::snprintf(out, (size_t)capacity, "176.4kHz | %i", frames);
    else
        std::snprintf(out, (size_t)capacity, "%ikHz | %i", rate / 1000, frames);
}

void MWGEO_AsioPatchText(const char* prefix, int left, int right, char* out, int capacity)
{
    if (left > 0 && right > 0)
        std::snprintf(out, (size_t)capacity, "%s (%i + %i)", prefix, left, right);
    else if (left > 0)
        std::snprintf(out, (size_t)capacity, "%s (Left: %i)", prefix, left);
    else if (right > 0)
        std::snprintf(out, (size_t)capacity, "%s (Right: %i)", prefix, right);
    else if (capacity > 0)
        out[0] = 0;
}

void MWGEO_AsioOutputText(const std::int32_t* channels, int count, char* out, int capacity)
{
    if (capacity <= 0)
        return;
    out[0] = 0;
    int n = 0;
    bool any = false;
    for (int i = 0; i < count; i++) {
        if (channels[i] <= 0)
            continue;
        int w = std::snprintf(out + n, (size_t)(capacity - n), any ? ", %i" : "A1 ASIO %i", (int)channels[i]);
        // snprintf returns the length it needed, so reaching the space left means the text was
        // cut; stopping here keeps n inside the buffer.
        if (w < 0 || w >= capacity - n) {
            out[capacity - 1] = 0;
            return;
        }
        n += w;
        any = true;
    }
}

void MWGEO_VirtualStatusText(int rate, int buffer, bool sharedRing, char* out, int capacity)
{
    if (rate < 1)
        std::snprintf(out, (size_t)capacity, "no driver present");
    else
        std::snprintf(out, (size_t)capacity, sharedRing ? "%i Hz - %i" : "%i Hz / %i", rate, buffer);
}

bool MWGEO_VirtualBufferTooSmall(int engineRate, int engineBuffer, int deviceRate, int deviceBuffer)
{
    if (engineRate <= 1000 || deviceRate <= 0 || deviceBuffer <= 0)
        return false;
    // MulDiv: the product in 64 bits, rounded to the nearest.
    std::int64_t p = (std::int64_t)engineBuffer * deviceRate;
    // Adding half the divisor rounds to nearest: 512 frames at 48000 Hz are 470 at 44100 Hz, so a
    // device buffer below 3 * 470 + 3 = 1413 is too small.
    std::int64_t scaled = (p + (p >= 0 ? engineRate / 2 : -engineRate / 2)) / engineRate;
    return deviceBuffer < 3 * scaled + 3;
}
