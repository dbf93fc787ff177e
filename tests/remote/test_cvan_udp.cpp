// The UDP thread on real sockets of the loopback address: what an outgoing stream puts on the
// wire, incoming packets (and hostile ones) over the socket, the detected list fed by the
// running threads, and a sustained flood during which sending, new settings and the stop
// still work. Every wait is a bounded poll.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cvan_test_support.h"
#include "foundation/platform.h"

namespace {

const CvanNetOps* Net()
{
    return CVAN_SystemNetOps();
}

// A receive socket on the first free port from a start that differs per process.
uint16_t OpenFreePort(intptr_t* s, uint16_t start)
{
    for (uint16_t p = start; p < start + 200; p++) {
        *s = -1;
        if (Net()->open(s, 1, p, TEST_Loopback()) == 0)
            return p;
    }
    return 0;
}

template <typename F> bool WaitFor(F condition, int timeoutMs = 10000)
{
    for (int t = 0; t < timeoutMs; t += 5) {
        if (condition())
            return true;
        PLAT_Sleep(5);
    }
    return condition();
}

struct Received {
    std::vector<uint8_t> bytes;
    uint32_t from;
};

class CvanUdp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Net()->startup(), 0);
        ASSERT_EQ(CVAN_Init(), 0);
        g_cvan.bindAddress = TEST_Loopback();
        const uint16_t base = static_cast<uint16_t>(30000 + (PLAT_PerfCounter() % 97) * 200);
        peerPort = OpenFreePort(&peer, base);
        ASSERT_NE(peerPort, 0);
        intptr_t probe = -1;
        enginePort = OpenFreePort(&probe, static_cast<uint16_t>(peerPort + 1));
        ASSERT_NE(enginePort, 0);
        Net()->close(&probe);
        ASSERT_EQ(Net()->open(&sender, 0, 0, 0), 0);

        CvanStreamSettings& in = g_cvan.in[0].settings;
        in.on = 1;
        in.port = enginePort;
        CVAN_SetStreamName(&in, "Alpha");
        CVAN_SetStreamIp(&in, "127.0.0.1");
        CvanStreamSettings& t = g_cvan.in[CVAN_SLOT_TEXT].settings;
        t.on = 1;
        t.kind = CVAN_KIND_TEXT;
        t.netQuality = 8;
        t.port = 1234; // not the receive port: every stream arrives on slot 1's
        CVAN_SetStreamName(&t, "Command1");
        CVAN_SetStreamIp(&t, "127.0.0.1");
        CvanStreamSettings& out = g_cvan.out[0].settings;
        out.on = 1;
        out.port = peerPort;
        CVAN_SetStreamName(&out, "Out1");
        CVAN_SetStreamIp(&out, "127.0.0.1");
    }
    void TearDown() override
    {
        CVAN_Stop();
        CVAN_Cleanup();
        Net()->close(&peer);
        Net()->close(&sender);
        Net()->cleanup();
    }
    void Start()
    {
        ASSERT_EQ(CVAN_Start(48000, 256), 0);
        ASSERT_TRUE(WaitFor([] { return std::atomic_ref<int32_t>(g_cvan.receiverState).load() != 0; }));
        ASSERT_EQ(g_cvan.receiverState, 1);
    }
    void Send(const std::vector<uint8_t>& d)
    {
        ASSERT_EQ(Net()->send(sender, d.data(), static_cast<int32_t>(d.size()), TEST_Loopback(), enginePort), 0);
    }
    // Feeds the outgoing stream as the engine would: one block of 8 channels.
    void EngineBlock(float value)
    {
        std::vector<float> bus(8 * 256);
        for (int c = 0; c < 8; c++)
            for (int k = 0; k < 256; k++)
                bus[c * 256 + k] = value * (c + 1) / 8;
        CVAN_EngineWriteOut(0, bus.data(), 256, 48000);
    }
    bool ReceivePacket(Received* r)
    {
        r->bytes.resize(CVAN_MAX_DATAGRAM);
        uint16_t port = 0;
        const int32_t n = Net()->receive(peer, r->bytes.data(), CVAN_MAX_DATAGRAM, &r->from, &port);
        if (n < 0)
            return false;
        r->bytes.resize(static_cast<size_t>(n));
        return true;
    }
    int32_t RingFill()
    {
        AudioFifo* r = g_cvan.in[0].ring;
        int32_t fill = std::atomic_ref<int32_t>(r->writeIndex).load() - std::atomic_ref<int32_t>(r->readIndex).load();
        return fill < 0 ? fill + r->length : fill;
    }
    intptr_t peer = -1, sender = -1;
    uint16_t peerPort = 0, enginePort = 0;
};

TEST_F(CvanUdp, OutgoingStreamSendsNumberedPacketsOfTheBus)
{
    Start();
    std::vector<Received> got;
    ASSERT_TRUE(WaitFor([&] {
        EngineBlock(0.5f);
        Received r;
        while (got.size() < 12 && ReceivePacket(&r))
            got.push_back(r);
        return got.size() >= 12;
    }));
    for (size_t i = 0; i < got.size(); i++) {
        const std::vector<uint8_t>& d = got[i].bytes;
        ASSERT_EQ(d.size(), 28u + 256 * 2 * 2) << i;
        EXPECT_EQ(std::memcmp(d.data(), "CVAN", 4), 0);
        EXPECT_EQ(d[4], 3);   // 48000 Hz audio
        EXPECT_EQ(d[5], 255); // 256 samples
        EXPECT_EQ(d[6], 1);   // 2 channels
        EXPECT_EQ(d[7], 1);   // 16-bit PCM
        EXPECT_EQ(std::memcmp(d.data() + 8, "Out1\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
        const uint32_t counter = d[24] | d[25] << 8 | d[26] << 16 | static_cast<uint32_t>(d[27]) << 24;
        EXPECT_EQ(counter, i);
        EXPECT_EQ(got[i].from, TEST_Loopback());
        // Channel 0 carries 0.5 / 8, channel 1 twice that.
        const int16_t left = static_cast<int16_t>(d[28 + 40] | d[29 + 40] << 8);
        const int16_t right = static_cast<int16_t>(d[30 + 40] | d[31 + 40] << 8);
        EXPECT_NEAR(left / 32768.0, 0.0625, 1e-3);
        EXPECT_NEAR(right / 32768.0, 0.125, 1e-3);
    }
    EXPECT_EQ(TEST_Load(g_cvan.out[0].sendErrors), 0u);
}

TEST_F(CvanUdp, HostileDatagramsOverTheSocketLeaveTheThreadReceiving)
{
    Start();
    std::vector<std::vector<uint8_t>> hostile;
    auto P = [](auto edit) {
        TestPacket p;
        edit(p);
        return TEST_BuildDatagram(p);
    };
    hostile.push_back(std::vector<uint8_t>(28, 'C'));
    hostile.push_back(P([](TestPacket& p) { p.badMagic = true; }));
    hostile.push_back(P([](TestPacket& p) { p.format = 0x09; }));                        // bad
    hostile.push_back(P([](TestPacket& p) { p.rateIndex = 30; }));                       // bad
    hostile.push_back(P([](TestPacket& p) { p.payloadBytes = 3; }));                     // bad
    hostile.push_back(P([](TestPacket& p) { p.format = 7; p.samples = 5; p.channels = 1; p.payloadBytes = 6; }));
    hostile.push_back(P([](TestPacket& p) { p.format = 0x41; p.counter = 1; }));         // codec
    hostile.push_back(P([](TestPacket& p) { p.format = 0; p.channels = 256; p.samples = 200; p.counter = 2; }));
    hostile.push_back(P([](TestPacket& p) { p.payloadBytes = 60000; p.fill = 0xFF; p.counter = 2; })); // dup
    hostile.push_back(std::vector<uint8_t>(1, 0));
    for (const auto& d : hostile)
        Send(d);
    TestPacket text;
    text.sub = 0x40;
    text.name = "Command1";
    text.format = 0x10;
    text.payload.assign(9000, 'q');
    Send(TEST_BuildDatagram(text));
    const CvanInCounters& c = g_cvan.in[0].counters;
    ASSERT_TRUE(WaitFor([&] { return TEST_Load(c.duplicates) == 1; }));
    EXPECT_EQ(TEST_Load(c.bad), 4u);
    EXPECT_EQ(TEST_Load(c.codecErrors), 2u);
    EXPECT_EQ(TEST_Load(c.lost), 0u);
    // Good packets after all that are taken.
    for (uint32_t n = 3; n < 13; n++) {
        TestPacket good;
        good.counter = n;
        good.samples = 64;
        Send(TEST_BuildDatagram(good));
    }
    EXPECT_TRUE(WaitFor([&] { return RingFill() >= 640; })) << RingFill();
    EXPECT_EQ(TEST_Load(c.lastFrame), 12u);
    std::vector<uint8_t> m(8192);
    int32_t room = static_cast<int32_t>(m.size());
    ASSERT_TRUE(WaitFor([&] { return PKTQ_PeekSize(&g_cvan.in[CVAN_SLOT_TEXT].queue) > 0; }));
    PKTQ_Read(&g_cvan.in[CVAN_SLOT_TEXT].queue, m.data(), &room, 1, 1);
    EXPECT_EQ(room, 2 * 2039 + 2);
}

TEST_F(CvanUdp, RunningThreadsListTheSendersTheyHear)
{
    Start();
    TestPacket p;
    p.name = "Heard";
    p.rateIndex = 16;
    Send(TEST_BuildDatagram(p));
    ASSERT_TRUE(WaitFor([] { return CVAN_DetectedCount() == 1; }));
    p.channels = 6;
    p.payloadBytes = 100;
    Send(TEST_BuildDatagram(p));
    CvanDetectedStream d[4];
    ASSERT_TRUE(WaitFor([&] { return CVAN_CopyDetected(d, 4) == 1 && d[0].headerBytes[2] == 5; }));
    EXPECT_EQ(d[0].address, TEST_Loopback());
    EXPECT_EQ(d[0].headerBytes[0], 16);
    EXPECT_EQ(std::string(d[0].name, 5), "Heard");
    // A restart empties the list.
    CVAN_Stop();
    EXPECT_EQ(CVAN_DetectedCount(), 1);
    Start();
    EXPECT_EQ(CVAN_DetectedCount(), 0);
}

TEST_F(CvanUdp, UnderASustainedFloodTheThreadSendsTakesSettingsAndStops)
{
    Start();
    std::atomic<int> flooding{1};
    std::atomic<long> floodSent{0};
    // Three senders outpace one receiver: the receive loop would never find the socket empty.
    auto floodLoop = [&](int seed) {
        intptr_t s = -1;
        if (Net()->open(&s, 0, 0, 0) != 0)
            return;
        std::vector<uint8_t> spoof = TEST_BuildDatagram(TestPacket{});
        std::vector<uint8_t> junk(40, static_cast<uint8_t>(0xA5 + seed));
        // Bounded in count and in time: at most 20 million datagrams or 60 s.
        const int64_t end = PLAT_PerfCounter() + 60 * PLAT_PerfFrequency();
        for (long i = 0; flooding.load() && i < 20000000 && PLAT_PerfCounter() < end; i++) {
            spoof[8] = static_cast<uint8_t>('a' + i % 26);
            spoof[9] = static_cast<uint8_t>('a' + (i / 26) % 26);
            spoof[10] = static_cast<uint8_t>('a' + seed);
            const std::vector<uint8_t>& d = i % 3 ? junk : spoof;
            if (Net()->send(s, d.data(), static_cast<int32_t>(d.size()), TEST_Loopback(), enginePort) == 0)
                floodSent++;
        }
        Net()->close(&s);
    };
    std::thread floods[3] = {std::thread(floodLoop, 0), std::thread(floodLoop, 1), std::thread(floodLoop, 2)};
    // A failed check below still ends the flood and joins its threads.
    struct FloodEnd {
        std::atomic<int>& flooding;
        std::thread* threads;
        ~FloodEnd()
        {
            flooding = 0;
            for (int i = 0; i < 3; i++)
                if (threads[i].joinable())
                    threads[i].join();
        }
    } floodEnd{flooding, floods};
    // A loaded machine under Wine sends slowly: the senders have up to their own 60 s.
    ASSERT_TRUE(WaitFor([&] { return floodSent.load() > 20000; }, 60000)) << floodSent.load() << " sent";
    // Still sending.
    int packets = 0;
    Received r;
    ASSERT_TRUE(WaitFor([&] {
        EngineBlock(0.25f);
        while (ReceivePacket(&r))
            packets++;
        return packets >= 20;
    }, 20000));
    // Still taking new settings.
    CVAN_SetStreamName(&g_cvan.out[0].settings, "Renamed");
    CVAN_ApplySettings();
    ASSERT_TRUE(WaitFor([&] {
        EngineBlock(0.25f);
        while (ReceivePacket(&r))
            if (std::memcmp(r.bytes.data() + 8, "Renamed", 8) == 0)
                return true;
        return false;
    }, 20000));
    EXPECT_GT(TEST_Load(g_cvan.packetsIn), 1000u);
    EXPECT_LE(CVAN_DetectedCount(), CVAN_MAX_DETECTED);
    // Stops while the flood goes on.
    std::atomic<int> stopped{0};
    std::thread stopper([&] {
        CVAN_Stop();
        stopped = 1;
    });
    const bool done = WaitFor([&] { return stopped.load() == 1; }, 20000);
    flooding = 0;
    stopper.join();
    for (std::thread& t : floods)
        if (t.joinable())
            t.join();
    EXPECT_TRUE(done) << "the UDP thread did not stop under the flood";
}

// A receive socket that is never empty: every receive hands over another datagram until the
// test drains it. The sends are real.
std::atomic<int> g_endlessOn{1};
std::atomic<long> g_endlessReceives{0};
int32_t EndlessReceive(intptr_t, void* buffer, int32_t bytes, uint32_t* address, uint16_t* port)
{
    if (!g_endlessOn.load())
        return -1;
    g_endlessReceives++;
    TestPacket p;
    p.name = "Spoofed";
    p.counter = static_cast<uint32_t>(g_endlessReceives.load());
    const std::vector<uint8_t> d = TEST_BuildDatagram(p);
    std::memcpy(buffer, d.data(), d.size() < static_cast<size_t>(bytes) ? d.size() : static_cast<size_t>(bytes));
    *address = TEST_Address(127, 0, 0, 77);
    *port = 0;
    return static_cast<int32_t>(d.size());
}

TEST_F(CvanUdp, AReceiveSocketThatNeverEmptiesDoesNotHoldTheThread)
{
    // Lives beyond the test: the clean-up goes through the table too.
    static CvanNetOps endless;
    endless = *CVAN_SystemNetOps();
    endless.receive = EndlessReceive;
    g_cvan.net = &endless;
    g_endlessOn = 1;
    Start();
    int packets = 0;
    Received r;
    const bool sent = WaitFor([&] {
        EngineBlock(0.25f);
        while (ReceivePacket(&r))
            packets++;
        return packets >= 10;
    });
    CVAN_SetStreamName(&g_cvan.out[0].settings, "Renamed");
    CVAN_ApplySettings();
    const bool renamed = WaitFor([&] {
        EngineBlock(0.25f);
        while (ReceivePacket(&r))
            if (std::memcmp(r.bytes.data() + 8, "Renamed", 8) == 0)
                return true;
        return false;
    });
    std::atomic<int> stopped{0};
    std::thread stopper([&] {
        CVAN_Stop();
        stopped = 1;
    });
    const bool stoppedInTime = WaitFor([&] { return stopped.load() == 1; }, 20000);
    g_endlessOn = 0; // lets a thread that never left its receive loop end
    stopper.join();
    EXPECT_TRUE(sent) << "nothing was sent while datagrams kept coming";
    EXPECT_TRUE(renamed) << "new settings were not taken";
    EXPECT_TRUE(stoppedInTime) << "the UDP thread did not stop";
    EXPECT_GT(g_endlessReceives.load(), CVAN_MAX_DATAGRAMS_PER_PASS); // more than one full pass
}

std::vector<std::string> LogLines()
{
    const int32_t n = g_cvan.log.length.load();
    std::vector<std::string> lines;
    std::string text(g_cvan.log.text, static_cast<size_t>(n));
    size_t p = 0;
    while (p < text.size()) {
        const size_t e = text.find("\r\n", p);
        if (e == std::string::npos)
            break;
        lines.push_back(text.substr(p, e - p));
        p = e + 2;
    }
    return lines;
}

TEST_F(CvanUdp, SelectedStreamWritesThePacketTimingLog)
{
    Start();
    CVAN_ApplySettingsLog(1 << 16); // outgoing stream 1
    // The text is read only once the log has been emptied for the new selection (the
    // emptying overwrites it; lines are only ever added after that).
    ASSERT_TRUE(WaitFor([&] {
        EngineBlock(0.5f);
        return g_cvan.log.length.load() > 0;
    }));
    std::vector<std::string> lines;
    ASSERT_TRUE(WaitFor([&] {
        EngineBlock(0.5f);
        lines = LogLines();
        return lines.size() >= 8;
    }));
    EXPECT_EQ(lines[0], "SND, Out1, 127.0.0.1, 48000, 2");
    EXPECT_EQ(lines[1].rfind("Base Time, +", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], std::string(48, '-'));
    // "frame, time, samples, overflows, send errors", numbered from the first logged packet.
    int frame = -1, samples = 0, overflows = -1, errors = -1;
    char time[32];
    ASSERT_EQ(std::sscanf(lines[3].c_str(), "%d, %31[^,], %d, %d, %d", &frame, time, &samples, &overflows, &errors), 5)
        << lines[3];
    EXPECT_EQ(samples, 256);
    EXPECT_EQ(errors, 0);
    int next = -1;
    std::sscanf(lines[4].c_str(), "%d,", &next);
    EXPECT_EQ(next, frame + 1);
    // A plain hand-off keeps the log running; selecting an incoming stream starts a new one.
    CVAN_SetStreamName(&g_cvan.out[0].settings, "Out1");
    CVAN_ApplySettings();
    const size_t before = LogLines().size();
    ASSERT_TRUE(WaitFor([&] {
        EngineBlock(0.5f);
        return LogLines().size() > before + 4;
    }));
    EXPECT_EQ(LogLines()[0], "SND, Out1, 127.0.0.1, 48000, 2");
    CVAN_ApplySettingsLog(1);
    for (uint32_t n = 1; n <= 3; n++) {
        TestPacket p;
        p.counter = n == 3 ? 5 : n;
        Send(TEST_BuildDatagram(p));
    }
    ASSERT_TRUE(WaitFor([&] { return TEST_Load(g_cvan.in[0].counters.lastFrame) == 5; }));
    lines = LogLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "RCV, Alpha, 127.0.0.1, 48000, 2");
    // "frame, time, samples, codec, bad, duplicates, lost, failed reads": the last counts one lost.
    int f = 0, n = 0, codec = -1, bad = -1, dup = -1, lost = -1, failed = -1;
    ASSERT_EQ(std::sscanf(lines.back().c_str(), "%d, %31[^,], %d, %d, %d, %d, %d, %d", &f, time, &n, &codec, &bad,
                          &dup, &lost, &failed),
              8)
        << lines.back();
    EXPECT_EQ(f, 5);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(lost, 1);
    // No selection: the log stops growing.
    CVAN_ApplySettingsLog(0);
    PLAT_Sleep(50);
    const size_t stopped = LogLines().size();
    TestPacket p;
    p.counter = 6;
    Send(TEST_BuildDatagram(p));
    ASSERT_TRUE(WaitFor([&] { return TEST_Load(g_cvan.in[0].counters.lastFrame) == 6; }));
    EXPECT_EQ(LogLines().size(), stopped);
}

} // namespace
