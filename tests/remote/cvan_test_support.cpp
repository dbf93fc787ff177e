/*
 * Turns a field-by-field packet description into raw bytes and feeds such bytes straight into the
 * receive handler on the shared g_cvan, so a test can look at rings and queues right after each
 * call. SetUp has to initialise g_cvan first. Prepare is a separate step that also notes what
 * TearDown must release before the cleanup.
 */
#include "cvan_test_support.h"

#include <atomic>

std::vector<uint8_t> TEST_BuildDatagram(const TestPacket& p)
{
    static const int kBits[8] = {8, 16, 24, 32, 32, 64, 12, 10};
    int bytes = p.payloadBytes;
    // Bits are summed before rounding up to whole bytes: 12-bit, 3 samples, 1 channel gives (36 +
    // 7) / 8 = 5. A count of 0 or more is taken as it is, so a test can send a size that
    // contradicts the header.
    if (bytes < 0)
        bytes = (kBits[p.format & 7] * p.samples * p.channels + 7) / 8;
    const size_t payload = p.payload.empty() ? static_cast<size_t>(bytes) : p.payload.size();
    std::vector<uint8_t> d(28 + payload, p.fill);
    // Keeps the fill value out of the header, where it would show behind a short name.
    std::memset(d.data(), 0, 28);
    const char* magic = p.badMagic ? "CVAM" : "CVAN";
    std::memcpy(d.data(), magic, 4);
    d[4] = static_cast<uint8_t>(p.sub | (p.rateIndex & 0x1F));
    if (p.sub == 0x00) {
        // Stored minus one, so one byte covers 1 to 256.
        d[5] = static_cast<uint8_t>(p.samples - 1);
        d[6] = static_cast<uint8_t>(p.channels - 1);
    } else {
        d[5] = p.byte5;
        d[6] = p.byte6;
    }
    d[7] = p.format;
    for (size_t i = 0; i < p.name.size() && i < 16; i++)
        d[8 + i] = static_cast<uint8_t>(p.name[i]);
    for (int i = 0; i < 4; i++)
        d[24 + i] = static_cast<uint8_t>(p.counter >> (8 * i));
    if (!p.payload.empty())
        std::memcpy(d.data() + 28, p.payload.data(), p.payload.size());
    return d;
}

uint32_t TEST_Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    const uint8_t parts[4] = {a, b, c, d};
    uint32_t v;
    // Copying the bytes keeps a at the lowest address, which is network order on either
    // endianness.
    std::memcpy(&v, parts, 4);
    return v;
}

uint32_t TEST_Loopback()
{
    return TEST_Address(127, 0, 0, 1);
}

void CvanSlotsTest::SetUp()
{
    ASSERT_EQ(CVAN_Init(), 0);
    CvanStreamSettings& a = g_cvan.in[0].settings;
    a.on = 1;
    CVAN_SetStreamName(&a, "Alpha");
    CVAN_SetStreamIp(&a, "127.0.0.1");
    CvanStreamSettings& m = g_cvan.in[CVAN_SLOT_SERIAL].settings;
    m.on = 1;
    m.kind = CVAN_KIND_SERIAL;
    CVAN_SetStreamName(&m, "MIDI1");
    CVAN_SetStreamIp(&m, "127.0.0.1");
    CvanStreamSettings& t = g_cvan.in[CVAN_SLOT_TEXT].settings;
    t.on = 1;
    t.kind = CVAN_KIND_TEXT;
    t.netQuality = 8;
    CVAN_SetStreamName(&t, "Command1");
    CVAN_SetStreamIp(&t, "127.0.0.1");
}

void CvanSlotsTest::Prepare()
{
    ASSERT_EQ(CVAN_PrepareStreams(48000, 256), 0);
    prepared = true;
}

void CvanSlotsTest::TearDown()
{
    if (prepared)
        CVAN_ReleaseStreams();
    CVAN_Cleanup();
}

CvanRuntimeRecord* CvanSlotsTest::Records()
{
    return CVAN_TakeSettings(&g_cvan);
}

void CvanSlotsTest::Receive(const std::vector<uint8_t>& datagram, uint32_t from)
{
    CVAN_HandleDatagram(&g_cvan, datagram.data(), static_cast<int32_t>(datagram.size()), from, Records());
}

int32_t CvanSlotsTest::RingFill(int slot)
{
    AudioFifo* r = g_cvan.in[slot].ring;
    // Negative once the writer has wrapped: length 100, write 10, read 90 gives -80, then 20.
    int32_t fill = r->writeIndex - r->readIndex;
    return fill < 0 ? fill + r->length : fill;
}

std::vector<uint8_t> CvanSlotsTest::TakeMessage(int slot)
{
    std::vector<uint8_t> out(70000);
    int32_t room = static_cast<int32_t>(out.size());
    if (PKTQ_PeekSize(&g_cvan.in[slot].queue) <= 0)
        return {};
    PKTQ_Read(&g_cvan.in[slot].queue, out.data(), &room, 1, 1);
    out.resize(static_cast<size_t>(room));
    return out;
}
