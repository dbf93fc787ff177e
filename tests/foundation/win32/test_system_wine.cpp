// Special folders and machine registry values under Wine, checked against the prefix and from
// outside with `wine reg` in the test bed.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <string>

#include "common/win32/host_shell.h"
#include "foundation/registry.h"
#include "foundation/system.h"

namespace {

std::u16string Env(const wchar_t* name)
{
    wchar_t buffer[1024] = {};
    DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    std::u16string s;
    // For an unset variable n is 0 and the result is empty. For a value that does not fit, n is
    // the size needed, so the second bound keeps the loop inside the buffer.
    for (DWORD i = 0; i < n && i < 1024; ++i) s += char16_t(buffer[i]);
    return s;
}

bool IsDirectory(const std::u16string& path)
{
    DWORD a = GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()));
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
    // test a missing path would count as a directory.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::u16string Lower(std::u16string s)
{
    // Only ASCII letters are folded, since std::tolower is undefined for values outside unsigned
    // char. Both sides of a comparison must go through here.
    for (char16_t& c : s)
        if (c < 128) c = char16_t(std::tolower(int(c)));
    return s;
}

// The folders Windows gives inside the user's profile; a missing Startup folder is made again.
TEST(WineFolders, AsWindowsGivesThem)
{
    std::u16string profile = Env(L"USERPROFILE");
    ASSERT_FALSE(profile.empty());
    SysShellFolders shell;
    SYS_OpenShellFolders(&shell);
    ASSERT_NE(nullptr, shell.specialFolderPath);
    ASSERT_NE(nullptr, shell.folderPath);
    SysFolders f;
    SYS_FillFolders(&shell, &f);
    EXPECT_EQ(Lower(profile + u"\\Documents"), Lower(f.documents));
    EXPECT_EQ(Lower(profile + u"\\AppData\\Roaming"), Lower(f.appData));
    EXPECT_EQ(Lower(profile + u"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"), Lower(f.startup));

    ASSERT_TRUE(IsDirectory(f.startup));
    // RemoveDirectoryW removes only an empty directory, so the test stops here if the prefix has
    // anything in its Startup folder.
    ASSERT_TRUE(RemoveDirectoryW(reinterpret_cast<const wchar_t*>(f.startup)));
    ASSERT_FALSE(IsDirectory(f.startup));
    SysFolders again;
    SYS_FillFolders(&shell, &again);
    EXPECT_EQ(std::u16string(f.startup), std::u16string(again.startup));
    EXPECT_TRUE(IsDirectory(again.startup)) << "created when missing";
    SYS_CloseShellFolders(&shell);
}

int HostRun(const std::string& script, std::string* log = nullptr)
{
    return TEST_RunScript("reg", script, log);
}

TEST(WineMachineRegistry, CheckedFromOutside)
{
    if (TEST_BedDir().empty()) GTEST_SKIP() << "needs the test bed to run wine reg";
    const char* key = "SOFTWARE\\SonderixTest\\Outside";
    // A failed ASSERT skips the deletion at the end, so leftovers of an earlier run are cleared
    // first. The result is ignored because the key may not exist.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, key);
    // This call reports success with 1, while SYSREG_GetDword below uses 0. The value 0x1F4 is
    // 500.
    ASSERT_EQ(1, SYS_SetDwordHKLM64(key, "VirtualCable_Latency", 0x1F4));
    std::string log;
    ASSERT_EQ(0, HostRun("wine reg query 'HKLM\\SOFTWARE\\SonderixTest\\Outside' /v VirtualCable_Latency /reg:64", &log));
    EXPECT_NE(std::string::npos, log.find("REG_DWORD")) << log;
    EXPECT_NE(std::string::npos, log.find("0x1f4")) << log;

    // Values of other types put there from outside are not read as numbers.
    ASSERT_EQ(0, HostRun("set -e\n"
                         "wine reg add 'HKLM\\SOFTWARE\\SonderixTest\\Outside' /v Text /t REG_SZ /d 500 /f /reg:64\n"
                         "wine reg add 'HKLM\\SOFTWARE\\SonderixTest\\Outside' /v Long /t REG_BINARY /d 0102030405060708 /f /reg:64\n"
                         "wine reg add 'HKLM\\SOFTWARE\\SonderixTest\\Outside' /v Dword /t REG_DWORD /d 77 /f /reg:64\n"));
    // The 5 is a marker: after two values of the wrong type (-4) and a missing one (-3) it must
    // still be there, so a failed read leaves the caller's variable alone.
    uint32_t v = 5;
    EXPECT_EQ(-4, SYSREG_GetDword(SYSREG_LOCAL_MACHINE, SYSREG_VIEW_64, key, "Text", &v));
    EXPECT_EQ(-4, SYSREG_GetDword(SYSREG_LOCAL_MACHINE, SYSREG_VIEW_64, key, "Long", &v));
    EXPECT_EQ(-3, SYSREG_GetDword(SYSREG_LOCAL_MACHINE, SYSREG_VIEW_64, key, "Nothing", &v));
    EXPECT_EQ(5u, v);
    // Reading 77 through the same key and view shows that the refusals above came from the values
    // themselves.
    EXPECT_EQ(0, SYSREG_GetDword(SYSREG_LOCAL_MACHINE, SYSREG_VIEW_64, key, "Dword", &v));
    EXPECT_EQ(77u, v);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, key);
}

}  // namespace
