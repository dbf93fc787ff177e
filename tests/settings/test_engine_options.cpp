/*
 * Checks the engine option table by name: EOPT_Find turns a name into an index, and the value is
 * then read from an EngineOptions record at the offset the table gives. The tests cover the
 * defaults, the answer and stored value of EOPT_ApplyLoaded, and the saved marks. The records are
 * locals; g_engineOptions is only read, and must still hold its default values at that point.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "settings/engine_options.h"

namespace {

struct DefaultCase {
    const char* name;
    std::int32_t value;
};

TEST(EngineOptions, Defaults)
{
    const DefaultCase table[] = {
        {"BufferingMME", 1024}, {"BufferingWDM", 512}, {"BufferingKS", 512}, {"BufferingASIO", 0},
        {"SRASIO", 0},          {"msDelayA1", 0},      {"msDelayA2", 0},     {"msDelayA3", 0},
        {"msDelayA4", 0},       {"msDelayA5", 0},      {"preferredSR", 44100}, {"preferredResolution", 24},
        {"BufferModeComputing", 0x10100}, {"EngineMode", 0x200}, {"DelayedStartS", 5},
    };
    EngineOptions o;
    // The 0x5A fill shows that EOPT_SetDefaults writes the whole record: a byte it skipped would
    // keep 0x5A and fail the memcmp.
    std::memset(&o, 0x5A, sizeof o);
    EOPT_SetDefaults(&o);
    EXPECT_EQ(std::memcmp(&o, &g_engineOptions, sizeof o), 0) << "static defaults differ from the table";
    // An option added without a row here stops the test instead of going unchecked.
    ASSERT_EQ(sizeof table / sizeof table[0], static_cast<std::size_t>(EOPT_VALUE_COUNT));
    for (const DefaultCase& c : table) {
        std::int32_t i = EOPT_Find(c.name);
        ASSERT_GE(i, 0) << c.name;
        std::int32_t v;
        // Reading through the table's offset makes a wrong offset show up as a wrong default.
        std::memcpy(&v, reinterpret_cast<const char*>(&o) + EOPT_Values[i].offset, 4);
        EXPECT_EQ(v, c.value) << c.name;
    }
    EXPECT_EQ(o.msDelayA5, 0);
    EXPECT_EQ(o.EngineMode, ENGINEMODE_RENDER_EXCLUSIVE);
}

struct LoadCase {
    const char* name;
    std::int32_t isDword;
    std::uint32_t loaded;
    // 0 is taken, -1 an unknown name, -2 not a DWORD, -3 a refused value.
    std::int32_t result;
    std::int32_t stored; // value afterwards (the default when refused)
};

TEST(EngineOptions, AcceptRules)
{
    // SRASIO stores 1 for a non-zero value, even 0x80000000, which is negative when signed.
    // EngineMode gets 0x200 added: 0x101 | 0x200 = 0x301. Names are case-sensitive, so
    // "bufferingWDM" gives -1.
    const LoadCase table[] = {
        {"BufferingMME", 1, 128, 0, 128},       {"BufferingMME", 1, 4096, 0, 4096},
        {"BufferingMME", 1, 127, -3, 1024},     {"BufferingMME", 1, 4097, -3, 1024},
        {"BufferingWDM", 1, 64, 0, 64},         {"BufferingWDM", 1, 63, -3, 512},
        {"BufferingKS", 1, 4096, 0, 4096},      {"BufferingKS", 1, 0xFFFFFFFFu, -3, 512},
        {"BufferingASIO", 1, 0, 0, 0},          {"BufferingASIO", 1, 64, 0, 64},
        {"BufferingASIO", 1, 1024, 0, 1024},    {"BufferingASIO", 1, 32, -3, 0},
        {"BufferingASIO", 1, 2048, -3, 0},      {"SRASIO", 1, 5, 0, 1},
        {"SRASIO", 1, 0, 0, 0},                 {"SRASIO", 1, 0x80000000u, 0, 1},
        {"msDelayA1", 1, 500, 0, 500},          {"msDelayA3", 1, 501, -3, 0},
        {"msDelayA5", 1, 0xFFFFFFFFu, -3, 0},   {"preferredSR", 1, 48000, 0, 48000},
        {"preferredSR", 1, 192000, 0, 192000},  {"preferredSR", 1, 176400, 0, 176400},
        {"preferredSR", 1, 50000, -3, 44100},   {"preferredSR", 1, 22050, -3, 44100},
        {"preferredResolution", 1, 16, 0, 16},  {"preferredResolution", 1, 32, -3, 24},
        {"BufferModeComputing", 1, 0x30201, 0, 0x30201}, {"EngineMode", 1, 0, 0, 0x200},
        {"EngineMode", 1, 0x101, 0, 0x301},     {"DelayedStartS", 1, 999, 0, 999},
        {"DelayedStartS", 1, 1000, -3, 5},      {"DelayedStartS", 0, 7, -2, 5},
        {"BufferingWDM", 0, 256, -2, 512},      {"bufferingWDM", 1, 256, -1, 512},
    };
    for (const LoadCase& c : table) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.loaded << " dword " << c.isDword);
        EngineOptions o;
        EOPT_SetDefaults(&o);
        EXPECT_EQ(EOPT_ApplyLoaded(&o, c.name, c.isDword, c.loaded), c.result);
        std::int32_t i = EOPT_Find(c.name);
        // The misspelled name has no index, so the correctly spelled option is checked instead: it
        // must still hold 512.
        if (i < 0)
            i = EOPT_Find("BufferingWDM");
        std::int32_t v;
        std::memcpy(&v, reinterpret_cast<const char*>(&o) + EOPT_Values[i].offset, 4);
        EXPECT_EQ(v, c.stored);
    }
}

TEST(EngineOptions, OnlyBufferModeComputingIsNeverSaved)
{
    for (const EngineOptionInfo& info : EOPT_Values)
        EXPECT_EQ(info.saved, std::strcmp(info.name, "BufferModeComputing") == 0 ? 0 : 1) << info.name;
}

} // namespace
