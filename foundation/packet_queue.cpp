#include "foundation/packet_queue.h"

#include <atomic>
#include <cstdlib>

#include "foundation/mem.h"

// Both forms run the same steps over a view: the entry table, the ring and the addresses
// of the index and statistics words. Every word the other side may touch is read and
// written through atomic_ref; the shared form's words may also be touched by another
// process, so each is read once into a local, checked, and only the local is used.

namespace {

struct QueueView {
    PacketEntry* entries;
    uint8_t* ring;
    uint32_t count;
    uint32_t ringBytes;
    uint32_t* readIndex;
    uint32_t* writeIndex;
    uint32_t* writeOffset;
    uint32_t* lastFree;
    uint32_t* dropped;
    uint32_t* droppedBytes;
};

inline uint32_t Load(uint32_t& w)
{
    return std::atomic_ref<uint32_t>(w).load(std::memory_order_acquire);
}

inline void Store(uint32_t& w, uint32_t v)
{
    std::atomic_ref<uint32_t>(w).store(v, std::memory_order_release);
}

// The in-memory record keeps its words as int32; the same bytes are used as uint32 here.
inline uint32_t* Word(int32_t* p)
{
    return reinterpret_cast<uint32_t*>(p);
}

QueueView ViewOf(PacketQueue* q)
{
    return QueueView{q->entries, q->ring, uint32_t(q->count), uint32_t(q->ringBytes),
                     Word(&q->readIndex), Word(&q->writeIndex), Word(&q->writeOffset),
                     Word(&q->lastFree), Word(&q->dropped), Word(&q->droppedBytes)};
}

// Reads and checks the header of a shared queue. The table and the ring must lie inside the
// block, past the header; the entry count must be at least 1.
bool SharedView(SharedPacketQueue* h, uint32_t blockBytes, QueueView* v)
{
    if (blockBytes < sizeof(SharedPacketQueue)) return false;
    uint32_t tableOffset = Load(h->entryTableOffset);
    uint32_t count = Load(h->entryCount);
    uint32_t ringOffset = Load(h->ringOffset);
    uint32_t ringBytes = Load(h->ringBytes);
    if (count == 0 || ringBytes == 0 || ringBytes > 0x7FFFFFFFu) return false;
    if (tableOffset < sizeof(SharedPacketQueue) || ringOffset < sizeof(SharedPacketQueue)) return false;
    if (tableOffset % alignof(PacketEntry) != 0) return false;  // entries are read as words
    if (uint64_t(tableOffset) + uint64_t(count) * sizeof(PacketEntry) > blockBytes) return false;
    if (uint64_t(ringOffset) + ringBytes > blockBytes) return false;
    uint8_t* base = reinterpret_cast<uint8_t*>(h);
    *v = QueueView{reinterpret_cast<PacketEntry*>(base + tableOffset), base + ringOffset, count, ringBytes,
                   &h->readIndex, &h->writeIndex, &h->writeOffset, &h->lastFree, &h->dropped, &h->droppedBytes};
    return true;
}

void CountDrop(const QueueView& q, int32_t size)
{
    Store(*q.dropped, Load(*q.dropped) + 1);
    Store(*q.droppedBytes, Load(*q.droppedBytes) + uint32_t(size));
}

int32_t WritePacket(const QueueView& q, const uint8_t* data, int32_t size)
{
    uint32_t wi = Load(*q.writeIndex);
    if (wi >= q.count) return -2;
    PacketEntry& entry = q.entries[wi];
    if (Load(entry.size) != 0) {
        CountDrop(q, size);
        return PKTQ_ENTRY_FULL;
    }
    // Free bytes, from the packet written last and the oldest one still unread. A stale
    // read index can only under-state them (or cover packets already copied out), so the
    // arithmetic is signed and a negative result simply refuses the packet.
    PacketEntry& previous = q.entries[wi == 0 ? q.count - 1 : wi - 1];
    uint32_t previousSize = Load(previous.size);
    int64_t freeBytes;
    if (previousSize == 0) {
        freeBytes = q.ringBytes;
    } else {
        uint32_t previousOffset = Load(previous.offset);
        uint32_t ri = Load(*q.readIndex);
        if (ri >= q.count || previousSize > q.ringBytes || previousOffset >= q.ringBytes) return -2;
        uint32_t oldest = Load(q.entries[ri].offset);
        if (oldest >= q.ringBytes) return -2;
        freeBytes = int64_t(oldest) - int64_t(previousOffset) - int64_t(previousSize);
        if (oldest <= previousOffset) freeBytes += q.ringBytes;
    }
    Store(*q.lastFree, uint32_t(int32_t(freeBytes)));
    if (size > freeBytes) {
        CountDrop(q, size);
        return PKTQ_NO_ROOM;
    }
    uint32_t start = Load(*q.writeOffset);
    if (start >= q.ringBytes) return -2;
    uint32_t toEnd = q.ringBytes - start;
    uint32_t next;
    if (toEnd <= uint32_t(size)) {
        // Up to the ring's end, the rest from its start; a packet that ends exactly at the
        // end leaves the write offset at 0.
        MEM_Copy(q.ring + start, data, toEnd);
        MEM_Copy(q.ring, data + toEnd, uint32_t(size) - toEnd);
        next = uint32_t(size) - toEnd;
    } else {
        MEM_Copy(q.ring + start, data, uint32_t(size));
        next = start + uint32_t(size);
    }
    Store(*q.writeOffset, next);
    Store(*q.writeIndex, (wi + 1) % q.count);
    Store(entry.offset, start);
    Store(entry.size, uint32_t(size));
    return PKTQ_WRITTEN;
}

void CopyOut(const QueueView& q, uint8_t* destination, uint32_t offset, uint32_t size)
{
    uint32_t toEnd = q.ringBytes - offset;
    if (size > toEnd) {
        MEM_Copy(destination, q.ring + offset, toEnd);
        MEM_Copy(destination + toEnd, q.ring, size - toEnd);
    } else {
        MEM_Copy(destination, q.ring + offset, size);
    }
}

void Consume(const QueueView& q, uint32_t ri)
{
    Store(*q.readIndex, (ri + 1) % q.count);
    Store(q.entries[ri].size, 0);
}

void ResetWords(const QueueView& q)
{
    Store(*q.lastFree, q.ringBytes);
    Store(*q.dropped, 0);
    Store(*q.droppedBytes, 0);
    Store(*q.writeOffset, 0);
    Store(*q.readIndex, 0);
    Store(*q.writeIndex, 0);
}

void ClearEntries(const QueueView& q)
{
    for (uint32_t i = 0; i < q.count; ++i) {
        Store(q.entries[i].offset, 0);
        Store(q.entries[i].size, 0);
    }
}

}  // namespace

int32_t PKTQ_Init(PacketQueue* queue, int32_t ringBytes, int32_t entryCount)
{
    if (!queue) return -1;
    PKTQ_Free(queue);
    if (ringBytes <= 0) return -1;
    if (entryCount < 64) entryCount = 64;
    if (entryCount > 4096) entryCount = 4096;
    queue->entries = static_cast<PacketEntry*>(std::calloc(size_t(entryCount), sizeof(PacketEntry)));
    queue->ringAllocation = std::calloc(size_t(ringBytes), 1);
    if (!queue->entries || !queue->ringAllocation) {
        PKTQ_Free(queue);
        return -1;
    }
    queue->ring = static_cast<uint8_t*>(queue->ringAllocation);
    queue->count = entryCount;
    queue->ringBytes = ringBytes;
    PKTQ_Reset(queue);
    return 0;
}

int32_t PKTQ_Free(PacketQueue* queue)
{
    if (!queue) return -1;
    std::free(queue->entries);
    std::free(queue->ringAllocation);
    queue->entries = nullptr;
    queue->ringAllocation = nullptr;
    queue->ring = nullptr;
    return 0;
}

int32_t PKTQ_Reset(PacketQueue* queue)
{
    if (!queue) return -1;
    QueueView q = ViewOf(queue);
    ResetWords(q);
    if (!queue->ring) return -2;
    if (!queue->entries) return -3;
    ClearEntries(q);
    return 0;
}

int32_t PKTQ_PeekSize(PacketQueue* queue)
{
    if (!queue) return -1;
    if (!queue->entries || !queue->ring) return 0;
    uint32_t ri = Load(*Word(&queue->readIndex));
    return int32_t(Load(queue->entries[ri].size));
}

int32_t PKTQ_Write(PacketQueue* queue, const void* data, int32_t size)
{
    if (!queue || !queue->entries || !queue->ring || !data || size <= 0) return -1;
    return WritePacket(ViewOf(queue), static_cast<const uint8_t*>(data), size);
}

int32_t PKTQ_Read(PacketQueue* queue, void* destination, int32_t* room, int32_t single, int32_t consume)
{
    if (!queue || !queue->entries || !queue->ring) {
        if (room) *room = 0;
        return -1;
    }
    if (!destination || !room) {
        if (room) *room = 0;
        return 0;
    }
    if (!consume) single = 1;
    QueueView q = ViewOf(queue);
    uint8_t* out = static_cast<uint8_t*>(destination);
    int64_t left = *room < 0 ? 0 : *room;
    int32_t total = 0;
    int32_t reported = -1;
    int32_t result = 0;
    uint32_t ri = Load(*q.readIndex);
    for (;;) {
        uint32_t size = Load(q.entries[ri].size);
        if (size == 0) break;
        if (size > left) {
            result = PKTQ_OVERSIZE;
            if (single) reported = int32_t(size);
        } else {
            CopyOut(q, out + total, Load(q.entries[ri].offset), size);
            total += int32_t(size);
            left -= size;
        }
        if (consume) {
            Consume(q, ri);
            ri = (ri + 1) % q.count;
        }
        if (single || left == 0) break;
    }
    *room = reported >= 0 ? reported : total;
    return result;
}

int32_t PKTQ_ResetShared(SharedPacketQueue* header, uint32_t blockBytes)
{
    if (!header || blockBytes < sizeof(SharedPacketQueue)) return -1;
    QueueView words{nullptr, nullptr, 0, Load(header->ringBytes),
                    &header->readIndex, &header->writeIndex, &header->writeOffset,
                    &header->lastFree, &header->dropped, &header->droppedBytes};
    ResetWords(words);
    if (Load(header->ringOffset) == 0) return -2;
    if (Load(header->entryTableOffset) == 0) return -3;
    QueueView q;
    if (!SharedView(header, blockBytes, &q)) return -4;
    ClearEntries(q);
    return 0;
}

int32_t PKTQ_WriteShared(SharedPacketQueue* header, const void* data, int32_t size, uint32_t blockBytes)
{
    if (!header || !data || size <= 0) return -1;
    QueueView q;
    if (!SharedView(header, blockBytes, &q)) return -2;
    return WritePacket(q, static_cast<const uint8_t*>(data), size);
}

int32_t PKTQ_ReadShared(SharedPacketQueue* header, void* destination, int32_t* room, uint32_t blockBytes)
{
    if (!header) {
        if (room) *room = 0;
        return -1;
    }
    if (!destination || !room) {
        if (room) *room = 0;
        return 0;
    }
    QueueView q;
    if (!SharedView(header, blockBytes, &q)) {
        *room = 0;
        return -2;
    }
    uint32_t ri = Load(*q.readIndex);
    if (ri >= q.count) {
        *room = 0;
        return -2;
    }
    uint32_t size = Load(q.entries[ri].size);
    if (size == 0) {
        *room = 0;
        return 0;
    }
    uint32_t offset = Load(q.entries[ri].offset);
    if (size > q.ringBytes || offset >= q.ringBytes) {
        // A broken entry would stop the queue for good: drop it and go on with the next.
        Consume(q, ri);
        *room = 0;
        return -2;
    }
    if (*room < 0 || size > uint32_t(*room)) return PKTQ_OVERSIZE;
    CopyOut(q, static_cast<uint8_t*>(destination), offset, size);
    Consume(q, ri);
    *room = int32_t(size);
    return 0;
}
