// The program's side of the client mapping: the handle, the mapping seam and the publications.
#pragma once

#include <cstdint>

#include "remote/client_mapping.h"

#if SDX_WIN32
// Name of the shared block clients open; tests that run side by side give each process its own.
extern const wchar_t* g_remoteMappingName;
#endif

enum : std::uint32_t {
    REMOTE_API_MAGIC = 0xFED6AA88u,
};

struct RemoteApi {
    std::uint32_t magic;
    void* mapping;
    std::uint8_t* view;
    std::int32_t slotCount;
};

// Opens the named block with all access, or, when it does not exist and *create is 1, creates
// it zero-filled. *create returns 1 only when the block was created here. Null on failure.
std::uint8_t* REMOTE_MapSharedMemory(std::uint32_t bytes, std::int32_t* create, void** mapping);
void REMOTE_UnmapSharedMemory(std::uint8_t* view, void* mapping);

// Maps the block and, when it was created here, lays the slots out: 0; -1 no view.
std::int32_t REMOTE_InitSlots(RemoteApi* remote);
// Maps the block, resets every slot with the initial state and writes the version and edition:
// the handle, or null.
RemoteApi* REMOTE_Create(std::uint32_t version, const RemoteStateSnapshot* initial);
// Appends one packet to the message ring of every active slot: 0; 1 nothing to send; -1 not a
// client interface; -2 no view.
std::int32_t REMOTE_PushMessage(RemoteApi* remote, const void* bytes, std::int32_t count);
// Writes the level record to every active slot and refreshes the connected mask: 0; -1; -2.
std::int32_t REMOTE_PushLevels(const RemoteLevelRecord* levels, RemoteApi* remote);
// The level record of an engine level snapshot.
void REMOTE_BuildLevelRecord(RemoteLevelRecord* record, const EngineLevels* levels);

// Requests taken from each slot's ring since the start (they are not applied yet).
extern std::uint32_t g_remoteRequestCount[CLIMAP_SLOTS];
