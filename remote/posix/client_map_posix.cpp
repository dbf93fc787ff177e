// Native builds have no named page-file blocks: one process-wide block stands for the named
// one, shared by everyone in the process who maps it, freed when the last view goes.
#include <cstdlib>
#include <cstring>

#include "remote/client_interface.h"

namespace {
std::uint8_t* g_block;
std::uint32_t g_blockBytes;
int g_views;
}

std::uint8_t* REMOTE_MapSharedMemory(std::uint32_t bytes, std::int32_t* create, void** mapping)
{
    const bool mayCreate = create && *create == 1;
    if (create)
        *create = 0;
    if (mapping)
        *mapping = nullptr;
    if (!g_block) {
        if (!mayCreate)
            return nullptr;
        g_block = static_cast<std::uint8_t*>(std::calloc(1, bytes));
        if (!g_block)
            return nullptr;
        g_blockBytes = bytes;
        if (create)
            *create = 1;
    } else if (bytes > g_blockBytes) {
        return nullptr;
    }
    g_views++;
    if (mapping)
        *mapping = g_block;
    return g_block;
}

void REMOTE_UnmapSharedMemory(std::uint8_t* view, void*)
{
    if (!view || view != g_block || g_views <= 0)
        return;
    if (--g_views == 0) {
        std::free(g_block);
        g_block = nullptr;
        g_blockBytes = 0;
    }
}
