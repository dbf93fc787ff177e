// The receiver's rules, one datagram at a time: which datagrams are ignored, which are counted
// as bad, duplicate, lost or codec errors, what reaches the rings and the byte queues.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvan_test_support.h"

namespace {

// Hands hand-built datagrams to the receiver one by one and checks what each one changes. Audio
// that matches an incoming slot ends up in that slot's ring, serial and text messages in a byte
// queue, and audio headers also in the queue that feeds the detected list. Prepare has to run
// after the slot settings are written and before the first datagram. Each slot remembers its last
// frame counter, so the order of datagrams decides what counts as duplicate or lost.
struct Counts {
    uint32_t bad, duplicates, lost, codec, lastFrame;
    int32_t ringFrames;
};

class CvanReceive : public CvanSlotsTest {
protected:
    // Takes a snapshot of slot 0, so a test can look at the change caused by one datagram.
    Counts Now()
    {
        const CvanInCounters& c = In(0).counters;
        // The values are matched to the struct by position, so their order must follow the field
        // order there.
        return {c.bad, c.duplicates, c.lost, c.codecErrors, c.lastFrame, RingFill(0)};
    }
};

TEST_F(CvanReceive, HostileDatagramsAreCountedAndLaterGoodOnesAccepted)
{
    Prepare();
    struct Row {
        const char* what;
        TestPacket packet;
        int truncateTo;     // -1: as built
        uint32_t from;      // 0: loopback
        Counts delta;       // bad, duplicates, lost, codec; lastFrame absolute; frames into the ring
    };
    // Starts from the default packet, a good one with counter 1, two channels and four frames, and
    // changes only what the row is about.
    auto P = [](auto edit) {
        TestPacket p;
        edit(p);
        return p;
    };
    const uint32_t kOther = TEST_Address(127, 0, 0, 2);
    // The rows build on each other through the last frame counter. Bad and ignored packets leave
    // it alone, while codec errors and duplicates move it. The row with counter 2 is a duplicate
    // after 6 and lowers the counter to 2, so 7 is then a gap. A gap adds one to lost however many
    // packets are missing. After 0xFFFFFFFF, counter 0 is not higher and is dropped, and 1 is
    // accepted again.
    const Row rows[] = {
        {"good first packet", P([](TestPacket&) {}), -1, 0, {0, 0, 0, 0, 1, 4}},
        {"header only", P([](TestPacket& p) { p.counter = 2; }), 28, 0, {0, 0, 0, 0, 1, 0}},
        {"shorter than a header", P([](TestPacket& p) { p.counter = 2; }), 11, 0, {0, 0, 0, 0, 1, 0}},
        {"bad magic", P([](TestPacket& p) { p.badMagic = true; p.counter = 2; }), -1, 0, {0, 0, 0, 0, 1, 0}},
        {"other name", P([](TestPacket& p) { p.name = "Beta"; p.counter = 2; }), -1, 0, {0, 0, 0, 0, 1, 0}},
        {"name that only starts alike", P([](TestPacket& p) { p.name = "AlphaX"; p.counter = 2; }), -1, 0,
         {0, 0, 0, 0, 1, 0}},
        {"other sender", P([](TestPacket& p) { p.counter = 2; }), -1, kOther, {0, 0, 0, 0, 1, 0}},
        {"serial bits on an audio name", P([](TestPacket& p) { p.sub = 0x20; p.counter = 2; }), -1, 0,
         {0, 0, 0, 0, 1, 0}},
        {"reserved bit", P([](TestPacket& p) { p.format = 0x09; p.counter = 2; }), -1, 0, {1, 0, 0, 0, 1, 0}},
        {"rate index without a rate", P([](TestPacket& p) { p.rateIndex = 25; p.counter = 2; }), -1, 0,
         {1, 0, 0, 0, 1, 0}},
        {"payload one byte short", P([](TestPacket& p) { p.payloadBytes = 15; p.counter = 2; }), -1, 0,
         {1, 0, 0, 0, 1, 0}},
        {"12-bit payload one byte short",
         P([](TestPacket& p) { p.format = 6; p.samples = 3; p.channels = 1; p.payloadBytes = 4; p.counter = 2; }),
         -1, 0, {1, 0, 0, 0, 1, 0}},
        {"10-bit payload one byte short",
         P([](TestPacket& p) { p.format = 7; p.samples = 5; p.channels = 1; p.payloadBytes = 6; p.counter = 2; }),
         -1, 0, {1, 0, 0, 0, 1, 0}},
        {"12-bit exact", P([](TestPacket& p) { p.format = 6; p.samples = 3; p.channels = 1; p.counter = 2; }), -1,
         0, {0, 0, 0, 0, 2, 3}},
        {"unknown codec", P([](TestPacket& p) { p.format = 0x31; p.counter = 3; }), -1, 0, {0, 0, 0, 1, 3, 0}},
        {"compressed codec", P([](TestPacket& p) { p.format = 0x11; p.counter = 4; }), -1, 0, {0, 0, 0, 1, 4, 0}},
        {"too many samples", P([](TestPacket& p) { p.format = 0; p.channels = 16; p.samples = 256; p.counter = 5; }),
         -1, 0, {0, 0, 0, 1, 5, 0}},
        {"2048 samples fit", P([](TestPacket& p) { p.format = 0; p.channels = 8; p.samples = 256; p.counter = 6; }),
         -1, 0, {0, 0, 0, 0, 6, 256}},
        {"duplicate", P([](TestPacket& p) { p.counter = 6; }), -1, 0, {0, 1, 0, 0, 6, 0}},
        {"older", P([](TestPacket& p) { p.counter = 2; }), -1, 0, {0, 1, 0, 0, 2, 0}},
        {"gap from the lowered counter", P([](TestPacket& p) { p.counter = 7; }), -1, 0, {0, 0, 1, 0, 7, 4}},
        {"a lost one", P([](TestPacket& p) { p.counter = 9; }), -1, 0, {0, 0, 1, 0, 9, 4}},
        {"before the wrap", P([](TestPacket& p) { p.counter = 0xFFFFFFFFu; }), -1, 0, {0, 0, 1, 0, 0xFFFFFFFFu, 4}},
        {"wrapped to 0", P([](TestPacket& p) { p.counter = 0; }), -1, 0, {0, 1, 0, 0, 0, 0}},
        {"after the wrap", P([](TestPacket& p) { p.counter = 1; }), -1, 0, {0, 0, 0, 0, 1, 4}},
        {"huge datagram", P([](TestPacket& p) { p.payloadBytes = 65000; p.counter = 2; }), -1, 0,
         {0, 0, 0, 0, 2, 4}},
    };
    for (const Row& row : rows) {
        std::vector<uint8_t> d = TEST_BuildDatagram(row.packet);
        // The datagram is cut after it was built, so its header still promises the full payload.
        if (row.truncateTo >= 0)
            d.resize(static_cast<size_t>(row.truncateTo));
        const Counts before = Now();
        // This counter rises for every datagram, including those that are ignored without any
        // other trace.
        const uint32_t packets = g_cvan.packetsIn;
        Receive(d, row.from ? row.from : TEST_Loopback());
        const Counts after = Now();
        EXPECT_EQ(g_cvan.packetsIn, packets + 1) << row.what;
        EXPECT_EQ(after.bad - before.bad, row.delta.bad) << row.what;
        EXPECT_EQ(after.duplicates - before.duplicates, row.delta.duplicates) << row.what;
        EXPECT_EQ(after.lost - before.lost, row.delta.lost) << row.what;
        EXPECT_EQ(after.codec - before.codec, row.delta.codec) << row.what;
        // Compared as an absolute value and not as a difference, because a step down or across the
        // wrap is part of what the rows check.
        EXPECT_EQ(after.lastFrame, row.delta.lastFrame) << row.what;
        EXPECT_EQ(after.ringFrames - before.ringFrames, row.delta.ringFrames) << row.what;
    }
    // The slot shows the last packet that matched.
    EXPECT_EQ(In(0).settings.channels, 2);
    // The header of the last packet fills these fields. The 256 samples of an earlier row have
    // been replaced by 4.
    EXPECT_EQ(In(0).settings.samples, 4);
    EXPECT_EQ(In(0).settings.rate, 48000);
}

TEST_F(CvanReceive, FirstPacketNumberedZeroIsADroppedDuplicate)
{
    Prepare();
    TestPacket p;
    // A slot starts with a last counter of 0, and a packet has to be above it to be taken, so a
    // sender that starts at 0 loses its first packet.
    p.counter = 0;
    Receive(TEST_BuildDatagram(p));
    EXPECT_EQ(In(0).counters.duplicates, 1u);
    EXPECT_EQ(RingFill(0), 0);
    p.counter = 1;
    Receive(TEST_BuildDatagram(p));
    EXPECT_EQ(RingFill(0), 4);
}

TEST_F(CvanReceive, SequenceWithARepeatAndAGap)
{
    Prepare();
    // The repeated 2 is dropped, and the step from 2 to 4 counts one lost packet while 4 itself is
    // still written. Three accepted packets of four frames make the 12.
    for (uint32_t n : {1u, 2u, 2u, 4u}) {
        TestPacket p;
        p.counter = n;
        Receive(TEST_BuildDatagram(p));
    }
    EXPECT_EQ(In(0).counters.duplicates, 1u);
    EXPECT_EQ(In(0).counters.lost, 1u);
    EXPECT_EQ(RingFill(0), 12);
}

TEST_F(CvanReceive, PackedSamplesReachTheRingAsTheirValues)
{
    Prepare();
    // Two channels of 12-bit: 1.0 -> 2047 on channel 0 and -1.0 -> -2047 on channel 1.
    TestPacket p;
    // One 12-bit frame of two channels takes exactly these three bytes; the second sample starts
    // in the low nibble of the middle byte.
    p.format = 6;
    p.samples = 1;
    p.payload = {0xFF, 0x71, 0x80};
    Receive(TEST_BuildDatagram(p));
    // The counter has to move on, or the second packet would be dropped and the ring would hold
    // one frame.
    p.counter = 2;
    Receive(TEST_BuildDatagram(p));
    ASSERT_EQ(RingFill(0), 2);
    AudioFifo* r = In(0).ring;
    // Looks straight into the ring's storage. Nothing has been read from it, so the first frame is
    // at the start of the data, as eight interleaved floats whatever the packet's channel count.
    const float* frame = reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(r) + r->dataOffset);
    EXPECT_FLOAT_EQ(frame[0], 2047.0f / 2048);
    EXPECT_FLOAT_EQ(frame[1], -2047.0f / 2048);
    for (int c = 2; c < 8; c++)
        EXPECT_EQ(frame[c], 0.0f) << "missing channel " << c << " not zeroed";
}

TEST_F(CvanReceive, SerialMessagesReachTheirQueue)
{
    Prepare();
    TestPacket p;
    // The upper bits of the rate byte choose the kind of stream, 0x20 for serial, and the lower
    // bits are then an index into the baud rate table, where 11 is 31250.
    p.sub = 0x20;
    p.rateIndex = 11;
    p.byte5 = 0x02;
    p.format = 0x10;
    p.name = "MIDI1";
    p.payload = {0x90, 0x40, 0x7F};
    Receive(TEST_BuildDatagram(p));
    // The queue returns the message whole and without its header, so message borders survive.
    EXPECT_EQ(TakeMessage(CVAN_SLOT_SERIAL), (std::vector<uint8_t>{0x90, 0x40, 0x7F}));
    EXPECT_EQ(In(CVAN_SLOT_SERIAL).settings.rate, 31250);
    EXPECT_EQ(In(CVAN_SLOT_SERIAL).settings.format, 0x10);
    EXPECT_EQ(In(CVAN_SLOT_SERIAL).settings.channels, 1);
    // A duplicate is still delivered; bit 7 of byte 5 or the reserved bit make it bad.
    p.payload = {0x80, 0x40, 0x00};
    Receive(TEST_BuildDatagram(p));
    // The counter is still 1 here. Audio would be dropped in this case, but a serial message is
    // counted as a duplicate and delivered as well.
    EXPECT_EQ(In(CVAN_SLOT_SERIAL).counters.duplicates, 1u);
    EXPECT_EQ(TakeMessage(CVAN_SLOT_SERIAL), (std::vector<uint8_t>{0x80, 0x40, 0x00}));
    p.counter = 2;
    p.byte5 = 0x82;
    Receive(TEST_BuildDatagram(p));
    p.byte5 = 0x02;
    p.format = 0x18;
    Receive(TEST_BuildDatagram(p));
    // One came from bit 7 of byte 5 and one from the reserved format bit. Neither message reached
    // the queue.
    EXPECT_EQ(In(CVAN_SLOT_SERIAL).counters.bad, 2u);
    EXPECT_TRUE(TakeMessage(CVAN_SLOT_SERIAL).empty());
    // Serial packets are never listed as detected streams.
    CvanDetectedStream d;
    // A result of 1 means the queue is empty.
    EXPECT_EQ(RECQ_Take(&g_cvan.headerQueue, &d), 1);
    // A message larger than the queue is refused and counted.
    p.format = 0x10;
    p.counter = 3;
    p.payload.assign(5000, 0xF8);
    Receive(TEST_BuildDatagram(p));
    // A message the queue refuses is counted together with the codec errors, as there is no
    // separate counter for it.
    EXPECT_EQ(In(CVAN_SLOT_SERIAL).counters.codecErrors, 1u);
}

// Joins byte pairs into UTF-16 units, low byte first. The terminator stays in the result, so
// callers cut it off, and an odd last byte is ignored.
std::u16string Text(const std::vector<uint8_t>& message)
{
    std::u16string s;
    for (size_t i = 0; i + 1 < message.size(); i += 2)
        s.push_back(static_cast<char16_t>(message[i] | (message[i + 1] << 8)));
    return s;
}

TEST_F(CvanReceive, TextMessagesArriveAsTerminatedUtf16)
{
    Prepare();
    auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // Writes the units low byte first. With odd set, half a unit follows, which the receiver has
    // to leave out.
    auto utf16 = [](const std::u16string& s, bool odd) {
        std::vector<uint8_t> v;
        for (char16_t c : s) {
            v.push_back(static_cast<uint8_t>(c));
            v.push_back(static_cast<uint8_t>(c >> 8));
        }
        if (odd)
            v.push_back('Z');
        return v;
    };
    const std::u16string longText(5000, u'x');
    // The codec nibble chooses the text encoding: 0x00 for single bytes, 0x10 for UTF-8 and 0x20
    // for UTF-16. Text ends at the first NUL or after 2039 units. An unknown codec or a lone NUL
    // still delivers a message, one that holds nothing but the terminator.
    const struct {
        const char* what;
        uint8_t codec;
        std::vector<uint8_t> payload;
        std::u16string expected;
    } cases[] = {
        {"ANSI", 0x00, bytes("Strip[0].Gain=-6;"), u"Strip[0].Gain=-6;"},
        {"ANSI with its NUL", 0x00, bytes(std::string("Bus[1].Mute=1\0junk", 18)), u"Bus[1].Mute=1"},
        {"code page byte", 0x00, {'A', 0xE9}, u"A\u00E9"},
        {"UTF-8", 0x10, bytes("caf\xC3\xA9 \xE2\x82\xAC"), u"caf\u00E9 \u20AC"},
        {"UTF-16", 0x20, utf16(u"Gain=1", false), u"Gain=1"},
        {"UTF-16 of odd length", 0x20, utf16(u"ab", true), u"ab"},
        {"UTF-16 stops at NUL", 0x20, utf16(std::u16string(u"ab\0cd", 5), false), u"ab"},
        {"long UTF-16 keeps 2039", 0x20, utf16(longText, false), longText.substr(0, 2039)},
        {"long ANSI keeps 2039", 0x00, bytes(std::string(70000 - 28 - 5600, 'y')), std::u16string(2039, u'y')},
        {"unknown codec", 0x30, bytes("text"), u""},
        {"only a NUL", 0x10, {0}, u""},
    };
    // The counter runs through both loops, so no message is counted as a repeat of an earlier one.
    uint32_t counter = 1;
    for (const auto& c : cases) {
        TestPacket p;
        p.sub = 0x40;
        p.format = c.codec;
        p.name = "Command1";
        p.counter = counter++;
        p.payload = c.payload;
        std::vector<uint8_t> d = TEST_BuildDatagram(p);
        // The longest text can exceed the largest datagram, so it is cut to what the receiver can
        // be given at once.
        if (d.size() > CVAN_MAX_DATAGRAM)
            d.resize(CVAN_MAX_DATAGRAM);
        Receive(d);
        const std::vector<uint8_t> m = TakeMessage(CVAN_SLOT_TEXT);
        // Two bytes per unit plus two for the terminator: "ab" arrives as 6 bytes and an empty
        // text as 2.
        ASSERT_EQ(m.size(), 2 * c.expected.size() + 2) << c.what;
        EXPECT_EQ(m[m.size() - 2], 0) << c.what;
        EXPECT_EQ(m[m.size() - 1], 0) << c.what;
        // The terminator is cut off before the comparison, since the decoded text includes it.
        EXPECT_EQ(Text(m).substr(0, c.expected.size()), c.expected) << c.what;
    }
    // Malformed UTF-8 gives some text, always bounded and terminated.
    for (std::vector<uint8_t> bad : {std::vector<uint8_t>{0xC3}, std::vector<uint8_t>{0xFF, 0xFE, 0x80, 'a'},
                                     std::vector<uint8_t>(3000, 0xE2)}) {
        TestPacket p;
        p.sub = 0x40;
        p.format = 0x10;
        p.name = "Command1";
        p.counter = counter++;
        p.payload = bad;
        Receive(TEST_BuildDatagram(p));
        const std::vector<uint8_t> m = TakeMessage(CVAN_SLOT_TEXT);
        ASSERT_GE(m.size(), 2u);
        // The limit is 2039 units and the terminator, 4080 bytes in all.
        EXPECT_LE(m.size(), 2u * 2040);
        // Both bytes must be zero together, because one zero byte alone is also half of an
        // ordinary UTF-16 character.
        EXPECT_EQ(m[m.size() - 1] | m[m.size() - 2], 0);
    }
}

TEST_F(CvanReceive, MatchingTakesTheFirstActiveSlotOfTheSenderAndName)
{
    // Slot 2 repeats slot 1's sender and name; "Gamma" is on slot 3 without an address, on
    // slot 4 switched off, and on slot 5 with a text that does not parse, which matches
    // nothing (not even a sender calling itself 255.255.255.255).
    for (int i = 1; i <= 4; i++) {
        // The loop index counts from 0 and the slot numbers in the comment above from 1, so index
        // 3 is slot 4, the one that is switched off.
        CvanStreamSettings& s = In(i).settings;
        s.on = i != 3;
        CVAN_SetStreamName(&s, i == 1 ? "Alpha" : "Gamma");
        CVAN_SetStreamIp(&s, i == 2 ? "" : (i == 4 ? "127.0.0.x" : "127.0.0.1"));
    }
    Prepare();
    TestPacket p;
    Receive(TEST_BuildDatagram(p));
    EXPECT_EQ(RingFill(0), 4);
    EXPECT_EQ(RingFill(1), 0) << "a second slot of the same sender and name";
    p.name = "Gamma";
    Receive(TEST_BuildDatagram(p));
    // The conflict check reads an unparsable address as 255.255.255.255. Matching must not do the
    // same, or this sender would reach the slot with the broken text.
    Receive(TEST_BuildDatagram(p), 0xFFFFFFFFu);
    for (int i = 2; i <= 4; i++)
        EXPECT_EQ(RingFill(i), 0) << "slot " << i + 1;
    // Asks the matcher directly with sender address 0, the value a slot without an address has in
    // its record. Equal zeros must not count as a match. The temporary datagram lives until the
    // call has returned, so the header pointer stays valid for it.
    EXPECT_EQ(CVAN_MatchInStream(&g_cvan, 0, Records(), reinterpret_cast<const CvanPacketHeader*>(
                                                              TEST_BuildDatagram(p).data())),
              -1);
}

TEST_F(CvanReceive, EveryAudioHeaderIsPostedForTheDetectedList)
{
    Prepare();
    TestPacket p;
    p.name = "Unknown";
    p.counter = 77;
    Receive(TEST_BuildDatagram(p), TEST_Address(127, 0, 0, 9));
    CvanDetectedStream d;
    // No slot has this name, and the header is posted all the same: the detected list is there to
    // show senders that are not set up yet.
    ASSERT_EQ(RECQ_Take(&g_cvan.headerQueue, &d), 0);
    EXPECT_EQ(d.address, TEST_Address(127, 0, 0, 9));
    // The four bytes are the rate index, the frame count less one, the channel count less one and
    // the format, so 3, 3, 1, 1 means 48000 Hz, four frames, two channels and 16-bit PCM.
    EXPECT_EQ(d.headerBytes[0], 3);
    EXPECT_EQ(d.headerBytes[1], 3);
    EXPECT_EQ(d.headerBytes[2], 1);
    EXPECT_EQ(d.headerBytes[3], 1);
    EXPECT_EQ(std::string(d.name, 7), "Unknown");
    // At this stage the word is the packet's frame counter. The pass that moves the entry into the
    // list puts a time there.
    EXPECT_EQ(d.word, 77u);
    // Bad magic or a short datagram is not posted.
    p.badMagic = true;
    Receive(TEST_BuildDatagram(p));
    std::vector<uint8_t> header = TEST_BuildDatagram(TestPacket{});
    // 28 bytes are a complete header without payload, which is still too short to be posted.
    header.resize(28);
    Receive(header);
    // One take is enough for both datagrams, since either of them would have left an entry in the
    // queue.
    EXPECT_EQ(RECQ_Take(&g_cvan.headerQueue, &d), 1);
}

} // namespace
