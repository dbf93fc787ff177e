// The stream engine without sockets: ring sizes, the runtime records, the settings hand-off
// between two threads, the conflict checks, the engine-side read and write, and the list of
// detected senders with an injected clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "cvan_test_support.h"

namespace {

// Checks the engine's arithmetic and state one call at a time, with the test playing the sender,
// the receiver and the audio callback. Most tests write slot settings, let Prepare build the
// runtime records, and then call an engine function and compare its return code, counters or ring
// fill. Reads and writes set the started flag by hand, since no network thread runs here. The
// hand-off test is the one that adds a second thread, which takes records while the test publishes
// them. Detected senders go through the header queue into the list on passes whose clock is a
// plain argument.
TEST(CvanSizes, RingsAndQueuesFollowNetQualityAndBlock)
{
    // Each expected size is at least three blocks plus 8 frames: quality 9 with a block of 1024
    // gives 3 x 1024 + 8 = 3080, and a block of 4096 gives an outgoing ring of 12296 even at
    // quality 4. Qualities 9 and -1 lie outside the range and get the sizes of quality 0.
    const struct {
        int q, block, in, out;
    } cases[] = {
        {0, 256, 1544, 776},   {0, 512, 1544, 1544}, {1, 256, 3080, 1288}, {2, 256, 6152, 1800},
        {3, 256, 12296, 3080}, {4, 256, 24584, 4104}, {4, 4096, 24584, 12296}, {9, 256, 1544, 776},
        {9, 1024, 3080, 3080}, {-1, 64, 1544, 776},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CVAN_InRingFrames(c.q, c.block), c.in) << c.q << " " << c.block;
        EXPECT_EQ(CVAN_OutRingFrames(c.q, c.block), c.out) << c.q << " " << c.block;
    }
    // The byte size is 2048 per quality step, with 0 counted as 1, so 40 gives 81920. The entry
    // count grows more slowly at the high end, with 2560 at 40 and 4096 at 100.
    const struct {
        int q, bytes, entries;
    } queues[] = {{0, 2048, 256}, {1, 2048, 256}, {2, 4096, 256}, {4, 8192, 512}, {8, 16384, 1024},
                  {40, 81920, 2560}, {100, 204800, 4096}};
    for (const auto& c : queues) {
        int32_t bytes, entries;
        CVAN_QueueSize(c.q, &bytes, &entries);
        EXPECT_EQ(bytes, c.bytes) << c.q;
        EXPECT_EQ(entries, c.entries) << c.q;
    }
}

class CvanEngine : public CvanSlotsTest {};

TEST_F(CvanEngine, DefaultsAndRuntimeRecords)
{
    // Slot 9 holds another name before the reset, so reading Stream10 afterwards proves that the
    // defaults overwrite a name that was already set. Default names count from 1, which makes
    // index 9 the tenth stream.
    EXPECT_STREQ(In(9).settings.name, "Command1");
    ASSERT_EQ(CVAN_DefaultStreams(), 0);
    EXPECT_STREQ(In(9).settings.name, "Stream10");
    EXPECT_EQ(In(0).settings.netQuality, 1);
    EXPECT_EQ(g_cvan.out[7].settings.netQuality, 0);
    EXPECT_STREQ(g_cvan.out[7].settings.name, "Stream8");
    // Index 7 is the last outgoing slot. An index past the end and a negative one are refused with
    // different codes.
    EXPECT_EQ(CVAN_DefaultOutStream(8), -3);
    EXPECT_EQ(CVAN_DefaultOutStream(-1), -2);

    // One stream to set up and the record expected from it. The slot counts within its own
    // direction, and incoming picks which of the two arrays it indexes.
    struct Row {
        const char* what;
        bool incoming;
        int slot;
        int kind;
        int format;
        const char* ip;
        int active;
        uint32_t address;
        uint8_t rateByte;
    };
    // Active and address are independent of each other. An empty or unparsable IP leaves the
    // record active with address 0, while an audio codec of 0x20 or 0x30 makes it inactive with
    // its address still filled in. Serial and text streams carry 0x20 and 0x40 in the rate byte
    // instead of a sample rate index.
    const Row rows[] = {
        {"PCM out", false, 0, 0, 0x01, "127.0.0.1", 1, TEST_Loopback(), 3},
        {"CVC-A out stays active", false, 1, 0, 0x11, "127.0.0.1", 1, TEST_Loopback(), 3},
        {"CVC-V out is inactive", false, 2, 0, 0x21, "127.0.0.1", 0, TEST_Loopback(), 3},
        {"empty IP", false, 3, 0, 0x01, "", 1, 0, 3},
        {"unparsable IP is no address", false, 4, 0, 0x01, "10.0.0.300", 1, 0, 3},
        {"seven-character IP", false, 5, 0, 0x01, "1.2.3.4", 1, TEST_Address(1, 2, 3, 4), 3},
        {"incoming with a last unknown codec", true, 1, 0, 0x31, "127.0.0.1", 0, TEST_Loopback(), 3},
        {"serial template", true, 8, 1, 0x10, "127.0.0.1", 1, TEST_Loopback(), 0x20},
        {"text template", true, 9, 2, 0x00, "127.0.0.1", 1, TEST_Loopback(), 0x40},
    };
    for (const Row& r : rows) {
        CvanStreamSettings& s = r.incoming ? In(r.slot).settings : g_cvan.out[r.slot].settings;
        s.on = 1;
        s.kind = r.kind;
        s.format = r.format;
        CVAN_SetStreamIp(&s, r.ip);
        CVAN_SetStreamName(&s, "SixteenCharsLong");
    }
    // The records are built here from the settings, so the rows have to be applied before this
    // call.
    Prepare();
    const CvanRuntimeRecord* rec = Records();
    for (const Row& r : rows) {
        // One array holds both directions, incoming records first: outgoing slot 2 is found at
        // CVAN_IN_SLOTS + 2.
        const CvanRuntimeRecord& x = rec[(r.incoming ? 0 : CVAN_IN_SLOTS) + r.slot];
        EXPECT_EQ(x.active, r.active) << r.what;
        EXPECT_EQ(x.address, r.address) << r.what;
        EXPECT_EQ(x.header.rateByte, r.rateByte) << r.what;
        EXPECT_EQ(x.header.magic, CVAN_MAGIC) << r.what;
        // The name is exactly 16 characters and fills the header field with no room for a
        // terminator, so it is compared by length and not as a C string.
        EXPECT_EQ(std::memcmp(x.header.name, "SixteenCharsLong", 16), 0) << r.what;
        EXPECT_EQ(x.port, 6980) << r.what;
    }
    // The byte holds the frame count less one, so 255 stands for 256 frames.
    EXPECT_EQ(rec[CVAN_IN_SLOTS].samplesByte, 255);
    EXPECT_EQ(rec[CVAN_IN_SLOTS].header.formatByte, 1);
}

// The reader never works on the slot the writer fills, and once the writer stops the reader
// arrives at the newest record.
TEST_F(CvanEngine, HandOffReaderNeverSeesTheSlotBeingWritten)
{
    // The first record (built by the start) carries serial number 0.
    for (int i = 0; i < CVAN_IN_SLOTS; i++)
        In(i).settings.port = 0;
    for (int i = 0; i < CVAN_OUT_SLOTS; i++)
        g_cvan.out[i].settings.port = 0;
    // Publishes the zeroed ports, so the reader has a complete record with serial 0 before the
    // first stamp.
    Prepare();
    std::atomic<int> stop{0};
    std::atomic<long> torn{0}, backwards{0}, reads{0};
    std::atomic<uint32_t> newest{0};
    // Each publication stamps every record's port with one serial number: a reader that saw
    // a slot while it was written would see two different numbers in one slot.
    auto stampAndApply = [&](uint32_t n) {
        // Both loops finish before the settings are applied. Applying between them would publish a
        // record with two serial numbers and look like a torn slot.
        for (int i = 0; i < CVAN_IN_SLOTS; i++)
            In(i).settings.port = static_cast<int32_t>(n & 0xFFFF);
        for (int i = 0; i < CVAN_OUT_SLOTS; i++)
            g_cvan.out[i].settings.port = static_cast<int32_t>(n & 0xFFFF);
        CVAN_ApplySettings();
    };
    std::thread reader([&] {
        uint32_t last = 0;
        while (!stop.load()) {
            // The reader works on this one pointer until its next take, which is the span in which
            // the writer must keep off the slot.
            const CvanRuntimeRecord* r = CVAN_TakeSettings(&g_cvan);
            const uint16_t first = r[0].port;
            // Fifty passes over the same slot give the writer time to publish again and again, so
            // a slot reused too early shows up as a port that differs from the first.
            for (int k = 0; k < 50; k++)
                for (int i = 1; i < CVAN_RECORDS; i++)
                    if (std::atomic_ref<const uint16_t>(r[i].port).load(std::memory_order_relaxed) != first)
                        torn++;
            // An equal number is allowed, because the reader may take the same record twice when
            // nothing new was published. Only a smaller one means an older record.
            if (first < last)
                backwards++;
            last = first;
            reads++;
        }
    });
    std::mt19937 random(7);
    // The serial stops at 19999, well inside the 16-bit port. If it wrapped, a newer record would
    // look smaller and be counted as a step backwards.
    for (uint32_t n = 1; n < 20000; n++) {
        stampAndApply(n);
        newest = n;
        if (random() % 4 == 0)
            std::this_thread::yield();
    }
    // The writer can finish before the reader has been scheduled at all, so the test waits for 100
    // reads; otherwise zero errors could mean that nothing was checked.
    while (reads.load() < 100)
        std::this_thread::yield();
    stop = 1;
    // After the join this thread is the only one taking records, so it can call CVAN_TakeSettings
    // itself below.
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(backwards.load(), 0) << "went back to an older record";
    // Newest wins: at most two reads bring the reader to the last record.
    const CvanRuntimeRecord* r = CVAN_TakeSettings(&g_cvan);
    // The first result is dropped on purpose, since that take may still return an earlier record.
    r = CVAN_TakeSettings(&g_cvan);
    EXPECT_EQ(r[0].port, static_cast<uint16_t>(newest.load() & 0xFFFF));
    EXPECT_EQ(r[CVAN_RECORDS - 1].port, static_cast<uint16_t>(newest.load() & 0xFFFF));
}

TEST_F(CvanEngine, ConflictsBetweenIncomingAndOutgoingStreams)
{
    // Fills only the fields that the conflict check compares. No Prepare follows, and the names
    // are still found, so the check works on the settings and not on the runtime records.
    auto setIn = [&](int i, int kind, const char* name, const char* ip) {
        In(i).settings.kind = kind;
        CVAN_SetStreamName(&In(i).settings, name);
        CVAN_SetStreamIp(&In(i).settings, ip);
    };
    setIn(0, 0, "Alpha", "192.168.1.7");
    setIn(1, 0, "Beta", "");
    setIn(8, 1, "MIDI1", "10.0.0.1");
    setIn(9, 2, "Command1", "");
    // The result is the slot index plus one, with 0 for no conflict: Alpha in slot 0 gives 1 and
    // MIDI1 in slot 8 gives 9. The slot named by own is skipped, so a stream does not clash with
    // itself.
    const struct {
        int own;
        const char* name;
        const char* ip;
        int kind;
        int expected;
    } in[] = {
        {2, "Alpha", "192.168.1.7", 0, 1},  // same name and address
        {2, "Alpha", "192.168.1.8", 0, 0},
        {0, "Alpha", "192.168.1.7", 0, 0},  // its own slot
        {2, "Beta", "", 0, 2},              // both unparsable read as 255.255.255.255
        {2, "Beta", "0.0.0.0", 0, 0},       // only 0.0.0.0 is no address
        {2, "Alpha", "192.168.1.7", 1, 0},  // another kind
        {3, "MIDI1", "0.0.0.0", 1, 9},      // serial: a given address of 0 clashes with any
        {3, "MIDI1", "10.0.0.1", 1, 9},
        {3, "MIDI1", "10.0.0.2", 1, 0},
        {3, "Command1", "", 2, 10},
    };
    for (const auto& c : in)
        EXPECT_EQ(CVAN_FindInConflict(c.own, c.name, c.ip, c.kind), c.expected) << c.name << " " << c.ip;

    CVAN_SetStreamName(&g_cvan.out[0].settings, "Out");
    CVAN_SetStreamIp(&g_cvan.out[0].settings, "192.168.1.7");
    CVAN_SetStreamName(&g_cvan.out[1].settings, "Cast");
    CVAN_SetStreamIp(&g_cvan.out[1].settings, "192.168.1.255");
    const struct {
        const char* name;
        const char* ip;
        int expected;
    } out[] = {
        {"Out", "192.168.1.7", 1},   {"Out", "192.168.1.255", 1}, // a broadcast covers the /24
        {"Out", "192.168.2.7", 0},   {"Out", "192.168.1.8", 0},   {"Cast", "192.168.1.9", 2},
        {"Cast", "0.0.0.0", 0},      {"Other", "192.168.1.7", 0},
    };
    for (const auto& c : out)
        EXPECT_EQ(CVAN_FindOutConflict(5, c.name, c.ip, 0), c.expected) << c.name << " " << c.ip;
}

TEST_F(CvanEngine, EngineReadPrimesThenAddsAndCountsFailuresOnlyWhenWatched)
{
    // The two channels lie one after the other, 256 floats each, so frame 10 of the second channel
    // is at 256 + 10.
    float block[2 * 256];
    EXPECT_EQ(CVAN_EngineReadIn(0, block, 2, 256, 48000), -1) << "not started";
    Prepare();
    g_cvan.started = 1;
    In(0).settings.on = 0;
    EXPECT_EQ(CVAN_EngineReadIn(0, block, 2, 256, 48000), 1) << "off";
    In(0).settings.on = 1;
    // Data that arrived before the first read is dropped down to 2 frames.
    TestPacket p;
    p.samples = 200;
    p.fill = 0x10; // 16-bit 0x1010
    Receive(TEST_BuildDatagram(p));
    EXPECT_EQ(CVAN_EngineReadIn(0, block, 2, 256, 48000), 1) << "primes";
    EXPECT_LE(RingFill(0), 3);
    // The stream runs at 48000, and a block at another rate is refused with -2.
    EXPECT_EQ(CVAN_EngineReadIn(0, block, 2, 256, 44100), -2);
    // Packets of 4096 frames, read and added into what the block holds.
    for (uint32_t n = 2; n < 2 + 8; n++) {
        p.counter = n;
        p.samples = 128;
        Receive(TEST_BuildDatagram(p));
    }
    // A value other than zero tells adding from overwriting: 0x1010 is 4112, and 4112 / 32768 is
    // about 0.1255, so the sum is about 0.3755.
    for (float& v : block)
        v = 0.25f;
    EXPECT_EQ(CVAN_EngineReadIn(0, block, 2, 256, 48000), 0);
    const float sample = 0x1010 / 32768.0f;
    EXPECT_NEAR(block[10], 0.25f + sample, 1e-6);
    EXPECT_NEAR(block[256 + 10], 0.25f + sample, 1e-6);
    // An empty ring: not counted while nobody watches, counted once the activity word is set.
    for (int k = 0; k < 8; k++)
        CVAN_EngineReadIn(0, block, 2, 256, 48000);
    // About three blocks were left after the checked read, so at least five of the eight reads
    // found too little data, and the counter still stands at 0.
    EXPECT_EQ(In(0).counters.failedReads, 0u);
    In(0).activity = 1;
    CVAN_EngineReadIn(0, block, 2, 256, 48000);
    EXPECT_EQ(In(0).counters.failedReads, 1u);
    // Off again, then on: the first block adds nothing.
    In(0).settings.on = 0;
    CVAN_EngineReadIn(0, block, 2, 256, 48000);
    In(0).settings.on = 1;
    // The counter must be above the 9 received last. The jump to 20 is a gap, which does not keep
    // the packet out of the ring, whereas a repeated 9 would be dropped.
    p.counter = 20;
    Receive(TEST_BuildDatagram(p));
    std::memset(block, 0, sizeof block);
    EXPECT_EQ(CVAN_EngineReadIn(0, block, 2, 256, 48000), 1);
    EXPECT_EQ(block[0], 0.0f);
    g_cvan.started = 0;
}

TEST_F(CvanEngine, EngineWriteNeedsAnOnStreamWithAnAddress)
{
    std::vector<float> bus(8 * 256, 0.5f);
    EXPECT_EQ(CVAN_EngineWriteOut(0, bus.data(), 256, 48000), -1);
    // The codes depend on the address alone here, as all four streams are on: 2 for no usable
    // address and 0 for a block taken.
    const char* ips[4] = {"", "1.2.3.4", "bad.text", "127.0.0.1"};
    for (int i = 0; i < 4; i++) {
        g_cvan.out[i].settings.on = 1;
        CVAN_SetStreamIp(&g_cvan.out[i].settings, ips[i]);
    }
    Prepare();
    g_cvan.started = 1;
    EXPECT_EQ(CVAN_EngineWriteOut(0, bus.data(), 256, 48000), 2) << "empty";
    EXPECT_EQ(CVAN_EngineWriteOut(1, bus.data(), 256, 48000), 0) << "a valid seven-character address";
    EXPECT_EQ(CVAN_EngineWriteOut(2, bus.data(), 256, 48000), 2) << "unparsable";
    EXPECT_EQ(CVAN_EngineWriteOut(3, bus.data(), 256, 44100), -2);
    EXPECT_EQ(CVAN_EngineWriteOut(4, bus.data(), 256, 48000), 1) << "off";
    // An address typed later is taken at the next hand-off.
    CVAN_SetStreamIp(&g_cvan.out[0].settings, "127.0.0.1");
    CVAN_ApplySettings();
    EXPECT_EQ(CVAN_EngineWriteOut(0, bus.data(), 256, 48000), 0);
    // A full ring counts overflows while watched.
    g_cvan.out[3].activity = 1;
    // Nothing drains the ring, so 20 x 256 = 5120 frames pile up and it overflows. The write still
    // returns 0, so the counter is the only sign of the loss.
    for (int k = 0; k < 20; k++)
        EXPECT_EQ(CVAN_EngineWriteOut(3, bus.data(), 256, 48000), 0);
    EXPECT_GT(g_cvan.out[3].overflows, 0u);
    EXPECT_EQ(g_cvan.out[1].overflows, 0u);
    g_cvan.started = 0;
}

// Stands in for the receiver and the reader of the list. Post queues a sender and List copies out
// what the passes have made of the queue.
class CvanDetected : public CvanSlotsTest {
protected:
    void Post(uint32_t address, const char* name, uint8_t channels = 1, uint8_t rate = 3)
    {
        CvanDetectedStream d;
        std::memset(&d, 0, sizeof d);
        d.address = address;
        // Byte 0 carries the rate index and byte 2 the channel count less one, in the layout the
        // receiver posts.
        d.headerBytes[0] = rate;
        d.headerBytes[2] = channels;
        CVAN_CopyName(d.name, name);
        ASSERT_EQ(RECQ_Post(&g_cvan.headerQueue, &d), 0);
    }
    std::vector<CvanDetectedStream> List()
    {
        std::vector<CvanDetectedStream> v(128);
        // The copy returns how many entries it filled, and the vector is cut to that number.
        v.resize(static_cast<size_t>(CVAN_CopyDetected(v.data(), 128)));
        return v;
    }
};

TEST_F(CvanDetected, StreamsAppearUpdateInPlaceAndArePurgedAfterTenSeconds)
{
    Prepare();
    const uint32_t a = TEST_Address(127, 0, 0, 1), b = TEST_Address(127, 0, 0, 2);
    // The start is 4096 ms before the 32-bit wrap, so t0 + 5000 is 904. Ages come out right only
    // as unsigned differences, not by comparing times.
    const uint32_t t0 = 0xFFFFF000u; // the tick count wraps during the test
    // Address and name together identify an entry, so these four posts make three of them in order
    // of first appearance.
    Post(a, "One");
    Post(b, "One");
    Post(a, "Two");
    Post(a, "One"); // a second port of the same sender: same entry
    CVAN_SeenStreamsPass(&g_cvan, t0, 0);
    std::vector<CvanDetectedStream> v = List();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(CVAN_DetectedCount(), 3);
    EXPECT_EQ(v[0].address, a);
    EXPECT_EQ(v[1].address, b);
    EXPECT_EQ(std::string(v[2].name, 3), "Two");
    // In the list this word is the time the sender was last heard. In the queue the same field
    // carries a packet's frame counter.
    EXPECT_EQ(v[0].word, t0);
    // A format change updates the entry in place.
    Post(b, "One", 7, 16);
    CVAN_SeenStreamsPass(&g_cvan, t0 + 5000, 0);
    v = List();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[1].headerBytes[2], 7);
    EXPECT_EQ(v[1].headerBytes[0], 16);
    EXPECT_EQ(v[1].word, t0 + 5000);
    // At 9,999 ms everything stays; at 10,000 the two not heard since t0 go, order kept.
    CVAN_SeenStreamsPass(&g_cvan, t0 + 9999, 1);
    EXPECT_EQ(List().size(), 3u);
    CVAN_SeenStreamsPass(&g_cvan, t0 + 10000, 1);
    v = List();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].address, b);
    // The remaining sender was last heard at t0 + 5000, so it is exactly 10,000 ms old here, and
    // that already counts as too old.
    CVAN_SeenStreamsPass(&g_cvan, t0 + 15000, 1);
    EXPECT_EQ(List().size(), 0u);
    EXPECT_EQ(CVAN_DetectedCount(), 0);
}

TEST_F(CvanDetected, AFloodOfSpoofedSendersStaysBounded)
{
    Prepare();
    uint32_t now = 1000;
    for (int burst = 0; burst < 20; burst++) {
        // The burst number and both bytes of i go into the address, so the 20 bursts make 40,000
        // different senders. Each burst has to fit into the header queue, because Post expects
        // room, and the pass after it empties the queue.
        for (int i = 0; i < 2000; i++)
            Post(TEST_Address(10, static_cast<uint8_t>(burst), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)),
                 "spoof");
        CVAN_SeenStreamsPass(&g_cvan, now, 0);
        now += 20;
        ASSERT_LE(CVAN_DetectedCount(), CVAN_MAX_DETECTED);
    }
    EXPECT_EQ(CVAN_DetectedCount(), CVAN_MAX_DETECTED);
    // New senders that find the list full are counted here instead of replacing entries.
    EXPECT_GT(g_cvan.detectedDropped, 0);
    // The purge makes room again.
    CVAN_SeenStreamsPass(&g_cvan, now + 10000, 1);
    EXPECT_EQ(CVAN_DetectedCount(), 0);
    Post(TEST_Loopback(), "Real");
    CVAN_SeenStreamsPass(&g_cvan, now + 10020, 0);
    EXPECT_EQ(CVAN_DetectedCount(), 1);
    // A full header queue refuses and counts.
    for (int i = 0; i < CVAN_HEADER_QUEUE + 10; i++) {
        CvanDetectedStream d{};
        // The result is ignored because the last posts are meant to be refused.
        RECQ_Post(&g_cvan.headerQueue, &d);
    }
    EXPECT_GT(g_cvan.headerQueue.dropped, 0);
}

} // namespace
