// Single-producer single-consumer FIFO of fixed-size records (commands to worker threads,
// handed-over pointers). Empty when readIndex = writeIndex; one slot always stays empty,
// so at most count - 1 records are held.
#pragma once
#include <cstdint>

struct RecordQueue {
    void* data;             // count x recordSize bytes
    int32_t count;
    int32_t recordSize;
    int32_t freeAfterPost;  // free slots left by the last post (statistics)
    int32_t readIndex;      // consumer's; shared words are only touched atomically
    int32_t writeIndex;     // producer's
    int32_t dropped;
};

// Frees previous data, allocates count x recordSize zeroed bytes, clears indexes and
// counters. 0 ok; -1 no queue, a size or count below 1, or no memory.
int32_t RECQ_Init(RecordQueue* queue, int32_t recordSize, int32_t count);
void RECQ_Free(RecordQueue* queue);
// Producer. 0 posted; -1 full (fewer than 2 free slots; dropped + 1); -2 no queue, no
// storage or no record.
int32_t RECQ_Post(RecordQueue* queue, const void* record);
// Consumer: copies the oldest record out and removes it. 0 taken; 1 empty; -2 no queue,
// no storage or no destination.
int32_t RECQ_Take(RecordQueue* queue, void* record);
