/*
 * Returns the installed system table, else the platform's own one.
 */
#include "engine/board/board_sys.h"

namespace {
const AudioBoardSys* g_sys = nullptr;
}

const AudioBoardSys* ABOARD_Sys()
{
    return g_sys ? g_sys : ABOARD_SystemSys();
}

void ABOARD_SetSys(const AudioBoardSys* sys)
{
    g_sys = sys;
}
