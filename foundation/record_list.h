// A growable, sortable array of fixed-size records, stored back to back in insertion order
// (record i at data + i x recordSize). Single-threaded: owners serialise access.
// An owner empties a list in place with RECLIST_Clear; it frees data and mergeScratch
// with RECLIST_Free.
#pragma once
#include <cstdint>

struct RecordList {
    void* data;
    int32_t count;
    int32_t capacityBytes;
    int32_t recordSize;
    int32_t usedBytes;
    int32_t freeBytes;
    int32_t countAfterAdd;      // count after the last add
    void* mergeScratch;         // kept from one sort to the next
    int32_t mergeScratchBytes;
};

// 1 when first must come after second; any other answer keeps their order.
typedef int32_t (*RecordCompare)(void* context, const void* first, const void* second);

// Clears the whole record (it must not hold storage), allocates 8,192 bytes.
// 1 when the storage was allocated, else 0.
int32_t RECLIST_Init(RecordList* list, int32_t recordSize);
// Appends a copy and returns its address in the list; null when the list has no storage
// or cannot grow (the list is then unchanged). Earlier addresses become invalid when it
// grows.
void* RECLIST_Add(RecordList* list, const void* record);
// Stable merge sort in place; context is handed to the comparator. 1 done (also for 0 or 1
// records); 0 when the scratch area cannot be allocated (every record is still there).
int32_t RECLIST_Sort(RecordList* list, RecordCompare compare, void* context);
// Empties the list, keeping its storage.
void RECLIST_Clear(RecordList* list);
// Frees storage and scratch and clears the record.
void RECLIST_Free(RecordList* list);
