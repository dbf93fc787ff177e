// Text readers and conversions on arbitrary bytes: the code-page and UTF-8 conversions into
// fixed buffers, the safe-character filter, the address check and the number and time readers
// that take what a user types. Buffers are exactly as large as the size passed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controls/num.h"
#include "foundation/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int32_t characters = in.ConsumeIntegralInRange<int32_t>(1, 80);
    const int current = in.ConsumeIntegral<int>();
    const float tempo = in.ConsumeFloatingPoint<float>();
    const int ticks = in.ConsumeIntegral<int>(), numerator = in.ConsumeIntegral<int>(),
              denominator = in.ConsumeIntegral<int>();
    const std::string text = in.ConsumeRemainingBytesAsString();
    const char* t = text.c_str();

    std::vector<char16_t> wide(characters, u'x');
    STR_AnsiToWide(t, wide.data(), characters);
    if (wide[characters - 1] != 0)
        std::abort();
    STR_Utf8ToWide(t, wide.data(), characters);
    if (wide[characters - 1] != 0)
        std::abort();
    std::vector<char> narrow(characters, 'x');
    STR_WideToAnsi(narrow.data(), wide.data(), characters);
    if (narrow[characters - 1] != 0)
        std::abort();

    std::string safe = text;
    STR_KeepSafeChars(safe.data());
    const int32_t ip = STR_IsIPv4(t);
    if (ip < -2 || ip > 1)
        std::abort();

    (void)NUM_TextToFloat(t);
    int32_t cursor = 0;
    for (int k = 0; k < 8 && NUM_NextUInt(&cursor, t) >= 0 && cursor <= (int32_t)text.size(); k++) {
    }
    (void)NUM_TimeTextToSeconds(current, t);
    (void)NUM_MusicalTextToMs(t, tempo, ticks, numerator, denominator);
    char out[24];
    NUM_MsToMusicalText(out, sizeof out, NUM_TextToFloat(t), tempo, ticks, numerator, denominator);
    if (std::memchr(out, 0, sizeof out) == nullptr)
        std::abort();
    const int decimals = characters % 12;
    const int n = NUM_FloatToText((float)NUM_TextToFloat(t), out, sizeof out, decimals, characters & 1);
    if (n < 0 || n >= (int)sizeof out || out[n] != 0)
        std::abort();
    return 0;
}
