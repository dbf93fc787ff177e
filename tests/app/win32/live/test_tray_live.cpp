// The notification-area icon and the start-up shortcut: the calls themselves in this process
// (the shortcut read back through the shell-link interface), then Sonderix.exe switching both
// with its tray command.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "app/shell.h"
#include "app/win32/main_window.h"
#include "common/win32/host_shell.h"
#include "foundation/system.h"

namespace {

const int kLong = 30000;

// Polls about every 20 ms. The loop counts sleeps, not clock time, so the default 30000 allows
// 1500 sleeps plus whatever the condition itself costs. The check after the loop catches a change
// made during the last sleep.
template <class F>
bool WaitFor(F condition, int timeoutMs = kLong)
{
    for (int t = 0; t < timeoutMs; t += 20) {
        if (condition())
            return true;
        Sleep(20);
    }
    return condition();
}

std::string ShortcutPath()
{
    char path[1024];
    START_ShortcutPath(g_sysFolders.startupA, path, sizeof path);
    return path;
}

// Files in the Startup folder whose name starts with the program's.
int ShortcutFiles()
{
    std::string pattern = std::string(g_sysFolders.startupA) + "\\Sonderix*";
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    // No match gives an invalid handle, which must not reach FindClose. Otherwise the first match
    // is already in fd, so the loop below counts before it asks for the next.
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    int n = 0;
    do
        ++n;
    while (FindNextFileA(h, &fd));
    FindClose(h);
    return n;
}

struct LinkFields {
    // Starts as a failure, so a link object that can't be created reads as not loaded.
    HRESULT loaded = E_FAIL;
    std::string path, description, folder, arguments;
};

// Needs COM initialised on the calling thread, which the fixture's SetUp does. The text fields
// mean something only when loaded is S_OK.
LinkFields ReadLink(const std::string& file)
{
    LinkFields f;
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return f;
    IPersistFile* pf = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pf)))) {
        std::wstring wide(file.begin(), file.end());
        f.loaded = pf->Load(wide.c_str(), STGM_READ);
        pf->Release();
        char text[MAX_PATH] = {};
        WIN32_FIND_DATAA fd;
        link->GetPath(text, MAX_PATH, &fd, 0);
        f.path = text;
        // Emptied before each getter, so a call that writes nothing can't leave the previous
        // field's text to be taken for its own.
        text[0] = 0;
        link->GetDescription(text, MAX_PATH);
        f.description = text;
        text[0] = 0;
        link->GetWorkingDirectory(text, MAX_PATH);
        f.folder = text;
        text[0] = 0;
        link->GetArguments(text, MAX_PATH);
        f.arguments = text;
    }
    link->Release();
    return f;
}

// Windows paths ignore case, so both sides of a path comparison go through here. CharLowerBuffA
// works in place on the by-value copy and takes a length instead of a terminator.
std::string Lower(std::string s)
{
    CharLowerBuffA(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

class Tray : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (TEST_BedDir().empty())
            GTEST_SKIP() << "needs the test bed (tools/testbed.sh)";
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Must run before ShortcutPath, which builds its result from g_sysFolders.startupA.
        SYS_InitFolders();
        ASSERT_NE(g_sysFolders.startupA[0], 0) << "the prefix has no Startup folder";
        // Clears a shortcut left by an earlier run; the tests rely on starting with none.
        DeleteFileA(ShortcutPath().c_str());
    }
    void TearDown() override
    {
        DeleteFileA(ShortcutPath().c_str());
        CoUninitialize();
    }
};

TEST_F(Tray, IconIsAddedAndRemovedOnAWindow)
{
    ASSERT_EQ(TRAY_BindShell(), 0);
    HWND w = CreateWindowExA(0, "STATIC", "tray owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(TRAY_DeleteIcon(w), 0); // none added yet
    // With a null instance this loads a predefined system icon, which is shared and isn't
    // destroyed here.
    HICON icon = LoadIconA(nullptr, MAKEINTRESOURCEA(32512));
    EXPECT_EQ(TRAY_AddIcon(w, icon), 0);
    EXPECT_EQ(TRAY_DeleteIcon(w), 0);
    // A null icon handle has to be accepted as well.
    EXPECT_EQ(TRAY_AddIcon(w, nullptr), 0);
    EXPECT_EQ(TRAY_DeleteIcon(w), 0);
    DestroyWindow(w);
}

TEST_F(Tray, ShortcutPointsAtTheProgramAndSwitchesOnOffOn)
{
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH - 1);
    std::string folder = program;
    folder = folder.substr(0, folder.find_last_of('\\'));
    // The folder path with and without its closing '\' names the same file.
    const std::string withSep = std::string(g_sysFolders.startupA) + "\\";
    // SetUp left no shortcut, so deleting reports FALSE; after a create the same call must report
    // otherwise.
    EXPECT_EQ(START_DeleteStartupShortcut(g_sysFolders.startupA), FALSE);
    ASSERT_EQ(START_CreateStartupShortcut(program, g_sysFolders.startupA), S_OK);
    EXPECT_EQ(ShortcutFiles(), 1);
    LinkFields f = ReadLink(ShortcutPath());
    ASSERT_EQ(f.loaded, S_OK);
    EXPECT_EQ(Lower(f.path), Lower(program));
    EXPECT_EQ(f.description, "Sonderix (Corvane)");
    EXPECT_EQ(Lower(f.folder), Lower(folder));
    EXPECT_EQ(f.arguments, "");
    // Deletes through the spelling with the separator what was created through the one without it.
    EXPECT_NE(START_DeleteStartupShortcut(withSep.c_str()), FALSE);
    EXPECT_EQ(ShortcutFiles(), 0);
    ASSERT_EQ(START_CreateStartupShortcut(program, withSep.c_str()), S_OK);
    // Creates over the existing link through the other spelling. The count of 1 shows that it was
    // replaced, not joined by a second file.
    ASSERT_EQ(START_CreateStartupShortcut(program, g_sysFolders.startupA), S_OK);
    EXPECT_EQ(ShortcutFiles(), 1);
}

// Sonderix.exe: the tray command switches the option, the icon and the shortcut together.
std::wstring ProgramPath()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    // The first cut drops the file name, the second the test programs' folder: C:\b\tests\t.exe
    // becomes C:\b, and the result is C:\b\app\Sonderix.exe.
    p = p.substr(0, p.find_last_of(L'\\'));
    p = p.substr(0, p.find_last_of(L'\\'));
    return p + L"\\app\\Sonderix.exe";
}

bool ReadSysTray(DWORD* v)
{
    return SHELL_ReadDword("SysTray", v);
}

TEST_F(Tray, ProgramCommandSwitchesShortcutAndOption)
{
    const std::wstring exe = ProgramPath();
    ASSERT_NE(GetFileAttributesW(exe.c_str()), INVALID_FILE_ATTRIBUTES) << "build Sonderix.exe first";
    // Removes options saved by an earlier run, so that the first tray command below switches on
    // and not off.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Corvane");
    // CreateProcessW may write into its command line, hence a modifiable string and not a literal.
    // The quotes keep a path with spaces together as one argument.
    std::wstring cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    HWND w = nullptr;
    ASSERT_TRUE(WaitFor([&] { w = FindWindowA(MW_CLASS_NAME, MW_TITLE); return w && IsWindowVisible(w); }));
    DWORD v = 7;
    for (int round = 0; round < 3; ++round) {
        // Rounds 0, 1 and 2 expect on, off, on. Ending with on matters: the shortcut is read back
        // and the close is tested in that state.
        const bool on = round != 1;
        PostMessageA(w, WM_COMMAND, MWCMD_SYSTRAY, 0);
        // PostMessage returns before the other process has handled the command, so the results are
        // polled for.
        EXPECT_TRUE(WaitFor([&] { return ReadSysTray(&v) && v == (on ? 1u : 0u); })) << "round " << round;
        EXPECT_TRUE(WaitFor([&] { return ShortcutFiles() == (on ? 1 : 0); })) << "round " << round;
    }
    std::string exeA(exe.begin(), exe.end());
    LinkFields f = ReadLink(ShortcutPath());
    ASSERT_EQ(f.loaded, S_OK);
    EXPECT_EQ(Lower(f.path), Lower(exeA));
    // With the tray on, closing only hides the window; the tray's left click shows it again.
    PostMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(w); }));
    // The timeout is the expected result here: the process is still running half a second after
    // its window was hidden.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 500), static_cast<DWORD>(WAIT_TIMEOUT));
    // Posts what the shell would send for a click on the icon: the icon's identifier in wParam and
    // the mouse message in lParam.
    PostMessageA(w, MW_TRAY_MESSAGE, MW_TRAY_MESSAGE, WM_LBUTTONDOWN);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(w) != 0; }));
    PostMessageA(w, WM_COMMAND, MWCMD_SHUT_DOWN, 0);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, kLong), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    RegDeleteTreeA(HKEY_CURRENT_USER, "Corvane");
}

} // namespace
