// Number and time text routines: the conversions behind every value a control shows and every
// number a user types. Plain functions on 8-bit text, no state, the same on every platform.
#pragma once
#include <cstddef>
#include <cstdint>

// Writes value with `decimals` decimals (0-255) into out (outSize bytes, always NUL-terminated
// when outSize > 0, never written past); with sign = 1 a non-zero value gets a leading '+'.
// Halves of the last digit round to even on the exact binary value, as C's printf does.
// Returns the length of the text written.
int NUM_FloatToText(float value, char* out, size_t outSize, int decimals, int sign);

// Forgiving decimal reader: skips leading junk, a '-' before the number makes it negative,
// '.' or ',' separate the fraction, everything after the number is ignored. 0 for no number.
double NUM_TextToFloat(const char* text);

// Nearest whole number; halves go down (2.5 -> 2, -2.5 -> -3).
float NUM_RoundFloat(float x);

// The next unsigned integer of text from *cursor (0 to start); -1 when there is none or it
// reaches 2,147,483,647. The cursor moves past the digits and the one character after them.
int NUM_NextUInt(int32_t* cursor, const char* text);

// A clock time typed as three numbers (h m s, any separators) in seconds; current is the
// value being edited, used for missing or out-of-range parts.
int NUM_TimeTextToSeconds(int current, const char* text);

// "bar / beat / tick" ("%6i / %2i / %5i") of a time in milliseconds at a tempo, a tick
// resolution and a time signature; the text is empty when the resolution cannot count the
// signature's beat. out holds outSize bytes and is never written past.
char* NUM_MsToMusicalText(char* out, size_t outSize, float ms, float tempo, int ticks,
                          int numerator, int denominator);

// Milliseconds of a musical position (bars and beats count from 1, ticks from 0).
float NUM_MusicalPosToMs(int bar, int beat, int tick, float tempo, int ticks, int numerator,
                         int denominator);

// Milliseconds of a typed "bar / beat / tick" text; missing or out-of-range parts fall back.
float NUM_MusicalTextToMs(const char* text, float tempo, int ticks, int numerator,
                          int denominator);
