/*
 * Fills two global records once: processor facts and the paths of three user folders. Each init
 * call sets its done flag before working, so later calls return at once and a failed lookup is not
 * retried. The flags are plain bools, so the first calls must not run on several threads at once.
 */
#include "foundation/sys_info.h"

#include <windows.h>
#include <shlobj.h>

SysFolders g_sysFolders;
SysCpuInfo g_sysCpu;

namespace {
bool g_cpuDone = false;
bool g_foldersDone = false;

void ReadFolder(int csidl, char* out)
{
    // A failed lookup leaves an empty string; out must hold SYS_PATH_CHARS bytes, to which a
    // longer path is cut.
    out[0] = 0;
    char path[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, 0, path)))
        lstrcpynA(out, path, SYS_PATH_CHARS);
}
} // namespace

void SYS_InitCpuInfo()
{
    if (g_cpuDone)
        return;
    g_cpuDone = true;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    g_sysCpu.processors = static_cast<std::int32_t>(info.dwNumberOfProcessors);
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        g_sysCpu.processAffinity = process;
        g_sysCpu.systemAffinity = system;
    }
    g_sysCpu.hasSse2 = IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) ? 1 : 0;
}

void SYS_InitFolders()
{
    if (g_foldersDone)
        return;
    g_foldersDone = true;
    ReadFolder(CSIDL_APPDATA, g_sysFolders.appData);
    ReadFolder(CSIDL_PERSONAL, g_sysFolders.documents);
    ReadFolder(CSIDL_STARTUP, g_sysFolders.startup);
}
