// The network stream engine: ten incoming stream slots (eight audio, one serial "MIDI1", one
// text "Command1") and eight outgoing audio streams, their rings, the settings hand-off to the
// UDP thread (three snapshot slots), the engine-side read and write, the UDP thread and the
// list of senders heard on the receive port.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/fifo/fifo_conceal.h"
#include "foundation/byte_buffer.h"
#include "foundation/packet_queue.h"
#include "foundation/record_list.h"
#include "foundation/record_queue.h"
#include "foundation/snapshot.h"
#include "remote/cvan_packet.h"
#include "remote/remote_services.h"

struct PlatThread;
struct PlatCritSec;

enum {
    CVAN_IN_SLOTS = 10,
    CVAN_OUT_SLOTS = 8,
    CVAN_IN_AUDIO = 8,
    CVAN_SLOT_SERIAL = 8,
    CVAN_SLOT_TEXT = 9,
    CVAN_RECORDS = CVAN_IN_SLOTS + CVAN_OUT_SLOTS,

    CVAN_KIND_AUDIO = 0,
    CVAN_KIND_SERIAL = 1,
    CVAN_KIND_TEXT = 2,

    CVAN_OPT_CONCEAL = 0x10000000,
    CVAN_HEADER_QUEUE = 2048,
    CVAN_TEXT_UNITS = 2040,
    // Robustness bounds of our own: the receive loop takes at most this many datagrams per
    // pass, so a flood cannot keep the thread from sending and from seeing its run flag; the
    // detected list holds at most this many senders.
    CVAN_MAX_DATAGRAMS_PER_PASS = 1024,
    CVAN_MAX_DETECTED = 1024,
    CVAN_PURGE_MS = 10000,
};

struct CvanStreamSettings {
    int32_t on;
    int32_t netQuality;
    int32_t rate;
    int32_t channels;
    int32_t format;
    char name[CVAN_NAME_BYTES + 1];
    char pad[3];
    int32_t samples;
    int32_t port;
    int32_t kind;
    char ip[64];
};

struct CvanInCounters {
    uint32_t lastFrame, lastFrameShown;
    uint32_t codecErrors, codecErrorsShown;
    uint32_t bad, badShown;
    uint32_t duplicates, duplicatesShown;
    uint32_t lost, lostShown;
    uint32_t failedReads, failedReadsShown;
};

struct CvanInStream {
    CvanStreamSettings settings;
    AudioFifo* ring;
    AudioFifoConcealState conceal;
    PacketQueue queue;
    int32_t activity;
    int32_t primed;
    CvanInCounters counters;
};

struct CvanOutStream {
    CvanStreamSettings settings;
    intptr_t socket; // -1 when closed
    AudioFifo* ring;
    int32_t activity;
    int32_t hasAddress; // written by the hand-off: the IP text parses to an address
    uint32_t frameCounter, frameCounterShown;
    uint32_t overflows, overflowsShown;
    uint32_t sendErrors, sendErrorsShown;
};

struct CvanRuntimeRecord {
    int32_t active;
    CvanPacketHeader header;
    uint32_t address; // network byte order; 0 = none
    uint16_t port;
    uint8_t samplesByte;
    uint8_t pad;
    int32_t logState;
};
static_assert(sizeof(CvanRuntimeRecord) == 44);

struct CvanDetectedStream {
    uint32_t address; // network byte order
    uint8_t headerBytes[4];
    char name[CVAN_NAME_BYTES];
    uint32_t word; // frame counter while queued, last-heard tick once listed
};
static_assert(sizeof(CvanDetectedStream) == 28);
static_assert(offsetof(CvanDetectedStream, name) == 8 && offsetof(CvanDetectedStream, word) == 24);

// One network adapter of the machine, for the configuration window.
struct CvanAdapter {
    char name[121];
    char description[121];
    char hardware[64]; // "00.1A.2B.3C.4D.5E"
    char ip[64];
    char mask[64];
    char gateway[64];
};

// The UDP socket layer: Winsock on Windows, BSD sockets natively.
struct CvanNetOps {
    int32_t (*startup)();                                          // 0 or an error
    void (*cleanup)();
    // Opens an IPv4 UDP socket: non-blocking, reuse, broadcast allowed; a receive socket with
    // a 1 MiB buffer bound to bindAddress (network order, 0 = all) and port, a send socket with
    // a 64 KiB buffer. 0 or the system's error (the socket is then -1).
    int32_t (*open)(intptr_t* socket, int32_t receive, uint16_t port, uint32_t bindAddress);
    // Bytes received (source address and port in network order), or -1 when nothing is
    // pending or the receive failed.
    int32_t (*receive)(intptr_t socket, void* buffer, int32_t bytes, uint32_t* address, uint16_t* port);
    // 0 sent, else the system's error.
    int32_t (*send)(intptr_t socket, const void* data, int32_t bytes, uint32_t address, uint16_t port);
    void (*close)(intptr_t* socket);
    // Joins the named multimedia task (a handle, null when not joined) and leaves it.
    void* (*joinTask)(const char* name);
    void (*leaveTask)(void* handle);
    // Fills up to max adapters: their count; -1 when the system cannot list them; -200 or
    // -201 out of memory; -202 the listing failed.
    int32_t (*listAdapters)(CvanAdapter* out, int32_t max);
};
const CvanNetOps* CVAN_SystemNetOps();

struct CvanState {
    int32_t options;
    int32_t started;
    int32_t initialised;
    PlatThread* udpThread;
    int32_t udpRun;
    intptr_t receiveSocket;
    int32_t receiverState; // 0 opening, 1 receiving, -1 the receive socket failed (UDP thread)
    int32_t netStartup; // -1 when not started
    CvanOutStream* out;
    CvanInStream* in;
    int32_t outCount, inCount;
    SnapshotBuffer3 snapshots; // each slot: 10 incoming then 8 outgoing records
    int32_t engineRate;
    int32_t engineBlock;
    RecordList detected;
    PlatCritSec* detectedLock;
    RecordQueue headerQueue;
    PlatThread* seenThread;
    int32_t seenRun;
    int32_t detectedDropped; // senders not listed because the list was full
    int32_t detectedCount;   // the list's count, for readers without the lock
    CvanAdapter adapters[4];
    int32_t adapterCount;
    TextLogBuffer log;    // the packet-timing log of the one stream selected
    int32_t logSelection; // GUI thread: incoming 1..10 in the low 16 bits, outgoing 1..8 in the high
    char mmcssTask[128];
    int64_t perfFrequency;
    int32_t lastError;
    char lastErrorText[128];
    // Totals of every datagram received, matched or not.
    uint32_t packetsIn, bytesIn, packetsOut, bytesOut;
    uint32_t bindAddress; // network order; 0 = all local addresses
    uint32_t (*tickMs)(); // the clock of the detected list
    const CvanNetOps* net;
};

extern CvanState g_cvan;

// CVAN_Init also puts the real network operations into the engine host's links.
int32_t CVAN_Init();
int32_t CVAN_Cleanup();
void CVAN_InstallHostLinks();

int32_t CVAN_ApplySettings();
int32_t CVAN_ApplySettingsLog(int32_t selection);
CvanInStream* CVAN_GetInStream(int32_t index);
CvanOutStream* CVAN_GetOutStream(int32_t index);
int32_t CVAN_FindInConflict(int32_t own, const char* name, const char* ip, int32_t kind);
int32_t CVAN_FindOutConflict(int32_t own, const char* name, const char* ip, int32_t kind);
int32_t CVAN_ListAdapters();
int32_t CVAN_DefaultOutStream(int32_t index);
int32_t CVAN_DefaultStreams();
// Sets a slot's settings on the GUI thread (name and IP bounded); the caller ends its changes
// with CVAN_ApplySettings.
void CVAN_SetStreamName(CvanStreamSettings* settings, const char* name);
void CVAN_SetStreamIp(CvanStreamSettings* settings, const char* ip);

// Ring sizes in frames and byte queue sizes of a net quality at a block length.
int32_t CVAN_InRingFrames(int32_t netQuality, int32_t block);
int32_t CVAN_OutRingFrames(int32_t netQuality, int32_t block);
void CVAN_QueueSize(int32_t netQuality, int32_t* bytes, int32_t* entries);

// What CVAN_Start and CVAN_Stop do besides the threads: the rings, queues and the first
// snapshot (0 or CVAN_Start's codes), and their release.
int32_t CVAN_PrepareStreams(int32_t rate, int32_t block);
void CVAN_ReleaseStreams();
void CVAN_BuildRuntime(CvanRuntimeRecord* records);

// The UDP thread's pieces.
void CVAN_UdpThread(void* state);
int32_t CVAN_OpenSocket(intptr_t* socket, int32_t receive, uint16_t port);
// The receiver rules for one datagram from a source address.
void CVAN_HandleDatagram(CvanState* state, const uint8_t* data, int32_t bytes, uint32_t address,
                         CvanRuntimeRecord* in);
int32_t CVAN_ReceiveAll(CvanState* state, CvanRuntimeRecord* in);
int32_t CVAN_MatchInStream(CvanState* state, uint32_t address, const CvanRuntimeRecord* in,
                           const CvanPacketHeader* header);
int32_t CVAN_WriteInAudio(CvanState* state, int32_t slot, const void* payload, int32_t bytes, int32_t channels,
                          int32_t type, int32_t rate, int32_t samples);
void CVAN_SendAudio(CvanState* state, int32_t slot, CvanRuntimeRecord* record);
// The reader step of the hand-off: the records to use for this pass (the UDP thread writes
// only their log states).
CvanRuntimeRecord* CVAN_TakeSettings(CvanState* state);

// The detected list.
void CVAN_SeenStreamsThread(void* state);
// One pass of that thread at time now: drains the header queue into the list; purges when
// purge is set. The list lock is held for every change.
void CVAN_SeenStreamsPass(CvanState* state, uint32_t now, int32_t purge);
// Copies at most max entries out under the lock; the number copied.
int32_t CVAN_CopyDetected(CvanDetectedStream* out, int32_t max);
int32_t CVAN_DetectedCount();
// Times this thread entered the network engine's lock (the engine side must enter it never).
uint32_t CVAN_LockEntriesOnThisThread();
