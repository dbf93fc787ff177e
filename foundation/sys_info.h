// Process-wide facts about the machine and the user's special folders, read once at start.
#pragma once

#include <cstdint>

enum {
    SYS_PATH_CHARS = 1024,
};

struct SysFolders {
    char appData[SYS_PATH_CHARS];    // the user's application-data folder; empty when unknown
    char documents[SYS_PATH_CHARS];  // the user's documents folder
    char startup[SYS_PATH_CHARS];    // the user's Startup folder (start-up shortcut)
};

struct SysCpuInfo {
    std::int32_t processors;
    std::uint64_t processAffinity;
    std::uint64_t systemAffinity;
    std::int32_t hasSse2;
};

extern SysFolders g_sysFolders;
extern SysCpuInfo g_sysCpu;

// Both read once per process; later calls do nothing.
void SYS_InitCpuInfo();
void SYS_InitFolders();
