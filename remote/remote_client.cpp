#include <atomic>
#include <cstdlib>
#include <cstring>

#include "app/app_context.h"
#include "app/shell_services.h"
#include "foundation/platform.h"
#include "foundation/snapshot.h"
#include "remote/client_interface.h"

std::uint32_t g_remoteConnected;
std::uint32_t g_remoteRequestCount[CLIMAP_SLOTS];

namespace {

bool Valid(const RemoteApi* remote)
{
    return remote && remote->magic == REMOTE_API_MAGIC;
}

std::int32_t Slots(const RemoteApi* remote)
{
    return remote->slotCount < 0 ? 0 : remote->slotCount > (std::int32_t)CLIMAP_SLOTS ? (std::int32_t)CLIMAP_SLOTS : remote->slotCount;
}

void StoreHeader(std::uint8_t* view, std::uint32_t version, std::uint32_t edition)
{
    auto* h = reinterpret_cast<ClientMappingHeader*>(view);
    std::atomic_ref<std::uint32_t>(h->version).store(version, std::memory_order_release);
    std::atomic_ref<std::uint32_t>(h->edition).store(edition, std::memory_order_release);
}

} // namespace

std::int32_t REMOTE_InitSlots(RemoteApi* remote)
{
    std::int32_t created = 1;
    void* mapping = nullptr;
    const std::uint32_t bytes = CLIMAP_DATA_START + (std::uint32_t)Slots(remote) * CLIMAP_SLOT_BYTES;
    std::uint8_t* view = REMOTE_MapSharedMemory(bytes, &created, &mapping);
    if (!view)
        return -1;
    remote->view = view;
    remote->mapping = mapping;
    // A block found here was made by a client or left by another process: whatever layout it
    // holds, ours is written over it, since every access below uses our own constants.
    if (!created)
        PLAT_Sleep(50);
    for (std::int32_t i = 0; i < Slots(remote); i++)
        CLIMAP_LayOutSlot(view, (std::uint32_t)i);
    return 0;
}

RemoteApi* REMOTE_Create(std::uint32_t version, const RemoteStateSnapshot* initial)
{
    auto* remote = static_cast<RemoteApi*>(std::calloc(1, sizeof(RemoteApi)));
    if (!remote)
        return nullptr;
    remote->slotCount = CLIMAP_SLOTS;
    if (REMOTE_InitSlots(remote) != 0) {
        std::free(remote);
        return nullptr;
    }
    for (std::int32_t i = 0; i < remote->slotCount; i++)
        CLIMAP_ResetSlot(remote->view, (std::uint32_t)i, initial);
    StoreHeader(remote->view, version, CLIMAP_EDITION);
    remote->magic = REMOTE_API_MAGIC;
    return remote;
}

std::int32_t REMOTE_Close(RemoteApi* remote)
{
    if (!remote)
        return -1;
    if (remote->view) {
        // Clients see the cleared words and let go before the view disappears.
        StoreHeader(remote->view, 0, 0);
        PLAT_Sleep(100);
        REMOTE_UnmapSharedMemory(remote->view, remote->mapping);
    } else if (remote->mapping) {
        REMOTE_UnmapSharedMemory(nullptr, remote->mapping);
    }
    std::memset(remote, 0, sizeof *remote);
    std::free(remote);
    g_remoteConnected = 0;
    return 0;
}

std::int32_t REMOTE_PublishState(RemoteApi* remote)
{
    if (!Valid(remote))
        return -1;
    if (!remote->view)
        return -2;
    for (std::int32_t i = 0; i < Slots(remote); i++)
        CLIMAP_PublishState(remote->view, (std::uint32_t)i, &g_remoteState);
    return 0;
}

std::int32_t REMOTE_PushMessage(RemoteApi* remote, const void* bytes, std::int32_t count)
{
    if (!Valid(remote))
        return -1;
    if (!remote->view)
        return -2;
    if (!bytes || count <= 0)
        return 1;
    for (std::int32_t i = 0; i < Slots(remote); i++)
        if (CLIMAP_IsActive(remote->view, (std::uint32_t)i))
            CLIMAP_PushMessage(remote->view, (std::uint32_t)i, bytes, count);
    return 0;
}

std::int32_t REMOTE_PushLevels(const RemoteLevelRecord* levels, RemoteApi* remote)
{
    if (!Valid(remote))
        return -1;
    if (!remote->view)
        return -2;
    std::uint32_t mask = 0;
    for (std::int32_t i = 0; i < Slots(remote); i++) {
        if (!CLIMAP_IsActive(remote->view, (std::uint32_t)i))
            continue;
        mask |= 1u << i;
        if (levels)
            CLIMAP_PublishLevels(remote->view, (std::uint32_t)i, levels);
    }
    g_remoteConnected = mask;
    return 0;
}

void REMOTE_BuildLevelRecord(RemoteLevelRecord* record, const EngineLevels* levels)
{
    std::memset(record, 0, sizeof *record);
    std::memcpy(record->inputs, levels->inputPeak, sizeof record->inputs);
    std::memcpy(record->buses, levels->busPeak, sizeof record->buses);
    std::memcpy(record->strips, levels->stripGain, sizeof levels->stripGain);
    std::memcpy(record->strips + 8, levels->stripSilenced, sizeof levels->stripSilenced);
}

// Takes the newest level snapshot into the main window's copy (1 when a new one was taken) and
// forwards it to the clients.
std::int32_t REMOTE_PublishLevels(AppContext* app)
{
    static const void* taken = nullptr;
    const void* now = app ? SNAP_GetLatest(&app->engine.levelSlots) : nullptr;
    if (!now || now == taken)
        return 0;
    taken = now;
    std::memcpy(&app->meters.levels, now, sizeof app->meters.levels);
    if (g_remoteApi) {
        RemoteLevelRecord record;
        REMOTE_BuildLevelRecord(&record, &app->meters.levels);
        REMOTE_PushLevels(&record, g_remoteApi);
    }
    return 1;
}

// Reads every active slot's request ring, one packet at a time. The requests are counted and
// mark their client in the status; applying them comes with the request interpreter.
std::int32_t REQ_PumpRemoteRequests(AppContext* app)
{
    RemoteApi* remote = g_remoteApi;
    if (!Valid(remote) || !remote->view)
        return -1;
    static std::uint8_t packet[CLIMAP_REQUEST_BYTES];
    for (std::int32_t i = 0; i < Slots(remote); i++) {
        if (!CLIMAP_IsActive(remote->view, (std::uint32_t)i))
            continue;
        // At most one ring's worth of entries per pass, whatever the client keeps writing.
        for (std::uint32_t k = 0; k < CLIMAP_REQUEST_ENTRIES; k++) {
            std::int32_t room = (std::int32_t)sizeof packet;
            const std::int32_t r = CLIMAP_ReadRequest(remote->view, (std::uint32_t)i, packet, &room);
            if (r == PKTQ_OVERSIZE || r < 0 || room <= 0)
                break;
            g_remoteRequestCount[i]++;
            if (app)
                app->status.clientsActive |= 1u << i;
        }
    }
    return 0;
}
