// The in-memory registry that stands in off Windows, for tests.
#pragma once
#include <cstdint>

enum : uint32_t { SYSREG_TYPE_SZ = 1, SYSREG_TYPE_BINARY = 3, SYSREG_TYPE_DWORD = 4 };

// Empties it and lets writes through again.
void SYSREG_FakeReset();
// Puts a value of any type and size (the key is created).
void SYSREG_FakePut(int32_t root, const char* key, const char* name, uint32_t type, const void* bytes, uint32_t count);
// Makes every later key creation and value write fail (as without the rights), or not.
void SYSREG_FakeRefuseWrites(int32_t refuse);
// Order in which values were written since the last reset, as "key\name" joined by '\n'.
const char* SYSREG_FakeWriteLog();
