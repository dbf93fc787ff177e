// The notification-area icon and the shortcut in the user's Startup folder.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "app/shell.h"
#include "app/win32/main_window.h"

namespace {

using NotifyIconFn = BOOL(WINAPI*)(DWORD, NOTIFYICONDATAA*);

// cbSize tells the shell which layout of the record it gets; the structure being compiled may be
// longer.
enum : DWORD { TRAY_RECORD_SIZE = 528 };
static_assert(sizeof(NOTIFYICONDATAA) >= TRAY_RECORD_SIZE, "the shell reads a 528-byte record");

// Loaded once, kept for the life of the process.
HMODULE g_shell32 = nullptr;
// Null until TRAY_BindShell succeeds, so call that first.
NotifyIconFn g_notifyIcon = nullptr;

// The shell identifies an icon by window and uID, so adding and deleting must both fill the record
// here.
void FillRecord(NOTIFYICONDATAA* nid, HWND window)
{
    std::memset(nid, 0, sizeof *nid);
    nid->cbSize = TRAY_RECORD_SIZE;
    nid->hWnd = window;
    nid->uID = MW_TRAY_MESSAGE;
    nid->uCallbackMessage = MW_TRAY_MESSAGE;
}

} // namespace

// Repeated calls reuse what is already loaded, and a step that failed is tried again.
int TRAY_BindShell()
{
    if (!g_shell32)
        g_shell32 = LoadLibraryA("SHELL32.DLL");
    if (g_shell32 && !g_notifyIcon)
        g_notifyIcon = reinterpret_cast<NotifyIconFn>(
            reinterpret_cast<void*>(GetProcAddress(g_shell32, "Shell_NotifyIconA")));
    return g_notifyIcon ? 0 : -1;
}

int TRAY_AddIcon(HWND window, HICON icon)
{
    if (TRAY_BindShell() != 0)
        return -1;
    NOTIFYICONDATAA nid;
    FillRecord(&nid, window);
    nid.uFlags = NIF_MESSAGE | NIF_TIP | (icon ? NIF_ICON : 0);
    nid.hIcon = icon;
    const size_t n = std::strlen(START_SHORTCUT_NAME);
    // At most 63 bytes are copied, so the zeros set by FillRecord end the text.
    std::memcpy(nid.szTip, START_SHORTCUT_NAME, n < 63 ? n : 63);
    return g_notifyIcon(NIM_ADD, &nid) ? 0 : -1;
}

// Returns 0 even if the shell had no such icon; -1 means only that the shell function is not
// available.
int TRAY_DeleteIcon(HWND window)
{
    if (TRAY_BindShell() != 0)
        return -1;
    NOTIFYICONDATAA nid;
    FillRecord(&nid, window);
    nid.uFlags = NIF_MESSAGE;
    g_notifyIcon(NIM_DELETE, &nid);
    return 0;
}

// The calling thread must have initialised COM. The result is that of the first failing step among
// creating, querying and saving.
HRESULT START_CreateStartupShortcut(const char* programFile, const char* startupFolder)
{
    char path[MAX_PATH * 2];
    START_ShortcutPath(startupFolder, path, sizeof path);
    IShellLinkA* link = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  reinterpret_cast<void**>(&link));
    if (FAILED(hr))
        return hr;
    char folder[MAX_PATH];
    START_ProgramFolder(programFile, folder, sizeof folder);
    link->SetPath(programFile);
    link->SetDescription(START_SHORTCUT_NAME);
    link->SetArguments("");
    link->SetWorkingDirectory(folder);
    IPersistFile* file = nullptr;
    hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(hr)) {
        wchar_t wide[MAX_PATH * 2];
        // IPersistFile takes a wide path; the length -1 converts the closing zero too.
        if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH * 2) == 0)
            wide[0] = 0;
        hr = file->Save(wide, TRUE);
        file->Release();
    }
    link->Release();
    return hr;
}

// Builds the path with the same helper as the creation, so both address the same file. It also
// returns FALSE when there is no shortcut.
BOOL START_DeleteStartupShortcut(const char* startupFolder)
{
    char path[MAX_PATH * 2];
    START_ShortcutPath(startupFolder, path, sizeof path);
    return DeleteFileA(path);
}
