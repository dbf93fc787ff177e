// The settings file: the first-run state's golden text, random states written, read into a
// different state and written again byte for byte, what outside parsers make of it, the
// keep-current and range rules of the readers, the size limit, section order and nesting, and
// a failed save that keeps the previous file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/recorder_options.h"
#include "foundation/file.h"
#include "settings/settings_file.h"
#include "settings_rig.h"
#if SDX_POSIX
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

#include "golden_default.inc"

// Owns one record for a scope. Setting up a Rig also resets the process-wide options, so whatever
// depends on them must be read before a second Rig is made, even while the first is still alive.
struct Rig {
    AppContext* ctx = RIG_NewContext();
    ~Rig() { RIG_FreeContext(ctx); }
};

// Gives a path in a temporary directory named after the running test, so the tests do not share
// files. The separators are turned into backslashes, the form in which the paths are handed to the
// file functions.
std::u16string Scratch(const char* name)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                (std::string("sdx_settings_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Remembers the directory emptied last. The first call in a test removes what an earlier run
    // left; further calls in the same test keep the files already written there.
    static std::string made;
    if (made != dir.string()) {
        std::filesystem::remove_all(dir);
        made = dir.string();
    }
    std::filesystem::create_directories(dir);
    std::u16string p;
    for (char16_t c : (dir / name).u16string()) p += c == u'/' ? u'\\' : c;
    return p;
}

// Failures come back as marker texts instead of an assertion, so a comparison with the expected
// settings text fails and prints the reason.
std::string Read(const std::u16string& path)
{
    int64_t size = 0;
    if (!FILE_GetSizeByPath(path.c_str(), &size)) return "<missing>";
    std::string s(size_t(size), '\0');
    // An empty file skips the read and gives an empty string, which differs from both markers.
    if (size && !FILE_ReadAll(path.c_str(), s.data(), int32_t(size))) return "<unreadable>";
    return s;
}

// The expected text comes from golden_default.inc, so a change to a default, to the number format
// or to the order of elements needs that text changed too.
TEST(SettingsFile, FirstRunStateGivesTheGoldenText)
{
    Rig r;
    EXPECT_EQ(std::string(kGoldenDefault), RIG_Text(r.ctx));
    EXPECT_EQ(RIG_Text(r.ctx), RIG_Text(r.ctx)) << "two writes are byte-identical";
}

TEST(SettingsFile, RandomStatesRoundTripByteForByte)
{
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(20261219);
    for (int round = 0; round < 60; ++round) {
        Rig a;
        // Even rounds use plain characters only; odd rounds also allow characters that would need
        // escaping.
        RIG_RandomState(a.ctx, random, round % 2 == 0);
        // The text has to be taken before b exists, because making b resets the engine and
        // recorder options that belong to this state.
        std::string first = RIG_Text(a.ctx);
        Rig b;
        // The target starts from another random state, not from the defaults. A value that the
        // reader skips then keeps b's own content and shows up as a difference in the second text.
        RIG_RandomState(b.ctx, random, false);
        RIG_Apply(b.ctx, first);
        std::string second = RIG_Text(b.ctx);
        if (first != second) {
            // Finds the first differing byte, so that the failure prints one line of each text
            // instead of two whole files.
            size_t at = 0;
            while (at < first.size() && at < second.size() && first[at] == second[at]) ++at;
            // When the difference lies in the first line, rfind gives npos, and npos + 1 wraps to
            // 0, the start of the text.
            size_t line = first.rfind('\n', at) + 1;
            FAIL() << "round " << round << " differs in the line\n"
                   << first.substr(line, first.find('\n', at) - line) << "\nread back as\n"
                   << second.substr(line, second.find('\n', at) - line);
        }
    }
}

#if SDX_POSIX
// xmllint over a text; the file's "3DPanelx"/"3DPanely" attribute names begin with a digit,
// which XML does not allow, so they are renamed first.
int Xmllint(const std::string& text)
{
    std::string t = text;
    // The leading space limits the match to the start of an attribute name. Both strings are 8
    // characters long and the new one does not contain the old, so the loop ends once the last
    // name is replaced.
    for (size_t p; (p = t.find(" 3DPanel")) != std::string::npos;) t.replace(p, 8, " D3Panel");
    const char* path = "sdx_settings_wellformed.xml";
    FILE* f = std::fopen(path, "wb");
    std::fwrite(t.data(), 1, t.size(), f);
    std::fclose(f);
    // The command repeats the file name held in path, so the two must be changed together. A
    // non-zero result means the text was not accepted.
    int rc = std::system("xmllint --noout sdx_settings_wellformed.xml 2>/dev/null");
    std::remove(path);
    return rc;
}

TEST(SettingsFile, WellFormedForAnOutsideParser)
{
    // Without the tool Xmllint would also return non-zero, which is just what the last check of
    // this test expects, so its presence is established first.
    ASSERT_EQ(0, std::system("xmllint --version >/dev/null 2>&1")) << "xmllint is needed";
    EXPECT_EQ(0, Xmllint(kGoldenDefault));
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        Rig r;
        RIG_RandomState(r.ctx, random, true);
        EXPECT_EQ(0, Xmllint(RIG_Text(r.ctx))) << "round " << round;
    }
    // Texts are written as they are: a label with markup characters breaks well-formedness.
    Rig r;
    std::u16string label = u"a<b&\"c";
    // Copies the terminating zero as well: 6 characters and the zero, 2 bytes each, make 14 bytes.
    std::memcpy(r.ctx->host.slots[0].label, label.c_str(), (label.size() + 1) * 2);
    std::string text = RIG_Text(r.ctx);
    EXPECT_NE(std::string::npos, text.find("<LabelStrip1>a<b&\"c</LabelStrip1>"));
    EXPECT_NE(0, Xmllint(text));
}
#endif

// One case: a file text, then a check of the state after it was read into the first-run state.
struct ReadCase {
    const char* what;
    const char* text;
    void (*check)(AppContext* ctx);
};

// The body is inserted as it stands, so a case can hold several elements or values that the writer
// would not produce.
std::string Wrap(const char* section, const char* body)
{
    return std::string("<CorvaneSonderixSettings><") + section + ">\n" + body + "\n</" + section + ">\n</CorvaneSonderixSettings>\n";
}

// Each case starts from the first-run state, so a value that the reader ignores shows up as its
// default. The indexes in the texts count from 1 and the arrays from 0: Strip index 6 is
// strips[5].
TEST(SettingsReaders, KeepCurrentAndRangeRules)
{
    struct Case {
        const char* what;
        std::string text;
        void (*check)(AppContext*);
    } cases[] = {
        {"mme 4096 is ignored, asio 0 taken, srasio 5 is 1",
         Wrap("SonderixDeviceConfiguration", "<OptionDev mme='4096' wdm='100' ks='2048' asio='0' srasio='5' msA1='501' msA2='500' />"),
         [](AppContext*) {
             // The file has narrower limits than the registry: mme 4096 and wdm 100 are dropped
             // here and leave 1024 and 512, while the registry test takes both numbers.
             EXPECT_EQ(1024, g_engineOptions.BufferingMME);
             EXPECT_EQ(512, g_engineOptions.BufferingWDM);
             EXPECT_EQ(2048, g_engineOptions.BufferingKS);
             EXPECT_EQ(0, g_engineOptions.BufferingASIO);
             EXPECT_EQ(1, g_engineOptions.SRASIO);
             // The delay limit is 500 inclusive: 501 keeps the default 0, and 500 is stored.
             EXPECT_EQ(0, g_engineOptions.msDelayA1);
             EXPECT_EQ(500, g_engineOptions.msDelayA2);
         }},
        {"asio 32 ignored; external channels negative -> 0",
         Wrap("SonderixDeviceConfiguration",
              "<OptionDev asio='32'/><ExternalFXsend send1ch1='-3' send1ch2='99999' /><ExternalFXreturn ret2ch2='7'/>"),
         [](AppContext* c) {
             EXPECT_EQ(0, g_engineOptions.BufferingASIO);
             // A negative channel becomes 0, while 99999 is stored unchanged. Two channels per
             // pair give the array place: ret2ch2 is (2 - 1) * 2 + (2 - 1) = 3.
             EXPECT_EQ(0, c->host.fxSendPatch[0]);
             EXPECT_EQ(99999, c->host.fxSendPatch[1]);
             EXPECT_EQ(7, c->host.fxReturnPatch[3]);
         }},
        {"device names: '-' clears, no name ignores, index 2 type 256 is an ordinary name",
         Wrap("SonderixDeviceConfiguration",
              "<InputDev index='1' type='4' name=\"Line In\" /><InputDev index='2' type='8' />"
              "<InputDev index='6' type='1' name=\"x\"/><OutputDev index='2' type='256' name=\"{ABC}\" />"
              "<OutputDev index='3' name=\"-\" pOut1='-4' pOut8='12' /><MIDIDevIn index='9' name=\"Keys\" />"),
         [](AppContext* c) {
             EXPECT_EQ(std::u16string(u"Line In"), std::u16string(c->host.slots[0].deviceName));
             EXPECT_EQ(4, c->host.slots[0].deviceType);
             // An element without a name leaves the slot's name as it was, here empty, even though
             // it gives a type.
             EXPECT_EQ(0, c->host.slots[1].deviceName[0]);
             EXPECT_EQ(std::u16string(u"{ABC}"), std::u16string(c->host.slots[AUDHOST_SLOT_A1 + 1].deviceName));
             EXPECT_EQ(256, c->host.slots[AUDHOST_SLOT_A1 + 1].deviceType);
             // The output patches are read even when the name is "-". A negative patch becomes 0,
             // and pOut8 lands in pOut[7].
             EXPECT_EQ(0, c->host.slots[AUDHOST_SLOT_A1 + 2].pOut[0]);
             EXPECT_EQ(12, c->host.slots[AUDHOST_SLOT_A1 + 2].pOut[7]);
             // The MIDI name is taken although the element says index 9; that number does not stop
             // it.
             EXPECT_EQ(std::u16string(u"Keys"), std::u16string(c->shell.midiInName));
         }},
        {"ASIO driver on A1: default map, then the patches",
         Wrap("SonderixDeviceConfiguration",
              "<OutputDev index='1' type='256' name=\"{E4244739-62ED-4d07-8D1E-16FAE7966868}\" patch1='4' patch10='-2' />"),
         [](AppContext* c) {
             const DeviceSlot& s = c->host.slots[AUDHOST_SLOT_A1];
             // Type 256 on output 1 puts the name into asioClsidText and leaves deviceName empty.
             // The same type on output 2, in the case above, is stored as an ordinary device name.
             EXPECT_STREQ("{E4244739-62ED-4d07-8D1E-16FAE7966868}", s.asioClsidText);
             EXPECT_EQ(4, s.patch[0]);
             EXPECT_EQ(0, s.patch[9]);
             EXPECT_EQ(0, s.deviceName[0]);
         }},
        {"strip index 9 or missing changes nothing; muc on strip 6 clears; clamps",
         Wrap("SonderixParameters",
              "<Strip index='9' dblevel='-20'/><Strip dblevel='-20'/>"
              "<Strip index='6' muc='1' karaoke='9' dblevel='-100' dblimit='50' layer3='nan' sendR='inf' />"
              "<Strip index='7' muc='1' sendD='12.5' EQGain2='-13' audibility='11' />"),
         [](AppContext* c) {
             // The text also writes strips 6 and 7, so only the first five can show that the
             // elements with index 9 or no index changed nothing.
             for (int i = 0; i < 5; ++i) EXPECT_EQ(0.0f, c->params.strips[i].dblevel);
             const StripParams& s = c->params.strips[5];
             // The same muc='1' is refused on strip 6 and accepted on strip 7, so the flag depends
             // on the strip as well as on the value.
             EXPECT_EQ(0u, s.flags & STRIP_MUC);
             EXPECT_EQ(4, s.karaoke);
             // Numbers out of range are moved to the nearest limit, not ignored: -100 becomes -60,
             // 50 becomes 12, and karaoke 9 becomes 4. Engine options in the same file behave
             // differently and keep their current value.
             EXPECT_EQ(-60.0f, s.dblevel);
             EXPECT_EQ(12.0f, s.dblimit);
             EXPECT_EQ(0.0f, s.layer[2]) << "nan is no number";
             EXPECT_EQ(0.0f, s.sendR) << "inf is no number";
             EXPECT_NE(0u, c->params.strips[6].flags & STRIP_MUC);
             EXPECT_EQ(10.0f, c->params.strips[6].sendD);
             EXPECT_EQ(-12.0f, c->params.strips[6].eqGain[1]);
             EXPECT_EQ(10.0f, c->params.strips[6].audibility);
         }},
        {"older panel attributes follow paneltype",
         Wrap("SonderixParameters",
              "<Strip index='1' paneltype='1' panelx='0.9' panely='0.25' />"
              "<Strip index='2' paneltype='0' panelx='-0.2' panely='-1' />"),
         [](AppContext* c) {
             // The paneltype in the element decides where panelx and panely go: 1 fills the color
             // pad, 0 the 3D pad, and the other pad stays at 0. Each pad has its own limits: 0.9
             // is cut to 0.5 on the color pad, and a panely of -1 becomes 0 on the 3D pad.
             const StripParams& a = c->params.strips[0];
             EXPECT_EQ(0.5f, a.colorPadX);
             EXPECT_EQ(0.25f, a.colorPadY);
             EXPECT_EQ(0.0f, a.pad3dX);
             const StripParams& b = c->params.strips[1];
             EXPECT_EQ(-0.2f, b.pad3dX);
             EXPECT_EQ(0.0f, b.pad3dY);
             EXPECT_EQ(0.0f, b.colorPadX);
             EXPECT_EQ(0u, b.flags & STRIP_PANELTYPE_MASK);
         }},
        {"patch modes clear without mode; composite sources 0..34 only",
         Wrap("SonderixParameters",
              "<PatchComposite c1='35' c2='-1' c3='34' /><PatchInsert c1='257' c34='-1' mode='1' />"),
         [](AppContext* c) {
             // PatchComposite has no mode attribute, so its flag must be clear afterwards;
             // PatchInsert has mode='1' and sets its own flag.
             EXPECT_EQ(0u, c->params.patchFlags & PATCH_COMPOSITE_POSTFADER);
             EXPECT_NE(0u, c->params.patchFlags & PATCH_INSERT_AFTER_STRIPS);
             EXPECT_EQ(0, c->params.PatchComposite[0]) << "kept";
             EXPECT_EQ(0, c->params.PatchComposite[1]) << "kept";
             EXPECT_EQ(34, c->params.PatchComposite[2]);
             // Insert sources are not refused like composite ones but keep their low 8 bits: 257 -
             // 256 = 1, and -1 becomes 255.
             EXPECT_EQ(1, c->params.PatchInsert[0]);
             EXPECT_EQ(255, c->params.PatchInsert[33]);
         }},
        {"labels cut to 63; bus rules",
         Wrap("SonderixParameters",
              "<LabelVirtualBus2>0123456789012345678901234567890123456789012345678901234567890123456789</LabelVirtualBus2>"
              "<LabelStrip6>not a label</LabelStrip6><Bus index='8' BusMode='31' retFx2='-1' dblevel='13' cross='2'/>"
              "<Bus index='0' mute='1'/><K7BUSRoute busa5='1' dblevel='-61'/><FXSection freverb='3' fdelay='0'></FXSection>"),
         [](AppContext* c) {
             EXPECT_EQ(63u, std::u16string(c->settings.virtualBusLabel[1]).size());
             const BusParams& b = c->params.buses[7];
             // BusMode 31 ends up as 15 once the field is shifted down, and cross='2' sets its
             // flag although the value is not 1.
             EXPECT_EQ(15u, (b.flags & BUS_MODE_MASK) >> BUS_MODE_SHIFT);
             EXPECT_NE(0u, b.flags & BUS_CROSS);
             EXPECT_EQ(0.0f, b.retFx2);
             EXPECT_EQ(12.0f, b.dblevel);
             // Bus index 0 must not reach a bus. The eighth bus is left out of the loop because
             // the text writes it under index 8.
             for (int i = 0; i < 7; ++i) EXPECT_EQ(0u, c->params.buses[i].flags & BUS_MUTE);
             EXPECT_NE(0u, c->params.K7BUSRoute & STRIP_BUSA5);
             EXPECT_EQ(-60.0f, c->params.K7dblevel);
             EXPECT_EQ(1, c->params.freverb);
         }},
        {"recorder lists",
         Wrap("SonderixRecorder",
              "<RecordParam FileType='4' BitRes='39' TargetSR='12345' nbChannel='3' kbps='100' />"
              "<RecordMode TimerStop='-5' MultiTrack='1'/><RecordArm ArmIn1='0' ArmBus8='1'/>"
              "<RecordPrefix>  take  </RecordPrefix><RecordDirectory></RecordDirectory>"),
         [](AppContext*) {
             const RecorderOptions& o = g_recorderOptions;
             // FileType 4, rate 12345, 3 channels and 100 kbps are not accepted, so 3, 0, 2 and
             // 192 stand. Accepted numbers such as FileType 100 and kbps 64 appear in the tests
             // further down.
             EXPECT_EQ(3, o.fileType);
             EXPECT_EQ(4, o.bitDepthCode);
             EXPECT_EQ(0, o.targetRate);
             EXPECT_EQ(2, o.channels);
             EXPECT_EQ(192, o.kbps);
             EXPECT_EQ(0, o.timerStop);
             EXPECT_NE(0u, o.mode & RECMODE_MULTITRACK);
             // Inputs use the low bits and buses start at bit 16. ArmIn1='0' leaves bit 0 clear
             // and ArmBus8='1' sets bit 16 + 7 = 23. The text names no others, so bits 1 to 7 and
             // bit 16 come from the defaults.
             EXPECT_EQ(0x008100FEu, o.arm);
             // Spaces around the text are removed before it is stored.
             EXPECT_EQ(std::u16string(u"take"), std::u16string(o.prefix));
             EXPECT_EQ(0, o.directory[0]) << "an empty text clears it";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new Rig for each case also resets the process-wide options, so engine and recorder
        // values read by one case do not reach the next.
        Rig r;
        RIG_Apply(r.ctx, c.text);
        c.check(r.ctx);
    }
}

// Only what the file holds changes: a file with one section leaves the others as they were.
TEST(SettingsReaders, OneSectionChangesOnlyItsPart)
{
    Rig r;
    std::mt19937 random(3);
    RIG_RandomState(r.ctx, random, false);
    // Whole copies taken before the load let memcmp notice a change in a field that this test does
    // not name.
    MixerParams before = r.ctx->params;
    EngineOptions options = g_engineOptions;
    RIG_Apply(r.ctx, Wrap("SonderixRecorder", "<RecordParam FileType='100' />"));
    EXPECT_EQ(0, std::memcmp(&before, &r.ctx->params, sizeof before));
    EXPECT_EQ(0, std::memcmp(&options, &g_engineOptions, sizeof options));
    EXPECT_EQ(100, g_recorderOptions.fileType);
    // An element with a valid index but no other attribute must leave the strip alone, not set it
    // back to defaults.
    RIG_Apply(r.ctx, Wrap("SonderixParameters", "<Strip index='3' />"));
    EXPECT_EQ(0, std::memcmp(&before, &r.ctx->params, sizeof before)) << "no attributes, no change";
}

TEST(SettingsReaders, SectionsNestedRepeatedAndOutOfOrder)
{
    Rig r;
    // The sections lie inside unknown elements and the usual root is missing, so they must be
    // found by their own tags at different depths. Strip 2 is given twice: -3.5 is applied first
    // and then replaced by -7.25.
    std::string text = "<?xml version=\"1.0\"?><Other><Deeper>"
                       "<SonderixRecorder><RecordParam kbps='64'/></SonderixRecorder>"
                       "<SonderixParameters><Strip index='2' dblevel='-3.5'/></SonderixParameters>"
                       "</Deeper><SonderixDeviceConfiguration><OptionDev mme='256'/></SonderixDeviceConfiguration>"
                       "<SonderixParameters><Strip index='2' dblevel='-7.25'/><Bus index='1' mute='1'/></SonderixParameters>"
                       "</Other>";
    RIG_Apply(r.ctx, text);
    // The process-wide options have to be checked before the next Rig is made, since its set-up
    // resets them.
    EXPECT_EQ(64, g_recorderOptions.kbps);
    EXPECT_EQ(-7.25f, r.ctx->params.strips[1].dblevel) << "the later section wins";
    EXPECT_NE(0u, r.ctx->params.buses[0].flags & BUS_MUTE);
    EXPECT_EQ(256, g_engineOptions.BufferingMME);

    // A section without its closing tag is read to the end; a malformed tag ends the scan and
    // keeps what was applied before it.
    Rig open;
    RIG_Apply(open.ctx, "<SonderixParameters><Strip index='1' dblevel='-1'/><Strip index='2' dblevel='-2'/>");
    EXPECT_EQ(-1.0f, open.ctx->params.strips[0].dblevel);
    EXPECT_EQ(-2.0f, open.ctx->params.strips[1].dblevel);
    Rig broken;
    // The second Strip has no closing "/>", so its dblevel is not applied and strips[1] stays at
    // 0.
    RIG_Apply(broken.ctx, "<SonderixParameters><Strip index='1' dblevel='-1'/><Strip index='2' dblevel='-2'");
    EXPECT_EQ(-1.0f, broken.ctx->params.strips[0].dblevel);
    EXPECT_EQ(0.0f, broken.ctx->params.strips[1].dblevel);
}

TEST(SettingsReaders, StrictNumbers)
{
    // A leading space and a sign are accepted, and reading stops at the first character that does
    // not fit: "0x10" gives 0. The real parser takes an exponent, the integer parser stops before
    // it, so "1e3" is 1000 and 1. A real that overflows, "1e999", gives 0, while an integer that
    // is too large stops at the 32-bit limit. Fractions are dropped toward zero: -3.25 gives -3.
    struct {
        const char* text;
        double real;
        int32_t integer;
    } cases[] = {
        {"12.5", 12.5, 12}, {" -3.25x", -3.25, -3}, {"+7", 7, 7}, {"nan", 0, 0}, {"inf", 0, 0}, {"-INF", 0, 0},
        {"0x10", 0, 0},     {"1e3", 1000, 1},       {"1e999", 0, 1}, {".5", 0.5, 0}, {"5.", 5, 5}, {"", 0, 0},
        {"abc", 0, 0},      {"99999999999", 99999999999.0, 2147483647}, {"-99999999999", -99999999999.0, -2147483647 - 1},
        {"1e", 1, 1},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.real, CFG_ParseReal(c.text)) << '"' << c.text << '"';
        EXPECT_EQ(c.integer, CFG_ParseInt(c.text)) << '"' << c.text << '"';
    }
}

TEST(SettingsFile, SizeLimitAndReadFailures)
{
    Rig r;
    std::u16string p = Scratch("size.xml");
    // A missing and an empty file both give -1; a file over the size limit gives -2.
    EXPECT_EQ(-1, CFG_LoadSettingsXml(r.ctx, p.c_str())) << "missing";
    ASSERT_EQ(1, FILE_WriteAll(p.c_str(), "", 0));
    EXPECT_EQ(-1, CFG_LoadSettingsXml(r.ctx, p.c_str())) << "empty";

    // A running fade serves as a marker: it must survive a refused load and be gone after a
    // successful one.
    r.ctx->fades[3].durationMs = 500;
    std::string text = Wrap("SonderixParameters", "<Strip index='4' dblevel='-9'/>");
    // Spaces after the root bring the text to exactly CFG_MAX_FILE_BYTES without changing what it
    // says. One more space makes the file a single byte too long, so both sides of the limit are
    // tried.
    std::string exact = text + std::string(CFG_MAX_FILE_BYTES - text.size(), ' ');
    ASSERT_EQ(1, FILE_WriteAll(p.c_str(), (exact + " ").data(), int32_t(exact.size() + 1)));
    EXPECT_EQ(-2, CFG_LoadSettingsXml(r.ctx, p.c_str()));
    EXPECT_EQ(500, r.ctx->fades[3].durationMs) << "nothing changes on a failure";
    EXPECT_EQ(0.0f, r.ctx->params.strips[3].dblevel);
    ASSERT_EQ(1, FILE_WriteAll(p.c_str(), exact.data(), int32_t(exact.size())));
    EXPECT_EQ(0, CFG_LoadSettingsXml(r.ctx, p.c_str())) << "exactly 1 MiB loads";
    EXPECT_EQ(-9.0f, r.ctx->params.strips[3].dblevel);
    EXPECT_EQ(0, r.ctx->fades[3].durationMs) << "a load cancels the fades";
    EXPECT_GT(r.ctx->settings.workText.capacity, uint32_t(CFG_MAX_FILE_BYTES)) << "a zero follows the text";
}

TEST(SettingsFile, SavedAndLoadedThroughAFile)
{
    Rig a;
    std::mt19937 random(11);
    RIG_RandomState(a.ctx, random, false);
    std::u16string p = Scratch("whole.xml");
    CFG_WriteSettingsXml(a.ctx, p.c_str());
    std::string written = Read(p);
    // The state's text is compared before b is made, because b resets the options that RIG_Text
    // writes. From then on the string in written stands for the first state.
    EXPECT_EQ(RIG_Text(a.ctx), written);
    Rig b;
    ASSERT_EQ(0, CFG_LoadSettingsXml(b.ctx, p.c_str()));
    EXPECT_EQ(written, RIG_Text(b.ctx));
    // The engine's own copy of the parameters is compared only after this call, which follows a
    // successful load.
    CFG_AfterLoad(b.ctx);
    EXPECT_EQ(0, std::memcmp(&b.ctx->params, &b.ctx->engine.params, sizeof b.ctx->params)) << "handed to the engine";
}

#if SDX_POSIX
// A full disk: the temporary file is a link to /dev/full. The previous file stays whole.
TEST(SettingsFile, FullDiskKeepsThePreviousFile)
{
    Rig r;
    std::u16string p = Scratch("full.xml");
    CFG_WriteSettingsXml(r.ctx, p.c_str());
    std::string before = Read(p);
    ASSERT_EQ(std::string(kGoldenDefault), before);
    // The scratch directory is spelled out again in native form for the link, so it must match the
    // name that Scratch builds from the test's name. Renaming the test means changing this string.
    std::filesystem::path native = std::filesystem::temp_directory_path() / "sdx_settings_FullDiskKeepsThePreviousFile";
    std::filesystem::remove(native / "full.xml.tmp");
    // The save writes to the target's name with ".tmp" added. Through the link these writes reach
    // /dev/full, which refuses them as a full disk would. A leftover temporary file is removed
    // first because create_symlink fails when the name exists.
    std::filesystem::create_symlink("/dev/full", native / "full.xml.tmp");
    std::mt19937 random(5);
    // The state must differ from the one on disk; otherwise a save that went through would leave
    // the same text and pass unnoticed.
    RIG_RandomState(r.ctx, random, false);
    CFG_WriteSettingsXml(r.ctx, p.c_str());
    EXPECT_EQ(before, Read(p));
    std::filesystem::remove_all(native);
}

// A writer process killed at many points of its saves: the file is always one whole text,
// the previous or the new one.
TEST(SettingsFile, WriterKilledMidWriteLeavesAWholeFile)
{
    std::u16string p = Scratch("killed.xml");
    Rig old;
    // Saved before the next Rig is made, while the process-wide options still belong to the
    // first-run state.
    CFG_WriteSettingsXml(old.ctx, p.c_str());
    std::string first = Read(p);
    Rig next;
    std::mt19937 random(9);
    RIG_RandomState(next.ctx, random, false);
    std::string second = RIG_Text(next.ctx);
    for (int round = 0; round < 40; ++round) {
        // Each round starts again from the first text, so both outcomes stay possible: an early
        // kill can leave the first text, a later one the second.
        ASSERT_EQ(1, FILE_WriteAll(p.c_str(), first.data(), int32_t(first.size())));
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child saves without end and leaves only by the kill, so it never runs the rest
            // of the test.
            for (;;) CFG_WriteSettingsXml(next.ctx, p.c_str());
        }
        // Spreads the kill over 200 to 5199 microseconds. In round 13, 397 * 13 = 5161, the
        // remainder by 5000 is 161, and the wait is 361.
        usleep(useconds_t(200 + 397 * round % 5000));
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is really gone; before that it could still be replacing the file
        // while it is read.
        waitpid(child, &status, 0);
        std::string now = Read(p);
        ASSERT_TRUE(now == first || now == second) << "round " << round << ": " << now.size() << " bytes";
    }
}
#endif

}  // namespace

namespace {

TEST(SettingsStartup, CommandLinePathRule)
{
    // A path is taken unchanged when it starts with two backslashes or has a ':' before its first
    // backslash. Otherwise it is joined to the current directory, with a backslash added only if
    // the directory does not end in one. An empty path gives the default file.
    struct {
        const char* given;
        const char16_t* current;
        const char16_t* want;
    } cases[] = {
        {"C:\\x.xml", u"D:\\work", u"C:\\x.xml"},
        {"\\\\srv\\share\\x.xml", u"D:\\work", u"\\\\srv\\share\\x.xml"},
        {"rel\\x.xml", u"C:\\d", u"C:\\d\\rel\\x.xml"},
        {"rel\\x.xml", u"C:\\", u"C:\\rel\\x.xml"},
        {"x.xml", u"C:\\d\\", u"C:\\d\\x.xml"},
        {"dir\\c:x.xml", u"C:\\d", u"C:\\d\\dir\\c:x.xml"},  // the ':' comes after the first '\'
        {"", u"C:\\d", u"C:\\Users\\me\\AppData\\Roaming\\SonderixQuillonDefault.xml"},
    };
    for (auto& c : cases) {
        char16_t out[1024];
        CFG_StartupPath(c.given, c.current, u"C:\\Users\\me\\AppData\\Roaming\\SonderixQuillonDefault.xml", out);
        EXPECT_EQ(std::u16string(c.want), std::u16string(out)) << c.given;
    }
    // 3 + 1500 = 1503 characters do not fit the 1024-element buffer, so the path is cut to 1023
    // and the terminating zero.
    std::string longest = "C:\\" + std::string(1500, 'a');
    char16_t out[1024];
    CFG_StartupPath(longest.c_str(), u"C:\\d", u"", out);
    EXPECT_EQ(1023u, std::u16string(out).size());
}

}  // namespace
