// Support of the skin tests: the generator's unscrambled pictures read from the build tree,
// and pixels of bitmaps read back through GetDIBits.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace skintest {

// A picture as rows of 0x00RRGGBB, top row first.
struct Picture {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
    std::uint32_t At(int x, int y) const { return px[(size_t)y * w + x]; }
};

// The generator's output folder as a Windows path (next to the test programs' folder).
std::string GeneratorFolder();
// A 24-bit BMP file read from the generator's folder; empty on failure.
Picture ReadGeneratorPicture(const char* name);
// The whole file's bytes.
std::vector<std::uint8_t> ReadGeneratorFile(const char* name);
// The pixels of a bitmap handle.
Picture ReadBitmap(HBITMAP bitmap);

}  // namespace skintest

namespace skintest {

// A screenshot of the test bed's screen as 0x00RRGGBB, taken from the X side (kept as a PNG).
struct Screen {
    int w = 0, h = 0;
    std::string rgb;
    std::uint32_t At(int x, int y) const;
};
// Takes the screenshot into unixPng and reads it; pumps this thread's messages while waiting.
bool Shoot(const std::string& unixPng, Screen* screen);
// The test program's folder as a Unix path (where the screenshots are kept).
std::string CwdUnix();
// Lit rows of a meter column of height h whose top is at (x, top) on the screen: rows from
// the bottom up that show the lit picture's column px; rows where lit and unlit agree (the gaps
// between segments) do not count at the top of the lit part.
int LitRows(const Screen& s, int x, int top, int h, const Picture& lit, const Picture& unlit, int px);
// Pixels of exactly this colour in the screen rectangle (text of a known colour).
int CountColour(const Screen& s, int l, int t, int r, int b, std::uint32_t colour);
// A rectangle of a picture as a picture of its own.
Picture Part(const Picture& src, int x, int y, int w, int h);

}  // namespace skintest
