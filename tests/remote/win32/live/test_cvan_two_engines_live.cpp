// Two running engines on the test bed, joined by a network stream over the loopback address.
// The first engine (this process) takes the 1 kHz sine of LineIn1 through strip 1 to its A1
// (Speakers1) and sends bus A1 as an outgoing stream; the second engine, a second process of
// this program, receives the stream on strip 1 and plays it to its own A1 (Speakers2). Both
// sinks are recorded with parec and measured with sox and here: the farRec sink carries the sine
// at its frequency and level, and the packet counters of both ends agree.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "common/win32/host_shell.h"
#include "devices/device_list.h"
#include "devices/host/audio_host.h"
#include "devices/host/host_sys.h"
#include "devices/kswa_stream.h"
#include "engine/dsp_params.h"
#include "remote/cvan_engine.h"
#include "settings/engine_options.h"

namespace {

AppContext g_app;

const char* kRoleVariable = "SDX_CVAN_SECOND_ENGINE"; // "<folder>;<port>" in the second process

void SetName(char16_t* field, const char16_t* text)
{
    int i = 0;
    for (; text[i]; i++)
        field[i] = text[i];
    field[i] = 0;
}

// Engine set-up shared by both ends: strip 1 to A1 only at 0 dB, A1 on the named sink, strip 1
// fed by the named input (or by nothing).
void StartEngineSetup(const char16_t* a1, const char16_t* input)
{
    std::memset(static_cast<void*>(&g_app), 0, sizeof g_app);
    ASSERT_EQ(ENGINE_Init(&g_app.engine), 0);
    EOPT_SetDefaults(&g_engineOptions);
    g_engineOptions.preferredSR = 48000;
    AUDDEV_Init(nullptr, AUDDEV_OPT_APPLICATION);
    AUDHOST_ResetDeviceSlots(&g_app);
    DeviceSlot& out = g_app.host.slots[AUDHOST_SLOT_A1];
    SetName(out.deviceName, a1);
    out.deviceType = AUDDEV_TYPE_WDM;
    if (input) {
        SetName(g_app.host.slots[0].deviceName, input);
        g_app.host.slots[0].deviceType = AUDDEV_TYPE_WDM;
    }
    MixerParams& p = g_app.params;
    DSPP_DefaultParams(&g_app.engine, &p);
    for (StripParams& s : p.strips)
        s.flags &= ~(STRIP_BUSA | STRIP_BUSA2 | STRIP_BUSA3 | STRIP_BUSA4 | STRIP_BUSA5 | STRIP_BUSB | STRIP_BUSB2 |
                     STRIP_BUSB3);
    p.strips[0].flags |= STRIP_BUSA;
    p.strips[0].dblevel = 0.0f;
    for (float& l : p.strips[0].layer)
        l = 0.0f;
    p.K7BUSRoute = 0;
    DSPP_OnParamsChanged(&g_app.engine, &p);

    ASSERT_EQ(CVAN_Init(), 0); // installs the engine host's network links
    g_cvan.bindAddress = CVAN_ParseIPv4("127.0.0.1");
    CvanRouting& r = g_app.cvanRouting;
    r.masterOn = 1;
    for (int i = 0; i < CVAN_STREAMS; i++)
        r.outSourceBus[i] = r.inDestStrip[i] = -1;
}

// Stops the engine and the network streams; the number of packets the first outgoing stream
// sent.
uint32_t StopEngine()
{
    AUDHOST_Stop(&g_app);
    const uint32_t sent = g_cvan.out ? g_cvan.out[0].frameCounter : 0;
    CVAN_Cleanup();
    AUDHOST_ResetLinks();
    ENGINE_Free(&g_app.engine);
    AUDDEV_Exit();
    EOPT_SetDefaults(&g_engineOptions);
    return sent;
}

void WriteFileText(const std::string& unixPath, const std::string& text)
{
    const std::string tmp = TEST_WindowsPath(unixPath + ".tmp"), path = TEST_WindowsPath(unixPath);
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    MoveFileExA(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool WaitUntil(const std::atomic<uint32_t>* word, uint32_t atLeast, int timeoutMs)
{
    for (int t = 0; t < timeoutMs; t += 10) {
        if (word->load() >= atLeast)
            return true;
        Sleep(10);
    }
    return false;
}

std::vector<float> ReadLeft(const std::string& path)
{
    const std::string raw = TEST_ReadFile(path);
    std::vector<float> left(raw.size() / 8);
    for (size_t i = 0; i < left.size(); i++)
        std::memcpy(&left[i], raw.data() + i * 8, 4);
    return left;
}

// The loudest second of a recording (1 s windows, 0.5 s apart): its first sample.
size_t LoudestSecond(const std::vector<float>& x)
{
    size_t best = 0;
    double bestSum = -1;
    for (size_t from = 0; from + 48000 <= x.size(); from += 24000) {
        double sum = 0;
        for (size_t i = from; i < from + 48000; i++)
            sum += static_cast<double>(x[i]) * x[i];
        if (sum > bestSum) {
            bestSum = sum;
            best = from;
        }
    }
    return best;
}

double Rms(const std::vector<float>& x, size_t from, size_t count)
{
    double sum = 0;
    for (size_t i = from; i < from + count && i < x.size(); i++)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(count));
}

// Frequency from the rising zero crossings of one second, interpolated between samples. The
// capture under Wine leaves short gaps in the source (which the far end reproduces): only
// intervals within a tenth of the median period count.
double Frequency(const std::vector<float>& x, size_t from)
{
    std::vector<double> t;
    for (size_t i = from + 1; i < from + 48000 && i < x.size(); i++)
        if (x[i - 1] < 0 && x[i] >= 0)
            t.push_back(static_cast<double>(i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]));
    std::vector<double> periods;
    for (size_t k = 1; k < t.size(); k++)
        periods.push_back(t[k] - t[k - 1]);
    if (periods.size() < 10)
        return 0.0;
    std::vector<double> sorted = periods;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0;
    int n = 0;
    for (double p : periods)
        if (std::fabs(p - median) < 0.1 * median) {
            sum += p;
            n++;
        }
    return n ? 48000.0 * n / sum : 0.0;
}

// A value after "label" in sox's stat output.
double SoxValue(const std::string& text, const std::string& label)
{
    const size_t p = text.find(label);
    if (p == std::string::npos)
        return -1;
    const size_t colon = text.find(':', p);
    return std::atof(text.c_str() + colon + 1);
}

// The second engine: runs only when the first one starts this program with its folder and
// port in the environment (disabled, so that a test run does not start it on its own).
TEST(CvanTwoEngines, DISABLED_SecondEngineReceivesTheStream)
{
    char value[512];
    if (GetEnvironmentVariableA(kRoleVariable, value, sizeof value) == 0)
        GTEST_SKIP() << "the second engine of SineSentAsStreamArrivesAtTheFarSink runs only when started by it";
    std::string arg = value;
    const std::string dir = arg.substr(0, arg.find(';'));
    const int port = std::atoi(arg.c_str() + arg.find(';') + 1);
    StartEngineSetup(u"Speakers2", nullptr);
    CvanStreamSettings& in = g_cvan.in[0].settings;
    in.on = 1;
    in.port = port;
    CVAN_SetStreamName(&in, "BusA1");
    CVAN_SetStreamIp(&in, "127.0.0.1");
    g_app.cvanRouting.inDestStrip[0] = 0;
    ASSERT_EQ(AUDHOST_Start(&g_app, 1), 0) << g_app.host.a1ErrorText;
    ASSERT_EQ(g_cvan.started, 1);
    for (int t = 0; t < 10000 && std::atomic_ref<int32_t>(g_cvan.receiverState).load() == 0; t += 10)
        Sleep(10);
    ASSERT_EQ(g_cvan.receiverState, 1) << "receive port " << port;
    WriteFileText(dir + "/second-ready", "1");
    // Until the first engine has stopped sending (bounded).
    ASSERT_TRUE(TEST_WaitForFile(dir + "/second-stop", 120000));
    const CvanInCounters c = g_cvan.in[0].counters;
    const uint32_t packets = g_cvan.packetsIn;
    StopEngine();
    char text[256];
    std::snprintf(text, sizeof text, "%u %u %u %u %u %u %u\n", packets, c.lastFrame, c.duplicates, c.lost, c.bad,
                  c.codecErrors, c.failedReads);
    WriteFileText(dir + "/second-counters", text);
}

TEST(CvanTwoEngines, SineSentAsStreamArrivesAtTheFarSink)
{
    if (TEST_BedDir().empty())
        GTEST_SKIP() << "needs the test bed (tools/testbed.sh)";
    char role[8];
    if (GetEnvironmentVariableA(kRoleVariable, role, sizeof role) != 0)
        GTEST_SKIP() << "this is the second engine";
    const std::string dir = TEST_BedDir() + "/cvan-two";
    // The recorders.
    char script[2048];
    std::snprintf(script, sizeof script,
                  "D=%s; rm -rf $D; mkdir -p $D\n"
                  "for s in out1 out2; do parec -d $s.monitor --rate=48000 --channels=2 --format=float32le "
                  "--latency-msec=20 > $D/$s.raw 2> $D/$s.err & echo $! >> $D/pids; done\n"
                  "touch $D/started\n"
                  "while [ ! -e $D/stop ]; do sleep 0.1; done\n"
                  "for p in $(cat $D/pids); do kill $p; done; wait\n"
                  "for s in out1 out2; do sox -t raw -r 48000 -e floating-point -b 32 -c 2 $D/$s.raw -n "
                  "trim 2 remix 1 stat > $D/$s.stat 2>&1; done\n"
                  "touch $D/done\n",
                  dir.c_str());
    TestScript rec;
    ASSERT_TRUE(TEST_StartScript("cvan-rec", script, &rec, "/bin/bash"));
    ASSERT_TRUE(TEST_WaitForFile(dir + "/started", 20000));

    // A receive port for the second engine, and one for this engine's own (unused) input.
    StartEngineSetup(u"Speakers1", u"Monitor of LineIn1");
    const uint16_t base = static_cast<uint16_t>(43000 + GetCurrentProcessId() % 4000 * 4);
    intptr_t probe = -1;
    uint16_t port = base;
    for (; port < base + 200; port += 2) {
        probe = -1;
        intptr_t second = -1;
        const bool free = g_cvan.net->open(&probe, 1, port, g_cvan.bindAddress) == 0 &&
                          g_cvan.net->open(&second, 1, static_cast<uint16_t>(port + 1), g_cvan.bindAddress) == 0;
        g_cvan.net->close(&probe);
        g_cvan.net->close(&second);
        if (free)
            break;
    }
    ASSERT_LT(port, base + 200);

    // The second engine.
    char env[600];
    std::snprintf(env, sizeof env, "%s;%u", dir.c_str(), static_cast<unsigned>(port));
    SetEnvironmentVariableA(kRoleVariable, env);
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring cmd = L"\"" + std::wstring(exe) + L"\" --gtest_also_run_disabled_tests --gtest_filter=CvanTwoEngines.DISABLED_SecondEngineReceivesTheStream";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL made = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableA(kRoleVariable, nullptr);
    ASSERT_TRUE(made);
    const bool secondReady = TEST_WaitForFile(dir + "/second-ready", 60000);

    CvanStreamSettings& in = g_cvan.in[0].settings;
    in.port = port + 1;
    CvanStreamSettings& out = g_cvan.out[0].settings;
    out.on = 1;
    out.port = port;
    out.format = 4; // 32-bit float: the level arrives unchanged
    CVAN_SetStreamName(&out, "BusA1");
    CVAN_SetStreamIp(&out, "127.0.0.1");
    g_app.cvanRouting.outSourceBus[0] = 0;
    bool ran = false;
    uint32_t sent = 0;
    if (secondReady && AUDHOST_Start(&g_app, 1) == 0) {
        ran = true;
        // Four seconds of sending once packets flow (bounded waits).
        std::atomic<uint32_t>* counter = reinterpret_cast<std::atomic<uint32_t>*>(&g_cvan.out[0].frameCounter);
        EXPECT_TRUE(WaitUntil(counter, 100, 30000)) << "no packets sent";
        Sleep(4000);
        sent = counter->load();
    }
    const uint32_t sendErrors = g_cvan.out[0].sendErrors;
    const uint32_t total = StopEngine();
    WriteFileText(dir + "/second-stop", "1");
    const bool secondDone = TEST_WaitForFile(dir + "/second-counters", 60000);
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD exitCode = 1;
    GetExitCodeProcess(pi.hProcess, &exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    TestScript stop;
    TEST_StartScript("cvan-rec-stop", "touch " + dir + "/stop\n", &stop, "/bin/bash");
    ASSERT_TRUE(TEST_WaitForFile(dir + "/done", 60000));

    ASSERT_TRUE(secondReady) << "the second engine did not start";
    ASSERT_TRUE(ran) << "this engine did not start";
    ASSERT_TRUE(secondDone);
    EXPECT_EQ(exitCode, 0u) << "the second engine's test failed";
    EXPECT_EQ(sendErrors, 0u);

    // Packet counters: the second engine heard every packet sent; the first packet (number 0)
    // counts as a duplicate, nothing was lost or bad.
    unsigned packets = 0, last = 0, dup = 0, lost = 0, bad = 0, codec = 0, failed = 0;
    ASSERT_EQ(std::sscanf(TEST_ReadFile(dir + "/second-counters").c_str(), "%u %u %u %u %u %u %u", &packets, &last,
                          &dup, &lost, &bad, &codec, &failed),
              7);
    printf("sent %u packets (%u after 4 s); the far end got %u, last %u, duplicates %u, lost %u, bad %u, codec %u\n",
           total, sent, packets, last, dup, lost, bad, codec);
    EXPECT_GE(total, sent);
    EXPECT_EQ(packets, total);
    EXPECT_EQ(last + 1, total);
    EXPECT_EQ(dup, 1u);
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(bad, 0u);
    // A write into the far ring is refused (counted with the codec errors) only while the far
    // engine has fallen behind, as on a loaded machine; most packets must still have played.
    EXPECT_LT(codec, total / 4);

    // The far sink: the sine at the near sink's frequency and level.
    const std::vector<float> nearRec = ReadLeft(dir + "/out1.raw"), farRec = ReadLeft(dir + "/out2.raw");
    ASSERT_GT(nearRec.size(), 48000u * 3);
    ASSERT_GT(farRec.size(), 48000u * 3);
    const size_t n0 = LoudestSecond(nearRec), f0 = LoudestSecond(farRec);
    const double nearRms = Rms(nearRec, n0, 48000), farRms = Rms(farRec, f0, 48000);
    const double nearHz = Frequency(nearRec, n0), farHz = Frequency(farRec, f0);
    printf("near %.4f rms %.2f Hz, far %.4f rms %.2f Hz (%.2f dB)\n", nearRms, nearHz, farRms, farHz,
           20 * std::log10(farRms / nearRms));
    ASSERT_GT(nearRms, 0.01);
    EXPECT_NEAR(nearHz, 1000.0, 2.0);
    EXPECT_NEAR(farHz, 1000.0, 2.0);
    EXPECT_NEAR(20 * std::log10(farRms / nearRms), 0.0, 0.5);
    // sox agrees on both.
    const std::string nearStat = TEST_ReadFile(dir + "/out1.stat"), farStat = TEST_ReadFile(dir + "/out2.stat");
    printf("sox near: %.1f Hz, rms %.4f; far: %.1f Hz, rms %.4f\n", SoxValue(nearStat, "Rough   frequency"),
           SoxValue(nearStat, "RMS     amplitude"), SoxValue(farStat, "Rough   frequency"),
           SoxValue(farStat, "RMS     amplitude"));
    // Its rough frequency counts the crossings of the source's gaps too.
    EXPECT_NEAR(SoxValue(farStat, "Rough   frequency"), 1000.0, 100.0) << farStat;
    EXPECT_NEAR(20 * std::log10(SoxValue(farStat, "RMS     amplitude") / SoxValue(nearStat, "RMS     amplitude")),
                0.0, 0.5)
        << farStat;
}

} // namespace
