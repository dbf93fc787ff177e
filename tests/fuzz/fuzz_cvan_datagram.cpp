// Every datagram the receive socket hands over goes through the receiver rules: a fuzzed
// datagram from a fuzzed sender against slots of every kind, rings and queues allocated.
// The first input byte picks the sender (one of the slots' addresses or another).
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "remote/cvan_engine.h"

namespace {

bool g_ready = false;

void SetUpSlots()
{
    CVAN_Init();
    const char* names[4] = {"Alpha", "Beta", "MIDI1", "Command1"};
    const int slots[4] = {0, 1, CVAN_SLOT_SERIAL, CVAN_SLOT_TEXT};
    for (int i = 0; i < 4; i++) {
        CvanStreamSettings& s = g_cvan.in[slots[i]].settings;
        s.on = 1;
        s.kind = i == 2 ? CVAN_KIND_SERIAL : (i == 3 ? CVAN_KIND_TEXT : CVAN_KIND_AUDIO);
        s.netQuality = i == 3 ? 8 : 1;
        CVAN_SetStreamName(&s, names[i]);
        CVAN_SetStreamIp(&s, "127.0.0.1");
    }
    CVAN_PrepareStreams(48000, 256);
    g_cvan.started = 1;
    g_ready = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!g_ready)
        SetUpSlots();
    if (size < 1 || size > CVAN_MAX_DATAGRAM + 1)
        return 0;
    const uint8_t parts[4] = {127, 0, 0, static_cast<uint8_t>(data[0] & 1 ? 1 : data[0])};
    uint32_t from;
    std::memcpy(&from, parts, 4);
    // A copy of exactly the datagram's size, so a read past it is caught.
    const size_t n = size - 1;
    uint8_t* datagram = new uint8_t[n ? n : 1];
    std::memcpy(datagram, data + 1, n);
    CvanRuntimeRecord* records = CVAN_TakeSettings(&g_cvan);
    CVAN_HandleDatagram(&g_cvan, datagram, static_cast<int32_t>(n), from, records);
    delete[] datagram;
    // Keep rings and queues from filling up, as the engine and the GUI would.
    float strip[8 * 256];
    CVAN_EngineReadIn(0, strip, 8, 256, 48000);
    CVAN_EngineReadIn(1, strip, 2, 256, 48000);
    uint8_t message[8192];
    for (int q : {CVAN_SLOT_SERIAL, CVAN_SLOT_TEXT}) {
        int32_t room = sizeof message;
        PKTQ_Read(&g_cvan.in[q].queue, message, &room, 0, 1);
    }
    CvanDetectedStream d;
    while (RECQ_Take(&g_cvan.headerQueue, &d) == 0) {
    }
    return 0;
}
