// The 16-byte GUID record. Windows builds use the system's; elsewhere a record with the
// same layout stands in, so neutral code and records are the same in both trees.
#pragma once
#include <cstdint>

#if SDX_WIN32
#include <guiddef.h>
#else
#ifndef GUID_DEFINED
#define GUID_DEFINED
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
#endif
#endif

static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");
