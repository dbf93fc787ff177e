// The block that client programs on the same computer attach to by name: a 20-byte header, four
// 204-byte slot descriptors and four 138,288-byte slots, each with three state buffers, two
// level buffers, a request ring (client to program) and a message ring (program to client).
//
// The program keeps the layout on its side: every access uses the constants below, never an
// offset, size or index read back from the block, and every word read back is range-checked
// (clients can rewrite any of them at any time). Shared words are accessed atomically.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/packet_queue.h"
#include "remote/remote_services.h"

enum : std::uint32_t {
    CLIMAP_VERSION = 0x03000103,   // "3.0.1.3", one number per byte from the high byte down
    CLIMAP_EDITION = 3,
    CLIMAP_SLOTS = 4,
    CLIMAP_HEADER_BYTES = 20,
    CLIMAP_DESCRIPTOR_BYTES = 204,
    CLIMAP_DATA_START = 832,       // slot 0's data
    CLIMAP_SLOT_BYTES = 138288,
    CLIMAP_BYTES = CLIMAP_DATA_START + CLIMAP_SLOTS * CLIMAP_SLOT_BYTES,
    CLIMAP_STATE_BUFFERS = 3,
    CLIMAP_LEVEL_BUFFERS = 2,
    CLIMAP_LEVEL_BYTES = 576,
    CLIMAP_REQUEST_ENTRIES = 256,
    CLIMAP_REQUEST_BYTES = 65536,
    CLIMAP_MESSAGE_ENTRIES = 1024,
    CLIMAP_MESSAGE_BYTES = 16384,
    // Offsets in a slot's data.
    CLIMAP_SLOT_STATES = 0,
    CLIMAP_SLOT_LEVELS = CLIMAP_STATE_BUFFERS * REMOTE_STATE_BYTES,
    CLIMAP_SLOT_REQUEST_TABLE = CLIMAP_SLOT_LEVELS + CLIMAP_LEVEL_BUFFERS * CLIMAP_LEVEL_BYTES,
    CLIMAP_SLOT_REQUEST_DATA = CLIMAP_SLOT_REQUEST_TABLE + CLIMAP_REQUEST_ENTRIES * 8,
    CLIMAP_SLOT_MESSAGE_TABLE = CLIMAP_SLOT_REQUEST_DATA + CLIMAP_REQUEST_BYTES,
    CLIMAP_SLOT_MESSAGE_DATA = CLIMAP_SLOT_MESSAGE_TABLE + CLIMAP_MESSAGE_ENTRIES * 8,
};
static_assert(CLIMAP_BYTES == 553984);
static_assert(CLIMAP_SLOT_LEVELS == 44976 && CLIMAP_SLOT_REQUEST_TABLE == 46128 && CLIMAP_SLOT_REQUEST_DATA == 48176 &&
              CLIMAP_SLOT_MESSAGE_TABLE == 113712 && CLIMAP_SLOT_MESSAGE_DATA == 121904);
static_assert(CLIMAP_SLOT_MESSAGE_DATA + CLIMAP_MESSAGE_BYTES == CLIMAP_SLOT_BYTES);

struct ClientMappingHeader {
    std::uint32_t version;   // 0 after the program closed the block
    std::uint32_t edition;   // 0 after close
    std::uint32_t slotBytes;
    std::uint32_t reserved[2];
};
static_assert(sizeof(ClientMappingHeader) == CLIMAP_HEADER_BYTES);
static_assert(offsetof(ClientMappingHeader, edition) == 4 && offsetof(ClientMappingHeader, slotBytes) == 8);

// Filled flags (1 while the client has not taken the buffer), the program's writer index, the
// client's reader index, the offset from the channel's first byte to buffer 0, the buffer size.
struct ClientStateChannel {
    std::uint32_t filled[CLIMAP_STATE_BUFFERS];
    std::uint32_t writer;
    std::uint32_t reader;
    std::uint32_t dataOffset;
    std::uint32_t bufferBytes;
};
struct ClientLevelChannel {
    std::uint32_t filled[CLIMAP_LEVEL_BUFFERS];
    std::uint32_t writer;
    std::uint32_t reader;
    std::uint32_t dataOffset;
    std::uint32_t bufferBytes;
};
static_assert(sizeof(ClientStateChannel) == 28 && offsetof(ClientStateChannel, writer) == 12 &&
              offsetof(ClientStateChannel, dataOffset) == 20 && offsetof(ClientStateChannel, bufferBytes) == 24);
static_assert(sizeof(ClientLevelChannel) == 24 && offsetof(ClientLevelChannel, writer) == 8 &&
              offsetof(ClientLevelChannel, dataOffset) == 16 && offsetof(ClientLevelChannel, bufferBytes) == 20);

struct ClientSlotDescriptor {
    std::uint32_t active;            // written by the client only
    std::uint32_t reserved1[2];
    ClientStateChannel state;
    ClientLevelChannel level;
    std::uint32_t reserved2[2];
    SharedPacketQueue request;       // client to program
    std::uint32_t reserved3[6];
    SharedPacketQueue message;       // program to client
    std::uint32_t reserved4[7];
};
static_assert(sizeof(ClientSlotDescriptor) == CLIMAP_DESCRIPTOR_BYTES);
static_assert(offsetof(ClientSlotDescriptor, state) == 12 && offsetof(ClientSlotDescriptor, level) == 40 &&
              offsetof(ClientSlotDescriptor, request) == 72 && offsetof(ClientSlotDescriptor, message) == 136 &&
              offsetof(ClientSlotDescriptor, reserved4) == 176);
// Descriptor 3's last four bytes are slot 0's first: they are never written through it.
static_assert(CLIMAP_HEADER_BYTES + CLIMAP_SLOTS * CLIMAP_DESCRIPTOR_BYTES == CLIMAP_DATA_START + 4);

// Byte offsets in the block.
constexpr std::uint32_t CLIMAP_DescriptorOffset(std::uint32_t slot)
{
    return CLIMAP_HEADER_BYTES + slot * CLIMAP_DESCRIPTOR_BYTES;
}
constexpr std::uint32_t CLIMAP_SlotOffset(std::uint32_t slot)
{
    return CLIMAP_DATA_START + slot * CLIMAP_SLOT_BYTES;
}

// The operations below take the whole block (CLIMAP_BYTES) and a slot 0-3; a slot out of range
// does nothing (-1).

// Writes the fixed layout of one slot: both channels {filled 1,0(,0); writer 1; reader 0; data
// offset; buffer size}, both ring headers emptied, and the header's slot size word.
std::int32_t CLIMAP_LayOutSlot(std::uint8_t* block, std::uint32_t slot);
// The channel states and rings of a slot reset, and initial copied into state buffer 0.
std::int32_t CLIMAP_ResetSlot(std::uint8_t* block, std::uint32_t slot, const RemoteStateSnapshot* initial);
// The client's active flag (non-zero while it uses the slot).
bool CLIMAP_IsActive(const std::uint8_t* block, std::uint32_t slot);
// Copies the snapshot into the slot's next state buffer: 0; 1 slot not active or its state
// channel switched off (data offset 0).
std::int32_t CLIMAP_PublishState(std::uint8_t* block, std::uint32_t slot, const RemoteStateSnapshot* state);
// Copies a level record into a free level buffer: 0; 1 not active or switched off; 2 both
// buffers still filled (skipped).
std::int32_t CLIMAP_PublishLevels(std::uint8_t* block, std::uint32_t slot, const RemoteLevelRecord* levels);
// Appends one packet to the slot's message ring (the PKTQ_WriteShared results).
std::int32_t CLIMAP_PushMessage(std::uint8_t* block, std::uint32_t slot, const void* bytes, std::int32_t count);
// Takes one packet from the slot's request ring (the PKTQ_ReadShared results).
std::int32_t CLIMAP_ReadRequest(std::uint8_t* block, std::uint32_t slot, void* destination, std::int32_t* room);
