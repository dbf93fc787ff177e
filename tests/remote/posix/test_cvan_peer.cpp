// The wire format checked by a peer that did not come from our code: tools/cvan_peer, a Python
// sender and receiver written from the packet description. Our outgoing streams are decoded by
// it, and its packets are read by our receiver, for every data type.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "remote/cvan_test_support.h"
#include "foundation/platform.h"

namespace {

std::string PeerScript()
{
    std::string here = __FILE__; // .../tests/remote/posix/test_cvan_peer.cpp
    // Four cuts remove the file name, posix, remote and tests, which leaves the root that holds
    // tools. Moving this file to another depth means changing the count.
    for (int i = 0; i < 4; i++)
        here = here.substr(0, here.find_last_of('/'));
    return here + "/tools/cvan_peer/cvan_peer.py";
}

bool HavePython()
{
    // The imports are tried too, so an interpreter without these modules counts as missing.
    return std::system("python3 -c 'import json, socket, struct' > /dev/null 2>&1") == 0;
}

// Values of one JSON field written by the peer: "key": number or "key": [numbers].
std::vector<double> Numbers(const std::string& line, const std::string& key)
{
    std::vector<double> v;
    size_t p = line.find("\"" + key + "\": ");
    if (p == std::string::npos)
        return v;
    // The 4 covers the two quotes, the colon and the space around the key.
    p += key.size() + 4;
    const bool list = line[p] == '[';
    if (list)
        p++;
    while (p < line.size()) {
        char* end = nullptr;
        const double x = std::strtod(line.c_str() + p, &end);
        // strtod consumed nothing, as with an empty list: what was gathered so far is the result.
        if (end == line.c_str() + p)
            break;
        v.push_back(x);
        p = static_cast<size_t>(end - line.c_str());
        if (!list || line[p] != ',')
            break;
        // Elements are separated by a comma and one space, so "[0.5, -0.25]" gives 0.5 and -0.25.
        p += 2;
    }
    return v;
}

class CvanPeer : public CvanSlotsTest {
protected:
    void SetUp() override
    {
        if (!HavePython())
            GTEST_SKIP() << "needs python3 for the independent peer";
        CvanSlotsTest::SetUp();
        g_cvan.bindAddress = TEST_Loopback();
        const CvanNetOps* net = CVAN_SystemNetOps();
        // The start varies between 41000 and 43999, so that parallel runs rarely meet. Both ports
        // of a pair must open at the same time; they are closed again at once because the peer and
        // our receiver bind them later.
        for (port = static_cast<uint16_t>(41000 + PLAT_PerfCounter() % 3000); port < 65000; port += 2) {
            intptr_t a = -1, b = -1;
            const bool free = net->open(&a, 1, port, TEST_Loopback()) == 0 &&
                              net->open(&b, 1, static_cast<uint16_t>(port + 1), TEST_Loopback()) == 0;
            net->close(&a);
            net->close(&b);
            if (free)
                break;
        }
    }
    uint16_t port = 0; // the peer's; ours is port + 1
};

TEST_F(CvanPeer, PeerDecodesOurStreamsOfEveryDataType)
{
    CvanStreamSettings& out = g_cvan.out[0].settings;
    out.on = 1;
    out.port = port;
    out.channels = 3;
    CVAN_SetStreamName(&out, "ToPeer");
    CVAN_SetStreamIp(&out, "127.0.0.1");
    In(0).settings.port = port + 1;
    for (int type = 0; type < 8; type++) {
        out.format = type;
        const std::string cmd = "python3 " + PeerScript() + " receive --port " + std::to_string(port) +
                                " --count 3 --timeout 15";
        FILE* peer = popen(cmd.c_str(), "r");
        ASSERT_NE(peer, nullptr);
        char line[65536];
        ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
        // The peer must be listening before our streams start. Otherwise the first packets could
        // be gone and the counters below would not begin at 0.
        ASSERT_EQ(std::string(line), "ready\n");
        ASSERT_EQ(CVAN_Start(48000, 256), 0);
        // Constant channels of 0.5, -0.25 and 0.75 for as long as the peer listens (bounded).
        std::vector<float> bus(8 * 256, 0.0f);
        // The bus is planar: channel c starts at c * 256, and the channels after the third stay
        // silent.
        for (int k = 0; k < 256; k++) {
            bus[k] = 0.5f;
            bus[256 + k] = -0.25f;
            bus[512 + k] = 0.75f;
        }
        std::vector<std::string> lines;
        std::atomic<int> done{0};
        std::thread feeder([&] {
            // At 5 ms a turn, 3000 turns last at least 15 s, the timeout given to the peer. One
            // block is 5.3 ms of audio, so the feed runs at about real time.
            for (int i = 0; i < 3000 && !done.load(); i++) {
                CVAN_EngineWriteOut(0, bus.data(), 256, 48000);
                PLAT_Sleep(5);
            }
        });
        // Ends when the peer closes its output. The feeder is joined before CVAN_Stop, since it
        // still writes to the engine and reads the local bus.
        while (std::fgets(line, sizeof line, peer))
            lines.push_back(line);
        done = 1;
        feeder.join();
        pclose(peer);
        CVAN_Stop();
        ASSERT_EQ(lines.size(), 3u) << "type " << type;
        // Allowed error per data type, doubled in the comparison: type 0 accepts 0.5 within 2 /
        // 128, about 0.016, while types 3 to 5 must match within 2e-7.
        const double step[8] = {1 / 128.0, 1 / 32768.0, 1 / 8388608.0, 1e-7, 1e-7, 1e-7, 1 / 1024.0, 1 / 256.0};
        for (size_t i = 0; i < lines.size(); i++) {
            const std::string& l = lines[i];
            EXPECT_NE(l.find("\"name\": \"ToPeer\""), std::string::npos) << l;
            // Each start has to count from 0 again, and a lost or repeated packet breaks the match
            // with i.
            EXPECT_EQ(Numbers(l, "counter"), std::vector<double>{static_cast<double>(i)}) << l;
            EXPECT_EQ(Numbers(l, "channels"), std::vector<double>{3}) << l;
            EXPECT_EQ(Numbers(l, "type"), std::vector<double>{static_cast<double>(type)}) << l;
            EXPECT_EQ(Numbers(l, "bytes"), Numbers(l, "expected_bytes")) << l;
            EXPECT_EQ(Numbers(l, "rate"), std::vector<double>{48000}) << l;
            const std::vector<double> first = Numbers(l, "first");
            // Two interleaved frames of three channels: index f * 3 + c, so entry 4 is channel 1
            // of the second frame and should be -0.25.
            ASSERT_EQ(first.size(), 6u) << l;
            const double expected[3] = {0.5, -0.25, 0.75};
            for (int f = 0; f < 2; f++)
                for (int c = 0; c < 3; c++)
                    EXPECT_NEAR(first[f * 3 + c], expected[c], 2 * step[type]) << "type " << type << " " << l;
        }
    }
}

TEST_F(CvanPeer, OurReceiverReadsThePeersPacketsOfEveryDataType)
{
    In(0).settings.port = port + 1;
    CVAN_SetStreamName(&In(0).settings, "FromPeer");
    ASSERT_EQ(CVAN_Start(48000, 256), 0);
    // The receiver reports its state from another thread; the wait is bounded at about 10 s.
    // Sending earlier could lose packets.
    for (int i = 0; i < 2000 && std::atomic_ref<int32_t>(g_cvan.receiverState).load() == 0; i++)
        PLAT_Sleep(5);
    ASSERT_EQ(g_cvan.receiverState, 1);
    const double step[8] = {1 / 128.0, 1 / 32768.0, 1 / 8388608.0, 1e-7, 1e-7, 1e-7, 1 / 1024.0, 1 / 256.0};
    // Counters run on across the types, 1 to 4, then 5 to 8, up to 32. Starting over at 1 for each
    // type would look like a break in the stream to the receiver.
    uint32_t first = 1;
    for (int type = 0; type < 8; type++) {
        AudioFifo* ring = In(0).ring;
        // Taken before sending, because it marks where the first frame of this batch will land.
        const int32_t before = std::atomic_ref<int32_t>(ring->writeIndex).load();
        const std::string cmd = "python3 " + PeerScript() + " send --port " + std::to_string(port + 1) +
                                " --name FromPeer --channels 3 --samples 50 --count 4 --value 0.6 --type " +
                                std::to_string(type) + " --first " + std::to_string(first) + " > /dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        first += 4;
        // The last of the four packets carries first - 1, since first has already moved on. Seeing
        // it means the samples are in the ring and can be compared.
        for (int i = 0; i < 2000 && TEST_Load(In(0).counters.lastFrame) != first - 1; i++)
            PLAT_Sleep(5);
        ASSERT_EQ(TEST_Load(In(0).counters.lastFrame), first - 1) << "type " << type;
        EXPECT_EQ(TEST_Load(In(0).counters.bad) + TEST_Load(In(0).counters.codecErrors) + TEST_Load(In(0).counters.lost), 0u) << "type " << type;
        // Frame k of the packet: 0.6 x (c + 1) / 3 x (-1)^k.
        const float* data = reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(ring) + ring->dataOffset);
        for (int f = 0; f < 4; f++) {
            // Ring frames are 8 floats wide whatever the packet carries, and the index wraps at
            // the ring length. Frame 0 should hold 0.2, 0.4, 0.6 and frame 1 the same values
            // negated; channel 3 must be filled with zero.
            const float* frame = data + static_cast<size_t>((before + f) % ring->length) * 8;
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(frame[c], 0.6 * (c + 1) / 3 * (f % 2 ? -1 : 1), 2 * step[type])
                    << "type " << type << " frame " << f << " channel " << c;
            EXPECT_EQ(frame[3], 0.0f);
        }
    }
    // The test did not set these: the receiver writes the format it found in the packets back to
    // the settings.
    EXPECT_EQ(TEST_Load(In(0).settings.channels), 3);
    EXPECT_EQ(TEST_Load(In(0).settings.samples), 50);
}

TEST_F(CvanPeer, PeersTextCommandsReachTheQueue)
{
    In(0).settings.port = port + 1;
    ASSERT_EQ(CVAN_Start(48000, 256), 0);
    for (int i = 0; i < 2000 && std::atomic_ref<int32_t>(g_cvan.receiverState).load() == 0; i++)
        PLAT_Sleep(5);
    // The single quotes matter: without them the shell would end the command at the semicolon.
    const std::string cmd = "python3 " + PeerScript() + " text --port " + std::to_string(port + 1) +
                            " --name Command1 --codec 0x20 --text 'Strip[0].Mute=1;' > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    PacketQueue* q = &In(CVAN_SLOT_TEXT).queue;
    for (int i = 0; i < 2000 && PKTQ_PeekSize(q) <= 0; i++)
        PLAT_Sleep(5);
    char16_t text[64] = {};
    int32_t room = sizeof text;
    ASSERT_EQ(PKTQ_Read(q, text, &room, 1, 1), 0);
    // The size is in bytes: 16 characters of 2 bytes plus the terminator, 34 in all.
    EXPECT_EQ(room, 2 * 16 + 2);
    EXPECT_EQ(std::u16string(text), u"Strip[0].Mute=1;");
}

} // namespace
