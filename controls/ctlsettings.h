// The control library's process-wide behaviour settings: their defaults, the rules by which a
// stored value is accepted, the library-wide setting commands of the control menus and the
// persistent context of the time-value dialog. Platform-neutral; the registry access lives in
// controls/win32/cv2ctl.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

// The options given at start, and the library's live settings (same fields, same order).
struct CtlInitOptions {
  int32_t Rot_Mode;       // knob mouse mode 0 up/down, 1 turn by right, 2 angular
  int32_t INp_Mode;       // multi-state button mouse mode 0..2
  int32_t Rot_Move;       // 1: knobs draw the travel of their pointer
  int32_t Rot_Latency;    // ms a knob or slider waits after a press (0..500)
  uint16_t reserved;      // kept, never read
  int32_t infovalue;      // value box: bit 31 on, bits 0-3 corner 1..4
  int32_t KeyboardType;   // kept and persisted
  int32_t A_imode;        // 1: tri slider inverts the mouse direction
  int32_t S_capture;      // 1: a slider keeps the capture outside
  int32_t S_settopos;     // 1: a click on a slider jumps there
  int32_t DuvodurizMode;  // 1: knobs and sliders step by press-and-hold
  int32_t EditOptions;    // bit 0: time dialog shows one field as text
};

// Persistent state of the time-value dialog (registry value "Dial_tCtx", 44 bytes, LE).
#pragma pack(push, 1)
struct VdlgTimeContext {
  uint16_t chain[5];       // note-value indexes, 0xFFFF ends the chain
  uint16_t reserved0;
  int32_t replaceMode;     // 1: a picked note replaces the chain
  float tempo;             // beats per minute
  uint16_t focusId;        // field that had the focus
  uint16_t reserved1;
  int32_t sampleRate;      // Hz
  int32_t ticksPerBeat;
  int32_t sigNumerator;
  int32_t sigDenominator;
  float fps;               // video frames per second
};
#pragma pack(pop)
static_assert(sizeof(VdlgTimeContext) == 44, "Dial_tCtx is 44 bytes");
static_assert(offsetof(VdlgTimeContext, replaceMode) == 12);
static_assert(offsetof(VdlgTimeContext, tempo) == 16);
static_assert(offsetof(VdlgTimeContext, focusId) == 20);
static_assert(offsetof(VdlgTimeContext, sampleRate) == 24);
static_assert(offsetof(VdlgTimeContext, ticksPerBeat) == 28);
static_assert(offsetof(VdlgTimeContext, sigNumerator) == 32);
static_assert(offsetof(VdlgTimeContext, sigDenominator) == 36);
static_assert(offsetof(VdlgTimeContext, fps) == 40);

enum { CTLSET_REG_BINARY = 3 };

// Kinds of control whose menu codes change library-wide settings.
enum CtlKind { CTLKIND_KNOB = 0, CTLKIND_SLIDER = 1, CTLKIND_BUTTON = 2 };

// The defaults used when no options record is given.
void CTLSET_Defaults(CtlInitOptions* s);
void CTLSET_DefaultTimeContext(VdlgTimeContext* c);

// Number of persisted values and their registry names, in the order they are read.
int CTLSET_ValueCount();
const char* CTLSET_ReadName(int i);
// The same names in the order they are written back.
const char* CTLSET_WriteName(int i);

// Takes a stored value when its type is REG_BINARY and its size is the full width (4 bytes,
// 44 for "Dial_tCtx"), applying the value's accept rule. Returns 1 taken, 0 ignored.
int CTLSET_Accept(CtlInitOptions* s, VdlgTimeContext* ctx, const char* name, uint32_t type,
                  const void* data, uint32_t size);
// The bytes to store for a value (4, or 44 for "Dial_tCtx"); 0 for an unknown name.
uint32_t CTLSET_Bytes(const CtlInitOptions* s, const VdlgTimeContext* ctx, const char* name,
                      void* out, uint32_t room);

// Applies a library-wide menu code of a control of that kind (Rot_Mode, Rot_Move, INp_Mode,
// S_capture, S_settopos, Rot_Latency, value box). Returns 1 when the code was such a
// setting, 0 otherwise (the control handles it itself).
int CTLSET_Command(CtlInitOptions* s, int kind, uint32_t code);

// Where the value box goes for a control at (x, y) of size w x h, by the corner in
// infovalue (1 left top, 2 right top, 3 right bottom, 4 left bottom; others as 3).
void CTLSET_ValueBoxPoint(int32_t infovalue, int x, int y, int w, int h, int* outX, int* outY);
