#include "settings/settings_platform.h"

// No windows in the host tree.
int32_t CFG_GetNormalWindowPos(void*, int32_t*, int32_t*)
{
    return 0;
}
