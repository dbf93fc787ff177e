// The record queue and the record list with its merge sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/platform.h"
#include "foundation/record_list.h"
#include "foundation/record_queue.h"

namespace {

// The queue and the list are checked through their return codes and their public fields. The queue
// is first filled, wrapped and set up again on one thread, then run with one posting and one
// taking thread, where full means a counted drop and not a wait. The list is checked for how its
// storage grows, then its sort is compared with std::stable_sort and run on reversed input. Its
// comparers return 1 when the first record belongs after the second and 0 otherwise, ties
// included. Both containers need their Init before use and their Free afterwards.
TEST(RecordQueue, EightSlotsHoldSevenRecords)
{
    RecordQueue q{};
    ASSERT_EQ(0, RECQ_Init(&q, 12, 8));
    char record[12] = "record";
    for (int i = 0; i < 7; ++i) {
        // The digit follows the six letters, so the records read "record0" to "record6" and their
        // order can be checked when they are taken.
        record[6] = char('0' + i);
        EXPECT_EQ(0, RECQ_Post(&q, record)) << i;
    }
    EXPECT_EQ(1, q.freeAfterPost);
    // A post to a full queue is refused and counted in dropped; the loop below shows that the
    // seven stored records are untouched.
    EXPECT_EQ(-1, RECQ_Post(&q, record));
    EXPECT_EQ(1, q.dropped);
    char out[12];
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(0, RECQ_Take(&q, out));
        EXPECT_EQ(char('0' + i), out[6]);
    }
    // Empty is reported as 1, apart from the negative codes for real errors.
    EXPECT_EQ(1, RECQ_Take(&q, out));
    // Across the wrap: post 5, take 5, post 7 again.
    for (int round = 0; round < 3; ++round) {
        // The three rounds pass 15 records through eight slots and end empty, so all seven places
        // must be free again afterwards.
        for (int i = 0; i < 5; ++i) ASSERT_EQ(0, RECQ_Post(&q, record));
        for (int i = 0; i < 5; ++i) ASSERT_EQ(0, RECQ_Take(&q, out));
    }
    for (int i = 0; i < 7; ++i) EXPECT_EQ(0, RECQ_Post(&q, record));
    EXPECT_EQ(-1, RECQ_Post(&q, record));
    EXPECT_EQ(2, q.dropped);
    // Set-up again frees the old data and starts over.
    ASSERT_EQ(0, RECQ_Init(&q, 4, 2));
    EXPECT_EQ(0, q.dropped);
    // "abc" with its terminator is exactly the record size of 4 bytes.
    EXPECT_EQ(0, RECQ_Post(&q, "abc"));
    EXPECT_EQ(-1, RECQ_Post(&q, "abc")) << "two slots hold one record";
    // A refused set-up leaves the queue without storage, and posting or taking then gives -2, not
    // the codes for full or empty.
    EXPECT_EQ(-1, RECQ_Init(&q, 0, 8));
    EXPECT_EQ(nullptr, q.data);
    EXPECT_EQ(-2, RECQ_Post(&q, "abc"));
    EXPECT_EQ(-2, RECQ_Take(&q, out));
    // 0x10000 times 0x10000 is 2 to the power 32, which would wrap to 0 in 32-bit arithmetic.
    EXPECT_EQ(-1, RECQ_Init(&q, 0x10000, 0x10000)) << "too large";
    EXPECT_EQ(-1, RECQ_Init(nullptr, 4, 4));
    RECQ_Free(&q);
}

// The check and the filler both follow from the sequence number, so a record mixed from two posts
// gives itself away.
struct Command {
    uint32_t sequence;
    uint32_t check;
    uint8_t filler[40];
};

struct RecqRun {
    RecordQueue queue{};
    std::atomic<int32_t> done{0};
    // Plain, because only the producer writes it and the test reads it after the join.
    uint32_t posted = 0;
};

const uint32_t kCommands = 200000;

// A post refused by a full queue is not tried again; its sequence number is simply missing on the
// other side.
void PostCommands(void* p)
{
    auto* run = static_cast<RecqRun*>(p);
    for (uint32_t s = 1; s <= kCommands; ++s) {
        Command c{};
        c.sequence = s;
        // Unsigned multiplication wraps, and the consumer repeats the same sum to compare.
        c.check = s * 2654435761u;
        std::memset(c.filler, int(s & 0xFF), sizeof c.filler);
        if (RECQ_Post(&run->queue, &c) == 0) ++run->posted;
    }
    // Stored after the last post, with release order, so a consumer that sees 1 also sees the
    // records posted before it.
    run->done.store(1, std::memory_order_release);
}

TEST(RecordQueue, TwoThreadsKeepOrderAndCountEveryRecord)
{
    RecqRun run;
    ASSERT_EQ(0, RECQ_Init(&run.queue, int32_t(sizeof(Command)), 64));
    PlatThread* producer = nullptr;
    ASSERT_EQ(0, PLAT_ThreadStart(&producer, PostCommands, &run, PLAT_PRIORITY_NORMAL));
    uint32_t taken = 0, last = 0;
    bool whole = true, ordered = true;
    for (;;) {
        // Must be read before the take. If it were read after an empty take, the producer could
        // post its last records and finish in between, and the loop would leave them behind.
        bool done = run.done.load(std::memory_order_acquire);
        Command c;
        int32_t rc = RECQ_Take(&run.queue, &c);
        if (rc == 1) {
            if (done) break;
            continue;
        }
        whole = whole && c.check == c.sequence * 2654435761u && c.filler[0] == uint8_t(c.sequence) &&
                c.filler[39] == uint8_t(c.sequence);
        // Greater, not one more, because drops leave gaps. Numbers start at 1, so 0 works as the
        // value before the first.
        ordered = ordered && c.sequence > last;
        last = c.sequence;
        ++taken;
    }
    ASSERT_EQ(0, PLAT_ThreadJoin(&producer, PLAT_WAIT_FOREVER));
    EXPECT_TRUE(whole);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(run.posted, taken);
    // A record is either taken or dropped, so the two must add up to all that were sent.
    EXPECT_EQ(kCommands, taken + uint32_t(run.queue.dropped));
    RECQ_Free(&run.queue);
}

TEST(RecordList, InitAddAndGrowth)
{
    RecordList list;
    // Filled with rubbish so that Init has to set the fields itself and cannot lean on zeroed
    // memory.
    std::memset(&list, 0x5A, sizeof list);
    ASSERT_EQ(1, RECLIST_Init(&list, 1700));
    EXPECT_EQ(8192, list.capacityBytes);
    EXPECT_EQ(8192, list.freeBytes);
    EXPECT_EQ(0, list.count);
    EXPECT_EQ(nullptr, list.mergeScratch);
    std::vector<uint8_t> record(1700);
    for (int i = 0; i < 4; ++i) {
        record[0] = uint8_t(i);
        uint8_t* stored = static_cast<uint8_t*>(RECLIST_Add(&list, record.data()));
        ASSERT_NE(nullptr, stored);
        // Records lie end to end without padding, and Add returns the address of the stored copy.
        EXPECT_EQ(static_cast<uint8_t*>(list.data) + i * 1700, stored);
    }
    EXPECT_EQ(8192 - 4 * 1700, list.freeBytes);
    EXPECT_EQ(8192, list.capacityBytes);
    // 1,700 bytes into 1,392 free: grows by 8,192, keeping the records.
    record[0] = 99;
    ASSERT_NE(nullptr, RECLIST_Add(&list, record.data()));
    EXPECT_EQ(16384, list.capacityBytes);
    EXPECT_EQ(16384 - 5 * 1700, list.freeBytes);
    EXPECT_EQ(5, list.count);
    EXPECT_EQ(5, list.countAfterAdd);
    EXPECT_EQ(5 * 1700, list.usedBytes);
    // The records are found through list.data again, not through the addresses returned before the
    // list grew.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(i, static_cast<uint8_t*>(list.data)[i * 1700]);
    EXPECT_EQ(99, static_cast<uint8_t*>(list.data)[4 * 1700]);
    RECLIST_Free(&list);

    ASSERT_EQ(1, RECLIST_Init(&list, 9000));
    std::vector<uint8_t> big(9000, 7);
    ASSERT_NE(nullptr, RECLIST_Add(&list, big.data()));
    // The step is a multiple of 8,192 that covers the record: 1,700 bytes give 8,192 and 9,000
    // give 16,384, here added to the first 8,192.
    EXPECT_EQ(8192 + 16384, list.capacityBytes) << "9,000 bytes grow by 16,384";
    // Clearing drops the records but keeps the storage; only Free gives it up.
    RECLIST_Clear(&list);
    EXPECT_EQ(0, list.count);
    EXPECT_EQ(list.capacityBytes, list.freeBytes);
    EXPECT_NE(nullptr, list.data);
    RECLIST_Free(&list);
    EXPECT_EQ(nullptr, list.data);
    EXPECT_EQ(nullptr, RECLIST_Add(&list, big.data())) << "no storage";
    EXPECT_EQ(0, RECLIST_Init(&list, 0));

    // A list that would pass 2 GiB cannot grow: null, and the list is unchanged.
    ASSERT_EQ(1, RECLIST_Init(&list, 0x7FFFF000));
    // The vector holds just 9,000 bytes, so Add has to refuse before it copies a record of the
    // stated size.
    EXPECT_EQ(nullptr, RECLIST_Add(&list, big.data()));
    EXPECT_EQ(8192, list.capacityBytes);
    EXPECT_EQ(0, list.count);
    RECLIST_Free(&list);
}

// Records of a given size: a key in the first byte (few values, so many ties), the input
// position in the next four, the rest derived from both.
struct SortCase {
    int32_t size;
    int32_t count;
};

// Counts its calls through the context. Equal keys give 0, which lets the sort keep them in input
// order.
int32_t CompareKeys(void* context, const void* a, const void* b)
{
    ++*static_cast<int64_t*>(context);
    return static_cast<const uint8_t*>(a)[0] > static_cast<const uint8_t*>(b)[0] ? 1 : 0;
}

void MakeRecord(uint8_t* r, int32_t size, uint8_t key, uint32_t position)
{
    r[0] = key;
    // Copied bytewise because r + 1 is not aligned for a 32-bit value.
    std::memcpy(r + 1, &position, 4);
    for (int32_t i = 5; i < size; ++i) r[i] = uint8_t(position * 7 + uint32_t(i) + key);
}

TEST(RecordList, SortMatchesStableSort)
{
    // A fixed seed, so a failure can be repeated.
    std::mt19937 random(3);
    RecordList list{};
    for (int32_t size : {7, 1700}) {
        // Every count from 0 to 40, then steps of 97: 137, 234 and so on up to 913.
        for (int32_t count = 0; count <= 1000; count += (count < 40 ? 1 : 97)) {
            ASSERT_EQ(1, RECLIST_Init(&list, size));
            std::vector<std::vector<uint8_t>> expected;
            std::vector<uint8_t> r(static_cast<size_t>(size));
            for (int32_t i = 0; i < count; ++i) {
                MakeRecord(r.data(), size, uint8_t(random() % 5), uint32_t(i));
                ASSERT_NE(nullptr, RECLIST_Add(&list, r.data()));
                expected.push_back(r);
            }
            std::stable_sort(expected.begin(), expected.end(),
                             [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { return a[0] < b[0]; });
            int64_t comparisons = 0;
            ASSERT_EQ(1, RECLIST_Sort(&list, CompareKeys, &comparisons));
            ASSERT_EQ(count, list.count);
            for (int32_t i = 0; i < count; ++i) {
                // Whole records are compared, so two equal keys in the wrong order show up by
                // their position bytes.
                ASSERT_EQ(0, std::memcmp(expected[size_t(i)].data(), static_cast<uint8_t*>(list.data) + size_t(i) * size_t(size),
                                         size_t(size)))
                    << "size " << size << " count " << count << " record " << i;
            }
            // A merge sort: at most n log2 n comparisons.
            EXPECT_LE(comparisons, int64_t(count) * 11) << count;
            RECLIST_Free(&list);
        }
    }
}

int32_t Descending(void*, const void* a, const void* b)
{
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x < y ? 1 : 0;
}

TEST(RecordList, SortOrdersReversedAndEqualRuns)
{
    for (int32_t count : {2, 3, 5, 17, 64, 65, 300}) {
        RecordList list{};
        ASSERT_EQ(1, RECLIST_Init(&list, 4));
        // The input rises and the order wanted falls, so it starts fully reversed: 0, 1, 2 must
        // become 2, 1, 0.
        for (int32_t i = 0; i < count; ++i) RECLIST_Add(&list, &i);
        ASSERT_EQ(1, RECLIST_Sort(&list, Descending, nullptr));
        const int32_t* v = static_cast<const int32_t*>(list.data);
        for (int32_t i = 0; i < count; ++i) ASSERT_EQ(count - 1 - i, v[i]) << count;
        // The scratch area is kept for the next sort.
        if (count > 2) {
            EXPECT_NE(nullptr, list.mergeScratch);
        }
        // Sorts again with the input already in order and the scratch area left from the first
        // sort.
        ASSERT_EQ(1, RECLIST_Sort(&list, Descending, nullptr));
        for (int32_t i = 0; i < count; ++i) ASSERT_EQ(count - 1 - i, v[i]);
        RECLIST_Free(&list);
    }
    RecordList one{};
    ASSERT_EQ(1, RECLIST_Init(&one, 4));
    EXPECT_EQ(1, RECLIST_Sort(&one, Descending, nullptr)) << "0 records";
    int32_t x = 1;
    RECLIST_Add(&one, &x);
    EXPECT_EQ(1, RECLIST_Sort(&one, Descending, nullptr)) << "1 record";
    RECLIST_Free(&one);
}

}  // namespace
