// The two tables through which the engine host reaches the world.
//
// AudioHostSys: the platform and the device layer (device lists, the six stream entry points,
// posted commands, waits, clocks). The Windows build drives the real device layer; the host
// build has no devices; tests install their own.
//
// AudioHostLinks: the components that the engine start and the per-buffer routine reach but
// that live in other modules (ASIO host, virtual devices, application sessions, MIDI input,
// network streams, audio boards, send effects, tape player, windows, published state). Each
// entry starts as an answer of "not available" (or does nothing), so the engine runs without
// that component; a component installs its entries when it is set up.
#pragma once

#include <cstdint>

struct AppContext;
struct AudioDeviceDesc;
struct AudioStreamRequest;
struct KswaStream;
struct PlanarBufferSet;

struct AudioHostSys {
    void (*buildLists)();
    int32_t (*outputCount)();
    const AudioDeviceDesc* (*output)(int32_t index);
    int32_t (*inputCount)();
    const AudioDeviceDesc* (*input)(int32_t index);
    int (*probeOutput)(const AudioDeviceDesc* entry, AudioStreamRequest* request, int32_t* exact);
    int (*probeInput)(const AudioDeviceDesc* entry, AudioStreamRequest* request, int32_t* exact);
    KswaStream* (*openOutput)(const AudioDeviceDesc* entry, AudioStreamRequest* request);
    KswaStream* (*openInput)(const AudioDeviceDesc* entry, AudioStreamRequest* request);
    int (*closeOutput)(KswaStream* stream);
    int (*closeInput)(KswaStream* stream);
    // WM_COMMAND with the identifier and lParam to the main window.
    void (*postCommand)(void* window, int32_t id, intptr_t lParam);
    void (*invalidateWindow)(void* window, int32_t erase);
    void (*sleepMs)(int32_t ms);
    uint32_t (*tickMs)();
    int64_t (*performanceCounter)();
};

// Which window group a refresh is for.
enum {
    AUDHOST_REFRESH_OPENING = 1, // opening step: bus equaliser, reverb, delay and recorder windows
    AUDHOST_REFRESH_STARTED = 2, // end of every start: network window panel, settings dialog
};

struct AudioHostLinks {
    // ASIO host (driver index 1-based).
    int32_t (*asioFindDriverByClsidText)(const char* text); // 1-based, 0 none
    int32_t (*asioOpen)(int32_t index, AppContext* app, void* window);
    int32_t (*asioSetSampleRate)(int32_t index, int32_t rate);
    // Writes the wanted buffer size when the driver's entry is open.
    void (*asioSetWantedBufferSize)(int32_t index, int32_t frames);
    int32_t (*asioStart)(int32_t index);
    int32_t (*asioStop)(int32_t index);
    int32_t (*asioClose)(int32_t index);

    // Virtual devices.
    void (*ostraOpenAll)(AppContext* app);
    void (*ostraCloseAll)(AppContext* app);
    // At every opening: error counters, device info, ring rate and concealment, transfer header.
    void (*ostraPrepare)(AppContext* app, int32_t rate, int32_t frames);
    void (*ostraFreeConceal)(AppContext* app);
    // Per buffer, on the engine thread: virtual inputs into io channels 10-33, and buses B1-B3
    // (io channels 74-97) to the devices.
    void (*ostraReadInputs)(AppContext* app, PlanarBufferSet* io);
    void (*ostraWriteOutputs)(AppContext* app, PlanarBufferSet* io);

    // Application-session watchers 0-2.
    int32_t (*appSessOpen)(AppContext* app, int32_t watcher, const char* hardwareId);
    void (*appSessClose)(AppContext* app, int32_t watcher);

    // MIDI input: the device list and the port's operations (null = the operation is not set).
    void (*midiBuildList)(int32_t inputs);
    int32_t (*midiDeviceCount)();
    // Name and kind (1 input) of list entry index; null when there is none.
    const char16_t* (*midiDevice)(int32_t index, int32_t* kind);
    // 1 when the port was bound to the 1-based input index.
    int32_t (*midiBindPort)(AppContext* app, int32_t inputIndex);
    int32_t (*midiPortOpen)(AppContext* app);
    int32_t (*midiPortStart)(AppContext* app);
    int32_t (*midiPortStop)(AppContext* app);
    int32_t (*midiPortClose)(AppContext* app);

    // Network streams.
    int32_t (*cvanStart)(int32_t rate, int32_t frames);
    void (*cvanStop)();
    int32_t (*cvanEngineReadIn)(int32_t stream, float* first, int32_t channelCount, int32_t frames, int32_t rate);
    int32_t (*cvanEngineWriteOut)(int32_t stream, const float* first, int32_t frames, int32_t rate);

    // Audio boards of the virtual inputs 0-2.
    void (*boardMixFromClients)(AppContext* app, int32_t board, float* first, int32_t frames, int32_t rate);
    void (*boardWriteClients)(AppContext* app, int32_t board, const float* first, int32_t channels,
                              int32_t frames, int32_t rate);

    // Send effects and tape player of the engine.
    void (*reverbInit)(AppContext* app, int32_t rate, int32_t frames);
    void (*delayInit)(AppContext* app, int32_t rate, int32_t frames);
    void (*playerPlay)(AppContext* app, const char16_t* path);

    // Windows and the published state.
    void (*refreshWindows)(AppContext* app, int32_t what, int32_t rate);
    void (*publishAll)(AppContext* app);
};

// The tables in use; the links may be changed entry by entry (GUI thread, engine stopped).
const AudioHostSys* AUDHOST_Sys();
AudioHostLinks* AUDHOST_Links();
// Installs a platform table (null: the build's own); returns the previous one.
const AudioHostSys* AUDHOST_SetSys(const AudioHostSys* sys);
// The build's own platform table.
const AudioHostSys* AUDHOST_SystemSys();
// Puts every link back to its "not available" answer.
void AUDHOST_ResetLinks();
