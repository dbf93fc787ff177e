// Datagrams built byte by byte for the network stream tests, and a fixture that sets up the
// stream slots without threads.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "remote/cvan_engine.h"

struct TestPacket {
    uint8_t sub = 0x00;      // 0x00 audio, 0x20 serial, 0x40 text
    uint8_t rateIndex = 3;   // 48000
    int samples = 4;         // audio: per channel
    int channels = 2;        // audio
    uint8_t byte5 = 0;       // serial, text
    uint8_t byte6 = 0;       // serial, text
    uint8_t format = 1;      // 16-bit PCM
    std::string name = "Alpha";
    uint32_t counter = 1;
    int payloadBytes = -1;   // -1: the size the header calls for
    uint8_t fill = 0;        // value of every payload byte
    std::vector<uint8_t> payload; // used when not empty (serial, text)
    bool badMagic = false;
};

// A word another thread writes (counters, totals, the last packet's fields).
template <typename T> T TEST_Load(const T& word)
{
    return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_acquire);
}

// Writes the header field by field at the offsets of the wire format.
std::vector<uint8_t> TEST_BuildDatagram(const TestPacket& p);
uint32_t TEST_Loopback(); // 127.0.0.1 in network byte order
uint32_t TEST_Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d);

// CVAN_Init, slot 1 "Alpha" audio from 127.0.0.1, slot 9 "MIDI1" serial, slot 10 "Command1"
// text, all on, streams prepared at 48000 Hz with 256-frame blocks; no thread runs.
class CvanSlotsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void Prepare();
    CvanRuntimeRecord* Records();
    void Receive(const std::vector<uint8_t>& datagram, uint32_t from = TEST_Loopback());
    int32_t RingFill(int slot);
    // The next message of a slot's byte queue; empty when there is none.
    std::vector<uint8_t> TakeMessage(int slot);
    CvanInStream& In(int slot) { return g_cvan.in[slot]; }
    bool prepared = false;
};
