// The engine host against a scripted device layer: slot lookup and reset, the FIFO length
// rule, the start's order and failures, the stop, the ASIO notifications and the per-buffer
// routing of patches and network streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "devices/host/audio_host.h"
#include "devices/host/host_sys.h"
#include "engine/dsp_params.h"
#include "engine/fifo/fifo_conceal.h"
#include "host_fakes.h"
#include "settings/engine_options.h"

namespace {

AppContext g_app;

// A1's float channels as a two-channel stream hands them over, 480 frames.
struct StereoDevice {
    float left[480], right[480];
    PlanarBufferSet set{};
    StereoDevice()
    {
        set.channels = 2;
        set.frames = 480;
        set.channel[0] = left;
        set.channel[1] = right;
    }
};

class AudioHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(static_cast<void*>(&g_app), 0, sizeof g_app);
        ASSERT_EQ(ENGINE_Init(&g_app.engine), 0);
        DSPP_DefaultParams(&g_app.engine, &g_app.engine.params);
        EOPT_SetDefaults(&g_engineOptions);
        AUDHOST_ResetDeviceSlots(&g_app);
        world.app = &g_app;
    }
    void TearDown() override
    {
        AUDHOST_Stop(&g_app);
        ENGINE_Free(&g_app.engine);
        EOPT_SetDefaults(&g_engineOptions);
    }
    DeviceSlot& Slot(int s) { return g_app.host.slots[s]; }
    DeviceSlot& Out(int k) { return g_app.host.slots[AUDHOST_SLOT_A1 + k]; }
    void Choose(DeviceSlot& slot, const char16_t* name, int32_t type = 0)
    {
        HOSTTEST_SetName(slot.deviceName, name);
        slot.deviceType = type;
    }
    // A1 and A2 on two sinks, input 1 on a line input, input 2 on a device that is gone.
    void StandardSetup()
    {
        world.AddOutput(u"Speakers1", AUDDEV_TYPE_WDM);
        world.AddOutput(u"Speakers2", AUDDEV_TYPE_WDM);
        world.AddInput(u"LineIn1", AUDDEV_TYPE_WDM);
        Choose(Out(0), u"Speakers1");
        Choose(Out(1), u"Speakers2");
        Choose(Slot(0), u"LineIn1");
        Choose(Slot(1), u"Unplugged");
        world.outputProbe.rate = 48000;
        world.outputProbe.frames = 480;
        world.inputProbe.rate = 48000;
        world.inputProbe.frames = 480;
    }
    HostFakeWorld world;
};

TEST_F(AudioHost, LookupByNameAndType)
{
    world.AddOutput(u"X", AUDDEV_TYPE_WDM);
    world.AddOutput(u"X", AUDDEV_TYPE_KS);
    world.AddOutput(u"X", AUDDEV_TYPE_MME);
    world.AddOutput(u"Y", AUDDEV_TYPE_MME);
    struct Case {
        const char16_t* name;
        int32_t type;
        int32_t index;
    } cases[] = {{u"X", 0, 0}, {u"X", 8, 1}, {u"X", 1, 2}, {u"X", 0x101, 2}, {u"Y", 0, 3},
                 {u"Y", 4, -1}, {u"x", 0, -1}, {u"X ", 0, -1}, {u"", 0, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(AUDHOST_FindOutputByName(c.name, c.type), c.index) << c.type;
    EXPECT_EQ(AUDHOST_FindInputByName(u"X", 0), -1); // empty list
    world.AddInput(u"Mic", AUDDEV_TYPE_MME);
    EXPECT_EQ(AUDHOST_FindInputByName(u"Mic", 0), 0);
    EXPECT_EQ(AUDHOST_FindInputByName(nullptr, 0), -1);
}

struct MidiEntry {
    const char16_t* name;
    int32_t kind;
};
const MidiEntry kMidi[] = {{u"A", 1}, {u"B", 2}, {u"B", 1}, {u"B", 1}, {u"C", 2}};
int32_t MidiCount() { return 5; }
const char16_t* MidiDevice(int32_t i, int32_t* kind)
{
    *kind = kMidi[i].kind;
    return kMidi[i].name;
}

TEST_F(AudioHost, MidiInputLookupCountsInputsOnly)
{
    EXPECT_EQ(AUDHOST_FindMidiInByName(u"A"), 0); // no MIDI list in this build
    AUDHOST_Links()->midiDeviceCount = MidiCount;
    AUDHOST_Links()->midiDevice = MidiDevice;
    EXPECT_EQ(AUDHOST_FindMidiInByName(u"A"), 1);
    EXPECT_EQ(AUDHOST_FindMidiInByName(u"B"), 2);
    EXPECT_EQ(AUDHOST_FindMidiInByName(u"C"), 0);
    EXPECT_EQ(AUDHOST_FindMidiInByName(u"D"), 0);
}

TEST_F(AudioHost, ResetClearsDevicesAndKeepsLabelsAndTypes)
{
    for (int s = 0; s < AUDHOST_SLOTS; s++) {
        DeviceSlot& slot = Slot(s);
        slot.listIndex = 3;
        slot.asioDriverIndex = 2;
        HOSTTEST_SetName(slot.deviceName, u"Dev");
        HOSTTEST_SetName(slot.label, u"Label");
        std::strcpy(slot.asioClsidText, "{1234}");
        slot.deviceType = 4;
        slot.bannerRect[2] = 77;
        for (int j = 0; j < 8; j++)
            slot.pOut[j] = 5;
    }
    g_app.host.asioInputs = 4;
    AUDHOST_ResetDeviceSlots(&g_app);
    for (int s = 0; s < AUDHOST_SLOTS; s++) {
        const DeviceSlot& slot = Slot(s);
        EXPECT_EQ(slot.listIndex, -1);
        EXPECT_EQ(slot.asioDriverIndex, -1);
        EXPECT_EQ(slot.deviceName[0], 0);
        EXPECT_EQ(slot.asioClsidText[0], 0);
        EXPECT_EQ(slot.label[0], u'L');
        EXPECT_EQ(slot.deviceType, 4);
        EXPECT_EQ(slot.bannerRect[2], 77);
        for (int j = 0; j < 8; j++)
            EXPECT_EQ(slot.pOut[j], s < AUDHOST_SLOT_A1 ? 5 : 0);
    }
    const int32_t patch[10] = {1, 2, 3, 4, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(Out(0).patch, patch, sizeof patch), 0);
}

TEST(AudioHostFifo, LengthRule)
{
    struct Case {
        int32_t R, F, r, d, word, L;
    } cases[] = {
        {44100, 512, 48000, 480, 0x10100, 2276}, // max(1764 + 512, 2048)
        {48000, 512, 48000, 512, 0x10100, 2048}, // max(3d + F, 3F)
        {48000, 512, 48000, 128, 0x10100, 1536},
        {48000, 256, 48000, 1024, 0x10100, 3328},
        {48000, 480, 44100, 441, 0x020105, 2880}, // a = 5, b = 4: max(2400 + 480, 1920)
        {48000, 480, 48000, 480, 0x020105, 4320}, // a = b = 8: max(8d + F, 8F)
    };
    for (const Case& c : cases)
        EXPECT_EQ(AUDHOST_FifoLength(c.R, c.F, c.r, c.d, c.word), c.L) << c.R << " " << c.r << " " << c.d;
}

TEST_F(AudioHost, StartOpensInOrderAndStopClosesEverything)
{
    StandardSetup();
    g_app.engine.params.strips[0].dblevel = -3.0f;
    const MixerParams before = g_app.engine.params;
    ASSERT_EQ(AUDHOST_Start(&g_app, 0), 0);
    const AudioHostFields& h = g_app.host;
    EXPECT_EQ(h.engineRunning, 1);
    EXPECT_EQ(h.a1Failed, 0);
    EXPECT_EQ(h.engineRate, 48000);
    EXPECT_EQ(h.engineFrames, 480);
    EXPECT_EQ(h.startTick, 1234u);
    EXPECT_TRUE(world.buffersAtA1Open);
    EXPECT_EQ(Out(0).listIndex, 0);
    EXPECT_EQ(Out(1).listIndex, 1);
    EXPECT_EQ(Out(2).listIndex, -1);
    EXPECT_EQ(Slot(0).listIndex, 0);
    EXPECT_EQ(Slot(1).listIndex, -1); // missing input: the rest runs
    EXPECT_EQ(Out(0).request.floatCallback, AUDHOST_ProcessCallback);
    EXPECT_EQ(Out(1).request.rawCallback, AUDHOST_OutputCallbackA2);
    EXPECT_EQ(Slot(0).request.rawCallback, AUDHOST_InputCallback1);
    EXPECT_NE(Out(1).fifo, nullptr);
    EXPECT_EQ(Out(2).fifo, nullptr);
    // Input FIFOs: L = max(3 x 480 + 480, 3 x 480) = 1920, ring 1928, concealment block 968;
    // an input without a device still has its FIFO.
    ASSERT_NE(Slot(0).fifo, nullptr);
    EXPECT_EQ(Slot(0).fifo->ring->maxFrames, 1928);
    EXPECT_EQ(Slot(0).fifo->state.saveFrames, 968);
    EXPECT_NE(Slot(1).fifo, nullptr);
    EXPECT_EQ(Slot(1).stream, nullptr);
    const std::vector<std::string> opening = {"build", "probeOut Speakers1", "probeOut Speakers2", "probeIn LineIn1",
                                              "openOut Speakers1", "openOut Speakers2", "openIn LineIn1"};
    EXPECT_EQ(world.log, opening);
    EXPECT_EQ(world.openStreams, 3);

    // One buffer through the A1 callback: counters and the A1 channels written.
    StereoDevice stereo;
    PlanarBufferSet& device = stereo.set;
    Out(0).request.floatCallback(Out(0).request.userData, &device);
    Out(0).request.floatCallback(Out(0).request.userData, &device);
    EXPECT_EQ(h.callbackCount, 2u);
    EXPECT_EQ(h.callbacksAfterFirst, 1);
    EXPECT_EQ(h.firstCallbackCounter, 99);
    EXPECT_EQ(h.runTimeBase, 1234u);

    world.log.clear();
    EXPECT_EQ(AUDHOST_Stop(&g_app), 0);
    const std::vector<std::string> closing = {"closeOut Speakers1", "closeOut Speakers2", "closeIn LineIn1"};
    EXPECT_EQ(world.log, closing);
    EXPECT_EQ(world.openStreams, 0);
    for (int s = 0; s < AUDHOST_SLOTS; s++) {
        EXPECT_EQ(Slot(s).stream, nullptr) << s;
        EXPECT_EQ(Slot(s).fifo, nullptr) << s;
    }
    EXPECT_EQ(h.engineRunning, 0);
    EXPECT_EQ(h.engineIo.channel[0], nullptr);
    EXPECT_EQ(h.transferScratch, nullptr);
    EXPECT_EQ(h.outDelay[0].buffer, nullptr);
    EXPECT_EQ(std::memcmp(&before, &g_app.engine.params, sizeof before), 0);
    // A second stop closes nothing.
    world.log.clear();
    EXPECT_EQ(AUDHOST_Stop(&g_app), 0);
    EXPECT_TRUE(world.log.empty());
}

TEST_F(AudioHost, A1ProbeAdjustments)
{
    StandardSetup();
    struct Case {
        int32_t bits, channels, bitsAfter, channelsAfter;
    } cases[] = {{20, 1, 16, 2}, {28, 10, 32, 8}, {24, 6, 24, 6}, {16, 2, 16, 2}};
    for (const Case& c : cases) {
        world.outputProbe.bits = c.bits;
        world.outputProbe.channels = c.channels;
        ASSERT_EQ(AUDHOST_Start(&g_app, 0), 0);
        EXPECT_EQ(Out(0).request.bitsPerSample, c.bitsAfter);
        EXPECT_EQ(Out(0).request.channels, c.channelsAfter);
    }
    // An MME A1 takes its block from the MME buffering when the probe keeps it.
    world.outputs[0].type = AUDDEV_TYPE_MME;
    world.outputProbe = HostFakeProbe{};
    world.outputProbe.rate = 44100;
    ASSERT_EQ(AUDHOST_Start(&g_app, 0), 0);
    EXPECT_EQ(g_app.host.engineFrames, 1024);
    EXPECT_EQ(g_app.host.engineRate, 44100);
}

TEST_F(AudioHost, A1AtAnUnsupportedRateFailsWithTheRateText)
{
    StandardSetup();
    world.outputProbe.rate = 22050;
    EXPECT_EQ(AUDHOST_Start(&g_app, 0), -20);
    EXPECT_EQ(g_app.host.a1Failed, 1);
    EXPECT_EQ(g_app.host.engineRunning, 0);
    EXPECT_STREQ(g_app.host.a1ErrorText,
                 "Failed to Open Main Output Device (A1)\nDevice already in use or not properly configured.\n\n"
                 "(Output A1 supports 32, 44.1, 48, 88.2 or 96kHz only)\n");
    EXPECT_EQ(world.Posts(APPCMD_A1_FAILED), 1);
    EXPECT_EQ(world.posts.size(), 1u);
    EXPECT_EQ(world.openStreams, 0);
}

TEST_F(AudioHost, A1ThatDoesNotOpenFailsWithItsErrorText)
{
    StandardSetup();
    world.failOpen = "Speakers1";
    EXPECT_EQ(AUDHOST_Start(&g_app, 0), -20);
    EXPECT_EQ(g_app.host.a1Failed, 1);
    EXPECT_EQ(world.Posts(APPCMD_A1_FAILED), 1);
    const std::string text = g_app.host.a1ErrorText;
    EXPECT_EQ(text.rfind("Failed to Open Main Output Device (A1)\nDevice not ready or used by another process.\n", 0),
              0u);
    EXPECT_NE(text.find("\n\npAudioClient->Initialize return error -5 (0xFFFFFFFB)\n"), std::string::npos) << text;
    // The failed start leaves what it opened to the next stop, which closes all of it.
    EXPECT_EQ(AUDHOST_Stop(&g_app), 0);
    EXPECT_EQ(world.openStreams, 0);
    for (int s = 0; s < AUDHOST_SLOTS; s++)
        EXPECT_EQ(Slot(s).fifo, nullptr);
}

TEST_F(AudioHost, NoA1AndAnA1EntryThatVanished)
{
    EXPECT_EQ(AUDHOST_Start(&g_app, 0), -1); // no device and no ASIO host
    EXPECT_EQ(world.posts.size(), 0u);
    EXPECT_STREQ(g_app.host.a1ErrorText, "");
    EXPECT_EQ(g_app.host.a1Failed, 0);
    // An ASIO driver chosen while this build has no ASIO host: the same result, with a text.
    std::strcpy(Out(0).asioClsidText, "{DRV}");
    EXPECT_EQ(AUDHOST_Start(&g_app, 0), -1);
    EXPECT_STREQ(g_app.host.a1ErrorText, "ASIO render streams are not available");
    EXPECT_EQ(g_app.host.a1Failed, 1);
    EXPECT_EQ(world.posts.size(), 0u);
    Out(0).asioClsidText[0] = 0;
    StandardSetup();
    world.outputProbe.result = -2; // out of memory in the probe
    EXPECT_EQ(AUDHOST_Start(&g_app, 0), -2);
    EXPECT_EQ(g_app.host.a1Failed, 1);
}

// A minimal ASIO host: one driver whose start runs the preparation as the real one does.
AudioHostAsioFormat g_asioFormat;
int32_t g_asioPrepared;
int32_t AsioFind(const char* text) { return std::strcmp(text, "{DRV}") == 0 ? 1 : 0; }
int32_t AsioOpen(int32_t index, AppContext*, void*) { return index == 1 ? 0 : -1; }
int32_t AsioStart(int32_t)
{
    g_asioPrepared = AUDHOST_AsioCallback(&g_app, &g_asioFormat, AUDHOST_ASIO_PREPAREDEVICE, nullptr, nullptr);
    return g_asioPrepared ? 0 : -101;
}
int32_t AsioClose(int32_t)
{
    AUDHOST_AsioCallback(&g_app, nullptr, AUDHOST_ASIO_CLOSEDEVICE, nullptr, nullptr);
    return 0;
}

// The minimal ASIO host installed, its driver chosen for A1.
void ChooseAsioDriver(DeviceSlot& a1)
{
    AudioHostLinks* links = AUDHOST_Links();
    links->asioFindDriverByClsidText = AsioFind;
    links->asioOpen = AsioOpen;
    links->asioStart = AsioStart;
    links->asioClose = AsioClose;
    std::strcpy(a1.asioClsidText, "{DRV}");
}

TEST_F(AudioHost, AsioPreparationTakesTheDriversFormat)
{
    ChooseAsioDriver(Out(0));
    g_asioFormat = {48000, 128, 96, 256};
    ASSERT_EQ(AUDHOST_Start(&g_app, 0), 0);
    EXPECT_EQ(Out(0).asioDriverIndex, 0);
    EXPECT_EQ(Out(0).listIndex, -1);
    EXPECT_EQ(g_app.host.asioInputs, 64);
    EXPECT_EQ(g_app.host.asioOutputs, 64);
    EXPECT_EQ(g_app.host.asioMatrix.channels, 64);
    EXPECT_EQ(g_app.host.engineFrames, 256);
    EXPECT_EQ(Out(0).request.channels, 64);
    EXPECT_EQ(g_app.host.engineRunning, 1);
    AUDHOST_Stop(&g_app);
    EXPECT_EQ(g_app.host.asioMatrix.channel[0], nullptr); // freed by the close notification
    EXPECT_EQ(Out(0).asioDriverIndex, -1);

    g_asioFormat = {22050, 2, 2, 256};
    EXPECT_EQ(AUDHOST_Start(&g_app, 0), -101);
    EXPECT_EQ(g_app.host.a1Failed, 1);
    g_asioFormat = {48000, 2, 2, 0}; // a block the engine cannot run
    EXPECT_EQ(AUDHOST_Start(&g_app, 0), -101);

    EXPECT_EQ(AUDHOST_AsioCallback(&g_app, nullptr, AUDHOST_ASIO_DRIVERERROR, nullptr, nullptr), 1);
    EXPECT_EQ(AUDHOST_AsioCallback(&g_app, nullptr, AUDHOST_ASIO_RESETREQUEST, nullptr, nullptr), 1);
    EXPECT_EQ(AUDHOST_AsioCallback(&g_app, nullptr, 257, nullptr, nullptr), 1);
    ASSERT_EQ(world.posts.size(), 2u);
    EXPECT_EQ(world.posts[0], std::make_pair(int32_t{APPCMD_ASIO_NOTIFY}, intptr_t{0}));
    EXPECT_EQ(world.posts[1], std::make_pair(int32_t{APPCMD_ASIO_NOTIFY}, intptr_t{1}));
}

TEST_F(AudioHost, AsioBufferSwitchPatchesAndScales)
{
    ChooseAsioDriver(Out(0));
    const int32_t F = 64;
    g_asioFormat = {48000, 4, 16, F};
    ASSERT_EQ(AUDHOST_Start(&g_app, 0), 0);
    // The mix is left out (engine stopped): what the host puts in the channels stays there.
    ENGINE_Stop(&g_app.engine);
    int32_t patch[10] = {3, 0, 5};
    std::memcpy(Out(0).patch, patch, sizeof patch);
    g_app.host.fxReturnPatch[0] = 4;
    g_app.host.fxSendPatch[0] = 2;
    Out(1).pOut[0] = 1; // A2 has no device: its first channel goes to ASIO output 1
    std::vector<int32_t> in(4 * F), out(16 * F, 7);
    for (int c = 0; c < 4; c++)
        for (int f = 0; f < F; f++)
            in[c * F + f] = (c + 1) * 1048576; // channel c at (c + 1) / 8
    in[2 * F] = 8388607;
    float* a2 = g_app.host.engineIo.channel[AUDHOST_CH_BUS + 8];
    for (int f = 0; f < F; f++)
        a2[f] = f == 0 ? 2.0f : -0.25f;
    EXPECT_EQ(AUDHOST_AsioCallback(&g_app, &g_asioFormat, AUDHOST_ASIO_PROCESSBUFFER, in.data(), out.data()), 1);
    const PlanarBufferSet& io = g_app.host.engineIo;
    EXPECT_FLOAT_EQ(io.channel[0][0], 8388607.0f / 8388608.0f);
    EXPECT_FLOAT_EQ(io.channel[0][1], 0.375f);
    EXPECT_EQ(io.channel[1][1], 0.0f);
    EXPECT_EQ(io.channel[2][1], 0.0f); // 5 is above the 4 inputs
    EXPECT_FLOAT_EQ(io.channel[98][1], 0.5f);
    EXPECT_EQ(out[0 * F + 0], 8388607);           // 2.0 saturates instead of wrapping
    EXPECT_EQ(out[0 * F + 1], -2097151);          // -0.25 x 8388607, truncated
    EXPECT_EQ(out[1 * F + 1], 4194303);           // effect send: input 4 at 0.5
    for (int c = 2; c < 16; c++)
        EXPECT_EQ(out[c * F + 1], 0) << c;        // unwritten outputs are silent, no loop-back
    EXPECT_EQ(g_app.host.callbackCount, 1u);
}

std::vector<std::pair<int32_t, int32_t>> g_netIn;
float* g_netFirst[8];
int32_t NetIn(int32_t s, float* first, int32_t count, int32_t, int32_t)
{
    g_netIn.push_back({s, count});
    g_netFirst[s] = first;
    return 0;
}
std::vector<std::pair<int32_t, const float*>> g_netOut;
int32_t NetOut(int32_t s, const float* first, int32_t, int32_t)
{
    g_netOut.push_back({s, first});
    return 0;
}

TEST_F(AudioHost, NetworkStreamsMeetTheirStripsAndBuses)
{
    StandardSetup();
    AUDHOST_Links()->cvanEngineReadIn = NetIn;
    AUDHOST_Links()->cvanEngineWriteOut = NetOut;
    ASSERT_EQ(AUDHOST_Start(&g_app, 0), 0);
    CvanRouting& r = g_app.cvanRouting;
    for (int s = 0; s < 8; s++) {
        r.inDestStrip[s] = -1;
        r.outSourceBus[s] = 8;
    }
    r.inDestStrip[0] = 6;
    r.inDestStrip[1] = 9;
    r.inDestStrip[2] = 1;
    r.outSourceBus[3] = 5;
    g_netIn.clear();
    g_netOut.clear();
    StereoDevice stereo;
    PlanarBufferSet& device = stereo.set;
    AUDHOST_Process(&g_app, &device);
    EXPECT_TRUE(g_netIn.empty()); // master switch off
    r.masterOn = 1;
    AUDHOST_Process(&g_app, &device);
    const std::vector<std::pair<int32_t, int32_t>> in = {{0, 8}, {2, 2}};
    EXPECT_EQ(g_netIn, in);
    EXPECT_EQ(g_netFirst[0], g_app.host.engineIo.channel[18]);
    EXPECT_EQ(g_netFirst[2], g_app.host.engineIo.channel[2]);
    ASSERT_EQ(g_netOut.size(), 1u);
    EXPECT_EQ(g_netOut[0].second, g_app.host.engineIo.channel[AUDHOST_CH_BUS + 40]);
}

} // namespace

namespace {

TEST_F(AudioHost, InputAndOutputFifosCarryTheSamples)
{
    StandardSetup();
    world.inputProbe.channels = 1; // a mono input
    world.outputProbe.channels = 2;
    ASSERT_EQ(AUDHOST_Start(&g_app, 0), 0);
    ENGINE_Stop(&g_app.engine); // the mix is left out: the channels keep what the host put there
    ASSERT_EQ(Slot(0).request.channels, 1);
    ASSERT_EQ(Slot(0).request.sampleFormat, 32);
    std::vector<float> mono(1500, 0.25f);
    AUDHOST_InputCallback1(&g_app, mono.data(), static_cast<int32_t>(mono.size() * 4));
    const PlanarBufferSet& io = g_app.host.engineIo;
    for (int c = 4; c < 6; c++)
        for (int f = 0; f < 480; f++)
            io.channel[c][f] = 9.0f; // input 3 has no device: silenced every buffer
    for (int f = 0; f < 480; f++)
        io.channel[AUDHOST_CH_BUS + 8][f] = io.channel[AUDHOST_CH_BUS + 9][f] = 0.5f - f / 1000.0f;
    std::atomic_ref<int32_t>(g_engineOptions.msDelayA2).store(0);
    StereoDevice stereo;
    PlanarBufferSet& device = stereo.set;
    for (int i = 0; i < 3; i++)
        AUDHOST_Process(&g_app, &device);
    EXPECT_EQ(io.channel[0][100], 0.25f);
    EXPECT_EQ(io.channel[1][100], 0.25f); // right copied from left
    EXPECT_EQ(io.channel[4][100], 0.0f);
    EXPECT_EQ(io.channel[5][479], 0.0f);
    // A2's device thread reads back what the engine wrote into its FIFO (float32 stereo).
    std::vector<float> out(2 * 480, -1.0f);
    AUDHOST_OutputCallbackA2(&g_app, out.data(), static_cast<int32_t>(out.size() * 4));
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    EXPECT_FLOAT_EQ(out[2 * 300], 0.2f);
}

TEST_F(AudioHost, InputRingSettlesAtHalfThenGapsAreRepairedAtTheEngineBlock)
{
    StandardSetup();
    world.inputProbe.channels = 1;
    ASSERT_EQ(AUDHOST_Start(&g_app, 0), 0);
    ENGINE_Stop(&g_app.engine);
    AudioFifoConceal* fifo = Slot(0).fifo;
    const AudioFifoConcealState& st = fifo->state;
    const int32_t F = g_app.host.engineFrames, L = fifo->ring->length;
    ASSERT_LT(F, st.saveFrames); // an engine block shorter than the concealment block
    const PlanarBufferSet& io = g_app.host.engineIo;
    StereoDevice stereo;
    // More than a block is there, but not half the ring: the first read waits, one block of
    // silence.
    std::vector<float> mono(static_cast<size_t>(F + F / 4), 0.25f);
    ASSERT_LT(F + F / 4, L / 2);
    AUDHOST_InputCallback1(&g_app, mono.data(), static_cast<int32_t>(mono.size() * 4));
    io.channel[0][100] = 9.0f;
    AUDHOST_Process(&g_app, &stereo.set);
    EXPECT_EQ(io.channel[0][100], 0.0f);
    EXPECT_EQ(AFIFO_UnderrunCount(fifo->ring), 1);
    EXPECT_EQ(st.gapCount, 1);
    EXPECT_EQ(st.zeroBlocks, 1);
    // Half the ring and more: read from then on, until it runs dry; that gap repeats the last
    // block instead of a block of silence.
    std::vector<float> more(static_cast<size_t>(L / 2), 0.25f);
    AUDHOST_InputCallback1(&g_app, more.data(), static_cast<int32_t>(more.size() * 4));
    AUDHOST_Process(&g_app, &stereo.set);
    EXPECT_EQ(io.channel[0][100], 0.25f);
    for (int i = 0; i < 100 && st.gapCount == 1; i++)
        AUDHOST_Process(&g_app, &stereo.set);
    EXPECT_EQ(st.gapCount, 2);
    EXPECT_EQ(io.channel[0][100], 0.25f);
    EXPECT_EQ(st.zeroBlocks, 1);
}

} // namespace
