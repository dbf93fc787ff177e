// Single-producer single-consumer queues of variable-size packets: a byte ring plus a ring
// of {offset, size} entries. An entry's size is its filled flag (0 = empty): the producer
// writes the bytes, then the offset, then the size; the consumer copies the bytes, moves its
// read index on and clears the size last. No lock; every shared word is an atomic access.
//
// SharedPacketQueue is the same queue addressed by byte offsets from its own header, for
// memory shared with other processes. Everything in it may have been written by another
// process, so each call checks the header and the entries it uses against the size of the
// block that holds the queue (counted from the header's first byte) before any copy.
#pragma once
#include <cstddef>
#include <cstdint>

struct PacketEntry {
    uint32_t offset;  // of the packet's first byte in the ring
    uint32_t size;    // 0 = empty
};
static_assert(sizeof(PacketEntry) == 8, "packet entries are 8 bytes");

struct PacketQueue {
    PacketEntry* entries;  // count entries
    void* ringAllocation;  // the byte ring as allocated
    uint8_t* ring;         // start of the byte ring (the same block)
    int32_t count;         // entries, 64..4096
    int32_t readIndex;     // next entry the consumer takes
    int32_t writeIndex;    // next entry the producer fills
    int32_t writeOffset;   // where the next packet starts in the ring
    int32_t ringBytes;
    int32_t lastFree;      // free bytes found by the last write (statistics)
    int32_t dropped;       // packets refused since the last reset
    int32_t droppedBytes;  // bytes of those packets
};

// Ten little-endian 32-bit words; the entry table and the ring lie after it in the same
// block, at the offsets given here.
struct SharedPacketQueue {
    uint32_t entryTableOffset;
    uint32_t entryCount;
    uint32_t readIndex;
    uint32_t writeIndex;
    uint32_t ringOffset;
    uint32_t writeOffset;
    uint32_t ringBytes;
    uint32_t lastFree;
    uint32_t dropped;
    uint32_t droppedBytes;
};
static_assert(sizeof(SharedPacketQueue) == 40, "the shared queue header is 40 bytes");
static_assert(offsetof(SharedPacketQueue, entryCount) == 4 && offsetof(SharedPacketQueue, readIndex) == 8 &&
                  offsetof(SharedPacketQueue, writeIndex) == 12 && offsetof(SharedPacketQueue, ringOffset) == 16 &&
                  offsetof(SharedPacketQueue, writeOffset) == 20 && offsetof(SharedPacketQueue, ringBytes) == 24 &&
                  offsetof(SharedPacketQueue, lastFree) == 28 && offsetof(SharedPacketQueue, dropped) == 32 &&
                  offsetof(SharedPacketQueue, droppedBytes) == 36,
              "shared queue header layout");

// Results of writes and reads.
enum {
    PKTQ_WRITTEN = 0,
    PKTQ_ENTRY_FULL = 1,  // the entry at the write index is still filled
    PKTQ_NO_ROOM = 2,     // fewer free bytes than the packet
    PKTQ_OVERSIZE = 16,   // a packet was larger than the room
};

// Frees previous storage, clamps entryCount to 64..4096, allocates entries and ring, resets.
// 0 ok; -1 no queue, ringBytes below 1 or no memory.
int32_t PKTQ_Init(PacketQueue* queue, int32_t ringBytes, int32_t entryCount);
int32_t PKTQ_Free(PacketQueue* queue);
// Empties the queue and its statistics. 0 ok; -1 no queue; -2 no ring; -3 no entry table
// (the counters are reset before these checks).
int32_t PKTQ_Reset(PacketQueue* queue);
// Size of the next packet, 0 when empty; -1 no queue.
int32_t PKTQ_PeekSize(PacketQueue* queue);
// Producer. 0 written; 1 entry full; 2 not enough free bytes (both refusals count the
// packet as dropped); -1 no queue, no data or a size below 1.
int32_t PKTQ_Write(PacketQueue* queue, const void* data, int32_t size);
// Consumer. room: bytes the destination holds in, bytes placed in it out. single takes one
// packet, else as many as come while room is left; a packet larger than the room left sets
// the result 16: a single read reports its size in room and copies nothing, a
// multi-packet read skips it. consume removes what was taken or skipped; a read that does
// not consume always takes a single packet. Missing destination or room: room 0, result 0.
// -1 no queue (room 0).
int32_t PKTQ_Read(PacketQueue* queue, void* destination, int32_t* room, int32_t single, int32_t consume);

// Shared form. blockBytes: bytes of the shared block from the header's first byte on.
// Reset: 0 ok; -1 no header or a block smaller than it; -2 ring offset 0; -3 entry table
// offset 0; -4 table or ring do not fit the block.
int32_t PKTQ_ResetShared(SharedPacketQueue* header, uint32_t blockBytes);
// 0 written; 1 entry full; 2 not enough free bytes; -1 no queue, no data or a size below 1;
// -2 the header or an entry does not describe a queue inside the block (nothing written).
int32_t PKTQ_WriteShared(SharedPacketQueue* header, const void* data, int32_t size, uint32_t blockBytes);
// One packet, always consuming: 0 with room = bytes copied (0 when empty); 16 when the next
// packet is larger than the room (room unchanged, packet kept); -1 no queue; -2 the header
// does not describe a queue inside the block, or the next entry points outside the ring
// (that entry is removed), room 0.
int32_t PKTQ_ReadShared(SharedPacketQueue* header, void* destination, int32_t* room, uint32_t blockBytes);
