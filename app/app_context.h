// The one static application record and the shell services that the audio core relies on.
// Each module adds its own group of fields here as it arrives; the record is zeroed at start.
#pragma once

#include <cstdint>

#include "app/hit_test.h"
#include "app/mw_drawing.h"
#include "app/mw_mouse.h"
#include "app/skin.h"
#include "devices/host/audio_host.h"
#include "foundation/byte_buffer.h"
#include "engine/engine.h"
#include "engine/mixer_params.h"
#include "remote/remote_services.h"

// Commands posted to the main window (WM_COMMAND, lParam as noted).
enum {
    APPCMD_A1_FAILED = 500,     // lParam 0: output A1 cannot be opened or failed
    APPCMD_ASIO_NOTIFY = 8193,  // lParam 0 driver error (stop), 1 reset request (stop, start)
};

enum : std::uint32_t {
    // Device-layer options word set when the context is initialised: MME, WASAPI and
    // kernel-streaming devices listed, no wave-mapper entry, 1 ms timer resolution.
    APP_DEVICE_OPTIONS = 0x10020D,
    // Bus flag that marks a bus selected in the main window (read only by the fader gestures).
    APP_BUS_SELECTED = BUS_SELECTED,
};

enum {
    APP_PATH_CHARS = 1024,
    APP_NOT_PLACED = static_cast<std::int32_t>(0x80000000u), // window position left to the system
    APP_MIDI_NAME_CHARS = 256,
    APP_TAPE_COUNTER_WORDS = 5,
};

// Shell fields that the engine host and the engine read or write.
struct AppShellFields {
    void* mainWindow;                        // target of posted commands and redraws
    char16_t tapeFilePath[APP_PATH_CHARS];   // reloaded into the player at engine start
    std::int32_t tapeCounter[APP_TAPE_COUNTER_WORDS]; // cleared at every engine start
    char16_t midiInName[APP_MIDI_NAME_CHARS];
    std::int32_t midiInIndex;                // 1-based, 0 = none
    std::int32_t delayedStart;               // start-up countdown running; cleared by the stop
    std::uint32_t deviceOptions;             // APP_DEVICE_OPTIONS after initialisation
};

// The main window's copy of the engine's levels and what its meters show.
enum {
    APP_METER_COLUMNS = 10 + 24 + 64,        // hardware, virtual and bus meter columns
    APP_RECORDER_BARS = 8,
};
struct MainWindowMeters {
    EngineLevels levels;                     // the newest snapshot taken
    float holdPeak[8];                       // bus peak hold, linear
    float shownPeak[8];                      // the value last written as a number
    std::int32_t holdCount[8];               // refreshes left
    std::int32_t shown[APP_METER_COLUMNS + APP_RECORDER_BARS]; // last drawn state of each column
    std::int32_t shownValid;                 // 0 after a full paint: every column is drawn again
};

// What the status boxes of the title strip show.
struct MainWindowStatus {
    std::uint32_t clientsDrawn;              // connected mask last drawn
    std::uint32_t activeDrawn;               // active mask last drawn
    std::uint32_t clientsActive;             // bit k: client k sent a request in this period
    std::int32_t callbackDrawn;              // callback client flag last drawn
};

// The main window's own words: instance, default settings file, cursors, saved position, the
// timer and its clocks, the delayed start, the engine watchdog, the menu targets and the
// remote gain ceiling. The delayed start's armed flag is shell.delayedStart (the engine host
// clears it on every stop).
struct AppWindowFields {
    void* instance;                          // program instance
    char16_t defaultSettingsPath[APP_PATH_CHARS];
    void* handCursor;
    void* arrowCursor;
    std::int32_t WinPos_X;                   // APP_NOT_PLACED = not placed
    std::int32_t WinPos_Y;
    std::uint64_t timerId;                   // what SetTimer returned; 0 none
    std::int32_t blinkPhase;                 // output banners while the engine is stopped
    std::int32_t menuDeviceZone;             // zone the device menu was opened for; 0 none
    std::int32_t menuLatencyDriver;          // virtual driver of the latency menu; -1 none
    std::uint32_t tickCount;                 // incremented first in every tick
    std::uint32_t tickTime;                  // clock at the start of the current tick, ms
    std::uint32_t armedAt;                   // clock when the delayed start was armed
    std::uint32_t watchTime;                 // tickTime of the watchdog's last comparison
    std::uint32_t stallCount;                // comparisons in a row without a new buffer
    std::uint32_t lastBufferCount;           // buffer counter at the last comparison
    float remoteGainCeiling;                 // 12 dB, or 0 dB with "LimitRemoteGain"
    std::int32_t destroyed;                  // the destruction sequence has run
    std::int32_t recorderComOk;              // the recorder module's COM start gave S_OK
    char programFolder[APP_PATH_CHARS];      // module file name cut before its last '\'
};

struct MidiMap;

// What the settings file keeps besides the parameters and the device slots, and the work text
// buffer in which the file is built and read (256 KiB first storage, 32 KiB step).
struct AppSettingsFields {
    ByteBuffer workText;
    char16_t virtualStripLabel[3][AUDHOST_LABEL_CHARS];
    char16_t virtualBusLabel[3][AUDHOST_LABEL_CHARS];
    MidiMap* midiMap;                        // null while there is no map
};

// The main window's menus (HMENU, null while a menu does not exist). The device zone and the
// latency driver the menus were last opened for are in AppWindowFields.
struct AppMenuFields {
    void* device;
    void* composite;
    void* mmeBuffering;
    void* wdmBuffering;
    void* ksBuffering;
    void* asioBuffering;
    void* asioRate;
    void* preferredRate;
    void* engineMode;
    void* asioDataType;
    void* latency;
    void* tray;
    void* system;
};

// The statistics window: its handle (null while closed), its dialog template and where it opens.
struct AppStatsWindowFields {
    void* window;
    void* templateMemory;
    std::int32_t x;
    std::int32_t y;
};

struct AppContext {
    AppShellFields shell;
    AppWindowFields window;
    SkinBitmapSet skin;                      // built at window creation, freed at destruction
    MainWindowDrawingSet drawing;            // fonts and pen/brush records of the painters
    MainWindowHitAreas hitAreas;             // fixed hit rectangles outside the layout table
    MixerParams params;                      // the working copy every editor changes
    MixEngine engine;
    CvanRouting cvanRouting;
    TimedFade fades[REMOTE_FADE_COUNT];
    AudioHostFields host;                    // device slots, engine buffers, run state
    AppSettingsFields settings;
    SkinKeyState skinKey;                    // left by the skin builder for the stored link
    MainWindowMeters meters;
    MainWindowStatus status;
    MainWindowDrag drag;                     // the mouse drag in progress
    AppMenuFields menus;
    AppStatsWindowFields stats;
};

// Sample format of the audio boards: 0 float32, 1 24-bit left-justified in int32. Read from the
// per-user registry value of the same name when the context is initialised.
extern std::int32_t g_ASIOdatamode;

enum {
    APP_TASK_NAME_CHARS = 128,
};
// MMCSS task name of the audio threads ("ThreadCharacteristics"); the device layer uses it
// when its first character is above the space character.
extern char16_t g_threadCharacteristics[APP_TASK_NAME_CHARS];

// Copies strip s's dblevel into its eight layers, or, when any bus carries the selection mark,
// only into the layers of the selected buses. s is 0-7; other values do nothing.
void MWMOUSE_StripGainToBuses(MixerParams* params, std::int32_t strip);

// The main window's reset to the state of a fresh installation: the engine stopped and left
// stopped, no devices, empty labels, factory parameters and engine options (the ASIO options,
// the start delay and the buffer mode kept), saved to the default settings file.
void MWCMD_ResetSettings(AppContext* app);
