// The seam between the audio boards and the system: named shared memory, named events, the
// per-user registry values and a sleep. Windows: page-file mappings, events and HKCU;
// POSIX: shm_open, named semaphores, no registry.
#pragma once

#include <cstdint>

struct AudioBoardSys {
    // Opens the named mapping with full access, or (allowed) creates it with bytes and zeroes
    // it. The view or null; *created 1 when made here; *viewBytes the size of the view as the
    // system reports it; *mapping the handle to close.
    uint8_t* (*mapShared)(const char* name, int64_t bytes, int32_t* created, void** mapping, int64_t* viewBytes);
    void (*unmap)(uint8_t* view, void* mapping, int64_t viewBytes, const char* name, int32_t created);
    // Opens or creates a manual-reset event, not signalled; null when neither works.
    void* (*openEvent)(const char* name);
    void (*setEvent)(void* event);
    void (*closeEvent)(void* event, const char* name, int32_t created);
    // HKCU\<subKey> REG_DWORD: 1 read (a 4-byte DWORD), 0 otherwise.
    int32_t (*readDword)(const char* subKey, const char* value, uint32_t* out);
    void (*writeDword)(const char* subKey, const char* value, uint32_t v);
    void (*sleepMs)(int32_t ms);
};

const AudioBoardSys* ABOARD_SystemSys();
const AudioBoardSys* ABOARD_Sys();
// Tests install their own; null puts the system's back.
void ABOARD_SetSys(const AudioBoardSys* sys);
