// Engine and device options: process-wide int32 values named after their registry values,
// with static defaults and the rule each value must pass when it is loaded.
#pragma once

#include <cstdint>

struct EngineOptions {
    std::int32_t BufferingMME;
    std::int32_t BufferingWDM;
    std::int32_t BufferingKS;
    std::int32_t BufferingASIO;       // 0 = the driver's preferred size
    std::int32_t SRASIO;              // 0 or 1
    std::int32_t msDelayA1;
    std::int32_t msDelayA2;
    std::int32_t msDelayA3;
    std::int32_t msDelayA4;
    std::int32_t msDelayA5;
    std::int32_t preferredSR;
    std::int32_t preferredResolution;
    std::int32_t BufferModeComputing; // read, never written
    std::int32_t EngineMode;
    std::int32_t DelayedStartS;
};

// EngineMode bits.
enum : std::int32_t {
    ENGINEMODE_FAST = 0x1,              // event-driven WASAPI capture, 1 ms render waits
    ENGINEMODE_CAPTURE_EXCLUSIVE = 0x100,
    ENGINEMODE_RENDER_EXCLUSIVE = 0x200, // always set after loading
};

// The options the program runs with.
extern EngineOptions g_engineOptions;

enum {
    EOPT_VALUE_COUNT = 15,
};

// How a loaded value is checked.
enum EngineOptionRule : std::int32_t {
    EOPT_RULE_RANGE = 0,      // lo..hi
    EOPT_RULE_ZERO_OR_RANGE,  // 0, or lo..hi
    EOPT_RULE_FLAG,           // any; stored as 1 when not 0
    EOPT_RULE_ANY,            // any
    EOPT_RULE_ANY_WITH_BITS,  // any; the bits in lo are always set
    EOPT_RULE_SAMPLE_RATE,    // 44100, 48000, 88200, 96000, 176400 or 192000
    EOPT_RULE_RESOLUTION,     // 16 or 24
};

// One value: its name, where it lives in the record, its default, whether the settings write
// it, and its load rule.
struct EngineOptionInfo {
    const char* name;
    std::int32_t offset;
    std::int32_t defaultValue;
    std::int32_t saved;
    std::int32_t rule;
    std::int32_t lo;
    std::int32_t hi;
};

extern const EngineOptionInfo EOPT_Values[EOPT_VALUE_COUNT];

// Writes every default into options.
void EOPT_SetDefaults(EngineOptions* options);

// Index of the named value (exact, case-sensitive match), or -1.
std::int32_t EOPT_Find(const char* name);

// Applies one value found at load time. isDword says whether the stored value had the 32-bit
// integer type. Returns 0 when the value was taken (possibly normalised), -1 unknown name,
// -2 wrong type, -3 outside the accepted range; on any failure the current value stays.
std::int32_t EOPT_ApplyLoaded(EngineOptions* options, const char* name, std::int32_t isDword, std::uint32_t value);
