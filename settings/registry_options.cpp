// The engine options in the per-user registry key, one REG_DWORD per value.
#include <cstring>

#include "app/app_context.h"
#include "foundation/registry.h"
#include "settings/settings_file.h"
#include "settings/settings_platform.h"

const char* g_cfgRegistryKey = "Corvane\\Sonderix";

namespace {

std::int32_t* Field(EngineOptions* options, std::int32_t index)
{
    return reinterpret_cast<std::int32_t*>(reinterpret_cast<char*>(options) + EOPT_Values[index].offset);
}

void Put(const char* name, std::int32_t value)
{
    SYSREG_SetDword(SYSREG_CURRENT_USER, SYSREG_VIEW_NATIVE, g_cfgRegistryKey, name, static_cast<std::uint32_t>(value));
}

}  // namespace

void CFG_SaveRegistry(AppContext* ctx)
{
    // The table order is the write order; BufferModeComputing is read only.
    for (std::int32_t i = 0; i < EOPT_VALUE_COUNT; ++i)
        if (EOPT_Values[i].saved) Put(EOPT_Values[i].name, *Field(&g_engineOptions, i));
    std::int32_t x = 0, y = 0;
    if (ctx && CFG_GetNormalWindowPos(ctx->shell.mainWindow, &x, &y)) {
        Put("WinPos_X", x);
        Put("WinPos_Y", y);
    }
}

void CFG_LoadRegistry(EngineOptions* options)
{
    if (!options) return;
    for (std::int32_t i = 0; i < EOPT_VALUE_COUNT; ++i) {
        std::uint32_t v = 0;
        std::int32_t r = SYSREG_GetDword(SYSREG_CURRENT_USER, SYSREG_VIEW_NATIVE, g_cfgRegistryKey, EOPT_Values[i].name, &v);
        if (r == -2) return;  // no key: every value keeps its current one
        if (r == 0) EOPT_ApplyLoaded(options, EOPT_Values[i].name, 1, v);
    }
}
