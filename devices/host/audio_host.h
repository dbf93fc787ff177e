// The engine host: the ten device slots (hardware inputs 1-5, outputs A1-A5), the engine's
// 102 I/O channels and the run state kept in the application record, and the operations that
// start and stop the whole engine on the clock of output A1 and run it once per buffer.
//
// Start, stop and the slot operations run on the GUI thread. Between the opening of A1 and
// its closing, the engine thread runs AUDHOST_Process and the other device threads run the
// raw callbacks, which only touch their own slot's FIFO.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/host/output_dsp.h"
#include "devices/planar_buffers.h"
#include "devices/stream_request.h"

struct AppContext;
struct AudioDeviceDesc;
struct AudioFifoConceal;
struct KswaStream;

enum {
    AUDHOST_INPUT_SLOTS = 5,
    AUDHOST_OUTPUT_SLOTS = 5,
    AUDHOST_SLOTS = 10,           // inputs 1-5, then outputs A1-A5
    AUDHOST_SLOT_A1 = 5,
    AUDHOST_LABEL_CHARS = 64,
    AUDHOST_NAME_CHARS = 256,
    AUDHOST_CLSID_CHARS = 64,
    AUDHOST_ASIO_PATCHES = 10,
    AUDHOST_ASIO_OUT_PATCHES = 8,
    AUDHOST_MAX_ASIO_CHANNELS = 64,
    AUDHOST_OUT_LIMITERS = 64,    // bus after bus, A1..A5, B1..B3
    AUDHOST_OUT_DELAYS = 40,      // line 8k + c: channel c of output A(k+1)
    AUDHOST_ERROR_CHARS = 2048,
    AUDHOST_MAX_FRAMES = 8192,    // the largest engine block taken from a device or driver
};

// Engine channel map of EngineIoChannels.
enum {
    AUDHOST_CH_HW_INPUT = 0,      // hardware input i: channels 2i, 2i+1
    AUDHOST_CH_VIRTUAL_INPUT = 10,// virtual input k: 10 + 8k .. 17 + 8k
    AUDHOST_CH_BUS = 34,          // bus b (A1..A5, B1..B3): 34 + 8b .. 41 + 8b
    AUDHOST_CH_VIRTUAL_BUS = 74,  // bus B(k+1): 74 + 8k
    AUDHOST_CH_FX = 98,           // external effects: 98, 99 (effect 1), 100, 101 (effect 2)
    AUDHOST_IO_CHANNELS = 102,
};

// The engine host's record of one device position.
struct DeviceSlot {
    int32_t listIndex;                          // position in the current list; -1 none
    char16_t label[AUDHOST_LABEL_CHARS];        // the user's strip or bus label
    char16_t deviceName[AUDHOST_NAME_CHARS];    // remembered device name; empty = none
    int32_t deviceType;                         // 1 MME, 4 WDM, 8 KS; 0 any
    int32_t bannerRect[4];                      // main window only
    int32_t asioDriverIndex;                    // A1: ASIO driver list index, else -1
    char asioClsidText[AUDHOST_CLSID_CHARS];    // A1: class id text of the driver; empty none
    int32_t patch[AUDHOST_ASIO_PATCHES];        // A1: ASIO input (1-based) feeding channel i
    int32_t pOut[AUDHOST_ASIO_OUT_PATCHES];     // A2-A5: ASIO output (1-based) of bus channel j
    AudioStreamRequest request;
    KswaStream* stream;
    AudioFifoConceal* fifo;
};

static_assert(offsetof(DeviceSlot, label) == 4);
static_assert(offsetof(DeviceSlot, deviceName) == 132);
static_assert(offsetof(DeviceSlot, deviceType) == 644);
static_assert(offsetof(DeviceSlot, asioDriverIndex) == 664);
static_assert(offsetof(DeviceSlot, asioClsidText) == 668);
static_assert(offsetof(DeviceSlot, patch) == 732);
static_assert(offsetof(DeviceSlot, pOut) == 772);
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(offsetof(DeviceSlot, request) == 808);
static_assert(sizeof(DeviceSlot) == 904);
#endif

// The engine-host fields of the application record.
struct AudioHostFields {
    int32_t engineRate;
    int32_t engineFrames;
    int32_t wantedOutChannels;
    int32_t asioInputs;
    int32_t asioOutputs;
    DeviceSlot slots[AUDHOST_SLOTS];
    PlanarBufferSet engineIo;        // 102 channels of engineFrames while the engine runs
    PlanarBufferSet asioMatrix;      // from the driver's prepared buffers to its closing
    uint8_t* transferScratch;        // (engineFrames + 32) x 32 bytes while the engine runs
    int32_t fxSendPatch[4];          // ASIO output of effect 1 L, 1 R, 2 L, 2 R; 0 none
    int32_t fxReturnPatch[4];        // ASIO input of the same returns; 0 none
    LimiterState outLimiter[AUDHOST_OUT_LIMITERS];
    OutputDelayLine outDelay[AUDHOST_OUT_DELAYS];
    int32_t engineRunning;
    int32_t a1Failed;
    char a1ErrorText[AUDHOST_ERROR_CHARS];
    // Written by the engine thread, read by the statistics window and the watchdog.
    uint32_t callbackCount;
    int32_t callbacksAfterFirst;
    int64_t firstCallbackCounter;
    uint32_t startTick;
    uint32_t runTimeBase;
    int32_t startFailed;             // 1 when the last engine start failed
};

// --- Slots (Part of the GUI thread) ---

// Every slot: no list position, no device name, no ASIO driver. Output slots: pOut cleared and
// the ASIO input patches set to 1..10 as far as the ASIO inputs known now reach (0 beyond).
// Labels, types, banner rectangles, requests, streams and FIFOs are left as they are.
void AUDHOST_ResetDeviceSlots(AppContext* app);
// Position of the first entry of the current output (input) list whose wide name equals name
// exactly and, when type is not 0, whose type has the same low 8 bits; -1 when none.
int32_t AUDHOST_FindOutputByName(const char16_t* name, int32_t type);
int32_t AUDHOST_FindInputByName(const char16_t* name, int32_t type);
// 1-based position among the MIDI inputs of the first input named exactly name; 0 when none.
int32_t AUDHOST_FindMidiInByName(const char16_t* name);

// --- Start and stop ---

// FIFO length (frames, before the 8 frames of slack) for a device at rate r with blocks of d
// frames, for the engine at rate R with blocks of F frames and the buffer-mode word.
int32_t AUDHOST_FifoLength(int32_t R, int32_t F, int32_t r, int32_t d, int32_t modeWord);

// 0 when the engine runs, else the first failure: -20 A1 unusable (text set, command 500
// posted), 21 A1's entry is gone, -1 no A1 at all or no memory for the engine buffers, -2 no
// memory for the scratch buffer, -3 / -5 no memory for an input / output FIFO, -6 the mixer did
// not start, or the ASIO host's results.
int32_t AUDHOST_Start(AppContext* app, int32_t reopenMidi);
int32_t AUDHOST_OpenDevices(AppContext* app, int32_t underAsio);
int32_t AUDHOST_Stop(AppContext* app);
int32_t AUDHOST_ReopenMidiIn(AppContext* app);
int32_t AUDHOST_CloseMidiIn(AppContext* app);

// What the ASIO host reports of the driver's prepared buffers.
struct AudioHostAsioFormat {
    int32_t sampleRate;
    int32_t inputs;
    int32_t outputs;
    int32_t bufferSize;
};

enum {
    AUDHOST_ASIO_PROCESSBUFFER = 1,
    AUDHOST_ASIO_CLOSEDEVICE = 256,
    AUDHOST_ASIO_PREPAREDEVICE = 258,
    AUDHOST_ASIO_DRIVERERROR = 0x1000,
    AUDHOST_ASIO_RESETREQUEST = 0x2000,
};

// The callback of the ASIO host, with the application record as its user pointer.
int32_t AUDHOST_AsioCallback(AppContext* app, const AudioHostAsioFormat* driverState, int32_t code,
                             const int32_t* inputBlock, int32_t* outputBlock);

// --- Per buffer ---

// Runs one engine buffer with A1's float channels (or the ASIO matrix); 0.
int32_t AUDHOST_Process(AppContext* app, PlanarBufferSet* device);
// Stream callbacks (user = the application record).
void AUDHOST_ProcessCallback(void* user, PlanarBufferSet* device);
void AUDHOST_InputCallback1(void* user, void* bytes, int32_t byteCount);
void AUDHOST_InputCallback2(void* user, void* bytes, int32_t byteCount);
void AUDHOST_InputCallback3(void* user, void* bytes, int32_t byteCount);
void AUDHOST_InputCallback4(void* user, void* bytes, int32_t byteCount);
void AUDHOST_InputCallback5(void* user, void* bytes, int32_t byteCount);
void AUDHOST_OutputCallbackA2(void* user, void* bytes, int32_t byteCount);
void AUDHOST_OutputCallbackA3(void* user, void* bytes, int32_t byteCount);
void AUDHOST_OutputCallbackA4(void* user, void* bytes, int32_t byteCount);
void AUDHOST_OutputCallbackA5(void* user, void* bytes, int32_t byteCount);
