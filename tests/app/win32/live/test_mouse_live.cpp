// The console under the mouse: Sonderix.exe started on the test bed with the devices a settings
// file names (LineIn1's monitor on input 1, Speakers1 on A1, Speakers2 on A2), driven by xdotool
// on the Xvfb screen, and heard on the PulseAudio sinks (parec): fader drags, the wheel, mute and
// bus-assign clicks, typed values, hot keys, the device menu, and the window's own boxes. What the
// program saves at close tells the typed label and limit.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/layout.h"
#include "app/shell.h"
#include "app/win32/main_window.h"
#include "common/recording_measure.h"
#include "common/win32/host_shell.h"
#include "devices/device_list.h"
#include "foundation/system.h"

namespace {

const int kLong = 30000;

std::wstring ProgramPath()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    p = p.substr(0, p.find_last_of(L'\\'));
    p = p.substr(0, p.find_last_of(L'\\'));
    return p + L"\\app\\Sonderix.exe";
}

// A screenshot of the whole screen next to the test programs (build/win64/tests/name).
void Screenshot(const std::string& name)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string unix = path;
    unix = unix.substr(0, unix.find_last_of('\\') + 1) + name;
    if (unix.size() > 2 && unix[1] == ':')
        unix = unix.substr(2);
    for (char& c : unix)
        if (c == '\\')
            c = '/';
    TEST_RunScript("mouse-shot", "import -window root '" + unix + "'\n");
}

HWND FindMain()
{
    return FindWindowA(MW_CLASS_NAME, MW_TITLE);
}

template <class F>
bool WaitFor(F condition, int timeoutMs = kLong)
{
    for (int t = 0; t < timeoutMs; t += 20) {
        if (condition())
            return true;
        Sleep(20);
    }
    return condition();
}

std::string SettingsFile()
{
    SYS_InitFolders();
    return std::string(g_sysFolders.appDataA) + "\\SonderixQuillonDefault.xml";
}

std::string ReadText(const std::string& file)
{
    std::string text;
    FILE* f = fopen(file.c_str(), "rb");
    if (!f)
        return text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;)
        text.append(buffer, n);
    fclose(f);
    return text;
}

// The median RMS of 10 ms blocks of the left channel after the first 300 ms.
double MedianRms(const std::string& raw)
{
    const TestStereo s = TEST_SplitStereo(raw);
    std::vector<double> blocks;
    for (size_t b = 14400; b + 480 <= s.left.size(); b += 480)
        blocks.push_back(TEST_Rms(s.left, b, 480));
    if (blocks.empty())
        return -1;
    std::sort(blocks.begin(), blocks.end());
    return blocks[blocks.size() / 2];
}

struct SinkLevels {
    double a1 = -1, a2 = -1, input = -1;
};

// One second of A1's, A2's and LineIn1's monitors.
SinkLevels Measure()
{
    static int serial = 0;
    const std::string dir = TEST_BedDir() + "/mouse-rec-" + std::to_string(serial++);
    const std::string script = "D=" + dir + "; rm -rf $D; mkdir -p $D\n"
                               "for s in out1 out2 in1; do timeout 1.6 parec -d $s.monitor --rate=48000 --channels=2 "
                               "--format=float32le --latency-msec=20 > $D/$s.raw 2>/dev/null & done; wait\n";
    SinkLevels l;
    if (TEST_RunScript("mouse-rec", script, nullptr, kLong) != 0)
        return l;
    l.a1 = MedianRms(TEST_ReadFile(dir + "/out1.raw"));
    l.a2 = MedianRms(TEST_ReadFile(dir + "/out2.raw"));
    l.input = MedianRms(TEST_ReadFile(dir + "/in1.raw"));
    return l;
}

double Db(double level, double reference)
{
    return level <= 0 || reference <= 0 ? -200 : 20 * std::log10(level / reference);
}

// xdotool on the program's window; coordinates are client coordinates (no window manager).
const char kXdoPrelude[] =
    "W=$(xdotool search --onlyvisible --name '^Sonderix$' | head -n1)\n"
    "[ -n \"$W\" ] || exit 3\n"
    "focus() { timeout 10 xdotool windowfocus --sync $W; sleep 0.2; }\n"
    "at() { xdotool mousemove --window $W $1 $2; sleep 0.15; }\n"
    "click() { at $1 $2; xdotool click $3; sleep 0.3; }\n"
    // drag x y dy: press at (x, y), move one pixel at a time by dy, release.
    "drag() { at $1 $2; xdotool mousedown 1; sleep 0.2; n=${3#-}; s=1; [ $3 -lt 0 ] && s=-1;"
    " for i in $(seq $n); do xdotool mousemove --window $W $1 $(($2 + s * i)); sleep 0.02; done;"
    " sleep 0.2; xdotool mouseup 1; sleep 0.3; }\n"
    // rbox X Y TEXT: right click at (x, y), then types TEXT into the edit box that opens (the
    // program's window that was not there before the click, which must have the X focus for the
    // keys) and Return; waits until the box has gone.
    "wins() { xdotool search --onlyvisible --class sonderix.exe | sort; }\n"
    "rbox() { B=$(wins); click $1 $2 3; P=; for i in $(seq 50); do"
    " for n in $(wins); do echo \"$B\" | grep -qx $n || P=$n; done; [ -n \"$P\" ] && break; sleep 0.1; done;"
    " [ -n \"$P\" ] || exit 4; timeout 10 xdotool windowfocus --sync $P; sleep 0.2; xdotool key ctrl+a;"
    " xdotool type -- \"$3\"; sleep 0.1; xdotool key Return;"
    " for i in $(seq 50); do wins | grep -qx $P || return 0; sleep 0.1; done; exit 5; }\n";

int Xdo(const std::string& body, std::string* log = nullptr)
{
    return TEST_RunScript("mouse-xdo", std::string(kXdoPrelude) + body, log, 120000);
}

std::string Int(int v)
{
    return std::to_string(v);
}

// Centre of a layout row.
std::string Centre(int row)
{
    const LayoutRow& r = ControlLayoutTable[row];
    return Int(r.x + r.w / 2) + " " + Int(r.y + r.h / 2);
}

struct Process {
    PROCESS_INFORMATION pi = {};
    bool Start()
    {
        std::wstring cmd = L"\"" + ProgramPath() + L"\"";
        STARTUPINFOW si = {sizeof si};
        return CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
    }
    DWORD Wait(int timeoutMs = kLong)
    {
        if (!pi.hProcess || WaitForSingleObject(pi.hProcess, timeoutMs) != WAIT_OBJECT_0)
            return 0x7FFFFFFF;
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        return code;
    }
    ~Process()
    {
        if (pi.hProcess) {
            if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0)
                TerminateProcess(pi.hProcess, 99);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
};

class Console : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (TEST_BedDir().empty())
            GTEST_SKIP() << "needs the test bed (tools/testbed.sh)";
        RegDeleteTreeA(HKEY_CURRENT_USER, "Corvane");
        SHELL_WriteDword("DelayedStartS", 0);
        SHELL_WriteDword("WinPos_X", 0);
        SHELL_WriteDword("WinPos_Y", 0);
        FILE* f = fopen(SettingsFile().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CorvaneSonderixSettings>\n"
              "<SonderixDeviceConfiguration>\n"
              "\t<InputDev index='1' type='4' name=\"Monitor of LineIn1\" />\n"
              "\t<OutputDev index='1' type='4' name=\"Speakers1\" />\n"
              "\t<OutputDev index='2' type='4' name=\"Speakers2\" />\n"
              "</SonderixDeviceConfiguration>\n<SonderixParameters>\n"
              "\t<Strip index='1' mute='0' busa='1' busa2='0' dblevel='0.00' dblimit='0.00' layer1='0.00' "
              "layer2='0.00' />\n"
              "</SonderixParameters>\n</CorvaneSonderixSettings>\n",
              f);
        fclose(f);
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(WaitFor([] { HWND w = FindMain(); return w && IsWindowVisible(w); }));
        up = true;
    }
    void TearDown() override
    {
        if (!up)
            return;
        if (HWND w = FindMain())
            PostMessageA(w, WM_COMMAND, MWCMD_SHUT_DOWN, 0);
        program.Wait();
        DeleteFileA(SettingsFile().c_str());
        RegDeleteTreeA(HKEY_CURRENT_USER, "Corvane");
    }
    // Waits until A1 carries the sine; the level of A1 against the input in dB.
    bool WaitForSound(SinkLevels* l)
    {
        for (int i = 0; i < 20; i++) {
            *l = Measure();
            if (l->input > 0.1 && Db(l->a1, l->input) > -3)
                return true;
            Sleep(500);
        }
        return false;
    }
    Process program;
    bool up = false;
};

const int kStripFader = LAYOUT_STRIP_FADER;                            // strip 1
const int kStripMute = LAYOUT_STRIP_BUTTON + 10;                       // strip 1, button 10
const int kStripA2 = LAYOUT_STRIP_BUTTON + 1;                          // strip 1, button 1

TEST_F(Console, FaderWheelMuteAssignValueBoxAndHotKeysAreHeardOnTheSinks)
{
    SinkLevels l;
    ASSERT_TRUE(WaitForSound(&l)) << "A1 " << l.a1 << " input " << l.input;
    EXPECT_NEAR(Db(l.a1, l.input), 0.0, 0.5);
    EXPECT_LT(l.a2, 1e-4) << "strip 1 is not routed to A2 yet";

    // 31 pixels down on the 186-pixel track of a 72 dB fader: -12 dB.
    const LayoutRow& f = ControlLayoutTable[kStripFader];
    const int fx = f.x + f.w / 2, fy = f.y + 100;
    ASSERT_EQ(Xdo("focus; drag " + Int(fx) + " " + Int(fy) + " 31\n"), 0);
    l = Measure();
    EXPECT_NEAR(Db(l.a1, l.input), -12.0, 0.5) << "fader drag";
    Screenshot("mouse_fader_drag.png");

    // Two notches away from the user: +6 dB.
    ASSERT_EQ(Xdo("focus; at " + Int(fx) + " " + Int(fy) + "; xdotool click 4; sleep 0.3; xdotool click 4; sleep 0.3\n"),
              0);
    l = Measure();
    EXPECT_NEAR(Db(l.a1, l.input), -6.0, 0.5) << "wheel";

    ASSERT_EQ(Xdo("focus; click " + Centre(kStripMute) + " 1\n"), 0);
    l = Measure();
    EXPECT_LT(l.a1, 1e-4) << "muted";
    ASSERT_EQ(Xdo("focus; click " + Centre(kStripMute) + " 1\n"), 0);
    l = Measure();
    EXPECT_NEAR(Db(l.a1, l.input), -6.0, 0.5) << "unmuted";

    ASSERT_EQ(Xdo("focus; click " + Centre(kStripA2) + " 1\n"), 0);
    l = Measure();
    EXPECT_NEAR(Db(l.a2, l.input), -6.0, 0.5) << "routed to A2";
    EXPECT_NEAR(Db(l.a1, l.input), -6.0, 0.5);
    ASSERT_EQ(Xdo("focus; click " + Centre(kStripA2) + " 1\n"), 0);
    l = Measure();
    EXPECT_LT(l.a2, 1e-4) << "A2 off again";

    // The value box of the fader (right click above the lowest 50 pixels).
    const std::string box = "focus; rbox " + Int(fx) + " " + Int(fy) + " ";
    ASSERT_EQ(Xdo(box + "-6.5\n"), 0);
    l = Measure();
    EXPECT_NEAR(Db(l.a1, l.input), -6.5, 0.5) << "typed -6.5";
    ASSERT_EQ(Xdo(box + "20\n"), 0);
    l = Measure();
    EXPECT_NEAR(Db(l.a1, l.input), -6.5, 0.5) << "20 is refused";
    ASSERT_EQ(Xdo(box + "abc\n"), 0);
    l = Measure();
    EXPECT_NEAR(Db(l.a1, l.input), 0.0, 0.5) << "text without a number reads 0 dB";

    // Double click resets the fader to 0 dB after a drag.
    ASSERT_EQ(Xdo("focus; drag " + Int(fx) + " " + Int(fy) + " 31\n"), 0);
    ASSERT_EQ(Xdo("focus; at " + Int(fx) + " " + Int(fy) + "; xdotool click --repeat 2 --delay 80 1; sleep 0.5\n"),
              0);
    l = Measure();
    EXPECT_NEAR(Db(l.a1, l.input), 0.0, 0.5) << "double click";

    // Ctrl+F11 once the function keys are hooked for A1: A1's bus 2 dB down.
    PostMessageA(FindMain(), WM_COMMAND, MWCMD_VOLKEYS_FA1, 0);
    Sleep(300);
    ASSERT_EQ(Xdo("focus; at 300 300; xdotool key ctrl+F11; sleep 0.5\n"), 0);
    l = Measure();
    EXPECT_NEAR(Db(l.a1, l.input), -2.0, 0.5) << "hot key Ctrl+F11";
    EXPECT_NEAR(Db(l.a2, l.input), -200, 1) << "A2 untouched and still off";
}

TEST_F(Console, DeviceMenuMovesA1ToTheChosenSink)
{
    SinkLevels l;
    ASSERT_TRUE(WaitForSound(&l));
    AUDDEV_Init(GetModuleHandleW(nullptr), AUDDEV_OPT_APPLICATION);
    AUDDEV_BuildLists();
    int k = -1;
    const int count = AUDDEV_OutputCount();
    for (int i = 0; i < count; i++)
        if (std::wstring(reinterpret_cast<const wchar_t*>(AUDDEV_Output(i)->wideName)) == L"Speakers3" &&
            AUDDEV_Output(i)->type == 4)
            k = i;
    AUDDEV_Exit();
    ASSERT_GE(k, 0) << "the test bed lists Speakers3 as a WDM output";
    // The menu opens at A1's button; item k is picked by its place in the menu window.
    ASSERT_EQ(Xdo("focus; click " + Int((LayoutOutputButton[0][0] + LayoutOutputButton[0][2]) / 2) + " " +
                  Int((LayoutOutputButton[0][1] + LayoutOutputButton[0][3]) / 2) + " 1\n"),
              0);
    HWND menu = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (menu = FindWindowA("#32768", nullptr)) && IsWindowVisible(menu); }, 10000));
    RECT r;
    GetWindowRect(menu, &r);
    const int itemH = (r.bottom - r.top - 6) / count; // A1: the devices, no ASIO driver, no remove item
    ASSERT_GT(itemH, 10);
    Screenshot("mouse_device_menu.png");
    ASSERT_EQ(Xdo("xdotool mousemove " + Int(r.left + 30) + " " + Int(r.top + 3 + itemH * k + itemH / 2) +
                  "; sleep 0.3; xdotool click 1; sleep 0.5\n"),
              0);
    bool moved = false;
    for (int i = 0; i < 20 && !moved; i++) {
        // Speakers3 runs at 44.1 kHz: recorded at 48 kHz its level still shows.
        const std::string dir = TEST_BedDir() + "/mouse-out3-" + std::to_string(i);
        TEST_RunScript("mouse-out3", "D=" + dir + "; mkdir -p $D; timeout 1.6 parec -d out3.monitor --rate=48000 "
                                     "--channels=2 --format=float32le --latency-msec=20 > $D/r.raw 2>/dev/null\n");
        moved = MedianRms(TEST_ReadFile(dir + "/r.raw")) > 0.1;
    }
    EXPECT_TRUE(moved) << "the sine reaches Speakers3 after the choice";
    l = Measure();
    EXPECT_LT(l.a1, 1e-4) << "Speakers1 no longer carries A1";
}

TEST_F(Console, TitleStripDragsMinimiseBoxMinimisesCloseBoxSavesLabelAndLimit)
{
    RECT before, after;
    HWND w = FindMain();
    GetWindowRect(w, &before);
    // Screen coordinates: the window moves under the pointer while it is dragged.
    const int sx = before.left + 300, sy = before.top + 15;
    ASSERT_EQ(Xdo("focus; xdotool mousemove " + Int(sx) + " " + Int(sy) + "; sleep 0.2; xdotool mousedown 1; "
                  "sleep 0.2; for i in $(seq 20); do xdotool mousemove $((" + Int(sx) + " + 5 * i)) $((" + Int(sy) +
                  " + 2 * i)); sleep 0.03; done; sleep 0.2; xdotool mouseup 1; sleep 0.5\n"),
              0);
    GetWindowRect(w, &after);
    EXPECT_EQ(after.left - before.left, 100);
    EXPECT_EQ(after.top - before.top, 40);

    // A label of 70 characters typed into strip 1's label box (lowest 50 pixels of its fader).
    const LayoutRow& f = ControlLayoutTable[kStripFader];
    const std::string label(70, 'q');
    ASSERT_EQ(Xdo("focus; rbox " + Int(f.x + 10) + " " + Int(f.y + f.h - 20) + " " + label + "\n"), 0);
    // 20 typed into strip 1's limit box is clamped to 12, -50 into strip 2's to -40.
    ASSERT_EQ(Xdo("focus; rbox " + Centre(0) + " 20\nfocus; rbox " + Centre(2) + " -50\n"), 0);

    // Press on the minimise box, move away, release: minimised.
    ASSERT_EQ(Xdo("focus; at 1579 25; xdotool mousedown 1; sleep 0.2; at 1400 200; xdotool mouseup 1; sleep 0.5\n"), 0);
    EXPECT_TRUE(WaitFor([w] { return IsIconic(w) != 0; }, 10000));
    PostMessageA(w, WM_COMMAND, MWCMD_SHOW, 0);
    ASSERT_TRUE(WaitFor([w] { return IsWindowVisible(w) && !IsIconic(w); }, 10000));
    Sleep(500);

    DeleteFileA(SettingsFile().c_str());
    ASSERT_EQ(Xdo("focus; at 1619 25; xdotool mousedown 1; sleep 0.2; xdotool mouseup 1\n"), 0);
    EXPECT_EQ(program.Wait(), 0u) << "the close box ends the program";
    const std::string text = ReadText(SettingsFile());
    EXPECT_NE(text.find("<LabelStrip1>" + std::string(63, 'q') + "</LabelStrip1>"), std::string::npos)
        << text.substr(0, 3000);
    const auto stripLine = [&text](int index) {
        const size_t at = text.find("<Strip index='" + std::to_string(index) + "' mute=");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_NE(stripLine(1).find("dblimit='12.00'"), std::string::npos) << stripLine(1);
    EXPECT_NE(stripLine(2).find("dblimit='-40.00'"), std::string::npos) << stripLine(2);
}

// A fader moved, the program closed and started again: the fader is where it was and A1 plays at
// the same level.
TEST_F(Console, FaderMovedSurvivesCloseAndStartAgain)
{
    SinkLevels l;
    ASSERT_TRUE(WaitForSound(&l)) << "A1 " << l.a1 << " input " << l.input;
    const LayoutRow& f = ControlLayoutTable[kStripFader];
    const int fx = f.x + f.w / 2, fy = f.y + 100;
    ASSERT_EQ(Xdo("focus; drag " + Int(fx) + " " + Int(fy) + " 31\n"), 0);
    l = Measure();
    const double moved = Db(l.a1, l.input);
    ASSERT_LT(moved, -6.0) << "the fader went down";

    PostMessageA(FindMain(), WM_COMMAND, MWCMD_SHUT_DOWN, 0);
    ASSERT_EQ(program.Wait(), 0u);
    const std::string text = ReadText(SettingsFile());
    const size_t at = text.find("<Strip index='1' mute=");
    ASSERT_NE(at, std::string::npos) << text.substr(0, 2000);
    const std::string line = text.substr(at, text.find('\n', at) - at);
    const size_t level = line.find("dblevel='");
    ASSERT_NE(level, std::string::npos) << line;
    EXPECT_NEAR(std::atof(line.c_str() + level + 9), moved, 0.5) << line;

    Process again;
    ASSERT_TRUE(again.Start());
    ASSERT_TRUE(WaitFor([] { HWND w = FindMain(); return w && IsWindowVisible(w); }));
    bool playing = false;
    for (int i = 0; i < 20 && !playing; i++) {
        l = Measure();
        playing = l.input > 0.1 && l.a1 > 1e-3;
        if (!playing)
            Sleep(500);
    }
    ASSERT_TRUE(playing) << "the engine starts again on Speakers1";
    EXPECT_NEAR(Db(l.a1, l.input), moved, 0.5) << "the level after the new start";
    Screenshot("mouse_fader_restored.png");
    PostMessageA(FindMain(), WM_COMMAND, MWCMD_SHUT_DOWN, 0);
    EXPECT_EQ(again.Wait(), 0u);
}

} // namespace
