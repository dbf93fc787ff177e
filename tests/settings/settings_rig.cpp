/*
 * Builds and fills application contexts for the settings tests and turns them into settings text
 * and back. RIG_NewContext gives a context with default values, RIG_RandomState overwrites its
 * settings with random ones, RIG_Text writes them out and RIG_Apply reads a text in. The engine
 * and recorder options are globals, not part of the context, so all contexts share them and a new
 * context resets them. Each context ends with RIG_FreeContext.
 */
#include "settings_rig.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/recorder_options.h"
#include "settings/settings_file.h"

namespace {

// The added one copies the terminator too. Nothing checks the room in out; callers keep to it
// through the byte limit they pass to Text or Name, since a UTF-16 unit takes at least one UTF-8
// byte.
void Copy(char16_t* out, const std::u16string& s)
{
    std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(char16_t));
}

void DefaultRecorder()
{
    RecorderOptions& o = g_recorderOptions;
    std::memset(&o, 0, sizeof o);
    Copy(o.directory, u"C:\\SonderixRecord");
    o.bitDepthCode = 2;
    o.fileType = 3;
    o.engineRate = 44100;
    o.channels = 2;
    o.kbps = 192;
    // Sets all eight bits of the low byte and bit 16, the same two bytes that RIG_RandomState
    // draws.
    o.arm = 0x100FF;
}

}  // namespace

AppContext* RIG_NewContext()
{
    // The context comes from calloc, so it starts as zeros with no constructor run, and must be
    // released with free, not delete.
    AppContext* ctx = static_cast<AppContext*>(std::calloc(1, sizeof(AppContext)));
    DSPP_DefaultParams(nullptr, &ctx->params);
    EOPT_SetDefaults(&g_engineOptions);
    DefaultRecorder();
    for (DeviceSlot& s : ctx->host.slots) {
        // Zero from calloc would be the index of a first entry, so both indexes are set to -1.
        s.listIndex = -1;
        s.asioDriverIndex = -1;
    }
    return ctx;
}

void RIG_FreeContext(AppContext* ctx)
{
    if (!ctx) return;
    // The work text is a separate allocation held by the context, so it goes first, while ctx is
    // still valid.
    BUF_Free(&ctx->settings.workText);
    std::free(ctx);
}

namespace {

// Holds a reference to the caller's generator, so each draw moves it on and one seed repeats one
// state. Adding, removing or reordering draws changes every value after that point.
struct Draw {
    std::mt19937& r;
    bool wellFormed;
    int32_t Int(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(r); }
    bool Coin() { return Int(0, 1) == 1; }
    // A multiple of 1/scale in lo..hi.
    float Grid(double lo, double hi, int32_t scale)
    {
        // Draws a whole number of steps and divides: lo -0.5, hi 0.5 and scale 1000 give k from
        // -500 to 500, and k = 123 gives 0.123. Values so have few decimals.
        int32_t k = Int(int32_t(lo * scale), int32_t(hi * scale));
        return float(double(k) / scale);
    }
    // A text of at most maxBytes UTF-8 bytes with no blank at either end and no '<'; with
    // markup characters unless wellFormed.
    std::u16string Text(size_t maxBytes, bool allowEmpty = true)
    {
        static const char16_t plain[] = u"abcXYZ019 _-.()\u00E4\u00DF\u266B";
        static const char16_t markup[] = u"&\"'>";
        size_t n = size_t(Int(allowEmpty ? 0 : 1, 12));
        std::u16string s;
        size_t bytes = 0;
        for (size_t i = 0; i < n; ++i) {
            // The index limits 17 and 3 match the 18 plain and 4 markup characters and must change
            // with them. When wellFormed is set the inner draw is skipped, so the same seed gives
            // different texts in the two modes.
            char16_t c = (!wellFormed && Int(0, 5) == 0) ? markup[Int(0, 3)] : plain[Int(0, 17)];
            size_t b = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
            if (bytes + b > maxBytes) break;
            s += c;
            bytes += b;
        }
        while (!s.empty() && s.back() == u' ') s.pop_back();
        while (!s.empty() && s.front() == u' ') s.erase(s.begin());
        // Trimming can empty even a text drawn with allowEmpty false, for example a single blank,
        // which is why Name tests for empty again.
        return s;
    }
    // A device name: no double quote (it stands in double quotes), not beginning with '-'.
    std::u16string Name(size_t maxBytes)
    {
        std::u16string s;
        do {
            s = Text(maxBytes, false);
            for (char16_t& c : s)
                if (c == u'"') c = u'x';
        } while (s.empty() || s[0] == u'-');
        return s;
    }
};

}  // namespace

// Draws over whatever the context holds. Fields not drawn here keep their values, and flag words
// lose only the bits that are about to be drawn.
void RIG_RandomState(AppContext* ctx, std::mt19937& random, bool wellFormed)
{
    Draw d{random, wellFormed};
    EngineOptions& o = g_engineOptions;
    o.BufferingMME = d.Int(128, 2048);
    o.BufferingWDM = d.Int(128, 2048);
    o.BufferingKS = d.Int(128, 2048);
    o.BufferingASIO = d.Coin() ? 0 : d.Int(64, 1024);
    o.SRASIO = d.Int(0, 1);
    int32_t* delays[5] = {&o.msDelayA1, &o.msDelayA2, &o.msDelayA3, &o.msDelayA4, &o.msDelayA5};
    for (int32_t* v : delays) *v = d.Int(0, 500);

    AudioHostFields& h = ctx->host;
    for (int i = 0; i < 4; ++i) {
        h.fxSendPatch[i] = d.Int(0, 64);
        h.fxReturnPatch[i] = d.Int(0, 64);
    }
    for (int i = 0; i < AUDHOST_SLOTS; ++i) {
        DeviceSlot& s = h.slots[i];
        std::memset(s.deviceName, 0, sizeof s.deviceName);
        std::memset(s.asioClsidText, 0, sizeof s.asioClsidText);
        // 0 leaves the slot without a device, 1 gives it a name, and 2, possible for A1 only,
        // gives it an ASIO class ID. Both texts were cleared above, so at most one is set.
        int form = d.Int(0, i == AUDHOST_SLOT_A1 ? 2 : 1);
        if (form == 1) {
            Copy(s.deviceName, d.Name(255));
            // Type 1 comes up half the time, 4 and 8 a quarter each.
            s.deviceType = d.Int(0, 1) ? 1 : d.Int(0, 1) ? 4 : 8;
        } else if (form == 2) {
            std::strcpy(s.asioClsidText, "{E4244739-62ED-4d07-8D1E-16FAE7966868}");
        }
        for (int p = 0; p < AUDHOST_ASIO_PATCHES; ++p) s.patch[p] = d.Int(0, 64);
        for (int p = 0; p < AUDHOST_ASIO_OUT_PATCHES; ++p) s.pOut[p] = d.Int(0, 64);
        Copy(s.label, d.Text(63));
    }
    Copy(ctx->shell.midiInName, d.Coin() ? d.Name(127) : u"");
    for (int i = 0; i < 3; ++i) {
        Copy(ctx->settings.virtualStripLabel[i], d.Text(63));
        Copy(ctx->settings.virtualBusLabel[i], d.Text(63));
    }

    MixerParams& p = ctx->params;
    const uint32_t stripBits[] = {STRIP_MUTE, STRIP_SOLO, STRIP_MONO, STRIP_MUC, STRIP_BUSA, STRIP_BUSA2, STRIP_BUSA3,
                                  STRIP_BUSA4, STRIP_BUSA5, STRIP_BUSB, STRIP_BUSB2, STRIP_BUSB3, STRIP_POSTR,
                                  STRIP_POSTD, STRIP_POSTFX1, STRIP_POSTFX2};
    for (int i = 0; i < MIXER_STRIPS; ++i) {
        StripParams& s = p.strips[i];
        s.flags &= ~(STRIP_PANELTYPE_MASK | 0x0F0FF00Fu);
        for (uint32_t b : stripBits)
            if (d.Coin()) s.flags |= b;
        // The sixth strip never carries STRIP_MUC, whatever was drawn.
        if (i == 5) s.flags &= ~STRIP_MUC;
        // The panel type is 0, 1 or 2, each in about a third of the cases.
        s.flags |= uint32_t(d.Int(0, 2) == 0 ? 0 : 1u << d.Int(0, 1)) << STRIP_PANELTYPE_SHIFT;
        s.karaoke = d.Int(0, 4);
        s.dblevel = d.Grid(-60, 12, 100);
        s.dblimit = d.Grid(-40, 12, 100);
        for (float& l : s.layer) l = d.Grid(-60, 12, 100);
        s.sendR = d.Grid(0, 10, 100);
        s.sendD = d.Grid(0, 10, 100);
        s.sendFx1 = d.Grid(0, 10, 100);
        s.sendFx2 = d.Grid(0, 10, 100);
        s.pad3dX = d.Grid(-0.5, 0.5, 1000);
        s.pad3dY = d.Grid(0, 1, 1000);
        s.colorPadX = d.Grid(-0.5, 0.5, 1000);
        s.colorPadY = d.Grid(0, 1, 1000);
        s.modPadX = d.Grid(-0.5, 0.5, 1000);
        s.modPadY = d.Grid(0, 1, 1000);
        s.audibility_c = d.Grid(0, 10, 100);
        s.audibility_g = d.Grid(0, 10, 100);
        for (float& g : s.eqGain) g = d.Grid(-12, 12, 100);
    }
    for (int i = 0; i < MIXER_BUSES; ++i) {
        BusParams& b = p.buses[i];
        b.flags &= ~(BUS_MUTE | BUS_MONO | BUS_CROSS | BUS_EQON | BUS_MODE_MASK);
        if (d.Coin()) b.flags |= BUS_MUTE;
        if (d.Coin()) b.flags |= BUS_MONO;
        if (d.Coin()) b.flags |= BUS_CROSS;
        if (d.Coin()) b.flags |= BUS_EQON;
        b.flags |= uint32_t(d.Int(0, 15)) << BUS_MODE_SHIFT;
        b.dblevel = d.Grid(-60, 12, 100);
        b.retR = d.Grid(0, 10, 100);
        b.retD = d.Grid(0, 10, 100);
        b.retFx1 = d.Grid(0, 10, 100);
        b.retFx2 = d.Grid(0, 10, 100);
    }
    p.K7BUSRoute = 0;
    for (uint32_t b : {STRIP_BUSA, STRIP_BUSA2, STRIP_BUSA3, STRIP_BUSA4, STRIP_BUSA5, STRIP_BUSB, STRIP_BUSB2, STRIP_BUSB3})
        if (d.Coin()) p.K7BUSRoute |= b;
    p.K7dblevel = d.Grid(-60, 12, 100);
    for (uint8_t& b : p.PatchInsert) b = uint8_t(d.Int(0, 255));
    for (int32_t& c : p.PatchComposite) c = d.Int(0, MIXER_INPUT_CHANNELS);
    p.patchFlags = uint32_t(d.Int(0, 3));
    p.freverb = d.Int(0, 1);
    p.fdelay = d.Int(0, 1);

    RecorderOptions& r = g_recorderOptions;
    r.mode = 0;
    for (uint32_t b : {RECMODE_BUS, RECMODE_DONT_PLAY, RECMODE_LOOP, RECMODE_MULTITRACK})
        if (d.Coin()) r.mode |= b;
    r.timerStop = d.Int(0, 100000);
    r.arm = uint32_t(d.Int(0, 255)) | (uint32_t(d.Int(0, 255)) << 16);
    Copy(r.directory, u"C:\\Rec\\" + d.Text(200, false));
    Copy(r.prefix, d.Text(127));
    // The index limits in the draws below are the lengths of these tables less one; a new entry is
    // not drawn until its limit is raised.
    static const int32_t types[] = {1, 2, 3, 100}, rates[] = {0, 22050, 24000, 32000, 44100, 48000, 88200, 96000},
                         channels[] = {2, 4, 6, 8}, kbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    r.fileType = types[d.Int(0, 3)];
    r.bitDepthCode = d.Int(1, 4);
    r.targetRate = rates[d.Int(0, 7)];
    r.channels = channels[d.Int(0, 3)];
    r.kbps = kbps[d.Int(0, 13)];
}

std::string RIG_Text(AppContext* ctx)
{
    ByteBuffer b{};
    b.growStep = 32768;
    // A failed build returns a marker text, which a comparison with real settings text will not
    // match.
    if (CFG_BuildSettingsXml(ctx, &b) != 0) return "<incomplete>";
    std::string s(reinterpret_cast<char*>(b.data), b.used);
    BUF_Free(&b);
    return s;
}

void RIG_Apply(AppContext* ctx, const std::string& text)
{
    // The copy has exactly the text's length and no terminating zero, so the reader has to go by
    // the size it is given.
    std::vector<char> exact(text.begin(), text.end());
    CFG_ApplySettingsText(ctx, exact.data(), int32_t(exact.size()));
}
