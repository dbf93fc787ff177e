/*
 * Holds the rules of the program's shell that need no window: command-line switches, saved
 * options, timer work, hot-key commands, device choices and some text building. Timer code takes
 * its clock, engine start and countdown drawing from a replaceable function table, reached through
 * MW_Sys. A delayed start has to be armed before its countdown is stepped, and both the countdown
 * and the watchdog measure time by the tickTime stored in the window fields. Hot-key commands read
 * g_shellOptions to find out which strip or bus they act on, then change the working parameters
 * directly and return the targets they touched.
 */
#include "app/shell.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "devices/device_desc.h"
#include "devices/host/audio_host.h"
#include "devices/host/host_sys.h"
#include "settings/engine_options.h"

StartupSwitches g_startupSwitches;
ShellOptions g_shellOptions;

// Pairs each value name with the address of its field. SHOPT_ApplyLoaded recognises the options
// with special rules by that address, so a copy of a field would not do.
const ShellOptionInfo SHOPT_Values[SHOPT_COUNT] = {
    {"SysTray", &g_shellOptions.SysTray},
    {"SysTrayShowOnRun", &g_shellOptions.SysTrayShowOnRun},
    {"ShowOnTop", &g_shellOptions.ShowOnTop},
    {"RunPadboard", &g_shellOptions.RunPadboard},
    {"AutoRestart", &g_shellOptions.AutoRestart},
    {"LimitRemoteGain", &g_shellOptions.LimitRemoteGain},
    {"VolumKeysA1", &g_shellOptions.VolumKeysA1},
    {"VolumKeysI1", &g_shellOptions.VolumKeysI1},
    {"VolumKeysFA1", &g_shellOptions.VolumKeysFA1},
    {"VolumKeysFI1", &g_shellOptions.VolumKeysFI1},
    {"TransportKeys", &g_shellOptions.TransportKeys},
    {"ASIOdatamode", &g_shellOptions.ASIOdatamode},
};

namespace {

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Position of the next '-' or '/' from i, or -1 at the end of the text.
long NextMark(const char* text, long i)
{
    // Marks are found anywhere, also inside a word. The start must not lie past the end mark,
    // which the handlers see to.
    for (; text[i]; i++)
        if (text[i] == '-' || text[i] == '/')
            return i;
    return -1;
}

// Copies a quoted name that starts at text[i]; returns where the scan resumes.
long CopyQuotedName(StartupSwitches* sw, const char* text, long i)
{
    // An overlong name keeps its first START_FILE_KEEP characters, and the slot after them is
    // overwritten by each further one. If START_FILE_KEEP were 3, "abcdef" would become "abcf".
    // The end mark can land at START_FILE_KEEP + 1, so the buffer needs START_FILE_KEEP + 2
    // characters. A control character ends the name just as the quote does.
    long kept = 0;
    for (;; i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c < 0x20)
            break;
        if (kept < START_FILE_KEEP + 1)
            sw->startupFile[kept++] = static_cast<char>(c);
        else
            sw->startupFile[START_FILE_KEEP] = static_cast<char>(c);
    }
    sw->startupFile[kept] = 0;
    // Past the closing mark; at the end of the text the scan stops there.
    return text[i] ? i + 1 : i;
}

const float kGainFloorDb = -80.0f;
const float kGainStepDb = 2.0f;

float FreshCeiling(const AppContext* app)
{
    return app->window.remoteGainCeiling;
}

uint32_t SystemTick()
{
    return AUDHOST_Sys()->tickMs();
}

void SystemSleep(int32_t ms)
{
    AUDHOST_Sys()->sleepMs(ms);
}

// The two empty entries are drawCountdown and repaint, which have no built-in form; callers test
// them before the call. The others are called without a test, so a replacement table must fill
// them.
const MainWindowSys kBuiltInSys = {
    SystemTick,
    nullptr,
    AUDHOST_Start,
    AUDHOST_Stop,
    SystemSleep,
    nullptr,
};

const MainWindowSys* g_mwSys = &kBuiltInSys;

bool SameName(const char16_t* a, const char16_t* b)
{
    // An exact comparison, upper and lower case apart. The loop stops at the first difference or
    // at the end of a, and the names are equal only if both end there.
    for (; *a && *a == *b; a++, b++) {
    }
    return *a == *b;
}

void CopyName(char16_t* field, const char16_t* name, int32_t chars)
{
    // chars counts the end mark and must be at least 1. A longer name is cut, and a null name
    // gives an empty field.
    int32_t i = 0;
    for (; name && name[i] && i < chars - 1; i++)
        field[i] = name[i];
    field[i] = 0;
}

} // namespace

namespace {

// The common scan: the next '-' or '/' and the letter after it (lower case) go to the handler,
// which gives the position where the scan resumes, or -1 to end it.
template <class Handler>
void ScanSwitches(const char* text, Handler handle)
{
    if (!text || !text[0] || !text[1])
        return;
    long i = 0;
    for (;;) {
        const long mark = NextMark(text, i);
        if (mark < 0)
            return;
        const char letter = Lower(text[mark + 1]);
        if (!letter)
            return;
        // The handler must return a position past the mark, or the same switch would be found for
        // ever. In "-m-h" the mark at 0 resumes at 2, where the second mark stands, and that one
        // resumes at 4, the end.
        i = handle(letter, mark);
        if (i < 0)
            return;
    }
}

} // namespace

void START_ParseCommandLine(StartupSwitches* sw, const char* text)
{
    if (!sw)
        return;
    ScanSwitches(text, [&](char letter, long mark) -> long {
        // Only the letter right after the mark counts, so "-min" acts as "-m".
        if (letter == 'm')
            sw->minimised = 1;
        else if (letter == 'h')
            sw->hideMode = 1;
        if (letter != 'l')
            return mark + 2;
        // The scan resumes behind the quoted name, so a '-' or '/' inside a path is not taken for
        // a switch. In -l"a.xml" -m the name starts at 3, its closing mark is at 8, and the scan
        // goes on at 9.
        if (text[mark + 2] == '"')
            return CopyQuotedName(sw, text, mark + 3);
        // With nothing after the letter, mark + 3 would lie beyond the end of the text, so the
        // scan stops.
        return text[mark + 2] ? mark + 3 : -1;
    });
}

void START_ParseCommandLineSecond(StartupSwitches* sw, const char* text)
{
    if (!sw)
        return;
    ScanSwitches(text, [&](char letter, long mark) -> long {
        if (letter == 'r')
            sw->restartRequest = 1;
        else if (letter == 'h')
            sw->hideMode = 1;
        // The letter is known not to be the end mark here, so mark + 2 is at most the end of the
        // text.
        return mark + 2;
    });
}

float SHOPT_GainCeiling(int32_t limitRemoteGain)
{
    return limitRemoteGain ? 0.0f : 12.0f;
}

void SHOPT_ApplyLoaded(AppContext* app, int32_t* option, uint32_t value)
{
    if (!option)
        return;
    // This option keeps the lowest bit of the value, where the others become 1 for anything but 0.
    // A loaded 2 is stored as 0 here and as 1 elsewhere.
    if (option == &g_shellOptions.ASIOdatamode) {
        *option = static_cast<int32_t>(value & 1u);
        return;
    }
    *option = value != 0;
    // The gain ceiling depends on this option and is renewed at once, so that MWCMD_GainStep does
    // not work with an old limit.
    if (option == &g_shellOptions.LimitRemoteGain && app)
        app->window.remoteGainCeiling = SHOPT_GainCeiling(*option);
}

int32_t SHOPT_Toggle(int32_t value)
{
    // Differs from the next function for values other than 0 and 1: a 2 becomes 1 here and 0
    // there.
    return value == 1 ? 0 : 1;
}

int32_t SHOPT_ToggleAutoRestart(int32_t value)
{
    return value == 0 ? 1 : 0;
}

void START_CheckPosition(int32_t* x, int32_t* y, int (*onScreen)(int x, int y))
{
    if (!x || !y)
        return;
    // The stored position and a point 822 to the right and 385 below it must both be on a screen.
    // Failing that, or without a test function, both coordinates are dropped together, so a
    // half-valid position never remains.
    if (*x == APP_NOT_PLACED || *y == APP_NOT_PLACED || !onScreen || !onScreen(*x, *y) ||
        !onScreen(*x + 822, *y + 385)) {
        *x = APP_NOT_PLACED;
        *y = APP_NOT_PLACED;
    }
}

// --- Timer ---

uint32_t MW_TickSteps(uint32_t n)
{
    uint32_t steps = MWTICK_EVERY;
    // Each slower step falls on a tick that also carries the faster ones: tick 24 brings levels,
    // lists and start but not status. Tick 0 brings them all.
    if (n % 2 == 0)
        steps |= MWTICK_LEVELS;
    if (n % 4 == 0)
        steps |= MWTICK_LISTS;
    if (n % 8 == 0)
        steps |= MWTICK_START;
    if (n % 16 == 0)
        steps |= MWTICK_STATUS;
    if (n % 32 == 0)
        steps |= MWTICK_NETWORK;
    if (n % 64 == 0)
        steps |= MWTICK_WATCHDOG;
    return steps;
}

void MW_CountdownStep(uint32_t delayMs, uint32_t elapsedMs, MwCountdown* out)
{
    std::memset(out, 0, sizeof *out);
    out->remaining = delayMs > elapsedMs ? static_cast<float>(delayMs - elapsedMs) / 1000.0f : 0.0f;
    // MulDiv(e, 200, D): rounded, and -1 for D = 0 (then clamped to 0).
    int64_t bar = -1;
    // Half the delay is added before the division to round to the nearest pixel. With a delay of
    // 3000 ms and 1000 ms gone, (200000 + 1500) / 3000 gives 67 of 200.
    if (delayMs != 0)
        bar = (static_cast<int64_t>(static_cast<int32_t>(elapsedMs)) * MW_COUNTDOWN_WIDTH +
               static_cast<int64_t>(delayMs) / 2) / static_cast<int64_t>(delayMs);
    if (bar < 0)
        bar = 0;
    if (bar > MW_COUNTDOWN_WIDTH)
        bar = MW_COUNTDOWN_WIDTH;
    out->bar = static_cast<int32_t>(bar);
    out->showText = out->bar < MW_COUNTDOWN_WIDTH;
    // Once the bar is full the text stays empty, as cleared at the top.
    if (out->showText) {
        if (out->remaining > 0.0f)
            std::snprintf(out->text, sizeof out->text, "Engine Start in %0.0f s", out->remaining);
        else
            std::snprintf(out->text, sizeof out->text, "Engine Start");
    }
    // Strictly greater: at the exact end of the delay the bar is full, but the start waits for a
    // later tick.
    out->startNow = elapsedMs > delayMs;
}

const MainWindowSys* MW_Sys()
{
    return g_mwSys;
}

void MW_SetSys(const MainWindowSys* sys)
{
    // Null puts the built-in table back, so the pointer is never null. The table itself is not
    // copied and must outlive its use.
    g_mwSys = sys ? sys : &kBuiltInSys;
}

void MW_ArmDelayedStart(AppContext* app)
{
    app->window.armedAt = g_mwSys->tickMs();
    app->shell.delayedStart = 1;
}

void MW_DelayedEngineStart(AppContext* app, void* window)
{
    const uint32_t delayMs = static_cast<uint32_t>(g_engineOptions.DelayedStartS) * 1000u;
    // Unsigned subtraction stays right when the tick counter wraps round. tickTime must come from
    // the same clock and not lie before armedAt, or the difference becomes huge and the start
    // comes at once.
    const uint32_t elapsed = app->window.tickTime - app->window.armedAt;
    MwCountdown state;
    MW_CountdownStep(delayMs, elapsed, &state);
    if (g_mwSys->drawCountdown)
        g_mwSys->drawCountdown(app, &state);
    if (state.startNow) {
        // Cleared before the start, so the delayed start no longer counts as pending while the
        // engine starts.
        app->shell.delayedStart = 0;
        g_mwSys->startEngine(app, 1);
    }
}

int32_t MW_EngineWatchdog(AppContext* app)
{
    AppWindowFields& w = app->window;
    // Zero means that no check has been made yet; the first call only sets the start of the
    // interval.
    if (w.watchTime == 0)
        w.watchTime = w.tickTime;
    if (w.tickTime - w.watchTime < 1500u)
        return 0;
    // Relaxed order is enough, since the counter is just compared with its last value and no other
    // data is read on the strength of it.
    const uint32_t count = std::atomic_ref<uint32_t>(app->host.callbackCount).load(std::memory_order_relaxed);
    if (count == w.lastBufferCount)
        w.stallCount++;
    else
        w.stallCount = 0;
    w.watchTime = w.tickTime;
    w.lastBufferCount = count;
    const int32_t processed =
        std::atomic_ref<int32_t>(app->host.callbacksAfterFirst).load(std::memory_order_relaxed);
    // Two checks in a row without a new callback, at least 1500 ms apart, are needed, so one long
    // pause does not restart the engine. It must also have run past its first callback and not
    // have failed to start.
    if (w.stallCount >= 2 && processed >= 1 && app->host.startFailed == 0) {
        g_mwSys->startEngine(app, 1);
        w.stallCount = 0;
        return 1;
    }
    return 0;
}

int32_t MW_WheelNotches(int16_t delta)
{
    // The sign is turned to suit MWMOUSE_WheelValue, so a delta of -240 gives 2. The division cuts
    // towards zero, and a part notch such as 60 gives 0.
    return -static_cast<int32_t>(delta) / 120;
}

// --- Commands ---

int32_t MWCMD_GroupTargets(int32_t group)
{
    const int32_t bus = group == MWCMD_GROUP_A ? g_shellOptions.VolumKeysA1 : g_shellOptions.VolumKeysFA1;
    const int32_t strip = group == MWCMD_GROUP_A ? g_shellOptions.VolumKeysI1 : g_shellOptions.VolumKeysFI1;
    // Only the exact value 1 switches a target on. A group other than MWCMD_GROUP_A reads the
    // second pair of options.
    return (bus == 1 ? MWCMD_TARGET_BUS_A1 : 0) | (strip == 1 ? MWCMD_TARGET_STRIP1 : 0);
}

int32_t MWCMD_GainStep(AppContext* app, int32_t group, int32_t up)
{
    const int32_t targets = MWCMD_GroupTargets(group);
    const float ceiling = FreshCeiling(app);
    auto step = [&](float gain) {
        // The step ends exactly on the limit: with a ceiling of 12, a gain of 11 goes to 12. A
        // gain already above the ceiling is brought down to it, even on a step up.
        if (up)
            return gain + kGainStepDb < ceiling ? gain + kGainStepDb : ceiling;
        return gain - kGainStepDb > kGainFloorDb ? gain - kGainStepDb : kGainFloorDb;
    };
    if (targets & MWCMD_TARGET_BUS_A1) {
        // The fade's duration is set to 0 before the gain is changed. The fades hold the strips
        // first and the buses after them, hence the offset for the bus.
        app->fades[MIXER_STRIPS + BUS_A1].durationMs = 0;
        BusParams& bus = app->params.buses[BUS_A1];
        bus.dblevel = step(bus.dblevel);
    }
    if (targets & MWCMD_TARGET_STRIP1) {
        app->fades[0].durationMs = 0;
        StripParams& strip = app->params.strips[0];
        strip.dblevel = step(strip.dblevel);
        MWMOUSE_StripGainToBuses(&app->params, 0);
    }
    return targets;
}

int32_t MWCMD_MuteSwitch(AppContext* app, int32_t group)
{
    const int32_t targets = MWCMD_GroupTargets(group);
    if (targets & MWCMD_TARGET_BUS_A1)
        app->params.buses[BUS_A1].flags ^= BUS_MUTE;
    if (targets & MWCMD_TARGET_STRIP1)
        app->params.strips[0].flags ^= STRIP_MUTE;
    return targets;
}

void START_ResetChannelMap(AppContext* app, DeviceSlot* slot)
{
    if (!slot)
        return;
    // The engine feeds silence for a patch above the driver's input count, so the map is
    // bounded by that count; before any driver reported one, the whole map is set.
    int32_t n = app ? app->host.asioInputs : 0;
    if (n <= 0 || n > AUDHOST_ASIO_PATCHES)
        n = AUDHOST_ASIO_PATCHES;
    // Entries up to n get their own number counted from 1, the rest 0. With 2 inputs the map reads
    // 1, 2, 0, 0 and so on.
    for (int32_t i = 0; i < AUDHOST_ASIO_PATCHES; i++)
        slot->patch[i] = i < n ? i + 1 : 0;
}

int32_t MWCMD_ChooseDevice(AppContext* app, int32_t zone, int32_t id)
{
    if (!app || id < MWCMD_DEVICE_FIRST || id > MWCMD_DEVICE_REMOVE)
        return MWCHOICE_NONE;
    // The remove item becomes -1, which fails the k >= 0 tests below and so clears the slot.
    const int32_t k = id == MWCMD_DEVICE_REMOVE ? -1 : id - MWCMD_DEVICE_FIRST;
    const AudioHostSys* sys = AUDHOST_Sys();
    DeviceSlot* slots = app->host.slots;

    if (zone >= MWZONE_INPUT_FIRST && zone < MWZONE_INPUT_FIRST + AUDHOST_INPUT_SLOTS) {
        const int32_t s = zone - MWZONE_INPUT_FIRST;
        DeviceSlot& slot = slots[s];
        slot.asioClsidText[0] = 0;
        const AudioDeviceDesc* entry = k >= 0 && k < sys->inputCount() ? sys->input(k) : nullptr;
        if (entry) {
            // A device serves one input slot at a time, so another input slot with the same name
            // loses it. Output slots are not searched.
            for (int32_t o = 0; o < AUDHOST_INPUT_SLOTS; o++)
                if (o != s && SameName(slots[o].deviceName, entry->wideName))
                    slots[o].deviceName[0] = 0;
            CopyName(slot.deviceName, entry->wideName, AUDHOST_NAME_CHARS);
            slot.deviceType = entry->type;
        } else {
            slot.deviceName[0] = 0;
        }
        return MWCHOICE_INPUT;
    }

    if (zone >= MWZONE_OUTPUT_FIRST && zone < MWZONE_OUTPUT_FIRST + AUDHOST_OUTPUT_SLOTS) {
        const int32_t s = AUDHOST_SLOT_A1 + (zone - MWZONE_OUTPUT_FIRST);
        DeviceSlot& slot = slots[s];
        const int32_t m = sys->outputCount();
        // -1 is below any count, so the remove item takes this branch too; the other one gets just
        // the entries beyond the device list.
        if (k < m) {
            const AudioDeviceDesc* entry = k >= 0 ? sys->output(k) : nullptr;
            slot.asioClsidText[0] = 0;
            bool dropped = false;
            if (entry) {
                // A1 is the first slot searched, so if it holds the device the loop ends before
                // another slot has been emptied. The channel map is reset and MWCHOICE_OUTPUT
                // returned in that case as well.
                for (int32_t o = AUDHOST_SLOT_A1; o < AUDHOST_SLOTS && !dropped; o++) {
                    if (o == s || !SameName(slots[o].deviceName, entry->wideName))
                        continue;
                    if (o == AUDHOST_SLOT_A1)
                        dropped = true; // A1 keeps its device; nothing is stored
                    else
                        slots[o].deviceName[0] = 0;
                }
            }
            if (!dropped) {
                if (entry) {
                    CopyName(slot.deviceName, entry->wideName, AUDHOST_NAME_CHARS);
                    slot.deviceType = entry->type;
                } else {
                    slot.deviceName[0] = 0;
                }
            }
        } else {
            // An ASIO driver of A1's menu: the ASIO host lists none yet, so the choice only
            // clears the device.
            slot.deviceName[0] = 0;
            slot.asioClsidText[0] = 0;
        }
        START_ResetChannelMap(app, &slot);
        return MWCHOICE_OUTPUT;
    }
    return MWCHOICE_NONE;
}

const char START_SHORTCUT_NAME[] = "Sonderix (Corvane)";

std::int32_t START_ShortcutPath(const char* folder, char* out, std::int32_t chars)
{
    const size_t n = std::strlen(folder);
    const char* sep = (n > 0 && folder[n - 1] == '\\') ? "" : "\\";
    const int written = std::snprintf(out, static_cast<size_t>(chars), "%s%s%s.LNK", folder, sep, START_SHORTCUT_NAME);
    if (written < 0) {
        out[0] = 0;
        return 0;
    }
    // snprintf returns the length it wanted, so a cut path is reported with the length really held
    // in out. chars must be at least 1.
    return written < chars ? written : chars - 1;
}

std::int32_t START_ProgramFolder(const char* programFile, char* out, std::int32_t chars)
{
    const char* last = std::strrchr(programFile, '\\');
    // The last backslash is left out: "C:\App\run.exe" gives "C:\App" and 6. A name without a
    // backslash gives an empty folder.
    size_t n = last ? static_cast<size_t>(last - programFile) : 0;
    if (n > static_cast<size_t>(chars - 1))
        n = static_cast<size_t>(chars - 1);
    std::memcpy(out, programFile, n);
    out[n] = 0;
    return static_cast<std::int32_t>(n);
}

std::int32_t QOSW_FormatEngine(char* out, std::int32_t chars, std::uint32_t buffers, std::uint32_t elapsedMs)
{
    const std::uint32_t seconds = elapsedMs / 1000u;
    // Minutes and seconds come from what is left of the hour: 3725000 ms is 3725 s, 125 s into the
    // hour, and prints as 01:02:05. Hours do not wrap at 24.
    const std::uint32_t inHour = seconds % 3600u;
    const int n = std::snprintf(out, static_cast<size_t>(chars), "%i / %02u:%02u:%02u", static_cast<int>(buffers),
                                elapsedMs / 3600000u, inHour / 60u, inHour % 60u);
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    return n < chars ? n : chars - 1;
}

std::int32_t MWCMD_SettingsFileName(char16_t* name, std::int32_t chars)
{
    std::int32_t n = 0;
    std::int32_t lastSep = -1, lastDot = -1;
    for (; name[n]; ++n) {
        if (name[n] == u'\\')
            lastSep = n;
        else if (name[n] == u'.')
            lastDot = n;
    }
    // A dot counts as the start of an extension only after the last backslash. "mix.txt" becomes
    // "mix.xml", but "C:\a.b\mix" gets ".xml" added at its end.
    const std::int32_t cut = lastDot > lastSep ? lastDot : n;
    // Five characters are the extension and its end mark. If they do not fit, the name is left as
    // it was.
    if (cut + 5 > chars)
        return -1;
    const char16_t ext[] = u".xml";
    for (int i = 0; i < 5; ++i)
        name[cut + i] = ext[i];
    return 0;
}
