/*
 * Converts between numbers and text: floats to decimals, typed numbers to doubles, clock times to
 * seconds, and milliseconds to and from bar, beat and tick. Float output works on an exact big
 * integer, the mantissa times 10^decimals, which is shifted by the binary exponent, rounded once
 * and then split into decimal digits. The clock and musical parsers pull their parts through
 * NUM_NextUInt, which advances a shared cursor and gives -1 for a missing part, so the parts must
 * be read in text order before the fallbacks are applied.
 */
#include "controls/num.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Unsigned big integer of 32-bit limbs, least significant first. Large enough for the
// mantissa of a float times 10^255 shifted left by the largest float exponent.
struct BigNum {
  // 40 limbs are 1280 bits. The largest need is 24 mantissa bits, 848 for 10^255 and a shift of
  // 104, or 976.
  static constexpr int kLimbs = 40;
  uint32_t limb[kLimbs];
  // Limbs up to the highest non-zero one; 0 means the value is zero.
  int used;
};

void BigSet(BigNum* b, uint32_t v) {
  std::memset(b->limb, 0, sizeof b->limb);
  b->limb[0] = v;
  b->used = v ? 1 : 0;
}

// A zero has used = 0, so the loop is skipped and it stays zero. The 64-bit product plus carry
// cannot overflow.
void BigMulSmall(BigNum* b, uint32_t f) {
  uint64_t carry = 0;
  for (int i = 0; i < b->used; i++) {
    uint64_t p = (uint64_t)b->limb[i] * f + carry;
    b->limb[i] = (uint32_t)p;
    carry = p >> 32;
  }
  if (carry && b->used < BigNum::kLimbs) b->limb[b->used++] = (uint32_t)carry;
}

// Works in place from the top limb down, because each limb is built from limbs at or below it that
// must still hold their old values.
void BigShiftLeft(BigNum* b, int n) {
  int words = n / 32, bits = n % 32;
  for (int i = BigNum::kLimbs - 1; i >= 0; i--) {
    uint64_t v = 0;
    int s = i - words;
    if (s >= 0) v = (uint64_t)b->limb[s] << bits;
    if (bits && s - 1 >= 0) v |= (uint64_t)b->limb[s - 1] >> (32 - bits);
    b->limb[i] = (uint32_t)v;
  }
  b->used = 0;
  for (int i = BigNum::kLimbs - 1; i >= 0; i--)
    if (b->limb[i]) { b->used = i + 1; break; }
}

int BigBit(const BigNum* b, int n) { return (b->limb[n / 32] >> (n % 32)) & 1; }

bool BigAnyBelow(const BigNum* b, int n) {  // any bit below bit n set
  for (int i = 0; i < n; i++)
    if (BigBit(b, i)) return true;
  return false;
}

// Goes from the bottom limb up for the same in-place reason. The bits shifted out are lost, so
// rounding has to test them first.
void BigShiftRight(BigNum* b, int n) {
  int words = n / 32, bits = n % 32;
  for (int i = 0; i < BigNum::kLimbs; i++) {
    uint64_t v = 0;
    int s = i + words;
    if (s < BigNum::kLimbs) v = b->limb[s] >> bits;
    if (bits && s + 1 < BigNum::kLimbs) v |= (uint64_t)b->limb[s + 1] << (32 - bits);
    b->limb[i] = (uint32_t)v;
  }
  b->used = 0;
  for (int i = BigNum::kLimbs - 1; i >= 0; i--)
    if (b->limb[i]) { b->used = i + 1; break; }
}

// A limb that wraps to 0 carries into the next one: 0xFFFFFFFF becomes 0 with limb 1 set to 1, and
// used grows to 2.
void BigAddOne(BigNum* b) {
  for (int i = 0; i < BigNum::kLimbs; i++) {
    if (++b->limb[i] != 0) {
      if (i + 1 > b->used) b->used = i + 1;
      return;
    }
  }
}

// Decimal digits of b (destroys b); returns the count written into digits (at least "0").
int BigToDecimal(BigNum* b, char* digits, int room) {
  char rev[400];
  int n = 0;
  // Each pass divides by 10^9 and yields nine digits, lowest first. The longest value built here
  // has 294 digits, so 33 passes fill 297 of the 400 places.
  while (b->used > 0 && n + 9 < (int)sizeof rev) {
    uint64_t rem = 0;
    for (int i = b->used - 1; i >= 0; i--) {
      uint64_t cur = (rem << 32) | b->limb[i];
      b->limb[i] = (uint32_t)(cur / 1000000000u);
      rem = cur % 1000000000u;
    }
    while (b->used > 0 && b->limb[b->used - 1] == 0) b->used--;
    // Zeros are stored too, since they may sit inside the number; the leading ones are stripped
    // after the last pass.
    for (int k = 0; k < 9; k++) {
      rev[n++] = (char)('0' + rem % 10);
      rem /= 10;
    }
  }
  while (n > 1 && rev[n - 1] == '0') n--;
  if (n == 0) rev[n++] = '0';
  int count = n < room ? n : room;
  for (int i = 0; i < count; i++) digits[i] = rev[n - 1 - i];
  return count;
}

// Cuts the text to outSize - 1 characters; the result is the length written, not the length
// wanted.
int CopyOut(const char* text, int len, char* out, size_t outSize) {
  if (!out || outSize == 0) return 0;
  size_t n = (size_t)len < outSize - 1 ? (size_t)len : outSize - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
  return (int)n;
}

}  // namespace

int NUM_FloatToText(float value, char* out, size_t outSize, int decimals, int sign) {
  if (decimals < 0) decimals = 0;
  if (decimals > 255) decimals = 255;
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  // Taken from the sign bit rather than a comparison, so -0.0 prints with its minus.
  bool negative = (bits >> 31) != 0;
  uint32_t expBits = (bits >> 23) & 0xFF, mant = bits & 0x7FFFFF;
  // Room for a sign, 39 integer digits, the point and 255 decimals: 296 characters.
  char text[320];
  int len = 0;
  if (negative) text[len++] = '-';
  else if (sign == 1 && value != 0.0f) text[len++] = '+';
  if (expBits == 0xFF) {
    const char* word = mant ? "nan" : "inf";
    std::memcpy(text + len, word, 3);
    return CopyOut(text, len + 3, out, outSize);
  }
  int exp2;
  // Subnormals have no hidden leading bit and a fixed exponent. Other values get the bit added:
  // 1.0 has expBits 127 and becomes 0x800000 x 2^-23.
  if (expBits == 0) {
    exp2 = -149;
  } else {
    mant |= 0x800000;
    exp2 = (int)expBits - 150;
  }
  // |value| x 10^decimals = mant x 10^decimals x 2^exp2, rounded half to even.
  BigNum q;
  BigSet(&q, mant);
  for (int i = 0; i < decimals; i++) BigMulSmall(&q, 10);
  if (exp2 >= 0) {
    BigShiftLeft(&q, exp2);
  } else {
    // The k low bits are the fraction. 0.125 with 2 decimals is 12.5 here: half is set, nothing
    // lies below and 12 is even, so it stays 12. 0.375 gives 37.5, and the odd 37 goes up to 38.
    int k = -exp2;
    bool half = BigBit(&q, k - 1) != 0;
    bool below = BigAnyBelow(&q, k - 1);
    BigShiftRight(&q, k);
    if (half && (below || (q.limb[0] & 1))) BigAddOne(&q);
  }
  char digits[400];
  int nd = BigToDecimal(&q, digits, (int)sizeof digits);
  int intDigits = nd - decimals;
  if (intDigits < 1) {  // pad with leading zeros so there is one integer digit
    // 0.05 with 2 decimals leaves the single digit 5, so intDigits is -1 and pad is 2: "005" is
    // then split into "0.05".
    int pad = 1 - intDigits;
    std::memmove(digits + pad, digits, (size_t)nd);
    std::memset(digits, '0', (size_t)pad);
    nd += pad;
    intDigits = 1;
  }
  std::memcpy(text + len, digits, (size_t)intDigits);
  len += intDigits;
  if (decimals > 0) {
    text[len++] = '.';
    std::memcpy(text + len, digits + intDigits, (size_t)decimals);
    len += decimals;
  }
  return CopyOut(text, len, out, outSize);
}

double NUM_TextToFloat(const char* text) {
  if (!text || !*text) return 0.0;
  const char* p = text;
  bool negative = false;
  // Any '-' among the skipped characters counts, even when it does not touch the number: "- 12,5
  // dB" reads as -12.5.
  while (*p && !(*p >= '0' && *p <= '9') && *p != '.' && *p != ',') {
    if (*p == '-') negative = true;
    p++;
  }
  if (!*p) return 0.0;
  double result = 0.0;
  bool fraction = false;
  if (*p == '.' || *p == ',') {
    fraction = true;
    p++;
  } else {
    result = *p++ - '0';
    for (int n = 0; n < 52 && *p >= '0' && *p <= '9'; n++) result = result * 10.0 + (*p++ - '0');
    if (*p == '.' || *p == ',') {
      fraction = true;
      p++;
    }
  }
  if (fraction) {
    double div = 10.0;
    for (int n = 0; n < 51 && *p >= '0' && *p <= '9'; n++) {
      result += (*p++ - '0') / div;
      div *= 10.0;
    }
  }
  return negative ? -result : result;
}

float NUM_RoundFloat(float x) {
  float f = std::floor(x);
  // The floor is below x for negatives too, so -2.4 has floor -3 and a remainder of about 0.6,
  // which brings it back to -2.
  if (x - f > 0.5f) f += 1.0f;
  return f;
}

int NUM_NextUInt(int32_t* cursor, const char* text) {
  if (!cursor || !text || *cursor < 0) return -1;
  size_t len = std::strlen(text);
  // A cursor on the terminator is allowed and finds no number, so calls after the last part keep
  // returning -1.
  if ((size_t)*cursor > len) return -1;
  int32_t i = *cursor;
  while (text[i] && !(text[i] >= '0' && text[i] <= '9')) i++;
  if (!text[i]) {
    *cursor = i;
    return -1;
  }
  // Checking the limit after each digit keeps value small enough that the next multiplication fits
  // 64 bits.
  int64_t value = 0;
  while (text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    if (value >= 2147483647) {
      *cursor = i;
      return -1;
    }
    i++;
  }
  if (text[i]) i++;  // past the one separator after the number
  *cursor = i;
  return (int)value;
}

int NUM_TimeTextToSeconds(int current, const char* text) {
  int32_t cur = 0;
  int h = NUM_NextUInt(&cur, text);
  int m = NUM_NextUInt(&cur, text);
  int s = NUM_NextUInt(&cur, text);
  // With a non-zero current value each bad part is replaced by itself: 7200 and "x" keep hour 2
  // and give 7200. With 0, missing parts count as 0 but one part out of range makes the whole
  // result 0.
  if (current < 0) current = 0;
  if (current != 0) {
    if (h < 0 || h > 23) h = current / 3600;
    if (m < 0 || m > 59) m = 0;
    if (s < 0 || s > 59) s = 0;
  } else {
    if (h < 0) h = 0;
    if (m < 0) m = 0;
    if (s < 0) s = 0;
    if (h > 23 || m > 59 || s > 59) return 0;
  }
  // The hour kept from a large current value may leave no room for the minutes and seconds.
  const int64_t seconds = (int64_t)h * 3600 + (int64_t)m * 60 + s;
  // The largest kept hour is 596523, which is 2147482800 seconds; adding 59:59 would pass
  // INT32_MAX.
  return seconds > INT32_MAX ? INT32_MAX : (int)seconds;
}

char* NUM_MsToMusicalText(char* out, size_t outSize, float ms, float tempo, int ticks,
                          int numerator, int denominator) {
  if (!out || outSize == 0) return out;
  out[0] = 0;
  double t = tempo > 1.0f ? (double)tempo : 1.0;  // NaN tempo counts as 1
  // Beats are quarter notes here: 1250 ms at tempo 120 is 2.5 beats.
  double beats = (double)ms * t / 60000.0;
  // A negative, huge or NaN time has no position: it counts from the start or stops at 2^31.
  if (!(beats > 0.0)) beats = 0.0;
  if (beats > 2147483648.0) beats = 2147483648.0;
  if (ticks < 0) ticks = 0;
  uint64_t whole = (uint64_t)beats;
  uint64_t tick = (uint64_t)((beats - (double)whole) * ticks);
  int64_t perBar = (numerator <= 0 || denominator == 0) ? 4 : numerator;
  // Regroups quarter notes into the signature's beat. Longer beats push the leftover quarters into
  // tick; shorter ones take whole units out of it. 2.5 beats at 480 ticks in 6/8 give unit 240,
  // whole 4 + 1 = 5 and tick 0, shown as bar 1, beat 6.
  switch (denominator) {
    case 1: tick += (whole % 4) * (uint64_t)ticks; whole /= 4; break;
    case 2: tick += (whole % 2) * (uint64_t)ticks; whole /= 2; break;
    case 8:
    case 16: {
      uint64_t unit = (uint64_t)ticks / (denominator == 8 ? 2 : 4);
      // Too few ticks to split a quarter: out still holds the empty string set at the start.
      if (unit == 0) return out;
      whole = whole * (denominator == 8 ? 2 : 4) + tick / unit;
      tick %= unit;
      break;
    }
    default: break;
  }
  std::snprintf(out, outSize, "%6lld / %2lld / %5lld", (long long)(whole / perBar) + 1,
                (long long)(whole % perBar) + 1, (long long)tick);
  return out;
}

namespace {
// Ticks of one counted beat of the signature.
int64_t TicksPerCountedBeat(int ticks, int denominator) {
  // ticks is the resolution of a quarter note; the product is widened before multiplying, and the
  // divisions drop any remainder.
  switch (denominator) {
    case 1: return (int64_t)ticks * 4;
    case 2: return (int64_t)ticks * 2;
    case 8: return ticks / 2;
    case 16: return ticks / 4;
    default: return ticks;
  }
}
}  // namespace

float NUM_MusicalPosToMs(int bar, int beat, int tick, float tempo, int ticks, int numerator,
                         int denominator) {
  // Written as a negated comparison so that a NaN tempo is refused as well.
  if (ticks < 1 || !(tempo >= 0.00001f)) return 0.0f;
  double f = (double)TicksPerCountedBeat(ticks, denominator);
  // Bar 2, beat 1, tick 0 in 4/4 with 480 ticks is position 1920, which at tempo 120 is 2000 ms.
  double pos = ((double)bar - 1.0) * numerator * f + ((double)beat - 1.0) * f + tick;
  return (float)(pos * 60000.0 / ((double)ticks * tempo));
}

float NUM_MusicalTextToMs(const char* text, float tempo, int ticks, int numerator,
                          int denominator) {
  int32_t cur = 0;
  int bar = NUM_NextUInt(&cur, text);
  int beat = NUM_NextUInt(&cur, text);
  int tick = NUM_NextUInt(&cur, text);
  if (bar <= 0) bar = 1;
  if (beat <= 0 || beat > numerator) beat = 1;
  // A tick equal to a full beat is accepted and lands on the next beat.
  if (tick < 0 || tick > TicksPerCountedBeat(ticks, denominator)) tick = 0;
  return NUM_MusicalPosToMs(bar, beat, tick, tempo, ticks, numerator, denominator);
}
