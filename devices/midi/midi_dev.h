// The MIDI device list and the program's MIDI input port. The port is bound to one device of
// the list by kind and position and reached through a table of seven operations; its system
// callback completes every short message with running status and queues it, and the MIDI
// mapping takes the queued bytes out through the read operation on the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/packet_queue.h"
#include "foundation/record_list.h"

enum : int32_t { MIDIDEV_KIND_INPUT = 1, MIDIDEV_KIND_OUTPUT = 2 };
inline constexpr int32_t MIDIDEV_QUEUE_BYTES = 32768;
inline constexpr int32_t MIDIDEV_QUEUE_ENTRIES = 1024;
inline constexpr int32_t MIDIDEV_READ_BYTES = 32768;
inline constexpr uint32_t MIDIDEV_MIM_DATA = 963;
inline constexpr uint32_t MIDIDEV_MIM_MOREDATA = 972;

struct MidiDeviceEntry {
    int32_t kind;
    uint32_t deviceId;
    char16_t name[128];
    char16_t altName[128];
    char nameA[128];
    char altNameA[128];
    uint32_t driverVersion;
    uint32_t support;
    uint16_t manufacturerId;
    uint16_t productId;
    uint16_t technology;
    uint16_t voices;
    uint16_t notes;
    uint16_t channelMask;
};

struct MidiPort;
struct MidiPortOps {
    int32_t (*open)(MidiPort* port);
    void (*close)(MidiPort* port);
    void (*stop)(MidiPort* port);
    int32_t (*start)(MidiPort* port);
    int32_t (*sendBytes)(MidiPort* port, const uint8_t* bytes, int32_t count);
    const uint8_t* (*read)(MidiPort* port, int32_t* length);
    void (*sendShort)(MidiPort* port, uint8_t status, uint8_t data1, uint8_t data2);
};

struct MidiPort {
    int32_t kind;
    MidiPortOps ops;
    int32_t deviceIndex;
    MidiDeviceEntry device;
    std::atomic<uint8_t> runningStatus;  // written by the system's MIDI thread only
    void* inHandle;
    PacketQueue inQueue;
    int32_t opened;
    int32_t started;
    uint8_t* readBuffer;
    int32_t readBufferSize;
    char lastError[256];
    std::atomic<int32_t> droppedCount;
};

// The few system MIDI calls the layer makes: the real winmm ones, or a stand-in device.
struct MidiSys {
    uint32_t (*inCount)();
    uint32_t (*outCount)();
    // 1 with the entry's names and capabilities filled (kind and id are set by the caller).
    int32_t (*inCaps)(uint32_t id, MidiDeviceEntry* entry);
    int32_t (*outCaps)(uint32_t id, MidiDeviceEntry* entry);
    // 0 or a system error code. The callback gets (handle, message, instance, param1, param2).
    uint32_t (*inOpen)(void** handle, uint32_t id, void (*callback)(void*, uint32_t, uintptr_t, uintptr_t, uintptr_t),
                       uintptr_t instance);
    uint32_t (*inStart)(void* handle);
    uint32_t (*inReset)(void* handle);
    uint32_t (*inClose)(void* handle);
    void (*errorText)(uint32_t code, char* text, int32_t size);
};
const MidiSys* MIDIDEV_SystemSys();
// Tests install a stand-in device; null puts the system's back.
void MIDIDEV_SetSys(const MidiSys* sys);

int32_t MIDIDEV_Init(void* instance);
void MIDIDEV_Exit();
int32_t MIDIDEV_BuildList(int32_t flags);
const MidiDeviceEntry* MIDIDEV_FindDevice(int32_t position, int32_t kind);
// Entries of the list in order (the engine host's view).
int32_t MIDIDEV_Count();
const MidiDeviceEntry* MIDIDEV_Entry(int32_t index);

int32_t MIDIDEV_CreatePort(MidiPort* port);
int32_t MIDIDEV_BindPort(MidiPort* port, int32_t position);
void MIDIDEV_DestroyPort(MidiPort* port);

int32_t MIDIDEV_In_Open(MidiPort* port);
void MIDIDEV_In_Close(MidiPort* port);
void MIDIDEV_In_Reset(MidiPort* port);
int32_t MIDIDEV_In_Start(MidiPort* port);
const uint8_t* MIDIDEV_In_Read(MidiPort* port, int32_t* length);
void MIDIDEV_MidiInProc(void* handle, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t param2);
void MIDIDEV_AssembleShortMessage(MidiPort* port, uint8_t b0, uint8_t b1, uint8_t b2);
// Bytes of a message with this status byte: 3, 2 or 1.
int32_t MIDIDEV_MessageLength(uint8_t status);

// Puts the list and this port behind the engine host's MIDI links (the main window's port).
void MIDIDEV_InstallHostLinks(MidiPort* port);

// The program's own port, made and destroyed with the main window and put behind the engine
// host's links; null while there is none.
struct AppContext;
void MIDIDEV_CreatePort(AppContext* app);
void MIDIDEV_DestroyPort(AppContext* app);
MidiPort* MIDIDEV_ProgramPort();
