// The folders off Windows: Documents, the configuration folder for AppData and its autostart
// folder for Startup (XDG names), created when missing; '/' becomes '\' as in every program
// path. There is no second folder function here, so the fall-backs follow the first.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/byte_buffer.h"
#include "foundation/system.h"
#include "foundation/text.h"

namespace {

bool MakeAll(const std::string& path)
{
    // Starting at 1 steps over a leading '/'. The path is cut at each later '/' and at its end:
    // /home/a makes /home, then /home/a.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0777) != 0) {
            // mkdir also fails for what is already there. That is fine for a directory or a link
            // to one, as stat follows links.
            struct stat st;
            if (stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        }
    }
    return true;
}

int32_t ToProgramPath(const std::string& native, char16_t* path, int32_t chars)
{
    STR_Utf8ToWide(native.c_str(), path, chars);
    for (char16_t* p = path; *p; ++p)
        if (*p == '/') *p = '\\';
    // An empty result counts as a failure, so 1 means there is a path to use.
    return path[0] ? 1 : 0;
}

int32_t Special(void*, int32_t csidl, char16_t path[260], int32_t create)
{
    const char* home = std::getenv("HOME");
    // HOME is required even when the XDG variables name the folders.
    if (!home || !home[0]) return 0;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // XDG paths must be absolute; a relative one is ignored and the default under HOME is used.
    std::string base = config && config[0] == '/' ? std::string(config) : std::string(home) + "/.config";
    std::string p;
    if (csidl == SYS_CSIDL_PERSONAL) {
        const char* docs = std::getenv("XDG_DOCUMENTS_DIR");
        p = docs && docs[0] == '/' ? std::string(docs) : std::string(home) + "/Documents";
    } else if (csidl == SYS_CSIDL_APPDATA) {
        p = base;
    } else if (csidl == SYS_CSIDL_STARTUP) {
        p = base + "/autostart";
    } else {
        return 0;
    }
    // UTF-8 never takes fewer bytes than UTF-16 takes units, so the 258 bytes allowed here fit
    // into 260 units with the terminator.
    if (p.size() >= 259) return 0;
    if (create && !MakeAll(p)) return 0;
    return ToProgramPath(p, path, 260);
}

int32_t CurrentDirectory(void*, char16_t* path, int32_t chars)
{
    char buffer[4096];
    if (!getcwd(buffer, sizeof buffer)) return 0;
    return ToProgramPath(buffer, path, chars);
}

}  // namespace

void SYS_OpenShellFolders(SysShellFolders* shell)
{
    std::memset(shell, 0, sizeof *shell);
    shell->specialFolderPath = Special;
    shell->currentDirectory = CurrentDirectory;
}

void SYS_CloseShellFolders(SysShellFolders* shell)
{
    std::memset(shell, 0, sizeof *shell);
}

void SYS_ReadCpuInfo(SysCpuInfo* info)
{
    std::memset(info, 0, sizeof *info);
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    info->processorCount = n > 0 ? uint32_t(n) : 1;
    long page = sysconf(_SC_PAGESIZE);
    info->pageSize = page > 0 ? uint32_t(page) : 4096;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        // One bit per processor, so processors 0 and 2 give 5. The mask has 64 bits and a wider
        // shift would be undefined, so higher processors are left out. If the call fails the mask
        // stays 0.
        for (int i = 0; i < 64 && i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &set)) info->processAffinity |= uint64_t(1) << i;
    }
    // Bits from 0 upwards, one per online processor: 4 processors give 15.
    for (uint32_t i = 0; i < info->processorCount && i < 64; ++i) info->systemAffinity |= uint64_t(1) << i;
#if defined(__x86_64__) || defined(__i386__)
    info->hasSse2 = __builtin_cpu_supports("sse2") ? 1 : 0;
#endif
}

void SYS_CloseWindowNow(void*) {}
