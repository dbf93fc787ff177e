// System code page conversions through the Win32 converters.
#include <windows.h>

#include <cstring>

#include "foundation/mem.h"
#include "foundation/text.h"

static int32_t WideLength(const char16_t* text)
{
    int32_t n = 0;
    while (text[n]) ++n;
    return n;
}

static int32_t WideUnitsFor(const char* text, int32_t bytes)
{
    if (bytes == 0) return 0;
    return MultiByteToWideChar(CP_ACP, 0, text, bytes, nullptr, 0);
}

// What a cut buffer holds after a failed conversion is not documented, so the converters are
// given only the longest prefix of the text (of `length` units) whose converted size fits in
// room; size(n) is the converted size of the first n units and grows with n.
template <typename Size>
static int32_t LongestFit(int32_t length, int32_t room, Size size)
{
    if (size(length) <= room) return length;
    int32_t lo = 0, hi = length;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo + 1) / 2;
        if (size(mid) <= room) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

void STR_AnsiToWide(const char* text, char16_t* buffer, int32_t characters)
{
    if (!buffer || characters <= 0) return;
    MEM_Zero(buffer, uint32_t(characters) * sizeof(char16_t));
    if (!text) return;
    int32_t room = characters - 1;
    int32_t bytes = int32_t(std::strlen(text));
    bytes = LongestFit(bytes, room, [text](int32_t n) { return WideUnitsFor(text, n); });
    if (bytes > 0 && room > 0) {
        MultiByteToWideChar(CP_ACP, 0, text, bytes, reinterpret_cast<wchar_t*>(buffer), room);
    }
    buffer[characters - 1] = 0;
}

static int32_t AnsiBytesFor(const char16_t* text, int32_t units)
{
    if (units == 0) return 0;
    return WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(text), units, nullptr, 0,
                               nullptr, nullptr);
}

void STR_WideToAnsi(char* buffer, const char16_t* text, uint32_t bytes)
{
    if (!buffer || bytes == 0) return;
    MEM_Zero(buffer, bytes);
    if (!text) return;
    int32_t room = bytes - 1 > 0x7FFFFFFEu ? 0x7FFFFFFE : int32_t(bytes - 1);
    int32_t units = WideLength(text);
    const int32_t whole = units;
    units = LongestFit(units, room, [text](int32_t n) { return AnsiBytesFor(text, n); });
    // Never split a surrogate pair.
    if (units < whole && units > 0 && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF) --units;
    if (units > 0 && room > 0) {
        WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(text), units, buffer, room,
                            nullptr, nullptr);
    }
    buffer[bytes - 1] = 0;
}
