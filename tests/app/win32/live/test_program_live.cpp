// The program on the test bed. Sonderix.exe itself is started as a separate process (single
// instance, hand-off, hide mode, shut-down, start/quit cycles, the commands a probe program
// posts); where a count must be exact (the engine restarts a command causes, the stops of the
// shut-down) the first instance runs in this process through the same entry, with the engine
// calls counted, on the test bed's PulseAudio null sinks: the 1 kHz sine of LineIn1 on input 1
// reaches A1 (Speakers1), recorded from the sink's monitor with parec.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/layout.h"
#include "app/mw_geometry.h"
#include "app/shell.h"
#include "app/win32/skin_support.h"
#include "app/win32/main_window.h"
#include "common/win32/host_shell.h"
#include "devices/host/audio_host.h"
#include "devices/host/host_sys.h"
#include "devices/kswa_stream.h"
#include "devices/stream_request.h"
#include "engine/fifo/fifo_conceal.h"
#include "foundation/system.h"
#include "settings/engine_options.h"

namespace {

const int kLong = 30000; // ms: generous time-out of every wait

std::wstring BuildDir()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    p = p.substr(0, p.find_last_of(L'\\'));      // build/win64/tests
    return p.substr(0, p.find_last_of(L'\\'));   // build/win64
}

std::wstring ProgramPath()
{
    return BuildDir() + L"\\app\\Sonderix.exe";
}

std::string Narrow(const std::wstring& w)
{
    return std::string(w.begin(), w.end());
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

// A Sonderix.exe process.
struct Process {
    PROCESS_INFORMATION pi = {};
    bool Start(const std::wstring& args)
    {
        std::wstring cmd = L"\"" + ProgramPath() + L"\" " + args;
        STARTUPINFOW si = {sizeof si};
        return CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
    }
    // The exit code, or 0x7FFFFFFF when the process did not end in time.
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

DWORD RunSecond(const std::wstring& args)
{
    Process p;
    if (!p.Start(args))
        return 0x7FFFFFFE;
    return p.Wait();
}

int ProgramProcesses()
{
    int n = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W e = {sizeof e};
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
        n += _wcsicmp(e.szExeFile, L"Sonderix.exe") == 0;
    CloseHandle(snap);
    return n;
}

int OwnThreads()
{
    int n = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 e = {sizeof e};
    for (BOOL ok = Thread32First(snap, &e); ok; ok = Thread32Next(snap, &e))
        n += e.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snap);
    return n;
}

void ClearKey()
{
    RegDeleteTreeA(HKEY_CURRENT_USER, "Corvane");
}

bool ReadDword(const char* name, DWORD* v)
{
    return SHELL_ReadDword(name, v);
}

// Every value of the key: name -> "type:data".
std::set<std::string> KeyValues()
{
    std::set<std::string> out;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SHELL_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return out;
    for (DWORD i = 0;; i++) {
        char name[256];
        BYTE data[512] = {};
        DWORD nameLen = sizeof name, type = 0, size = sizeof data;
        if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        std::string v = name;
        if (type == REG_DWORD)
            v += "=" + std::to_string(*reinterpret_cast<DWORD*>(data));
        else if (type == REG_SZ)
            v += "=\"" + std::string(reinterpret_cast<char*>(data)) + "\"";
        else
            v += "=?";
        out.insert(v);
    }
    RegCloseKey(key);
    return out;
}

std::set<std::string> FolderEntries(const std::string& folder)
{
    std::set<std::string> out;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return out;
    do {
        out.insert(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return out;
}

std::string AppDataFolder()
{
    SYS_InitFolders();
    return g_sysFolders.appDataA;
}

// The default settings file: every close saves it and every start loads it, so each test starts
// without one.
void ClearSettingsFile()
{
    const std::string appData = AppDataFolder();
    if (!appData.empty())
        DeleteFileA((appData + "\\SonderixQuillonDefault.xml").c_str());
}

// --- The first instance in this process ---

std::atomic<int> g_starts{0}, g_stops{0};
std::atomic<bool> g_useDevices{false};
std::atomic<bool> g_deviceCallsBack{true};

void SetName(char16_t* field, const char16_t* text)
{
    int i = 0;
    for (; text[i]; i++)
        field[i] = text[i];
    field[i] = 0;
}

int32_t CountedStart(AppContext* app, int32_t reopenMidi)
{
    g_starts++;
    if (g_useDevices) {
        // The devices a settings file would name: LineIn1's monitor on input 1, Speakers1 on A1.
        SetName(app->host.slots[AUDHOST_SLOT_A1].deviceName, u"Speakers1");
        app->host.slots[AUDHOST_SLOT_A1].deviceType = 4;
        SetName(app->host.slots[0].deviceName, u"Monitor of LineIn1");
        app->host.slots[0].deviceType = 4;
    }
    return AUDHOST_Start(app, reopenMidi);
}

int32_t CountedStop(AppContext* app)
{
    g_stops++;
    return AUDHOST_Stop(app);
}

MainWindowSys g_countedSys;

// A1's stream as a device that can stop calling the engine back.
void StallableCallback(void* user, PlanarBufferSet* set)
{
    if (g_deviceCallsBack.load())
        AUDHOST_ProcessCallback(user, set);
}

AudioHostSys g_stallSys;
KswaStream* StallableOpenOutput(const AudioDeviceDesc* entry, AudioStreamRequest* request)
{
    if (request->floatCallback == AUDHOST_ProcessCallback)
        request->floatCallback = StallableCallback;
    return AUDHOST_SystemSys()->openOutput(entry, request);
}

std::string g_commandLine;
std::atomic<int> g_exitCode{0};
std::atomic<bool> g_ended{false};

DWORD WINAPI ProgramThread(void*)
{
    g_exitCode = PROGRAM_Main(GetModuleHandleW(nullptr), g_commandLine.c_str());
    g_ended = true;
    return 0;
}

class InProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (TEST_BedDir().empty())
            GTEST_SKIP() << "needs the test bed (tools/testbed.sh)";
        ClearKey();
        ClearSettingsFile();
        EOPT_SetDefaults(&g_engineOptions);
        g_stallSys = *AUDHOST_SystemSys();
        g_stallSys.openOutput = StallableOpenOutput;
        AUDHOST_SetSys(&g_stallSys);
        g_countedSys = *MW_Win32Sys();
        g_countedSys.startEngine = CountedStart;
        g_countedSys.stopEngine = CountedStop;
        MW_SetSys(&g_countedSys);
        up = true;
    }
    void TearDown() override
    {
        if (!up)
            return;
        if (thread)
            Quit();
        MW_SetSys(nullptr);
        AUDHOST_SetSys(nullptr);
        EOPT_SetDefaults(&g_engineOptions);
        ClearKey();
        ClearSettingsFile();
    }
    // Starts the first instance; true when its window is up.
    bool Start(bool devices, int32_t delaySeconds, bool callsBack = true)
    {
        g_useDevices = devices;
        g_deviceCallsBack = callsBack;
        g_engineOptions.DelayedStartS = delaySeconds;
        g_starts = 0;
        g_stops = 0;
        g_ended = false;
        g_commandLine = "";
        thread = CreateThread(nullptr, 0, ProgramThread, nullptr, 0, nullptr);
        return thread && WaitFor([] { return FindMain() != nullptr; });
    }
    // Waits for the program's end; its exit code (0x7FFFFFFF when it did not end).
    int Join()
    {
        const bool ended = WaitForSingleObject(thread, kLong) == WAIT_OBJECT_0;
        CloseHandle(thread);
        thread = nullptr;
        UnregisterClassA(MW_CLASS_NAME, GetModuleHandleW(nullptr));
        return ended ? g_exitCode.load() : 0x7FFFFFFF;
    }
    int Quit()
    {
        if (HWND w = FindMain())
            PostMessageA(w, WM_COMMAND, MWCMD_SHUT_DOWN, 0);
        return Join();
    }
    static bool EngineRunning() { return std::atomic_ref<int32_t>(g_app.host.engineRunning).load() == 1; }
    static uint32_t Buffers() { return std::atomic_ref<uint32_t>(g_app.host.callbackCount).load(); }
    bool WaitForSound()
    {
        if (!WaitFor([] { return EngineRunning() && Buffers() > 50; }))
            return false;
        // The capture starts up to two seconds after its stream.
        AudioFifoConceal* fifo = g_app.host.slots[0].fifo;
        if (!fifo)
            return false;
        return WaitFor([fifo] { return std::atomic_ref<int32_t>(fifo->ring->writeIndex).load() != 0; });
    }
    HANDLE thread = nullptr;
    bool up = false;
};

// Records ms of the A1 sink and of the input for one measurement; the level of each after the
// first 300 ms, of the left channel.
struct Levels {
    double a1 = -1, input = -1;
    double a1Hz = 0;
};

std::vector<float> ReadLeft(const std::string& path)
{
    std::string raw = TEST_ReadFile(path);
    std::vector<float> left(raw.size() / 8);
    for (size_t i = 0; i < left.size(); i++)
        std::memcpy(&left[i], raw.data() + i * 8, 4);
    return left;
}

// The median RMS of 10 ms blocks, so that a moment in which a device ran short on a loaded
// machine does not count as a lower level.
double Rms(const std::vector<float>& x, size_t from)
{
    std::vector<double> blocks;
    for (size_t b = from; b + 480 <= x.size(); b += 480) {
        double sum = 0;
        for (size_t i = b; i < b + 480; i++)
            sum += static_cast<double>(x[i]) * x[i];
        blocks.push_back(std::sqrt(sum / 480.0));
    }
    if (blocks.empty())
        return -1;
    std::sort(blocks.begin(), blocks.end());
    return blocks[blocks.size() / 2];
}

// From the median period between rising zero crossings, so that a moment in which the device
// ran short on a loaded machine does not count as a lower frequency.
double Frequency(const std::vector<float>& x, size_t from)
{
    std::vector<double> periods;
    double last = -1;
    for (size_t i = from + 1; i < x.size(); i++) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (last >= 0)
                periods.push_back(at - last);
            last = at;
        }
    }
    if (periods.empty())
        return 0;
    std::sort(periods.begin(), periods.end());
    return 48000.0 / periods[periods.size() / 2];
}

Levels Measure(const char* tag, int ms)
{
    static int serial = 0;
    const std::string dir = TEST_BedDir() + "/rec-" + tag + "-" + std::to_string(serial++);
    char script[1024];
    std::snprintf(script, sizeof script,
                  "D=%s; rm -rf $D; mkdir -p $D\n"
                  "for s in out1 in1; do timeout %.2f parec -d $s.monitor --rate=48000 --channels=2 "
                  "--format=float32le --latency-msec=20 > $D/$s.raw 2>/dev/null & done; wait\n",
                  dir.c_str(), ms / 1000.0 + 0.3);
    TestScript job;
    Levels l;
    if (!TEST_StartScript(tag, script, &job, "/bin/bash") || !TEST_WaitScript(job, kLong))
        return l;
    const size_t skip = 48000 * 3 / 10 + 4800;
    std::vector<float> a1 = ReadLeft(dir + "/out1.raw"), in = ReadLeft(dir + "/in1.raw");
    if (a1.size() <= skip || in.size() <= skip)
        return l;
    l.a1 = Rms(a1, skip);
    l.input = Rms(in, skip);
    l.a1Hz = Frequency(a1, skip);
    return l;
}

double Db(double ratio)
{
    return 20 * std::log10(ratio);
}

TEST_F(InProcess, SineReachesA1AfterTheCountdownAndCommandsActOnTheSink)
{
    ASSERT_TRUE(Start(true, 2));
    HWND w = FindMain();
    // The countdown runs first (the window can be found while it is still being created).
    ASSERT_TRUE(WaitFor([] { return g_app.window.tickCount > 0; }));
    EXPECT_EQ(g_starts.load(), 0);
    EXPECT_EQ(g_app.shell.delayedStart, 1);
    ASSERT_TRUE(WaitForSound()) << g_app.host.a1ErrorText;
    EXPECT_EQ(g_starts.load(), 1);
    EXPECT_EQ(g_app.shell.delayedStart, 0);

    // The default routing: strip 1 into A1 at 0 dB.
    Levels steady = Measure("steady", 1500);
    ASSERT_GT(steady.input, 0.01);
    printf("steady: input rms %.4f, A1 rms %.4f (%.2f dB) at %.0f Hz\n", steady.input, steady.a1,
           Db(steady.a1 / steady.input), steady.a1Hz);
    EXPECT_NEAR(Db(steady.a1 / steady.input), 0.0, 1.0);
    EXPECT_NEAR(steady.a1Hz, 1000.0, 15.0);

    // Volume keys on A1 (the option is written), then three steps down: -6 dB on the sink.
    PostMessageA(w, WM_COMMAND, MWCMD_VOLKEYS_A1, 0);
    for (int i = 0; i < 3; i++)
        PostMessageA(w, WM_COMMAND, MWCMD_VOL_DOWN, 0);
    ASSERT_TRUE(WaitFor([] { return g_app.engine.params.buses[BUS_A1].dblevel == -6.0f; }));
    DWORD v = 0;
    EXPECT_TRUE(ReadDword("VolumKeysA1", &v) && v == 1);
    Levels down = Measure("down", 1500);
    printf("after 3 steps down: %.2f dB\n", Db(down.a1 / down.input));
    EXPECT_NEAR(Db(down.a1 / down.input), -6.0, 1.0);
    // Mute of group A silences A1.
    PostMessageA(w, WM_COMMAND, MWCMD_VOL_MUTE, 0);
    ASSERT_TRUE(WaitFor([] { return (g_app.engine.params.buses[BUS_A1].flags & BUS_MUTE) != 0; }));
    Levels muted = Measure("muted", 1000);
    EXPECT_LT(muted.a1, 1e-4);
    PostMessageA(w, WM_COMMAND, MWCMD_VOL_MUTE, 0);

    // Command 80 restarts the engine once and answers 7356.
    const int stops = g_stops.load();
    EXPECT_EQ(SendMessageA(w, WM_COMMAND, MWCMD_RESTART_ENGINE, 0), MWCMD_RESTART_RESULT);
    EXPECT_EQ(g_starts.load(), 2);
    EXPECT_EQ(g_stops.load(), stops + 1);
    ASSERT_TRUE(WaitForSound());
    Levels restarted = Measure("restarted", 1000);
    EXPECT_NEAR(Db(restarted.a1 / restarted.input), -6.0, 1.0);

    // Suspend stops the engine; the sink goes quiet. Resume arms the countdown, which starts it.
    PostMessageA(w, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    ASSERT_TRUE(WaitFor([] { return !EngineRunning(); }));
    EXPECT_EQ(g_app.host.slots[AUDHOST_SLOT_A1].stream, nullptr);
    Levels suspended = Measure("suspended", 1000);
    EXPECT_LT(suspended.a1, 1e-4);
    PostMessageA(w, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    ASSERT_TRUE(WaitFor([] { return g_app.shell.delayedStart == 1 || EngineRunning(); }));
    ASSERT_TRUE(WaitForSound());
    EXPECT_EQ(g_starts.load(), 3);
    Levels resumed = Measure("resumed", 1000);
    EXPECT_NEAR(Db(resumed.a1 / resumed.input), -6.0, 1.0);

    EXPECT_EQ(Quit(), 0);
    EXPECT_FALSE(EngineRunning());
}

// The running program's window with the engine on the test bed: strip 1's meter lit to the
// height the sine's level (recorded from the input sink) gives, A1's meter lit, the silent
// strip 2 unlit, the device names and the engine format in the banners. Kept as
// program_screenshot.png.
TEST_F(InProcess, MainWindowMetersFollowTheSineOnInputOne)
{
    ASSERT_TRUE(Start(true, 1));
    HWND w = FindMain();
    ASSERT_TRUE(WaitForSound()) << g_app.host.a1ErrorText;
    Levels l = Measure("meters", 1500);
    ASSERT_GT(l.input, 0.001);
    const double peakDb = Db(l.input * std::sqrt(2.0));  // a sine's peak from its RMS
    ASSERT_TRUE(WaitFor([] { return std::atomic_ref<float>(g_app.meters.levels.inputHeld[0]).load() > 0.001f; }));
    InvalidateRect(w, nullptr, TRUE);  // the banners with the engine's format
    Sleep(1000);
    skintest::Screen screen;
    ASSERT_TRUE(skintest::Shoot(skintest::CwdUnix() + "/program_screenshot.png", &screen));
    POINT o = {0, 0};
    ClientToScreen(w, &o);
    skintest::Picture src = skintest::ReadGeneratorPicture("skin_main.bmp");
    ASSERT_EQ(src.w, LAYOUT_WINDOW_W);
    auto part = [&](int row) {
        const LayoutRow& r = ControlLayoutTable[row];
        return skintest::Part(src, r.x, r.y, r.w, r.h);
    };
    const skintest::Picture stripLit = part(0), stripUnlit = part(4), busLit = part(13), busUnlit = part(15);
    const LayoutRow& m0 = ControlLayoutTable[0];
    const int strip1 = skintest::LitRows(screen, o.x + m0.x + 4, o.y + m0.y, m0.h, stripLit, stripUnlit, 4);
    printf("input peak %.1f dB: strip 1 meter %d px (scale gives %d)\n", peakDb, strip1,
           MWGEO_StripMeterPixels((float)peakDb));
    EXPECT_NEAR(strip1, MWGEO_StripMeterPixels((float)peakDb), 4);
    const LayoutRow& m2 = ControlLayoutTable[2];
    EXPECT_EQ(skintest::LitRows(screen, o.x + m2.x + 4, o.y + m2.y, m2.h, stripLit, stripUnlit, 4), 0);
    // A1 carries the input after strip 1's level into A1 and A1's own gain (earlier runs on
    // the test bed may have left other gains in the settings file).
    const double a1Db = peakDb + g_app.params.strips[0].layer[BUS_A1] + g_app.params.buses[BUS_A1].dblevel;
    const int a1 = skintest::LitRows(screen, o.x + 1143, o.y + 608, 136, busLit, busUnlit, 0);
    printf("A1 meter %d px (scale gives %d for %.1f dB)\n", a1, MWGEO_BusMeterPixels((float)a1Db), a1Db);
    EXPECT_NEAR(a1, std::clamp(MWGEO_BusMeterPixels((float)a1Db), 0, 136), 6);
    const std::uint32_t grey13 = 0xB4B4B4, caption5 = 0x6F8CA0;
    EXPECT_GT(skintest::CountColour(screen, o.x + 7, o.y + 70, o.x + 150, o.y + 93, grey13), 10);
    EXPECT_GT(skintest::CountColour(screen, o.x + 1249, o.y + 20, o.x + 1449, o.y + 34, grey13), 10);
    EXPECT_GT(skintest::CountColour(screen, o.x + 1355, o.y + 5, o.x + 1455, o.y + 20, caption5), 10);
    EXPECT_EQ(Quit(), 0);
}

TEST_F(InProcess, EveryWayOfClosingStopsTheEngineOnceAndLeavesNoThread)
{
    // close box (WM_CLOSE), the menu's "Shut Down", the end of the session, a quit posted to
    // the thread, and a close followed at once by the menu command.
    const char* ways[] = {"close", "menu", "endsession", "quit", "twice"};
    int baseline = -1;
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        ASSERT_TRUE(Start(true, 0));
        ASSERT_TRUE(WaitFor([] { return EngineRunning() && Buffers() > 20; })) << g_app.host.a1ErrorText;
        HWND w = FindMain();
        const int stopsBefore = g_stops.load();
        if (!std::strcmp(way, "close")) {
            PostMessageA(w, WM_CLOSE, 0, 0);
        } else if (!std::strcmp(way, "menu")) {
            PostMessageA(w, WM_COMMAND, MWCMD_SHUT_DOWN, 0);
        } else if (!std::strcmp(way, "endsession")) {
            EXPECT_EQ(SendMessageA(w, WM_QUERYENDSESSION, 0, 0), 1);
            EXPECT_TRUE(EngineRunning()); // the query only saves
            SendMessageA(w, WM_ENDSESSION, TRUE, 0);
        } else if (!std::strcmp(way, "quit")) {
            PostThreadMessageA(GetWindowThreadProcessId(w, nullptr), WM_QUIT, 0, 0);
        } else {
            PostMessageA(w, WM_CLOSE, 0, 0);
            PostMessageA(w, WM_COMMAND, MWCMD_SHUT_DOWN, 0);
        }
        EXPECT_EQ(Join(), 0);
        EXPECT_EQ(g_stops.load() - stopsBefore, 1);
        EXPECT_FALSE(EngineRunning());
        for (const DeviceSlot& slot : g_app.host.slots) {
            EXPECT_EQ(slot.stream, nullptr);
            EXPECT_EQ(slot.fifo, nullptr);
        }
        EXPECT_EQ(g_app.window.timerId, 0u);
        EXPECT_EQ(FindMain(), nullptr);
        // The instance mutex is gone with the program.
        HANDLE m = CreateMutexA(nullptr, FALSE, START_MUTEX_NAME);
        EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        CloseHandle(m);
        // The system's audio services keep threads of their own after the first use; from then
        // on every run gives back what it made.
        const int threads = OwnThreads();
        if (baseline < 0)
            baseline = threads;
        EXPECT_LE(threads, baseline);
    }
}

TEST_F(InProcess, RestartRequestOfASecondStartReachesTheRunningInstanceOnce)
{
    ASSERT_TRUE(Start(false, 0));
    // No device here: the start fails quietly.
    ASSERT_TRUE(WaitFor([] { return std::atomic_ref<int32_t>(g_app.host.startFailed).load() == 1; }));
    EXPECT_EQ(g_starts.load(), 1);
    const int stops = g_stops.load();
    EXPECT_EQ(RunSecond(L"-r"), static_cast<DWORD>(-1));
    ASSERT_TRUE(WaitFor([] { return g_starts.load() == 2; }));
    EXPECT_EQ(g_stops.load(), stops + 1);
    // A start without switches only brings the window up.
    EXPECT_EQ(RunSecond(L""), static_cast<DWORD>(-1));
    EXPECT_EQ(RunSecond(L"/R -h"), static_cast<DWORD>(-1));
    ASSERT_TRUE(WaitFor([] { return g_starts.load() == 3; }));
    // Once each: a few more ticks of the timer do not bring another.
    const uint32_t ticks = g_app.window.tickCount;
    ASSERT_TRUE(WaitFor([ticks] { return g_app.window.tickCount > ticks + 64; }));
    EXPECT_EQ(g_starts.load(), 3);
    EXPECT_EQ(Quit(), 0);
}

TEST_F(InProcess, WatchdogRestartsAStalledEngineOnlyWhenItHadRun)
{
    SHELL_WriteDword("AutoRestart", 1);
    // A failed start is left alone: three comparisons pass without a restart.
    ASSERT_TRUE(Start(false, 0));
    ASSERT_TRUE(WaitFor([] { return g_starts.load() == 1; }));
    auto comparisons = [](int n) {
        uint32_t last = g_app.window.watchTime;
        int seen = 0;
        return WaitFor(
            [&] {
                const uint32_t now = g_app.window.watchTime;
                if (now != last) {
                    last = now;
                    seen++;
                }
                return seen >= n;
            },
            4 * kLong);
    };
    ASSERT_TRUE(comparisons(4));
    EXPECT_EQ(g_starts.load(), 1);
    EXPECT_EQ(Quit(), 0);

    // An engine whose device never called back after the start is left alone too.
    ASSERT_TRUE(Start(true, 0, false));
    ASSERT_TRUE(WaitFor([] { return EngineRunning(); }));
    ASSERT_TRUE(comparisons(4));
    EXPECT_EQ(g_starts.load(), 1);
    EXPECT_EQ(Quit(), 0);

    // A running engine whose device stops calling back is restarted.
    ASSERT_TRUE(Start(true, 0));
    ASSERT_TRUE(WaitFor([] { return EngineRunning() && Buffers() > 50; }));
    g_deviceCallsBack = false;
    ASSERT_TRUE(WaitFor([] { return g_starts.load() == 2; }, 4 * kLong));
    g_deviceCallsBack = true;
    // The restart ends by clearing the stall count; then the engine runs on.
    ASSERT_TRUE(WaitFor([] { return std::atomic_ref<uint32_t>(g_app.window.stallCount).load() == 0; }));
    ASSERT_TRUE(WaitFor([] { return EngineRunning(); }));
    const uint32_t buffers = Buffers();
    EXPECT_TRUE(WaitFor([buffers] { return Buffers() > buffers + 50; }));
    EXPECT_EQ(g_starts.load(), 2);
    EXPECT_EQ(Quit(), 0);
}

// --- Sonderix.exe as its own process ---

class RealProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (TEST_BedDir().empty())
            GTEST_SKIP() << "needs the test bed (tools/testbed.sh)";
        ClearKey();
        ClearSettingsFile();
        ASSERT_NE(GetFileAttributesW(ProgramPath().c_str()), INVALID_FILE_ATTRIBUTES)
            << "build Sonderix.exe first";
    }
    void TearDown() override
    {
        ClearKey();
        ClearSettingsFile();
    }
};

TEST_F(RealProgram, SecondStartsHandOffAndEnd)
{
    Process first;
    ASSERT_TRUE(first.Start(L""));
    ASSERT_TRUE(WaitFor([] { HWND w = FindMain(); return w && IsWindowVisible(w); }));
    HWND w = FindMain();
    LONG_PTR style = GetWindowLongPtrA(w, GWL_STYLE);
    EXPECT_EQ(style & (WS_POPUP | WS_CLIPCHILDREN | WS_MINIMIZEBOX), WS_POPUP | WS_CLIPCHILDREN | WS_MINIMIZEBOX);
    RECT rc;
    GetWindowRect(w, &rc);
    EXPECT_EQ(rc.right - rc.left, MW_WIDTH);
    EXPECT_EQ(rc.bottom - rc.top, MW_HEIGHT);
    EXPECT_EQ(RunSecond(L"-r"), static_cast<DWORD>(-1));
    EXPECT_EQ(RunSecond(L"-m"), static_cast<DWORD>(-1));
    EXPECT_EQ(FindMain(), w);
    EXPECT_EQ(ProgramProcesses(), 1);
    PostMessageA(w, WM_COMMAND, MWCMD_SHUT_DOWN, 0);
    EXPECT_EQ(first.Wait(), 0u);
    EXPECT_TRUE(WaitFor([] { return ProgramProcesses() == 0; }));
}

TEST_F(RealProgram, HideModeShowsTheWindowOnlyWithNoDisplayZero)
{
    Process first;
    ASSERT_TRUE(first.Start(L"-h"));
    ASSERT_TRUE(WaitFor([] { return FindMain() != nullptr; }));
    HWND w = FindMain();
    DWORD v = 7;
    ASSERT_TRUE(WaitFor([&] { return ReadDword("HideMode", &v); }));
    EXPECT_EQ(v, 1u);
    EXPECT_FALSE(IsWindowVisible(w));
    EXPECT_EQ(RunSecond(L""), static_cast<DWORD>(-1));
    EXPECT_FALSE(IsWindowVisible(w));
    SHELL_WriteDword("NoDisplay", 1);
    EXPECT_EQ(RunSecond(L""), static_cast<DWORD>(-1));
    EXPECT_FALSE(IsWindowVisible(w));
    SHELL_WriteDword("NoDisplay", 0);
    EXPECT_EQ(RunSecond(L""), static_cast<DWORD>(-1));
    EXPECT_TRUE(WaitFor([w] { return IsWindowVisible(w) != 0; }));
    // In hide mode closing only hides the window again; the menu's command ends the program.
    PostMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor([w] { return !IsWindowVisible(w); }));
    EXPECT_EQ(first.Wait(1000), 0x7FFFFFFFu);
    PostMessageA(w, WM_COMMAND, MWCMD_SHUT_DOWN, 0);
    EXPECT_EQ(first.Wait(), 0u);
}

TEST_F(RealProgram, TwentyStartQuitCyclesLeaveTheRegistryAndSettingsFolderAsWritten)
{
    const std::string appData = AppDataFolder();
    ASSERT_FALSE(appData.empty());
    const std::set<std::string> before = FolderEntries(appData);
    for (int cycle = 0; cycle < 20; cycle++) {
        SCOPED_TRACE(cycle);
        Process p;
        ASSERT_TRUE(p.Start(cycle % 2 ? L"-m" : L""));
        ASSERT_TRUE(WaitFor([] { return FindMain() != nullptr; }));
        HWND w = FindMain();
        // -m starts minimised, no switch in the normal state.
        EXPECT_TRUE(WaitFor([w, cycle] { return IsWindowVisible(w) && (IsIconic(w) != 0) == (cycle % 2 == 1); }));
        switch (cycle % 4) {
        case 0:
            PostMessageA(w, WM_COMMAND, MWCMD_SHUT_DOWN, 0);
            break;
        case 1:
            PostMessageA(w, WM_CLOSE, 0, 0);
            break;
        case 2:
            PostThreadMessageA(GetWindowThreadProcessId(w, nullptr), WM_QUIT, 0, 0);
            break;
        default:
            SendMessageA(w, WM_QUERYENDSESSION, 0, 0);
            SendMessageA(w, WM_ENDSESSION, TRUE, 0);
            break;
        }
        ASSERT_EQ(p.Wait(), 0u);
    }
    EXPECT_TRUE(WaitFor([] { return ProgramProcesses() == 0; }));
    EXPECT_EQ(FindMain(), nullptr);
    // The shell's own values and the engine options that every save of the settings file writes,
    // with the window's position (whatever the system gave it), and the first virtual-input
    // board's latency and rate.
    const std::set<std::string> want = {"ASIOThreadCharacteristics=\"Pro Audio\"",
                                        "CVANThreadCharacteristics=\"Pro Audio\"", "HideMode=0",
                                        "CVoardLatency=512", "CVoardSR=44100",
                                        "ThreadCharacteristics=\"Pro Audio\"", "BufferingMME=1024",
                                        "BufferingWDM=512", "BufferingKS=512", "BufferingASIO=0", "SRASIO=0",
                                        "msDelayA1=0", "msDelayA2=0", "msDelayA3=0", "msDelayA4=0", "msDelayA5=0",
                                        "preferredSR=44100", "preferredResolution=24", "EngineMode=512",
                                        "DelayedStartS=5"};
    std::set<std::string> values = KeyValues();
    for (const char* pos : {"WinPos_X=", "WinPos_Y="}) {
        auto it = values.lower_bound(pos);
        ASSERT_TRUE(it != values.end() && it->rfind(pos, 0) == 0) << pos;
        values.erase(it);
    }
    EXPECT_EQ(values, want);
    // Nothing but the settings file may appear in the settings folder (no temporary file is left).
    std::set<std::string> after = FolderEntries(appData);
    EXPECT_EQ(after.count("SonderixQuillonDefault.xml"), 1u);
    after.erase("SonderixQuillonDefault.xml");
    EXPECT_EQ(after, before);
}

// The console restored from the default settings file at start and saved into it at close: a
// strip level put into the file comes back in the file after two runs of the program.
TEST_F(RealProgram, SettingsRestoredAtStartAndSavedAtClose)
{
    const std::string appData = AppDataFolder();
    ASSERT_FALSE(appData.empty());
    const std::string file = appData + "\\SonderixQuillonDefault.xml";
    {
        FILE* f = fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CorvaneSonderixSettings>\n<SonderixParameters>\n"
              "\t<Strip index='2' dblevel='-12.50' layer1='-3.25' />\n\t<LabelStrip2>Guitar</LabelStrip2>\n"
              "</SonderixParameters>\n</CorvaneSonderixSettings>\n", f);
        fclose(f);
    }
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        Process p;
        ASSERT_TRUE(p.Start(L""));
        ASSERT_TRUE(WaitFor([] { HWND w = FindMain(); return w && IsWindowVisible(w); }));
        PostMessageA(FindMain(), WM_CLOSE, 0, 0);
        ASSERT_EQ(p.Wait(), 0u);
        std::string text;
        {
            FILE* f = fopen(file.c_str(), "rb");
            ASSERT_NE(f, nullptr);
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
            fclose(f);
        }
        EXPECT_NE(text.find("\t<Strip index='2' mute='0'"), std::string::npos) << "a whole file was written";
        EXPECT_NE(text.find("dblevel='-12.50' dblimit="), std::string::npos) << text.substr(0, 2000);
        EXPECT_NE(text.find("layer1='-3.25'"), std::string::npos);
        EXPECT_NE(text.find("\t<LabelStrip2>Guitar</LabelStrip2>\n"), std::string::npos);
        EXPECT_EQ(text.substr(text.size() - 27), "</CorvaneSonderixSettings>\n");
    }
    DeleteFileA(file.c_str());
}

TEST_F(RealProgram, TaskNamesAreKeptOrReplacedByTheDefault)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, SHELL_KEY, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string longName(200, 'x');
    RegSetValueExA(key, "ThreadCharacteristics", 0, REG_SZ, reinterpret_cast<const BYTE*>(longName.c_str()),
                   static_cast<DWORD>(longName.size() + 1));
    RegSetValueExA(key, "CVANThreadCharacteristics", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    const DWORD number = 5;
    RegSetValueExA(key, "ASIOThreadCharacteristics", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    RegCloseKey(key);
    Process p;
    ASSERT_TRUE(p.Start(L""));
    ASSERT_TRUE(WaitFor([] { return FindMain() != nullptr; }));
    PostMessageA(FindMain(), WM_COMMAND, MWCMD_SHUT_DOWN, 0);
    ASSERT_EQ(p.Wait(), 0u);
    const std::set<std::string> values = KeyValues();
    EXPECT_TRUE(values.count("ThreadCharacteristics=\"Pro Audio\"")); // too long: replaced
    EXPECT_TRUE(values.count("CVANThreadCharacteristics=\"\""));      // empty: untouched
    EXPECT_TRUE(values.count("ASIOThreadCharacteristics=\"Pro Audio\"")); // not a text: replaced
}

// The commands a small probe program posts from outside, checked from outside: the window's
// style through the probe, the options through `wine reg query`.
TEST_F(RealProgram, ProbeCommandsSwitchOptionsStyleAndVisibility)
{
    Process p;
    ASSERT_TRUE(p.Start(L""));
    ASSERT_TRUE(WaitFor([] { HWND w = FindMain(); return w && IsWindowVisible(w); }));
    // The Z: drive is the Unix root.
    std::string unixBuild = Narrow(BuildDir()).substr(2);
    for (char& c : unixBuild)
        if (c == '\\')
            c = '/';
    const std::string probe = "wine " + unixBuild + "/tools/probe/sdxprobe.exe";
    const std::string out = TEST_BedDir() + "/probe.out";
    std::string script = "P=\"" + probe + "\"; O=" + out + "; : > $O\n"
                         "q() { wine reg query 'HKCU\\Corvane\\Sonderix' /v $1 2>/dev/null | tr -d '\\r' | "
                         "awk -v n=$1 '$1==n {print n\"=\"$3}' >> $O; }\n"
                         "echo \"style0=$($P exstyle | tr -d '\\r')\" >> $O\n"
                         "$P post 59; sleep 0.5; echo \"style1=$($P exstyle | tr -d '\\r')\" >> $O; q ShowOnTop\n"
                         "$P post 59; sleep 0.5; echo \"style2=$($P exstyle | tr -d '\\r')\" >> $O\n"
                         "for id in 61 62 63 64 65 66 85 86 58; do $P post $id; done; sleep 0.5\n"
                         "for v in SysTrayShowOnRun VolumKeysA1 VolumKeysI1 VolumKeysFA1 VolumKeysFI1 "
                         "TransportKeys AutoRestart LimitRemoteGain RunPadboard; do q $v; done\n"
                         "$P post 85; $P post 58; sleep 0.5; q AutoRestart; q RunPadboard\n"
                         "$P post 72; sleep 0.5; echo \"visible72=$($P visible | tr -d '\\r')\" >> $O\n"
                         // Wine maps a window that was hidden again only after up to a second.
                         "$P post 71; for i in $(seq 100); do [ \"$($P visible | tr -d '\\r')\" = 1 ] && break; "
                         "sleep 0.1; done; echo \"visible71=$($P visible | tr -d '\\r')\" >> $O\n"
                         // A left click on the tray icon shows the window like command 71.
                         "$P post 72; sleep 0.5; $P postmessage 0x6878 0 0x201; "
                         "for i in $(seq 100); do [ \"$($P visible | tr -d '\\r')\" = 1 ] && break; sleep 0.1; done; "
                         "echo \"tray=$($P visible | tr -d '\\r')\" >> $O\n"
                         "echo \"send80=$($P send 80 | tr -d '\\r')\" >> $O\n"
                         "echo \"query=$($P message 0x11 | tr -d '\\r')\" >> $O\n"
                         "$P post 70; $P gone 30; echo \"gone=$?\" >> $O\n";
    TestScript job;
    ASSERT_TRUE(TEST_StartScript("probe", script, &job, "/bin/bash"));
    int rc = -1;
    ASSERT_TRUE(TEST_WaitScript(job, 4 * kLong, &rc));
    EXPECT_EQ(p.Wait(), 0u);
    const std::string got = TEST_ReadFile(out);
    const char* want[] = {
        "style0=0x00000000\n", "style1=0x00000008\n", "ShowOnTop=0x1\n", "style2=0x00000000\n",
        "SysTrayShowOnRun=0x1\n", "VolumKeysA1=0x1\n", "VolumKeysI1=0x1\n", "VolumKeysFA1=0x1\n",
        "VolumKeysFI1=0x1\n", "TransportKeys=0x1\n", "AutoRestart=0x1\n", "LimitRemoteGain=0x1\n",
        "RunPadboard=0x1\n", "AutoRestart=0x0\n", "RunPadboard=0x0\n", "visible72=0\n", "visible71=1\n", "tray=1\n",
        "send80=7356\n", "query=1\n", "gone=0\n",
    };
    size_t at = 0;
    for (const char* line : want) {
        const size_t found = got.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing " << line << "in:\n" << got;
        if (found != std::string::npos)
            at = found + std::strlen(line);
    }
}

} // namespace
