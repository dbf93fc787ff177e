/*
 * Packs twelve fixed colours into 32-bit values with red in the low byte, so Rgb(54, 73, 90) gives
 * 0x005A4936.
 */
#include "app/mw_drawing.h"

namespace {
constexpr std::uint32_t Rgb(int r, int g, int b) { return (std::uint32_t)(r | g << 8 | b << 16); }
} // namespace

const std::uint32_t MwDrawingColours[MWDRAW_RECORDS] = {
    Rgb(54, 73, 90),   Rgb(44, 61, 77),   Rgb(18, 32, 41),   Rgb(112, 195, 153),
    Rgb(248, 99, 77),  Rgb(111, 140, 160), Rgb(104, 230, 250), Rgb(220, 220, 200),
    Rgb(200, 50, 50),  Rgb(95, 112, 124),  Rgb(60, 60, 0),     Rgb(255, 255, 30),
};
