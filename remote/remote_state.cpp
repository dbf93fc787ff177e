#include "remote/remote_services.h"

#include <cstring>

#include "engine/mixer_params.h"

// Static and zero-initialised: the engine set-up stores the size word.
RemoteStateSnapshot g_remoteState;
RemoteApi* g_remoteApi = nullptr;

namespace {

// Byte offsets in the snapshot of the parameter area.
enum : std::size_t {
    SNAP_STRIPS = 4292,
    SNAP_STRIP_BYTES = 240,
    SNAP_BUSES = 6212,
    SNAP_BUS_BYTES = 928,
    SNAP_LABEL_BYTES = 128, // 64 UTF-16 characters, written by the label publisher
    SNAP_RESERVED_WORD = 13636,
    SNAP_TAPE_ROUTE = 13640,
    SNAP_TAPE_LEVEL = 13680,
    SNAP_INSERTS = 13700,
    SNAP_COMPOSITE = 13820,
    SNAP_PATCH_FLAGS = 13828,
    SNAP_EFFECT_FLAGS = 13832,
};

void Put32(RemoteStateSnapshot* s, std::size_t offset, const void* word)
{
    std::memcpy(reinterpret_cast<std::uint8_t*>(s) + offset, word, 4);
}

} // namespace

std::int32_t REMOTE_BuildParamSnapshot(RemoteStateSnapshot* snapshot, const MixerParams* params)
{
    if (!snapshot || !params)
        return 0;
    for (int i = 0; i < MIXER_STRIPS; i++) {
        const StripParams& s = params->strips[i];
        // The published order differs from the record's: pads and equaliser first, layers later.
        const void* words[28] = {
            &s.flags, &s.dblevel, &s.pad3dX, &s.pad3dY, &s.colorPadX, &s.colorPadY, &s.modPadX,
            &s.modPadY, &s.eqGain[0], &s.eqGain[1], &s.eqGain[2], &s.audibility, &s.audibility_c,
            &s.audibility_g, &s.layer[0], &s.layer[1], &s.layer[2], &s.layer[3], &s.layer[4],
            &s.layer[5], &s.layer[6], &s.layer[7], &s.sendR, &s.sendD, &s.sendFx1, &s.sendFx2,
            &s.dblimit, &s.karaoke,
        };
        const std::size_t base = SNAP_STRIPS + i * SNAP_STRIP_BYTES + SNAP_LABEL_BYTES;
        for (int w = 0; w < 28; w++)
            Put32(snapshot, base + 4 * w, words[w]);
    }
    for (int b = 0; b < MIXER_BUSES; b++) {
        std::memcpy(reinterpret_cast<std::uint8_t*>(snapshot) + SNAP_BUSES + b * SNAP_BUS_BYTES + SNAP_LABEL_BYTES,
                    &params->buses[b], sizeof(BusParams));
    }
    Put32(snapshot, SNAP_RESERVED_WORD, &params->reserved);
    Put32(snapshot, SNAP_TAPE_ROUTE, &params->K7BUSRoute);
    Put32(snapshot, SNAP_TAPE_LEVEL, &params->K7dblevel);
    std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(snapshot);
    std::memcpy(bytes + SNAP_INSERTS, params->PatchInsert, sizeof params->PatchInsert);
    for (int k = 0; k < MIXER_COMPOSITE_CHANNELS; k++)
        bytes[SNAP_COMPOSITE + k] = static_cast<std::uint8_t>(params->PatchComposite[k] & 0xFF);
    Put32(snapshot, SNAP_PATCH_FLAGS, &params->patchFlags);
    std::uint32_t effects;
    std::memcpy(&effects, bytes + SNAP_EFFECT_FLAGS, 4);
    effects = (effects & ~3u) | (params->freverb ? 1u : 0u) | (params->fdelay ? 2u : 0u);
    Put32(snapshot, SNAP_EFFECT_FLAGS, &effects);
    return 0;
}

void REMOTE_PublishState(RemoteApi* remote)
{
    // Clients attach through the client interface; without one there is nobody to copy to.
    (void)remote;
}
