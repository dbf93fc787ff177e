/*
 * Passes fixed-size records from one posting thread to one taking thread through a ring, without a
 * lock. Each side moves only its own index and reads the other's; equal indexes mean empty.
 * RECQ_Init comes first, and neither it nor RECQ_Free may run while a side is active.
 */
#include "foundation/record_queue.h"

#include <atomic>
#include <cstdlib>

#include "foundation/mem.h"

// The record is copied before the index that hands it over is stored (release); the other
// side loads that index with acquire before it touches the slot.

static inline int32_t LoadIndex(int32_t& w)
{
    return std::atomic_ref<int32_t>(w).load(std::memory_order_acquire);
}

static inline void StoreIndex(int32_t& w, int32_t v)
{
    std::atomic_ref<int32_t>(w).store(v, std::memory_order_release);
}

int32_t RECQ_Init(RecordQueue* queue, int32_t recordSize, int32_t count)
{
    if (!queue) return -1;
    // Storage from an earlier call is freed here, so a new queue must be zeroed before its first
    // RECQ_Init.
    std::free(queue->data);
    queue->data = nullptr;
    queue->count = 0;
    queue->recordSize = 0;
    queue->freeAfterPost = 0;
    queue->readIndex = 0;
    queue->writeIndex = 0;
    queue->dropped = 0;
    if (recordSize <= 0 || count <= 0 || int64_t(recordSize) * count > 0x7FFFFFFF) return -1;
    queue->data = std::calloc(size_t(count), size_t(recordSize));
    if (!queue->data) return -1;
    queue->count = count;
    queue->recordSize = recordSize;
    return 0;
}

void RECQ_Free(RecordQueue* queue)
{
    if (!queue) return;
    std::free(queue->data);
    queue->data = nullptr;
}

int32_t RECQ_Post(RecordQueue* queue, const void* record)
{
    if (!queue || !queue->data || !record) return -2;
    int32_t r = LoadIndex(queue->readIndex);
    int32_t w = queue->writeIndex;
    int32_t freeSlots = r == w ? queue->count : (r > w ? r - w : queue->count - w + r);
    // One slot stays empty, or a full ring would look empty: 8 slots hold 7 records. With r 2 and
    // w 5, 8 - 5 + 2 = 5 are free. A full queue drops the new record.
    if (freeSlots < 2) {
        std::atomic_ref<int32_t>(queue->dropped).fetch_add(1, std::memory_order_acq_rel);
        return -1;
    }
    MEM_Copy(static_cast<uint8_t*>(queue->data) + size_t(w) * size_t(queue->recordSize), record,
             uint32_t(queue->recordSize));
    std::atomic_ref<int32_t>(queue->freeAfterPost).store(freeSlots - 1, std::memory_order_release);
    StoreIndex(queue->writeIndex, (w + 1) % queue->count);
    return 0;
}

int32_t RECQ_Take(RecordQueue* queue, void* record)
{
    if (!queue || !queue->data || !record) return -2;
    // Only the taking side moves readIndex, so a plain read is enough here.
    int32_t r = queue->readIndex;
    if (r == LoadIndex(queue->writeIndex)) return 1;
    MEM_Copy(record, static_cast<const uint8_t*>(queue->data) + size_t(r) * size_t(queue->recordSize),
             uint32_t(queue->recordSize));
    StoreIndex(queue->readIndex, (r + 1) % queue->count);
    return 0;
}
