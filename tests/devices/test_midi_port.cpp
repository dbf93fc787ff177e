// The MIDI device list and input port against a stand-in device whose own thread calls the
// input procedure with scripted messages: running-status assembly, arrival order, a burst
// that overflows the queue, binding and the no-op table, the engine host's reopen and close,
// and no allocation on the callback. The system's own MIDI path runs its "no device" branch.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "common/alloc_count.h"
#include "app/app_context.h"
#include "devices/host/audio_host.h"
#include "devices/host/host_sys.h"
#include "devices/midi/midi_dev.h"


namespace {

// The stand-in: two inputs and an output; the open device's thread plays a script.
struct FakeMidi {
    // The arguments are the device handle, the message, the instance value given at open, and two
    // parameters; the script fills only the first parameter.
    typedef void (*Proc)(void*, uint32_t, uintptr_t, uintptr_t, uintptr_t);
    Proc proc = nullptr;
    uintptr_t instance = 0;
    std::vector<std::pair<uint32_t, uint32_t>> script;  // message, param1
    std::thread device;
    std::atomic<bool> played{false};
    // A value other than zero makes the next open or start fail with that code.
    uint32_t openResult = 0, startResult = 0;
    int opens = 0, closes = 0, resets = 0;
    // Once this returns, the whole script has been delivered. It can be called again at no cost,
    // since a joined thread is no longer joinable.
    void Join()
    {
        if (device.joinable())
            device.join();
    }
};
FakeMidi g_fake;

uint32_t InCount() { return 2; }
uint32_t OutCount() { return 1; }
int32_t Caps(const char16_t* name, MidiDeviceEntry* e)
{
    // Narrowing to char works because the names are plain ASCII. The terminator is not copied, so
    // the entry has to arrive zeroed.
    for (int i = 0; name[i]; i++)
        e->name[i] = e->altName[i] = name[i], e->nameA[i] = e->altNameA[i] = (char)name[i];
    return 1;
}
// System ids start at 0, while positions in the device list start at 1: "Pads In" is id 1 but
// position 2.
int32_t InCaps(uint32_t id, MidiDeviceEntry* e) { return Caps(id == 0 ? u"Keys In" : u"Pads In", e); }
int32_t OutCaps(uint32_t, MidiDeviceEntry* e) { return Caps(u"Synth Out", e); }
uint32_t InOpen(void** h, uint32_t, FakeMidi::Proc proc, uintptr_t instance)
{
    // A refused open returns before the procedure, the handle and the counter are touched, so
    // opens counts successful opens only.
    if (g_fake.openResult)
        return g_fake.openResult;
    g_fake.proc = proc;
    g_fake.instance = instance;
    g_fake.opens++;
    *h = &g_fake;
    return 0;
}
uint32_t InStart(void*)
{
    if (g_fake.startResult)
        return g_fake.startResult;
    // Assigning to a std::thread that is still joinable ends the program, so the player of an
    // earlier start is joined first.
    g_fake.Join();
    g_fake.played = false;
    g_fake.device = std::thread([] {
        // Counting starts inside the new thread, which keeps the allocations made to create that
        // thread out of the result.
        TEST_CountAllocations(true);
        for (auto& m : g_fake.script)
            g_fake.proc(&g_fake, m.first, g_fake.instance, m.second, 0);
        TEST_CountAllocations(false);
        g_fake.played = true;
    });
    return 0;
}
uint32_t InReset(void*)
{
    // Waits for the script to finish, so no callback can arrive after the reset has returned.
    g_fake.Join();
    g_fake.resets++;
    return 0;
}
uint32_t InClose(void*)
{
    g_fake.closes++;
    return 0;
}
void ErrorText(uint32_t code, char* text, int32_t size) { std::snprintf(text, (size_t)size, "midi error %u", code); }
const MidiSys kFake = {InCount, OutCount, InCaps, OutCaps, InOpen, InStart, InReset, InClose, ErrorText};

std::vector<uint8_t> ReadAll(MidiPort* port)
{
    int32_t n = 0;
    // A null result means that nothing was queued and becomes an empty vector; the bytes are
    // copied so that tests can compare them after further calls on the port.
    const uint8_t* p = port->ops.read(port, &n);
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

// The status byte goes lowest: Short(0x90, 0x3C, 0x64) is 0x00643C90.
uint32_t Short(uint8_t a, uint8_t b = 0, uint8_t c = 0) { return a | (uint32_t)b << 8 | (uint32_t)c << 16; }

class MidiPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The thread and the atomic cannot be copied over, so the object is destroyed and built
        // again in place. This needs the old thread to be joined already, which TearDown does.
        g_fake.~FakeMidi();
        new (&g_fake) FakeMidi();
        // The table has to be in place before Init, which builds the device list from it.
        MIDIDEV_SetSys(&kFake);
        ASSERT_EQ(MIDIDEV_Init(nullptr), 1);
        ASSERT_EQ(MIDIDEV_CreatePort(&port), 1);
    }
    void TearDown() override
    {
        // The player thread delivers into the port, so it must have ended before the port is
        // destroyed.
        g_fake.Join();
        MIDIDEV_DestroyPort(&port);
        MIDIDEV_Exit();
        MIDIDEV_SetSys(nullptr);
        AUDHOST_ResetLinks();
    }
    // Plays the script through the device's thread and waits until it has been played.
    void Play()
    {
        // Position 1 is "Keys In". A failed assertion here leaves only this helper, and the
        // calling test carries on.
        ASSERT_EQ(MIDIDEV_BindPort(&port, 1), 1);
        ASSERT_EQ(port.ops.open(&port), 0);
        ASSERT_EQ(port.ops.start(&port), 0);
        g_fake.Join();
        ASSERT_TRUE(g_fake.played);
    }
    MidiPort port;
};

TEST_F(MidiPortTest, RunningStatusAndMessageLengthsFollowTheTable)
{
    // A message whose first byte is below 0x80 takes the last status in front: after 90 3C 64, the
    // pair 3C 00 comes out as 90 3C 00. The status also sets the length, so after C5 a lone 02
    // gives C5 02 with no third byte.
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> in;
        std::vector<uint8_t> out;
    } cases[] = {
        {"data first repeats the status", {{0x90, 0x3C, 0x64}, {0x3C, 0x00}}, {0x90, 0x3C, 0x64, 0x90, 0x3C, 0x00}},
        {"data before any status is dropped", {{0x3C, 0x40}, {0x80, 0x3C, 0x00}}, {0x80, 0x3C, 0x00}},
        {"a system message cancels it", {{0xB0, 0x07, 0x10}, {0xF8}, {0x07, 0x11}}, {0xB0, 0x07, 0x10, 0xF8}},
        {"three, two and one byte messages",
         {{0xF2, 0x01, 0x02}, {0xF1, 0x05}, {0xF3, 0x06}, {0xC0, 0x0A}, {0xD0, 0x30}, {0xE0, 0x00, 0x40}, {0xFE}},
         {0xF2, 0x01, 0x02, 0xF1, 0x05, 0xF3, 0x06, 0xC0, 0x0A, 0xD0, 0x30, 0xE0, 0x00, 0x40, 0xFE}},
        {"running status of a two-byte message", {{0xC5, 0x01}, {0x02}}, {0xC5, 0x01, 0xC5, 0x02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one port; without this, the case that starts with data would take over
        // the 0x90 left by the case before it.
        port.runningStatus = 0;
        for (const auto& m : c.in)
            MIDIDEV_AssembleShortMessage(&port, m[0], m.size() > 1 ? m[1] : 0, m.size() > 2 ? m[2] : 0);
        int32_t n = -1;
        const uint8_t* p = MIDIDEV_In_Read(&port, &n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(p, p + n), c.out);
        // The first read took everything, so the second finds the queue empty and sets the count
        // to 0.
        EXPECT_EQ(MIDIDEV_In_Read(&port, &n), nullptr);
        EXPECT_EQ(n, 0);
    }
}

TEST_F(MidiPortTest, DeviceThreadMessagesArriveInOrderWithTheirHighBitsCleared)
{
    // The second entry arrives as 0xFF00C03E. Its low byte 3E is data, so the running status 90
    // goes in front, C0 loses its high bit and becomes 40, and the top byte is ignored. The third
    // entry would be a valid note, so its absence shows that the message type decides.
    g_fake.script = {{MIDIDEV_MIM_DATA, Short(0x90, 0x3C, 0x64)},
                     {MIDIDEV_MIM_MOREDATA, Short(0x3E, 0xC0) | 0xFF000000u},  // top bits set by the device
                     {961, Short(0x80, 0x10, 0x10)},                           // MIM_OPEN: ignored
                     {MIDIDEV_MIM_DATA, Short(0xB1, 0x07, 0x7F)}};
    Play();
    EXPECT_EQ(ReadAll(&port), (std::vector<uint8_t>{0x90, 0x3C, 0x64, 0x90, 0x3E, 0x40, 0xB1, 0x07, 0x7F}));
    EXPECT_EQ(port.droppedCount.load(), 0);
    EXPECT_EQ(TEST_Allocations(), 0) << "the input procedure allocated";
}

TEST_F(MidiPortTest, BurstBeyondTheQueueKeepsOrderAndCountsWhatWasLost)
{
    const int sent = 3000;
    // Each message carries its own index: four bits in the status, seven in the first data byte,
    // the rest in the second. Message 2999 is B7 3B 01. With a full status in every message, a
    // lost one cannot change how the next is read.
    for (int i = 0; i < sent; i++)
        g_fake.script.push_back({MIDIDEV_MIM_DATA, Short(0xB0 | (i & 0x0F), (uint8_t)((i >> 4) & 0x7F), (uint8_t)(i >> 11))});
    Play();
    const std::vector<uint8_t> got = ReadAll(&port);
    // Messages are dropped whole; a part of one left in the queue would shift every byte after it.
    ASSERT_EQ(got.size() % 3, 0u);
    const int delivered = (int)got.size() / 3;
    EXPECT_GT(delivered, 0);
    // The counter counts messages, not bytes. Nothing reads until the script has ended, so each
    // message was either queued or counted as lost.
    EXPECT_EQ(delivered + port.droppedCount.load(), sent);
    EXPECT_GT(port.droppedCount.load(), 0);
    // What arrived is the first part of the burst, in order: nothing later overtook it.
    for (int i = 0; i < delivered; i++) {
        ASSERT_EQ(got[3 * i], 0xB0 | (i & 0x0F)) << i;
        ASSERT_EQ(got[3 * i + 1], (i >> 4) & 0x7F) << i;
        ASSERT_EQ(got[3 * i + 2], i >> 11) << i;
    }
    EXPECT_EQ(TEST_Allocations(), 0) << "the input procedure allocated";
    // The next start empties the queue and the counter.
    MIDIDEV_AssembleShortMessage(&port, 0x90, 1, 2);
    port.ops.stop(&port);
    // With an empty script the restart delivers nothing new, so the message assembled above would
    // show up if start left the queue alone.
    g_fake.script.clear();
    ASSERT_EQ(port.ops.start(&port), 0);
    EXPECT_EQ(port.droppedCount.load(), 0);
    EXPECT_TRUE(ReadAll(&port).empty());
}

TEST_F(MidiPortTest, PositionsBindByKindAndUnboundPortsAnswerNothing)
{
    // Two inputs and one output share the list, but positions count within a kind, so position 1
    // exists for both.
    ASSERT_EQ(MIDIDEV_Count(), 3);
    ASSERT_NE(MIDIDEV_FindDevice(1, MIDIDEV_KIND_INPUT), nullptr);
    EXPECT_EQ(std::u16string(MIDIDEV_FindDevice(1, MIDIDEV_KIND_INPUT)->name), u"Keys In");
    EXPECT_EQ(std::u16string(MIDIDEV_FindDevice(2, MIDIDEV_KIND_INPUT)->name), u"Pads In");
    EXPECT_EQ(std::u16string(MIDIDEV_FindDevice(1, MIDIDEV_KIND_OUTPUT)->name), u"Synth Out");
    EXPECT_EQ(MIDIDEV_FindDevice(0, MIDIDEV_KIND_INPUT), nullptr);
    EXPECT_EQ(MIDIDEV_FindDevice(3, MIDIDEV_KIND_INPUT), nullptr);
    // These positions lie just outside the inputs' range of 1 to 2. The port still gets a full
    // table whose open and start report success, so callers need no null check, and the fake sees
    // no open.
    for (int position : {0, 3}) {
        EXPECT_EQ(MIDIDEV_BindPort(&port, position), 0);
        EXPECT_EQ(port.ops.open(&port), 0);
        EXPECT_EQ(port.ops.start(&port), 0);
        // Starts at 5 to show that the read writes 0 itself.
        int32_t n = 5;
        EXPECT_EQ(port.ops.read(&port, &n), nullptr);
        EXPECT_EQ(n, 0);
        port.ops.stop(&port);
        port.ops.close(&port);
    }
    EXPECT_EQ(g_fake.opens, 0);
    ASSERT_EQ(MIDIDEV_BindPort(&port, 2), 1);
    // The list position is one higher than the system's device id.
    EXPECT_EQ(port.device.deviceId, 1u);
    EXPECT_EQ(port.ops.sendBytes, nullptr);
    EXPECT_EQ(port.ops.sendShort, nullptr);
}

TEST_F(MidiPortTest, FailingCallsLeaveTheSystemsText)
{
    ASSERT_EQ(MIDIDEV_BindPort(&port, 1), 1);
    EXPECT_EQ(port.ops.start(&port), -1);  // not open
    // The number only has to come back in the text, which the fake's ErrorText builds from the
    // code.
    g_fake.openResult = 4;
    EXPECT_EQ(port.ops.open(&port), -1);
    EXPECT_STREQ(port.lastError, "midi error 4");
    EXPECT_EQ(port.opened, 0);
    g_fake.openResult = 0;
    ASSERT_EQ(port.ops.open(&port), 0);
    // Opening again succeeds without asking the system, so the count of opens stays at 1.
    EXPECT_EQ(port.ops.open(&port), 0);  // already open
    EXPECT_EQ(g_fake.opens, 1);
    g_fake.startResult = 7;
    EXPECT_EQ(port.ops.start(&port), -1);
    EXPECT_STREQ(port.lastError, "midi error 7");
    EXPECT_EQ(port.started, 0);
    // The failed start left the port open, so the close still has to reach the device.
    port.ops.close(&port);
    EXPECT_EQ(g_fake.closes, 1);
}

TEST_F(MidiPortTest, EngineHostReopensAndClosesThePortByName)
{
    static AppContext app;
    std::memset(static_cast<void*>(&app), 0, sizeof app);
    // The host reaches the port only through these links, so they are installed before its first
    // call.
    MIDIDEV_InstallHostLinks(&port);
    const char16_t name[] = u"Pads In";
    std::memcpy(app.shell.midiInName, name, sizeof name);
    // The list is rebuilt with inputs only, and the index looked up next refers to this new list.
    AUDHOST_Links()->midiBuildList(1);
    EXPECT_EQ(MIDIDEV_Count(), 2);  // inputs only
    app.shell.midiInIndex = AUDHOST_FindMidiInByName(app.shell.midiInName);
    EXPECT_EQ(app.shell.midiInIndex, 2);
    g_fake.script = {{MIDIDEV_MIM_DATA, Short(0x99, 0x24, 0x7F)}};
    // The reopen binds, opens and starts the port in one call; the test itself never binds it.
    ASSERT_EQ(AUDHOST_ReopenMidiIn(&app), 0);
    EXPECT_EQ(port.opened, 1);
    EXPECT_EQ(port.started, 1);
    // The script runs on its own thread, so without this wait the read could come before the
    // message.
    g_fake.Join();
    EXPECT_EQ(ReadAll(&port), (std::vector<uint8_t>{0x99, 0x24, 0x7F}));
    EXPECT_EQ(AUDHOST_CloseMidiIn(&app), 0);
    EXPECT_EQ(port.opened, 0);
    EXPECT_EQ(port.started, 0);
    EXPECT_EQ(g_fake.resets, 1);
    EXPECT_EQ(g_fake.closes, 1);
    // A name that is not there leaves the port unbound and the reopen refused.
    app.shell.midiInIndex = AUDHOST_FindMidiInByName(u"Gone");
    EXPECT_EQ(AUDHOST_ReopenMidiIn(&app), -1);
    EXPECT_EQ(g_fake.opens, 1);
}

TEST(MidiSystem, WithoutDevicesTheListIsEmptyAndThePortStaysUnbound)
{
    // A null table selects the system's own MIDI calls, so the counts expected here hold on a
    // machine without MIDI devices.
    MIDIDEV_SetSys(nullptr);
    ASSERT_EQ(MIDIDEV_Init(nullptr), 1);
    MidiPort port;
    ASSERT_EQ(MIDIDEV_CreatePort(&port), 1);
    EXPECT_EQ(MIDIDEV_Count(), 0);
    EXPECT_EQ(MIDIDEV_BindPort(&port, 1), 0);
    EXPECT_EQ(port.ops.open(&port), 0);
    // The system refuses an open of a device that is not there, with its text.
    port.device.deviceId = 0;
    // Called directly because the unbound port's own open does nothing and returns 0; this is what
    // reaches the system and its error text.
    EXPECT_EQ(MIDIDEV_In_Open(&port), -1);
    EXPECT_NE(port.lastError[0], 0);
    MIDIDEV_DestroyPort(&port);
    MIDIDEV_Exit();
}

}  // namespace
