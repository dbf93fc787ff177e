// The virtual-input boards (made at program start) in the engine host's per-buffer routine.
#include <cstring>

#include "devices/host/host_sys.h"
#include "engine/board/audio_board.h"

namespace {

// Borrowed pointers, indexed by board number 0 to 2; a null entry makes both functions below skip
// that board.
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
    // Fills board channels 0 to 7, with publish set to 1.
    if (board >= 0 && board < 3 && g_virtual[board])
        ABOARD_WriteClients(g_virtual[board], first, channels, frames, rate, 0, 8, 1);
}

}  // namespace

void ABOARD_UseVirtualInputs(AudioBoard* const* boards)
{
    AudioHostLinks* links = AUDHOST_Links();
    // Only the first install saves the links. Saving again on a second call with boards would
    // store our own two functions, and the null call would then restore those.
    if (!g_installed && boards) {
        g_saved = *links;
        g_installed = true;
    }
    for (int32_t k = 0; k < 3; k++)
        g_virtual[k] = boards ? boards[k] : nullptr;
    if (boards) {
        links->boardMixFromClients = MixFromClients;
        links->boardWriteClients = WriteClients;
    } else if (g_installed) {
        links->boardMixFromClients = g_saved.boardMixFromClients;
        links->boardWriteClients = g_saved.boardWriteClients;
        g_installed = false;
    }
}
