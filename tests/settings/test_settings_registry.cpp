// The engine options in the per-user registry key: the read table (types, sizes, ranges, a
// missing key) and the order in which the values are written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/registry.h"
#include "settings/settings_file.h"
#include "settings_rig.h"
#if SDX_WIN32
#include <windows.h>
#else
#include "foundation/registry_fake.h"
#endif

namespace {

// The same numbers as the Windows types REG_DWORD, REG_SZ and REG_BINARY, given here because the
// other platforms have no windows.h.
enum { kDword = 4, kSz = 1, kBinary = 3 };

// A key of this test program's own, so test programs running side by side do not meet.
std::string g_key;

void ClearKey()
{
    g_key = std::string("Corvane\\SonderixTest") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The pointer leads into g_key's own buffer, so it is set again after each assignment, which
    // may move the text.
    g_cfgRegistryKey = g_key.c_str();
#if SDX_WIN32
    // The result is not looked at, since the key need not exist yet.
    RegDeleteTreeA(HKEY_CURRENT_USER, g_cfgRegistryKey);
#else
    SYSREG_FakeReset();
#endif
}

// Writes to the real registry on Windows and to the fake elsewhere, with type and byte count free
// to choose, so that values of the wrong kind can be stored too.
void Put(const char* name, uint32_t type, const void* bytes, uint32_t count)
{
#if SDX_WIN32
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, g_cfgRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(k, name, 0, type, static_cast<const BYTE*>(bytes), count));
    RegCloseKey(k);
#else
    SYSREG_FakePut(SYSREG_CURRENT_USER, g_cfgRegistryKey, name, type, bytes, count);
#endif
}

void PutDword(const char* name, uint32_t v)
{
    Put(name, kDword, &v, 4);
}

TEST(EngineOptionsRegistry, ReadTable)
{
    ClearKey();
    AppContext* ctx = RIG_NewContext();
    EngineOptions o;
    EOPT_SetDefaults(&o);
    CFG_LoadRegistry(&o);
    EngineOptions d;
    EOPT_SetDefaults(&d);
    EXPECT_EQ(0, std::memcmp(&o, &d, sizeof o)) << "a missing key gives the defaults";

    PutDword("BufferingMME", 4096);      // the registry takes up to 4096
    PutDword("BufferingWDM", 100);
    PutDword("BufferingKS", 32);         // below 64: ignored
    PutDword("BufferingASIO", 2048);     // ignored
    PutDword("SRASIO", 5);               // stored as 1
    PutDword("msDelayA1", 501);          // ignored
    PutDword("msDelayA2", 500);
    Put("msDelayA3", kSz, "100", 4);     // text: ignored
    // Both arrays begin with 64, a delay within the range, so only the type or the size can be the
    // reason for refusal.
    const uint8_t four[4] = {64, 0, 0, 0}, eight[8] = {64, 0, 0, 0, 0, 0, 0, 0};
    Put("msDelayA4", kBinary, four, 4);  // binary: ignored
    Put("msDelayA5", kDword, eight, 8);  // a DWORD of 8 bytes: ignored
    PutDword("preferredSR", 32000);      // ignored
    PutDword("preferredResolution", 16);
    PutDword("BufferModeComputing", 0x20202);
    PutDword("EngineMode", 0x101);       // 0x200 is always added
    PutDword("DelayedStartS", 1000);     // ignored
    // The record still holds defaults from the first load, so each ignored value must show its
    // default here.
    CFG_LoadRegistry(&o);
    EXPECT_EQ(4096, o.BufferingMME);
    EXPECT_EQ(100, o.BufferingWDM);
    EXPECT_EQ(512, o.BufferingKS);
    EXPECT_EQ(0, o.BufferingASIO);
    EXPECT_EQ(1, o.SRASIO);
    EXPECT_EQ(0, o.msDelayA1);
    EXPECT_EQ(500, o.msDelayA2);
    EXPECT_EQ(0, o.msDelayA3);
    EXPECT_EQ(0, o.msDelayA4);
    EXPECT_EQ(0, o.msDelayA5);
    EXPECT_EQ(44100, o.preferredSR);
    EXPECT_EQ(16, o.preferredResolution);
    EXPECT_EQ(0x20202, o.BufferModeComputing);
    EXPECT_EQ(0x301, o.EngineMode);
    EXPECT_EQ(5, o.DelayedStartS);

    // Only three values are replaced; the others stay in the key. Zero is a valid start delay and
    // must overwrite the 5, while EngineMode 0 still becomes 0x200.
    PutDword("EngineMode", 0);
    PutDword("DelayedStartS", 0);
    PutDword("preferredSR", 192000);
    CFG_LoadRegistry(&o);
    EXPECT_EQ(0x200, o.EngineMode);
    EXPECT_EQ(0, o.DelayedStartS);
    EXPECT_EQ(192000, o.preferredSR);
    RIG_FreeContext(ctx);
    // Clearing again at the end leaves no test key behind in the user's registry.
    ClearKey();
}

TEST(EngineOptionsRegistry, SavedValuesReadBack)
{
    ClearKey();
    AppContext* ctx = RIG_NewContext();
    // Set after RIG_NewContext, which would otherwise put the defaults back before the save.
    g_engineOptions.BufferingKS = 256;
    g_engineOptions.msDelayA5 = 120;
    g_engineOptions.EngineMode = 0x301;
    CFG_SaveRegistry(ctx);
    uint32_t v = 0;
    EXPECT_EQ(0, SYSREG_GetDword(SYSREG_CURRENT_USER, SYSREG_VIEW_NATIVE, g_cfgRegistryKey, "BufferingKS", &v));
    EXPECT_EQ(256u, v);
    EXPECT_EQ(-3, SYSREG_GetDword(SYSREG_CURRENT_USER, SYSREG_VIEW_NATIVE, g_cfgRegistryKey, "BufferModeComputing", &v))
        << "never written";
    EngineOptions o;
    EOPT_SetDefaults(&o);
    CFG_LoadRegistry(&o);
    // BufferModeComputing is not in the registry, yet the records match because both sides hold
    // its default.
    EXPECT_EQ(0, std::memcmp(&o, &g_engineOptions, sizeof o));
#if SDX_POSIX
    // The fake logs one line per write, key and name, so the order can be compared as one text. A
    // newly saved option needs its place in this list.
    std::string order;
    for (const char* name : {"BufferingMME", "BufferingWDM", "BufferingKS", "BufferingASIO", "SRASIO", "msDelayA1",
                             "msDelayA2", "msDelayA3", "msDelayA4", "msDelayA5", "preferredSR", "preferredResolution",
                             "EngineMode", "DelayedStartS"})
        order += g_key + "\\" + name + "\n";
    EXPECT_EQ(order, std::string(SYSREG_FakeWriteLog()))
        << "the write order (no window: no position)";
#endif
    RIG_FreeContext(ctx);
    ClearKey();
}

}  // namespace
