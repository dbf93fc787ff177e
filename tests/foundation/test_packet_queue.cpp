// Packet queues, in-memory and shared: the edge table, the checks of a shared header
// written by someone else, and two-thread runs of sequence-numbered packets.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/packet_queue.h"
#include "foundation/platform.h"

namespace {

// Builds test data with byte i = seed + 13 * i, cut to 8 bits: Packet(3, 1) is 1, 14, 27. Packets
// with seeds 1, 2 and 3 differ at every position, so one cannot be taken for another.
std::vector<uint8_t> Packet(int32_t size, uint8_t seed)
{
    std::vector<uint8_t> p(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i) p[size_t(i)] = uint8_t(seed + i * 13);
    return p;
}

TEST(PacketQueue, InitClampsAndResets)
{
    PacketQueue q{};
    ASSERT_EQ(0, PKTQ_Init(&q, 1000, 10));
    // The entry count is held between 64 and 4096: 10 is raised here and 100000 is lowered below.
    EXPECT_EQ(64, q.count);
    EXPECT_EQ(1000, q.ringBytes);
    EXPECT_EQ(1000, q.lastFree);
    ASSERT_EQ(0, PKTQ_Init(&q, 1000, 100000));
    EXPECT_EQ(4096, q.count);
    EXPECT_EQ(-1, PKTQ_Init(&q, 0, 64));
    // A refused size leaves the queue without a ring, and the following calls show what each one
    // returns in that state.
    EXPECT_EQ(nullptr, q.ring);
    EXPECT_EQ(-2, PKTQ_Reset(&q));
    EXPECT_EQ(-1, PKTQ_Write(&q, "x", 1));
    EXPECT_EQ(-1, PKTQ_Init(nullptr, 10, 64));
    EXPECT_EQ(-1, PKTQ_PeekSize(nullptr));
    EXPECT_EQ(0, PKTQ_Free(&q));
}

// Traces byte use in a 1000-byte ring: two packets leave 200 bytes free, the third is refused, and
// after one read it fits by wrapping.
TEST(PacketQueue, ThreeWritesOfFourHundredIntoAThousandByteRing)
{
    PacketQueue q{};
    ASSERT_EQ(0, PKTQ_Init(&q, 1000, 64));
    auto a = Packet(400, 1), b = Packet(400, 2), c = Packet(400, 3);
    EXPECT_EQ(0, PKTQ_Write(&q, a.data(), 400));
    EXPECT_EQ(0, PKTQ_Write(&q, b.data(), 400));
    // A packet is stored whole or not at all. A refusal records the free space seen at that moment
    // and adds to both drop counters.
    EXPECT_EQ(PKTQ_NO_ROOM, PKTQ_Write(&q, c.data(), 400));
    EXPECT_EQ(200, q.lastFree);
    EXPECT_EQ(1, q.dropped);
    EXPECT_EQ(400, q.droppedBytes);
    EXPECT_EQ(400, PKTQ_PeekSize(&q));
    std::vector<uint8_t> out(1000);
    int32_t room = 1000;
    // room goes in as the buffer's capacity and comes out as the bytes delivered. The first flag
    // limits the read to one packet, the second removes what was read.
    EXPECT_EQ(0, PKTQ_Read(&q, out.data(), &room, 1, 1));
    EXPECT_EQ(400, room);
    EXPECT_EQ(0, std::memcmp(out.data(), a.data(), 400));
    // Wraps at the ring's end: 200 bytes at 800, 200 at 0.
    EXPECT_EQ(0, PKTQ_Write(&q, c.data(), 400));
    // 800 + 400 - 1000 = 200.
    EXPECT_EQ(200, q.writeOffset);
    room = 1000;
    EXPECT_EQ(0, PKTQ_Read(&q, out.data(), &room, 0, 1));
    // With the first flag 0, packets are joined back to back with nothing between them, so a
    // caller needs its own way to find their borders.
    EXPECT_EQ(800, room);
    EXPECT_EQ(0, std::memcmp(out.data(), b.data(), 400));
    EXPECT_EQ(0, std::memcmp(out.data() + 400, c.data(), 400));
    EXPECT_EQ(0, PKTQ_PeekSize(&q));
    // A packet may fill the ring exactly; it leaves the write offset where it began.
    PKTQ_Reset(&q);
    auto full = Packet(1000, 9);
    EXPECT_EQ(0, PKTQ_Write(&q, full.data(), 1000));
    // The offset is 0 both for the empty and for the completely full ring, so it cannot tell the
    // two apart by itself.
    EXPECT_EQ(0, q.writeOffset);
    EXPECT_EQ(PKTQ_NO_ROOM, PKTQ_Write(&q, full.data(), 1));
    room = 1000;
    EXPECT_EQ(0, PKTQ_Read(&q, out.data(), &room, 1, 1));
    EXPECT_EQ(0, std::memcmp(out.data(), full.data(), 1000));
    PKTQ_Free(&q);
}

// Only 64 * 4 = 256 of 100000 bytes are used when the entries run out, and this limit has its own
// return code. Such a refusal counts as a drop as well.
TEST(PacketQueue, FullEntryRingRefusesEvenWithBytesFree)
{
    PacketQueue q{};
    ASSERT_EQ(0, PKTQ_Init(&q, 100000, 64));
    for (int i = 0; i < 64; ++i) ASSERT_EQ(0, PKTQ_Write(&q, "abcd", 4)) << i;
    EXPECT_EQ(PKTQ_ENTRY_FULL, PKTQ_Write(&q, "efgh", 4));
    EXPECT_EQ(1, q.dropped);
    EXPECT_EQ(4, q.droppedBytes);
    EXPECT_EQ(-1, PKTQ_Write(&q, "x", 0)) << "an empty packet would read as an empty entry";
    EXPECT_EQ(-1, PKTQ_Write(&q, nullptr, 4));
    PKTQ_Free(&q);
}

TEST(PacketQueue, OversizeReads)
{
    PacketQueue q{};
    ASSERT_EQ(0, PKTQ_Init(&q, 8192, 64));
    auto p20 = Packet(20, 5);
    ASSERT_EQ(0, PKTQ_Write(&q, p20.data(), 20));
    uint8_t out[8192];
    int32_t room = 10;
    EXPECT_EQ(PKTQ_OVERSIZE, PKTQ_Read(&q, out, &room, 1, 0));
    // On an oversize result room reports the size needed, so the caller can come back with a
    // larger buffer.
    EXPECT_EQ(20, room);
    EXPECT_EQ(20, PKTQ_PeekSize(&q)) << "kept";
    // A read that does not consume takes one packet even when asked for more.
    room = 100;
    EXPECT_EQ(0, PKTQ_Read(&q, out, &room, 0, 0));
    EXPECT_EQ(20, room);
    EXPECT_EQ(20, PKTQ_PeekSize(&q));
    // A single consuming read of an oversize packet drops it.
    room = 10;
    EXPECT_EQ(PKTQ_OVERSIZE, PKTQ_Read(&q, out, &room, 1, 1));
    EXPECT_EQ(20, room);
    EXPECT_EQ(0, PKTQ_PeekSize(&q));

    auto a = Packet(100, 1), b = Packet(5000, 2), c = Packet(50, 3);
    ASSERT_EQ(0, PKTQ_Write(&q, a.data(), 100));
    ASSERT_EQ(0, PKTQ_Write(&q, b.data(), 5000));
    ASSERT_EQ(0, PKTQ_Write(&q, c.data(), 50));
    room = 4096;
    // The 5000-byte packet cannot fit into 4096 bytes, so it is dropped and the read goes on with
    // the next one. The result is 100 + 50 = 150 delivered bytes together with the oversize code:
    // a caller must not ignore the data because of it.
    EXPECT_EQ(PKTQ_OVERSIZE, PKTQ_Read(&q, out, &room, 0, 1));
    EXPECT_EQ(150, room);
    EXPECT_EQ(0, std::memcmp(out, a.data(), 100));
    EXPECT_EQ(0, std::memcmp(out + 100, c.data(), 50));
    EXPECT_EQ(0, PKTQ_PeekSize(&q)) << "queue empty";

    room = 77;
    // A null buffer or a null room pointer is not an error here: the call returns 0, and room, if
    // given, is set to 0.
    EXPECT_EQ(0, PKTQ_Read(&q, nullptr, &room, 1, 1));
    EXPECT_EQ(0, room);
    EXPECT_EQ(0, PKTQ_Read(&q, out, nullptr, 1, 1));
    room = 5;
    EXPECT_EQ(0, PKTQ_Read(&q, out, &room, 0, 1));
    EXPECT_EQ(0, room) << "empty queue";
    PKTQ_Free(&q);
}

// The fields are set by hand, without PKTQ_Init, to reach each failure separately: no ring gives
// -2, a ring without entries gives -3. The drop counter and lastFree are set even when the call
// fails.
TEST(PacketQueue, ResetCountsFirstThenChecks)
{
    PacketQueue q{};
    q.ringBytes = 500;
    q.dropped = 3;
    EXPECT_EQ(-2, PKTQ_Reset(&q));
    EXPECT_EQ(0, q.dropped);
    EXPECT_EQ(500, q.lastFree);
    uint8_t ring[16];
    // Points at a stack array, so this queue must not be handed to PKTQ_Free.
    q.ring = ring;
    EXPECT_EQ(-3, PKTQ_Reset(&q));
    EXPECT_EQ(-1, PKTQ_Reset(nullptr));
}

// A shared block: header at a non-zero offset of the block, table and ring after it.
struct SharedBlock {
    // Holds more than the block: headerAt bytes before it and 16 after it keep the value 0xCD and
    // show stray writes.
    std::vector<uint8_t> bytes;
    // Points into bytes, so resizing that vector or copying this struct would leave it pointing at
    // the wrong storage.
    SharedPacketQueue* header;
    uint32_t blockBytes;

    SharedBlock(uint32_t entries, uint32_t ringBytes, uint32_t headerAt = 24)
    {
        // Offsets count from the header, not from the start of the vector. With 64 entries and a
        // 1000-byte ring the table is at 40, the ring at 40 + 512 = 552, and the block is 1552
        // bytes long.
        uint32_t table = 40, ring = table + entries * 8;
        blockBytes = ring + ringBytes;
        bytes.assign(headerAt + blockBytes + 16, 0xCD);
        header = reinterpret_cast<SharedPacketQueue*>(bytes.data() + headerAt);
        // Clears the header alone. The entry table still holds 0xCD bytes, so PKTQ_ResetShared has
        // to run before the first packet is written.
        std::memset(header, 0, 40);
        header->entryTableOffset = table;
        header->entryCount = entries;
        header->ringOffset = ring;
        header->ringBytes = ringBytes;
    }
};

// Repeats the 400-byte sequence on a shared block. The shared read has no flags: it removes one
// packet per call, and an oversize packet stays queued with room left as it was.
TEST(PacketQueue, SharedEdgeTable)
{
    SharedBlock s(64, 1000);
    ASSERT_EQ(0, PKTQ_ResetShared(s.header, s.blockBytes));
    EXPECT_EQ(1000u, s.header->lastFree);
    auto a = Packet(400, 1), b = Packet(400, 2), c = Packet(400, 3);
    EXPECT_EQ(0, PKTQ_WriteShared(s.header, a.data(), 400, s.blockBytes));
    EXPECT_EQ(0, PKTQ_WriteShared(s.header, b.data(), 400, s.blockBytes));
    EXPECT_EQ(PKTQ_NO_ROOM, PKTQ_WriteShared(s.header, c.data(), 400, s.blockBytes));
    EXPECT_EQ(200u, s.header->lastFree);
    EXPECT_EQ(1u, s.header->dropped);
    EXPECT_EQ(400u, s.header->droppedBytes);
    uint8_t out[1000];
    int32_t room = 399;
    EXPECT_EQ(PKTQ_OVERSIZE, PKTQ_ReadShared(s.header, out, &room, s.blockBytes));
    EXPECT_EQ(399, room) << "room unchanged, packet kept";
    room = 1000;
    EXPECT_EQ(0, PKTQ_ReadShared(s.header, out, &room, s.blockBytes));
    EXPECT_EQ(400, room);
    EXPECT_EQ(0, std::memcmp(out, a.data(), 400));
    EXPECT_EQ(0, PKTQ_WriteShared(s.header, c.data(), 400, s.blockBytes));
    // The second of these packets wraps around the ring's end, so this also checks that both parts
    // are joined in order.
    for (const auto* expected : {&b, &c}) {
        room = 1000;
        EXPECT_EQ(0, PKTQ_ReadShared(s.header, out, &room, s.blockBytes));
        EXPECT_EQ(400, room);
        EXPECT_EQ(0, std::memcmp(out, expected->data(), 400));
    }
    room = 1000;
    EXPECT_EQ(0, PKTQ_ReadShared(s.header, out, &room, s.blockBytes));
    EXPECT_EQ(0, room) << "empty";
    // Nothing outside the block was touched.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(0xCD, s.bytes[size_t(i)]);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(0xCD, s.bytes[24 + s.blockBytes + i]);
}

// Breaks one thing at a time and repairs it before the next: ring offset 0 gives -2, table offset
// 0 gives -3, a block one byte too short gives -4. A null header, or a block smaller than the
// 40-byte header, gives -1.
TEST(PacketQueue, SharedResetCodes)
{
    SharedBlock s(64, 256);
    s.header->dropped = 9;
    s.header->ringOffset = 0;
    EXPECT_EQ(-2, PKTQ_ResetShared(s.header, s.blockBytes));
    EXPECT_EQ(0u, s.header->dropped) << "counters reset before the checks";
    // Restores the place the SharedBlock constructor chose, 40 + 64 * 8 = 552.
    s.header->ringOffset = 40 + 64 * 8;
    s.header->entryTableOffset = 0;
    EXPECT_EQ(-3, PKTQ_ResetShared(s.header, s.blockBytes));
    s.header->entryTableOffset = 40;
    EXPECT_EQ(-4, PKTQ_ResetShared(s.header, s.blockBytes - 1));
    EXPECT_EQ(-1, PKTQ_ResetShared(nullptr, s.blockBytes));
    EXPECT_EQ(-1, PKTQ_ResetShared(s.header, 39));
    EXPECT_EQ(0, PKTQ_ResetShared(s.header, s.blockBytes));
}

// Headers and entries as a faulty or hostile client process could leave them: every call
// must refuse without reading or writing outside the block (ASan watches the vector).
TEST(PacketQueue, SharedRefusesBrokenHeadersAndEntries)
{
    struct Breakage {
        const char* what;
        // Called on a header that was reset properly and already holds one packet, so just the
        // named field is wrong.
        void (*apply)(SharedPacketQueue* h, uint32_t blockBytes);
    } cases[] = {
        {"entry count 0", [](SharedPacketQueue* h, uint32_t) { h->entryCount = 0; }},
        {"entry table past the block", [](SharedPacketQueue* h, uint32_t) { h->entryCount = 0x20000000; }},
        {"table offset inside the header", [](SharedPacketQueue* h, uint32_t) { h->entryTableOffset = 8; }},
        {"table offset not on a word", [](SharedPacketQueue* h, uint32_t) { h->entryTableOffset += 3; }},
        {"ring past the block", [](SharedPacketQueue* h, uint32_t b) { h->ringOffset = b - 10; }},
        {"ring size past the block", [](SharedPacketQueue* h, uint32_t) { h->ringBytes = 0xFFFFFFF0u; }},
        {"ring size 0", [](SharedPacketQueue* h, uint32_t) { h->ringBytes = 0; }},
        {"ring offset wraps", [](SharedPacketQueue* h, uint32_t) { h->ringOffset = 0xFFFFFF00u; }},
        {"read index past the table", [](SharedPacketQueue* h, uint32_t) { h->readIndex = 64; }},
        {"write index past the table", [](SharedPacketQueue* h, uint32_t) { h->writeIndex = 1000; }},
        {"write offset past the ring", [](SharedPacketQueue* h, uint32_t) { h->writeOffset = 256; }},
    };
    for (const Breakage& c : cases) {
        // A new block for each case, so that one breakage cannot hide or add to another.
        SharedBlock s(64, 256);
        ASSERT_EQ(0, PKTQ_ResetShared(s.header, s.blockBytes));
        ASSERT_EQ(0, PKTQ_WriteShared(s.header, "hello", 5, s.blockBytes));
        c.apply(s.header, s.blockBytes);
        uint8_t out[512];
        int32_t room = 512;
        int32_t w = PKTQ_WriteShared(s.header, "world", 5, s.blockBytes);
        int32_t r = PKTQ_ReadShared(s.header, out, &room, s.blockBytes);
        EXPECT_TRUE(w == -2 || w == 0) << c.what << " write " << w;
        // Besides a refusal, a normal result is accepted, but then at most one five-byte packet
        // may come out, since both "hello" and "world" have that length.
        EXPECT_TRUE(r == -2 || (r == 0 && room <= 5)) << c.what << " read " << r;
    }
    // Entries pointing outside the ring are removed with -2 and the queue goes on.
    SharedBlock s(64, 256);
    ASSERT_EQ(0, PKTQ_ResetShared(s.header, s.blockBytes));
    ASSERT_EQ(0, PKTQ_WriteShared(s.header, "one", 3, s.blockBytes));
    ASSERT_EQ(0, PKTQ_WriteShared(s.header, "two", 3, s.blockBytes));
    // The table starts 40 bytes after the header, as SharedBlock lays it out, which lets the test
    // damage entries directly.
    PacketEntry* entries = reinterpret_cast<PacketEntry*>(reinterpret_cast<uint8_t*>(s.header) + 40);
    // Far larger than the 256-byte ring. The read must report it once, deliver nothing and step
    // past it, so that "two" comes out next.
    entries[0].size = 100000;
    uint8_t out[512];
    int32_t room = 512;
    EXPECT_EQ(-2, PKTQ_ReadShared(s.header, out, &room, s.blockBytes));
    EXPECT_EQ(0, room);
    room = 512;
    EXPECT_EQ(0, PKTQ_ReadShared(s.header, out, &room, s.blockBytes));
    EXPECT_EQ(3, room);
    EXPECT_EQ(0, std::memcmp(out, "two", 3));
    entries[2].size = 7;  // a stray entry the producer never wrote, with a bad offset
    entries[2].offset = 5000;
    // Entries 0 and 1 held the two packets, so index 2 is the stray one.
    s.header->readIndex = 2;
    room = 512;
    EXPECT_EQ(-2, PKTQ_ReadShared(s.header, out, &room, s.blockBytes));
    // A consumer that left a wild offset in the oldest entry makes the producer refuse.
    ASSERT_EQ(0, PKTQ_ResetShared(s.header, s.blockBytes));
    ASSERT_EQ(0, PKTQ_WriteShared(s.header, "one", 3, s.blockBytes));
    // 300 lies past the end of the 256-byte ring.
    entries[0].offset = 300;
    EXPECT_EQ(-2, PKTQ_WriteShared(s.header, "two", 3, s.blockBytes));
    EXPECT_EQ(-1, PKTQ_WriteShared(nullptr, "x", 1, s.blockBytes));
    room = 5;
    EXPECT_EQ(-1, PKTQ_ReadShared(nullptr, out, &room, s.blockBytes));
}

// Two threads: sequence-numbered packets of random sizes; order, content and
// accepted + dropped = attempted are checked.
const uint32_t kPackets = 60000;
// An upper bound that is never reached: the producer draws 8 + r % 600, which is 8 to 607 bytes.
const uint32_t kMaxPacket = 608;

// Stands at the front of each packet of the two-thread runs. The size lets the receiver split a
// joined read, and the sequence shows lost order.
struct Header {
    uint32_t sequence;
    uint32_t size;
};

// The size must be at least the 8 header bytes. The rest depends on both sequence and position, so
// bytes mixed in from another packet or shifted within one are likely to be noticed.
void FillPacket(uint8_t* p, uint32_t sequence, uint32_t size)
{
    Header h{sequence, size};
    std::memcpy(p, &h, sizeof h);
    for (uint32_t i = sizeof h; i < size; ++i) p[i] = uint8_t(sequence * 31 + i);
}

// Repeats the pattern of FillPacket and must be changed together with it. sequence is written only
// when the whole packet matches.
bool PacketWhole(const uint8_t* p, uint32_t size, uint32_t* sequence)
{
    Header h;
    std::memcpy(&h, p, sizeof h);
    if (h.size != size) return false;
    for (uint32_t i = sizeof h; i < size; ++i) {
        if (p[i] != uint8_t(h.sequence * 31 + i)) return false;
    }
    *sequence = h.sequence;
    return true;
}

// State shared by the two threads of a run. The queue in use is shared when that pointer is set,
// else the queue member; the run does not own the shared block.
struct QueueRun {
    PacketQueue queue{};
    SharedBlock* shared = nullptr;
    std::atomic<int32_t> producerDone{0};
    // A plain integer: the producer alone changes it, and the other thread reads it after the
    // join.
    uint32_t accepted = 0;
};

int32_t WriteOne(QueueRun* run, const uint8_t* p, int32_t size)
{
    if (run->shared) return PKTQ_WriteShared(run->shared->header, p, size, run->shared->blockBytes);
    return PKTQ_Write(&run->queue, p, size);
}

// Runs on its own thread and never waits for room: a refused packet is dropped and its number
// stays missing, so the receiver has to expect gaps.
void Producer(void* arg)
{
    auto* run = static_cast<QueueRun*>(arg);
    std::mt19937 random(11);
    std::vector<uint8_t> p(700);
    for (uint32_t sequence = 1; sequence <= kPackets; ++sequence) {
        uint32_t size = 8 + random() % (kMaxPacket - 8);
        FillPacket(p.data(), sequence, size);
        int32_t rc = WriteOne(run, p.data(), int32_t(size));
        // The two codes for a full queue are normal here. Any other result means a broken queue
        // and ends the whole test program.
        if (rc == 0) ++run->accepted;
        else if (rc != PKTQ_ENTRY_FULL && rc != PKTQ_NO_ROOM) std::abort();
        if ((sequence & 63) == 0) PLAT_Sleep(0);
    }
    // Set after the last write. The release pairs with the acquire in RunTwoThreads, so a receiver
    // that sees 1 also sees all packets written before it.
    run->producerDone.store(1, std::memory_order_release);
}

// The calling thread is the receiver. It reads until the producer is done and the queue is empty,
// checks each packet, then compares its totals with the producer's and the queue's counters.
void RunTwoThreads(QueueRun& run, bool shared)
{
    PlatThread* producer = nullptr;
    ASSERT_EQ(0, PLAT_ThreadStart(&producer, Producer, &run, PLAT_PRIORITY_NORMAL));
    // A multi-packet read goes on while the producer keeps writing, so its room must hold
    // everything the producer could ever write for it never to skip a packet.
    std::vector<uint8_t> out(size_t(kPackets) * kMaxPacket);
    // Sequence numbers start at 1, so last = 0 lets the first packet through.
    uint32_t received = 0, last = 0;
    std::mt19937 random(5);
    const char* fault = nullptr;
    for (int mode = 0; !fault;) {
        // Must be read before the queue. If it were read after an empty read, the producer could
        // write its last packets and finish in between, and the loop would end with them still
        // queued.
        bool done = run.producerDone.load(std::memory_order_acquire);
        int32_t room = int32_t(out.size());
        int32_t rc;
        if (shared) {
            // The shared queue has just one way to read, so mode matters for the in-memory queue
            // alone.
            rc = PKTQ_ReadShared(run.shared->header, out.data(), &room, run.shared->blockBytes);
        } else if (mode == 0) {
            rc = PKTQ_Read(&run.queue, out.data(), &room, 0, 1);
        } else if (mode == 1) {
            rc = PKTQ_Read(&run.queue, out.data(), &room, 1, 1);
        } else {
            // Look first, then take exactly the size seen.
            rc = PKTQ_Read(&run.queue, out.data(), &room, 1, 0);
            if (rc == 0 && room > 0) {
                // Copied because the consuming read below overwrites out. Both reads must give the
                // same packet, since the producer only adds behind it and this thread alone
                // removes.
                std::vector<uint8_t> first(out.begin(), out.begin() + room);
                int32_t exact = PKTQ_PeekSize(&run.queue);
                // Passing exactly the peeked size also checks that a buffer with no byte to spare
                // is large enough.
                room = exact;
                rc = PKTQ_Read(&run.queue, out.data(), &room, 1, 1);
                if (exact != int32_t(first.size()) || room != exact ||
                    std::memcmp(first.data(), out.data(), size_t(room)) != 0) {
                    fault = "peeked packet differs from the one taken";
                }
            }
        }
        mode = int(random() % 3);
        if (rc != 0) {
            fault = "read failed";
            break;
        }
        int32_t at = 0;
        // Walks through the joined packets using the size in each header: with sizes 20 and 30, at
        // goes 0, 20, 50 and stops when room is 50.
        while (at < room && !fault) {
            Header h;
            std::memcpy(&h, out.data() + at, sizeof h);
            uint32_t sequence = 0;
            // The size tests come first: a size of 0 would keep the loop in place, and one beyond
            // room would let PacketWhole read bytes that were not delivered.
            if (h.size < 8 || at + int32_t(h.size) > room || !PacketWhole(out.data() + at, h.size, &sequence)) {
                fault = "torn packet";
            } else if (sequence <= last) {
                fault = "packet out of order";
            }
            // Gaps are allowed because packets may be dropped; only a repeated or smaller number
            // is a fault.
            last = sequence;
            ++received;
            at += int32_t(h.size);
        }
        // An empty read alone is not the end, as the producer may just be slow.
        if (room == 0 && done) break;
    }
    // Needed before accepted and the drop counters are read, and before run goes out of scope. It
    // comes ahead of the fault check, so a failed run joins too; the producer finishes even when
    // nobody reads, since full queues drop packets.
    ASSERT_EQ(0, PLAT_ThreadJoin(&producer, PLAT_WAIT_FOREVER));
    // Compares with an empty string so that a failure prints the fault text.
    ASSERT_STREQ("", fault ? fault : "") << "after packet " << last;
    EXPECT_EQ(run.accepted, received);
    uint32_t dropped = shared ? run.shared->header->dropped : uint32_t(run.queue.dropped);
    // Every attempted packet was either received or counted as dropped, so none vanished without a
    // trace.
    EXPECT_EQ(kPackets, received + dropped);
    EXPECT_GT(received, 0u);
    // Packets average about 307 bytes, so a 5000-byte ring holds around 16 of them, while the
    // producer offers 64 between its pauses. A much larger ring could make this check fail.
    EXPECT_GT(dropped, 0u) << "the run should also fill the queue";
}

TEST(PacketQueue, TwoThreadsInMemory)
{
    QueueRun run;
    ASSERT_EQ(0, PKTQ_Init(&run.queue, 5000, 64));
    RunTwoThreads(run, false);
    // Comes after RunTwoThreads has joined the producer, which would otherwise still write into
    // the freed ring.
    PKTQ_Free(&run.queue);
}

TEST(PacketQueue, TwoThreadsShared)
{
    // Declared before run, which keeps a pointer to it, so the block outlives the run.
    SharedBlock block(64, 5000, 40);
    ASSERT_EQ(0, PKTQ_ResetShared(block.header, block.blockBytes));
    QueueRun run;
    // This pointer makes WriteOne use the shared calls and has to agree with the true passed
    // below, or the two threads would work on different queues.
    run.shared = &block;
    RunTwoThreads(run, true);
}

}  // namespace
