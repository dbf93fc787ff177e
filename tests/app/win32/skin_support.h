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
