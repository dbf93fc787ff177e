// The device lists on the test bed's PulseAudio null sinks, as Wine shows them through MME
// and WASAPI: names, order, the MME/WDM twins, the Ostra hiding from registry fixtures, and
// the lists of a fresh process after a sink was added and removed.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/win32/host_shell.h"
#include "devices/device_list.h"

namespace {

// Checks the device lists that AUDDEV_Init and AUDDEV_BuildLists produce against a fixed set of
// sinks that must exist before the tests run. The fixture's tests read the lists inside this
// process: Outputs and Inputs gather pointers to the entries, Find picks one by type and name, and
// ExpectSorted checks the order. The hotplug test instead starts a helper program through Run for
// each look at the lists and parses its tab-separated text into Entry values. The lists are shared
// process state, so a test that changes options or registry keys must build them again before it
// looks.
std::u16string U16(const char* s)
{
    // Widens byte by byte, which is right for ASCII names. The cast through unsigned char keeps a
    // byte such as 0xE9 at U+00E9, where a signed char would extend to 0xFFE9.
    std::u16string r;
    for (; *s; ++s)
        r += (char16_t)(unsigned char)*s;
    return r;
}

// One line of the helper program's output, reduced to the three fields the hotplug test compares.
// The ordering exists so that entries can go into a std::set.
struct Entry {
    std::string direction, type, name;
    bool operator<(const Entry& o) const
    {
        return std::tie(direction, type, name) < std::tie(o.direction, o.type, o.name);
    }
    // Equality follows from the ordering, so both operators look at the same fields.
    bool operator==(const Entry& o) const { return !(*this < o) && !(o < *this); }
};

std::vector<const AudioDeviceDesc*> Outputs()
{
    std::vector<const AudioDeviceDesc*> v;
    for (int32_t i = 0; i < AUDDEV_OutputCount(); ++i)
        v.push_back(AUDDEV_Output(i));
    return v;
}

std::vector<const AudioDeviceDesc*> Inputs()
{
    std::vector<const AudioDeviceDesc*> v;
    for (int32_t i = 0; i < AUDDEV_InputCount(); ++i)
        v.push_back(AUDDEV_Input(i));
    return v;
}

// Needs an exact match of both type and wide name, since a sink appears once as WDM and once as
// MME under the same name. Returns the list's own entry, which the caller must not free, or null
// when there is none.
const AudioDeviceDesc* Find(const std::vector<const AudioDeviceDesc*>& list, int32_t type, const char* name)
{
    std::u16string n = U16(name);
    for (auto* d : list)
        if (d->type == type && n == d->wideName)
            return d;
    return nullptr;
}

void ExpectSorted(const std::vector<const AudioDeviceDesc*>& list)
{
    // The comparison must return 0 for each neighbouring pair taken in list order. Starting at 1
    // lets an empty or one-entry list pass.
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_EQ(AUDDEV_CompareDevices(nullptr, list[i - 1], list[i]), 0) << "entry " << i << " " << list[i]->name;
    // Once an MME entry has been seen, a later entry of another type breaks the grouping, even if
    // the pairwise comparison accepted it.
    bool seenMme = false;
    for (auto* d : list) {
        if (d->type == AUDDEV_TYPE_MME)
            seenMme = true;
        else
            EXPECT_FALSE(seenMme) << "a WDM entry after an MME entry: " << d->name;
    }
}

// Runs a program of ours and returns its output.
std::string Run(std::wstring commandLine, DWORD* exitCode = nullptr)
{
    // TRUE makes both pipe handles inheritable; the child needs the write end as its standard
    // output.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0))
        return {};
    // The child must not inherit the read end, which belongs to this process alone.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    // Errors go to the test's own stream, so they cannot mix with the text that is parsed.
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into its command line, so it gets a mutable, zero-terminated copy.
    std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
    cmd.push_back(0);
    BOOL ok = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // This process must drop its write end before reading. While it stayed open, ReadFile would
    // keep waiting after the child had exited instead of reporting the end of the pipe.
    CloseHandle(writeEnd);
    std::string out;
    if (ok) {
        char buffer[4096];
        DWORD got = 0;
        // The pipe is drained before the wait for the process: a child with more output than the
        // pipe holds would block on its write and never exit.
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got)
            out.append(buffer, got);
        if (pi.hProcess)
            WaitForSingleObject(pi.hProcess, 60000);
        DWORD code = 1;
        GetExitCodeProcess(pi.hProcess, &code);
        if (exitCode)
            *exitCode = code;
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(readEnd);
    return out;
}

// Polls about every 200 ms. The deadline is checked only between calls, so a slow condition can
// overrun it, and the last call after the loop gives the condition one more chance; with 0 seconds
// it is still tested once.
template <class F>
bool WaitFor(F condition, int seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return condition();
}

// A shell command of the test bed (pactl talks to its PulseAudio server); its exit code, or
// -1 when it never ends.
int Shell(const std::string& command)
{
    TestScript job;
    int code = -1;
    // A script that could not be started gives -1 as well, so callers need only compare with 0.
    if (!TEST_StartScript("shell", command, &job) || !TEST_WaitScript(job, 60000, &code))
        return -1;
    return code;
}

// Finds the helper program relative to the running test binary, so the current directory does not
// matter but the layout of the build tree does.
std::wstring DevlistPath()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring p = self;
    p = p.substr(0, p.find_last_of(L"\\/"));  // .../build/win64/tests
    p = p.substr(0, p.find_last_of(L"\\/"));  // .../build/win64
    return p + L"\\tools\\devlist\\devlist.exe";
}

// The lists as a fresh process of ours builds them.
std::vector<Entry> ListsOfNewProcess()
{
    // The quotes keep a path with spaces together as one argument. A run that fails to start gives
    // empty text and so an empty list.
    std::string out = Run(L"\"" + DevlistPath() + L"\"");
    std::vector<Entry> v;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        // The last line may lack a newline; it then runs to the end of the text.
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Splits at each tab and keeps empty fields, so positions stay fixed: "out", "WDM", "x",
        // "y", "Speakers1" gives {out, WDM, Speakers1}.
        std::vector<std::string> f;
        size_t a = 0;
        while (true) {
            size_t t = line.find('\t', a);
            f.push_back(line.substr(a, t == std::string::npos ? std::string::npos : t - a));
            if (t == std::string::npos)
                break;
            a = t + 1;
        }
        // Field 4 is read below, so a line with fewer than five fields is skipped.
        if (f.size() >= 5)
            v.push_back({f[0], f[1], f[4]});
    }
    return v;
}

bool Contains(const std::vector<Entry>& v, const Entry& e)
{
    for (auto& x : v)
        if (x == e)
            return true;
    return false;
}

// Each test starts from lists built with the application's options and releases them at the end,
// whatever options it set in between.
class DeviceListsLive : public ::testing::Test {
protected:
    void SetUp() override { AUDDEV_Init(nullptr, AUDDEV_OPT_APPLICATION); }
    void TearDown() override { AUDDEV_Exit(); }
};

// These must equal the device descriptions of the test bed's sinks; a missing one fails the first
// test.
const char* kSinks[] = {"Speakers1", "Speakers2", "Speakers3", "Speakers8", "LineIn1", "LineIn2"};

TEST_F(DeviceListsLive, SinksAndMonitorsAreListedSortedWithTheirTwins)
{
    auto outs = Outputs();
    auto ins = Inputs();
    for (const char* sink : kSinks) {
        std::string monitor = std::string("Monitor of ") + sink;
        const AudioDeviceDesc* wdmOut = Find(outs, AUDDEV_TYPE_WDM, sink);
        const AudioDeviceDesc* mmeOut = Find(outs, AUDDEV_TYPE_MME, sink);
        const AudioDeviceDesc* wdmIn = Find(ins, AUDDEV_TYPE_WDM, monitor.c_str());
        const AudioDeviceDesc* mmeIn = Find(ins, AUDDEV_TYPE_MME, monitor.c_str());
        // Stops here if one of the four is missing, because the lines below dereference them.
        ASSERT_TRUE(wdmOut && mmeOut && wdmIn && mmeIn) << sink;
        // Compares pointers: the twin must be the very entry in the WDM list, not merely one with
        // the same name.
        EXPECT_EQ(AUDDEV_FindWdmOutput(mmeOut), wdmOut);
        EXPECT_EQ(AUDDEV_FindWdmInput(mmeIn), wdmIn);
        EXPECT_STREQ(wdmOut->name, sink);
        EXPECT_EQ(wdmOut->channels, 2);
        EXPECT_GE(wdmOut->id, 0);
        EXPECT_GE(mmeOut->id, 0);
        EXPECT_EQ(std::u16string(wdmOut->longWideName), U16(sink));  // Wine: adapter name = name
        EXPECT_EQ(wdmOut->hardwareId[0], 0);                          // no kernel-streaming interfaces
        EXPECT_EQ(mmeOut->hardwareId[0], 0);                          // Wine's keys lack the interface name
    }
    for (auto* d : outs)
        EXPECT_NE(std::string(d->name), "Windows Wave Mapper");
    for (auto* d : ins)
        EXPECT_NE(std::string(d->name), "Windows Wave Mapper");
    // MME's capability structures hold 32 characters including the terminator, so longer names
    // arrive cut to 31.
    for (auto* d : outs)
        EXPECT_LE(std::char_traits<char16_t>::length(d->wideName), d->type == AUDDEV_TYPE_MME ? 31u : 255u);
    ExpectSorted(outs);
    ExpectSorted(ins);
    EXPECT_EQ(AUDDEV_KsInterfaceCount(), 0);
    EXPECT_EQ(AUDDEV_GetPlatform()->wasapiAvailable, 1);
    EXPECT_STREQ(AUDDEV_GetPlatform()->mmcssTaskName, "Pro Audio");
}

TEST_F(DeviceListsLive, RebuildGivesTheSameLists)
{
    // Holds copies rather than pointers, so the comparison does not depend on entries taken before
    // the rebuild.
    std::vector<AudioDeviceDesc> before;
    for (auto* d : Outputs())
        before.push_back(*d);
    for (auto* d : Inputs())
        before.push_back(*d);
    // Builds twice in a row; lists that grew with each build would fail the size check.
    AUDDEV_BuildLists();
    AUDDEV_BuildLists();
    std::vector<AudioDeviceDesc> after;
    for (auto* d : Outputs())
        after.push_back(*d);
    for (auto* d : Inputs())
        after.push_back(*d);
    ASSERT_EQ(before.size(), after.size());
    // Compares whole structures, so bytes behind a name's terminator must repeat too.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(std::memcmp(&before[i], &after[i], sizeof(AudioDeviceDesc)), 0) << before[i].name;
}

TEST_F(DeviceListsLive, WaveMapperIsListedWithoutItsOption)
{
    AUDDEV_Init(nullptr, AUDDEV_OPT_APPLICATION & ~AUDDEV_OPT_NO_WAVE_MAPPER);
    const AudioDeviceDesc* mapper = Find(Outputs(), AUDDEV_TYPE_MME, "Windows Wave Mapper");
    ASSERT_NE(mapper, nullptr);
    // -1 is the id Windows gives the wave mapper; real devices count from 0.
    EXPECT_EQ(mapper->id, -1);
    ASSERT_NE(Find(Inputs(), AUDDEV_TYPE_MME, "Windows Wave Mapper"), nullptr);
    ExpectSorted(Outputs());
    // Only MME asked for: no WDM entries at all.
    AUDDEV_Init(nullptr, AUDDEV_OPT_MME | AUDDEV_OPT_NO_WAVE_MAPPER);
    for (auto* d : Outputs())
        EXPECT_EQ(d->type, AUDDEV_TYPE_MME);
    // Makes sure the loop above did not pass merely because the list was empty.
    ASSERT_NE(Find(Outputs(), AUDDEV_TYPE_MME, "Speakers1"), nullptr);
    // First back-end only: WASAPI lists, so MME is not asked.
    AUDDEV_Init(nullptr, AUDDEV_OPT_APPLICATION | AUDDEV_OPT_FIRST_BACKEND_ONLY);
    for (auto* d : Outputs())
        EXPECT_EQ(d->type, AUDDEV_TYPE_WDM);
    for (auto* d : Inputs())
        EXPECT_EQ(d->type, AUDDEV_TYPE_WDM);
}

// Registry fixtures of endpoints as Windows describes them, with the interface name and the
// hardware id property that Wine does not write.
struct Fixture {
    // Kept without the Properties part, so that the destructor removes the whole endpoint key and
    // later tests see none of it.
    std::wstring key;
    Fixture(const wchar_t* guid, const wchar_t* desc, const wchar_t* iface, const wchar_t* id)
    {
        key = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render\\") + guid;
        HKEY h = nullptr;
        // An EXPECT, since gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (key + L"\\Properties").c_str(), 0, nullptr, 0,
                                  KEY_WRITE, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        // The registry wants the size in bytes with the terminator: "Speakers2" has 9 characters,
        // so (9 + 1) * 2 = 20.
        auto set = [&](const wchar_t* name, const wchar_t* text) {
            RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                           (DWORD)((wcslen(text) + 1) * sizeof(wchar_t)));
        };
        set(L"{a45c254e-df1c-4efd-8020-67d146a850e0},2", desc);
        set(L"{b3f8fa53-0004-438e-9003-51a46e139bfc},6", iface);
        set(L"{83da6326-97a6-4088-9453-a1923f573b29},3", id);
        RegCloseKey(h);
    }
    ~Fixture() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str()); }
};

TEST_F(DeviceListsLive, OstraMmeDeviceIsHiddenThroughTheEndpointRegistry)
{
    Fixture ostra(L"{5d0e0001-0000-4000-8000-000000000001}", L"Speakers2", L"Corvane Ostra Virtual Audio",
                  L"{1}.ROOT\\MEDIA\\0000:corvanesxostra");  // case does not matter
    Fixture other(L"{5d0e0001-0000-4000-8000-000000000002}", L"Speakers3", L"Null Output Adapter",
                  L"{1}.ROOT\\MEDIA\\0001:SomeMaker:NullOut3");
    // SetUp built the lists before these keys existed, so they must be built again to take effect.
    AUDDEV_BuildLists();
    auto outs = Outputs();
    EXPECT_EQ(Find(outs, AUDDEV_TYPE_MME, "Speakers2"), nullptr);
    // Its WASAPI endpoint is only recognised through a kernel-streaming interface, which
    // Wine has none of, so it stays.
    EXPECT_NE(Find(outs, AUDDEV_TYPE_WDM, "Speakers2"), nullptr);
    const AudioDeviceDesc* s3 = Find(outs, AUDDEV_TYPE_MME, "Speakers3");
    ASSERT_NE(s3, nullptr);
    EXPECT_EQ(std::u16string(s3->longWideName), u"Null Output Adapter");
    EXPECT_STREQ(s3->longName, "Null Output Adapter");
    EXPECT_STREQ(s3->hardwareId, "NullOut3");  // the text after the last ':'
    // Speakers1 has no fixture: it must stay listed, with an empty hardware id.
    ASSERT_NE(Find(outs, AUDDEV_TYPE_MME, "Speakers1"), nullptr);
    EXPECT_EQ(Find(outs, AUDDEV_TYPE_MME, "Speakers1")->hardwareId[0], 0);
}

TEST(DeviceListsLiveProcess, AddedAndRemovedSinkShowsInTheNextLists)
{
    // Wine reads the PulseAudio devices once per process, so each state is listed by a fresh
    // process of ours.
    const std::vector<Entry> before = ListsOfNewProcess();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(Contains(before, {"out", "WDM", "Speakers1"}));
    // Left for the shell to expand; this program never sees the real path.
    const std::string dir = "$SDX_TESTBED_DIR";
    ASSERT_EQ(Shell("pactl load-module module-null-sink sink_name=sdxhot rate=48000 channels=2 "
                    "sink_properties=device.description=Hotplug1 > " + dir + "/hot.idx"),
              0);
    const std::vector<Entry> added = {{"out", "WDM", "Hotplug1"}, {"out", "MME", "Hotplug1"},
                                      {"in", "WDM", "Monitor of Hotplug1"}, {"in", "MME", "Monitor of Hotplug1"}};
    // Filled anew by each poll; the checks after the wait use the lists of the last one.
    std::vector<Entry> with;
    bool appeared = WaitFor([&] {
        with = ListsOfNewProcess();
        for (auto& e : added)
            if (!Contains(with, e))
                return false;
        return true;
    }, 30);
    // Not an ASSERT: leaving the test here would skip the unload below and leave the extra sink
    // behind for later runs.
    EXPECT_TRUE(appeared);
    std::vector<Entry> rest;
    for (auto& e : with)
        if (!Contains(added, e))
            rest.push_back(e);
    // Without the four new entries the lists must equal the earlier ones, so adding a sink
    // disturbs no other device. Sets ignore order, which is checked next.
    EXPECT_EQ(std::set<Entry>(rest.begin(), rest.end()), std::set<Entry>(before.begin(), before.end()));
    // The fresh lists are in order: per direction WDM before MME, names ascending.
    for (size_t i = 1; i < with.size(); ++i) {
        const Entry& a = with[i - 1];
        const Entry& b = with[i];
        if (a.direction != b.direction)
            continue;
        // Strictly less, so two equal names within one direction and type fail as well.
        if (a.type == b.type)
            EXPECT_LT(a.name, b.name);
        else
            EXPECT_TRUE(a.type == "WDM" && b.type == "MME") << a.name << " / " << b.name;
    }
    // pactl printed the new module's index when loading it; the file hands that index to this
    // separate shell.
    ASSERT_EQ(Shell("pactl unload-module $(cat " + dir + "/hot.idx)"), 0);
    std::vector<Entry> after;
    bool gone = WaitFor([&] {
        after = ListsOfNewProcess();
        return !Contains(after, added[0]) && !Contains(after, added[1]);
    }, 30);
    EXPECT_TRUE(gone);
    EXPECT_EQ(std::set<Entry>(after.begin(), after.end()), std::set<Entry>(before.begin(), before.end()));
}

}  // namespace
