/*
 * Reads and writes single DWORD values in the Windows registry, opening and closing the key within
 * each call, so no handle outlives it. Results are 0 or a negative code that tells a bad argument,
 * an unreachable key and a failed value access apart.
 */
#include <windows.h>

#include "foundation/registry.h"

namespace {

HKEY RootOf(int32_t root)
{
    return root == SYSREG_LOCAL_MACHINE ? HKEY_LOCAL_MACHINE : root == SYSREG_CURRENT_USER ? HKEY_CURRENT_USER : nullptr;
}

REGSAM ViewOf(uint32_t view)
{
    // Any other view adds no flag, leaving the default view for the process's own bitness.
    return view == SYSREG_VIEW_64 ? KEY_WOW64_64KEY : 0;
}

}  // namespace

int32_t SYSREG_SetDword(int32_t root, uint32_t view, const char* key, const char* name, uint32_t value)
{
    HKEY base = RootOf(root);
    if (!base || !key || !name) return -1;
    HKEY h = nullptr;
    // An existing key is opened with just the right to set values; creating is the fallback and
    // asks for full access.
    if (RegOpenKeyExA(base, key, 0, KEY_SET_VALUE | ViewOf(view), &h) != ERROR_SUCCESS &&
        RegCreateKeyExA(base, key, 0, nullptr, 0, KEY_ALL_ACCESS | ViewOf(view), nullptr, &h, nullptr) != ERROR_SUCCESS)
        return -2;
    DWORD v = value;
    LONG rc = RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(h);
    return rc == ERROR_SUCCESS ? 0 : -3;
}

int32_t SYSREG_GetDword(int32_t root, uint32_t view, const char* key, const char* name, uint32_t* value)
{
    HKEY base = RootOf(root);
    if (!base || !key || !name || !value) return -1;
    HKEY h = nullptr;
    if (RegOpenKeyExA(base, key, 0, KEY_QUERY_VALUE | ViewOf(view), &h) != ERROR_SUCCESS) return -2;
    DWORD type = 0, v = 0, size = sizeof v;
    LONG rc = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(h);
    if (rc == ERROR_FILE_NOT_FOUND) return -3;
    // Only a four-byte REG_DWORD is accepted; other data gives -4 and leaves *value untouched.
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof v) return -4;
    *value = v;
    return 0;
}
