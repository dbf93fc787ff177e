/*
 * Runs the network streams kept in the one global g_cvan. Settings are edited in the stream slots;
 * CVAN_BuildRuntime turns them into flat records, which Handoff passes through a triple buffer to
 * the caller of CVAN_TakeSettings. After CVAN_Init, CVAN_Start allocates rings and queues for one
 * rate and block size and starts two threads; CVAN_Stop joins them and frees the buffers but keeps
 * the settings. The audio engine exchanges samples through CVAN_EngineWriteOut and
 * CVAN_EngineReadIn, which use the rings only while started is set.
 */
#include "remote/cvan_engine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/platform.h"

CvanState g_cvan;

namespace {

template <typename T> T Load(const T& word)
{
    return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_acquire);
}
template <typename T> void Store(T& word, T value)
{
    std::atomic_ref<T>(word).store(value, std::memory_order_release);
}

uint32_t SystemTick()
{
    // Multiplying before dividing keeps the milliseconds. The 32-bit result wraps after 2^32 ms,
    // about 49.7 days, so ticks need comparing by unsigned difference.
    return static_cast<uint32_t>(PLAT_PerfCounter() * 1000 / PLAT_PerfFrequency());
}

void SetError(int32_t code, const char* text)
{
    g_cvan.lastError = code;
    std::snprintf(g_cvan.lastErrorText, sizeof g_cvan.lastErrorText, "%s", text);
}

void DefaultSettings(CvanStreamSettings* s, int32_t number, int32_t netQuality)
{
    std::memset(s, 0, sizeof *s);
    s->netQuality = netQuality;
    s->rate = 48000;
    s->channels = 2;
    s->format = 1;
    s->samples = 88;
    s->port = 6980;
    s->kind = CVAN_KIND_AUDIO;
    std::snprintf(s->name, sizeof s->name, "Stream%i", static_cast<int>(number));
}

int32_t NameEqual(const char* a, const char* b)
{
    return std::strncmp(a, b, CVAN_NAME_BYTES) == 0;
}

// Conflict checks read a missing or unparsable address as 255.255.255.255; only 0.0.0.0
// counts as no address.
uint32_t ConflictAddress(const char* ip)
{
    const uint32_t a = CVAN_ParseIPv4(ip);
    if (a)
        return a;
    if (ip && std::strcmp(ip, "0.0.0.0") == 0)
        return 0;
    return 0xFFFFFFFFu;
}

// An audio slot gets a sample ring and, if the option is set, concealment buffers; other kinds get
// only a packet queue. The old ring pointer is overwritten, so CVAN_ReleaseStreams must have run
// since the last allocation.
int32_t AllocInStream(CvanInStream* s, int32_t block)
{
    s->primed = 0;
    s->activity = 0;
    std::memset(&s->counters, 0, sizeof s->counters);
    if (s->settings.kind != CVAN_KIND_AUDIO) {
        int32_t bytes, entries;
        CVAN_QueueSize(s->settings.netQuality, &bytes, &entries);
        if (PKTQ_Init(&s->queue, bytes, entries) != 0)
            return -1;
        return 0;
    }
    // Eight channels whatever the settings say, because an incoming stream's channel count can
    // change while it runs.
    s->ring = AFIFO_Create(CVAN_InRingFrames(s->settings.netQuality, block), 8, g_cvan.engineRate);
    if (!s->ring)
        return -1;
    // The result is not checked here: CVAN_EngineReadIn looks at block.channel[0] and reads
    // directly when it is null.
    if (g_cvan.options & CVAN_OPT_CONCEAL)
        AFIFO_ConcealInit(&s->conceal, 256, block, 8);
    return 0;
}

int32_t AllocOutStream(CvanOutStream* s, int32_t block)
{
    s->activity = 0;
    s->frameCounter = s->frameCounterShown = 0;
    s->overflows = s->overflowsShown = 0;
    s->sendErrors = s->sendErrorsShown = 0;
    s->ring = AFIFO_Create(CVAN_OutRingFrames(s->settings.netQuality, block), 8, g_cvan.engineRate);
    return s->ring ? 0 : -2;
}

CvanRuntimeRecord* SnapshotSlot(int32_t slot)
{
    return reinterpret_cast<CvanRuntimeRecord*>(g_cvan.snapshots.slots +
                                                static_cast<size_t>(slot) * g_cvan.snapshots.slotBytes);
}

// Returns 0 even when nothing was handed over. A new selection is stored before the records are
// built, because CVAN_BuildRuntime reads it.
int32_t Handoff(int32_t selection, int32_t setLog)
{
    if (!g_cvan.initialised || !g_cvan.snapshots.slots)
        return 0;
    CvanRuntimeRecord* records = static_cast<CvanRuntimeRecord*>(SNAP_BeginWriteTriple(&g_cvan.snapshots));
    if (!records)
        return 0;
    if (setLog)
        g_cvan.logSelection = selection;
    CVAN_BuildRuntime(records);
    // CVAN_BuildRuntime marks the selected streams 2 (go on logging); a new selection turns that
    // into 1 (start the log again).
    if (setLog) {
        for (int32_t i = 0; i < CVAN_RECORDS; i++)
            if (records[i].logState)
                records[i].logState = 1;
    }
    SNAP_EndWriteTriple(&g_cvan.snapshots);
    return 0;
}

} // namespace

// Three times the larger of the block and the quality's minimum, plus 8: q 1 with a block of 512
// gives 3 * 1024 + 8 = 3080. The floor of 1536 matters only for a q outside 0-4.
int32_t CVAN_InRingFrames(int32_t q, int32_t block)
{
    static const int32_t kMin[5] = {512, 1024, 2048, 4096, 8192};
    const int32_t minimum = q >= 0 && q < 5 ? kMin[q] : 0;
    int32_t n = 3 * (block > minimum ? block : minimum);
    if (n < 1536)
        n = 1536;
    return n + 8;
}

// Here the table value is already a total: q 2 with a block of 512 gives 1792 + 8 = 1800, as 3 *
// 512 is less; a block of 1024 gives 3 * 1024 + 8 = 3080.
int32_t CVAN_OutRingFrames(int32_t q, int32_t block)
{
    static const int32_t kOut[5] = {768, 1280, 1792, 3072, 4096};
    const int32_t value = q >= 0 && q < 5 ? kOut[q] : 768;
    const int32_t n = 3 * block > value ? 3 * block : value;
    return n + 8;
}

// Entries come in groups of 256: q 8 gives 16384 bytes and 8 / 2 = 4 groups, 1024 entries; q 20
// gives 40960 bytes and 20 / 4 = 5 groups, 1280 entries.
void CVAN_QueueSize(int32_t q, int32_t* bytes, int32_t* entries)
{
    *bytes = q <= 1 ? 2048 : q * 2048;
    int32_t k = q <= 16 ? q / 2 : (q <= 64 ? q / 4 : 16);
    *entries = k > 1 ? k * 256 : 256;
}

int32_t CVAN_DefaultOutStream(int32_t index)
{
    if (!g_cvan.out)
        return -1;
    if (index < 0)
        return -2;
    if (index >= CVAN_OUT_SLOTS)
        return -3;
    DefaultSettings(&g_cvan.out[index].settings, index + 1, 0);
    return 0;
}

int32_t CVAN_DefaultStreams()
{
    if (!g_cvan.in || !g_cvan.out)
        return -1;
    for (int32_t i = 0; i < CVAN_IN_SLOTS; i++)
        DefaultSettings(&g_cvan.in[i].settings, i + 1, 1);
    for (int32_t i = 0; i < CVAN_OUT_SLOTS; i++)
        CVAN_DefaultOutStream(i);
    return 0;
}

void CVAN_SetStreamName(CvanStreamSettings* settings, const char* name)
{
    // The field is cleared before name is read, so name must not point into the same settings.
    std::memset(settings->name, 0, sizeof settings->name);
    CVAN_CopyName(settings->name, name);
}

void CVAN_SetStreamIp(CvanStreamSettings* settings, const char* ip)
{
    std::memset(settings->ip, 0, sizeof settings->ip);
    for (size_t i = 0; ip && i + 1 < sizeof settings->ip && ip[i]; i++)
        settings->ip[i] = ip[i];
}

int32_t CVAN_ListAdapters()
{
    std::memset(g_cvan.adapters, 0, sizeof g_cvan.adapters);
    g_cvan.adapterCount = 0;
    if (!g_cvan.net || !g_cvan.net->listAdapters)
        return -1;
    const int32_t n = g_cvan.net->listAdapters(g_cvan.adapters, 4);
    if (n < 0)
        return n;
    g_cvan.adapterCount = n;
    return 0;
}

// Wipes the whole state first, so it must not run while streams are allocated. A network that
// fails to start does not fail this call; CVAN_Start then refuses with -50.
int32_t CVAN_Init()
{
    std::memset(static_cast<void*>(&g_cvan), 0, sizeof g_cvan);
    g_cvan.options = CVAN_OPT_CONCEAL;
    g_cvan.initialised = 1;
    g_cvan.netStartup = -1;
    g_cvan.receiveSocket = -1;
    g_cvan.tickMs = SystemTick;
    g_cvan.net = CVAN_SystemNetOps();
    g_cvan.in = static_cast<CvanInStream*>(std::calloc(CVAN_IN_SLOTS, sizeof(CvanInStream)));
    if (!g_cvan.in)
        return -1;
    g_cvan.out = static_cast<CvanOutStream*>(std::calloc(CVAN_OUT_SLOTS, sizeof(CvanOutStream)));
    if (!g_cvan.out) {
        std::free(g_cvan.in);
        g_cvan.in = nullptr;
        return -2;
    }
    g_cvan.inCount = CVAN_IN_SLOTS;
    g_cvan.outCount = CVAN_OUT_SLOTS;
    // calloc left 0 here, which can be a valid socket number; -1 stands for none.
    for (int32_t i = 0; i < CVAN_OUT_SLOTS; i++)
        g_cvan.out[i].socket = -1;
    CVAN_DefaultStreams();
    RECLIST_Init(&g_cvan.detected, sizeof(CvanDetectedStream));
    RECQ_Init(&g_cvan.headerQueue, sizeof(CvanDetectedStream), CVAN_HEADER_QUEUE);
    g_cvan.netStartup = g_cvan.net && g_cvan.net->startup ? g_cvan.net->startup() : -1;
    CVAN_ListAdapters();
    PLAT_CritSecCreate(&g_cvan.detectedLock);
    TXTBUF_Init(&g_cvan.log);
    // A failed allocation shows up later, when CVAN_PrepareStreams finds no slots and returns -3.
    SNAP_AllocTriple(&g_cvan.snapshots, CVAN_RECORDS * sizeof(CvanRuntimeRecord));
    std::snprintf(g_cvan.mmcssTask, sizeof g_cvan.mmcssTask, "Pro Audio");
    CVAN_InstallHostLinks();
    return 0;
}

int32_t CVAN_Cleanup()
{
    if (!g_cvan.initialised)
        return 0;
    // The threads are given all of g_cvan, so they must have ended before its lists, queue and
    // lock are released.
    CVAN_Stop();
    SNAP_FreeTriple(&g_cvan.snapshots);
    RECLIST_Free(&g_cvan.detected);
    RECQ_Free(&g_cvan.headerQueue);
    PLAT_CritSecDestroy(&g_cvan.detectedLock);
    TXTBUF_Free(&g_cvan.log);
    std::free(g_cvan.in);
    std::free(g_cvan.out);
    if (g_cvan.netStartup == 0 && g_cvan.net && g_cvan.net->cleanup)
        g_cvan.net->cleanup();
    std::memset(static_cast<void*>(&g_cvan), 0, sizeof g_cvan);
    g_cvan.receiveSocket = -1;
    return 0;
}

// Fills CVAN_RECORDS records, incoming slots first, then outgoing. It also updates hasAddress in
// the live outgoing slots, which CVAN_EngineWriteOut sees at once, before the records are taken.
void CVAN_BuildRuntime(CvanRuntimeRecord* records)
{
    for (int32_t i = 0; i < CVAN_RECORDS; i++) {
        const bool incoming = i < CVAN_IN_SLOTS;
        const CvanStreamSettings& s = incoming ? g_cvan.in[i].settings : g_cvan.out[i - CVAN_IN_SLOTS].settings;
        CvanRuntimeRecord& r = records[i];
        std::memset(&r, 0, sizeof r);
        // The selected stream goes on logging across plain hand-offs; only a new selection
        // starts its log again (CVAN_ApplySettingsLog).
        const int32_t number = incoming ? i + 1 : i - CVAN_IN_SLOTS + 1;
        // The low 16 bits hold the incoming stream number, the high 16 bits the outgoing one.
        // Numbers start at 1 and 0 selects none: 0x00020003 selects in[2] and out[1].
        const int32_t selected = incoming ? (g_cvan.logSelection & 0xFFFF) : ((g_cvan.logSelection >> 16) & 0xFFFF);
        r.logState = number == selected ? 2 : 0;
        r.active = s.on ? 1 : 0;
        // The settings of incoming slots change under the UDP thread (the last packet's rate,
        // channels and format): read each word once.
        const int32_t rate = Load(s.rate), channels = Load(s.channels), format = Load(s.format);
        if (s.kind == CVAN_KIND_AUDIO || !incoming) {
            CVAN_BuildAudioHeader(&r.header, rate, channels, static_cast<uint8_t>(format), s.name, g_cvan.engineRate);
            const int32_t codec = format & CVAN_CODEC_MASK;
            // With another codec the record goes out inactive although the stream's own setting
            // stays on.
            if (codec != CVAN_CODEC_PCM && codec != CVAN_CODEC_CVCA)
                r.active = 0;
        } else {
            std::memset(&r.header, 0, sizeof r.header);
            r.header.magic = CVAN_MAGIC;
            r.header.rateByte = s.kind == CVAN_KIND_SERIAL ? CVAN_SUB_SERIAL : CVAN_SUB_TEXT;
            CVAN_CopyName(r.header.name, s.name);
        }
        // An empty or unparsable text is no address: the stream neither sends nor matches.
        r.address = CVAN_ParseIPv4(s.ip);
        r.port = static_cast<uint16_t>(s.port);
        r.samplesByte = r.header.samplesByte;
        if (!incoming)
            Store(g_cvan.out[i - CVAN_IN_SLOTS].hasAddress, r.address != 0 ? 1 : 0);
    }
}

int32_t CVAN_ApplySettings()
{
    return Handoff(0, 0);
}

int32_t CVAN_ApplySettingsLog(int32_t selection)
{
    return Handoff(selection, 1);
}

CvanRuntimeRecord* CVAN_TakeSettings(CvanState* state)
{
    return static_cast<CvanRuntimeRecord*>(SNAP_ReadTriple(&state->snapshots));
}

CvanInStream* CVAN_GetInStream(int32_t index)
{
    return g_cvan.in && index >= 0 && index < CVAN_IN_SLOTS ? &g_cvan.in[index] : nullptr;
}

CvanOutStream* CVAN_GetOutStream(int32_t index)
{
    return g_cvan.out && index >= 0 && index < CVAN_OUT_SLOTS ? &g_cvan.out[index] : nullptr;
}

int32_t CVAN_FindInConflict(int32_t own, const char* name, const char* ip, int32_t kind)
{
    if (!g_cvan.in || !name)
        return 0;
    const uint32_t a = ConflictAddress(ip);
    for (int32_t i = 0; i < CVAN_IN_SLOTS; i++) {
        const CvanStreamSettings& s = g_cvan.in[i].settings;
        if (i == own || s.kind != kind || !NameEqual(s.name, name))
            continue;
        const uint32_t b = ConflictAddress(s.ip);
        if (kind == CVAN_KIND_AUDIO) {
            if (a != 0 && b != 0 && a == b)
                return i + 1;
        } else if (a == 0 || a == b) {
            return i + 1;
        }
    }
    return 0;
}

int32_t CVAN_FindOutConflict(int32_t own, const char* name, const char* ip, int32_t kind)
{
    if (!g_cvan.out || !name)
        return 0;
    const uint32_t a = ConflictAddress(ip);
    uint8_t pa[4];
    std::memcpy(pa, &a, 4);
    for (int32_t i = 0; i < CVAN_OUT_SLOTS; i++) {
        const CvanStreamSettings& s = g_cvan.out[i].settings;
        if (i == own || s.kind != kind || !NameEqual(s.name, name))
            continue;
        const uint32_t b = ConflictAddress(s.ip);
        if (a == 0 || b == 0)
            continue;
        uint8_t pb[4];
        std::memcpy(pb, &b, 4);
        if (std::memcmp(pa, pb, 3) == 0 && (pa[3] == pb[3] || pa[3] == 255 || pb[3] == 255))
            return i + 1;
    }
    return 0;
}

// Must run with both threads stopped, as it writes a snapshot slot directly and resets the queues.
// The first failure returns with earlier slots still allocated, so the caller has to call
// CVAN_ReleaseStreams. Results: -1 incoming slot, -2 outgoing slot, -3 no snapshot buffers.
int32_t CVAN_PrepareStreams(int32_t rate, int32_t block)
{
    g_cvan.engineRate = rate;
    g_cvan.engineBlock = block;
    for (int32_t i = 0; i < CVAN_IN_SLOTS; i++)
        if (int32_t r = AllocInStream(&g_cvan.in[i], block))
            return r;
    for (int32_t i = 0; i < CVAN_OUT_SLOTS; i++)
        if (int32_t r = AllocOutStream(&g_cvan.out[i], block))
            return r;
    if (!g_cvan.snapshots.slots)
        return -3;
    // Slot 0 filled and held by the reader, the writer's next slot is 1.
    Store(g_cvan.snapshots.filledMask, 1u);
    g_cvan.snapshots.writer = 1;
    g_cvan.snapshots.reader = 0;
    std::memset(SnapshotSlot(0), 0, CVAN_RECORDS * sizeof(CvanRuntimeRecord));
    // Built in place so that the reader has the current settings from the start, without a
    // hand-off.
    CVAN_BuildRuntime(SnapshotSlot(0));
    RECLIST_Clear(&g_cvan.detected);
    g_cvan.detectedDropped = 0;
    g_cvan.detectedCount = 0;
    RECQ_Init(&g_cvan.headerQueue, sizeof(CvanDetectedStream), CVAN_HEADER_QUEUE);
    g_cvan.packetsIn = g_cvan.bytesIn = g_cvan.packetsOut = g_cvan.bytesOut = 0;
    return 0;
}

void CVAN_ReleaseStreams()
{
    if (g_cvan.in)
        for (int32_t i = 0; i < CVAN_IN_SLOTS; i++) {
            CvanInStream& s = g_cvan.in[i];
            std::free(s.ring);
            s.ring = nullptr;
            AFIFO_ConcealFree(&s.conceal);
            std::memset(&s.conceal, 0, sizeof s.conceal);
            PKTQ_Free(&s.queue);
        }
    if (g_cvan.out)
        for (int32_t i = 0; i < CVAN_OUT_SLOTS; i++) {
            std::free(g_cvan.out[i].ring);
            g_cvan.out[i].ring = nullptr;
        }
}

std::int32_t CVAN_Start(std::int32_t rate, std::int32_t frames)
{
    if (!g_cvan.initialised)
        return -50;
    if (g_cvan.started)
        CVAN_Stop();
    g_cvan.perfFrequency = PLAT_PerfFrequency();
    if (g_cvan.netStartup != 0)
        return -50;
    CVAN_ListAdapters();
    if (int32_t r = CVAN_PrepareStreams(rate, frames)) {
        CVAN_ReleaseStreams();
        return r;
    }
    Store(g_cvan.receiverState, 0);
    // The run flag goes up before the thread starts; otherwise the thread could still find it 0.
    Store(g_cvan.seenRun, 1);
    PLAT_ThreadStart(&g_cvan.seenThread, CVAN_SeenStreamsThread, &g_cvan, PLAT_PRIORITY_BELOW_NORMAL);
    Store(g_cvan.udpRun, 1);
    if (PLAT_ThreadStart(&g_cvan.udpThread, CVAN_UdpThread, &g_cvan, PLAT_PRIORITY_HIGHEST) != 0) {
        SetError(-100, "Failed to Create UDP Thread.");
        Store(g_cvan.udpRun, 0);
        Store(g_cvan.seenRun, 0);
        if (g_cvan.seenThread)
            PLAT_ThreadJoin(&g_cvan.seenThread, PLAT_WAIT_FOREVER);
        CVAN_ReleaseStreams();
        return -100;
    }
    // Stored last, because the engine calls take started as leave to use the rings.
    Store(g_cvan.started, 1);
    return 0;
}

void CVAN_Stop()
{
    Store(g_cvan.udpRun, 0);
    if (g_cvan.udpThread)
        PLAT_ThreadJoin(&g_cvan.udpThread, PLAT_WAIT_FOREVER);
    Store(g_cvan.seenRun, 0);
    if (g_cvan.seenThread)
        PLAT_ThreadJoin(&g_cvan.seenThread, PLAT_WAIT_FOREVER);
    if (Load(g_cvan.started)) {
        // Cleared before the rings are freed, so that later engine calls return -1 instead of
        // using them.
        Store(g_cvan.started, 0);
        CVAN_ReleaseStreams();
    }
}

// Returns -1 when stopped, 1 for no such stream or one switched off, 2 without an address, -2 for
// a rate other than CVAN_Start's. A failed ring write still gives 0 and shows only in the overflow
// count.
std::int32_t CVAN_EngineWriteOut(std::int32_t stream, const float* first, std::int32_t frames, std::int32_t rate)
{
    if (!Load(g_cvan.started))
        return -1;
    if (stream < 0 || stream >= CVAN_OUT_SLOTS)
        return 1;
    CvanOutStream& s = g_cvan.out[stream];
    if (!Load(s.settings.on))
        return 1;
    if (!Load(s.hasAddress))
        return 2;
    if (rate != g_cvan.engineRate)
        return -2;
    PlanarBufferSet set;
    set.channels = 8;
    set.frames = frames;
    // The samples lie channel after channel, so eight blocks of frames samples must be readable:
    // with 512 frames, channel 2 starts at sample 1024.
    for (int32_t c = 0; c < 8; c++)
        set.channel[c] = const_cast<float*>(first) + static_cast<size_t>(c) * frames;
    if (AFIFO_WritePlanar(s.ring, &set, rate) != 0 && Load(s.activity) != 0)
        Store(s.overflows, Load(s.overflows) + 1);
    return 0;
}

std::int32_t CVAN_EngineReadIn(std::int32_t stream, float* first, std::int32_t channelCount, std::int32_t frames,
                               std::int32_t rate)
{
    if (!Load(g_cvan.started))
        return -1;
    if (stream < 0 || stream >= CVAN_IN_AUDIO)
        return 1;
    CvanInStream& s = g_cvan.in[stream];
    if (!Load(s.settings.on)) {
        s.primed = 0;
        return 1;
    }
    // The first call after a stream is switched on only drops what has piled up in the ring and
    // returns 1; reading starts with the next call. A call that finds the stream off clears
    // primed, so this repeats.
    if (!s.primed) {
        AFIFO_DropBacklog(s.ring);
        s.primed = 1;
        return 1;
    }
    if (rate != g_cvan.engineRate)
        return -2;
    if (channelCount < 1)
        return 0;
    if (channelCount > 8)
        channelCount = 8;
    PlanarBufferSet dest;
    dest.channels = channelCount;
    dest.frames = frames;
    for (int32_t c = 0; c < channelCount; c++)
        dest.channel[c] = first + static_cast<size_t>(c) * frames;
    int status;
    AudioFifoConcealState& cs = s.conceal;
    // The concealment buffers are set up for the block size given to CVAN_Start; a call with
    // another frame count reads straight into the destination.
    if ((g_cvan.options & CVAN_OPT_CONCEAL) && cs.block.channel[0] && frames == cs.block.frames) {
        PlanarBufferSet block = cs.block;
        block.channels = channelCount;
        status = AFIFO_ReadPlanar(s.ring, &block, rate, 0);
        AFIFO_ReadPlanarConceal(&cs, &dest, status, 1);
    } else {
        status = AFIFO_ReadPlanar(s.ring, &dest, rate, kFifoReadAdd);
    }
    if (status != 0 && Load(s.activity) != 0)
        Store(s.counters.failedReads, Load(s.counters.failedReads) + 1);
    return 0;
}
