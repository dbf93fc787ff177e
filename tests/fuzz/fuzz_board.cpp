// An audio board's mapping as another party may have made it: header and client records from
// the input, with a view size of its own. The board is created over it (refused or checked)
// and then exchanges buffers while the input keeps rewriting the client records, as a client
// may at any moment.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/board/audio_board.h"
#include "engine/board/board_sys.h"

namespace {

std::vector<uint8_t> g_view;
int g_event;

uint8_t* MapShared(const char*, int64_t, int32_t* created, void** mapping, int64_t* viewBytes)
{
    *created = 0;
    *mapping = nullptr;
    *viewBytes = (int64_t)g_view.size();
    return g_view.empty() ? nullptr : g_view.data();
}
void Unmap(uint8_t*, void*, int64_t, const char*, int32_t) {}
void* OpenEvent(const char*) { return &g_event; }
void SetEvent(void*) {}
void CloseEvent(void*, const char*, int32_t) {}
int32_t ReadDword(const char*, const char*, uint32_t*) { return 0; }
void WriteDword(const char*, const char*, uint32_t) {}
void SleepMs(int32_t) {}
const AudioBoardSys kSys = {MapShared, Unmap, OpenEvent, SetEvent, CloseEvent, ReadDword, WriteDword, SleepMs};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    ABOARD_SetSys(&kSys);
    const int kind = data[0] % ABOARD_KINDS;
    const AudioBoardKind& k = ABOARD_Kinds[kind];
    // The view: the size our geometry needs, less or more by what the input says.
    const int64_t need = ABOARD_MappingBytes(k.slots, k.inputs, k.outputs);
    const int64_t delta = (int64_t)(int8_t)data[1] * 4096;
    int64_t bytes = need + delta;
    if (bytes < 0)
        bytes = 0;
    g_view.assign((size_t)bytes, 0);
    const size_t head = size - 4 < ABOARD_HEADER_BYTES ? size - 4 : ABOARD_HEADER_BYTES;
    if (head > g_view.size())
        return 0;
    std::memcpy(g_view.data(), data + 4, head);
    // Half the time the header is made to fit, so the exchange runs.
    if (data[2] & 1 && g_view.size() >= 32) {
        AudioBoardHeader* h = reinterpret_cast<AudioBoardHeader*>(g_view.data());
        h->channels = ((uint32_t)k.inputs << 16) | (uint32_t)k.outputs;
        h->strideSamples = 4096;
        h->inputAreaBytes = (uint32_t)k.inputs * ABOARD_CHANNEL_BYTES;
        h->outputAreaBytes = (uint32_t)k.outputs * ABOARD_CHANNEL_BYTES;
    }
    AudioBoard* b = ABOARD_CreateKind(kind, data[2] >> 7);
    if (!b) {
        ABOARD_SetSys(nullptr);
        return 0;
    }
    static float channels[128 * 256];
    const int frames = 1 + data[3] % 256;
    size_t at = 4 + head;
    for (int n = 0; n < 6; n++) {
        // The client rewrites its records between two buffers.
        if (at < size) {
            const size_t take = size - at < 4 * 128 ? size - at : 4 * 128;
            std::memcpy(g_view.data() + 32, data + at, take);
            at += take;
        }
        for (int i = 0; i < 128 * frames && i < 128 * 256; i++)
            channels[i] = (float)((i * 37 + n) % 200 - 100) * 0.02f;
        ABOARD_MixFromClients(b, channels, frames, 48000);
        ABOARD_WriteClients(b, channels, k.inputs, frames, 48000, 0, k.inputs, n & 1);
        ABOARD_ReadClient(b, channels, k.outputs, frames, 48000, nullptr);
    }
    ABOARD_Destroy(b);
    ABOARD_SetSys(nullptr);
    return 0;
}
