/*
 * Finds the user's folders through a table of shell functions, and wraps the registry and
 * processor queries. SYS_InitFolders opens the table, lets SYS_FillFolders fill g_sysFolders, and
 * closes it again; SYS_GetDocumentsFolderW asks the shell afresh and leaves the globals alone. The
 * two Init functions each keep their own flag, so their globals are filled by one call only.
 */
#include "foundation/system.h"

#include <atomic>
#include <cstring>

#include "foundation/registry.h"
#include "foundation/text.h"

SysFolders g_sysFolders;
SysCpuInfo g_sysCpuInfo;

namespace {

void CopyPath(char16_t* to, const char16_t* from)
{
    int32_t n = 0;
    while (from[n] && n < SYS_FOLDER_CHARS - 1) {
        to[n] = from[n];
        ++n;
    }
    to[n] = 0;
}

// A folder that already has text is left alone, so the second round in SYS_FillFolders fills just
// the gaps. A result other than 1 leaves the target empty for the next source.
void Ask(const SysShellFolders* shell, int32_t csidl, char16_t* to, bool special)
{
    if (to[0]) return;
    char16_t path[260] = {};
    int32_t ok = special ? shell->specialFolderPath(shell->context, csidl, path, 1) : shell->folderPath(shell->context, csidl, path);
    path[259] = 0;
    if (ok == 1) CopyPath(to, path);
}

}  // namespace

void SYS_FillFolders(const SysShellFolders* shell, SysFolders* folders)
{
    if (!folders) return;
    // Ask and the fall-backs take an empty first character as "not found yet", so the structure
    // has to start zeroed.
    std::memset(folders, 0, sizeof *folders);
    if (shell && shell->specialFolderPath) {
        Ask(shell, SYS_CSIDL_PERSONAL, folders->documents, true);
        Ask(shell, SYS_CSIDL_APPDATA, folders->appData, true);
        Ask(shell, SYS_CSIDL_STARTUP, folders->startup, true);
    }
    if (shell && shell->folderPath && (!folders->documents[0] || !folders->appData[0] || !folders->startup[0])) {
        Ask(shell, SYS_CSIDL_PERSONAL, folders->documents, false);
        Ask(shell, SYS_CSIDL_APPDATA, folders->appData, false);
        Ask(shell, SYS_CSIDL_STARTUP, folders->startup, false);
    }
    if (!folders->documents[0] && shell && shell->currentDirectory) {
        shell->currentDirectory(shell->context, folders->documents, SYS_FOLDER_CHARS);
        folders->documents[SYS_FOLDER_CHARS - 1] = 0;
    }
    // This follows the current-directory step, so AppData can inherit that path too. The char
    // copies come last and therefore include the fall-backs.
    if (!folders->appData[0]) CopyPath(folders->appData, folders->documents);
    STR_WideToAnsi(folders->documentsA, folders->documents, SYS_FOLDER_CHARS);
    STR_WideToAnsi(folders->appDataA, folders->appData, SYS_FOLDER_CHARS);
    STR_WideToAnsi(folders->startupA, folders->startup, SYS_FOLDER_CHARS);
}

void SYS_InitFolders()
{
    static std::atomic<int32_t> done{0};
    // exchange hands back the old value, so one caller gets through even when several threads
    // arrive together.
    if (done.exchange(1)) return;
    SysShellFolders shell;
    SYS_OpenShellFolders(&shell);
    SYS_FillFolders(&shell, &g_sysFolders);
    SYS_CloseShellFolders(&shell);
}

void SYS_GetDocumentsFolderW(char16_t* buffer)
{
    if (!buffer) return;
    buffer[0] = 0;
    SysShellFolders shell;
    SYS_OpenShellFolders(&shell);
    char16_t path[260] = {};
    if (shell.specialFolderPath && shell.specialFolderPath(shell.context, SYS_CSIDL_PERSONAL, path, 1) == 1) {
        path[259] = 0;
    } else {
        path[0] = 0;
        if (shell.folderPath && shell.folderPath(shell.context, SYS_CSIDL_PERSONAL, path) == 1) path[259] = 0;
        else path[0] = 0;
    }
    // All 260 units are copied whatever the path length, so a shorter buffer would be overrun.
    std::memcpy(buffer, path, sizeof path);
    SYS_CloseShellFolders(&shell);
}

int32_t SYS_SetDwordHKLM64(const char* key, const char* name, uint32_t value)
{
    return SYSREG_SetDword(SYSREG_LOCAL_MACHINE, SYSREG_VIEW_64, key, name, value) == 0 ? 1 : 0;
}

void SYS_InitCpuInfo()
{
    static std::atomic<int32_t> done{0};
    if (done.exchange(1)) return;
    SYS_ReadCpuInfo(&g_sysCpuInfo);
}
