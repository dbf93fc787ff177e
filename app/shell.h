// The program shell: command-line switches, application options, the main window's tick
// schedule, the delayed engine start, the engine watchdog and the commands that change
// parameters or device slots. Everything here runs on the GUI thread; the window-system
// side (drawing, messages, the registry) lives in app/win32.
#pragma once

#include <cstdint>

#include "app/app_context.h"

enum {
    START_FILE_CHARS = 1024,
    START_FILE_KEEP = 1020, // an over-long name keeps this many characters and its last one
};

// Switches of the running process, from its command line.
struct StartupSwitches {
    std::int32_t minimised;
    std::int32_t hideMode;
    std::int32_t restartRequest;
    char startupFile[START_FILE_CHARS]; // settings file to load at start; empty = the default
};

extern StartupSwitches g_startupSwitches;

// First instance: -m minimised, -h hide mode, -l"file" start-up settings file ('-' or '/',
// either case). Null or a text shorter than two characters changes nothing.
void START_ParseCommandLine(StartupSwitches* sw, const char* commandLine);
// Second instance: -r restart request, -h hide mode.
void START_ParseCommandLineSecond(StartupSwitches* sw, const char* commandLine);

// Application options, named after their per-user registry values.
struct ShellOptions {
    std::int32_t SysTray;
    std::int32_t SysTrayShowOnRun;
    std::int32_t ShowOnTop;
    std::int32_t RunPadboard;
    std::int32_t AutoRestart;
    std::int32_t LimitRemoteGain;
    std::int32_t VolumKeysA1;
    std::int32_t VolumKeysI1;
    std::int32_t VolumKeysFA1;
    std::int32_t VolumKeysFI1;
    std::int32_t TransportKeys;
    std::int32_t ASIOdatamode;
};

extern ShellOptions g_shellOptions;

enum {
    SHOPT_COUNT = 12,
};

// The options in the order they are read: name and place in the record.
struct ShellOptionInfo {
    const char* name;
    std::int32_t* value;
};
extern const ShellOptionInfo SHOPT_Values[SHOPT_COUNT];

// Stores a DWORD found for an option: flags store 1 for any non-zero value, "ASIOdatamode"
// keeps bit 0; "LimitRemoteGain" also sets the remote gain ceiling (when app is not null).
void SHOPT_ApplyLoaded(AppContext* app, std::int32_t* option, std::uint32_t value);
// A menu switch: 1 becomes 0, anything else 1.
std::int32_t SHOPT_Toggle(std::int32_t value);
// The "AutoRestart" switch: 0 becomes 1, anything else 0.
std::int32_t SHOPT_ToggleAutoRestart(std::int32_t value);

// The remote gain ceiling for a "LimitRemoteGain" value: 0 dB when on, 12 dB when off.
float SHOPT_GainCeiling(std::int32_t limitRemoteGain);

// A saved window position is kept only when (x, y) and (x + 822, y + 385) are on a monitor;
// otherwise both become APP_NOT_PLACED.
void START_CheckPosition(std::int32_t* x, std::int32_t* y, int (*onScreen)(int x, int y));

// --- Timer ---

enum {
    MW_TIMER_ID = 12346,
    MW_TIMER_MS = 15,
};

// What one tick runs, by tick number n (after the increment).
enum : std::uint32_t {
    MWTICK_EVERY = 0x01,     // clock, MIDI input, remote requests
    MWTICK_LEVELS = 0x02,    // even ticks: meters and effect meters
    MWTICK_LISTS = 0x04,     // every 4th: application lists, tape deck's 4-tick step
    MWTICK_START = 0x08,     // every 8th: tape deck's 8-tick step, delayed engine start
    MWTICK_STATUS = 0x10,    // every 16th: statistics, status boxes, banner blink
    MWTICK_NETWORK = 0x20,   // every 32nd: network configuration window
    MWTICK_WATCHDOG = 0x40,  // every 64th: engine watchdog
};
std::uint32_t MW_TickSteps(std::uint32_t n);

// The delayed start's countdown box and bar.
enum {
    MW_COUNTDOWN_LEFT = 1249,
    MW_COUNTDOWN_TOP = 52,
    MW_COUNTDOWN_RIGHT = 1449,
    MW_COUNTDOWN_BOTTOM = 76,
    MW_COUNTDOWN_WIDTH = 200,
};

struct MwCountdown {
    std::int32_t bar;         // elapsed part in pixels, 0..200
    float remaining;          // seconds left, 0 when none
    std::int32_t showText;    // the text is written (bar below 200)
    char text[48];            // "Engine Start in 5 s", or "Engine Start"
    std::int32_t startNow;    // the countdown has run out
};

// One step of the countdown for the delay D (ms) after e ms.
void MW_CountdownStep(std::uint32_t delayMs, std::uint32_t elapsedMs, MwCountdown* out);

// The window side that the timer logic draws with and the engine calls it makes (null entries
// do nothing). Tests install their own clock and engine calls.
struct MainWindowSys {
    std::uint32_t (*tickMs)();
    void (*drawCountdown)(AppContext* app, const MwCountdown* state);
    std::int32_t (*startEngine)(AppContext* app, std::int32_t reopenMidi);
    std::int32_t (*stopEngine)(AppContext* app);
    void (*sleepMs)(std::int32_t ms);
    // Redraws the main window (erasing) after its whole state was replaced; may be null.
    void (*repaint)(AppContext* app);
};
const MainWindowSys* MW_Sys();
// Installs a table; null restores the built-in one (the engine host's start and stop).
void MW_SetSys(const MainWindowSys* sys);

// Arms the delayed engine start at the current clock.
void MW_ArmDelayedStart(AppContext* app);
// One step of the delayed start: draws the countdown and starts the engine when it has run out.
void MW_DelayedEngineStart(AppContext* app, void* window);
// One step of the watchdog: restarts an engine whose buffer counter stood still over two
// comparisons at least 1500 ms apart, when it has run since the start and the start did not
// fail. 1 when it restarted the engine.
std::int32_t MW_EngineWatchdog(AppContext* app);

// Wheel notches of a WM_MOUSEWHEEL delta: -(delta) / 120, toward zero, so that turning towards
// the user gives positive notches.
std::int32_t MW_WheelNotches(std::int16_t delta);

// --- Commands ---

// The WM_COMMAND identifiers of the main window.
enum MainWindowCommandId : std::int32_t {
    MWCMD_RUN_CVAN2MIDI = 55,
    MWCMD_RUN_ORNELL = 56,
    MWCMD_RUN_LATTICA = 57,
    MWCMD_PADBOARD_ON_START = 58,
    MWCMD_ALWAYS_VISIBLE = 59,
    MWCMD_SYSTRAY = 60,
    MWCMD_SHOW_ON_STARTUP = 61,
    MWCMD_VOLKEYS_A1 = 62,
    MWCMD_VOLKEYS_I1 = 63,
    MWCMD_VOLKEYS_FA1 = 64,
    MWCMD_VOLKEYS_FI1 = 65,
    MWCMD_TRANSPORT_KEYS = 66,
    MWCMD_SHUT_DOWN = 70,
    MWCMD_SHOW = 71,
    MWCMD_HIDE = 72,
    MWCMD_EXIT_MENU = 73,
    MWCMD_SHOW_DEFAULT_POS = 74,
    MWCMD_LOAD_SETTINGS = 75,
    MWCMD_SAVE_SETTINGS = 76,
    MWCMD_SYSTEM_SETTINGS = 77,
    MWCMD_RESET_SETTINGS = 78,
    MWCMD_SAVE_DEFAULT = 79,
    MWCMD_RESTART_ENGINE = 80,
    MWCMD_RECORDER_OPTIONS = 81,
    MWCMD_MIDI_MAPPING = 82,
    MWCMD_EJECT = 83,
    MWCMD_CVAN_OPTIONS = 84,
    MWCMD_AUTO_RESTART = 85,
    MWCMD_LIMIT_REMOTE_GAIN = 86,
    MWCMD_VOL_UP = 90,
    MWCMD_VOL_DOWN = 91,
    MWCMD_VOL_MUTE = 92,
    MWCMD_FKEY_UP = 93,
    MWCMD_FKEY_DOWN = 94,
    MWCMD_FKEY_MUTE = 95,
    MWCMD_TAPE_PLAY = 96,
    MWCMD_TAPE_STOP = 97,
    MWCMD_TAPE_REC = 99,
    MWCMD_RECORDER_CHANGED = 141,
    MWCMD_TAPE_REC_END = 170,
    MWCMD_TAPE_LOOP_END = 171,
    MWCMD_A1_FAILED = APPCMD_A1_FAILED,
    MWCMD_PATCH_CHANGED = 501,
    MWCMD_DEVICE_FIRST = 1024,
    MWCMD_DEVICE_REMOVE = 1280,
    MWCMD_LATENCY_FIRST = 7687,
    MWCMD_LATENCY_LAST = 7693,
    MWCMD_ASIO_NOTIFY = APPCMD_ASIO_NOTIFY,
    MWCMD_LAUNCH_PADBOARD = 8194,
    MWCMD_LAUNCH_LATTICA = 8195,
    MWCMD_LAUNCH_ORNELL = 8196,
    MWCMD_LAUNCH_CVAN2MIDI = 8197,
};

enum {
    MWCMD_RESTART_RESULT = 7356, // what command 80 answers
    MWCTL_STRIP1_FADER = 16,
    MWCTL_BUSA1_FADER = 24,
};

// Which targets a hot-key group drives: group A (volume keys) or F (Ctrl+F10..F12).
enum : std::int32_t {
    MWCMD_GROUP_A = 0,
    MWCMD_GROUP_F = 1,
    MWCMD_TARGET_BUS_A1 = 1,
    MWCMD_TARGET_STRIP1 = 2,
};
std::int32_t MWCMD_GroupTargets(std::int32_t group);

// A gain step of +2 dB (up, capped at the remote gain ceiling) or -2 dB (floored at -80 dB)
// on the group's targets; cancels their fades. Returns the targets changed (the caller redraws
// their faders and pushes the parameters).
std::int32_t MWCMD_GainStep(AppContext* app, std::int32_t group, std::int32_t up);
// Inverts the mute of the group's targets; returns the targets changed.
std::int32_t MWCMD_MuteSwitch(AppContext* app, std::int32_t group);

// Sets the slot's ten ASIO input patches to 1..n, then zeros; n is the ASIO input count of the
// driver on A1 (at most ten), or ten while no driver has reported one.
void START_ResetChannelMap(AppContext* app, DeviceSlot* slot);

// Zone codes of the device banners the device menu is opened for.
enum {
    MWZONE_INPUT_FIRST = 120,  // hardware inputs 1..5: 120..124
    MWZONE_OUTPUT_FIRST = 140, // outputs A1..A5: 140..144
};

// Results of a device choice: what the caller redraws around the engine restart.
enum : std::int32_t {
    MWCHOICE_NONE = 0,
    MWCHOICE_INPUT = 1,   // an input slot changed: input banners, then the engine restart
    MWCHOICE_OUTPUT = 2,  // an output slot: banners with outputs, map reset, restart, inputs
};
// Applies device menu command id (1024..1280) to the slot of zone; the engine must be stopped.
// MWCHOICE_NONE when the zone names no slot.
std::int32_t MWCMD_ChooseDevice(AppContext* app, std::int32_t zone, std::int32_t id);

// The start-up shortcut's file: the folder, a '\' when it does not end with one, then
// START_SHORTCUT_NAME and ".LNK". Cut to fit out (chars > 0); the length written.
extern const char START_SHORTCUT_NAME[];
std::int32_t START_ShortcutPath(const char* folder, char* out, std::int32_t chars);
// The program file's folder: the path up to its last '\', without it (empty when none).
std::int32_t START_ProgramFolder(const char* programFile, char* out, std::int32_t chars);

// The statistics window's engine box: "buffers / hh:mm:ss" for elapsedMs since the first
// buffer; the hours are not wrapped. The length written (cut to fit out).
std::int32_t QOSW_FormatEngine(char* out, std::int32_t chars, std::uint32_t buffers, std::uint32_t elapsedMs);

// The name a settings file is saved under: a '.' after the last '\' cuts the name at the last
// such '.', then ".xml" is appended. 0, or -1 (name unchanged) when chars cannot hold it.
std::int32_t MWCMD_SettingsFileName(char16_t* name, std::int32_t chars);

// Loads a settings file into the running program: the engine stopped, the file loaded (a file
// that cannot be read changes nothing), the state published, the window redrawn and the engine
// started again with the file's devices.
void MWCMD_ApplySettingsFile(AppContext* app, const char16_t* path);
