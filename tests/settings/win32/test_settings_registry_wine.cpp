// The engine options against Wine's registry from outside: fixtures put in with `wine reg add`
// and the saved values read with `wine reg query`.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "common/win32/host_shell.h"
#include "settings/settings_file.h"
#include "settings/settings_rig.h"

namespace {

int HostRun(const std::string& script, std::string* log = nullptr)
{
    return TEST_RunScript("cfgreg", script, log);
}

// Each test has a key of its own (test programs run side by side); the shell form for wine reg.
std::string UseKey(const char* name)
{
    static std::string key;
    key = std::string("Corvane\\SonderixTest") + name;
    g_cfgRegistryKey = key.c_str();
    RegDeleteTreeA(HKEY_CURRENT_USER, g_cfgRegistryKey);
    return "'HKCU\\" + key + "'";
}

TEST(EngineOptionsWineRegistry, FixturesFromOutside)
{
    if (TEST_BedDir().empty()) GTEST_SKIP() << "needs the test bed to run wine reg";
    std::string k = UseKey("WineFixtures");
    ASSERT_EQ(0, HostRun("set -e\n"
                         "wine reg add " + k + " /v BufferingMME /t REG_DWORD /d 4096 /f\n"
                         "wine reg add " + k + " /v BufferingWDM /t REG_SZ /d 256 /f\n"
                         "wine reg add " + k + " /v BufferingKS /t REG_BINARY /d 00010000 /f\n"
                         "wine reg add " + k + " /v BufferingASIO /t REG_QWORD /d 128 /f\n"
                         "wine reg add " + k + " /v SRASIO /t REG_DWORD /d 7 /f\n"
                         "wine reg add " + k + " /v preferredSR /t REG_DWORD /d 50000 /f\n"
                         "wine reg add " + k + " /v EngineMode /t REG_DWORD /d 0x101 /f\n"
                         "wine reg add " + k + " /v DelayedStartS /t REG_DWORD /d 0 /f\n"));
    EngineOptions o;
    EOPT_SetDefaults(&o);
    CFG_LoadRegistry(&o);
    EXPECT_EQ(4096, o.BufferingMME);
    EXPECT_EQ(512, o.BufferingWDM) << "REG_SZ ignored";
    EXPECT_EQ(512, o.BufferingKS) << "REG_BINARY ignored";
    EXPECT_EQ(0, o.BufferingASIO) << "REG_QWORD ignored";
    EXPECT_EQ(1, o.SRASIO);
    EXPECT_EQ(44100, o.preferredSR);
    EXPECT_EQ(0x301, o.EngineMode);
    EXPECT_EQ(0, o.DelayedStartS);
    RegDeleteTreeA(HKEY_CURRENT_USER, g_cfgRegistryKey);
}

TEST(EngineOptionsWineRegistry, SavedValuesSeenFromOutside)
{
    if (TEST_BedDir().empty()) GTEST_SKIP() << "needs the test bed to run wine reg";
    std::string k = UseKey("WineOrder");
    AppContext* ctx = RIG_NewContext();
    HWND w = CreateWindowExW(0, L"STATIC", L"pos", WS_OVERLAPPEDWINDOW, 37, 53, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, w);
    ShowWindow(w, SW_MINIMIZE);
    ctx->shell.mainWindow = w;
    g_engineOptions.msDelayA3 = 77;
    CFG_SaveRegistry(ctx);
    DestroyWindow(w);
    std::string log;
    ASSERT_EQ(0, HostRun("wine reg query " + k, &log));
    const char* order[] = {"BufferingMME", "BufferingWDM", "BufferingKS", "BufferingASIO", "SRASIO", "msDelayA1",
                           "msDelayA2", "msDelayA3", "msDelayA4", "msDelayA5", "preferredSR", "preferredResolution",
                           "EngineMode", "DelayedStartS", "WinPos_X", "WinPos_Y"};
    // Wine keeps a key's values sorted by name, so the write order itself is checked in the host
    // tree, whose registry records it; here every value must be there as a DWORD.
    for (const char* name : order)
        EXPECT_NE(std::string::npos, log.find(std::string("    ") + name + "    REG_DWORD")) << name << " in\n" << log;
    EXPECT_EQ(std::string::npos, log.find("BufferModeComputing"));
    EXPECT_NE(std::string::npos, log.find("msDelayA3    REG_DWORD    0x4d"));
    EXPECT_NE(std::string::npos, log.find("WinPos_X    REG_DWORD    0x25")) << "the normal position while minimised";
    EXPECT_NE(std::string::npos, log.find("WinPos_Y    REG_DWORD    0x35"));
    RIG_FreeContext(ctx);
    RegDeleteTreeA(HKEY_CURRENT_USER, g_cfgRegistryKey);
}

}  // namespace
