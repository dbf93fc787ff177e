// Kernel streaming against the simulated filter: property requests (at once, pending, timed
// out, kept by the device), pin reading with refusals and malformed replies, format matching,
// pin creation, the probe ladder, the packet ring and the pin state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/ks/ks_filter.h"
#include "ks_sim.h"

namespace {

// The simulated filter is registered under this path, KSFilter_Open is called with it and Entry()
// copies it into the device record. All three have to agree, or the open finds nothing and yields
// a filter with a null handle.
const char16_t* kPath = u"\\\\?\\sim#filter";

// Holds the simulator for one test or one turn of a table loop. A new rig brings new counters and
// a new attempt list, which is why the checks below can compare them with absolute numbers.
struct KsRig {
    KsSim sim;
    KsRig() { sim.Install(); }
    // Registers one filter whose pin ids are the positions in the vector, so the fifth pin is pin
    // 4. The returned reference lets a test change the filter afterwards, for example set
    // openFails.
    SimFilter& Filter(std::vector<SimPin> pins)
    {
        SimFilter& f = sim.AddFilter(kPath);
        f.pins = std::move(pins);
        return f;
    }
};

// Sets the limits alone. Sub-format, specifier and record size keep the defaults of SimRange, and
// tests that need other values overwrite those fields afterwards. There is no lower channel limit
// to give.
SimRange Range(uint32_t maxCh, uint32_t minBits, uint32_t maxBits, uint32_t minRate, uint32_t maxRate)
{
    SimRange r;
    r.maxChannels = maxCh;
    r.minBits = minBits;
    r.maxBits = maxBits;
    r.minRate = minRate;
    r.maxRate = maxRate;
    return r;
}

AudioStreamRequest Request(int rate, int channels, int bits)
{
    AudioStreamRequest r = {};
    r.sampleRate = rate;
    r.channels = channels;
    r.bitsPerSample = bits;
    r.framesPerBuffer = 480;
    return r;
}

// Goes through the same builder as the streams, so the tests compare formats the code really
// makes. The null first argument asks for no plain format. The default mask -1 leaves the choice
// to the builder: 8 channels come out as 0xFF in the probe tests.
KswaWaveFormatExtensible Format(int rate, int channels, int bits, int32_t mask = -1)
{
    AudioStreamRequest r = Request(rate, channels, bits);
    KswaWaveFormatExtensible f;
    KSWA_BuildWaveFormat(nullptr, &f, &r, mask, 0);
    return f;
}

AudioDeviceDesc Entry()
{
    AudioDeviceDesc e;
    // The zero fill also ends longWideName, because the loop below stops before copying the
    // terminator of kPath.
    std::memset(&e, 0, sizeof e);
    e.type = AUDDEV_TYPE_KS;
    for (int i = 0; kPath[i]; ++i)
        e.longWideName[i] = kPath[i];
    // Eight bytes are the three UTF-16 units of the name plus its terminator.
    std::memcpy(e.wideName, u"Sim", 8);
    return e;
}

// Walks one filter handle through the ways a property request can end, then checks that closing
// gives back the handle and that no request left an event behind.
TEST(KsPropertyRequest, AnswersAtOncePendingAndSizeQueries)
{
    KsRig rig;
    SimPin pin;
    pin.dataFlow = KSV_DATAFLOW_OUT;
    pin.replies[KSPROP_PIN_COMMUNICATION] = SimReply::Pending;
    pin.replies[KSPROP_PIN_CINSTANCES] = SimReply::Fail;
    rig.Filter({pin});
    KsFilter* f = KSFilter_Open(kPath, u"Sim");
    ASSERT_NE(f->handle, nullptr);
    int32_t v = 0;
    // Starts at a value no reply has, so a count that was never written would show.
    uint32_t got = 99;
    EXPECT_EQ(KSFilter_GetPinProperty(f->handle, 0, KSPROP_PIN_DATAFLOW, &v, 4, &got), KSR_OK);
    EXPECT_EQ(v, KSV_DATAFLOW_OUT);
    EXPECT_EQ(got, 4u);
    // Pending, then signalled: the byte count is the one the device reported.
    v = 0;
    EXPECT_EQ(KSFilter_GetPinProperty(f->handle, 0, KSPROP_PIN_COMMUNICATION, &v, 4, &got), KSR_OK);
    EXPECT_EQ(v, KSV_COMMUNICATION_SINK);
    EXPECT_EQ(got, 4u);
    // A size query with no out buffer answers the size; with a short buffer it fails.
    EXPECT_EQ(KSFilter_GetPinProperty(f->handle, 0, KSPROP_PIN_DATARANGES, nullptr, 0, &got), KSR_OK);
    // An 8-byte head and the 88-byte record of the pin's one default range, 96 bytes in all.
    EXPECT_EQ(got, 8u + 88u);
    uint8_t small[16];
    // 16 bytes cannot hold the 96-byte reply. The request fails as a whole and the byte count goes
    // back to 0, so a caller cannot take the old 96 for valid data.
    EXPECT_EQ(KSFilter_GetPinProperty(f->handle, 0, KSPROP_PIN_DATARANGES, small, sizeof small, &got), KSR_FAIL);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(KSFilter_GetPinProperty(f->handle, 0, KSPROP_PIN_CINSTANCES, small, 8, &got), KSR_FAIL);
    // The filter has pin 0 alone, so pin 5 is refused. The next call shows that a null handle is
    // an ordinary failure too, which matters because a filter that failed to open carries one.
    EXPECT_EQ(KSFilter_GetPinProperty(f->handle, 5, KSPROP_PIN_DATAFLOW, &v, 4, &got), KSR_FAIL);
    EXPECT_EQ(KSFilter_GetPinProperty(nullptr, 0, KSPROP_PIN_DATAFLOW, &v, 4, &got), KSR_FAIL);
    void* reply = nullptr;
    uint32_t bytes = 0;
    // The multi variant finds the size itself and allocates the reply. On success the caller owns
    // that block and releases it with std::free.
    ASSERT_EQ(KSFilter_GetPinPropertyMulti(f->handle, 0, KSPROP_PIN_MEDIUMS, &reply, &bytes), KSR_OK);
    // The default pin offers two mediums of 24 bytes behind the 8-byte head, 56 bytes in all.
    EXPECT_EQ(bytes, 8u + 2 * 24u);
    EXPECT_EQ(static_cast<KsMultipleItem*>(reply)->count, 2u);
    std::free(reply);
    KSFilter_Close(f);
    EXPECT_EQ(rig.sim.openHandles, 0);
    EXPECT_EQ(rig.sim.liveEvents, 0);
}

// A request that times out may still be in the device's hands, so its memory can be released only
// once the device has given it back. The two properties here cover both outcomes of the cancel.
TEST(KsPropertyRequest, TimedOutRequestIsCancelledAndKeptWhileTheDeviceHoldsIt)
{
    KsRig rig;
    SimPin pin;
    pin.replies[KSPROP_PIN_DATAFLOW] = SimReply::NeverComplete;
    pin.replies[KSPROP_PIN_CATEGORY] = SimReply::IgnoresCancel;
    rig.Filter({pin});
    KsFilter* f = KSFilter_Open(kPath, u"Sim");
    // The counter takes no filter and may already have been raised by another test in this
    // process, so the checks compare against this starting value.
    const int32_t abandonedBefore = KSFilter_AbandonedRequests();

    // Cancelled after the time-out: the device gives the request back, everything is released.
    int32_t v = 7;
    uint32_t got = 99;
    EXPECT_EQ(KSFilter_GetPinProperty(f->handle, 0, KSPROP_PIN_DATAFLOW, &v, 4, &got), KSR_FAIL);
    EXPECT_EQ(got, 0u);
    // The caller's variable keeps its 7, since a failed request copies nothing out.
    EXPECT_EQ(v, 7);
    EXPECT_EQ(rig.sim.cancels, 1);
    EXPECT_EQ(rig.sim.liveEvents, 0);
    EXPECT_EQ(KSFilter_AbandonedRequests(), abandonedBefore);

    // The device keeps the request even after the cancel: its buffers are never freed, and
    // the caller's own buffer is not the one the device writes into.
    KswaGuid category = KSGUID_NULL;
    EXPECT_EQ(KSFilter_GetPinProperty(f->handle, 0, KSPROP_PIN_CATEGORY, &category, sizeof category, &got), KSR_FAIL);
    EXPECT_EQ(rig.sim.cancels, 2);
    EXPECT_EQ(KSFilter_AbandonedRequests(), abandonedBefore + 1);
    EXPECT_EQ(rig.sim.liveEvents, 1);  // its event stays with the request
    // The simulator still holds the one request that ignored its cancel. Asserting this first
    // makes the late completion below act on a real request.
    ASSERT_EQ(rig.sim.held.size(), 1u);
    rig.sim.CompleteHeldLate();  // the late device writes: still our memory (ASan would tell)
    EXPECT_TRUE(KSWA_GuidEqual(category, KSGUID_NULL));
    KSFilter_Close(f);
}

// Two tables. The first breaks one property reply per row, the second gives well-formed replies
// whose content makes the pin unusable. The negative code tells which step refused the pin, so the
// order and numbers of these codes are part of what is tested.
TEST(KsPins, ReadPinRefusalsAndMalformedReplies)
{
    // One property misbehaves while the others keep their good defaults. Interfaces give -2,
    // mediums -3, ranges -4 and instances -6. Data flow, category, global instances and name are
    // optional for reading, so their failure still ends in 0.
    struct Case {
        const char* what;
        uint32_t property;
        SimReply reply;
        int expected;
    } cases[] = {
        {"interfaces fail", KSPROP_PIN_INTERFACES, SimReply::Fail, -2},
        {"interfaces count beyond reply", KSPROP_PIN_INTERFACES, SimReply::CountTooBig, -2},
        {"interfaces size beyond reply", KSPROP_PIN_INTERFACES, SimReply::SizeTooBig, -2},
        {"interfaces shorter than head", KSPROP_PIN_INTERFACES, SimReply::ShortReply, -2},
        {"mediums fail", KSPROP_PIN_MEDIUMS, SimReply::Fail, -3},
        {"mediums count beyond reply", KSPROP_PIN_MEDIUMS, SimReply::CountTooBig, -3},
        {"ranges fail", KSPROP_PIN_DATARANGES, SimReply::Fail, -4},
        {"range of size 0", KSPROP_PIN_DATARANGES, SimReply::RangeSizeZero, -4},
        {"range past the reply", KSPROP_PIN_DATARANGES, SimReply::RangeSizeHuge, -4},
        {"ranges count beyond reply", KSPROP_PIN_DATARANGES, SimReply::CountTooBig, -4},
        {"ranges timed out", KSPROP_PIN_DATARANGES, SimReply::NeverComplete, -4},
        {"instances fail", KSPROP_PIN_CINSTANCES, SimReply::Fail, -6},
        {"instances short", KSPROP_PIN_CINSTANCES, SimReply::ShortReply, -6},
        {"data flow fails (ignored)", KSPROP_PIN_DATAFLOW, SimReply::Fail, 0},
        {"category fails (ignored)", KSPROP_PIN_CATEGORY, SimReply::Fail, 0},
        {"global instances short (ignored)", KSPROP_PIN_GLOBALCINSTANCES, SimReply::ShortReply, 0},
        {"name fails (ignored)", KSPROP_PIN_NAME, SimReply::Fail, 0},
    };
    for (const Case& c : cases) {
        KsRig rig;
        SimPin pin;
        pin.replies[c.property] = c.reply;
        rig.Filter({pin});
        KsFilter* f = KSFilter_Open(kPath, u"Sim");
        KsPinInfo info;
        EXPECT_EQ(KSFilter_ReadPinInfo(f, &info, 0), c.expected) << c.what;
        // Called after refusals as well, so the free has to cope with a record that was filled
        // only up to the step that failed.
        KSFilter_FreePinInfo(&info);
        KSFilter_Close(f);
        EXPECT_EQ(rig.sim.liveEvents, 0) << c.what;
    }
    // Here each reply can be parsed and the contents decide: -10 without a streaming interface,
    // -11 without a standard medium, -13 when no range has a usable audio sub-format.
    struct Shape {
        const char* what;
        bool streaming, standardMedium;
        std::vector<KswaGuid> subFormats;
        int expected;
    } shapes[] = {
        {"no streaming interface", false, true, {KSWA_SUBTYPE_PCM}, -10},
        {"no standard medium", true, false, {KSWA_SUBTYPE_PCM}, -11},
        {"no ranges", true, true, {}, -13},
        {"no audio sub-format", true, true, {KSGUID_CATEGORY_AUDIO}, -13},
        {"wave tag sub-format", true, true, {KSGUID_CATEGORY_AUDIO, KSWA_WaveTagGuid(0x92)}, 0},
        {"float", true, true, {KSWA_SUBTYPE_IEEE_FLOAT}, 0},
        {"any sub-format", true, true, {KSGUID_NULL}, 0},
    };
    for (const Shape& s : shapes) {
        KsRig rig;
        SimPin pin;
        pin.streamingInterface = s.streaming;
        pin.standardMedium = s.standardMedium;
        // A default pin already has a usable range, which would hide the cases that expect -13.
        pin.ranges.clear();
        // One range per listed sub-format. In the wave tag row the first range is of no use and
        // the second one is, and a single usable range is enough to accept the pin.
        for (const KswaGuid& g : s.subFormats) {
            SimRange r;
            r.subFormat = g;
            pin.ranges.push_back(r);
        }
        rig.Filter({pin});
        KsFilter* f = KSFilter_Open(kPath, u"Sim");
        KsPinInfo info;
        EXPECT_EQ(KSFilter_ReadPinInfo(f, &info, 0), s.expected) << s.what;
        KSFilter_FreePinInfo(&info);
        KSFilter_Close(f);
    }
}

// Reads a whole pin while the device answers late, to show that pending replies give the same
// contents as immediate ones.
TEST(KsPins, ReadPinContentsAllAnsweredLate)
{
    KsRig rig;
    SimPin pin;
    pin.name = std::u16string(300, u'n');  // longer than the name field
    pin.ranges = {Range(2, 16, 16, 44100, 44100), Range(8, 16, 32, 8000, 192000)};
    // The step to the next range must come from the record's own size field. A reader that assumed
    // 88 bytes would go wrong behind this 96-byte one.
    pin.ranges[1].formatSize = 96;  // a driver with a bigger range record
    for (uint32_t p : {KSPROP_PIN_COMMUNICATION, KSPROP_PIN_INTERFACES, KSPROP_PIN_MEDIUMS, KSPROP_PIN_DATARANGES,
                       KSPROP_PIN_DATAFLOW, KSPROP_PIN_CINSTANCES})
        pin.replies[p] = SimReply::Pending;
    pin.replies[KSPROP_PIN_NAME] = SimReply::Truncates;  // 519 bytes of name, no terminator
    rig.Filter({pin});
    KsFilter* f = KSFilter_Open(kPath, u"Sim");
    KsPinInfo info;
    ASSERT_EQ(KSFilter_ReadPinInfo(f, &info, 0), 0);
    EXPECT_EQ(info.communication, KSV_COMMUNICATION_SINK);
    EXPECT_EQ(info.dataFlow, KSV_DATAFLOW_IN);
    EXPECT_EQ(info.interfaceCount, 1);
    EXPECT_EQ(info.mediumCount, 2);
    ASSERT_EQ(info.dataRangeCount, 2);
    // A null position asks for the first range, and passing a range back gives the one after it.
    const uint8_t* r1 = KSFilter_NextRange(&info, nullptr);
    const uint8_t* r2 = KSFilter_NextRange(&info, r1);
    ASSERT_NE(r2, nullptr);
    KsDataRangeAudio a2;
    // The record is copied out instead of being read through a cast pointer, because a range may
    // start at an address that does not suit the struct.
    std::memcpy(&a2, r2, KS_DATARANGE_AUDIO_BYTES);
    EXPECT_EQ(a2.maximumSampleFrequency, 192000u);
    EXPECT_EQ(KSFilter_RangeHead(r2).formatSize, 96u);
    EXPECT_EQ(info.instances.possibleCount, 1u);
    // 519 bytes hold 259 whole UTF-16 units and one odd byte. The odd byte is dropped and the
    // result is terminated even though the device sent no terminator.
    EXPECT_EQ(std::strlen(info.name), 259u);
    KSFilter_FreePinInfo(&info);
    KSFilter_Close(f);
}

// Direction 0 collects the pins data flows into, direction 1 those it flows out of. Pin 4 is left
// at its defaults and is thus the one usable render pin.
TEST(KsPins, EnumerationKeepsUsableSinksOfTheDirection)
{
    KsRig rig;
    std::vector<SimPin> pins(6);
    pins[0].communication = 2;                                   // a source: skipped
    pins[1].dataFlow = KSV_DATAFLOW_OUT;                         // capture
    pins[2].replies[KSPROP_PIN_MEDIUMS] = SimReply::CountTooBig;  // dropped
    pins[3].replies[KSPROP_PIN_DATAFLOW] = SimReply::ShortReply;  // flow unreadable: skipped
    pins[5].dataFlow = KSV_DATAFLOW_OUT;
    rig.Filter(pins);
    KsFilter* f = KSFilter_Open(kPath, u"Sim");
    // An unusable pin does not fail the enumeration. Pin 3 shows a difference to reading a single
    // pin: there an unreadable data flow is ignored, here it leaves the pin in neither direction.
    ASSERT_EQ(KSFilter_EnumPins(f, 0), 0);
    ASSERT_EQ(f->pinCount, 1);
    EXPECT_EQ(f->pins[0].pinId, 4);
    // Enumerating again on the same filter replaces the earlier list: the count is 2 and pin 4 is
    // gone, not 3 with the new pins added.
    ASSERT_EQ(KSFilter_EnumPins(f, 1), 0);
    ASSERT_EQ(f->pinCount, 2);
    EXPECT_EQ(f->pins[0].pinId, 1);
    EXPECT_EQ(f->pins[1].pinId, 5);
    KSFilter_Close(f);
    // A filter that cannot be opened cannot tell its pin count.
    KsFilter* missing = KSFilter_Open(u"\\\\?\\nothing", u"None");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->handle, nullptr);
    EXPECT_EQ(KSFilter_EnumPins(missing, 0), -1);
    KSFilter_Close(missing);
    EXPECT_EQ(rig.sim.openHandles, 0);
}

// Each row offers one range and one wanted format. Out-of-range values move to the nearest limit:
// 44100 Hz and 16 bits against 48000 to 96000 Hz and 24 to 32 bits become 48000 Hz and 24 bits.
TEST(KsFormats, SupportAndAdjustTable)
{
    struct Case {
        SimRange range;
        int rate, channels, bits;
        int supports;
        int adjusted;  // 1 when a range matched
        uint32_t rateOut, channelsOut, bitsOut, maxRate;
    } cases[] = {
        {Range(2, 16, 16, 44100, 44100), 44100, 2, 16, 1, 1, 44100, 2, 16, 44100},
        {Range(2, 16, 16, 44100, 44100), 48000, 8, 24, 0, 1, 44100, 2, 16, 44100},
        {Range(8, 24, 32, 48000, 96000), 44100, 2, 16, 0, 1, 48000, 2, 24, 96000},
        {Range(8, 16, 24, 8000, 192000), 96000, 6, 32, 0, 0, 96000, 6, 32, 96000},  // float: PCM range
        {Range(8, 16, 32, 8000, 192000), 96000, 1, 16, 1, 1, 96000, 1, 16, 192000},
    };
    for (const Case& c : cases) {
        KsRig rig;
        SimPin pin;
        pin.ranges = {c.range};
        rig.Filter({pin});
        KsFilter* f = KSFilter_Open(kPath, u"Sim");
        KsPinInfo info;
        ASSERT_EQ(KSFilter_ReadPinInfo(f, &info, 0), 0);
        KswaWaveFormatExtensible fmt = Format(c.rate, c.channels, c.bits);
        // Asked before the adjustment, because KSFilter_PinAdjustFormat writes its result into the
        // same format.
        EXPECT_EQ(KSFilter_PinSupportsFormat(&info, &fmt), c.supports) << c.rate << "/" << c.channels << "/" << c.bits;
        uint32_t maxRate = 0;
        EXPECT_EQ(KSFilter_PinAdjustFormat(&info, &fmt, &maxRate), c.adjusted);
        EXPECT_EQ(fmt.format.nSamplesPerSec, c.rateOut);
        EXPECT_EQ(fmt.format.nChannels, c.channelsOut);
        EXPECT_EQ(fmt.format.wBitsPerSample, c.bitsOut);
        // The block size has to follow the adjusted values: 24 bits on 2 channels give 3 * 2 = 6
        // bytes. A stale one would contradict the other fields.
        EXPECT_EQ(fmt.format.nBlockAlign, c.bitsOut / 8 * c.channelsOut);
        // With a match this is the upper rate of the range. Without one it is the rate of the
        // format itself, 96000 in the float row.
        EXPECT_EQ(maxRate, c.maxRate);
        KSFilter_FreePinInfo(&info);
        KSFilter_Close(f);
    }
    // A range with null GUIDs takes any sub-format and specifier; a short range is never read.
    KsRig rig;
    SimPin pin;
    SimRange any = Range(8, 8, 32, 1, 384000);
    any.subFormat = KSGUID_NULL;
    any.specifier = KSGUID_NULL;
    SimRange shortRange = Range(8, 8, 32, 1, 384000);
    // 64 bytes cover the general range head and none of the audio limits behind it. The short
    // range comes first, so the walk has to step over it to reach the open one.
    shortRange.formatSize = 64;
    pin.ranges = {shortRange, any};
    rig.Filter({pin});
    KsFilter* f = KSFilter_Open(kPath, u"Sim");
    KsPinInfo info;
    ASSERT_EQ(KSFilter_ReadPinInfo(f, &info, 0), 0);
    // 32 bits make this a float format, which the null sub-format accepts and a PCM range would
    // not.
    KswaWaveFormatExtensible fl = Format(48000, 2, 32);
    EXPECT_EQ(KSFilter_PinSupportsFormat(&info, &fl), 1);
    KSFilter_FreePinInfo(&info);
    KSFilter_Close(f);
}

// Range records of sizes that are not a multiple of 8 follow each other at odd offsets of the
// reply; each one is found and read where it lies.
TEST(KsPins, RangesOfAnySizeAreReadWhereTheyLie)
{
    KsRig rig;
    SimPin pin;
    pin.ranges = {Range(2, 16, 16, 44100, 44100), Range(2, 16, 16, 32000, 32000), Range(8, 16, 32, 96000, 96000)};
    // Behind the 8-byte head the second record starts at 8 + 85 = 93 and the third at 93 + 87 =
    // 180. Rounding the sizes up to 88 would look for the second one at 96.
    pin.ranges[0].formatSize = 85;
    pin.ranges[1].formatSize = 87;
    rig.Filter({pin});
    KsFilter* f = KSFilter_Open(kPath, u"Sim");
    KsPinInfo info;
    ASSERT_EQ(KSFilter_ReadPinInfo(f, &info, 0), 0);
    // Each rate occurs in exactly one range, so three hits prove that all three records were
    // found.
    for (uint32_t rate : {44100u, 32000u, 96000u}) {
        KswaWaveFormatExtensible fmt = Format(rate, 2, 16);
        EXPECT_EQ(KSFilter_PinSupportsFormat(&info, &fmt), 1) << rate;
    }
    KswaWaveFormatExtensible fmt = Format(48000, 8, 16);
    uint32_t maxRate = 0;
    // The first range that fits the sub-format wins, not the closest one. The third range would
    // allow 8 channels, yet the result is the 2 channels and 44100 Hz of the first.
    EXPECT_EQ(KSFilter_PinAdjustFormat(&info, &fmt, &maxRate), 1);
    EXPECT_EQ(fmt.format.nChannels, 2);
    EXPECT_EQ(fmt.format.nSamplesPerSec, 44100u);
    KSFilter_FreePinInfo(&info);
    KSFilter_Close(f);
}

// Starts both directions at two sample sizes and takes the connect request apart byte by byte,
// since the kernel reads it as one packed block: connect head, data format head, wave format.
TEST(KsStart, CreatesThePinWithItsConnectRequest)
{
    KsRig rig;
    SimPin render;
    render.ranges = {Range(8, 16, 24, 44100, 48000)};
    SimPin capture = render;
    capture.dataFlow = KSV_DATAFLOW_OUT;
    rig.Filter({render, capture});
    AudioDeviceDesc entry = Entry();
    // The render pin is pin 0 and the capture pin is pin 1, so the direction is also the expected
    // pin id.
    for (int dir = 0; dir < 2; ++dir) {
        for (int bits : {16, 24}) {
            KswaStream* s = KSWA_NewStream();
            s->request = {};
            s->request.sampleRate = 48000;
            s->request.channels = 2;
            s->request.bitsPerSample = bits;
            s->request.framesPerBuffer = 480;
            KSWA_BuildWaveFormat(&s->plainFormat, &s->deviceFormat, &s->request, -1, 0);
            ASSERT_EQ(KSWA_KS_Start(s, &entry, dir), 0) << s->errorText;
            ASSERT_NE(s->ksPin, nullptr);
            EXPECT_EQ(s->ksPin->pinId, dir);
            EXPECT_NE(s->ksPin->pinHandle, nullptr);
            // 16-bit stereo travels as the plain 18-byte wave format. 24 bits need the extended
            // one, which is 22 bytes longer, 40 in all.
            const int extra = bits == 16 ? 0 : 22;
            // 72 bytes of connect head, 64 of data format head and 18 of wave format make 154, or
            // 176 with the extended format.
            ASSERT_EQ(s->pinConnectSize, 154 + extra);
            const uint8_t* b = static_cast<const uint8_t*>(s->pinConnect);
            KsPinConnect c;
            std::memcpy(&c, b, sizeof c);
            EXPECT_TRUE(KSWA_GuidEqual(c.interface_.set, KSGUID_INTERFACESETID_STANDARD));
            EXPECT_TRUE(KSWA_GuidEqual(c.medium.set, KSGUID_MEDIUMSETID_STANDARD));
            EXPECT_EQ(c.pinId, (uint32_t)dir);
            EXPECT_EQ(c.pinToHandle, nullptr);
            EXPECT_EQ(c.priorityClass, 0x40000000u);
            EXPECT_EQ(c.prioritySubClass, 1u);
            KsDataRange df;
            std::memcpy(&df, b + 72, sizeof df);
            // The size counts from the data format head to the end of the wave format: 64 + 18 =
            // 82, or 104 when extended.
            EXPECT_EQ(df.formatSize, 82u + extra);
            // One frame of two channels: 4 bytes at 16 bits, 6 bytes at 24.
            EXPECT_EQ(df.sampleSize, bits / 8 * 2u);
            EXPECT_TRUE(KSWA_GuidEqual(df.subFormat, KSWA_SUBTYPE_PCM));
            // The wave format starts at 72 + 64 = 136 and must be an exact copy of the stream's
            // device format.
            EXPECT_EQ(std::memcmp(b + 136, &s->deviceFormat, 18 + extra), 0);
            EXPECT_EQ(rig.sim.attempts.back().access, dir ? 0x80000000u : 0x40000000u);
            // Release closes the pin and filter and drops the connect request, but leaves the
            // stream object itself, which is freed separately.
            KSWA_KS_Release(s);
            EXPECT_EQ(s->pinConnect, nullptr);
            EXPECT_EQ(KSWA_FreeStream(s), 0);
            EXPECT_EQ(rig.sim.openHandles, 0);
        }
    }
}

// The result code names the stage that failed: -1 before anything is opened, -11 for the
// enumeration, -20 for the pin choice and -40 for the creation.
TEST(KsStart, FailuresAndTheirTexts)
{
    AudioDeviceDesc entry = Entry();
    // Runs one start and returns its code. The text is copied before the stream goes away, and the
    // release runs after failed starts too, so each failure path is checked for handles left open.
    auto start = [&](KsRig& rig, int rate, std::string* text) {
        KswaStream* s = KSWA_NewStream();
        s->request.sampleRate = rate;
        s->request.channels = 2;
        s->request.bitsPerSample = 16;
        s->request.framesPerBuffer = 480;
        KSWA_BuildWaveFormat(&s->plainFormat, &s->deviceFormat, &s->request, -1, 0);
        int r = KSWA_KS_Start(s, &entry, 0);
        *text = s->errorText;
        KSWA_KS_Release(s);
        KSWA_FreeStream(s);
        EXPECT_EQ(rig.sim.openHandles, 0);
        return r;
    };
    std::string text;
    {
        KsRig rig;
        rig.Filter({SimPin()});
        // Installing again takes the create function away but keeps the filter added before.
        rig.sim.Install(false);  // no KsCreatePin
        EXPECT_EQ(start(rig, 44100, &text), -1);
    }
    {
        KsRig rig;
        rig.Filter({SimPin()}).openFails = true;
        EXPECT_EQ(start(rig, 44100, &text), -11);
        EXPECT_EQ(text, "KSWA_KS_Start failed to enumerate pin");
    }
    {
        KsRig rig;
        rig.Filter(std::vector<SimPin>(9));  // more usable pins than a filter record holds
        // Too many pins fail the whole enumeration instead of being cut to the ones that fit,
        // hence the same code as a filter that cannot be opened.
        EXPECT_EQ(start(rig, 44100, &text), -11);
    }
    {
        KsRig rig;
        rig.Filter({SimPin()});
        // The default pin offers 44100 Hz alone. Starting a stream never adjusts the format,
        // unlike the probe below, so 48000 Hz finds no pin.
        EXPECT_EQ(start(rig, 48000, &text), -20);
        EXPECT_EQ(text, "KSWA_KS_Start failed to find valid pin");
    }
    {
        KsRig rig;
        SimPin pin;
        pin.createError = 0x1F;
        pin.handleOnError = true;  // and the handle it gave anyway is closed
        rig.Filter({pin});
        EXPECT_EQ(start(rig, 44100, &text), -40);
        EXPECT_EQ(text, "KSWA_KS_Start: ksCreatePin returns error 31 (0x0000001F)");
    }
}

// What a probe left behind. The request is the caller's copy after the call, so it shows the
// accepted format on success and the original wishes on failure.
struct ProbeResult {
    int result;
    int32_t exact;
    AudioStreamRequest request;
};

ProbeResult Probe(KsRig& rig, int rate, int channels, int bits, int32_t mask)
{
    AudioDeviceDesc entry = Entry();
    KswaStream* s = KSWA_NewStream();
    AudioStreamRequest r = Request(rate, channels, bits);
    KswaWaveFormatExtensible f;
    KSWA_BuildWaveFormat(nullptr, &f, &r, mask, 0);
    // Neither 0 nor 1, so an exact flag that was never set would show.
    int32_t exact = -5;
    int result = KSWA_KS_CheckFormat(s, &entry, &f, &exact, 0, &r);
    // A probe cleans up after itself: the stream is freed without KSWA_KS_Release, so a filter or
    // connect request still attached here would be lost.
    EXPECT_EQ(s->pinConnect, nullptr);
    EXPECT_EQ(s->ksFilter, nullptr);
    KSWA_FreeStream(s);
    EXPECT_EQ(rig.sim.openHandles, 0);
    return {result, exact, r};
}

// The wanted 48000 Hz, 8 channels and 24 bits lie outside the single range. The first attempt
// changes just the channels, the second uses the fully adjusted format, and success with a changed
// format is reported as not exact.
TEST(KsProbe, AdjustsToTheOnlyRange)
{
    KsRig rig;
    rig.Filter({SimPin()});  // 44100 Hz, 2 channels, 16 bits only
    ProbeResult p = Probe(rig, 48000, 8, 24, -1);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.exact, 0);
    EXPECT_EQ(p.request.sampleRate, 44100);
    EXPECT_EQ(p.request.channels, 2);
    EXPECT_EQ(p.request.bitsPerSample, 16);
    EXPECT_EQ(p.request.sampleFormat, 16);
    ASSERT_EQ(rig.sim.attempts.size(), 2u);
    EXPECT_EQ(rig.sim.attempts[0].rate, 48000u);  // given rate and bits, adjusted channels
    EXPECT_EQ(rig.sim.attempts[0].channels, 2u);
    EXPECT_EQ(rig.sim.attempts[0].bits, 24u);
    EXPECT_EQ(rig.sim.attempts[0].mask, 0xFFu);    // the given mask
    EXPECT_EQ(rig.sim.attempts[1].mask, 0u);       // 2 ch 16 bits: a plain PCM format
    EXPECT_TRUE(rig.sim.attempts[1].accepted);
}

// The range promises far more than the pin accepts. The one accepted format is the last step of
// the ladder, so every earlier step has to be tried and refused first.
TEST(KsProbe, WalksTheWholeLadderThenSixteenBits)
{
    KsRig rig;
    SimPin pin;
    pin.ranges = {Range(8, 16, 24, 44100, 96000)};
    pin.accepts = [](uint32_t rate, uint32_t ch, uint32_t bits) { return rate == 48000 && ch == 1 && bits == 16; };
    rig.Filter({pin});
    ProbeResult p = Probe(rig, 96000, 8, 24, -1);
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.exact, 0);
    EXPECT_EQ(p.request.sampleRate, 48000);
    EXPECT_EQ(p.request.channels, 1);
    EXPECT_EQ(p.request.bitsPerSample, 16);
    // After the first attempt, channels go down 8, 6, 4, 2 at the wanted rate, then stereo at
    // 44100 and 48000 Hz, then mono at 48000. The same seven steps follow at 16 bits: 1 + 7 + 7 =
    // 15 attempts. The masks shown have one bit per channel, such as 0x3F for six.
    struct Step {
        uint32_t rate, channels, bits, mask;
    } expected[] = {
        {96000, 8, 24, 0xFF},                                          // first attempt
        {96000, 8, 24, 0xFF}, {96000, 6, 24, 0x3F}, {96000, 4, 24, 0x33},  // default masks
        {96000, 2, 24, 0},    {44100, 2, 24, 0},    {48000, 2, 24, 0},    {48000, 1, 24, 0},
        {96000, 8, 16, 0xFF}, {96000, 6, 16, 0x3F}, {96000, 4, 16, 0x33},  // again at 16 bits
        {96000, 2, 16, 0},    {44100, 2, 16, 0},    {48000, 2, 16, 0},    {48000, 1, 16, 0},
    };
    // Has to be an assert, because the loop indexes both lists with the same counter.
    ASSERT_EQ(rig.sim.attempts.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const SimAttempt& a = rig.sim.attempts[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(a.rate, expected[i].rate);
        EXPECT_EQ(a.channels, expected[i].channels);
        EXPECT_EQ(a.bits, expected[i].bits);
        // Masks only travel in extended formats (more than 2 channels or 24 bits here).
        if (expected[i].channels > 2 || expected[i].bits > 16) {
            EXPECT_EQ(a.mask, expected[i].mask);
        }
        // True for the last step alone, so the ladder stops at the first accepted format.
        EXPECT_EQ(a.accepted, i + 1 == std::size(expected));
    }
}

TEST(KsProbe, NextPinExactAndRefusals)
{
    {
        KsRig rig;
        SimPin refuses;
        refuses.ranges = {Range(2, 16, 16, 48000, 48000)};
        // The pin refuses although its range lists the format. A range is only a promise, and the
        // probe has to go on to the next pin.
        refuses.accepts = [](uint32_t, uint32_t, uint32_t) { return false; };
        SimPin takes;
        takes.ranges = {Range(2, 16, 16, 48000, 48000)};
        rig.Filter({refuses, takes});
        ProbeResult p = Probe(rig, 48000, 2, 16, 0);
        EXPECT_EQ(p.result, 0);
        EXPECT_EQ(p.exact, 1);
        EXPECT_EQ(rig.sim.attempts.back().pinId, 1);
    }
    {
        KsRig rig;
        SimPin refuses;
        refuses.accepts = [](uint32_t, uint32_t, uint32_t) { return false; };
        rig.Filter({refuses});
        // When nothing is accepted, the request must stay as the caller gave it, although adjusted
        // formats were tried on the way.
        ProbeResult p = Probe(rig, 48000, 2, 24, 0);
        EXPECT_EQ(p.result, -1);
        EXPECT_EQ(p.exact, 0);
        EXPECT_EQ(p.request.sampleRate, 48000);  // untouched
        EXPECT_EQ(p.request.bitsPerSample, 24);
    }
    {
        KsRig rig;
        rig.Filter({SimPin()});
        rig.sim.Install(false);
        EXPECT_EQ(Probe(rig, 44100, 2, 16, 0).result, -1);
    }
    {
        KsRig rig;
        rig.Filter({SimPin()}).openFails = true;
        EXPECT_EQ(Probe(rig, 44100, 2, 16, 0).result, -11);
    }
}

// Follows one stream through its order of calls: start, allocate packets, set the pin state, free
// the packets, release. The same calls are made before the start and after the end to show that
// they are refused there.
TEST(KsStream, PacketRingAndPinState)
{
    KsRig rig;
    SimPin capture;
    capture.dataFlow = KSV_DATAFLOW_OUT;
    rig.Filter({capture});
    AudioDeviceDesc entry = Entry();
    KswaStream* s = KSWA_NewStream();
    EXPECT_EQ(KSWA_KS_AllocPackets(s, 1), -1);
    EXPECT_EQ(KSWA_KS_FreePackets(s), -1);
    EXPECT_EQ(KSWA_KS_SetPinState(s, KSV_STATE_RUN), -1);
    s->request.sampleRate = 44100;
    s->request.channels = 2;
    s->request.bitsPerSample = 16;
    s->request.framesPerBuffer = 441;
    s->request.bufferCount = 8;
    s->request.preQueued = 6;
    KSWA_BuildWaveFormat(&s->plainFormat, &s->deviceFormat, &s->request, -1, 0);
    ASSERT_EQ(KSWA_KS_Start(s, &entry, 1), 0);
    ASSERT_EQ(KSWA_KS_AllocPackets(s, 1), 0);
    // The wanted 8 buffers are cut to the 3 of the ring and the 6 pre-queued ones to 2, one fewer
    // than the ring holds. Both are written back into the request, so later code sees the real
    // numbers.
    EXPECT_EQ(s->request.bufferCount, 3);
    EXPECT_EQ(s->request.preQueued, 2);
    // The stream owns the filter. This pointer is good until KSWA_KS_Release and must not be used
    // after it.
    KsFilter* f = s->ksFilter;
    ASSERT_EQ(f->packetCount, 3);
    for (int i = 0; i < 3; ++i) {
        const KsStreamHeader& h = f->packets[i].header;
        EXPECT_EQ(h.size, 56u);
        EXPECT_EQ(h.presentationNumerator, 1u);
        EXPECT_EQ(h.presentationDenominator, 1u);
        // 441 frames of two 16-bit channels, 441 * 4 = 1764 bytes. A capture packet starts with no
        // bytes used, since the device is the one to fill it.
        EXPECT_EQ(h.frameExtent, 441u * 4);
        EXPECT_EQ(h.dataUsed, 0u);
        ASSERT_NE(h.data, nullptr);
        // The packet and the event array share one handle, so waiting on the array tells which
        // packet is done.
        EXPECT_EQ(f->packets[i].overlapped.hEvent, f->packetEvents[i]);
        EXPECT_EQ(KsSim::WaitEvent(f->packetEvents[i], 0), KSWAIT_TIMEOUT);  // not signalled
    }
    EXPECT_EQ(rig.sim.liveEvents, 3);
    EXPECT_EQ(KSWA_KS_SetPinState(s, KSV_STATE_RUN), KSR_OK);
    EXPECT_EQ(KSWA_KS_SetPinState(s, KSV_STATE_STOP), KSR_OK);
    EXPECT_EQ(rig.sim.pinStates, (std::vector<int32_t>{KSV_STATE_RUN, KSV_STATE_STOP}));
    EXPECT_EQ(KSWA_KS_FreePackets(s), 0);
    // Freeing an empty ring gives -2, while -1 at the top of this test meant there was no filter
    // at all.
    EXPECT_EQ(KSWA_KS_FreePackets(s), -2);
    EXPECT_EQ(rig.sim.liveEvents, 0);
    // Render packets carry their whole buffer.
    ASSERT_EQ(KSWA_KS_AllocPackets(s, 0), 0);
    EXPECT_EQ(f->packets[0].header.dataUsed, 441u * 4);
    // Set by hand to show that the release clears the flag. The packets are still allocated at
    // this point, and the event count of 0 below shows that the release frees them too.
    s->running.store(1);
    KSWA_KS_Release(s);
    EXPECT_EQ(s->running.load(), 0);
    EXPECT_EQ(s->ksFilter, nullptr);
    EXPECT_EQ(rig.sim.liveEvents, 0);
    EXPECT_EQ(rig.sim.openHandles, 0);
    s->ksPin = nullptr;
    EXPECT_EQ(KSWA_KS_SetPinState(s, KSV_STATE_RUN), -1);
    KSWA_FreeStream(s);
}

}  // namespace
