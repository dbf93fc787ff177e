/*
 * Fetches a window's restored top-left corner, even while it is minimized or maximized; on failure
 * it returns 0 and leaves the outputs untouched.
 */
#include <windows.h>

#include "settings/settings_platform.h"

int32_t CFG_GetNormalWindowPos(void* window, int32_t* x, int32_t* y)
{
    if (!window) return 0;
    WINDOWPLACEMENT wp;
    wp.length = sizeof wp;
    if (!GetWindowPlacement(static_cast<HWND>(window), &wp)) return 0;
    *x = wp.rcNormalPosition.left;
    *y = wp.rcNormalPosition.top;
    return 1;
}
