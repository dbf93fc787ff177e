// The main window's popup menus (tray, system, device and latency menus) and the hot keys.
#include <windows.h>

#include <cstring>

#include "app/mw_menu_ids.h"
#include "app/shell.h"
#include "app/shell_services.h"
#include "app/win32/main_window.h"
#include "app/win32/mw_input.h"
#include "devices/device_desc.h"
#include "devices/host/host_sys.h"
#include "foundation/system.h"

namespace {

std::int32_t NoDrivers()
{
    return 0;
}
bool NoDriver(std::int32_t, std::uint8_t*, char*)
{
    return false;
}
// A count of 0 keeps the driver loops of the device menu from running, so the table can be used
// before a real list is installed.
const MenuAsioDrivers kNoAsioDrivers = {NoDrivers, NoDriver};

const MenuHotKeySys kSystemHotKeys = {RegisterHotKey, UnregisterHotKey};

// One flag per group, set and cleared by MWCMD_RegisterHotKeys, which uses it to avoid registering
// a group twice.
std::int32_t g_hotKeyFlags[MENU_HOTKEY_GROUPS];

struct MenuRow {
    UINT id;          // 0: separator
    const char* text;
    int picture;      // 0 none, 110 eject, 120 options, 121 shut down
};

const MenuRow kTrayMenu[] = {
    {MWCMD_RESTART_ENGINE, "Restart Audio Engine", 0},
    {0, nullptr, 0},
    {MWCMD_SHOW, "Show Sonderix", 0},
    {MWCMD_SHOW_DEFAULT_POS, "Show Sonderix (default position)", 0},
    {MWCMD_HIDE, "Hide Sonderix", 0},
    {0, nullptr, 0},
    {MWCMD_SHUT_DOWN, "Shut Down Sonderix", 121},
    {MWCMD_EXIT_MENU, "Exit Menu", 0},
};

const MenuRow kSystemMenu[] = {
    {MWCMD_RESTART_ENGINE, "Restart Audio Engine", 0},
    {MWCMD_AUTO_RESTART, "Auto Restart Audio Engine", 0},
    {0, nullptr, 0},
    {MWCMD_EJECT, "Eject Cassette (release audio file)", 110},
    {0, nullptr, 0},
    {MWCMD_LOAD_SETTINGS, "Load Settings...", 0},
    {MWCMD_SAVE_SETTINGS, "Save Settings...", 0},
    {0, nullptr, 0},
    {MWCMD_RESET_SETTINGS, "Reset Settings (Re-Initialization)", 0},
    {0, nullptr, 0},
    {MWCMD_SYSTRAY, "System Tray (Run at Startup)", 0},
    {MWCMD_SHOW_ON_STARTUP, "Show App On Startup", 0},
    {MWCMD_ALWAYS_VISIBLE, "Always Visible", 0},
    {0, nullptr, 0},
    {MWCMD_PADBOARD_ON_START, "Padboard: Run on Sonderix start", 0},
    {MWCMD_RUN_LATTICA, "Run 8x8 Gain Matrix K.R.M...", 0},
    {MWCMD_RUN_ORNELL, "Run 15 Bands Graphic EQ K.R.M...", 0},
    {MWCMD_RUN_CVAN2MIDI, "Run MIDI-CVAN Converter...", 0},
    {0, nullptr, 0},
    {MWCMD_VOLKEYS_A1, "Hook Volume Keys (For Level Output A1)", 0},
    {MWCMD_VOLKEYS_I1, "Hook Volume Keys (For Level Input #1)", 0},
    {MWCMD_VOLKEYS_FA1, "Hook Ctrl+F10,F11,F12 (For Level Output A1)", 0},
    {MWCMD_VOLKEYS_FI1, "Hook Ctrl+F10,F11,F12 (For Level Input #1)", 0},
    {MWCMD_TRANSPORT_KEYS, "Hook F5,F6 and F8 (For PLAY, STOP and REC)", 0},
    {MWCMD_LIMIT_REMOTE_GAIN, "Limit Remote Gain to 0 dBfs", 0},
    {0, nullptr, 0},
    {MWCMD_SYSTEM_SETTINGS, "System Settings / Options...", 120},
    {MWCMD_RECORDER_OPTIONS, "Tape Recorder Options...", 120},
    {MWCMD_MIDI_MAPPING, "M.I.D.I. Mapping...", 120},
    {MWCMD_CVAN_OPTIONS, "CVAN Options... (Corvane Network)", 120},
    {0, nullptr, 0},
    {MWCMD_SHUT_DOWN, "Shut Down Sonderix", 121},
};

// The ids run in steps of 1024 samples: 7687 is 1 * 1024 and 7693 is 7 * 1024 = 7168. Keep the ids
// consecutive if a row is added.
const MenuRow kLatencyMenu[] = {
    {7687, "1024 samples", 0}, {7688, "2048 samples", 0}, {7689, "3072 samples", 0},
    {7690, "4096 samples", 0}, {7691, "5120 samples", 0}, {7692, "6144 samples", 0},
    {7693, "7168 samples (recommended)", 0},
};

// The bitmaps stay the skin's property. An unlisted number gives null, and Build then leaves the
// row without a picture.
HBITMAP Picture(AppContext* app, int picture)
{
    switch (picture) {
    case 110: return static_cast<HBITMAP>(app->skin.menuEject);
    case 120: return static_cast<HBITMAP>(app->skin.menuOptions);
    case 121: return static_cast<HBITMAP>(app->skin.menuShutdown);
    default: return nullptr;
    }
}

// Turns a row table into a popup menu; the array reference supplies the row count, so a table can
// grow without a second edit. Returns null when Windows cannot create the menu.
template <size_t N>
void* Build(AppContext* app, const MenuRow (&rows)[N])
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return nullptr;
    for (const MenuRow& r : rows) {
        if (!r.id) {
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        AppendMenuA(menu, MF_STRING, r.id, r.text);
        // The same bitmap is set for the checked and the unchecked state, so the picture does not
        // depend on a check mark. The menu only refers to it and DestroyMenu does not delete it,
        // so the skin bitmaps must outlive the menu.
        if (HBITMAP b = Picture(app, r.picture))
            SetMenuItemBitmaps(menu, r.id, MF_BYCOMMAND, b, b);
    }
    return menu;
}

// Takes the field by reference and nulls it, so destroying twice is harmless and no stale handle
// remains.
void Destroy(void*& menu)
{
    if (menu)
        DestroyMenu(static_cast<HMENU>(menu));
    menu = nullptr;
}

// An id that the menu does not contain is ignored by Windows, so callers may pass ids of rows that
// were left out.
void SetCheck(HMENU menu, UINT id, bool on)
{
    CheckMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void WriteLatency(HKEY root, const char* path, const char* name, DWORD samples)
{
    HKEY key = nullptr;
    // Creates the key only when opening it fails. If both fail, for instance for lack of rights,
    // the value is silently not written.
    if (RegOpenKeyA(root, path, &key) != ERROR_SUCCESS && RegCreateKeyA(root, path, &key) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&samples), sizeof samples);
    RegCloseKey(key);
}

} // namespace

const MenuAsioDrivers* g_menuAsioDrivers = &kNoAsioDrivers;
const MenuHotKeySys* g_menuHotKeySys = &kSystemHotKeys;

std::int32_t MENU_DestroyAll(AppContext* app)
{
    AppMenuFields& m = app->menus;
    // Holds the addresses of the fields, not the handles, so that Destroy can null the fields
    // themselves.
    void** order[] = {&m.device, &m.composite, &m.mmeBuffering, &m.wdmBuffering, &m.ksBuffering,
                      &m.asioBuffering, &m.asioRate, &m.preferredRate, &m.engineMode, &m.asioDataType,
                      &m.latency, &m.tray, &m.system};
    for (void** menu : order)
        Destroy(*menu);
    return 0;
}

std::int32_t MENU_BuildAll(AppContext* app)
{
    // Clears the old menus first so a rebuild leaks none. This also drops the device menu, which
    // stays null until MENU_BuildDeviceMenu runs. A build that fails below leaves its field null,
    // while the result is still 0.
    MENU_DestroyAll(app);
    // The option menus of the system settings dialog are built with its tables.
    app->menus.latency = Build(app, kLatencyMenu);
    app->menus.tray = Build(app, kTrayMenu);
    app->menus.system = Build(app, kSystemMenu);
    return 0;
}

HMENU MENU_TrayMenu(AppContext* app)
{
    return static_cast<HMENU>(app->menus.tray);
}

// Builds the menu afresh from the current device lists and keeps it in app->menus.device. The
// result is 0 even when no menu could be created, so the field is what tells success. A handle
// taken from an earlier call is dead afterwards.
std::int32_t MENU_BuildDeviceMenu(AppContext* app, std::int32_t isInput, std::int32_t isA1)
{
    Destroy(app->menus.device);
    const AudioHostSys* sys = AUDHOST_Sys();
    // The lists must be rebuilt before the count is read, as the count splits the id range between
    // devices and ASIO drivers.
    sys->buildLists();
    HMENU menu = CreatePopupMenu();
    app->menus.device = menu;
    if (!menu)
        return 0;
    const std::int32_t count = isInput ? sys->inputCount() : sys->outputCount();
    std::int32_t drivers = 0;
    static std::uint8_t clsids[MENU_ASIO_MAX_DRIVERS][16];
    static char names[MENU_ASIO_MAX_DRIVERS][128];
    if (!isInput && isA1) {
        drivers = g_menuAsioDrivers->count();
        if (drivers > MENU_ASIO_MAX_DRIVERS)
            drivers = MENU_ASIO_MAX_DRIVERS;
        for (std::int32_t j = 0; j < drivers; j++) {
            // Preset because the driver call may fail and its result is not looked at: such an
            // entry then has an identifier of 0xFF bytes and an empty name.
            std::memset(clsids[j], 0xFF, 16);
            names[j][0] = 0;
            g_menuAsioDrivers->driver(j, clsids[j], names[j]);
            // Forces an end to the name, whatever the driver call wrote, before it is used as a
            // string.
            names[j][127] = 0;
        }
    }
    // One place for each id from the first device to the remove row, both included.
    std::int32_t ids[MENU_DEVICE_REMOVE - MENU_DEVICE_FIRST + 1];
    const std::int32_t n = MENU_DeviceMenuIds(isInput, isA1, count, clsids, drivers, ids, sizeof ids / sizeof ids[0]);
    for (std::int32_t i = 0; i < n; i++) {
        const std::int32_t id = ids[i];
        // The offset tells what a row is: below count it is a device, from count on an ASIO
        // driver. With 3 devices, offset 2 is device 2 and offset 4 is driver 1.
        const std::int32_t k = id - MENU_DEVICE_FIRST;
        if (id == MENU_DEVICE_REMOVE) {
            AppendMenuW(menu, MF_STRING, id, L"- remove device selection -");
        } else if (k < count) {
            const AudioDeviceDesc* e = isInput ? sys->input(k) : sys->output(k);
            wchar_t text[300];
            // The cast works because wchar_t has 16 bits on Windows, like char16_t. A missing
            // entry is passed on as type 0 with a null name.
            MENU_DeviceItemText(e ? e->type : 0, e ? e->wideName : nullptr, reinterpret_cast<char16_t*>(text), 300);
            AppendMenuW(menu, MF_STRING, id, text);
        } else {
            char text[140] = "ASIO: ";
            // The prefix takes 6 characters and strncat adds a closing zero beyond its limit, so
            // at most 133 more fit: 6 + 133 + 1 = 140.
            std::strncat(text, names[k - count], sizeof text - 7);
            AppendMenuA(menu, MF_STRING, id, text);
        }
    }
    return 0;
}

// Works out the ids by the same rule as MENU_BuildDeviceMenu but does not rebuild the lists, so
// they must be unchanged since the menu was built. The slot is used as an index without a check.
void MENU_MarkDeviceChoice(AppContext* app, HMENU menu, std::int32_t isInput, std::int32_t isA1, int slot)
{
    const AudioHostSys* sys = AUDHOST_Sys();
    const std::int32_t count = isInput ? sys->inputCount() : sys->outputCount();
    const DeviceSlot& s = app->host.slots[slot];
    // Stops short of the remove row, which so gets no check mark. A negative list index matches no
    // row and clears the marks of the devices.
    for (std::int32_t k = 0; k < count && MENU_DEVICE_FIRST + k < MENU_DEVICE_REMOVE; k++)
        SetCheck(menu, MENU_DEVICE_FIRST + k, k == s.listIndex);
    if (!isInput && isA1) {
        std::int32_t drivers = g_menuAsioDrivers->count();
        if (drivers > MENU_ASIO_MAX_DRIVERS)
            drivers = MENU_ASIO_MAX_DRIVERS;
        // Driver rows follow the devices directly: with 3 devices, driver 1 has the first device
        // id plus 4.
        for (std::int32_t j = 0; j < drivers && MENU_DEVICE_FIRST + count + j < MENU_DEVICE_REMOVE; j++)
            SetCheck(menu, MENU_DEVICE_FIRST + count + j, j == s.asioDriverIndex);
    }
}

void MWCMD_SetMenuChecks(HMENU menu)
{
    const ShellOptions& o = g_shellOptions;
    const struct {
        UINT id;
        std::int32_t value;
    } rows[] = {{MWCMD_SYSTRAY, o.SysTray},
                {MWCMD_SHOW_ON_STARTUP, o.SysTrayShowOnRun},
                {MWCMD_ALWAYS_VISIBLE, o.ShowOnTop},
                {MWCMD_PADBOARD_ON_START, o.RunPadboard},
                {MWCMD_AUTO_RESTART, o.AutoRestart},
                {MWCMD_LIMIT_REMOTE_GAIN, o.LimitRemoteGain},
                {MWCMD_VOLKEYS_A1, o.VolumKeysA1},
                {MWCMD_VOLKEYS_I1, o.VolumKeysI1},
                {MWCMD_VOLKEYS_FA1, o.VolumKeysFA1},
                {MWCMD_VOLKEYS_FI1, o.VolumKeysFI1},
                {MWCMD_TRANSPORT_KEYS, o.TransportKeys}};
    // Only the value 1 counts as on; any other option value shows the row unchecked.
    for (const auto& r : rows)
        SetCheck(menu, r.id, r.value == 1);
}

// Brings the registered groups in line with the options and can be called again after each change,
// since the flags make repeated calls do nothing. Mode 1 releases the groups regardless of the
// options. Pass the same window as at registration, because Windows ties a hot key to its window.
void MWCMD_RegisterHotKeys(HWND window, int mode)
{
    const ShellOptions& o = g_shellOptions;
    for (int g = 0; g < MENU_HOTKEY_GROUPS; g++) {
        const bool wanted = mode != 1 && MENU_HotKeyGroupWanted(g, o.VolumKeysA1, o.VolumKeysI1, o.VolumKeysFA1,
                                                                o.VolumKeysFI1, o.TransportKeys);
        if (wanted) {
            if (g_hotKeyFlags[g] == 0) {
                g_hotKeyFlags[g] = 1;
                for (const HotKeyRow& k : MenuHotKeys[g])
                    g_menuHotKeySys->registerKey(window, k.id, k.modifiers, k.key);
            }
            // Skips the release below, which would clear the flag of a group that is still wanted.
            continue;
        }
        if (g_hotKeyFlags[g] == 1)
            for (const HotKeyRow& k : MenuHotKeys[g])
                g_menuHotKeySys->unregisterKey(window, k.id);
        g_hotKeyFlags[g] = 0;
    }
}

std::int32_t MENU_HotKeyGroupRegistered(std::int32_t group)
{
    // A group outside the table reads as not registered.
    return group >= 0 && group < MENU_HOTKEY_GROUPS ? g_hotKeyFlags[group] : 0;
}

void MWCMD_SetCableMaxLatency(AppContext*, std::int32_t driver, std::uint32_t samples)
{
    // A driver number without a value name leaves the registry untouched. Otherwise the same name
    // and sample count go to both keys, first through WriteLatency and then through
    // SYS_SetDwordHKLM64.
    const char* name = MENU_CableLatencyValueName(driver);
    if (!name)
        return;
    static const char* const kKeys[2] = {"SOFTWARE\\Corvane\\Cable", "SYSTEM\\CurrentControlSet\\Services\\CV-Cable"};
    for (const char* key : kKeys)
        WriteLatency(HKEY_LOCAL_MACHINE, key, name, samples);
    for (const char* key : kKeys)
        SYS_SetDwordHKLM64(key, name, samples);
}
