/*
 * Opens or creates one named, pagefile-backed memory block that processes share, and releases it
 * again. Mapping hands back a view and its handle, and the caller passes both to the unmap
 * function when done.
 */
#include <windows.h>

#include "remote/client_interface.h"

namespace {
const wchar_t kMappingName[] = L"CVSXRClient{BD6674C1-256E-4865-A023-845330B45E3A}";
}

const wchar_t* g_remoteMappingName = kMappingName;

std::uint8_t* REMOTE_MapSharedMemory(std::uint32_t bytes, std::int32_t* create, void** mapping)
{
    // create works both ways: 1 on entry permits creation, and 1 on return means this call made
    // the block and zeroed it. A block that already existed keeps its contents.
    const bool mayCreate = create && *create == 1;
    if (create)
        *create = 0;
    if (mapping)
        *mapping = nullptr;
    HANDLE h = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, g_remoteMappingName);
    bool created = false;
    if (!h && mayCreate) {
        h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes, g_remoteMappingName);
        created = h && GetLastError() != ERROR_ALREADY_EXISTS;
    }
    if (!h)
        return nullptr;
    void* view = MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, bytes);
    if (!view) {
        // A block made by someone else that is smaller than ours cannot be mapped whole.
        CloseHandle(h);
        return nullptr;
    }
    if (created) {
        ZeroMemory(view, bytes);
        if (create)
            *create = 1;
    }
    if (mapping)
        *mapping = h;
    return static_cast<std::uint8_t*>(view);
}

void REMOTE_UnmapSharedMemory(std::uint8_t* view, void* mapping)
{
    if (view)
        UnmapViewOfFile(view);
    if (mapping)
        CloseHandle(static_cast<HANDLE>(mapping));
}
