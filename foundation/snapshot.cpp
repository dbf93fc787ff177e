#include "foundation/snapshot.h"

#include <atomic>
#include <cstdlib>

// Flags are shared between the two threads and go through atomic_ref: a publication is
// a release store after the record was written, the reader's look is an acquire load, and
// the reader releases the slot it leaves only after it is done with it.

template <typename T>
static inline std::atomic_ref<T> Shared(T& word)
{
    return std::atomic_ref<T>(word);
}

static int32_t AllocSlots(void** allocation, uint8_t** slots, int32_t* slotBytes, int32_t recordBytes,
                          int32_t slotCount)
{
    std::free(*allocation);
    *allocation = nullptr;
    *slots = nullptr;
    *slotBytes = 0;
    if (recordBytes <= 0 || recordBytes > 0x7FFFFFF0) return -1;
    int32_t bytes = (recordBytes + 15) & ~15;
    void* block = std::malloc(size_t(bytes) * size_t(slotCount) + 16);
    if (!block) return -1;
    *allocation = block;
    *slots = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15));
    *slotBytes = bytes;
    return 0;
}

int32_t SNAP_AllocDouble(SnapshotBuffer2* buffer, int32_t recordBytes)
{
    if (!buffer) return -1;
    buffer->filled[0] = 1;
    buffer->filled[1] = 0;
    buffer->writer = 1;
    buffer->reader = 0;
    return AllocSlots(&buffer->allocation, &buffer->slots, &buffer->slotBytes, recordBytes, 2);
}

int32_t SNAP_AllocTriple(SnapshotBuffer3* buffer, int32_t recordBytes)
{
    if (!buffer) return -1;
    buffer->filledMask = 1;
    buffer->writer = 1;
    buffer->reader = 0;
    return AllocSlots(&buffer->allocation, &buffer->slots, &buffer->slotBytes, recordBytes, 3);
}

void SNAP_FreeDouble(SnapshotBuffer2* buffer)
{
    if (!buffer) return;
    std::free(buffer->allocation);
    buffer->allocation = nullptr;
    buffer->slots = nullptr;
}

void SNAP_FreeTriple(SnapshotBuffer3* buffer)
{
    if (!buffer) return;
    std::free(buffer->allocation);
    buffer->allocation = nullptr;
    buffer->slots = nullptr;
}

void* SNAP_BeginWriteDouble(SnapshotBuffer2* buffer)
{
    if (!buffer || !buffer->slots) return nullptr;
    int32_t w = buffer->writer;
    int32_t o = 1 - w;
    int32_t use;
    if (Shared(buffer->filled[w]).load(std::memory_order_acquire) == 0) use = w;
    else if (Shared(buffer->filled[o]).load(std::memory_order_acquire) == 0) use = o;
    else return nullptr;  // the reader holds one slot, the other is still unread
    buffer->writer = use;
    return buffer->slots + size_t(use) * size_t(buffer->slotBytes);
}

void SNAP_EndWriteDouble(SnapshotBuffer2* buffer)
{
    if (!buffer || !buffer->slots) return;
    Shared(buffer->filled[buffer->writer]).store(1, std::memory_order_release);
}

void* SNAP_GetLatest(SnapshotBuffer2* buffer)
{
    if (!buffer || !buffer->slots) return nullptr;
    int32_t r = buffer->reader;
    int32_t o = 1 - r;
    if (Shared(buffer->filled[o]).load(std::memory_order_acquire) == 1) {
        Shared(buffer->filled[r]).store(0, std::memory_order_release);
        buffer->reader = r = o;
    }
    return buffer->slots + size_t(r) * size_t(buffer->slotBytes);
}

void* SNAP_BeginWriteTriple(SnapshotBuffer3* buffer)
{
    if (!buffer || !buffer->slots) return nullptr;
    auto mask = Shared(buffer->filledMask);
    int32_t w = buffer->writer;
    int32_t n = (w + 1) % 3;
    int32_t use;
    uint32_t state = mask.load(std::memory_order_acquire);
    for (;;) {
        if (!(state & (1u << w))) {
            use = w;
            break;
        }
        if (!(state & (1u << n))) {
            use = n;
            break;
        }
        // The next slot is the reader's and w holds the newest unread record: take it back.
        // The swap fails when the reader has moved on meanwhile (onto w, or off n); then the
        // choice is made again from the new state.
        if (mask.compare_exchange_weak(state, state & ~(1u << w), std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
            use = w;
            break;
        }
    }
    buffer->writer = use;
    return buffer->slots + size_t(use) * size_t(buffer->slotBytes);
}

void SNAP_EndWriteTriple(SnapshotBuffer3* buffer)
{
    if (!buffer || !buffer->slots) return;
    Shared(buffer->filledMask).fetch_or(1u << buffer->writer, std::memory_order_release);
}

void* SNAP_ReadTriple(SnapshotBuffer3* buffer)
{
    if (!buffer || !buffer->slots) return nullptr;
    auto mask = Shared(buffer->filledMask);
    int32_t r = buffer->reader;
    int32_t n = (r + 1) % 3;
    uint32_t state = mask.load(std::memory_order_acquire);
    while (state & (1u << n)) {
        if (mask.compare_exchange_weak(state, state & ~(1u << r), std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
            buffer->reader = r = n;
            break;
        }
    }
    return buffer->slots + size_t(r) * size_t(buffer->slotBytes);
}
