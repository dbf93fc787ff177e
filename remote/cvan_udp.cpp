// The UDP thread: every millisecond it takes the newest settings, receives what is pending,
// checks each datagram and hands it to its slot, and sends what the outgoing rings hold.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "foundation/platform.h"
#include "foundation/text.h"
#include "remote/cvan_engine.h"

namespace {

template <typename T> T Load(const T& word)
{
    // The cast lets atomic_ref wrap a word reached through a const reference; the word is only
    // read.
    return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_acquire);
}
template <typename T> void Store(T& word, T value)
{
    std::atomic_ref<T>(word).store(value, std::memory_order_release);
}
// Counters have one writer; readers on other threads see whole words.
void Bump(uint32_t& counter)
{
    // A load and a store, not one atomic increment: a second writing thread would lose counts.
    Store(counter, Load(counter) + 1);
}

// Brings the three text encodings to one form, a zero-terminated UTF-16 text, and queues it as a
// single entry. An unknown codec queues an empty text.
void DeliverText(CvanInStream& s, int32_t codec, const uint8_t* payload, int32_t bytes)
{
    char16_t text[CVAN_TEXT_UNITS];
    std::memset(text, 0, sizeof text);
    if (bytes > 0) {
        if (codec == CVAN_TEXT_UTF16) {
            // An odd last byte is dropped: 7 bytes give 3 units.
            const int32_t units = bytes / 2;
            for (int32_t i = 0; i < units && i < CVAN_TEXT_UNITS - 1; i++) {
                char16_t u;
                // The payload may lie at an odd address, so each unit is copied out instead of
                // read through a pointer.
                std::memcpy(&u, payload + 2 * i, 2);
                if (u == 0)
                    break;
                text[i] = u;
            }
        } else if (codec == CVAN_TEXT_ANSI || codec == CVAN_TEXT_UTF8) {
            // The converters read a terminated text: copy the payload into a terminated buffer.
            // 2039 units never take more than 8160 bytes of either encoding.
            char narrow[8193];
            if (bytes > 8192)
                bytes = 8192;
            std::memcpy(narrow, payload, static_cast<size_t>(bytes));
            narrow[bytes] = 0;
            if (codec == CVAN_TEXT_ANSI)
                STR_AnsiToWide(narrow, text, CVAN_TEXT_UNITS);
            else
                STR_Utf8ToWide(narrow, text, CVAN_TEXT_UNITS);
        }
    }
    // Guarantees that the length loop below ends inside the buffer.
    text[CVAN_TEXT_UNITS - 1] = 0;
    int32_t n = 0;
    while (text[n])
        n++;
    // The terminator is queued too: two units make 6 bytes. A refused write is counted as a codec
    // error.
    if (PKTQ_Write(&s.queue, text, 2 * n + 2) != 0)
        Bump(s.counters.codecErrors);
}

} // namespace

// Finds the first active slot whose address, sub-protocol and name all agree with the packet; when
// two slots are set alike, only the lower one receives.
int32_t CVAN_MatchInStream(CvanState* state, uint32_t address, const CvanRuntimeRecord* in,
                           const CvanPacketHeader* header)
{
    (void)state;
    // 0 means that a slot has no address, so a source of 0 would match slots without one.
    if (address == 0)
        return -1;
    // The rate bits are left out of the comparison, so a sender may change its rate and keep its
    // slot.
    const uint8_t sub = header->rateByte & CVAN_SUB_MASK;
    for (int32_t i = 0; i < CVAN_IN_SLOTS; i++) {
        const CvanRuntimeRecord& r = in[i];
        if (!r.active || r.address != address || (r.header.rateByte & CVAN_SUB_MASK) != sub)
            continue;
        if (std::strncmp(r.header.name, header->name, CVAN_NAME_BYTES) == 0)
            return i;
    }
    return -1;
}

// Writes one packet's samples to the slot's ring and returns the ring's result, 0 for success. The
// ring takes no packed types, so those are first widened to floats. The caller must have checked
// that samples times channels fits CVAN_UNPACK_FLOATS and that the payload is long enough.
int32_t CVAN_WriteInAudio(CvanState* state, int32_t slot, const void* payload, int32_t bytes, int32_t channels,
                          int32_t type, int32_t rate, int32_t samples)
{
    CvanInStream& s = state->in[slot];
    float unpacked[CVAN_UNPACK_FLOATS];
    int32_t format = type;
    if (type == CVAN_TYPE_12BIT || type == CVAN_TYPE_10BIT) {
        CVAN_Unpack12or10(unpacked, channels, type, static_cast<const uint8_t*>(payload), samples);
        payload = unpacked;
        // The payload now holds 4-byte floats, so both its size and its type (4, "32 bits float")
        // must be replaced before the write.
        bytes = channels * samples * 4;
        format = 4;
    }
    // Concealment needs both the option and a held buffer in the slot; otherwise the same
    // arguments go to the plain write.
    if ((state->options & CVAN_OPT_CONCEAL) && s.conceal.held)
        return AFIFO_WriteConceal(&s.conceal, s.ring, payload, bytes, rate, channels, format, 1);
    return AFIFO_Write(s.ring, payload, bytes, rate, channels, format, 1);
}

namespace {

// Rules 4 to 9 for a packet matched to a slot.
void ApplySlotRules(CvanState* state, int32_t slot, const CvanPacketHeader& h, const uint8_t* payload,
                    int32_t payloadBytes)
{
    CvanInStream& s = state->in[slot];
    const uint8_t sub = h.rateByte & CVAN_SUB_MASK;
    int32_t rate = 0, channels = 0, type = 0, samples = 0;
    if (sub == CVAN_SUB_AUDIO) {
        rate = CvanSampleRateTable[h.rateByte & CVAN_RATE_MASK];
        samples = h.samplesByte + 1;
        channels = h.channelsByte + 1;
        type = h.formatByte & CVAN_TYPE_MASK;
        // The slot shows what the packet says even when the packet is then rejected, so a mismatch
        // can be seen in its settings.
        Store(s.settings.rate, rate);
        Store(s.settings.channels, channels);
        Store(s.settings.format, static_cast<int32_t>(h.formatByte));
        Store(s.settings.samples, samples);
        // Packed types need the rounded-up size: their last byte is partly filled. A rate
        // index with no rate cannot be converted.
        if (payloadBytes < CVAN_PayloadBytes(type, samples * channels) || (h.formatByte & CVAN_FORMAT_RESERVED) ||
            rate == 0) {
            // A bad packet leaves before lastFrame is touched, so the next good one also counts as
            // a loss: after 10, a bad 11 and a good 12 add one to each counter.
            Bump(s.counters.bad);
            return;
        }
    } else {
        Store(s.settings.rate, CvanBaudRateTable[h.rateByte & CVAN_RATE_MASK]);
        Store(s.settings.channels, h.channelsByte + 1);
        // Serial and text packets keep only the codec bits, which for text name the encoding.
        Store(s.settings.format, static_cast<int32_t>(h.formatByte & CVAN_CODEC_MASK));
        if ((h.samplesByte & CVAN_SERIAL_BAD) || (h.formatByte & CVAN_FORMAT_RESERVED)) {
            Bump(s.counters.bad);
            return;
        }
    }
    const uint32_t last = s.counters.lastFrame;
    const uint32_t frame = h.frameCounter;
    bool duplicate = false;
    // A late packet counts as a duplicate as well. A gap counts once whatever its width: 15 after
    // 10 adds one to lost, not four.
    if (frame <= last) {
        Bump(s.counters.duplicates);
        duplicate = true;
    } else if (frame != last + 1) {
        Bump(s.counters.lost);
    }
    if (sub == CVAN_SUB_AUDIO) {
        if (duplicate) {
            // Audio that repeats or runs backwards is dropped, but lastFrame steps back to it. A
            // sender that restarts from 0 after frame 5000 so loses one packet, and its frame 1 is
            // accepted. Without the step back, everything up to frame 5000 would be dropped.
            Store(s.counters.lastFrame, frame < last ? frame : last);
            return;
        }
        Store(s.counters.lastFrame, frame);
        // Only PCM is decoded. The header can announce 256 channels of 256 samples, so the product
        // must be checked before the fixed buffer in CVAN_WriteInAudio is filled.
        if ((h.formatByte & CVAN_CODEC_MASK) != CVAN_CODEC_PCM || samples * channels > CVAN_UNPACK_FLOATS) {
            Bump(s.counters.codecErrors);
            return;
        }
        if (!s.ring ||
            CVAN_WriteInAudio(state, slot, payload, CVAN_PayloadBytes(type, samples * channels), channels, type,
                              rate, samples) != 0)
            Bump(s.counters.codecErrors);
        return;
    }
    // Serial and text packets are delivered even when counted as duplicates, and lastFrame follows
    // them in either direction.
    Store(s.counters.lastFrame, frame);
    if (sub == CVAN_SUB_SERIAL) {
        if (PKTQ_Write(&s.queue, payload, payloadBytes) != 0)
            Bump(s.counters.codecErrors);
        return;
    }
    DeliverText(s, h.formatByte & CVAN_CODEC_MASK, payload, payloadBytes);
}

void AddLogLine(CvanState* state, const char* line)
{
    TXTBUF_AddLine(&state->log, line, "\r\n");
}

// The packet-timing log of a selected stream: the header lines at its first packet, then one
// line per packet.
bool LogStart(CvanState* state, CvanRuntimeRecord& r, const char* direction, const CvanStreamSettings& s,
              int32_t rate, int32_t channels)
{
    // State 1 asks for a new log and becomes 2 once the heading is written; in other states
    // nothing is logged. Since the state lives in the runtime record, the heading appears once per
    // request.
    if (r.logState == 1) {
        TXTBUF_Clear(&state->log);
        char line[256];
        std::snprintf(line, sizeof line, "%s, %s, %s, %i, %i", direction, s.name, s.ip, static_cast<int>(rate),
                      static_cast<int>(channels));
        AddLogLine(state, line);
        char number[32];
        // The log's time stamps are raw counter values; dividing a difference by this frequency
        // gives seconds.
        STR_Int64ToSignedText(state->perfFrequency, number);
        std::snprintf(line, sizeof line, "Base Time, %s", number);
        AddLogLine(state, line);
        AddLogLine(state, "------------------------------------------------");
        r.logState = 2;
    }
    return r.logState == 2;
}

void LogIncoming(CvanState* state, int32_t slot, CvanRuntimeRecord& r, const CvanPacketHeader& h)
{
    const CvanInStream& s = state->in[slot];
    if (!LogStart(state, r, "RCV", s.settings, CvanSampleRateTable[h.rateByte & CVAN_RATE_MASK], h.channelsByte + 1))
        return;
    char now[32], line[256];
    STR_Int64ToSignedText(PLAT_PerfCounter(), now);
    // The slot's rules have already run, so the line includes this packet's own effect.
    // failedReads goes through Load because the code of this thread does not write it.
    const CvanInCounters& c = s.counters;
    std::snprintf(line, sizeof line, "%i, %s, %i, %i, %i, %i, %i, %i", static_cast<int>(h.frameCounter), now,
                  h.samplesByte + 1, static_cast<int>(c.codecErrors), static_cast<int>(c.bad),
                  static_cast<int>(c.duplicates), static_cast<int>(c.lost), static_cast<int>(Load(c.failedReads)));
    AddLogLine(state, line);
}

void LogOutgoing(CvanState* state, int32_t slot, CvanRuntimeRecord& r, const CvanPacketHeader& h)
{
    const CvanOutStream& s = state->out[slot];
    if (!LogStart(state, r, "SND", s.settings, CvanSampleRateTable[h.rateByte & CVAN_RATE_MASK], h.channelsByte + 1))
        return;
    char now[32], line[256];
    STR_Int64ToSignedText(PLAT_PerfCounter(), now);
    std::snprintf(line, sizeof line, "%i, %s, %i, %i, %i", static_cast<int>(h.frameCounter), now, h.samplesByte + 1,
                  static_cast<int>(Load(s.overflows)), static_cast<int>(s.sendErrors));
    AddLogLine(state, line);
}

} // namespace

// Takes one datagram from raw bytes to its slot: totals, header checks, the note for the sender
// list, the match, then the slot's rules. Datagrams that fail a check before the match are dropped
// without touching any slot's counters.
void CVAN_HandleDatagram(CvanState* state, const uint8_t* data, int32_t bytes, uint32_t address,
                         CvanRuntimeRecord* in)
{
    Bump(state->packetsIn);
    Store(state->bytesIn, Load(state->bytesIn) + static_cast<uint32_t>(bytes));
    // A bare header is dropped too, so at least one payload byte always follows.
    if (bytes <= CVAN_HEADER_BYTES)
        return;
    CvanPacketHeader h;
    // The copy gives an aligned header, whatever the buffer's alignment.
    std::memcpy(&h, data, sizeof h);
    if (h.magic != CVAN_MAGIC)
        return;
    const uint8_t sub = h.rateByte & CVAN_SUB_MASK;
    if (sub != CVAN_SUB_AUDIO && sub != CVAN_SUB_SERIAL && sub != CVAN_SUB_TEXT)
        return;
    // Noted before the match, so that senders no slot is set to receive are listed too.
    if (sub == CVAN_SUB_AUDIO) {
        CvanDetectedStream d;
        d.address = address;
        // Copies the rate, samples, channels and format bytes, which lie side by side from offset
        // 4.
        std::memcpy(d.headerBytes, &h.rateByte, 4);
        std::memcpy(d.name, h.name, CVAN_NAME_BYTES);
        d.word = h.frameCounter;
        // The result is ignored: a header that finds no room costs only one sighting, and the
        // sender's next packet brings another.
        RECQ_Post(&state->headerQueue, &d);
    }
    const int32_t slot = CVAN_MatchInStream(state, address, in, &h);
    if (slot < 0)
        return;
    ApplySlotRules(state, slot, h, data + CVAN_HEADER_BYTES, bytes - CVAN_HEADER_BYTES);
    // After each matched audio packet, whatever its fate.
    if (sub == CVAN_SUB_AUDIO)
        LogIncoming(state, slot, in[slot], h);
}

int32_t CVAN_ReceiveAll(CvanState* state, CvanRuntimeRecord* in)
{
    if (state->receiveSocket < 0 || !state->net)
        return 0;
    // Larger than any UDP payload, so no datagram is cut short; the thread's stack must have room
    // for these 64 KiB.
    uint8_t datagram[CVAN_MAX_DATAGRAM];
    int32_t taken = 0;
    // Bounded: a flood leaves the rest for the next pass, so sending and stopping go on.
    while (taken < CVAN_MAX_DATAGRAMS_PER_PASS) {
        uint32_t address = 0;
        uint16_t port = 0;
        const int32_t n = state->net->receive(state->receiveSocket, datagram, sizeof datagram, &address, &port);
        // Only a negative result ends the loop; an empty datagram returns 0 and is counted like
        // the others.
        if (n < 0)
            break;
        taken++;
        CVAN_HandleDatagram(state, datagram, n, address, in);
    }
    return taken;
}

// Sends packets of n frames for as long as the ring can fill a whole one, and leaves the remainder
// for a later pass. The sample and channel counts must fit the local buffers, which holds for
// headers made by CVAN_BuildAudioHeader.
void CVAN_SendAudio(CvanState* state, int32_t slot, CvanRuntimeRecord* record)
{
    CvanOutStream& s = state->out[slot];
    AudioFifo* ring = s.ring;
    if (!ring)
        return;
    const CvanPacketHeader& t = record->header;
    if ((t.formatByte & CVAN_CODEC_MASK) != CVAN_CODEC_PCM)
        return;
    const int32_t n = record->samplesByte + 1;
    const int32_t rate = CvanSampleRateTable[t.rateByte & CVAN_RATE_MASK];
    const int32_t channels = t.channelsByte + 1;
    const int32_t type = t.formatByte & CVAN_TYPE_MASK;
    const bool packed = type == CVAN_TYPE_12BIT || type == CVAN_TYPE_10BIT;
    uint8_t packet[CVAN_MAX_PACKET];
    float floats[CVAN_UNPACK_FLOATS];
    // At most one ring's worth of packets per pass: every packet takes n frames out.
    for (int32_t guard = 0; guard < 4096; guard++) {
        const int32_t length = Load(ring->length);
        const int32_t ringRate = Load(ring->rate);
        if (length <= 0 || ringRate <= 0)
            return;
        // The ring hands out one frame less than it holds; a converting read needs a frame more.
        int32_t fill = Load(ring->writeIndex) - Load(ring->readIndex);
        // The write index has wrapped past the end: write 10, read 500 and length 512 leave 22
        // frames.
        if (fill < 0)
            fill += length;
        fill -= ringRate == rate ? 1 : 3;
        // The fill is converted to the stream's rate before the comparison: with the ring at 48000
        // and the stream at 24000, 128 samples need 256 frames. The 64-bit product cannot
        // overflow.
        if (fill < 1 || static_cast<int64_t>(fill) * rate / ringRate < n)
            return;
        int32_t payloadBytes;
        if (packed) {
            if (AFIFO_Read(ring, floats, n * channels * 4, rate, channels, 4, 0) != 0)
                return;
            payloadBytes = CVAN_Pack12or10(packet + CVAN_HEADER_BYTES, channels, type, floats, n);
        } else {
            payloadBytes = CVAN_PayloadBytes(type, n * channels);
            if (AFIFO_Read(ring, packet + CVAN_HEADER_BYTES, payloadBytes, rate, channels, type, 0) != 0)
                return;
        }
        // A copy, so that the record's template stays unchanged for the next packet.
        CvanPacketHeader h = t;
        h.samplesByte = record->samplesByte;
        h.frameCounter = s.frameCounter;
        // The number is used up before the send, so a failed send leaves a gap that the receiver
        // can count as a loss.
        Store(s.frameCounter, s.frameCounter + 1);
        LogOutgoing(state, slot, *record, h);
        std::memcpy(packet, &h, sizeof h);
        const int32_t bytes = CVAN_HEADER_BYTES + payloadBytes;
        if (s.socket < 0 || state->net->send(s.socket, packet, bytes, record->address, record->port) != 0) {
            // The frames have already left the ring and are not sent again. Ending the pass here
            // avoids draining the ring into a socket that refuses.
            Bump(s.sendErrors);
            return;
        }
        Bump(state->packetsOut);
        Store(state->bytesOut, Load(state->bytesOut) + static_cast<uint32_t>(bytes));
    }
}

int32_t CVAN_OpenSocket(intptr_t* socket, int32_t receive, uint16_t port)
{
    // An open socket is kept and reported as success, so a closed one must hold -1.
    if (*socket >= 0)
        return 0;
    if (!g_cvan.net)
        return -1;
    // Only the receive socket is tied to the chosen local address.
    return g_cvan.net->open(socket, receive, port, receive ? g_cvan.bindAddress : 0);
}

// Owns the sockets for its whole life: it opens them, serves them until udpRun is no longer 1,
// then closes them itself, so none is closed during a send or receive.
void CVAN_UdpThread(void* argument)
{
    CvanState* state = static_cast<CvanState*>(argument);
    PLAT_SetCurrentThreadPriority(PLAT_PRIORITY_HIGHEST);
    void* task = nullptr;
    if (state->net->joinTask && state->mmcssTask[0])
        task = state->net->joinTask(state->mmcssTask);
    // All incoming slots share one socket, whose port comes from the first slot.
    const int32_t opened = CVAN_OpenSocket(&state->receiveSocket, 1, static_cast<uint16_t>(state->in[0].settings.port));
    // A failed receive socket is reported but does not end the thread, so the outgoing streams
    // still run.
    Store(state->receiverState, opened == 0 ? 1 : -1);
    for (int32_t i = 0; i < CVAN_OUT_SLOTS; i++)
        CVAN_OpenSocket(&state->out[i].socket, 0, 0);
    while (Load(state->udpRun) == 1) {
        // Taken once per pass, so receiving and sending work from the same settings. With no
        // records yet, the pass only sleeps.
        CvanRuntimeRecord* records = CVAN_TakeSettings(state);
        if (records) {
            CVAN_ReceiveAll(state, records);
            for (int32_t i = 0; i < CVAN_OUT_SLOTS; i++) {
                // The outgoing records follow the incoming ones in the same array.
                CvanRuntimeRecord& r = records[CVAN_IN_SLOTS + i];
                if (r.active && r.address != 0)
                    CVAN_SendAudio(state, i, &r);
            }
        }
        PLAT_Sleep(1);
    }
    state->net->close(&state->receiveSocket);
    for (int32_t i = 0; i < CVAN_OUT_SLOTS; i++)
        state->net->close(&state->out[i].socket);
    if (task && state->net->leaveTask)
        state->net->leaveTask(task);
}
