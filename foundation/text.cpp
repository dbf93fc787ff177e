/*
 * Converts and checks short texts in buffers the caller supplies, keeping no state between calls.
 * STR_Utf8ToWide takes one code point at a time from DecodeUtf8 and writes it as one or two UTF-16
 * units, while STR_EncodeUtf8 goes the other way for a single code point. The remaining functions
 * format GUIDs and signed numbers, filter a text in place and test for a dotted IPv4 address.
 */
#include "foundation/text.h"

#include <cstdio>

#include "foundation/mem.h"

// Decodes one UTF-8 sequence at s; returns the bytes used (at least 1) and the code point.
// Malformed input (stray continuation bytes, overlong forms, surrogates, values past
// U+10FFFF, cut sequences) gives U+FFFD for one byte, as the system converter does.
static int32_t DecodeUtf8(const unsigned char* s, uint32_t* cp)
{
    unsigned char b = s[0];
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    int32_t n;
    uint32_t v, min;
    // C0 and C1 could only begin overlong forms, and bytes from F5 up only values past U+10FFFF,
    // so they fall through to the replacement case.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2; v = b & 0x1F; min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3; v = b & 0x0F; min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4; v = b & 0x07; min = 0x10000;
    } else {
        *cp = 0xFFFD;
        return 1;
    }
    for (int32_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) {  // also stops at the terminating zero
            *cp = 0xFFFD;
            return 1;
        }
        v = (v << 6) | (s[i] & 0x3F);
    }
    // min catches overlong forms: E0 80 80 decodes to 0, below 0x800. Just one byte is consumed,
    // so the two 80 bytes are then replaced separately, giving three U+FFFD in all.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        *cp = 0xFFFD;
        return 1;
    }
    *cp = v;
    return n;
}

void STR_Utf8ToWide(const char* text, char16_t* buffer, int32_t characters)
{
    if (!buffer || characters <= 0) return;
    MEM_Zero(buffer, uint32_t(characters) * sizeof(char16_t));
    if (!text) return;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    int32_t room = characters - 1;
    int32_t out = 0;
    while (*s) {
        uint32_t cp;
        int32_t used = DecodeUtf8(s, &cp);
        if (cp >= 0x10000) {
            // A surrogate pair is written whole or not at all; conversion ends at the first
            // character that does not fit.
            if (out + 2 > room) break;
            cp -= 0x10000;
            // For U+1F600 the reduced value is 0xF600, which gives D83D and DE00.
            buffer[out++] = char16_t(0xD800 + (cp >> 10));
            buffer[out++] = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            if (out + 1 > room) break;
            buffer[out++] = char16_t(cp);
        }
        s += used;
    }
    buffer[characters - 1] = 0;
}

void STR_GuidToText(char* buffer, const GUID* guid)
{
    if (!buffer) return;
    if (!guid) {
        buffer[0] = 0;
        return;
    }
    // 39 counts the 38 characters and the zero. The first two bytes of Data4 form the fourth
    // group, the other six the last.
    std::snprintf(buffer, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned(guid->Data1), unsigned(guid->Data2), unsigned(guid->Data3),
                  unsigned(guid->Data4[0]), unsigned(guid->Data4[1]), unsigned(guid->Data4[2]),
                  unsigned(guid->Data4[3]), unsigned(guid->Data4[4]), unsigned(guid->Data4[5]),
                  unsigned(guid->Data4[6]), unsigned(guid->Data4[7]));
}

void STR_Int64ToSignedText(int64_t value, char* buffer)
{
    if (!buffer) return;
    // The magnitude in unsigned arithmetic, so that the most negative value works too.
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    // The largest magnitude, 9223372036854775808, has 19 digits. They are collected lowest first
    // and copied out in reverse; the do loop runs once even for 0, giving "+0".
    char digits[20];
    int32_t n = 0;
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    char* p = buffer;
    *p++ = value < 0 ? '-' : '+';
    while (n) *p++ = digits[--n];
    *p = 0;
}

static bool IsSafeChar(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case ' ': case '(': case ')': case '-': case '[': case ']': case '_': case '{': case '}':
        return true;
    default:
        return false;
    }
}

// out never gets ahead of in, so the text can be compacted in its own buffer: "a.b/c" becomes
// "abc".
void STR_KeepSafeChars(char* text)
{
    if (!text) return;
    char* out = text;
    for (const char* in = text; *in; ++in) {
        if (IsSafeChar(static_cast<unsigned char>(*in))) *out++ = *in;
    }
    *out = 0;
}

int32_t STR_IsIPv4(const char* text)
{
    if (!text) return 0;
    // Bytes are compared as signed values: 0x80..0xFF end the text like control characters.
    const signed char* s = reinterpret_cast<const signed char*>(text);
    if (*s < 0x20) return 0;
    uint32_t part = 0;
    bool digits = false;
    int32_t parts = 0;
    for (; *s >= 0x20; ++s) {
        signed char c = *s;
        if (c >= '0' && c <= '9') {
            // Held at 256 once past 255, so a long digit run cannot wrap back into range.
            part = part > 255 ? 256 : part * 10 + uint32_t(c - '0');
            digits = true;
        } else if (c == '.') {
            if (part > 255) return -2;
            part = 0;
            digits = false;
            ++parts;
        } else if (c != ' ') {
            return -1;
        }
    }
    if (digits && part <= 255) ++parts;
    return parts == 4 ? 1 : 0;
}

// U+20AC, for example, becomes E2 82 AC. No terminating zero is added, so the caller has to use
// the returned count.
int32_t STR_EncodeUtf8(uint32_t c, unsigned char out[4])
{
    if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
}
