// Text conversions into fixed buffers that always end in a zero, and a few text checks and
// formats. The system code page is CP_ACP on Windows; the host tree stands in with
// Windows-1252, the code page of the test bed.
#pragma once
#include <cstdint>

#include "foundation/guid.h"

// Zero the whole buffer, convert, and force its last unit to 0: at most characters - 1
// units are kept; a character that does not fit whole is left out.
void STR_AnsiToWide(const char* text, char16_t* buffer, int32_t characters);
void STR_Utf8ToWide(const char* text, char16_t* buffer, int32_t characters);
// Unmappable characters become the code page's default character.
void STR_WideToAnsi(char* buffer, const char16_t* text, uint32_t bytes);
// The UTF-8 bytes of one code point (up to 0x10FFFF) into out; their count (1 to 4).
int32_t STR_EncodeUtf8(uint32_t codePoint, unsigned char out[4]);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case: 38 characters and a zero.
void STR_GuidToText(char* buffer, const GUID* guid);
// '+' for zero and positive values, '-' for negative ones, then the decimal digits of the
// magnitude. The buffer holds at least 21 bytes.
void STR_Int64ToSignedText(int64_t value, char* buffer);
// Keeps ASCII letters, digits, space and ( ) - [ ] _ { }; removes every other byte in place.
void STR_KeepSafeChars(char* text);
// 1 for four dotted parts of at most 255 each, 0 for other shapes, -1 for a byte that is
// neither digit, dot nor space, -2 when a part above 255 ends at a dot.
int32_t STR_IsIPv4(const char* text);
