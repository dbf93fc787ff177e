// Special folders through a scripted shell (fall-back order, cuts, code-page copies), the
// platform's own folders, registry DWORDs and the processor information.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/registry.h"
#include "foundation/system.h"
#if SDX_POSIX
#include "foundation/registry_fake.h"
#endif

namespace {

struct ScriptedShell {
    // When false, Fill passes a null pointer in place of that callback, as on a system without the
    // function.
    bool special = true, folder = true;
    std::u16string specialPaths[3], folderPaths[3];  // documents, appData, startup; empty = fails
    std::u16string current = u"C:\\work";
    // Adds up the create arguments, so 3 means that all three folders were requested with
    // creation.
    int32_t created = 0;

    static int32_t Index(int32_t csidl)
    {
        // The callbacks use the result as an array index without a check, so this shell can serve
        // these three folders and no others.
        return csidl == SYS_CSIDL_PERSONAL ? 0 : csidl == SYS_CSIDL_APPDATA ? 1 : csidl == SYS_CSIDL_STARTUP ? 2 : -1;
    }
    static int32_t Put(const std::u16string& from, char16_t path[260])
    {
        if (from.empty()) return 0;
        // Leaves room for the terminator in the 260-unit buffer: a text of 403 units is cut to
        // 259. Sizes are in units, hence the doubling for memcpy.
        size_t n = from.size() < 259 ? from.size() : 259;
        std::memcpy(path, from.data(), n * 2);
        path[n] = 0;
        return 1;
    }
    static int32_t Special(void* c, int32_t csidl, char16_t path[260], int32_t create)
    {
        ScriptedShell* s = static_cast<ScriptedShell*>(c);
        s->created += create;
        return Put(s->specialPaths[Index(csidl)], path);
    }
    static int32_t Folder(void* c, int32_t csidl, char16_t path[260])
    {
        return Put(static_cast<ScriptedShell*>(c)->folderPaths[Index(csidl)], path);
    }
    static int32_t Current(void* c, char16_t* path, int32_t chars)
    {
        const std::u16string& cur = static_cast<ScriptedShell*>(c)->current;
        // Copies the terminator too and ignores chars, so a test must keep current shorter than
        // the caller's buffer.
        std::memcpy(path, cur.c_str(), (cur.size() + 1) * 2);
        return 1;
    }
    SysFolders Fill()
    {
        // The table points at this object, so it must stay alive until SYS_FillFolders returns.
        SysShellFolders shell{special ? Special : nullptr, folder ? Folder : nullptr, Current, this};
        SysFolders f;
        SYS_FillFolders(&shell, &f);
        return f;
    }
};

TEST(SpecialFolders, FallBackOrder)
{
    const std::u16string docs = u"C:\\users\\me\\Documents", app = u"C:\\users\\me\\AppData\\Roaming",
                         start = u"C:\\users\\me\\Startup", docs2 = u"D:\\Docs", app2 = u"D:\\App", start2 = u"D:\\Start";
    // Each folder falls back by itself: first function, second function, then a last resort. For
    // documents that is the current directory, for appData the documents folder, and startup has
    // none and stays empty. So with AppData failing alone appData equals docs, and with everything
    // failing both become C:\work.
    struct Case {
        const char* what;
        bool special, folder;
        std::u16string s[3], f[3];
        std::u16string want[3];
    } cases[] = {
        {"the shell gives all", true, true, {docs, app, start}, {docs2, app2, start2}, {docs, app, start}},
        {"special-folder function missing", false, true, {docs, app, start}, {docs2, app2, start2}, {docs2, app2, start2}},
        {"AppData failing alone", true, false, {docs, u"", start}, {}, {docs, docs, start}},
        {"AppData from the second function", true, true, {docs, u"", start}, {docs2, app2, start2}, {docs, app2, start}},
        {"both functions missing", false, false, {docs, app, start}, {docs2, app2, start2}, {u"C:\\work", u"C:\\work", u""}},
        {"everything fails", true, true, {}, {}, {u"C:\\work", u"C:\\work", u""}},
    };
    for (const Case& c : cases) {
        ScriptedShell shell;
        shell.special = c.special;
        shell.folder = c.folder;
        for (int i = 0; i < 3; ++i) {
            shell.specialPaths[i] = c.s[i];
            shell.folderPaths[i] = c.f[i];
        }
        SysFolders f = shell.Fill();
        EXPECT_EQ(c.want[0], std::u16string(f.documents)) << c.what;
        EXPECT_EQ(c.want[1], std::u16string(f.appData)) << c.what;
        EXPECT_EQ(c.want[2], std::u16string(f.startup)) << c.what;
        // With the function missing nothing can be counted. Otherwise the count is 3 even where it
        // fails, as a failure leads to the second function and not to another try.
        if (c.special) {
            EXPECT_EQ(3, shell.created) << "every folder is asked for with creation";
        }
    }
}

TEST(SpecialFolders, TextsOutsideTheCodePageStayWhole)
{
    ScriptedShell shell;
    // The wide text keeps both characters, while the narrow copy gets one question mark for each.
    shell.specialPaths[0] = u"C:\\users\\\u4E2D\u6587\\Documents";
    // 3 + 400 = 403 units, more than the buffer holds. All are ASCII, so the narrow copy has the
    // same 259 characters.
    shell.specialPaths[1] = u"C:\\" + std::u16string(400, u'x');
    SysFolders f = shell.Fill();
    EXPECT_EQ(shell.specialPaths[0], std::u16string(f.documents));
    EXPECT_STREQ("C:\\users\\??\\Documents", f.documentsA);
    EXPECT_EQ(259u, std::u16string(f.appData).size()) << "the shell's 260-unit buffer";
    EXPECT_EQ(259u, std::strlen(f.appDataA));
}

TEST(SpecialFolders, InitOnceAndTheDocumentsFolder)
{
    SYS_InitFolders();
    SysFolders first = g_sysFolders;
    // startup is not checked, because it is the folder that may legitimately come out empty.
    EXPECT_NE(0, first.documents[0]);
    EXPECT_NE(0, first.appData[0]);
    // Marks the global result. Had the second call filled the folders again, the mark would be
    // gone.
    g_sysFolders.documents[0] = u'#';
    SYS_InitFolders();
    EXPECT_EQ(u'#', g_sysFolders.documents[0]) << "a second call changes nothing";
    g_sysFolders = first;
    char16_t docs[260];
    SYS_GetDocumentsFolderW(docs);
    EXPECT_EQ(std::u16string(first.documents), std::u16string(docs));
    SYS_GetDocumentsFolderW(nullptr);
}

#if SDX_POSIX
// Off Windows the folders are made below HOME when missing.
TEST(SpecialFolders, HostFoldersAreCreated)
{
    std::filesystem::path home = std::filesystem::temp_directory_path() / "sdx_home_folders";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    // Copied into a string at once, because the pointer from getenv may not survive the setenv
    // below.
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    // With these set, the folders could lie elsewhere than below the temporary HOME.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DOCUMENTS_DIR");
    SysShellFolders shell;
    SYS_OpenShellFolders(&shell);
    SysFolders f;
    SYS_FillFolders(&shell, &f);
    SYS_CloseShellFolders(&shell);
    setenv("HOME", oldHome.c_str(), 1);
    std::u16string base;
    // Folders are reported with backslashes even on this host, so /tmp/x is expected as \tmp\x.
    for (char16_t c : home.u16string()) base += c == u'/' ? u'\\' : c;
    EXPECT_EQ(base + u"\\Documents", std::u16string(f.documents));
    EXPECT_EQ(base + u"\\.config", std::u16string(f.appData));
    EXPECT_EQ(base + u"\\.config\\autostart", std::u16string(f.startup));
    EXPECT_TRUE(std::filesystem::is_directory(home / "Documents"));
    EXPECT_TRUE(std::filesystem::is_directory(home / ".config" / "autostart"));
    std::filesystem::remove_all(home);
}

TEST(MachineRegistry, RefusedWritesReportZero)
{
    SYSREG_FakeReset();
    SYSREG_FakeRefuseWrites(1);
    EXPECT_EQ(0, SYS_SetDwordHKLM64("SOFTWARE\\Corvane\\Cable", "X_Latency", 512));
    uint32_t v = 7;
    // -2 means that the key itself does not exist: the refused write left nothing behind, not even
    // an empty key.
    EXPECT_EQ(-2, SYSREG_GetDword(SYSREG_LOCAL_MACHINE, SYSREG_VIEW_64, "SOFTWARE\\Corvane\\Cable", "X_Latency", &v));
    SYSREG_FakeReset();
}

TEST(MachineRegistry, WrongTypesAndSizesAreNotRead)
{
    SYSREG_FakeReset();
    const char* key = "SOFTWARE\\SonderixTest\\Types";
    // Each entry breaks one rule. This has the right 4 bytes but a text type, the next has the
    // right type but 8 bytes, and the last has 4 bytes of binary. A reader that checked just type
    // or just size would let one through.
    SYSREG_FakePut(SYSREG_LOCAL_MACHINE, key, "text", SYSREG_TYPE_SZ, "512", 4);
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SYSREG_FakePut(SYSREG_LOCAL_MACHINE, key, "wide", SYSREG_TYPE_DWORD, eight, 8);
    SYSREG_FakePut(SYSREG_LOCAL_MACHINE, key, "binary", SYSREG_TYPE_BINARY, eight, 4);
    uint32_t v = 7;
    EXPECT_EQ(-4, SYSREG_GetDword(SYSREG_LOCAL_MACHINE, SYSREG_VIEW_64, key, "text", &v));
    EXPECT_EQ(-4, SYSREG_GetDword(SYSREG_LOCAL_MACHINE, SYSREG_VIEW_64, key, "wide", &v));
    EXPECT_EQ(-4, SYSREG_GetDword(SYSREG_LOCAL_MACHINE, SYSREG_VIEW_64, key, "binary", &v));
    // A failed read leaves the caller's variable alone, so a default set beforehand survives.
    EXPECT_EQ(7u, v);
    SYSREG_FakeReset();
}
#endif

TEST(MachineRegistry, WrittenValuesReadBack)
{
    const char* key = "SOFTWARE\\SonderixTest\\RoundTrip";
    // The top bit is set, so the value also has to pass through as unsigned.
    EXPECT_EQ(1, SYS_SetDwordHKLM64(key, "First_Latency", 0xDEADBEEF)) << "the key is created";
    EXPECT_EQ(1, SYS_SetDwordHKLM64(key, "First_Latency", 480)) << "and opened the next time";
    uint32_t v = 0;
    EXPECT_EQ(0, SYSREG_GetDword(SYSREG_LOCAL_MACHINE, SYSREG_VIEW_64, key, "First_Latency", &v));
    EXPECT_EQ(480u, v);
    v = 9;
    // A missing value gives -3 and a missing key -2, so callers can tell them apart.
    EXPECT_EQ(-3, SYSREG_GetDword(SYSREG_LOCAL_MACHINE, SYSREG_VIEW_64, key, "Missing", &v));
    EXPECT_EQ(-2, SYSREG_GetDword(SYSREG_LOCAL_MACHINE, SYSREG_VIEW_64, "SOFTWARE\\SonderixTest\\NoKey", "x", &v));
    EXPECT_EQ(9u, v);
    EXPECT_EQ(0, SYS_SetDwordHKLM64(nullptr, "x", 1));
    EXPECT_EQ(-1, SYSREG_GetDword(SYSREG_CURRENT_USER, 0, key, "x", nullptr));
}

TEST(CpuInfo, FilledOnce)
{
    SYS_InitCpuInfo();
    EXPECT_GE(g_sysCpuInfo.processorCount, 1u);
    EXPECT_NE(0u, g_sysCpuInfo.processAffinity);
    // The process can run only on processors the system has, so its mask must be a subset of the
    // system's.
    EXPECT_EQ(g_sysCpuInfo.processAffinity, g_sysCpuInfo.processAffinity & g_sysCpuInfo.systemAffinity);
    EXPECT_GE(g_sysCpuInfo.pageSize, 4096u);
#if defined(__x86_64__)
    // SSE2 belongs to the base instruction set of x86-64, so it must be found on any such
    // processor.
    EXPECT_EQ(1, g_sysCpuInfo.hasSse2);
#endif
    SysCpuInfo first = g_sysCpuInfo;
    // A real count is at least 1, so 0 can only remain if the second call left the data alone.
    g_sysCpuInfo.processorCount = 0;
    SYS_InitCpuInfo();
    EXPECT_EQ(0u, g_sysCpuInfo.processorCount) << "a second call changes nothing";
    g_sysCpuInfo = first;
}

}  // namespace
