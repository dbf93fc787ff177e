// System code page conversions of the host tree: Windows-1252, the code page the program
// sees under Wine in the test bed, so both trees convert the same way.
#include "foundation/mem.h"
#include "foundation/text.h"

// 0x80..0x9F of Windows-1252; the five unassigned bytes map to the same code points, as the
// Windows converter does.
static const char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void STR_AnsiToWide(const char* text, char16_t* buffer, int32_t characters)
{
    if (!buffer || characters <= 0) return;
    MEM_Zero(buffer, uint32_t(characters) * sizeof(char16_t));
    if (!text) return;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    int32_t out = 0;
    for (; *s && out < characters - 1; ++s) {
        unsigned char b = *s;
        buffer[out++] = (b >= 0x80 && b <= 0x9F) ? kHigh1252[b - 0x80] : char16_t(b);
    }
    buffer[characters - 1] = 0;
}

static unsigned char To1252(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
    for (int32_t i = 0; i < 32; ++i) {
        if (kHigh1252[i] == c) return static_cast<unsigned char>(0x80 + i);
    }
    return '?';
}

void STR_WideToAnsi(char* buffer, const char16_t* text, uint32_t bytes)
{
    if (!buffer || bytes == 0) return;
    MEM_Zero(buffer, bytes);
    if (!text) return;
    uint32_t out = 0;
    for (const char16_t* p = text; *p && out < bytes - 1; ++p) {
        char16_t c = *p;
        // A surrogate pair is one character outside the code page.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) ++p;
        buffer[out++] = static_cast<char>(To1252(c));
    }
    buffer[bytes - 1] = 0;
}
