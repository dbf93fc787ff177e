// The save and load dialogs of Sonderix.exe typed into with xdotool: a name typed without an
// extension is saved as .xml, and a file typed into the load dialog becomes the program's state
// (seen in the default file the program writes on command 79).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "app/shell.h"
#include "app/win32/main_window.h"
#include "common/win32/host_shell.h"
#include "foundation/system.h"

namespace {

const int kLong = 30000;

// The time limit counts the sleeps alone, so a condition that is slow itself stretches the wait.
// After the last sleep the condition is asked once more, which catches a result that arrived
// during it. A condition may run many times, so its side effects must bear repeating.
template <class F>
bool WaitFor(F condition, int timeoutMs = kLong)
{
    for (int t = 0; t < timeoutMs; t += 50) {
        if (condition())
            return true;
        Sleep(50);
    }
    return condition();
}

std::wstring ProgramPath()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    // The first cut drops the program's name and the second its folder, so the path goes to a
    // sibling folder: C:\b\tests\t.exe gives C:\b\tests, then C:\b, and at last
    // C:\b\app\Sonderix.exe.
    p = p.substr(0, p.find_last_of(L'\\'));
    p = p.substr(0, p.find_last_of(L'\\'));
    return p + L"\\app\\Sonderix.exe";
}

std::string DefaultFile()
{
    // The folders have to be set up before g_sysFolders is read.
    SYS_InitFolders();
    return std::string(g_sysFolders.appDataA) + "\\SonderixQuillonDefault.xml";
}

std::string ReadWin(const std::string& path)
{
    // Sharing is for reading only, so the open fails while another handle still has the file open
    // for writing. The caller then gets an empty string, finds no match in it and polls again.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    // One read of at most 1 MiB; a longer file would come back cut off. If the read fails, got
    // stays 0 and the result is empty.
    std::string s(1 << 20, '\0');
    DWORD got = 0;
    ReadFile(h, s.data(), static_cast<DWORD>(s.size()), &got, nullptr);
    CloseHandle(h);
    s.resize(got);
    return s;
}

// Types a Windows path into the dialog with the given title and presses Return.
std::string TypeInto(const std::string& title, const std::string& windowsPath)
{
    // The path ends up inside single quotes in a shell script, so a quote in it has to close the
    // string, add an escaped quote and open it again: a'b becomes a'\''b.
    std::string escaped;
    for (char c : windowsPath) {
        if (c == '\'')
            escaped += "'\\''";
        else
            escaped += c;
    }
    // Exit code 3 means that no visible window had the title, and the caller's check for 0 then
    // fails. Ctrl+A selects what the name field already holds, so the typed path replaces it.
    return "w=$(xdotool search --sync --onlyvisible --name '" + title + "' | head -n1)\n"
           "[ -n \"$w\" ] || exit 3\n"
           "xdotool windowfocus --sync $w; sleep 0.5\n"
           "xdotool key --window $w ctrl+a; xdotool type --delay 20 --window $w '" + escaped + "'\n"
           "sleep 0.3; xdotool key --window $w Return\n";
}

TEST(SettingsDialogsLive, TypedNamesSaveAndLoad)
{
    if (TEST_BedDir().empty())
        GTEST_SKIP() << "needs the test bed (tools/testbed.sh)";
    // Anything left by an earlier run goes first, so a match in the default file later can only
    // come from this one.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Corvane");
    DeleteFileA(DefaultFile().c_str());
    const std::string bed = TEST_WindowsPath(TEST_BedDir());
    const std::string typed = bed + "\\typed";
    const std::string saved = typed + ".xml";
    const std::string edited = bed + "\\edited.xml";

    // CreateProcessW may write to the command line it gets, so this has to be a modifiable string.
    // The quotes keep a path with spaces in one piece.
    std::wstring cmd = L"\"" + ProgramPath() + L"\"";
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    HWND w = nullptr;
    ASSERT_TRUE(WaitFor([&] { w = FindWindowA(MW_CLASS_NAME, MW_TITLE); return w && IsWindowVisible(w); }));

    // Posting returns at once, which leaves this thread free to run the script that fills in the
    // dialog.
    PostMessageA(w, WM_COMMAND, MWCMD_SAVE_SETTINGS, 0);
    ASSERT_EQ(TEST_RunScript("savedlg", TypeInto("Save Current Settings", typed), nullptr, 4 * kLong), 0);
    ASSERT_TRUE(WaitFor([&] { return GetFileAttributesA(saved.c_str()) != INVALID_FILE_ATTRIBUTES; }));
    // The file can exist before its contents are complete; the closing tag shows that the end has
    // been written.
    ASSERT_TRUE(WaitFor([&] { return ReadWin(saved).find("</CorvaneSonderixSettings>") != std::string::npos; }));
    std::string text = ReadWin(saved);
    const std::string from = "<LabelStrip1></LabelStrip1>";
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), "<LabelStrip1>Typed</LabelStrip1>");
    // No sharing is allowed on this handle, so it must be closed before the program is told to
    // load the file.
    HANDLE h = CreateFileA(edited.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
    CloseHandle(h);

    PostMessageA(w, WM_COMMAND, MWCMD_LOAD_SETTINGS, 0);
    ASSERT_EQ(TEST_RunScript("loaddlg", TypeInto("Load Settings", edited), nullptr, 4 * kLong), 0);
    // The loaded state is what the program saves as its default file.
    EXPECT_TRUE(WaitFor([&] {
        // The save is posted again on each poll, because an earlier one may have run before the
        // load took effect.
        PostMessageA(w, WM_COMMAND, MWCMD_SAVE_DEFAULT, 0);
        Sleep(200);
        return ReadWin(DefaultFile()).find("<LabelStrip1>Typed</LabelStrip1>") != std::string::npos;
    }));
    PostMessageA(w, WM_COMMAND, MWCMD_SHUT_DOWN, 0);
    // The cleanup comes after this wait, so that a program still shutting down cannot put the file
    // or the key back.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, kLong), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    DeleteFileA(DefaultFile().c_str());
    RegDeleteTreeA(HKEY_CURRENT_USER, "Corvane");
}

} // namespace
