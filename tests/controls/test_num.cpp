#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "controls/num.h"

namespace {

std::string Fmt(float v, int decimals, int sign) {
  char buf[400];
  int n = NUM_FloatToText(v, buf, sizeof buf, decimals, sign);
  EXPECT_EQ(n, (int)std::strlen(buf));
  return buf;
}

TEST(NumFloatToText, Table) {
  struct Case { float v; int dec, sign; const char* text; } cases[] = {
      {1.5f, 3, 1, "+1.500"}, {-1.5f, 3, 1, "-1.500"}, {0.0f, 3, 1, "0.000"},
      {2.25f, 0, 0, "2"},     {12.0f, 1, 1, "+12.0"},   {-0.0f, 2, 1, "-0.00"},
      // halves of the last digit go to even on the exact binary value
      {2.5f, 0, 0, "2"},      {3.5f, 0, 0, "4"},        {0.125f, 2, 0, "0.12"},
      {0.375f, 2, 0, "0.38"}, {-2.5f, 0, 1, "-2"},      {1e-3f, 0, 0, "0"},
      {0.1f, 10, 0, "0.1000000015"},                     {16777216.0f, 0, 1, "+16777216"},
      {INFINITY, 2, 1, "+inf"}, {-INFINITY, 2, 0, "-inf"}, {0.5f, -4, 0, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fmt(c.v, c.dec, c.sign), c.text) << c.v << " " << c.dec;
}

TEST(NumFloatToText, NeverWritesPastTheBuffer) {
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  int n = NUM_FloatToText(3.4e38f, buf, 8, 255, 1);
  EXPECT_EQ(n, 7);
  EXPECT_STREQ(buf, "+339999");  // 3.4e38f is 339999995...e38
  for (int i = 8; i < 16; i++) EXPECT_EQ(buf[i], 'x');
  EXPECT_EQ(NUM_FloatToText(1.0f, buf, 0, 3, 0), 0);
  EXPECT_EQ(buf[0], '+');
  // the longest text fits a large enough buffer whole
  char big[400];
  int len = NUM_FloatToText(-3.4e38f, big, sizeof big, 255, 0);
  EXPECT_EQ(len, 1 + 39 + 1 + 255);
}

#if SDX_POSIX
// The C library of the host prints floats exactly with ties to even: ours must agree everywhere.
TEST(NumFloatToText, AgreesWithTheHostPrintf) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<uint32_t> bits;
  for (int i = 0; i < 20000; i++) {
    uint32_t b = bits(rng);
    float v;
    std::memcpy(&v, &b, 4);
    if (!std::isfinite(v)) continue;
    int dec = (int)(bits(rng) % 60);
    char ref[400];
    std::snprintf(ref, sizeof ref, "%.*f", dec, (double)v);
    ASSERT_EQ(Fmt(v, dec, 0), ref) << std::hexfloat << v << " " << dec;
  }
  // short values with few decimals, where halves are common
  for (int i = -4000; i <= 4000; i++) {
    float v = (float)i / 8.0f;
    for (int dec = 0; dec < 4; dec++) {
      char ref[64];
      std::snprintf(ref, sizeof ref, v != 0.0f ? "%+.*f" : "%.*f", dec, (double)v);
      ASSERT_EQ(Fmt(v, dec, 1), ref) << v << " " << dec;
    }
  }
}
#endif

TEST(NumTextToFloat, ForgivingReading) {
  struct Case { const char* text; double value; } cases[] = {
      {"", 0}, {"abc 12.5 dB", 12.5}, {"-3,25", -3.25}, {"1.2.3", 1.2}, {".5", 0.5},
      {"-", 0}, {"--5", -5}, {"1e3", 1}, {"x-y7", -7}, {",25", 0.25}, {"-.5", -0.5},
      {"12 34", 12}, {"  007", 7}, {"3.", 3}, {"abc", 0}, {"5-3", 5},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(NUM_TextToFloat(c.text), c.value) << c.text;
  EXPECT_EQ(NUM_TextToFloat(nullptr), 0.0);
  // the integer part stops after 53 digits, the fraction after 51
  std::string longInt(60, '1');
  EXPECT_NEAR(NUM_TextToFloat(longInt.c_str()), 1.1111111111111111e52, 1e37);
  std::string longFrac = "0." + std::string(70, '9');
  EXPECT_NEAR(NUM_TextToFloat(longFrac.c_str()), 1.0, 1e-15);
}

TEST(NumRoundFloat, HalvesGoDown) {
  struct Case { float x, r; } cases[] = {{2.5f, 2}, {-2.5f, -3}, {2.51f, 3}, {-2.49f, -2},
                                        {0.0f, 0}, {7.0f, 7},  {-0.5f, -1}, {0.5f, 0}};
  for (const Case& c : cases) EXPECT_EQ(NUM_RoundFloat(c.x), c.r) << c.x;
}

TEST(NumNextUInt, Sequence) {
  int32_t cur = 0;
  EXPECT_EQ(NUM_NextUInt(&cur, "12:34"), 12);
  EXPECT_EQ(cur, 3);
  EXPECT_EQ(NUM_NextUInt(&cur, "12:34"), 34);
  EXPECT_EQ(NUM_NextUInt(&cur, "12:34"), -1);
  cur = 0;
  EXPECT_EQ(NUM_NextUInt(&cur, "99999999999"), -1);
  EXPECT_EQ(cur, 9);  // stays on the digit that reached the limit
  cur = 0;
  EXPECT_EQ(NUM_NextUInt(&cur, "2147483646x"), 2147483646);
  cur = 0;
  EXPECT_EQ(NUM_NextUInt(&cur, "2147483647"), -1);
  cur = 0;
  EXPECT_EQ(NUM_NextUInt(&cur, "ab"), -1);
  cur = 100;  // a cursor past the end reads nothing
  EXPECT_EQ(NUM_NextUInt(&cur, "12"), -1);
  cur = -3;
  EXPECT_EQ(NUM_NextUInt(&cur, "12"), -1);
}

TEST(NumTimeText, Table) {
  struct Case { int current; const char* text; int seconds; } cases[] = {
      {0, "1:30:00", 5400}, {0, "1 30 0", 5400}, {0, "25 00 00", 0}, {7200, "25 10 70", 7800},
      {0, "0:61:00", 0},   {0, "2", 7200},       {0, "", 0},         {3700, "", 3600},
      {-50, "1 2 3", 3723}, {7200, "30 5", 7200 + 300}, {0, "23:59:59", 86399},
      // The hour kept from the current value near the top of int saturates instead of wrapping.
      {2147483647, "x 59 59", 2147483647}, {2147483647, "", 2147482800},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NUM_TimeTextToSeconds(c.current, c.text), c.seconds) << c.current << " " << c.text;
}

TEST(NumMusical, TextFromMs) {
  struct Case { float ms, tempo; int ticks, num, den; const char* text; } cases[] = {
      {2250, 120, 96, 4, 4, "     2 /  1 /    48"},
      {1000, 120, 96, 6, 8, "     1 /  5 /     0"},
      {0, 120, 96, 4, 4, "     1 /  1 /     0"},
      {1000, 120, 1, 6, 8, ""},     // an eighth cannot be counted with one tick
      {1000, 120, 3, 4, 16, ""},
      {2250, 120, 96, 0, 4, "     2 /  1 /    48"},  // no numerator: 4 beats a bar
      {3000, 120, 96, 4, 2, "     1 /  4 /     0"},  // 6 quarters = 3 halves
      {5000, 120, 96, 4, 1, "     1 /  3 /   192"},  // 10 quarters = 2.5 wholes
      {-500, 120, 96, 4, 4, "     1 /  1 /     0"},  // before the start counts as the start
      {1000, 0, 96, 4, 4, "     1 /  1 /     1"},    // tempo below 1 counts as 1 bpm
  };
  for (const Case& c : cases) {
    char out[64];
    NUM_MsToMusicalText(out, sizeof out, c.ms, c.tempo, c.ticks, c.num, c.den);
    EXPECT_STREQ(out, c.text) << c.ms << " " << c.num << "/" << c.den;
  }
  char tiny[6];
  NUM_MsToMusicalText(tiny, sizeof tiny, 2250, 120, 96, 4, 4);
  EXPECT_STREQ(tiny, "     ");
  char huge[64];
  NUM_MsToMusicalText(huge, sizeof huge, 3e38f, 400, 96, 4, 4);
  EXPECT_NE(huge[0], 0);
}

TEST(NumMusical, MsFromPositionAndText) {
  EXPECT_FLOAT_EQ(NUM_MusicalPosToMs(2, 1, 48, 120, 96, 4, 4), 2250);
  EXPECT_FLOAT_EQ(NUM_MusicalPosToMs(1, 5, 0, 120, 96, 6, 8), 1000);
  EXPECT_FLOAT_EQ(NUM_MusicalPosToMs(1, 2, 0, 60, 96, 4, 2), 2000);
  EXPECT_EQ(NUM_MusicalPosToMs(2, 1, 0, 120, 0, 4, 4), 0);
  EXPECT_EQ(NUM_MusicalPosToMs(2, 1, 0, 0, 96, 4, 4), 0);
  EXPECT_EQ(NUM_MusicalPosToMs(2, 1, 0, NAN, 96, 4, 4), 0);
  struct Case { const char* text; int num, den; float ms; } cases[] = {
      {"2 / 1 / 48", 4, 4, 2250}, {"     2 /  1 /    48", 4, 4, 2250},
      {"1 / 5 / 0", 3, 4, 0},     {"0 / 0 / 0", 4, 4, 0},
      {"1 / 2 / 97", 4, 4, 500},  // a tick above one beat falls back to 0
      {"3", 4, 4, 4000},          {"", 4, 4, 0},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(NUM_MusicalTextToMs(c.text, 120, 96, c.num, c.den), c.ms) << c.text;
  // round trip of the printed text
  char out[64];
  NUM_MsToMusicalText(out, sizeof out, 12345.0f, 97.0f, 480, 7, 8);
  float back = NUM_MusicalTextToMs(out, 97.0f, 480, 7, 8);
  EXPECT_NEAR(back, 12345.0f, 60000.0 / (480 * 97.0));
}

}  // namespace
