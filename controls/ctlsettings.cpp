/*
 * Converts the control settings between named binary values and the fields of the options
 * structure. One table gives each name its field offset and accept rule; reading and writing both
 * look names up there, so the two directions agree on where a value lives. Menu commands change
 * the same structure directly. The functions keep no state: the caller owns the options and the
 * time context and passes them in.
 */
#include "controls/ctlsettings.h"

#include <cstring>

namespace {

// TAKE stores the 32 bits unchanged, BOOL01 turns a nonzero value into 1, LATENCY replaces a value
// above 500 by 0, and CONTEXT copies the whole time context instead of a field.
enum Rule { TAKE, BOOL01, LATENCY, CONTEXT };

struct ValueDesc {
  const char* name;
  size_t offset;  // in CtlInitOptions; unused for the context
  Rule rule;
};

// The row order is the reading order. Each offset must belong to a 4-byte field, because Field and
// CTLSET_Bytes access four bytes there; a new row also needs its name in kWriteOrder.
const ValueDesc kValues[] = {
    {"Rot_Mode", offsetof(CtlInitOptions, Rot_Mode), TAKE},
    {"INp_Mode", offsetof(CtlInitOptions, INp_Mode), TAKE},
    {"infovalue", offsetof(CtlInitOptions, infovalue), TAKE},
    {"KeyboardType", offsetof(CtlInitOptions, KeyboardType), TAKE},
    {"Rot_Move", offsetof(CtlInitOptions, Rot_Move), BOOL01},
    {"Rot_Latency", offsetof(CtlInitOptions, Rot_Latency), LATENCY},
    {"S_capture", offsetof(CtlInitOptions, S_capture), BOOL01},
    {"S_settopos", offsetof(CtlInitOptions, S_settopos), BOOL01},
    {"A_imode", offsetof(CtlInitOptions, A_imode), BOOL01},
    {"Dial_tCtx", 0, CONTEXT},
    {"DuvodurizMode", offsetof(CtlInitOptions, DuvodurizMode), TAKE},
    {"EditOptions", offsetof(CtlInitOptions, EditOptions), TAKE},
};
constexpr int kCount = sizeof kValues / sizeof kValues[0];

// Writing swaps Rot_Latency and Rot_Move relative to reading.
const char* const kWriteOrder[kCount] = {"Rot_Mode",   "INp_Mode",   "infovalue", "KeyboardType",
                                         "Rot_Latency", "Rot_Move",   "S_capture", "S_settopos",
                                         "A_imode",    "Dial_tCtx",  "DuvodurizMode",
                                         "EditOptions"};

const ValueDesc* Find(const char* name) {
  if (!name) return nullptr;
  for (const ValueDesc& v : kValues)
    if (std::strcmp(v.name, name) == 0) return &v;
  return nullptr;
}

int32_t* Field(CtlInitOptions* s, const ValueDesc* v) {
  return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(s) + v->offset);
}

}  // namespace

void CTLSET_Defaults(CtlInitOptions* s) {
  *s = CtlInitOptions{};
  s->Rot_Mode = 1;
  s->reserved = 2;
  // Bit 31 switches the value box on, and the low bits pick corner 3, right bottom.
  s->infovalue = (int32_t)0x80000003u;
  s->S_capture = 1;
}

void CTLSET_DefaultTimeContext(VdlgTimeContext* c) {
  std::memset(c, 0, sizeof *c);
  c->chain[0] = 2;
  // Only the first place holds a note value; the rest carry the end mark.
  for (int i = 1; i < 5; i++) c->chain[i] = 0xFFFF;
  c->replaceMode = 1;
  c->tempo = 120.0f;
  c->focusId = 10;
  c->sampleRate = 44100;
  c->ticksPerBeat = 96;
  c->sigNumerator = 4;
  c->sigDenominator = 4;
  c->fps = 25.0f;
}

int CTLSET_ValueCount() { return kCount; }
const char* CTLSET_ReadName(int i) { return i >= 0 && i < kCount ? kValues[i].name : nullptr; }
const char* CTLSET_WriteName(int i) { return i >= 0 && i < kCount ? kWriteOrder[i] : nullptr; }

int CTLSET_Accept(CtlInitOptions* s, VdlgTimeContext* ctx, const char* name, uint32_t type,
                  const void* data, uint32_t size) {
  const ValueDesc* v = Find(name);
  if (!v || !data || type != CTLSET_REG_BINARY) return 0;
  if (v->rule == CONTEXT) {
    if (size != sizeof(VdlgTimeContext)) return 0;
    std::memcpy(ctx, data, sizeof *ctx);
    return 1;
  }
  if (size != 4) return 0;
  uint32_t raw;
  // Copied bytewise because the data need not be aligned.
  std::memcpy(&raw, data, 4);
  switch (v->rule) {
    case BOOL01: *Field(s, v) = raw ? 1 : 0; break;
    // The comparison is unsigned, so a stored -1 is far above 500 and becomes 0 too.
    case LATENCY: *Field(s, v) = raw <= 500 ? (int32_t)raw : 0; break;
    default: *Field(s, v) = (int32_t)raw; break;
  }
  return 1;
}

// Nothing is written when the room is too small, and the result is then 0, as for an unknown name.
uint32_t CTLSET_Bytes(const CtlInitOptions* s, const VdlgTimeContext* ctx, const char* name,
                      void* out, uint32_t room) {
  const ValueDesc* v = Find(name);
  if (!v) return 0;
  if (v->rule == CONTEXT) {
    if (room < sizeof *ctx) return 0;
    std::memcpy(out, ctx, sizeof *ctx);
    return sizeof *ctx;
  }
  if (room < 4) return 0;
  std::memcpy(out, reinterpret_cast<const char*>(s) + v->offset, 4);
  return 4;
}

// Codes are read per kind first: 10 selects Rot_Mode 0 for a knob but toggles S_capture for a
// slider. Knobs and sliders then share the codes from 1000 up, which buttons never reach.
int CTLSET_Command(CtlInitOptions* s, int kind, uint32_t code) {
  if (kind == CTLKIND_BUTTON) {
    if (code >= 30 && code <= 32) {
      s->INp_Mode = (int32_t)(code - 30);
      return 1;
    }
    return 0;
  }
  if (kind == CTLKIND_KNOB) {
    if (code >= 10 && code <= 12) {
      s->Rot_Mode = (int32_t)(code - 10);
      return 1;
    }
    if (code == 20) {
      s->Rot_Move = s->Rot_Move ? 0 : 1;
      return 1;
    }
  } else if (kind == CTLKIND_SLIDER) {
    if (code == 10) {
      s->S_capture = s->S_capture ? 0 : 1;
      return 1;
    }
    if (code == 12) {
      s->S_settopos = s->S_settopos ? 0 : 1;
      return 1;
    }
  } else {
    return 0;
  }
  if (code >= 1000 && code <= 1999) {
    s->Rot_Latency = (int32_t)(code - 1000);
    return 1;
  }
  uint32_t info = (uint32_t)s->infovalue;
  if (code == 2000) {
    // Switching off clears the top four bits and keeps the corner, so 0x80000003 becomes 3 and the
    // next switch restores it.
    info = (info & 0x80000000u) ? (info & 0x0FFFFFFFu) : (info | 0x80000000u);
    s->infovalue = (int32_t)info;
    return 1;
  }
  if (code >= 2001 && code <= 65535) {
    // Code 2002 turns 0x80000003 into 0x80000002: a new corner, with the on bit kept.
    s->infovalue = (int32_t)((code - 2000) | (info & 0xF0000000u));
    return 1;
  }
  return 0;
}

void CTLSET_ValueBoxPoint(int32_t infovalue, int x, int y, int w, int h, int* outX, int* outY) {
  // Only the low four bits count, so the on bit does not matter. A 30 x 20 control at (100, 50)
  // gives (20, 30) for corner 1 and (130, 70) for corner 3.
  switch (infovalue & 0xF) {
    case 1: *outX = x - 80; *outY = y - 20; break;
    case 2: *outX = x + w; *outY = y - 20; break;
    case 4: *outX = x - 80; *outY = y + h; break;
    default: *outX = x + w; *outY = y + h; break;  // 3, and any corner not defined
  }
}
