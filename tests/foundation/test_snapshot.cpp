// Two- and three-slot snapshot buffers: the publication orders, every interleaving of the
// three-slot steps, and two-thread runs in which no torn record may ever be seen.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/platform.h"
#include "foundation/snapshot.h"

namespace {

// These tests drive snapshot buffers that hand whole records from one writer to one reader without
// either waiting for the other. A writer begins, fills the slot it is given and ends, which
// publishes the record; a read moves on to a newer published slot or stays on its present one. The
// first tests fix the order in which unread records survive, one walks through step orders in a
// single thread, and the last ones race two real threads. Slot 0 counts as published from the
// start, so tests put a first record there before reading.
int32_t SlotOf(const uint8_t* slots, int32_t slotBytes, const void* p)
{
    return int32_t((static_cast<const uint8_t*>(p) - slots) / slotBytes);
}

// Loads the mask atomically, as bit n tells whether slot n holds a published record.
uint32_t Filled3(SnapshotBuffer3& b)
{
    return std::atomic_ref<uint32_t>(b.filledMask).load();
}

TEST(Snapshot, AllocRoundsAndAligns)
{
    SnapshotBuffer2 two{};
    // Slot sizes round up to a multiple of 16: 848 is 53 * 16 and stays, while 520 becomes 528 and
    // 1 becomes 16.
    ASSERT_EQ(0, SNAP_AllocDouble(&two, 848));
    EXPECT_EQ(848, two.slotBytes);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(two.slots) % 16);
    EXPECT_EQ(1, two.filled[0]);
    EXPECT_EQ(0, two.filled[1]);
    EXPECT_EQ(1, two.writer);
    EXPECT_EQ(0, two.reader);
    ASSERT_EQ(0, SNAP_AllocDouble(&two, 520));  // frees the first block
    EXPECT_EQ(528, two.slotBytes);
    // A refused size still gives up the earlier block, so the buffer ends empty and both reading
    // and beginning a write return null.
    EXPECT_EQ(-1, SNAP_AllocDouble(&two, 0));
    EXPECT_EQ(nullptr, two.slots);
    EXPECT_EQ(nullptr, SNAP_GetLatest(&two));
    EXPECT_EQ(nullptr, SNAP_BeginWriteDouble(&two));
    EXPECT_EQ(-1, SNAP_AllocDouble(nullptr, 16));
    SNAP_FreeDouble(&two);

    SnapshotBuffer3 three{};
    ASSERT_EQ(0, SNAP_AllocTriple(&three, 1));
    EXPECT_EQ(16, three.slotBytes);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(three.slots) % 16);
    EXPECT_EQ(1u, three.filledMask);
    EXPECT_EQ(1, three.writer);
    EXPECT_EQ(0, three.reader);
    // Rounding this size up to a multiple of 16 would pass the int32_t range, so it must be
    // refused before the sum is used.
    EXPECT_EQ(-1, SNAP_AllocTriple(&three, 0x7FFFFFFF));
    EXPECT_EQ(nullptr, SNAP_ReadTriple(&three));
    EXPECT_EQ(nullptr, SNAP_BeginWriteTriple(&three));
    SNAP_FreeTriple(&three);
}

TEST(Snapshot, DoubleKeepsTheFirstOfTwoUnreadPublications)
{
    SnapshotBuffer2 b{};
    ASSERT_EQ(0, SNAP_AllocDouble(&b, 4));
    std::memcpy(b.slots, "r0", 3);
    EXPECT_STREQ("r0", static_cast<char*>(SNAP_GetLatest(&b)));
    void* first = SNAP_BeginWriteDouble(&b);
    ASSERT_NE(nullptr, first);
    std::memcpy(first, "r1", 3);
    SNAP_EndWriteDouble(&b);
    // The reader still holds slot 0 and slot 1 holds the unread r1, so there is no slot left to
    // write into.
    EXPECT_EQ(nullptr, SNAP_BeginWriteDouble(&b)) << "second publication is skipped";
    SNAP_EndWriteDouble(&b);  // ending a skipped publication changes nothing
    EXPECT_STREQ("r1", static_cast<char*>(SNAP_GetLatest(&b)));
    EXPECT_STREQ("r1", static_cast<char*>(SNAP_GetLatest(&b))) << "stays on its slot";
    void* next = SNAP_BeginWriteDouble(&b);
    // Reading r1 moved the reader to slot 1, which frees slot 0 for the writer.
    EXPECT_EQ(b.slots, next) << "goes into the slot the reader left";
    SNAP_FreeDouble(&b);
}

TEST(Snapshot, TripleReplacesTheMiddleOfThreeUnreadPublications)
{
    SnapshotBuffer3 b{};
    ASSERT_EQ(0, SNAP_AllocTriple(&b, 4));
    std::memcpy(b.slots, "r0", 3);
    for (const char* r : {"r1", "r2", "r3"}) {
        // With the reader on slot 0, r1 goes to slot 1 and r2 to slot 2. r1 is kept as the next
        // record to read, so r3 has to overwrite r2.
        void* slot = SNAP_BeginWriteTriple(&b);
        ASSERT_NE(nullptr, slot);
        std::memcpy(slot, r, 3);
        SNAP_EndWriteTriple(&b);
    }
    EXPECT_STREQ("r1", static_cast<char*>(SNAP_ReadTriple(&b)));
    EXPECT_STREQ("r3", static_cast<char*>(SNAP_ReadTriple(&b)));
    EXPECT_STREQ("r3", static_cast<char*>(SNAP_ReadTriple(&b)));
    SNAP_FreeTriple(&b);
}

// Every interleaving of 4 publications (begin and end each a step) and 3 reads. The reader
// must never be on the slot being written, the writer never choose the reader's slot, and
// the records read must come in publication order, each one whole.
TEST(Snapshot, TripleEveryInterleavingOfFourPublicationsAndThreeReads)
{
    const int kWriterSteps = 8, kReaderSteps = 3, kSteps = kWriterSteps + kReaderSteps;
    int interleavings = 0;
    // Each set bit is a step at which the reader acts; the clear bits are writer steps. Only masks
    // with three bits set count, which gives 11 over 3 = 165 orders. Mask 7, for example, puts all
    // three reads before the first publication.
    for (uint32_t readers = 0; readers < (1u << kSteps); ++readers) {
        if (__builtin_popcount(readers) != kReaderSteps) continue;
        ++interleavings;
        SnapshotBuffer3 b{};
        ASSERT_EQ(0, SNAP_AllocTriple(&b, 16));
        int32_t* slot0 = reinterpret_cast<int32_t*>(b.slots);
        slot0[0] = slot0[1] = 0;
        // -1 stands for no write in progress and can't equal a slot index, so reads between
        // publications pass the check below.
        int32_t published = 0, writing = -1, lastRead = 0;
        int32_t* current = nullptr;
        for (int step = 0, w = 0; step < kSteps; ++step) {
            if (readers & (1u << step)) {
                int32_t* r = static_cast<int32_t*>(SNAP_ReadTriple(&b));
                int32_t slot = SlotOf(b.slots, b.slotBytes, r);
                ASSERT_NE(writing, slot) << "reader entered the slot being written, case " << readers;
                ASSERT_EQ(r[0], r[1]) << "torn record";
                ASSERT_GE(r[0], lastRead) << "an older record after a newer one";
                lastRead = r[0];
            } else if ((w++ & 1) == 0) {
                // Even writer steps begin a publication and odd ones end it, so a read can fall
                // between the two.
                current = static_cast<int32_t*>(SNAP_BeginWriteTriple(&b));
                writing = SlotOf(b.slots, b.slotBytes, current);
                ASSERT_NE(b.reader, writing) << "writer chose the reader's slot, case " << readers;
                // The slot must lose its filled bit before it is written, or the reader could move
                // onto a half-written record.
                ASSERT_FALSE(Filled3(b) & (1u << writing));
                current[0] = ++published;
                current[1] = -1;  // half written until the end step
            } else {
                current[1] = current[0];
                SNAP_EndWriteTriple(&b);
                writing = -1;
            }
        }
        // Once the writer is done, reads reach the newest record within two steps.
        SNAP_ReadTriple(&b);
        // One read may only reach the record kept as next, as with r1 before r3 above; the second
        // reaches the newest.
        int32_t* last = static_cast<int32_t*>(SNAP_ReadTriple(&b));
        EXPECT_EQ(published, last[0]) << "case " << readers;
        SNAP_FreeTriple(&b);
    }
    EXPECT_EQ(165, interleavings);
}

// A record whose words all derive from its sequence number: a torn read shows as a mismatch.
const int kWords = 64;

// The product wraps modulo 2^32. As the multiplier is odd, two different sequence numbers give
// different values in every word, so even one foreign word shows up.
void FillRecord(uint32_t* r, uint32_t sequence)
{
    r[0] = sequence;
    for (int i = 1; i < kWords; ++i) r[i] = sequence * 2654435761u + uint32_t(i);
}

bool RecordWhole(const uint32_t* r)
{
    for (int i = 1; i < kWords; ++i) {
        if (r[i] != r[0] * 2654435761u + uint32_t(i)) return false;
    }
    return true;
}

// Shared by the two threads of a run. Only done is atomic: the writer alone changes the two
// counters, and the test reads published after the join.
template <typename Buffer>
struct StressRun {
    Buffer buffer{};
    std::atomic<int32_t> done{0};
    uint32_t published = 0;
    int64_t skipped = 0;
};

// The writer publishes as fast as it can until the reader has seen enough: at least kReads
// reads and, however the two threads are scheduled on a loaded machine, kChanges new records.
const uint32_t kReads = 200000;
const uint32_t kChanges = 100;
// Bounds the loop should the writer hardly ever get to run; the tests still demand at least one
// change afterwards.
const uint64_t kMaxReads = 4000000000ull;

void StressWriterDouble(void* p)
{
    auto* run = static_cast<StressRun<SnapshotBuffer2>*>(p);
    while (!run->done.load(std::memory_order_acquire)) {
        void* slot = SNAP_BeginWriteDouble(&run->buffer);
        // No slot means the last record is still unread. Going round again checks done each time,
        // so the writer also stops when the reader has quit. Skipped tries use up no sequence
        // number.
        if (!slot) {
            ++run->skipped;
            continue;
        }
        FillRecord(static_cast<uint32_t*>(slot), ++run->published);
        SNAP_EndWriteDouble(&run->buffer);
    }
}

void StressWriterTriple(void* p)
{
    auto* run = static_cast<StressRun<SnapshotBuffer3>*>(p);
    while (!run->done.load(std::memory_order_acquire)) {
        // There is no skip branch here: with three slots, one is left besides the reader's and the
        // one kept as next.
        void* slot = SNAP_BeginWriteTriple(&run->buffer);
        FillRecord(static_cast<uint32_t*>(slot), ++run->published);
        SNAP_EndWriteTriple(&run->buffer);
    }
}

TEST(Snapshot, DoubleTwoThreadsNeverShowATornRecord)
{
    StressRun<SnapshotBuffer2> run;
    ASSERT_EQ(0, SNAP_AllocDouble(&run.buffer, kWords * 4));
    // Record 0 must be in place before the writer starts, since the first read may come before the
    // first publication.
    FillRecord(reinterpret_cast<uint32_t*>(run.buffer.slots), 0);
    PlatThread* writer = nullptr;
    ASSERT_EQ(0, PLAT_ThreadStart(&writer, StressWriterDouble, &run, PLAT_PRIORITY_NORMAL));
    uint32_t last = 0, changes = 0;
    for (uint64_t i = 0; i < kMaxReads && (i < kReads || changes < kChanges); ++i) {
        const uint32_t* r = static_cast<const uint32_t*>(SNAP_GetLatest(&run.buffer));
        ASSERT_TRUE(RecordWhole(r)) << "read " << i;
        ASSERT_GE(r[0], last);
        if (r[0] != last) ++changes;
        last = r[0];
    }
    run.done.store(1, std::memory_order_release);
    ASSERT_EQ(0, PLAT_ThreadJoin(&writer, PLAT_WAIT_FOREVER));
    EXPECT_GT(changes, 0u);
    // The reader may be one record behind, because the last publication can still be unread when
    // the loop ends.
    EXPECT_LE(last, run.published);
    SNAP_FreeDouble(&run.buffer);
}

TEST(Snapshot, TripleTwoThreadsNeverShowATornRecord)
{
    StressRun<SnapshotBuffer3> run;
    ASSERT_EQ(0, SNAP_AllocTriple(&run.buffer, kWords * 4));
    FillRecord(reinterpret_cast<uint32_t*>(run.buffer.slots), 0);
    PlatThread* writer = nullptr;
    ASSERT_EQ(0, PLAT_ThreadStart(&writer, StressWriterTriple, &run, PLAT_PRIORITY_NORMAL));
    uint32_t last = 0, changes = 0;
    for (uint64_t i = 0; i < kMaxReads && (i < kReads || changes < kChanges); ++i) {
        const uint32_t* r = static_cast<const uint32_t*>(SNAP_ReadTriple(&run.buffer));
        ASSERT_TRUE(RecordWhole(r)) << "read " << i;
        ASSERT_GE(r[0], last);
        if (r[0] != last) ++changes;
        last = r[0];
    }
    run.done.store(1, std::memory_order_release);
    ASSERT_EQ(0, PLAT_ThreadJoin(&writer, PLAT_WAIT_FOREVER));
    EXPECT_GT(changes, 0u);
    // After the writer stopped, two reads reach its last record.
    SNAP_ReadTriple(&run.buffer);
    // The join makes published readable without a race, and no later write can replace the record
    // compared here.
    EXPECT_EQ(run.published, static_cast<const uint32_t*>(SNAP_ReadTriple(&run.buffer))[0]);
    SNAP_FreeTriple(&run.buffer);
}

}  // namespace
