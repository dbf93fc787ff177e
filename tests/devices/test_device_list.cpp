// The device lists under a scripted platform: the sort order, the unique names of
// kernel-streaming filters, the options word, the MME name completion, the hiding of the
// Ostra devices four ways, and the lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/device_list.h"
#include "fake_platform.h"
#include "ks_sim.h"

namespace {

// Checks the device lists against a fake platform and the simulated kernel-streaming driver. Most
// tests make a Rig, which installs both with one WASAPI, one kernel-streaming and one MME device
// per direction, change the script, and then call AUDDEV_Init with an options word. The script has
// to be complete before that call, as the results are read straight after it. Outputs and Inputs
// turn the lists into type and name pairs that compare in one step. The comparison and the naming
// function are also tested directly on bare entries, with no platform behind them.
AudioDeviceDesc Entry(int32_t type, const char16_t* name)
{
    AudioDeviceDesc e;
    // The zero fill also ends the name, since the loop copies no terminator. The name therefore
    // has to be shorter than wideName.
    std::memset(&e, 0, sizeof e);
    e.type = type;
    for (int i = 0; name[i]; ++i)
        e.wideName[i] = name[i];
    return e;
}

// Copies the names, so a result can still be compared after the lists have been rebuilt.
std::vector<std::pair<int32_t, std::u16string>> Outputs()
{
    std::vector<std::pair<int32_t, std::u16string>> v;
    for (int32_t i = 0; i < AUDDEV_OutputCount(); ++i)
        v.push_back({AUDDEV_Output(i)->type, AUDDEV_Output(i)->wideName});
    return v;
}

std::vector<std::pair<int32_t, std::u16string>> Inputs()
{
    std::vector<std::pair<int32_t, std::u16string>> v;
    for (int32_t i = 0; i < AUDDEV_InputCount(); ++i)
        v.push_back({AUDDEV_Input(i)->type, AUDDEV_Input(i)->wideName});
    return v;
}

// The expected value is a plain "sorts after", not a three-way result: equal entries give 0, and
// so does a before b. The type decides first, WASAPI before kernel streaming before MME, and the
// name counts only within one rank.
TEST(DeviceList, CompareTable)
{
    struct Case {
        int32_t typeA;
        const char16_t* a;
        int32_t typeB;
        const char16_t* b;
        int expected;  // 1: a after b
    } cases[] = {
        {AUDDEV_TYPE_WDM, u"B", AUDDEV_TYPE_KS, u"A", 0},
        {AUDDEV_TYPE_KS, u"A", AUDDEV_TYPE_WDM, u"B", 1},
        {AUDDEV_TYPE_KS, u"A", AUDDEV_TYPE_MME, u"A", 0},
        {AUDDEV_TYPE_MME, u"A", AUDDEV_TYPE_KS, u"Z", 1},
        {AUDDEV_TYPE_MME, u"a", AUDDEV_TYPE_MME, u"Z", 1},  // lower case after every upper case
        {AUDDEV_TYPE_MME, u"Z", AUDDEV_TYPE_MME, u"a", 0},
        {AUDDEV_TYPE_WDM, u"Ab", AUDDEV_TYPE_WDM, u"Abc", 0},  // shorter prefix first
        {AUDDEV_TYPE_WDM, u"Abc", AUDDEV_TYPE_WDM, u"Ab", 1},
        {AUDDEV_TYPE_WDM, u"Same", AUDDEV_TYPE_WDM, u"Same", 0},
        {AUDDEV_TYPE_KS_CAPTURE_IFACE, u"Z", AUDDEV_TYPE_WDM, u"A", 1},  // other types rank as WDM
        {0, u"A", AUDDEV_TYPE_KS, u"A", 0},
        {AUDDEV_TYPE_WDM, u"\u00e9", AUDDEV_TYPE_WDM, u"z", 1},  // by code unit
    };
    for (const Case& c : cases) {
        AudioDeviceDesc a = Entry(c.typeA, c.a), b = Entry(c.typeB, c.b);
        EXPECT_EQ(AUDDEV_CompareDevices(nullptr, &a, &b), c.expected)
            << c.typeA << " " << std::string(c.a, c.a + 1) << " vs " << c.typeB;
    }
}

// The plain name and the letters A to Z allow 27 entries, so the 28th call must fail. Each result
// joins the list, so that the next call sees it as taken.
TEST(DeviceList, UniqueKsNames)
{
    // Two entries of other types that hold names the function is about to give out; they must not
    // block them.
    std::vector<AudioDeviceDesc> list = {Entry(AUDDEV_TYPE_WDM, u"X [A]"), Entry(AUDDEV_TYPE_MME, u"X")};
    std::vector<std::u16string> got;
    for (int i = 0; i < 28; ++i) {
        // Set anew in every round because the function changes it in place.
        char16_t name[256] = u"X";
        int r = AUDDEV_MakeKsNameUnique(name, u"X", list.data(), (int32_t)list.size());
        if (i < 27) {
            ASSERT_EQ(r, 0) << i;
            list.push_back(Entry(AUDDEV_TYPE_KS, name));
            got.push_back(name);
        } else {
            EXPECT_EQ(r, -1);  // the 28th has no letter left
        }
    }
    EXPECT_EQ(got[0], u"X");      // other types do not count
    EXPECT_EQ(got[1], u"X [A]");
    EXPECT_EQ(got[2], u"X [B]");
    EXPECT_EQ(got[26], u"X [Z]");
    // A gap is reused.
    list[3] = Entry(AUDDEV_TYPE_KS, u"X [Q]");  // "X [A]" is gone
    char16_t name[256] = u"X";
    ASSERT_EQ(AUDDEV_MakeKsNameUnique(name, u"X", list.data(), (int32_t)list.size()), 0);
    EXPECT_EQ(std::u16string(name), u"X [A]");
}

// A KS filter with one render and one capture pin, each taking 48 kHz stereo 16 bits.
void AddKsFilter(KsSim& sim, FakePlatform& fake, const char16_t* path, const char16_t* name, const char* hwid)
{
    // One path is listed both as a render and as a capture interface, and the data flow of each
    // pin tells the directions apart. The rate is set before the copy so that both pins get it.
    SimFilter& f = sim.AddFilter(path);
    SimPin render, capture;
    render.ranges[0].minRate = render.ranges[0].maxRate = 48000;
    capture = render;
    capture.dataFlow = KSV_DATAFLOW_OUT;
    f.pins = {render, capture};
    fake.ksRender.push_back(FakePlatform::Interface(path, name, u"", hwid));
    fake.ksCapture.push_back(FakePlatform::Interface(path, name, u"", hwid));
}

// Made anew in each test, or each table row, so no script leaks into the next. sim is declared
// last and so destroyed first, which stops its clock and takes its table out of use.
struct Rig {
    FakePlatform fake;
    KsSim sim;
    Rig()
    {
        fake.Install();
        sim.Install();
        fake.endpointsOut = {{u"Speakers W", u"Adapter W"}};
        fake.endpointsIn = {{u"Mic W", u"Adapter W"}};
        fake.mmeOut = {{u"Speakers M"}};
        fake.mmeIn = {{u"Mic M"}};
        AddKsFilter(sim, fake, u"\\\\?\\ks#render", u"Speakers K", "HW\\KS1");
    }
};

// Rows that differ only in what the platform offers show the fallback: with first-backend-only the
// list holds WASAPI, else kernel streaming, else MME. The no-KS-with-WASAPI option drops kernel
// streaming only where WASAPI is there: W and M with it, K and M without it.
TEST(DeviceList, OptionBitsTable)
{
    const int W = AUDDEV_TYPE_WDM, K = AUDDEV_TYPE_KS, M = AUDDEV_TYPE_MME;
    struct Case {
        uint32_t options;
        bool wasapi, ksuser;
        std::vector<int32_t> outTypes;  // in list order
        bool mapper;
    } cases[] = {
        {AUDDEV_OPT_APPLICATION, true, true, {W, K, M}, false},
        {AUDDEV_OPT_MME | AUDDEV_OPT_WASAPI | AUDDEV_OPT_KS, true, true, {W, K, M, M}, true},
        {AUDDEV_OPT_MME | AUDDEV_OPT_NO_WAVE_MAPPER, true, true, {M}, false},
        {AUDDEV_OPT_WASAPI | AUDDEV_OPT_KS | AUDDEV_OPT_NO_WAVE_MAPPER, true, true, {W, K}, false},
        {AUDDEV_OPT_APPLICATION | AUDDEV_OPT_FIRST_BACKEND_ONLY, true, true, {W}, false},
        {AUDDEV_OPT_APPLICATION | AUDDEV_OPT_FIRST_BACKEND_ONLY, false, true, {K}, false},
        {AUDDEV_OPT_APPLICATION | AUDDEV_OPT_FIRST_BACKEND_ONLY, false, false, {M}, false},
        {AUDDEV_OPT_APPLICATION | AUDDEV_OPT_NO_KS_WITH_WASAPI, true, true, {W, M}, false},
        {AUDDEV_OPT_APPLICATION | AUDDEV_OPT_NO_KS_WITH_WASAPI, false, true, {K, M}, false},
        {AUDDEV_OPT_APPLICATION, false, true, {K, M}, false},  // no CreateEventExA: no WASAPI
        {AUDDEV_OPT_APPLICATION, true, false, {W, M}, false},  // no KsCreatePin: no KS
        // WASAPI asked but first-only with nothing listed by it: goes on to KS.
        {AUDDEV_OPT_KS | AUDDEV_OPT_MME | AUDDEV_OPT_FIRST_BACKEND_ONLY | AUDDEV_OPT_NO_WAVE_MAPPER, true, true, {K}, false},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.fake.wasapi = c.wasapi;
        // The rig has already installed the table with KsCreatePin, so this second call must come
        // before AUDDEV_Init to take it away.
        rig.sim.Install(c.ksuser);
        AUDDEV_Init(nullptr, c.options);
        auto outs = Outputs();
        std::vector<int32_t> types;
        bool mapper = false;
        for (auto& [t, n] : outs) {
            types.push_back(t);
            // The mapper has the MME type like any other MME entry and can be told only by its
            // name. It is the second M in the row W, K, M, M.
            mapper = mapper || n == u"Windows Wave Mapper";
        }
        EXPECT_EQ(types, c.outTypes) << std::hex << c.options << " wasapi " << c.wasapi << " ks " << c.ksuser;
        EXPECT_EQ(mapper, c.mapper) << std::hex << c.options;
        // Availability follows the platform and not the options: the row that asks for MME alone
        // still expects 1.
        EXPECT_EQ(AUDDEV_GetPlatform()->ksAvailable, c.ksuser ? 1 : 0);
    }
}

TEST(DeviceList, SortedListsAndLookups)
{
    Rig rig;
    // "Speakers W" appears on purpose both here and among the endpoints, to give the twin lookup
    // below a pair.
    rig.fake.mmeOut = {{u"b-device"}, {u"Speakers W"}, {u"A long name that MME cuts at thirty-one characters"}};
    rig.fake.endpointsOut.push_back({u"Alpha", u"Adapter A"});
    AUDDEV_Init(nullptr, AUDDEV_OPT_APPLICATION);
    auto outs = Outputs();
    // The long name is expected cut to 31 characters. "b-device" comes last because lower case
    // sorts after upper case.
    std::vector<std::pair<int32_t, std::u16string>> expected = {
        {AUDDEV_TYPE_WDM, u"Alpha"},
        {AUDDEV_TYPE_WDM, u"Speakers W"},
        {AUDDEV_TYPE_KS, u"Speakers K"},
        {AUDDEV_TYPE_MME, u"A long name that MME cuts at th"},
        {AUDDEV_TYPE_MME, u"Speakers W"},
        {AUDDEV_TYPE_MME, u"b-device"},
    };
    EXPECT_EQ(outs, expected);
    const AudioDeviceDesc* alpha = AUDDEV_Output(0);
    // Alpha was added second but sorts first, so its id of 1 is clearly not its place in the list.
    EXPECT_EQ(alpha->id, 1);  // index among the endpoints of its direction
    EXPECT_EQ(alpha->channels, 2);
    EXPECT_STREQ(alpha->longName, "Adapter A");
    const AudioDeviceDesc* ks = AUDDEV_Output(2);
    EXPECT_EQ(ks->id, 0);
    EXPECT_EQ(ks->channels, 0);
    // For a kernel-streaming entry the long name carries the path of the filter.
    EXPECT_EQ(std::u16string(ks->longWideName), u"\\\\?\\ks#render");
    EXPECT_STREQ(ks->hardwareId, "HW\\KS1");
    // The WASAPI twin of an MME device.
    EXPECT_EQ(AUDDEV_FindWdmOutput(AUDDEV_Output(4)), AUDDEV_Output(1));
    // Index 4 is the MME "Speakers W" and pairs with index 1, while "b-device" at index 5 has no
    // namesake. The input lookup stays within inputs, where the only endpoint is "Mic W".
    EXPECT_EQ(AUDDEV_FindWdmOutput(AUDDEV_Output(5)), nullptr);
    EXPECT_EQ(AUDDEV_FindWdmInput(AUDDEV_Output(4)), nullptr);
    // The kernel-streaming interface list, by name and by hardware id.
    EXPECT_EQ(AUDDEV_KsInterfaceCount(), 2);
    // The filter counts as two interfaces, one per direction, and the second argument picks
    // between them. Names must match in case, as the lower-case search shows, whereas the hardware
    // id is found in either case.
    ASSERT_NE(AUDDEV_FindKsInterface(u"Speakers K", 0), nullptr);
    EXPECT_EQ(AUDDEV_FindKsInterface(u"Speakers K", 0)->type, 0);
    EXPECT_EQ(AUDDEV_FindKsInterface(u"Speakers K", 1)->type, AUDDEV_TYPE_KS_CAPTURE_IFACE);
    EXPECT_EQ(AUDDEV_FindKsInterface(u"speakers k", 0), nullptr);
    EXPECT_NE(AUDDEV_FindKsInterfaceByName("hw\\ks1"), nullptr);
    // Endpoints by index, and by hardware id.
    void* endpoint = nullptr;
    EXPECT_EQ(AUDDEV_EnumEndpoints(1, &endpoint, 0), 1);
    EXPECT_EQ(endpoint, &rig.fake.endpointsOut[1]);
    // endpoint still holds the pointer from the call before, so the null below proves that a
    // failed call clears it.
    EXPECT_EQ(AUDDEV_EnumEndpoints(7, &endpoint, 0), 0);
    EXPECT_EQ(endpoint, nullptr);
    // The id belongs to the interface "Speakers K", but the endpoints' adapters are called
    // "Adapter W" and "Adapter A", so the way from id to endpoint ends there.
    EXPECT_EQ(AUDDEV_FindEndpointByHardwareId("HW\\KS1", &endpoint), 0);  // no adapter of that name
    // A rebuild gives the same lists.
    AUDDEV_BuildLists();
    EXPECT_EQ(Outputs(), expected);
    // Every filter opened while the lists were built, twice by now, has been closed again.
    EXPECT_EQ(rig.sim.openHandles, 0);
}

TEST(DeviceList, KsFiltersOfOneNameAreMadeUnique)
{
    Rig rig;
    rig.fake.ksRender.clear();
    rig.fake.ksCapture.clear();
    for (int i = 0; i < 28; ++i) {
        // Gives 28 different paths for one name: a to z, then a2 and b2.
        std::u16string path = u"\\\\?\\ks#" + std::u16string(1, (char16_t)(u'a' + i % 26)) + (i >= 26 ? u"2" : u"");
        AddKsFilter(rig.sim, rig.fake, path.c_str(), u"Card", "HW\\CARD");
    }
    // A ninth usable pin of one direction: the filter is not listed at all.
    SimFilter& wide = rig.sim.AddFilter(u"\\\\?\\ks#nine");
    // Default pins are sinks that flow in, so all nine would qualify for output one by one; it is
    // their number that rules the filter out.
    wide.pins.assign(9, SimPin());
    rig.fake.ksRender.push_back(FakePlatform::Interface(u"\\\\?\\ks#nine", u"Nine", u"", "HW\\NINE"));
    // Pins that are not sinks or flow the wrong way do not qualify.
    SimFilter& none = rig.sim.AddFilter(u"\\\\?\\ks#none");
    // Each pin fails one condition only, the first its communication and the second its direction,
    // so neither check can cover for the other.
    none.pins.assign(2, SimPin());
    none.pins[0].communication = 2;
    none.pins[1].dataFlow = KSV_DATAFLOW_OUT;
    rig.fake.ksRender.push_back(FakePlatform::Interface(u"\\\\?\\ks#none", u"None", u"", "HW\\NONE"));
    AUDDEV_Init(nullptr, AUDDEV_OPT_KS);
    auto outs = Outputs();
    // 28 cards less the one that found no free letter; the two special filters add nothing.
    ASSERT_EQ(outs.size(), 27u);
    EXPECT_EQ(outs[0].second, u"Card");
    EXPECT_EQ(outs[1].second, u"Card [A]");
    EXPECT_EQ(outs[26].second, u"Card [Z]");
    // Names are counted per direction. If inputs and outputs shared the letters, there would be
    // too few for 27 of each.
    EXPECT_EQ(Inputs().size(), 27u);
    EXPECT_EQ(rig.sim.openHandles, 0);
}

// Ends in a backslash because Endpoint appends the direction, the GUID and the Properties key
// directly.
const std::u16string kMM = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\";
const std::u16string kClass = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96C-E325-11CE-BFC1-08002BE10318}";

// Writes the registry values of one endpoint. An empty interface name or id leaves the value out
// altogether, which is how the tests describe an endpoint that lacks it.
void Endpoint(FakePlatform& f, const std::u16string& dir, const std::u16string& guid, const std::u16string& desc,
              const std::u16string& iface, const std::u16string& id)
{
    std::u16string key = kMM + dir + u"\\" + guid + u"\\Properties";
    f.SetValue(key, u"{a45c254e-df1c-4efd-8020-67d146a850e0},2", desc);
    if (!iface.empty())
        f.SetValue(key, u"{b3f8fa53-0004-438e-9003-51a46e139bfc},6", iface);
    if (!id.empty())
        f.SetValue(key, u"{83da6326-97a6-4088-9453-a1923f573b29},3", id);
}

TEST(DeviceList, MmeNamesCompletedFromTheEndpointRegistry)
{
    Rig rig;
    // The first name is a cut-off form of "Speakers (Quillmoor Studio Audio Device)", the
    // description followed by the interface name in brackets. The match has to work on the
    // beginning alone.
    rig.fake.mmeOut = {{u"Speakers (Quillmoor Studio Aud"}, {u"Line 1"}, {u"Plain"}};
    Endpoint(rig.fake, u"Render", u"{1}", u"Speakers", u"", u"x:skipped");  // no interface name: skipped
    // Only the part after the colon is expected as the hardware id, "VEN_Q7Z1".
    Endpoint(rig.fake, u"Render", u"{2}", u"Speakers", u"Quillmoor Studio Audio Device", u"{1}.HDAUDIO\\FUNC_01:VEN_Q7Z1");
    Endpoint(rig.fake, u"Render", u"{3}", u"Line 1", u"Virtual Cable", u"");
    AUDDEV_Init(nullptr, AUDDEV_OPT_MME | AUDDEV_OPT_NO_WAVE_MAPPER);
    ASSERT_EQ(AUDDEV_OutputCount(), 3);
    const AudioDeviceDesc* line = AUDDEV_Output(0);
    const AudioDeviceDesc* plain = AUDDEV_Output(1);
    const AudioDeviceDesc* speakers = AUDDEV_Output(2);
    EXPECT_STREQ(speakers->longName, "Quillmoor Studio Audio Device");
    EXPECT_STREQ(speakers->hardwareId, "VEN_Q7Z1");
    EXPECT_STREQ(line->longName, "Virtual Cable");
    EXPECT_STREQ(line->hardwareId, "");
    // No registry entry fits this device; it stays in the list and just lacks a long name.
    EXPECT_STREQ(plain->longName, "");
}

TEST(DeviceList, OstraDevicesAreHiddenFourWays)
{
    Rig rig;
    // (a) MME through the endpoint registry; (c) WASAPI through the kernel-streaming interface of
    // its adapter; (d) a kernel-streaming filter through its interface's hardware id.
    rig.fake.mmeOut = {{u"Ostra Out"}, {u"Speakers M"}};
    // The ids in this test are spelled in different cases and must all be recognised.
    Endpoint(rig.fake, u"Render", u"{9}", u"Ostra Out", u"Corvane Ostra", u"ROOT\\MEDIA:corvanesxostra");
    rig.fake.endpointsOut = {{u"Ostra W", u"Corvane Ostra"}, {u"Aux W", u"Corvane Aux"}, {u"Speakers W", u"Adapter W"}};
    rig.fake.ksRender.push_back(FakePlatform::Interface(u"\\\\?\\ostra", u"Corvane Ostra", u"", "CorvaneSXOstra"));
    // No simulated filter has this path, so the interface matters only as the link from the
    // adapter "Corvane Aux" to its hardware id.
    rig.fake.ksRender.push_back(FakePlatform::Interface(u"\\\\?\\aux", u"Corvane Aux", u"", "CORVANESXAUXOSTRA"));
    SimFilter& f = rig.sim.AddFilter(u"\\\\?\\ostra");
    // One default pin would be enough to get the filter listed, so its absence below comes from
    // the hiding.
    f.pins = {SimPin()};
    AUDDEV_Init(nullptr, AUDDEV_OPT_APPLICATION);
    std::vector<std::pair<int32_t, std::u16string>> expected = {
        {AUDDEV_TYPE_WDM, u"Speakers W"}, {AUDDEV_TYPE_KS, u"Speakers K"}, {AUDDEV_TYPE_MME, u"Speakers M"}};
    EXPECT_EQ(Outputs(), expected);
    void* endpoint = nullptr;
    EXPECT_EQ(AUDDEV_EnumEndpoints(0, &endpoint, 0), 0);  // hidden, though it exists
    EXPECT_EQ(AUDDEV_EnumEndpoints(2, &endpoint, 0), 1);  // ids count the hidden ones
    EXPECT_EQ(AUDDEV_Output(0)->id, 2);
    // The search by hardware id does reach the hidden endpoint that the enumeration above refuses.
    EXPECT_EQ(AUDDEV_FindEndpointByHardwareId("CorvaneSXOstra", &endpoint), 1);
    EXPECT_EQ(endpoint, &rig.fake.endpointsOut[0]);
    EXPECT_EQ(AUDDEV_FindEndpointByHardwareId("corvanesxostra", &endpoint), 0);  // exact here
    AudioDeviceDesc e;
    // Hidden endpoints have their own results, -10 and -11 for the two devices, apart from -1 for
    // an index past the end.
    EXPECT_EQ(AUDDEV_ReadEndpoint(0, &e, 0), -10);
    EXPECT_EQ(AUDDEV_ReadEndpoint(1, &e, 0), -11);
    EXPECT_EQ(AUDDEV_ReadEndpoint(2, &e, 0), 0);
    EXPECT_EQ(AUDDEV_ReadEndpoint(3, &e, 0), -1);
    char id[128];
    // The id is read through the adapter name and works for a hidden endpoint. "Adapter W" has no
    // kernel-streaming interface, so the next call succeeds with an empty id.
    EXPECT_EQ(AUDDEV_GetEndpointHardwareId(1, id), 0);
    EXPECT_STREQ(id, "CORVANESXAUXOSTRA");
    EXPECT_EQ(AUDDEV_GetEndpointHardwareId(2, id), 0);
    EXPECT_STREQ(id, "");
}

TEST(DeviceList, OstraClassKeyFallBackWithoutMmDevices)
{
    // (b) No MMDevices key: the sound class key decides, by the matching id and the name inside
    // the driver description. "aab" inside "aaab" must be found.
    Rig rig;
    // In "AAAB" the search matches two letters at the first position and fails on the third. It
    // has to resume at the second A, not after the letters already matched, to find "aab".
    rig.fake.mmeOut = {{u"aab"}, {u"Other"}, {u"Speakers M"}};
    rig.fake.SetValue(kClass + u"\\0000", u"MatchingDeviceId", u"corvane100sxostra3");
    rig.fake.SetValue(kClass + u"\\0000", u"DriverDesc", u"Corvane AAAB Ostra 3");
    // The description equals an MME name, but the id is not one to hide, so "Other" must stay. The
    // entry after it has a fitting description and no id, and must stay as well.
    rig.fake.SetValue(kClass + u"\\0001", u"MatchingDeviceId", u"PCI\\VEN_Q7Z2");
    rig.fake.SetValue(kClass + u"\\0001", u"DriverDesc", u"Other");
    rig.fake.SetValue(kClass + u"\\0002", u"DriverDesc", u"Speakers M");  // no matching id
    AUDDEV_Init(nullptr, AUDDEV_OPT_MME | AUDDEV_OPT_NO_WAVE_MAPPER);
    std::vector<std::pair<int32_t, std::u16string>> expected = {{AUDDEV_TYPE_MME, u"Other"},
                                                                {AUDDEV_TYPE_MME, u"Speakers M"}};
    EXPECT_EQ(Outputs(), expected);
}

// However many interfaces the system has, every one of them is read.
TEST(DeviceList, EveryKsInterfaceIsRead)
{
    Rig rig;
    rig.fake.ksRender.clear();
    rig.fake.ksCapture.clear();
    // 150 render and 70 capture interfaces make the 220 expected below. Two letters keep the paths
    // distinct: number 149 ends in "ft".
    for (int i = 0; i < 150; ++i) {
        std::u16string path = u"\\\\?\\ks#r" + std::u16string(1, (char16_t)(u'a' + i / 26)) +
                              std::u16string(1, (char16_t)(u'a' + i % 26));
        std::string id = "HW\\R" + std::to_string(i);
        rig.fake.ksRender.push_back(FakePlatform::Interface(path.c_str(), u"Render", u"", id.c_str()));
        const std::string capture = "HW\\C" + std::to_string(i);
        if (i < 70)
            rig.fake.ksCapture.push_back(FakePlatform::Interface(path.c_str(), u"Capture", u"", capture.c_str()));
    }
    AUDDEV_Init(nullptr, AUDDEV_OPT_KS);
    EXPECT_EQ(AUDDEV_KsInterfaceCount(), 220);
    // The last render interface, the first to be lost if reading stopped early.
    EXPECT_NE(AUDDEV_FindKsInterfaceByName("HW\\R149"), nullptr);
}

TEST(DeviceList, UnreadableDevicesAreSkipped)
{
    Rig rig;
    // The -3 makes the first endpoint fail when it is read. The second keeps id 1, since a skipped
    // device still takes up its number.
    rig.fake.endpointsOut = {{u"Broken", u"", -3}, {u"Fine", u"Adapter"}};
    AUDDEV_Init(nullptr, AUDDEV_OPT_WASAPI);
    ASSERT_EQ(AUDDEV_OutputCount(), 1);
    EXPECT_EQ(AUDDEV_Output(0)->id, 1);
    // After the exit the lists are empty, and index 0 gives null, not the entry that was there
    // before.
    AUDDEV_Exit();
    EXPECT_EQ(AUDDEV_OutputCount(), 0);
    EXPECT_EQ(AUDDEV_Output(0), nullptr);
}

}  // namespace
