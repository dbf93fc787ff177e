// The client block across two processes on the test bed: our client program (tools/client,
// sdxclient.exe, which knows the block only from its layout table) attaches by name while this
// process publishes. It reads a sentinel-filled state field by field, and, with the engine
// running on the test bed sine on hardware input 1 (LineIn1's monitor) into A1, the labels,
// gains and devices of the console and levels that follow the sine (measured independently with
// parec); it writes request packets, reads a pushed message and sees the header words cleared at
// close.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "app/app_context.h"
#include "app/shell_services.h"
#include "common/win32/host_shell.h"
#include "devices/device_list.h"
#include "devices/host/audio_host.h"
#include "engine/dsp_params.h"
#include "remote/client_interface.h"
#include "settings/engine_options.h"
#include "tests/common/recording_measure.h"

namespace {

// SetUp clears this byte by byte, so no test sees the context an earlier one left behind.
AppContext g_app;

// Cuts the last two path parts, the program's name and its folder, so C:\b\tests\x.exe gives
// C:\b\tools\client\sdxclient.exe. The client must therefore sit in that place beside the test
// folder.
std::wstring ClientPath()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    p = p.substr(0, p.find_last_of(L'\\'));
    p = p.substr(0, p.find_last_of(L'\\'));
    return p + L"\\tools\\client\\sdxclient.exe";
}

// Widens char by char without decoding, which is right for ASCII paths and modes only.
std::wstring Wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// There is no bound: the caller must pass a field with room for the text and its terminator. Units
// after the terminator keep what they held.
void SetText(char16_t* field, const char16_t* text)
{
    int i = 0;
    for (; text[i]; i++)
        field[i] = text[i];
    field[i] = 0;
}

// Starts the client on slot with its output in the test bed folder.
bool StartClient(int slot, const std::string& outUnix, const char* mode, PROCESS_INFORMATION* pi)
{
    // The program and output path are quoted because they may hold blanks; mode is not, so it must
    // be a single word.
    std::wstring cmd = L"\"" + ClientPath() + L"\" " + std::to_wstring(slot) + L" \"" +
                       Wide(TEST_WindowsPath(outUnix)) + L"\" " + Wide(mode);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // CreateProcessW may write into its command line, so it gets the string's own buffer and not a
    // constant. On success the caller owns both handles in pi and gives them up through Finish.
    return CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, pi) != 0;
}

// A zero timeout only polls, so the publishing loops keep running while the client works.
bool Exited(const PROCESS_INFORMATION& pi)
{
    return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
}

// Waits up to 60 s, then ends the process with 99, the same code that stands if the exit code
// cannot be read. Both handles are closed here, so pi must not be used afterwards.
DWORD Finish(PROCESS_INFORMATION& pi)
{
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 99);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

// "key rest of line" lines.
std::map<std::string, std::string> Lines(const std::string& text)
{
    std::map<std::string, std::string> m;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t sp = line.find(' ');
        // "strip1 Guitar" gives key strip1 and value Guitar. A line without a blank becomes a key
        // with an empty value, and a repeated key keeps its last value.
        m[line.substr(0, sp)] = sp == std::string::npos ? "" : line.substr(sp + 1);
    }
    return m;
}

// Gives eight upper-case digits. The byte checks take the last two with substr(6): 0x85 gives
// 00000085 and then 85.
std::string Hex(std::uint32_t v)
{
    char t[16];
    std::snprintf(t, sizeof t, "%08X", v);
    return t;
}

class ClientMappingLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves SetUp at once and the test body does not run, but TearDown still
        // does, so it must cope with an interface that was never created.
        if (TEST_BedDir().empty())
            GTEST_SKIP() << "needs the test bed (tools/testbed.sh)";
        if (GetFileAttributesW(ClientPath().c_str()) == INVALID_FILE_ATTRIBUTES)
            GTEST_SKIP() << "build the client program first (target sdxclient)";
        std::memset(static_cast<void*>(&g_app), 0, sizeof g_app);
    }
    void TearDown() override
    {
        // Closes an interface that a failed ASSERT left open. The session test closes it itself
        // and sets the pointer to null, which prevents a second close.
        if (g_remoteApi)
            REMOTE_Close(g_remoteApi);
        g_remoteApi = nullptr;
    }
};

// Each marked field gets a value that tells its place, so a wrong offset in the client's table
// shows which field was read instead. The header words carry their byte offset in the low byte:
// BufferingWDM is 0x11000008 and is expected at w8.
TEST_F(ClientMappingLive, SentinelStateReadsBackFieldByFieldInTheClient)
{
    static RemoteStateSnapshot s;
    // The checks for zero further down rely on this: the word at 24 and the gaps between the
    // arrays are never set.
    std::memset(&s, 0, sizeof s);
    s.size = REMOTE_STATE_BYTES;
    s.BufferingMME = 0x11000004;
    s.BufferingWDM = 0x11000008;
    s.BufferingKS = 0x1100000C;
    s.preferredSR = 0x11000010;
    s.EngineMode = 0x11000014;
    s.BufferingASIO = 0x1100001C;
    s.SRASIO = 0x11000020;
    for (int i = 0; i < 5; i++)
        s.msDelay[i] = 0x11000024 + 4 * i;
    for (int i = 0; i < 8; i++) {
        s.inputs[i].kind = 0x100 + i;
        s.inputs[i].rate = 0x200 + i;
        s.outputs[i].kind = 0x300 + i;
        s.outputs[i].rate = 0x400 + i;
        const char16_t names[2][8] = {{u'I', char16_t(u'0' + i), 0}, {u'O', char16_t(u'0' + i), 0}};
        SetText(s.inputs[i].name, names[0]);
        SetText(s.outputs[i].name, names[1]);
        const char16_t label[4] = {u'S', char16_t(u'1' + i), 0};
        SetText(s.strips[i].label, label);
        // The strip index sits above bit 8 and the word index below it: word 5 of strip 2 is
        // 0x22000205.
        for (int w = 0; w < REMOTE_STRIP_WORDS; w++)
            s.strips[i].words[w] = 0x22000000u | (i << 8) | w;
        const char16_t bus[4] = {u'B', char16_t(u'1' + i), 0};
        SetText(s.buses[i].label, bus);
        // Only words 0, 1 and 197 of a bus are marked, and the client's bus line holds just these
        // three.
        s.buses[i].words[0] = 0x33000000u | i;
        s.buses[i].words[1] = 0x33100000u | i;
        s.buses[i].words[197] = 0x33F00000u | i;
    }
    s.paramWord = 0x44000001;
    s.tapeRoute = 0x44000002;
    for (int k = 0; k < 9; k++)
        s.recorder[k] = 0x45000000 + k;
    s.tapeLevel = -6.5f;
    for (int k = 0; k < 34; k++)
        s.inserts[k] = (std::uint8_t)(0x80 + k);
    for (int k = 0; k < 10; k++)
        s.asioInPatch[k] = (std::uint8_t)(0x40 + k);
    for (int k = 0; k < 4; k++)
        for (int j = 0; j < 8; j++)
            s.asioOutPatch[k][j] = (std::uint8_t)(0x10 * k + j + 1);
    for (int k = 0; k < 8; k++)
        s.composite[k] = (std::uint8_t)(0xC0 + k);
    s.patchFlags = 0x46000001;
    s.effectFlags = 0x46000002;
    s.networkOn = 0x5A;
    for (int i = 0; i < 8; i++) {
        for (int d = 0; d < 2; d++) {
            RemoteStreamEntry& e = d ? s.outStreams[i] : s.inStreams[i];
            std::snprintf(e.ip, sizeof e.ip, "10.%d.0.%d", d, i);
            std::snprintf(e.name, sizeof e.name, "N%d%d", d, i);
            e.port = 6980 + 16 * d + i;
            e.rate = 1000 * d + i;
            e.channels = (std::uint8_t)(2 + i);
            e.format = (std::uint8_t)(0x10 + i);
            e.quality = (std::uint8_t)(0x20 + i);
            e.route = (std::uint8_t)(0x30 + i);
            e.on = (std::uint8_t)(0x40 + i);
        }
    }
    std::memset(&g_remoteState, 0, sizeof g_remoteState);
    g_remoteApi = REMOTE_Create(CLIMAP_VERSION, &g_remoteState);
    ASSERT_NE(g_remoteApi, nullptr);
    // The sentinels go in after REMOTE_Create, which was given this same state, so nothing done to
    // it during creation can replace them.
    g_remoteState = s;

    const std::string out = TEST_BedDir() + "/client-dump.txt";
    // Removes an earlier dump, so that a client that writes nothing cannot pass on old output.
    std::remove(out.c_str());
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(StartClient(2, out, "dump", &pi));
    for (int t = 0; t < 60000 && !Exited(pi); t += 30) {
        // The client attaches at a moment this process does not know, so the unchanged state is
        // published every 30 ms until it exits.
        REMOTE_PublishState(g_remoteApi);
        Sleep(30);
    }
    // The dump is read only once the client has ended and its output is complete.
    ASSERT_EQ(Finish(pi), 0u) << TEST_ReadFile(out);
    auto m = Lines(TEST_ReadFile(out));
    EXPECT_EQ(m["version"], "03000103");
    EXPECT_EQ(m["slotsize"], "138288");
    // Offsets and sizes of slot 2's channels as the client reads them.
    EXPECT_EQ(m["channels"], std::to_string(CLIMAP_SlotOffset(2) - CLIMAP_DescriptorOffset(2) - 12) + " 14992 " +
                                 std::to_string(CLIMAP_SlotOffset(2) + 44976 - CLIMAP_DescriptorOffset(2) - 40) + " 576");
    // The size word stands at offset 0, so offset 4 is header[0] and offset 52 is header[12].
    // Offset 24 was never set and is expected to be zero below.
    const std::int32_t* header = &s.BufferingMME;
    for (int at = 4; at < 56; at += 4)
        if (at != 24)
            EXPECT_EQ(m["w" + std::to_string(at)], Hex((std::uint32_t)header[at / 4 - 1])) << at;
    EXPECT_EQ(m["w0"], Hex(14992));
    EXPECT_EQ(m["w24"], "00000000");
    for (int i = 0; i < 8; i++) {
        char t[64];
        std::snprintf(t, sizeof t, "%u %u I%d", 0x100 + i, 0x200 + i, i);
        EXPECT_EQ(m["dev" + std::to_string(i)], t);
        std::snprintf(t, sizeof t, "%u %u O%d", 0x300 + i, 0x400 + i, i);
        EXPECT_EQ(m["dev" + std::to_string(8 + i)], t);
        std::string strip = "S" + std::to_string(i + 1);
        for (int w = 0; w < REMOTE_STRIP_WORDS; w++)
            strip += " " + Hex(s.strips[i].words[w]);
        EXPECT_EQ(m["strip" + std::to_string(i)], strip);
        EXPECT_EQ(m["bus" + std::to_string(i)], "B" + std::to_string(i + 1) + " " + Hex(0x33000000u | i) + " " +
                                                    Hex(0x33100000u | i) + " " + Hex(0x33F00000u | i));
        for (int d = 0; d < 2; d++) {
            const RemoteStreamEntry& e = d ? s.outStreams[i] : s.inStreams[i];
            // The fixed 00 is a byte the client prints between format and quality; it is still
            // zero from the memset.
            std::snprintf(t, sizeof t, "%s %s %d %d %02X %02X 00 %02X %02X %02X", e.ip, e.name, e.port, e.rate,
                          e.channels, e.format, e.quality, e.route, e.on);
            EXPECT_EQ(m["stream" + std::to_string(8 * d + i)], t);
        }
    }
    // From here the keys are w or b plus a byte offset into the state, written out as numbers, so
    // moving a field in the struct fails the test.
    EXPECT_EQ(m["w13636"], Hex(0x44000001));
    EXPECT_EQ(m["w13640"], Hex(0x44000002));
    for (int k = 0; k < 9; k++)
        EXPECT_EQ(m["w" + std::to_string(13644 + 4 * k)], Hex(0x45000000 + k));
    std::uint32_t level;
    // Compares the bits of the float, not a printed decimal: -6.5 is C0D00000.
    std::memcpy(&level, &s.tapeLevel, 4);
    EXPECT_EQ(m["w13680"], Hex(level));
    for (int at = 13684; at < 13700; at += 4)
        EXPECT_EQ(m["w" + std::to_string(at)], "00000000");
    auto byteAt = [&](int at) { return m["b" + std::to_string(at)]; };
    for (int k = 0; k < 34; k++)
        EXPECT_EQ(byteAt(13700 + k), Hex(0x80 + k).substr(6));
    for (int k = 0; k < 10; k++)
        EXPECT_EQ(byteAt(13764 + k), Hex(0x40 + k).substr(6));
    // The client sees the four rows of eight as one run of bytes: k = 19 is row 2, column 3, and
    // so 0x24.
    for (int k = 0; k < 32; k++)
        EXPECT_EQ(byteAt(13788 + k), Hex(0x10 * (k / 8) + k % 8 + 1).substr(6));
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(byteAt(13820 + k), Hex(0xC0 + k).substr(6));
    // The words are little-endian: 0x46000001 at 13828 has 01 in its first byte and 46 in its
    // last, at 13831.
    EXPECT_EQ(byteAt(13828), "01");
    EXPECT_EQ(byteAt(13831), "46");
    EXPECT_EQ(byteAt(13832), "02");
    EXPECT_EQ(byteAt(13836), "5A");
    EXPECT_EQ(byteAt(13837), "00");
    // These are the bytes right after the 34 inserts and the 10 input patches; zero shows that
    // neither array runs longer than the client's table says.
    EXPECT_EQ(byteAt(13734), "00");
    EXPECT_EQ(byteAt(13774), "00");
}

// This process plays the host's part: it runs the engine, publishes levels, pumps requests and
// closes the block when the client's second packet has arrived.
TEST_F(ClientMappingLive, ClientReadsTheConsoleAndLevelsThatFollowTheSineAndSeesTheClose)
{
    ASSERT_EQ(ENGINE_Init(&g_app.engine), 0);
    EOPT_SetDefaults(&g_engineOptions);
    g_engineOptions.preferredSR = 48000;
    AUDDEV_Init(nullptr, AUDDEV_OPT_APPLICATION);
    AUDHOST_ResetDeviceSlots(&g_app);
    DeviceSlot* slots = g_app.host.slots;
    SetText(slots[AUDHOST_SLOT_A1].deviceName, u"Speakers1");
    slots[AUDHOST_SLOT_A1].deviceType = AUDDEV_TYPE_WDM;
    SetText(slots[0].deviceName, u"Monitor of LineIn1");
    slots[0].deviceType = AUDDEV_TYPE_WDM;
    SetText(slots[1].deviceName, u"Monitor of LineIn2");
    slots[1].deviceType = AUDDEV_TYPE_WDM;
    SetText(slots[0].label, u"Guitar");
    SetText(slots[1].label, u"Quiet");
    SetText(slots[AUDHOST_SLOT_A1].label, u"Main out");
    SetText(g_app.settings.virtualStripLabel[0], u"Player");
    MixerParams& p = g_app.params;
    DSPP_DefaultParams(&g_app.engine, &p);
    for (StripParams& s : p.strips)
        s.flags &= ~(STRIP_BUSA | STRIP_BUSA2 | STRIP_BUSA3 | STRIP_BUSA4 | STRIP_BUSA5 | STRIP_BUSB | STRIP_BUSB2 |
                     STRIP_BUSB3);
    // With all routes cleared, only the first two strips reach A1. The second input is silent, so
    // the A1 peak can be compared with input 1 alone, and the -12 dB serves only as a gain for the
    // client to read.
    p.strips[0].flags |= STRIP_BUSA;
    p.strips[1].flags |= STRIP_BUSA;
    p.strips[1].dblevel = -12.0f;
    p.K7BUSRoute = 0;
    DSPP_OnParamsChanged(&g_app.engine, &p);

    // The input as recorded on the test bed's side.
    const float peak = TEST_RecordedInputPeak("client-rec");
    // Stops here if the test bed is silent; the decibel comparisons below need a peak above zero.
    ASSERT_GT(peak, 0.001f);

    ASSERT_EQ(AUDHOST_Start(&g_app, 1), 0) << g_app.host.a1ErrorText;
    ASSERT_NE(RSTATE_Create(&g_app), nullptr);
    // Wait until the captured sine shows in the engine's levels before the client starts.
    for (int t = 0; t < 20000 && g_app.meters.levels.inputPeak[0] < peak * 0.5f; t += 30) {
        REMOTE_PublishLevels(&g_app);
        Sleep(30);
    }
    ASSERT_GT(g_app.meters.levels.inputPeak[0], peak * 0.5f) << "the sine never reached the engine";

    const std::string out = TEST_BedDir() + "/client-session.txt";
    std::remove(out.c_str());
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(StartClient(1, out, "session", &pi));
    // Later comparisons are relative to this count, so only packets from this session move the
    // steps forward.
    const std::uint32_t requests = g_remoteRequestCount[1];
    bool pushed = false;
    std::uint32_t connectedSeen = 0;
    for (int t = 0; t < 90000 && !Exited(pi); t += 30) {
        REMOTE_PublishLevels(&g_app);
        // Collects the bits over the whole run, because the client's bit may be gone again by the
        // end. Slot 1 is bit 1, so exactly 0b10 is expected.
        connectedSeen |= g_remoteConnected;
        REQ_PumpRemoteRequests(&g_app);
        // The client's packets set the pace: the first one triggers the pushed message, once, and
        // the second one the close.
        if (!pushed && g_remoteRequestCount[1] == requests + 1) {
            const std::uint8_t midi[3] = {0x90, 0x3C, 0x64};
            EXPECT_EQ(REMOTE_PushMessage(g_remoteApi, midi, 3), 0);
            pushed = true;
        }
        if (g_remoteApi && g_remoteRequestCount[1] >= requests + 2) {
            EXPECT_EQ(REMOTE_Close(g_remoteApi), 0);
            g_remoteApi = nullptr;
        }
        Sleep(30);
    }
    const DWORD code = Finish(pi);
    // Everything is shut down before the next ASSERT, since a failed one returns from the test and
    // would leave the engine running.
    AUDHOST_Stop(&g_app);
    ENGINE_Free(&g_app.engine);
    AUDDEV_Exit();
    EOPT_SetDefaults(&g_engineOptions);
    const std::string text = TEST_ReadFile(out);
    ASSERT_EQ(code, 0u) << text;
    auto m = Lines(text);
    EXPECT_EQ(connectedSeen, 0b10u);
    EXPECT_NE(g_app.status.clientsActive & 0b10u, 0u);
    EXPECT_EQ(m["size"], "14992");
    EXPECT_EQ(m["preferredSR"], "48000");
    EXPECT_EQ(m["strip1"], "Guitar");
    EXPECT_EQ(m["strip2"], "Quiet");
    EXPECT_EQ(m["strip6"], "Player");
    EXPECT_EQ(m["bus1"], "Main out");
    EXPECT_EQ(m["strip1dB"], "0.00");
    EXPECT_EQ(m["strip2dB"], "-12.00");
    EXPECT_EQ(m["in1"], "3 48000 Monitor of LineIn1");
    EXPECT_EQ(m["outA1"], "3 48000 Speakers1");
    // Levels: input 1 follows the recorded sine, the silent input 2 stays at 0, the bus gets it.
    std::printf("client took %s level records: input 1 peak %s (recorded %.4f), A1 peak %s\n", m["levels"].c_str(),
                m["in1peak"].c_str(), peak, m["A1peak"].c_str());
    // A key the client did not write reads as an empty text, on which stoi throws, and the test
    // fails.
    EXPECT_GE(std::stoi(m["levels"]), 20);
    const float in1 = std::stof(m["in1peak"]), a1 = std::stof(m["A1peak"]);
    // 1 dB allows a ratio of about 0.89 to 1.12; the 6 dB for A1 below allow about half to double.
    EXPECT_NEAR(20 * std::log10(in1), 20 * std::log10(peak), 1.0) << "recorded peak " << peak;
    EXPECT_LT(std::stof(m["in2peak"]), 1e-4f);
    EXPECT_NEAR(20 * std::log10(a1), 20 * std::log10(peak), 6.0);
    EXPECT_EQ(m["gap"], "0.0000");
    EXPECT_EQ(m["request"], "1");
    EXPECT_EQ(m["message"], "90 3C 64");
    EXPECT_EQ(m["closed"], "1");
}

} // namespace
