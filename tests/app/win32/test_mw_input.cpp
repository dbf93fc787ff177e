// The main window's mouse handlers on a real window and skin (pushes counted, the engine copy
// as the start of every click), its menus (items, check marks, device identifiers) and the
// hot-key groups (registration calls recorded).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "app/hit_test.h"
#include "app/layout.h"
#include "app/mw_menu_ids.h"
#include "app/shell.h"
#include "app/shell_services.h"
#include "app/win32/main_window.h"
#include "app/win32/mw_input.h"
#include "devices/device_desc.h"
#include "devices/host/host_sys.h"
#include "engine/dsp_params.h"

namespace {

int g_pushes = 0;
// Takes the place of DSPP_OnParamsChanged during a test. Copying the whole structure matters,
// because the next click starts from engine->params and would otherwise undo the last one.
std::int32_t CountPush(MixEngine* engine, const MixerParams* params)
{
    g_pushes++;
    std::memcpy(&engine->params, params, sizeof *params); // what the engine's copy then holds
    return 0;
}

// A device list of n outputs and n inputs named "Out k" / "In k" (WDM).
std::vector<AudioDeviceDesc> g_devices;
// Leaves g_devices alone when the host asks for its lists to be built, so the menus show exactly
// what MakeDevices set up.
void NoLists() {}
int32_t DeviceCount()
{
    return static_cast<int32_t>(g_devices.size());
}
const AudioDeviceDesc* Device(int32_t i)
{
    // An index outside the list gives null. The pointer is into g_devices, so the next MakeDevices
    // call may invalidate it.
    return i >= 0 && i < DeviceCount() ? &g_devices[i] : nullptr;
}
// Index 1 gets type 1, which the menu labels MME; the others get type 4, labelled WDM. The name
// letter repeats after 26 devices.
void MakeDevices(int n)
{
    g_devices.assign(n, AudioDeviceDesc{});
    for (int i = 0; i < n; i++) {
        const std::u16string name = u"Out " + std::u16string(1, char16_t(u'A' + i % 26));
        // Copies the terminator too, at two bytes per unit: "Out A" has 5 characters and takes 12
        // bytes.
        std::memcpy(g_devices[i].wideName, name.c_str(), (name.size() + 1) * 2);
        g_devices[i].type = i == 1 ? 1 : 4;
    }
}

struct Input : ::testing::Test {
    std::unique_ptr<AppContext> app{new AppContext()};
    HWND window = nullptr;
    // A copy of the system's table, so SetUp replaces just the device-list entries and the rest
    // keep their normal functions.
    AudioHostSys sys = *AUDHOST_SystemSys();

    void SetUp() override
    {
        ASSERT_EQ(MWDRAW_Create(&app->drawing), 0);
        ASSERT_EQ(SKIN_Build(app.get(), nullptr), 0);
        // Needed before any click, as the mouse handlers find their control through these
        // rectangles.
        MWMOUSE_SetHitRects(app.get());
        window = CreateWindowExA(0, "STATIC", "input", WS_POPUP, 0, 0, LAYOUT_WINDOW_W, LAYOUT_WINDOW_H, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        app->shell.mainWindow = window;
        g_mwPush = CountPush;
        g_pushes = 0;
        sys.buildLists = NoLists;
        sys.outputCount = DeviceCount;
        sys.output = Device;
        sys.inputCount = DeviceCount;
        sys.input = Device;
        AUDHOST_SetSys(&sys);
    }
    void TearDown() override
    {
        // Detaches the host from sys before the fixture that owns it is destroyed.
        AUDHOST_SetSys(nullptr);
        g_mwPush = DSPP_OnParamsChanged;
        MENU_DestroyAll(app.get());
        // TearDown also runs when an assertion stopped SetUp early, and the window may then not
        // exist.
        if (window)
            DestroyWindow(window);
        SKIN_Free(app.get());
        MWDRAW_Free(&app->drawing);
    }
    // Returns the pushes made by the action alone, so earlier steps of a test need no reset.
    int Pushes(const std::function<void()>& action)
    {
        const int before = g_pushes;
        action();
        return g_pushes - before;
    }
    static std::pair<int, int> Centre(int row)
    {
        const LayoutRow& r = ControlLayoutTable[row];
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
};

TEST_F(Input, EveryActionPushesOnceAndClicksStartFromTheEngineCopy)
{
    g_mwPush = CountPush;
    // Row 10 of the strip buttons is the mute of strip 0.
    const auto mute = Centre(LAYOUT_STRIP_BUTTON + 10);
    EXPECT_EQ(Pushes([&] { MWMOUSE_OnLButtonDown(app.get(), window, mute.first, mute.second, 0); }), 1);
    EXPECT_TRUE(app->engine.params.strips[0].flags & STRIP_MUTE);
    EXPECT_EQ(Pushes([&] { MWMOUSE_OnLButtonUp(app.get(), window, mute.first, mute.second, 0); }), 0);

    // A remote request changed the engine's copy: the next click toggles from there.
    app->engine.params.strips[0].flags &= ~STRIP_MUTE;
    // The window's own copy still says muted. A toggle from that copy would switch mute off;
    // ending up muted shows that the click first took over the engine's cleared flag.
    MWMOUSE_OnLButtonDown(app.get(), window, mute.first, mute.second, 0);
    EXPECT_TRUE(app->params.strips[0].flags & STRIP_MUTE);

    // A fader drag: nothing at the press, one push per pixel that changes the value, nothing
    // for a move that keeps the row, nothing at the release.
    const LayoutRow& f = ControlLayoutTable[LAYOUT_STRIP_FADER];
    const int x = f.x + 10, y = f.y + 100;
    EXPECT_EQ(Pushes([&] { MWMOUSE_OnLButtonDown(app.get(), window, x, y, 0); }), 0);
    EXPECT_EQ(app->drag.active, 1);
    // A sideways move keeps the row, so the value doesn't change and nothing is pushed.
    EXPECT_EQ(Pushes([&] { MWMOUSE_OnMouseMove(app.get(), window, x + 3, y, 0); }), 0);
    for (int dy = 1; dy <= 31; dy++)
        EXPECT_EQ(Pushes([&] { MWMOUSE_OnMouseMove(app.get(), window, x, y + dy, 0); }), 1) << dy;
    EXPECT_EQ(Pushes([&] { MWMOUSE_OnLButtonUp(app.get(), window, x, y + 31, 0); }), 0);
    EXPECT_NEAR(app->engine.params.strips[0].dblevel, -12.0f, 1e-4);
    // The layer levels must follow the fader, not just dblevel.
    for (float l : app->engine.params.strips[0].layer)
        EXPECT_NEAR(l, -12.0f, 1e-4);
    EXPECT_EQ(app->drag.active, 0);
    EXPECT_EQ(Pushes([&] { MWMOUSE_OnMouseMove(app.get(), window, x, y + 40, 0); }), 0) << "no drag after release";

    // The wheel: one push per turn that moves the fader, none at the stop, none while dragging.
    EXPECT_EQ(Pushes([&] { MWMOUSE_OnMouseWheel(app.get(), window, x, y, -1); }), 1);
    // The drag ended at -12 dB, so one turn of -1 raises the fader by 3 dB.
    EXPECT_NEAR(app->params.strips[0].dblevel, -9.0f, 1e-4);
    // Only the window's copy is put at the 12 dB stop. A turn that started from the engine's -9 dB
    // would still move and push.
    app->params.strips[0].dblevel = 12.0f;
    // The return value 0 means the pointer was over a fader, even if the value couldn't move; 1
    // below means it wasn't.
    EXPECT_EQ(Pushes([&] { EXPECT_EQ(MWMOUSE_OnMouseWheel(app.get(), window, x, y, -1), 0); }), 0);
    EXPECT_EQ(MWMOUSE_OnMouseWheel(app.get(), window, 5, 300, 1), 1) << "not over a fader";

    // Double click on the fader: 0 dB, one push.
    EXPECT_EQ(Pushes([&] { MWMOUSE_OnLButtonDblClk(app.get(), window, x, y, 0); }), 1);
    EXPECT_EQ(app->engine.params.strips[0].dblevel, 0.0f);
    // A SEL click, with all faders redrawn: one push.
    const auto sel = Centre(LAYOUT_BUS_SEL + 1);
    EXPECT_EQ(Pushes([&] { MWMOUSE_OnLButtonDown(app.get(), window, sel.first, sel.second, 0); }), 1);
    EXPECT_TRUE(app->engine.params.buses[1].flags & BUS_SELECTED);
    // Double click on a limit column: 12 dB, one push.
    app->params.strips[2].dblimit = -20;
    // Each strip has two meter columns, so row 4 is the first one of strip 2.
    const auto limit = Centre(4);
    EXPECT_EQ(Pushes([&] { MWMOUSE_OnLButtonDblClk(app.get(), window, limit.first, limit.second, 0); }), 1);
    EXPECT_EQ(app->engine.params.strips[2].dblimit, 12.0f);
}

TEST_F(Input, SystemAndTrayMenusAndTheirCheckMarks)
{
    // SetUp doesn't build the menus. TearDown destroys them.
    ASSERT_EQ(MENU_BuildAll(app.get()), 0);
    HMENU system = static_cast<HMENU>(app->menus.system);
    HMENU tray = static_cast<HMENU>(app->menus.tray);
    ASSERT_TRUE(system && tray && app->menus.latency);
    // A 0 marks a position without a command, which the loop doesn't look up.
    const std::vector<UINT> trayIds = {80, 0, 71, 74, 72, 0, 70, 73};
    ASSERT_EQ(GetMenuItemCount(tray), static_cast<int>(trayIds.size()));
    for (size_t i = 0; i < trayIds.size(); i++)
        EXPECT_EQ(trayIds[i] ? GetMenuItemID(tray, int(i)) : 0u, trayIds[i]) << i;
    EXPECT_EQ(GetMenuItemCount(system), 32);
    char text[128];
    GetMenuStringA(system, 62, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "Hook Volume Keys (For Level Output A1)");
    GetMenuStringA(static_cast<HMENU>(app->menus.latency), 7693, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "7168 samples (recommended)");

    // The options are global to the process, so the test puts them back at the end for the tests
    // that follow.
    const ShellOptions saved = g_shellOptions;
    g_shellOptions = ShellOptions{};
    g_shellOptions.ShowOnTop = 1;
    g_shellOptions.TransportKeys = 1;
    g_shellOptions.AutoRestart = 2; // only 1 is a check
    MWCMD_SetMenuChecks(system);
    EXPECT_TRUE(GetMenuState(system, 59, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_TRUE(GetMenuState(system, 66, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(system, 85, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(system, 60, MF_BYCOMMAND) & MF_CHECKED);
    // The second pass runs on the same menu, to show that an option turned off loses its old mark.
    g_shellOptions.ShowOnTop = 0;
    g_shellOptions.SysTray = 1;
    MWCMD_SetMenuChecks(system);
    EXPECT_FALSE(GetMenuState(system, 59, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_TRUE(GetMenuState(system, 60, MF_BYCOMMAND) & MF_CHECKED);
    g_shellOptions = saved;
}

TEST_F(Input, DeviceMenuListsTheSlotsDevicesAndMarksTheChoice)
{
    // The devices must be set before the menu is built from them.
    MakeDevices(3);
    MENU_BuildDeviceMenu(app.get(), 0, 0); // A2
    HMENU m = static_cast<HMENU>(app->menus.device);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(GetMenuItemCount(m), 4);
    // Device identifiers are 1024 plus the list index, and the remove item has the fixed
    // identifier 1280.
    const UINT ids[] = {1024, 1025, 1026, 1280};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(GetMenuItemID(m, i), ids[i]);
    wchar_t text[64];
    GetMenuStringW(m, 1024, text, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::wstring(text), L"WDM: Out A");
    GetMenuStringW(m, 1025, text, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::wstring(text), L"MME: Out B");
    GetMenuStringW(m, 1280, text, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::wstring(text), L"- remove device selection -");
    // List index 2 in the slot after A1 should mark 1024 + 2 = 1026.
    app->host.slots[AUDHOST_SLOT_A1 + 1].listIndex = 2;
    MENU_MarkDeviceChoice(app.get(), m, 0, 0, AUDHOST_SLOT_A1 + 1);
    EXPECT_TRUE(GetMenuState(m, 1026, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(m, 1024, MF_BYCOMMAND) & MF_CHECKED);

    // A1 has no remove item; with 300 devices every identifier stays below the remove one.
    MENU_BuildDeviceMenu(app.get(), 0, 1);
    m = static_cast<HMENU>(app->menus.device);
    EXPECT_EQ(GetMenuItemCount(m), 3);
    MakeDevices(300);
    MENU_BuildDeviceMenu(app.get(), 1, 0);
    m = static_cast<HMENU>(app->menus.device);
    // The list is cut to 256 devices, identifiers 1024 to 1279, plus the remove item: 257 entries.
    // Device 256 would otherwise have taken 1280, and choosing it would mean remove.
    ASSERT_EQ(GetMenuItemCount(m), 257);
    EXPECT_EQ(GetMenuItemID(m, 255), 1279u);
    EXPECT_EQ(GetMenuItemID(m, 256), 1280u);
}

// Log of the recorded calls in order: "+id/modifiers/key" for a registration and "-id" for a
// removal.
std::vector<std::string> g_hotKeyCalls;
BOOL RecordRegister(HWND, int id, UINT modifiers, UINT key)
{
    g_hotKeyCalls.push_back("+" + std::to_string(id) + "/" + std::to_string(modifiers) + "/" + std::to_string(key));
    // TRUE tells the caller that the key was obtained, so the group can count as registered.
    return TRUE;
}
BOOL RecordUnregister(HWND, int id)
{
    g_hotKeyCalls.push_back("-" + std::to_string(id));
    return TRUE;
}

TEST_F(Input, HotKeyGroupsFollowTheOptions)
{
    // The recorder keeps the test from claiming real system-wide keys, which another program might
    // already hold.
    const MenuHotKeySys recorder = {RecordRegister, RecordUnregister};
    const MenuHotKeySys* savedSys = g_menuHotKeySys;
    g_menuHotKeySys = &recorder;
    const ShellOptions saved = g_shellOptions;
    g_shellOptions = ShellOptions{};
    using Calls = std::vector<std::string>;
    // Clears the log first, so each result holds the calls of one pass only.
    auto run = [&](int mode) {
        g_hotKeyCalls.clear();
        MWCMD_RegisterHotKeys(window, mode);
        return g_hotKeyCalls;
    };
    g_shellOptions.VolumKeysI1 = 1;
    EXPECT_EQ(run(0), (Calls{"+92/0/173", "+91/0/174", "+90/0/175"}));
    // This option shares its keys with VolumKeysI1. The group is already there, so a second user
    // adds no calls.
    g_shellOptions.VolumKeysA1 = 1;
    EXPECT_EQ(run(0), Calls{}) << "already registered";
    g_shellOptions.VolumKeysFA1 = 1;
    g_shellOptions.TransportKeys = 1;
    // Two more groups are added in one pass; the volume keys registered before don't appear again.
    EXPECT_EQ(run(0), (Calls{"+95/2/121", "+94/2/122", "+93/2/123", "+96/0/116", "+97/0/117", "+99/0/119"}));
    g_shellOptions.VolumKeysA1 = 0;
    g_shellOptions.VolumKeysI1 = 0;
    // The shared volume group goes only once both of its options are off. The other two groups
    // stay.
    EXPECT_EQ(run(0), (Calls{"-92", "-91", "-90"}));
    EXPECT_EQ(MENU_HotKeyGroupRegistered(0), 0);
    EXPECT_EQ(MENU_HotKeyGroupRegistered(1), 1);
    // Mode 1 removes what is still registered although the options remain set. Repeating it does
    // nothing, so no key is released twice.
    EXPECT_EQ(run(1), (Calls{"-95", "-94", "-93", "-96", "-97", "-99"}));
    EXPECT_EQ(run(1), Calls{});
    g_shellOptions = saved;
    g_menuHotKeySys = savedSys;
}

TEST_F(Input, CableLatencyIsWrittenUnderBothKeys)
{
    MWCMD_SetCableMaxLatency(app.get(), 2, 4096);
    MWCMD_SetCableMaxLatency(app.get(), 3, 1); // no such driver: nothing
    for (const char* key : {"SOFTWARE\\Corvane\\Cable", "SYSTEM\\CurrentControlSet\\Services\\CV-Cable"}) {
        // Reset for each key, so a failed read can't pass with the value of the key before it.
        DWORD v = 0, size = sizeof v;
        EXPECT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, key, "Corvane100SXOstra3_Latency", RRF_RT_REG_DWORD, nullptr, &v,
                               &size),
                  ERROR_SUCCESS)
            << key;
        EXPECT_EQ(v, 4096u);
        // Removes the value again, so a later run can't succeed on what this one wrote.
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, key, "Corvane100SXOstra3_Latency");
    }
}

} // namespace
