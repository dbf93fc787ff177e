// Lock-free hand-off of whole records from one writer thread to one reader thread.
//
// Two slots: the writer skips a publication while the reader holds one slot and the other
// still holds a record the reader has not taken. Three slots: the writer never waits; while
// the reader holds one slot and another holds an unread record, a new record replaces that
// unread one. The reader always works on a complete record, which stays untouched until its
// next read step.
//
// A new buffer starts with slot 0 marked filled and held by the reader: the owner writes
// slot 0 (through `slots`) before the reader first looks.
#pragma once
#include <cstdint>

struct SnapshotBuffer2 {
    void* allocation;   // the block as allocated
    uint8_t* slots;     // allocation rounded up to 16 bytes; slot i at slots + i * slotBytes
    int32_t filled[2];  // 1 = published or held by the reader; only touched atomically
    int32_t writer;     // slot the writer used last (writer thread only)
    int32_t reader;     // slot the reader holds (reader thread only)
    int32_t slotBytes;  // record size rounded up to a multiple of 16
};

struct SnapshotBuffer3 {
    void* allocation;
    uint8_t* slots;
    // Bit i set = slot i published or held by the reader. One word, so that the writer's
    // "replace the unread record" step and the reader's move to the next slot are each a
    // single compare-and-swap and can never cross.
    uint32_t filledMask;
    int32_t writer;
    int32_t reader;
    int32_t slotBytes;
};

// Free any previous allocation, set the start state and allocate the slots, 16-byte aligned.
// 0 ok; -1 no buffer, a size below 1 or too large, or no memory (slots is then null).
int32_t SNAP_AllocDouble(SnapshotBuffer2* buffer, int32_t recordBytes);
int32_t SNAP_AllocTriple(SnapshotBuffer3* buffer, int32_t recordBytes);
void SNAP_FreeDouble(SnapshotBuffer2* buffer);
void SNAP_FreeTriple(SnapshotBuffer3* buffer);

// Writer: the slot to fill, or null when this publication is skipped (two slots, both
// taken) or there are no slots. After filling it, SNAP_EndWrite* publishes it.
void* SNAP_BeginWriteDouble(SnapshotBuffer2* buffer);
void SNAP_EndWriteDouble(SnapshotBuffer2* buffer);
void* SNAP_BeginWriteTriple(SnapshotBuffer3* buffer);
void SNAP_EndWriteTriple(SnapshotBuffer3* buffer);

// Reader: moves to the newer record when the other slot (two slots) or the next slot
// (three slots) is published, releasing the slot it leaves, and returns the slot to use
// until the next call; null when there are no slots. With two records pending in three
// slots, the older comes first and the newer at the following read.
void* SNAP_GetLatest(SnapshotBuffer2* buffer);
void* SNAP_ReadTriple(SnapshotBuffer3* buffer);
