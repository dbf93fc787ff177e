// The virtual-input boards and their place in the engine host's per-buffer routine.
#include <cstring>

#include "devices/host/host_sys.h"
#include "engine/board/audio_board.h"

namespace {

AudioBoard* g_virtual[3];
AudioHostLinks g_saved;
bool g_installed = false;

void MixFromClients(AppContext*, int32_t board, float* first, int32_t frames, int32_t rate)
{
    if (board >= 0 && board < 3 && g_virtual[board])
        ABOARD_MixFromClients(g_virtual[board], first, frames, rate);
}

void WriteClients(AppContext*, int32_t board, const float* first, int32_t channels, int32_t frames, int32_t rate)
{
    if (board >= 0 && board < 3 && g_virtual[board])
        ABOARD_WriteClients(g_virtual[board], first, channels, frames, rate, 0, 8, 1);
}

}  // namespace

void ABOARD_StartVirtualInputs(int32_t option)
{
    ABOARD_StopVirtualInputs();
    for (int32_t k = 0; k < 3; k++)
        g_virtual[k] = ABOARD_CreateKind(ABOARD_VIRTUAL1 + k, option);
    AudioHostLinks* links = AUDHOST_Links();
    g_saved = *links;
    g_installed = true;
    links->boardMixFromClients = MixFromClients;
    links->boardWriteClients = WriteClients;
}

void ABOARD_StopVirtualInputs()
{
    if (g_installed) {
        AudioHostLinks* links = AUDHOST_Links();
        links->boardMixFromClients = g_saved.boardMixFromClients;
        links->boardWriteClients = g_saved.boardWriteClients;
        g_installed = false;
    }
    for (AudioBoard*& b : g_virtual) {
        if (b)
            ABOARD_Destroy(b);
        b = nullptr;
    }
}

AudioBoard* ABOARD_VirtualInput(int32_t index)
{
    return index >= 0 && index < 3 ? g_virtual[index] : nullptr;
}
