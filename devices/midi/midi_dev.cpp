// The MIDI device list, the port's binding and operation table, the input callback with its
// running-status assembly, and the read on the GUI thread.
#include "devices/midi/midi_dev.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/host/host_sys.h"

namespace {

// Null selects the system's calls. Sys() looks this up at each use, so the table must not be
// swapped while a port is open: its handle belongs to the table that opened it.
const MidiSys* g_sys = nullptr;
RecordList g_list;
int32_t g_initCount = 0;
// The port the host wrappers act on. Destroying that port sets this to null, and the wrappers then
// return 0 without touching it.
MidiPort* g_hostPort = nullptr;

const MidiSys* Sys() { return g_sys ? g_sys : MIDIDEV_SystemSys(); }

int32_t Nop(MidiPort*) { return 0; }
void NopVoid(MidiPort*) {}
int32_t NopSend(MidiPort*, const uint8_t*, int32_t) { return 0; }
const uint8_t* NopRead(MidiPort*, int32_t* length)
{
    if (length)
        *length = 0;
    return nullptr;
}
void NopShort(MidiPort*, uint8_t, uint8_t, uint8_t) {}

// Every slot of the unbound table can be called and does nothing, so an unbound port needs no test
// before open or stop. The input table leaves both send slots null.
const MidiPortOps kUnbound = {Nop, NopVoid, NopVoid, Nop, NopSend, NopRead, NopShort};
const MidiPortOps kInput = {MIDIDEV_In_Open, MIDIDEV_In_Close, MIDIDEV_In_Reset, MIDIDEV_In_Start,
                            nullptr,         MIDIDEV_In_Read,  nullptr};

void SetError(MidiPort* port, uint32_t code)
{
    char text[256];
    // Starts empty, so a lookup that writes nothing still yields a valid string.
    text[0] = 0;
    Sys()->errorText(code, text, (int32_t)sizeof text);
    text[255] = 0;
    std::snprintf(port->lastError, sizeof port->lastError, "%s", text);
}

void AddDevices(int32_t kind)
{
    const MidiSys* sys = Sys();
    const uint32_t n = kind == MIDIDEV_KIND_INPUT ? sys->inCount() : sys->outCount();
    for (uint32_t id = 0; id < n; id++) {
        MidiDeviceEntry e;
        std::memset(&e, 0, sizeof e);
        // A device that does not answer is skipped without leaving a gap, so a list index is not a
        // device id. The id is kept in the entry because opening needs it.
        if (!(kind == MIDIDEV_KIND_INPUT ? sys->inCaps(id, &e) : sys->outCaps(id, &e)))
            continue;
        e.kind = kind;
        e.deviceId = id;
        // The names stay terminated whatever the system filled in.
        e.name[127] = e.altName[127] = 0;
        e.nameA[127] = e.altNameA[127] = 0;
        if (kind == MIDIDEV_KIND_INPUT)
            e.technology = e.voices = e.notes = e.channelMask = 0;
        RECLIST_Add(&g_list, &e);
    }
}

}  // namespace

void MIDIDEV_SetSys(const MidiSys* sys) { g_sys = sys; }

int32_t MIDIDEV_Init(void*)
{
    // Calls are counted: the first builds the list, later ones only add a user, and the list goes
    // with the last matching MIDIDEV_Exit.
    if (g_initCount++ > 0)
        return 1;
    if (!RECLIST_Init(&g_list, (int32_t)sizeof(MidiDeviceEntry))) {
        g_initCount = 0;
        return 0;
    }
    MIDIDEV_BuildList(3);
    return 1;
}

void MIDIDEV_Exit()
{
    if (g_initCount <= 0)
        return;
    if (--g_initCount == 0)
        RECLIST_Free(&g_list);
}

// Bit 1 selects inputs and bit 2 outputs, so 3 lists both, inputs first. The old list is dropped
// in either case: a call with 2 leaves no inputs.
int32_t MIDIDEV_BuildList(int32_t flags)
{
    RECLIST_Clear(&g_list);
    if (!g_list.data)
        return 1;
    if (flags & 1)
        AddDevices(MIDIDEV_KIND_INPUT);
    if (flags & 2)
        AddDevices(MIDIDEV_KIND_OUTPUT);
    return 1;
}

int32_t MIDIDEV_Count() { return g_list.data ? g_list.count : 0; }

const MidiDeviceEntry* MIDIDEV_Entry(int32_t index)
{
    if (index < 0 || index >= MIDIDEV_Count())
        return nullptr;
    // Points into the list's own storage, so the pointer must not be kept across a rebuild or
    // MIDIDEV_Exit.
    return static_cast<const MidiDeviceEntry*>(g_list.data) + index;
}

// The position counts from 1 among entries of the given kind. With two inputs followed by one
// output, position 1 of the output kind is the third entry.
const MidiDeviceEntry* MIDIDEV_FindDevice(int32_t position, int32_t kind)
{
    if (position <= 0)
        return nullptr;
    for (int32_t i = 0; i < MIDIDEV_Count(); i++) {
        const MidiDeviceEntry* e = MIDIDEV_Entry(i);
        // The kind is tested first, so entries of the other kind do not use up the position.
        if (e->kind == kind && --position == 0)
            return e;
    }
    return nullptr;
}

int32_t MIDIDEV_CreatePort(MidiPort* port)
{
    if (!port)
        return 0;
    // Zeroed means not open, no running status and no operations. The table is filled only by the
    // bind at the end, so after a failure the port's operations are still null.
    std::memset(static_cast<void*>(port), 0, sizeof *port);
    port->kind = MIDIDEV_KIND_INPUT;
    if (PKTQ_Init(&port->inQueue, MIDIDEV_QUEUE_BYTES, MIDIDEV_QUEUE_ENTRIES) != 0)
        return 0;
    port->readBuffer = static_cast<uint8_t*>(std::calloc(1, MIDIDEV_READ_BYTES));
    if (!port->readBuffer) {
        PKTQ_Free(&port->inQueue);
        return 0;
    }
    port->readBufferSize = MIDIDEV_READ_BYTES;
    // Position 0 matches no device, which gives the new port the do-nothing table.
    MIDIDEV_BindPort(port, 0);
    return 1;
}

int32_t MIDIDEV_BindPort(MidiPort* port, int32_t position)
{
    if (!port)
        return 0;
    port->deviceIndex = position;
    // Set before the search, so a position without a device leaves the port unbound instead of
    // tied to the previous one.
    port->ops = kUnbound;
    const MidiDeviceEntry* e = MIDIDEV_FindDevice(position, port->kind);
    if (!e)
        return 0;
    // A copy, so rebuilding the list does not disturb a bound port.
    port->device = *e;
    if (port->kind == MIDIDEV_KIND_INPUT)
        port->ops = kInput;
    return 1;
}

// The port must be closed first, because the input callback writes to the queue that is freed
// here.
void MIDIDEV_DestroyPort(MidiPort* port)
{
    if (!port)
        return;
    if (g_hostPort == port)
        g_hostPort = nullptr;
    std::free(port->readBuffer);
    PKTQ_Free(&port->inQueue);
    std::memset(static_cast<void*>(port), 0, sizeof *port);
}

int32_t MIDIDEV_In_Open(MidiPort* port)
{
    if (port->opened)
        return 0;
    port->started = 0;
    void* handle = nullptr;
    // The port's address travels as the callback's instance value, so the port must not move or be
    // freed while it is open.
    uint32_t r = Sys()->inOpen(&handle, port->device.deviceId, MIDIDEV_MidiInProc, reinterpret_cast<uintptr_t>(port));
    if (r != 0) {
        SetError(port, r);
        return -1;
    }
    port->inHandle = handle;
    port->opened = 1;
    return 0;
}

int32_t MIDIDEV_In_Start(MidiPort* port)
{
    if (!port->opened)
        return -1;
    // Counter and queue are cleared before the device starts, since the callback may deliver
    // messages as soon as it does.
    port->droppedCount.store(0, std::memory_order_relaxed);
    PKTQ_Reset(&port->inQueue);
    uint32_t r = Sys()->inStart(port->inHandle);
    if (r != 0) {
        SetError(port, r);
        return -1;
    }
    port->started = 1;
    return 0;
}

void MIDIDEV_In_Reset(MidiPort* port)
{
    if (port->opened) {
        uint32_t r = Sys()->inReset(port->inHandle);
        if (r != 0)
            SetError(port, r);
    }
    // Cleared even when the reset call failed; the failure shows only in lastError.
    port->started = 0;
}

void MIDIDEV_In_Close(MidiPort* port)
{
    if (!port->opened)
        return;
    uint32_t r = Sys()->inClose(port->inHandle);
    if (r != 0)
        SetError(port, r);
    port->inHandle = nullptr;
    port->opened = 0;
}

void MIDIDEV_MidiInProc(void*, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t)
{
    MidiPort* port = reinterpret_cast<MidiPort*>(instance);
    if (!port || (message != MIDIDEV_MIM_DATA && message != MIDIDEV_MIM_MOREDATA))
        return;
    const uint32_t m = (uint32_t)param1;
    // The message is packed with the status in the lowest byte: 0x00643C90 becomes 0x90, 0x3C,
    // 0x64. The data bytes are masked to 7 bits.
    MIDIDEV_AssembleShortMessage(port, (uint8_t)(m & 0xFF), (uint8_t)((m >> 8) & 0x7F), (uint8_t)((m >> 16) & 0x7F));
}

int32_t MIDIDEV_MessageLength(uint8_t s)
{
    if ((s >= 0x80 && s <= 0xBF) || (s >= 0xE0 && s <= 0xEF) || s == 0xF2)
        return 3;
    if ((s >= 0xC0 && s <= 0xDF) || s == 0xF1 || s == 0xF3)
        return 2;
    return 1;
}

void MIDIDEV_AssembleShortMessage(MidiPort* port, uint8_t b0, uint8_t b1, uint8_t b2)
{
    uint8_t msg[3] = {b0, b1, b2};
    // A first byte below 0x80 is data, so the last channel status is put in front: after 0x90, the
    // bytes 0x3C 0x64 become 0x90 0x3C 0x64. Without a stored status the message is dropped and
    // not counted.
    if (b0 < 0x80) {
        const uint8_t running = port->runningStatus.load(std::memory_order_relaxed);
        if (running < 0x80)
            return;
        msg[0] = running;
        msg[1] = b0;
        msg[2] = b1;
    }
    const uint8_t s = msg[0];
    port->runningStatus.store(s >= 0x80 && s <= 0xEF ? s : 0, std::memory_order_relaxed);
    // Only the bytes that belong to the status are queued: 0xC5 takes 2, so the third is left out.
    // A message the queue does not accept is counted, and the callback does not wait.
    if (PKTQ_Write(&port->inQueue, msg, MIDIDEV_MessageLength(s)) != PKTQ_WRITTEN)
        port->droppedCount.fetch_add(1, std::memory_order_relaxed);
}

// Returns the port's own buffer, which the next read overwrites and destroying the port frees.
const uint8_t* MIDIDEV_In_Read(MidiPort* port, int32_t* length)
{
    *length = 0;
    int32_t room = port->readBufferSize;
    // room goes in as the buffer's capacity and comes back as the byte count.
    const int32_t r = PKTQ_Read(&port->inQueue, port->readBuffer, &room, 0, 1);
    if (r < 0 || room <= 0)
        return nullptr;
    *length = room;
    return port->readBuffer;
}

// --- The engine host's view ---

namespace {

void HostBuildList(int32_t flags) { MIDIDEV_BuildList(flags); }
int32_t HostCount() { return MIDIDEV_Count(); }
const char16_t* HostDevice(int32_t index, int32_t* kind)
{
    const MidiDeviceEntry* e = MIDIDEV_Entry(index);
    if (kind)
        *kind = e ? e->kind : 0;
    return e ? e->name : nullptr;
}
// The index is passed on as a position counted from 1 within the port's kind, whereas HostDevice
// takes an index from 0 over the whole list.
int32_t HostBind(AppContext*, int32_t index) { return g_hostPort ? MIDIDEV_BindPort(g_hostPort, index) : 0; }
int32_t HostOpen(AppContext*) { return g_hostPort ? g_hostPort->ops.open(g_hostPort) : 0; }
int32_t HostStart(AppContext*) { return g_hostPort ? g_hostPort->ops.start(g_hostPort) : 0; }
int32_t HostStop(AppContext*)
{
    if (g_hostPort)
        g_hostPort->ops.stop(g_hostPort);
    return 0;
}
int32_t HostClose(AppContext*)
{
    if (g_hostPort)
        g_hostPort->ops.close(g_hostPort);
    return 0;
}

}  // namespace

void MIDIDEV_InstallHostLinks(MidiPort* port)
{
    g_hostPort = port;
    AudioHostLinks* l = AUDHOST_Links();
    l->midiBuildList = HostBuildList;
    l->midiDeviceCount = HostCount;
    l->midiDevice = HostDevice;
    l->midiBindPort = HostBind;
    l->midiPortOpen = HostOpen;
    l->midiPortStart = HostStart;
    l->midiPortStop = HostStop;
    l->midiPortClose = HostClose;
}

namespace {
MidiPort g_programPort;
bool g_programPortMade = false;
}  // namespace

void MIDIDEV_CreatePort(AppContext*)
{
    if (g_programPortMade)
        return;
    g_programPortMade = MIDIDEV_CreatePort(&g_programPort) == 1;
    // The links are installed only for a complete port, so the wrappers do not meet null
    // operations.
    if (g_programPortMade)
        MIDIDEV_InstallHostLinks(&g_programPort);
}

void MIDIDEV_DestroyPort(AppContext*)
{
    if (!g_programPortMade)
        return;
    // Stop and close come before the queue and buffer are freed, which ends the callbacks into
    // them. On an unbound port both do nothing.
    g_programPort.ops.stop(&g_programPort);
    g_programPort.ops.close(&g_programPort);
    MIDIDEV_DestroyPort(&g_programPort);
    g_programPortMade = false;
}

MidiPort* MIDIDEV_ProgramPort()
{
    return g_programPortMade ? &g_programPort : nullptr;
}
