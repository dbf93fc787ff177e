// Process-wide services: the special folders the program keeps its files in, machine-wide
// registry values, and what the processor offers.
#pragma once
#include <cstdint>

enum : int32_t {
    SYS_FOLDER_CHARS = 512,  // 511 characters and the zero
    SYS_CSIDL_PERSONAL = 0x05,
    SYS_CSIDL_STARTUP = 0x07,
    SYS_CSIDL_APPDATA = 0x1A,
};

// The folders, filled once by SYS_InitFolders. The UTF-16 texts are what the system gave;
// the char copies are in the system code page (for calls that take char paths only).
struct SysFolders {
    char16_t documents[SYS_FOLDER_CHARS];
    char16_t appData[SYS_FOLDER_CHARS];  // the folder of the default settings file
    char16_t startup[SYS_FOLDER_CHARS];  // where the start-up shortcut is placed
    char documentsA[SYS_FOLDER_CHARS];
    char appDataA[SYS_FOLDER_CHARS];
    char startupA[SYS_FOLDER_CHARS];
};
extern SysFolders g_sysFolders;

// The shell's folder functions as a table. A missing function is null. Each lookup writes a
// zero-terminated path of at most 259 characters and returns 1, or returns 0.
struct SysShellFolders {
    int32_t (*specialFolderPath)(void* context, int32_t csidl, char16_t path[260], int32_t create);
    int32_t (*folderPath)(void* context, int32_t csidl, char16_t path[260]);
    // The current directory, cut to chars - 1; 1 ok.
    int32_t (*currentDirectory)(void* context, char16_t* path, int32_t chars);
    void* context;
};

// Fills the folders from a shell: the special-folder function first (each folder created when
// missing); for a folder still empty the folder-path function; then Documents falls back to
// the current directory and AppData to Documents. Startup has no fall-back.
void SYS_FillFolders(const SysShellFolders* shell, SysFolders* folders);
// The system's shell functions (loaded as needed) and their release.
void SYS_OpenShellFolders(SysShellFolders* shell);
void SYS_CloseShellFolders(SysShellFolders* shell);
// Fills g_sysFolders the first time it is called; later calls do nothing.
void SYS_InitFolders();
// The user's Documents folder into a buffer of at least 260 characters, or an empty text.
void SYS_GetDocumentsFolderW(char16_t* buffer);

// Writes a REG_DWORD under the machine registry in its 64-bit view, creating the key when it
// is missing. 1 written, else 0.
int32_t SYS_SetDwordHKLM64(const char* key, const char* name, uint32_t value);

struct SysCpuInfo {
    uint32_t processorCount;
    uint32_t pageSize;
    uint64_t processAffinity;
    uint64_t systemAffinity;
    int32_t hasSse2;
};
extern SysCpuInfo g_sysCpuInfo;
// Fills g_sysCpuInfo once; later calls do nothing.
void SYS_InitCpuInfo();
void SYS_ReadCpuInfo(SysCpuInfo* info);
