#include "foundation/record_list.h"

#include <cstdlib>

#include "foundation/mem.h"

static const int32_t kListStep = 8192;
static const int32_t kMaxSortCount = 268435455;

int32_t RECLIST_Init(RecordList* list, int32_t recordSize)
{
    if (!list) return 0;
    MEM_Zero(list, sizeof(*list));
    if (recordSize <= 0) return 0;
    list->recordSize = recordSize;
    list->data = std::malloc(kListStep);
    if (!list->data) return 0;
    list->capacityBytes = kListStep;
    list->freeBytes = kListStep;
    return 1;
}

void* RECLIST_Add(RecordList* list, const void* record)
{
    if (!list || !list->data || !record || list->recordSize <= 0) return nullptr;
    int32_t size = list->recordSize;
    if (size > list->freeBytes) {
        int64_t capacity = int64_t(list->capacityBytes) + (size / kListStep) * int64_t(kListStep) + kListStep;
        if (capacity > 0x7FFFFFFF) return nullptr;
        void* grown = std::realloc(list->data, size_t(capacity));
        if (!grown) return nullptr;
        list->data = grown;
        list->capacityBytes = int32_t(capacity);
        list->freeBytes = list->capacityBytes - list->usedBytes;
    }
    uint8_t* copy = static_cast<uint8_t*>(list->data) + size_t(list->count) * size_t(size);
    MEM_Copy(copy, record, uint32_t(size));
    list->count += 1;
    list->usedBytes += size;
    list->freeBytes -= size;
    list->countAfterAdd = list->count;
    return copy;
}

namespace {

// Merges the sorted runs [k, k + w) and [k + w, end) in place. The output position walks
// through the left run; a left record that has to make room for a right one goes to the
// back of the scratch FIFO, and the next left record is always the FIFO's front (older)
// before the ones still in place. "Left records pending" + output position = right
// position, so the output never overtakes an unread right record.
struct Merge {
    uint8_t* records;
    uint8_t* fifo;
    int32_t size;
    RecordCompare compare;
    void* context;

    uint8_t* At(int32_t i) const { return records + size_t(i) * size_t(size); }
    uint8_t* Slot(int32_t i) const { return fifo + size_t(i) * size_t(size); }

    void Run(int32_t k, int32_t w, int32_t end)
    {
        int32_t leftEnd = k + w;
        int32_t out = k;
        int32_t right = leftEnd;
        int32_t head = 0, queued = 0;  // FIFO of displaced left records, capacity w
        auto pending = [&] { return queued + (out < leftEnd ? leftEnd - out : 0); };
        while (pending() > 0) {
            const uint8_t* left = queued ? Slot(head) : At(out);
            if (right < end && compare(context, left, At(right)) == 1) {
                // The right record goes first; whatever sits at the output moves to the FIFO.
                if (out < leftEnd) {
                    MEM_Copy(Slot((head + queued) % w), At(out), uint32_t(size));
                    ++queued;
                }
                MEM_Copy(At(out), At(right), uint32_t(size));
                ++right;
            } else if (queued) {
                if (out < leftEnd) {
                    MEM_Copy(Slot((head + queued) % w), At(out), uint32_t(size));
                    ++queued;
                }
                MEM_Copy(At(out), Slot(head), uint32_t(size));
                head = (head + 1) % w;
                --queued;
            }
            // else: the left record in place is next and stays where it is.
            ++out;
        }
    }
};

}  // namespace

int32_t RECLIST_Sort(RecordList* list, RecordCompare compare, void* context)
{
    if (!list || !compare) return 0;
    int32_t count = list->count;
    if (count <= 1 || !list->data) return 1;
    if (count > kMaxSortCount) count = kMaxSortCount;
    int32_t size = list->recordSize;
    uint8_t* records = static_cast<uint8_t*>(list->data);

    // Pairs first: swapping through a one-record scratch, which the first merge pass
    // (width 2) needs anyway.
    for (int32_t w = 1; w < count; w *= 2) {
        int64_t need = int64_t(w == 1 ? 1 : w) * size;
        if (need > list->mergeScratchBytes) {
            std::free(list->mergeScratch);
            list->mergeScratch = nullptr;
            list->mergeScratchBytes = 0;
            if (need > 0x7FFFFFFF) return 0;
            list->mergeScratch = std::malloc(size_t(need));
            if (!list->mergeScratch) return 0;
            list->mergeScratchBytes = int32_t(need);
        }
        Merge m{records, static_cast<uint8_t*>(list->mergeScratch), size, compare, context};
        if (w == 1) {
            for (int32_t i = 0; i + 1 < count; i += 2) {
                if (compare(context, m.At(i), m.At(i + 1)) == 1) {
                    MEM_Copy(m.fifo, m.At(i), uint32_t(size));
                    MEM_Copy(m.At(i), m.At(i + 1), uint32_t(size));
                    MEM_Copy(m.At(i + 1), m.fifo, uint32_t(size));
                }
            }
            continue;
        }
        for (int32_t k = 0; k + w < count; k += 2 * w) {
            int32_t end = k + 2 * w < count ? k + 2 * w : count;
            m.Run(k, w, end);
        }
    }
    return 1;
}

void RECLIST_Clear(RecordList* list)
{
    if (!list) return;
    list->count = 0;
    list->usedBytes = 0;
    list->countAfterAdd = 0;
    list->freeBytes = list->capacityBytes;
}

void RECLIST_Free(RecordList* list)
{
    if (!list) return;
    std::free(list->data);
    std::free(list->mergeScratch);
    MEM_Zero(list, sizeof(*list));
}
