// Geometry and texts of the main window's painters, as pure functions of the values shown.
#pragma once

#include <cstdint>

enum {
    MWGEO_STRIP_METER_H = 234,
    MWGEO_VIRTUAL_METER_H = 60,
    MWGEO_BUS_METER_H = 136,
    MWGEO_REC_BAR_LEN = 38,
    MWGEO_PEAK_HOLD_NEW = 49,   // refreshes a new maximum stays after this one
    MWGEO_PEAK_HOLD_STEP = 9,
};

// A fader of one row height h: the strip and bus kinds differ in width, cap and offsets.
struct FaderGeometry {
    int width;          // W
    int cap;            // C
    int labelLeft, labelRight;
    int capOffset, valueOffset;
    int track;          // L = h - 2 C
    int lit;            // t: lit pixels, 0..L
    int litTop;         // first row of the lit part: L + C - t (height t + C)
    int capTop;         // L - t - capOffset + C
    bool hot;           // gain above 0 dB
};
// id 16-23 strip faders, 24-31 bus faders.
FaderGeometry MWGEO_Fader(int id, float gain);
// "0dB" at exactly 0, else "%0.1f".
void MWGEO_FaderValueText(float gain, char* out, int capacity);

// Pointer angle in radians (counter-clockwise from the right, y up) of v on [min, min + span].
double MWGEO_KnobAngle(float v, float min, float span);
// Top-left corner of the pointer dot of a knob in the row (x, y, w).
void MWGEO_KnobDot(int x, int y, int w, float v, float min, float span, int radius, int dx, int dy,
                   int* dotX, int* dotY);

// Height of the limit box over a strip meter: hardware strips (s < 5) and virtual strips.
int MWGEO_LimitBoxHeight(int strip, float limitDb);

// 20 log10(x) for x >= 1e-10, else -200.
float MWGEO_LevelToDb(float x);
// Lit pixels of a meter column for v dB (not clamped).
int MWGEO_StripMeterPixels(float db);
int MWGEO_VirtualMeterPixels(float db);
int MWGEO_BusMeterPixels(float db);
int MWGEO_RecorderBarPixels(float db);

// One step of a bus's peak hold after a new snapshot, from its eight held channel peaks.
void MWGEO_StepPeakHold(const float channelPeaks[8], float* holdPeak, std::int32_t* holdCount);
// The bus peak number: "-" for silence (below 1e-10 or -96 dB or less), else "%0.0f" of its dB.
void MWGEO_PeakText(float holdPeak, char* out, int capacity);

// Picture index 0-11 of a bus channel-mode field (flag bits 4-7).
int MWGEO_ModePicture(std::uint32_t busFlags);

// Strip flag bit of bus b's assign button (A1..A5, B1..B3 as 0-7).
std::uint32_t MWGEO_BusAssignBit(int bus);

// Dot centres of the hardware pads and the virtual pan pads for the row (x, y, w, h).
void MWGEO_StripPadDot(int x, int y, int w, int h, float px, float py, int* cx, int* cy);
void MWGEO_VirtualPadDot(int x, int y, float px, float py, int* cx, int* cy);

// Texts of the banners and status boxes (8-bit, ended with a zero, at most capacity - 1 bytes).
// The engine format box: "44.1kHz | 512", "88.2kHz | 512", "176.4kHz | 512", else rate / 1000.
void MWGEO_FormatText(int rate, int frames, char* out, int capacity);
// An input banner's ASIO patch text from the prefix and the left and right channel (0 none):
// "%s (%i + %i)", "%s (Left: %i)", "%s (Right: %i)"; an empty text when neither is set.
void MWGEO_AsioPatchText(const char* prefix, int left, int right, char* out, int capacity);
// An output without a device while A1 is an ASIO driver: "A1 ASIO " and the channel numbers
// above 0 joined by ", "; an empty text when there are none.
void MWGEO_AsioOutputText(const std::int32_t* channels, int count, char* out, int capacity);
// A virtual input's status while the engine runs: "no driver present" below 1 Hz, else
// "%i Hz / %i" (request mode) or "%i Hz - %i" (shared-ring mode).
void MWGEO_VirtualStatusText(int rate, int buffer, bool sharedRing, char* out, int capacity);
// The buffer of a virtual device is too small for the engine's buffer at its rate.
bool MWGEO_VirtualBufferTooSmall(int engineRate, int engineBuffer, int deviceRate, int deviceBuffer);
