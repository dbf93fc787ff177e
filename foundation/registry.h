// DWORD values in the system registry, by key path under one of two roots. On Windows these
// are the registry calls; off Windows an in-memory registry of the process stands in
// (foundation/registry_fake.h lets tests put values of any type into it).
#pragma once
#include <cstdint>

enum : int32_t {
    SYSREG_CURRENT_USER = 1,
    SYSREG_LOCAL_MACHINE = 2,
};

enum : uint32_t {
    SYSREG_VIEW_NATIVE = 0,
    SYSREG_VIEW_64 = 1,  // the 64-bit view of the machine registry
};

// Writes a REG_DWORD. The key is opened with set-value access, and created when that fails.
// 0 ok; -1 bad arguments; -2 the key could be neither opened nor created; -3 the value could
// not be set.
int32_t SYSREG_SetDword(int32_t root, uint32_t view, const char* key, const char* name, uint32_t value);
// Reads a REG_DWORD of exactly 4 bytes into *value; the key is never created. 0 read; -1 bad
// arguments; -2 no such key; -3 no such value; -4 a value of another type or size (*value is
// then left as it was).
int32_t SYSREG_GetDword(int32_t root, uint32_t view, const char* key, const char* name, uint32_t* value);
