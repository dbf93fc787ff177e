/*
 * Gathers the mixer's state into one fixed-layout snapshot and hands it to the client interface.
 * The section fillers read the application context, the engine options and the network streams,
 * write into a caller's snapshot or the process-wide one, and can then trigger a publication.
 * Mixer parameters travel separately through REMOTE_BuildParamSnapshot, so a full publication of
 * the sections does not refresh them. At creation the snapshot is filled first, because its
 * contents seed the client slots. No lock is taken here around the shared snapshot.
 */
#include "remote/remote_services.h"

#include <cstring>

#include "app/app_context.h"
#include "app/shell_services.h"
#include "devices/host/host_sys.h"
#include "engine/mixer_params.h"
#include "remote/client_interface.h"
#include "remote/cvan_engine.h"
#include "settings/engine_options.h"

// Static and zero-initialised: the engine set-up stores the size word.
RemoteStateSnapshot g_remoteState;
RemoteApi* g_remoteApi = nullptr;

// Rewrites only the parameter area, leaving labels, devices and streams alone. A null argument
// changes nothing and still returns 0.
std::int32_t REMOTE_BuildParamSnapshot(RemoteStateSnapshot* snapshot, const MixerParams* params)
{
    if (!snapshot || !params)
        return 0;
    for (int i = 0; i < MIXER_STRIPS; i++) {
        const StripParams& s = params->strips[i];
        // The published order differs from the record's: pads and equaliser first, layers later.
        const void* words[REMOTE_STRIP_WORDS] = {
            &s.flags, &s.dblevel, &s.pad3dX, &s.pad3dY, &s.colorPadX, &s.colorPadY, &s.modPadX,
            &s.modPadY, &s.eqGain[0], &s.eqGain[1], &s.eqGain[2], &s.audibility, &s.audibility_c,
            &s.audibility_g, &s.layer[0], &s.layer[1], &s.layer[2], &s.layer[3], &s.layer[4],
            &s.layer[5], &s.layer[6], &s.layer[7], &s.sendR, &s.sendD, &s.sendFx1, &s.sendFx2,
            &s.dblimit, &s.karaoke,
        };
        // Copying four raw bytes keeps floats and integers alike bit for bit: a float 1.0 arrives
        // as 0x3F800000, not as the integer 1.
        for (int w = 0; w < REMOTE_STRIP_WORDS; w++)
            std::memcpy(&snapshot->strips[i].words[w], words[w], 4);
    }
    // Buses are copied whole, so a field added to BusParams stops the build here instead of
    // shifting the published layout.
    static_assert(sizeof(BusParams) == sizeof(RemoteBusEntry::words));
    for (int b = 0; b < MIXER_BUSES; b++)
        std::memcpy(snapshot->buses[b].words, &params->buses[b], sizeof(BusParams));
    std::memcpy(&snapshot->paramWord, &params->reserved, 4);
    std::memcpy(&snapshot->tapeRoute, &params->K7BUSRoute, 4);
    std::memcpy(&snapshot->tapeLevel, &params->K7dblevel, 4);
    std::memcpy(snapshot->inserts, params->PatchInsert, sizeof snapshot->inserts);
    // Only the low byte is published, so -1 would appear as 255.
    for (int k = 0; k < MIXER_COMPOSITE_CHANNELS; k++)
        snapshot->composite[k] = static_cast<std::uint8_t>(params->PatchComposite[k] & 0xFF);
    std::memcpy(&snapshot->patchFlags, &params->patchFlags, 4);
    // Replaces bits 0 and 1 and keeps the rest: an old value of 5 with reverb off and delay on
    // becomes 4 | 2 = 6.
    snapshot->effectFlags = (snapshot->effectFlags & ~3u) | (params->freverb ? 1u : 0u) | (params->fdelay ? 2u : 0u);
    return 0;
}

namespace {

RemoteStateSnapshot* Target(void* snapshot)
{
    // The untyped pointer must address a complete RemoteStateSnapshot, since fillers write at
    // offsets throughout it.
    return snapshot ? static_cast<RemoteStateSnapshot*>(snapshot) : &g_remoteState;
}

void Publish(std::int32_t publish)
{
    // The null test lets the fillers run before the client interface exists, or after its creation
    // failed.
    if (publish == 1 && g_remoteApi)
        REMOTE_PublishState(g_remoteApi);
}

// Copies a UTF-16 text of at most chars - 1 characters and its NUL; the rest of the field is kept
// zero.
void CopyText(char16_t* to, int toChars, const char16_t* from, int fromChars)
{
    int n = 0;
    // Both limits matter: a 64-character target takes at most 63, and fromChars stops the scan in
    // a source that has no NUL.
    while (n < toChars - 1 && n < fromChars && from[n])
        n++;
    // Clearing the whole field first supplies the NUL and removes the tail of a longer earlier
    // text.
    std::memset(to, 0, sizeof(char16_t) * toChars);
    std::memcpy(to, from, sizeof(char16_t) * n);
}

std::int32_t DeviceKind(std::int32_t type)
{
    // The type is a set of bits and the first match wins, so the order of tests decides: 0x104
    // gives 5, not 3. A type with none of these bits, such as 2, gives 0.
    if (type & 0x100)
        return 5;
    if (type & 8)
        return 4;
    if (type & 4)
        return 3;
    if (type & 1)
        return 1;
    return 0;
}

void FillStream(RemoteStreamEntry* e, const CvanStreamSettings& s, std::int32_t route)
{
    std::memcpy(e->ip, s.ip, sizeof e->ip);
    std::memcpy(e->name, s.name, sizeof e->name);
    e->port = s.port;
    e->rate = s.rate;
    e->channels = static_cast<std::uint8_t>(s.channels);
    e->format = static_cast<std::uint8_t>(s.format);
    e->zero = 0;
    e->quality = static_cast<std::uint8_t>(s.netQuality);
    // An unrouted -1 is stored as 255, which still lies outside the valid range 0-7.
    e->route = static_cast<std::uint8_t>(route);
    e->on = static_cast<std::uint8_t>(s.on);
}

} // namespace

void RSTATE_PublishAssignments(AppContext* app, void* snapshot, std::int32_t publish)
{
    if (!app)
        return;
    RemoteStateSnapshot* t = Target(snapshot);
    const DeviceSlot& a1 = app->host.slots[AUDHOST_SLOT_A1];
    // The patches are refreshed only while A1 has an ASIO driver selected; otherwise the snapshot
    // keeps its previous patch bytes.
    if (a1.asioDriverIndex >= 0) {
        for (int i = 0; i < AUDHOST_ASIO_PATCHES; i++)
            t->asioInPatch[i] = static_cast<std::uint8_t>(a1.patch[i] & 0xFF);
        // Row k belongs to output A2 + k, hence the extra 1 in the slot index: A1 has no row.
        for (int k = 0; k < 4; k++)
            for (int j = 0; j < AUDHOST_ASIO_OUT_PATCHES; j++)
                t->asioOutPatch[k][j] = static_cast<std::uint8_t>(app->host.slots[AUDHOST_SLOT_A1 + 1 + k].pOut[j] & 0xFF);
    }
    Publish(publish);
}

void RSTATE_PublishLabels(AppContext* app, void* snapshot, std::int32_t publish)
{
    if (!app)
        return;
    RemoteStateSnapshot* t = Target(snapshot);
    for (int i = 0; i < AUDHOST_INPUT_SLOTS; i++)
        CopyText(t->strips[i].label, REMOTE_LABEL_CHARS, app->host.slots[i].label, AUDHOST_LABEL_CHARS);
    // Virtual strips have no device slot, so their labels come from the settings and fill entries
    // 5 to 7, after the hardware strips.
    for (int i = 0; i < 3; i++)
        CopyText(t->strips[5 + i].label, REMOTE_LABEL_CHARS, app->settings.virtualStripLabel[i], AUDHOST_LABEL_CHARS);
    for (int i = 0; i < AUDHOST_OUTPUT_SLOTS; i++)
        CopyText(t->buses[i].label, REMOTE_LABEL_CHARS, app->host.slots[AUDHOST_SLOT_A1 + i].label, AUDHOST_LABEL_CHARS);
    // Entries 5 to 7 are B1 to B3, following the five hardware buses.
    for (int i = 0; i < 3; i++)
        CopyText(t->buses[5 + i].label, REMOTE_LABEL_CHARS, app->settings.virtualBusLabel[i], AUDHOST_LABEL_CHARS);
    Publish(publish);
}

void RSTATE_PublishStreams(AppContext* app, void* snapshot, std::int32_t publish)
{
    if (!app)
        return;
    RemoteStateSnapshot* t = Target(snapshot);
    t->networkOn = static_cast<std::uint8_t>(app->cvanRouting.masterOn & 1);
    for (int i = 0; i < CVAN_STREAMS; i++) {
        // When the network engine returns no stream, the entry keeps its former contents.
        if (const CvanInStream* in = CVAN_GetInStream(i))
            FillStream(&t->inStreams[i], in->settings, app->cvanRouting.inDestStrip[i]);
        if (const CvanOutStream* out = CVAN_GetOutStream(i))
            FillStream(&t->outStreams[i], out->settings, app->cvanRouting.outSourceBus[i]);
    }
    Publish(publish);
}

void RSTATE_PublishDevices(AppContext* app, void* snapshot, std::int32_t publish)
{
    if (!app)
        return;
    RemoteStateSnapshot* t = Target(snapshot);
    for (int i = 0; i < AUDHOST_SLOTS; i++) {
        const DeviceSlot& slot = app->host.slots[i];
        // Host slots hold the inputs first and then the outputs, so slot AUDHOST_INPUT_SLOTS lands
        // in outputs[0].
        RemoteDeviceEntry& e = i < AUDHOST_INPUT_SLOTS ? t->inputs[i] : t->outputs[i - AUDHOST_INPUT_SLOTS];
        // An empty name means no device, so the kind is 0 even if a type is still set.
        e.kind = slot.deviceName[0] ? DeviceKind(slot.deviceType) : 0;
        e.rate = slot.request.sampleRate;
        CopyText(e.name, REMOTE_NAME_CHARS, slot.deviceName, AUDHOST_NAME_CHARS);
    }
    Publish(publish);
}

void RSTATE_PublishAll(AppContext* app, void* snapshot, std::int32_t publish)
{
    if (!app)
        return;
    RemoteStateSnapshot* t = Target(snapshot);
    const EngineOptions& o = g_engineOptions;
    t->size = REMOTE_STATE_BYTES;
    t->BufferingMME = o.BufferingMME;
    t->BufferingWDM = o.BufferingWDM;
    t->BufferingKS = o.BufferingKS;
    t->preferredSR = o.preferredSR;
    t->EngineMode = o.EngineMode;
    t->BufferingASIO = o.BufferingASIO;
    t->SRASIO = o.SRASIO;
    // The options are separate fields, so they are lined up in A1 to A5 order before the copy.
    const std::int32_t delays[5] = {o.msDelayA1, o.msDelayA2, o.msDelayA3, o.msDelayA4, o.msDelayA5};
    std::memcpy(t->msDelay, delays, sizeof delays);
    // Each section is filled with publish 0, so clients get one publication at the end instead of
    // one per section.
    RSTATE_PublishAssignments(app, t, 0);
    RSTATE_PublishLabels(app, t, 0);
    RSTATE_PublishStreams(app, t, 0);
    RSTATE_PublishDevices(app, t, 0);
    Publish(publish);
}

namespace {
// "a.b.c.d" as one number per byte from the high byte down.
std::uint32_t VersionWord(const char* text)
{
    std::uint32_t word = 0, part = 0;
    int parts = 0;
    for (const char* p = text;; p++) {
        if (*p >= '0' && *p <= '9') {
            part = part * 10 + (std::uint32_t)(*p - '0');
        } else {
            // Each part is cut to eight bits so that it cannot spill into its neighbour; 256 would
            // become 0.
            word = (word << 8) | (part & 0xFF);
            part = 0;
            parts++;
            // The terminating NUL must first pass through the branch above, or the last part would
            // be lost.
            if (!*p || parts == 4)
                break;
        }
    }
    return word;
}
} // namespace

namespace {
// Every engine start republishes the whole state.
void PublishAllAtStart(AppContext* app)
{
    RSTATE_PublishAll(app, nullptr, 1);
}
} // namespace

RemoteApi* RSTATE_Create(AppContext* app)
{
    // The hook is installed even if the interface cannot be created below; publication is then
    // simply skipped.
    AUDHOST_Links()->publishAll = PublishAllAtStart;
    // Only fills the snapshot: REMOTE_Create copies it into the slots as their initial state, so
    // it must be complete by then. With a null app this call changes nothing.
    RSTATE_PublishAll(app, nullptr, 0);
    if (app)
        REMOTE_BuildParamSnapshot(&g_remoteState, &app->params);
    g_remoteApi = REMOTE_Create(VersionWord("3.0.1.3"), &g_remoteState);
    return g_remoteApi;
}
