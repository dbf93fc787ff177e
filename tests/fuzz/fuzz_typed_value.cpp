// Text typed into the main window's value, limit and label boxes: a stored gain is inside
// -60..12, a limit inside -40..12, and a label always ends inside its 64 characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/mw_mouse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size); // the box's text ends at its first zero
    float v = 0;
    if (MWMOUSE_GainFromText(text.c_str(), &v) && !(v >= -60.0f && v <= 12.0f))
        std::abort();
    if (MWMOUSE_LimitFromText(text.c_str(), &v) && !(v >= -40.0f && v <= 12.0f))
        std::abort();
    std::u16string wide(size / 2, u'\0');
    if (size >= 2)
        std::memcpy(wide.data(), data, wide.size() * 2);
    char16_t label[64];
    MWMOUSE_CutLabel(wide.c_str(), label);
    if (label[63] != 0)
        std::abort();
    return 0;
}
