#include <windows.h>

#include <cwchar>

#include "foundation/media_library.h"

void* MEDIALIB_OpenMpeg() {
    // The program's own folder, never the search path: a same-named library in the current
    // folder or on PATH is not picked up.
    wchar_t path[MAX_PATH + 32];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    wchar_t* slash = std::wcsrchr(path, L'\\');
    if (!slash) return nullptr;
    slash[1] = 0;
    const wchar_t tail[] = L"mpg123\\libmpg123-0.dll";
    if (std::wcslen(path) + std::wcslen(tail) >= MAX_PATH) return nullptr;
    std::wcscat(path, tail);
    return reinterpret_cast<void*>(LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

void* MEDIALIB_Symbol(void* library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void MEDIALIB_Close(void* library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}
