/*
 * Gives callers shell folder lookups through a table of callbacks, plus processor facts and a
 * window close. SYS_OpenShellFolders loads two system libraries, resolves one function from each
 * and installs a lookup only for a function it found; the lookups reach those functions through
 * the shared context. SYS_CloseShellFolders unloads the libraries and clears the table, so the
 * lookups may be used only between the two calls.
 */
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>

#include "foundation/byte_buffer.h"
#include "foundation/system.h"

namespace {

typedef BOOL(WINAPI* SpecialFolderPathW)(HWND, LPWSTR, int, BOOL);
typedef HRESULT(WINAPI* FolderPathW)(HWND, int, HANDLE, DWORD, LPWSTR);

struct Win32Shell {
    HMODULE shell32;
    HMODULE shfolder;
    SpecialFolderPathW special;
    FolderPathW folder;
};

int32_t SpecialLookup(void* context, int32_t csidl, char16_t path[260], int32_t create)
{
    Win32Shell* s = static_cast<Win32Shell*>(context);
    return s->special(nullptr, reinterpret_cast<wchar_t*>(path), csidl, create ? TRUE : FALSE) ? 1 : 0;
}

int32_t FolderLookup(void* context, int32_t csidl, char16_t path[260])
{
    Win32Shell* s = static_cast<Win32Shell*>(context);
    // The folder is created if missing on every call, whereas SpecialLookup leaves that to its
    // caller.
    return SUCCEEDED(s->folder(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, reinterpret_cast<wchar_t*>(path))) ? 1 : 0;
}

int32_t CurrentDirectory(void*, char16_t* path, int32_t chars)
{
    wchar_t buffer[MAX_PATH * 2] = {};
    DWORD n = GetCurrentDirectoryW(MAX_PATH * 2, buffer);
    // A result of at least the buffer size is the length needed, not a path, so it counts as
    // failure.
    if (n == 0 || n >= MAX_PATH * 2 || chars < 1) return 0;
    int32_t i = 0;
    for (; buffer[i] && i < chars - 1; ++i) path[i] = char16_t(buffer[i]);
    path[i] = 0;
    return 1;
}

}  // namespace

void SYS_OpenShellFolders(SysShellFolders* shell)
{
    // The old contents are overwritten, not released, so an open table must be closed before it is
    // opened again.
    std::memset(shell, 0, sizeof *shell);
    Win32Shell* s = static_cast<Win32Shell*>(std::calloc(1, sizeof(Win32Shell)));
    // All callbacks are null then, currentDirectory included.
    if (!s) return;
    s->shell32 = LoadLibraryW(L"SHELL32.DLL");
    if (s->shell32) s->special = reinterpret_cast<SpecialFolderPathW>(reinterpret_cast<void*>(GetProcAddress(s->shell32, "SHGetSpecialFolderPathW")));
    s->shfolder = LoadLibraryW(L"SHFOLDER.DLL");
    if (s->shfolder) s->folder = reinterpret_cast<FolderPathW>(reinterpret_cast<void*>(GetProcAddress(s->shfolder, "SHGetFolderPathW")));
    shell->context = s;
    if (s->special) shell->specialFolderPath = SpecialLookup;
    if (s->folder) shell->folderPath = FolderLookup;
    shell->currentDirectory = CurrentDirectory;
}

void SYS_CloseShellFolders(SysShellFolders* shell)
{
    Win32Shell* s = static_cast<Win32Shell*>(shell->context);
    if (s) {
        if (s->shell32) FreeLibrary(s->shell32);
        if (s->shfolder) FreeLibrary(s->shfolder);
        std::free(s);
    }
    std::memset(shell, 0, sizeof *shell);
}

void SYS_ReadCpuInfo(SysCpuInfo* info)
{
    std::memset(info, 0, sizeof *info);
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    info->processorCount = si.dwNumberOfProcessors;
    info->pageSize = si.dwPageSize;
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        info->processAffinity = process;
        info->systemAffinity = system;
    }
    info->hasSse2 = IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) ? 1 : 0;
}

void SYS_CloseWindowNow(void* window)
{
    // SendMessageW returns only after the window procedure has handled WM_CLOSE.
    if (window) SendMessageW(static_cast<HWND>(window), WM_CLOSE, 0, 0);
}
