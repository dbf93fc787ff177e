// The mixer parameter block: every strip, every bus, the tape-deck route, the patch inserts,
// the composite routing and the two effect switches, as one record of plain 32-bit words and
// bytes. The record is copied whole between the working copy, the engine's copy, the settings
// file and the published remote state, so its layout is fixed and checked below.
#pragma once

#include <cstddef>
#include <cstdint>

// Flag bits of StripParams::flags (each named after its settings-file attribute).
enum : std::uint32_t {
    STRIP_MUTE = 1u << 0,
    STRIP_SOLO = 1u << 1,
    STRIP_MONO = 1u << 2,
    STRIP_MUC = 1u << 3, // virtual strips: centre channel of the panner silenced
    STRIP_BUSA = 1u << 12,
    STRIP_BUSA2 = 1u << 13,
    STRIP_BUSA3 = 1u << 14,
    STRIP_BUSA4 = 1u << 15,
    STRIP_BUSB = 1u << 16,
    STRIP_BUSB2 = 1u << 17,
    STRIP_BUSB3 = 1u << 18,
    STRIP_BUSA5 = 1u << 19, // sits after the B bits
    STRIP_PANELTYPE_SHIFT = 20,
    STRIP_PANELTYPE_MASK = 0xFu << 20,
    STRIP_POSTR = 1u << 24,
    STRIP_POSTD = 1u << 25,
    STRIP_POSTFX1 = 1u << 26,
    STRIP_POSTFX2 = 1u << 27,
};

// Flag bits of BusParams::flags.
enum : std::uint32_t {
    BUS_MUTE = 1u << 0,
    BUS_MONO = 1u << 2,
    BUS_MODE_SHIFT = 4,
    BUS_MODE_MASK = 0xFu << 4,
    BUS_EQON = 1u << 8,
    BUS_CROSS = 1u << 9,
    BUS_EQ_MEMORY_B = 1u << 11, // kept by the bus equaliser window only
    BUS_SELECTED = 1u << 28,    // main-window selection mark, read only by the fader gestures
};

// Bus equaliser cell flags: bit 31 = cell on, low byte = cell type (BusEqCellType).
enum : std::uint32_t {
    BUSEQ_CELL_ON = 1u << 31,
    BUSEQ_TYPE_MASK = 0xFFu,
};

enum {
    MIXER_STRIPS = 8,
    MIXER_HARDWARE_STRIPS = 5,
    MIXER_VIRTUAL_STRIPS = 3,
    MIXER_BUSES = 8,
    MIXER_INPUT_CHANNELS = 34, // 5 x 2 hardware + 3 x 8 virtual
    MIXER_BUS_CHANNELS = 8,
    MIXER_EQ_CELLS = 6,
    MIXER_COMPOSITE_CHANNELS = 8,
};

// Bus indices in the order every per-bus array of the record uses.
enum MixerBus : std::int32_t {
    BUS_A1 = 0, BUS_A2, BUS_A3, BUS_A4, BUS_A5, BUS_B1, BUS_B2, BUS_B3,
};

// Patch flags word.
enum : std::uint32_t {
    PATCH_COMPOSITE_POSTFADER = 1u << 0,
    PATCH_INSERT_AFTER_STRIPS = 1u << 1,
};

// A level at or below this means silence everywhere in the engine.
constexpr float MIXER_SILENT_DB = -60.0f;
// The limiter ceiling at or above which the strip limiter is off.
constexpr float MIXER_LIMIT_OFF_DB = 12.0f;

struct StripParams {
    std::uint32_t flags;
    float dblevel;
    float layer[8]; // layer1..layer8: gain into A1, A2, A3, A4, A5, B1, B2, B3
    float pad3dX, pad3dY;       // 3DPanelx, 3DPanely
    float colorPadX, colorPadY; // ColorPanelx, ColorPanely
    float modPadX, modPadY;     // ModPanelx, ModPanely
    float dblimit;
    float eqGain[3]; // EQGain1..EQGain3
    float audibility;
    float audibility_c;
    float audibility_g;
    float sendR, sendD, sendFx1, sendFx2;
    std::int32_t karaoke;
};

struct BusEqChannel {
    std::uint32_t cellFlags[MIXER_EQ_CELLS];
    float gain[MIXER_EQ_CELLS];
    float freq[MIXER_EQ_CELLS];
    float q[MIXER_EQ_CELLS];
};

struct BusParams {
    std::uint32_t flags;
    float dblevel;
    float retR, retD, retFx1, retFx2;
    BusEqChannel eq[MIXER_BUS_CHANNELS];
};

struct MixerParams {
    StripParams strips[MIXER_STRIPS];
    BusParams buses[MIXER_BUSES];
    std::int32_t reserved;
    std::uint32_t K7BUSRoute;
    float K7dblevel;
    std::uint8_t PatchInsert[MIXER_INPUT_CHANNELS];
    std::int32_t PatchComposite[MIXER_COMPOSITE_CHANNELS];
    std::uint32_t patchFlags;
    std::int32_t freverb;
    std::int32_t fdelay;
};

static_assert(sizeof(StripParams) == 28 * 4, "StripParams is 28 words");
static_assert(offsetof(StripParams, dblevel) == 1 * 4);
static_assert(offsetof(StripParams, layer) == 2 * 4);
static_assert(offsetof(StripParams, pad3dX) == 10 * 4);
static_assert(offsetof(StripParams, colorPadX) == 12 * 4);
static_assert(offsetof(StripParams, modPadX) == 14 * 4);
static_assert(offsetof(StripParams, dblimit) == 16 * 4);
static_assert(offsetof(StripParams, eqGain) == 17 * 4);
static_assert(offsetof(StripParams, audibility) == 20 * 4);
static_assert(offsetof(StripParams, audibility_c) == 21 * 4);
static_assert(offsetof(StripParams, audibility_g) == 22 * 4);
static_assert(offsetof(StripParams, sendR) == 23 * 4);
static_assert(offsetof(StripParams, sendFx2) == 26 * 4);
static_assert(offsetof(StripParams, karaoke) == 27 * 4);

static_assert(sizeof(BusEqChannel) == 24 * 4, "BusEqChannel is 24 words");
static_assert(offsetof(BusEqChannel, gain) == 6 * 4);
static_assert(offsetof(BusEqChannel, freq) == 12 * 4);
static_assert(offsetof(BusEqChannel, q) == 18 * 4);

static_assert(sizeof(BusParams) == 198 * 4, "BusParams is 198 words");
static_assert(offsetof(BusParams, dblevel) == 1 * 4);
static_assert(offsetof(BusParams, retR) == 2 * 4);
static_assert(offsetof(BusParams, retFx2) == 5 * 4);
static_assert(offsetof(BusParams, eq) == 6 * 4);

static_assert(sizeof(MixerParams) == 7324, "MixerParams is 7,324 bytes");
static_assert(offsetof(MixerParams, buses) == 896);
static_assert(offsetof(MixerParams, reserved) == 7232);
static_assert(offsetof(MixerParams, K7BUSRoute) == 7236);
static_assert(offsetof(MixerParams, K7dblevel) == 7240);
static_assert(offsetof(MixerParams, PatchInsert) == 7244);
static_assert(offsetof(MixerParams, PatchComposite) == 7280); // two padding bytes before it
static_assert(offsetof(MixerParams, patchFlags) == 7312);
static_assert(offsetof(MixerParams, freverb) == 7316);
static_assert(offsetof(MixerParams, fdelay) == 7320);

// Strip flag bit of each bus, indexed by bus in A1..A5, B1..B3 order (also the bits of
// K7BUSRoute).
extern const std::uint32_t MIXER_BusBit[MIXER_BUSES];

// Channel mode code the engine runs for a stored BusMode value (bits 4-7 of the bus flags).
std::int32_t MIXER_BusModeCode(std::uint32_t busFlags);

struct MixEngine;

// Fills params with the defaults (the reserved word and the patch flags keep their value).
// When engine is not null the effect parameter blocks of its reverb and multi-tap delay
// objects are reset as well; objects that do not exist are skipped.
void DSPP_DefaultParams(MixEngine* engine, MixerParams* params);
