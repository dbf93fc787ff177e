// Audio boards on Windows: page-file mappings, manual-reset events and HKEY_CURRENT_USER.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/board/board_sys.h"

namespace {

// Tests give their boards a private prefix through SDX_BOARD_NAMESPACE; the program itself
// uses the names as they are.
const char* SystemName(const char* name, char* out, size_t size)
{
    const char* ns = std::getenv("SDX_BOARD_NAMESPACE");
    if (!ns || !*ns)
        return name;
    // The result is either name itself or out, so the caller's buffer must live as long as the
    // returned pointer.
    std::snprintf(out, size, "%s%s", ns, name);
    return out;
}

uint8_t* MapShared(const char* given, int64_t bytes, int32_t* created, void** mapping, int64_t* viewBytes)
{
    *created = 0;
    *mapping = nullptr;
    *viewBytes = 0;
    char buffer[256];
    const char* name = SystemName(given, buffer, sizeof buffer);
    HANDLE h = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    bool made = false;
    if (!h) {
        h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, (DWORD)((uint64_t)bytes >> 32),
                               (DWORD)(bytes & 0xFFFFFFFF), name);
        if (!h)
            return nullptr;
        // CreateFileMappingA also succeeds when another process made the mapping after our open
        // failed. Only the last error tells the cases apart, so it is read before any other call;
        // a mapping that was already there must not be zeroed below.
        made = GetLastError() != ERROR_ALREADY_EXISTS;
    }
    // Length 0 maps the whole object at the size its maker gave it, which may differ from bytes.
    uint8_t* view = static_cast<uint8_t*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view) {
        CloseHandle(h);
        return nullptr;
    }
    // RegionSize counts whole pages: with 4096-byte pages, a board of 2654752 bytes reports
    // 2658304.
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(view, &info, sizeof info) != sizeof info) {
        UnmapViewOfFile(view);
        CloseHandle(h);
        return nullptr;
    }
    *viewBytes = (int64_t)info.RegionSize;
    if (made)
        std::memset(view, 0, (size_t)bytes);
    *created = made ? 1 : 0;
    *mapping = h;
    return view;
}

// Windows drops a mapping once its last handle and view are gone, so name and created have no use
// here.
void Unmap(uint8_t* view, void* mapping, int64_t, const char*, int32_t)
{
    if (view)
        UnmapViewOfFile(view);
    if (mapping)
        CloseHandle(static_cast<HANDLE>(mapping));
}

void* OpenEvent(const char* given)
{
    char buffer[256];
    const char* name = SystemName(given, buffer, sizeof buffer);
    HANDLE e = OpenEventA(EVENT_ALL_ACCESS, FALSE, name);
    // Manual reset, not signalled. If the event appeared after the failed open, this returns the
    // existing one and both flags are ignored.
    if (!e)
        e = CreateEventA(nullptr, TRUE, FALSE, name);
    return e;
}

void SetEventSys(void* e) { SetEvent(static_cast<HANDLE>(e)); }
void CloseEvent(void* e, const char*, int32_t) { CloseHandle(static_cast<HANDLE>(e)); }

int32_t ReadDword(const char* subKey, const char* value, uint32_t* out)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    DWORD type = 0, v = 0, size = sizeof v;
    // size goes in as the room in v, so a longer value fails instead of overrunning it.
    LONG r = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_DWORD || size != 4)
        return 0;
    *out = v;
    return 1;
}

void WriteDword(const char* subKey, const char* value, uint32_t v)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, subKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    DWORD d = v;
    RegSetValueExA(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), sizeof d);
    RegCloseKey(key);
}

void SleepMs(int32_t ms) { Sleep((DWORD)ms); }

// The entries are positional and must follow the field order of AudioBoardSys.
const AudioBoardSys kSys = {MapShared, Unmap, OpenEvent, SetEventSys, CloseEvent, ReadDword, WriteDword, SleepMs};

}  // namespace

const AudioBoardSys* ABOARD_SystemSys()
{
    return &kSys;
}
