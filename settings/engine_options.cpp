/*
 * Describes the engine options in one table and uses it to set defaults, look up names and check
 * loaded values. A load goes from name to table index, through the rule of that row, and into the
 * record at the row's byte offset. A refused value leaves the record as it was.
 */
#include "settings/engine_options.h"

#include <cstddef>
#include <cstring>

#define EOPT_AT(field) static_cast<std::int32_t>(offsetof(EngineOptions, field))

// Field writes through these offsets as int32, so a row must point at an int32 member. The rule
// decides how lo and hi are read: limits for the range rules, a bit mask in lo for
// EOPT_RULE_ANY_WITH_BITS.
const EngineOptionInfo EOPT_Values[EOPT_VALUE_COUNT] = {
    {"BufferingMME", EOPT_AT(BufferingMME), 1024, 1, EOPT_RULE_RANGE, 128, 4096},
    {"BufferingWDM", EOPT_AT(BufferingWDM), 512, 1, EOPT_RULE_RANGE, 64, 4096},
    {"BufferingKS", EOPT_AT(BufferingKS), 512, 1, EOPT_RULE_RANGE, 64, 4096},
    {"BufferingASIO", EOPT_AT(BufferingASIO), 0, 1, EOPT_RULE_ZERO_OR_RANGE, 64, 1024},
    {"SRASIO", EOPT_AT(SRASIO), 0, 1, EOPT_RULE_FLAG, 0, 0},
    {"msDelayA1", EOPT_AT(msDelayA1), 0, 1, EOPT_RULE_RANGE, 0, 500},
    {"msDelayA2", EOPT_AT(msDelayA2), 0, 1, EOPT_RULE_RANGE, 0, 500},
    {"msDelayA3", EOPT_AT(msDelayA3), 0, 1, EOPT_RULE_RANGE, 0, 500},
    {"msDelayA4", EOPT_AT(msDelayA4), 0, 1, EOPT_RULE_RANGE, 0, 500},
    {"msDelayA5", EOPT_AT(msDelayA5), 0, 1, EOPT_RULE_RANGE, 0, 500},
    {"preferredSR", EOPT_AT(preferredSR), 44100, 1, EOPT_RULE_SAMPLE_RATE, 0, 0},
    {"preferredResolution", EOPT_AT(preferredResolution), 24, 1, EOPT_RULE_RESOLUTION, 0, 0},
    {"BufferModeComputing", EOPT_AT(BufferModeComputing), 0x10100, 0, EOPT_RULE_ANY, 0, 0},
    {"EngineMode", EOPT_AT(EngineMode), ENGINEMODE_RENDER_EXCLUSIVE, 1, EOPT_RULE_ANY_WITH_BITS,
     ENGINEMODE_RENDER_EXCLUSIVE, 0},
    {"DelayedStartS", EOPT_AT(DelayedStartS), 5, 1, EOPT_RULE_RANGE, 0, 999},
};

#undef EOPT_AT

// Positional values in the member order of EngineOptions. They repeat the table's defaults, so a
// changed default must be changed in both places.
EngineOptions g_engineOptions = {1024, 512, 512, 0, 0, 0, 0, 0, 0, 0, 44100, 24, 0x10100,
                                 ENGINEMODE_RENDER_EXCLUSIVE, 5};

static std::int32_t* Field(EngineOptions* options, std::int32_t index)
{
    return reinterpret_cast<std::int32_t*>(reinterpret_cast<char*>(options) + EOPT_Values[index].offset);
}

void EOPT_SetDefaults(EngineOptions* options)
{
    for (std::int32_t i = 0; i < EOPT_VALUE_COUNT; i++)
        *Field(options, i) = EOPT_Values[i].defaultValue;
}

std::int32_t EOPT_Find(const char* name)
{
    if (!name)
        return -1;
    for (std::int32_t i = 0; i < EOPT_VALUE_COUNT; i++) {
        if (std::strcmp(EOPT_Values[i].name, name) == 0)
            return i;
    }
    return -1;
}

// 0 with the value to store in *out, or -3 when the rule refuses v.
static std::int32_t Accept(const EngineOptionInfo& info, std::int32_t v, std::int32_t* out)
{
    *out = v;
    // Limits are inclusive: BufferingMME takes 4096 and refuses 4097, and BufferingASIO takes 0
    // but refuses 63. EngineMode 0x1 is stored as 0x201.
    switch (info.rule) {
    case EOPT_RULE_RANGE:
        return v >= info.lo && v <= info.hi ? 0 : -3;
    case EOPT_RULE_ZERO_OR_RANGE:
        return v == 0 || (v >= info.lo && v <= info.hi) ? 0 : -3;
    case EOPT_RULE_FLAG:
        *out = v != 0 ? 1 : 0;
        return 0;
    case EOPT_RULE_ANY_WITH_BITS:
        *out = v | info.lo;
        return 0;
    case EOPT_RULE_SAMPLE_RATE:
        return v == 44100 || v == 48000 || v == 88200 || v == 96000 || v == 176400 || v == 192000 ? 0 : -3;
    case EOPT_RULE_RESOLUTION:
        return v == 16 || v == 24 ? 0 : -3;
    default:
        return 0;
    }
}

std::int32_t EOPT_ApplyLoaded(EngineOptions* options, const char* name, std::int32_t isDword, std::uint32_t value)
{
    std::int32_t index = EOPT_Find(name);
    if (index < 0)
        return -1;
    if (!isDword)
        return -2;
    std::int32_t stored = 0;
    // The value is checked as signed, so 0xFFFFFFFF becomes -1: a range starting at 0 refuses it,
    // while a flag stores 1.
    if (Accept(EOPT_Values[index], static_cast<std::int32_t>(value), &stored) != 0)
        return -3;
    *Field(options, index) = stored;
    return 0;
}
