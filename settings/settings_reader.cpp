// The settings file readers: every element and attribute that is present and acceptable
// overwrites the current value; everything else keeps it. Texts are taken literally.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/app_context.h"
#include "app/shell.h"
#include "engine/dsp/multitap.h"
#include "engine/dsp/reverb.h"
#include "engine/dsp_params.h"
#include "engine/recorder_options.h"
#include "foundation/file.h"
#include "foundation/system.h"
#include "foundation/text.h"
#include "remote/remote_services.h"
#include "settings/settings_file.h"
#include "settings/settings_pending.h"

// Accumulates in 64 bits and narrows at the end, so the limits can be tested after the sign is
// applied.
int32_t CFG_ParseInt(const char* text)
{
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        // Once v has passed 2147483648 further digits are skipped without being added, so v stays
        // below 21474836490 and cannot overflow. For 99999999999, v stops at 9999999999 and is
        // then cut to 2147483647.
        if (v <= 2147483648LL) v = v * 10 + (*p - '0');
        ++p;
    }
    if (negative) v = -v;
    if (v > 2147483647LL) return 2147483647;
    // The lowest value is written as a subtraction because 2147483648 does not fit a 32-bit int.
    // The text -2147483648 itself passes both tests unchanged.
    if (v < -2147483647LL - 1) return -2147483647 - 1;
    return int32_t(v);
}

// Collects the characters of a plain decimal number in a local buffer and converts that. Hex text
// such as 0x10 stops at the x and reads as 0, and nan has no digits at all.
double CFG_ParseReal(const char* text)
{
    if (!text) return 0.0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    // Copy the longest plain decimal number, so the conversion sees nothing else.
    char number[64];
    size_t n = 0;
    auto take = [&](char c) {
        // Keeps the last byte for the terminator, so at most 63 characters are stored. The result
        // is added to digits, which therefore counts stored digits and not the sign or point.
        if (n + 1 >= sizeof number) return false;
        number[n++] = c;
        return true;
    };
    if (*p == '+' || *p == '-') take(*p++);
    size_t digits = 0;
    while (*p >= '0' && *p <= '9') digits += take(*p++);
    if (*p == '.') {
        take(*p++);
        while (*p >= '0' && *p <= '9') digits += take(*p++);
    }
    // A lone sign or point ends here as 0.
    if (!digits) return 0.0;
    if (*p == 'e' || *p == 'E') {
        // Looks ahead before taking the e, because an exponent needs at least one digit. 3em reads
        // as 3 and 1e+ as 1.
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            take(*p++);
            if (*p == '+' || *p == '-') take(*p++);
            while (*p >= '0' && *p <= '9') take(*p++);
        }
    }
    number[n] = 0;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise turn a good number into 0.
    errno = 0;
    double v = std::strtod(number, nullptr);
    if (!std::isfinite(v) || errno == ERANGE) return 0.0;
    return v;
}

namespace {

// The tag being read, with one value buffer shared by its attribute readers. The next lookup may
// overwrite value, so a caller that needs the text must use or copy it first.
struct Element {
    XmlCursor* cursor;
    char value[XML_VALUE_BYTES];

    // 1 with the attribute's text in value when present.
    bool Has(const char* name) { return XML_GetAttribute(cursor, name, value) == 0; }
    // True means the attribute is present, not that it holds a number: text without digits stores
    // 0. When it is missing, *out is left alone, which is how the setters below keep current
    // values.
    bool Int(const char* name, int32_t* out)
    {
        if (!Has(name)) return false;
        *out = CFG_ParseInt(value);
        return true;
    }
    bool Real(const char* name, double* out)
    {
        if (!Has(name)) return false;
        *out = CFG_ParseReal(value);
        return true;
    }
    // Sets or clears the bit when the attribute is present.
    void Bit(const char* name, uint32_t* word, uint32_t bit)
    {
        int32_t v;
        if (Int(name, &v)) *word = v ? (*word | bit) : (*word & ~bit);
    }
    // Out-of-range numbers are moved to the nearer limit: with -60 to 12, a level of 20 becomes
    // 12. The limits are applied in double before narrowing to float.
    void Clamp(const char* name, float* out, double lo, double hi)
    {
        double v;
        if (Real(name, &v)) *out = float(v < lo ? lo : v > hi ? hi : v);
    }
    void ClampInt(const char* name, int32_t* out, int32_t lo, int32_t hi)
    {
        int32_t v;
        if (Int(name, &v)) *out = v < lo ? lo : v > hi ? hi : v;
    }
    // Unlike ClampInt, a number outside lo..hi is ignored and the current value stays.
    void Accept(const char* name, int32_t* out, int32_t lo, int32_t hi)
    {
        int32_t v;
        if (Int(name, &v) && v >= lo && v <= hi) *out = v;
    }
    // Negative numbers become 0; there is no upper limit.
    void NotNegative(const char* name, int32_t* out)
    {
        int32_t v;
        if (Int(name, &v)) *out = v < 0 ? 0 : v;
    }
};

// Walks the tags of a section: fn(name, element) for each opening or self-closing tag (the
// "/" of a self-closing name removed). With a text buffer, an opening tag's text is copied there
// (empty for a self-closing tag).
template <typename F>
void Walk(XmlCursor* section, F fn, char* text = nullptr, int32_t textBytes = 0)
{
    // fn receives the same Element for each tag. It reads through the section's own cursor, so its
    // attributes belong to the tag found last and must be read before the walk goes on.
    if (!section) return;
    char name[XML_NAME_BYTES];
    Element e;
    e.cursor = section;
    for (;;) {
        int32_t r = XML_NextTag(section, name, text, textBytes);
        // A negative result ends the walk; 1 marks a tag that fn is not called for.
        if (r < 0) return;
        if (r == 1) continue;
        size_t n = std::strlen(name);
        // Removing the slash lets fn compare one spelling for both tag forms. The text is emptied
        // as well, since a self-closing tag has none and the buffer may still hold an earlier
        // tag's.
        if (n && name[n - 1] == '/') {
            name[n - 1] = 0;
            if (text) text[0] = 0;
        }
        fn(name, e);
    }
}

void StoreName(const char* utf8, char16_t* out, int32_t characters)
{
    STR_Utf8ToWide(utf8, out, characters);
}

// Applies a device entry to a slot. The type is read first because looking up the name replaces
// the shared value buffer; without a name the slot is not changed, and a name without a type
// stores type 0.
void ReadSlotName(Element& e, DeviceSlot* s, bool output)
{
    int32_t type = 0;
    e.Int("type", &type);
    if (!e.Has("name")) return;
    // A name starting with a dash means no device: the stored name is cleared and deviceType is
    // left alone. An output also takes its pOut patches in this case.
    if (e.value[0] == '-') {
        std::memset(s->deviceName, 0, sizeof s->deviceName);
        if (output) {
            char attribute[8] = "pOut1";
            for (int32_t i = 0; i < AUDHOST_ASIO_OUT_PATCHES; ++i) {
                // The digit at position 4 is replaced in place, giving pOut1, pOut2 and so on. One
                // digit is all the name has room for in this scheme, so it serves at most nine
                // patches.
                attribute[4] = char('1' + i);
                e.NotNegative(attribute, &s->pOut[i]);
            }
        }
        return;
    }
    StoreName(e.value, s->deviceName, AUDHOST_NAME_CHARS);
    s->deviceType = type;
}

}  // namespace

// Reads buffering and delays into g_engineOptions, device slots and effect patches into ctx->host,
// and the MIDI input name into ctx->shell. A return inside the callback skips the rest of that one
// tag, and the walk continues with the next.
void CFG_ReadDeviceSection(AppContext* ctx, XmlCursor* section)
{
    if (!ctx) return;
    EngineOptions& o = g_engineOptions;
    AudioHostFields& h = ctx->host;
    Walk(section, [&](const char* name, Element& e) {
        if (!std::strcmp(name, "OptionDev")) {
            // These limits are separate from the table in EOPT_Values: 4096 is accepted for mme
            // from the registry but ignored here, where the range ends at 2048.
            e.Accept("mme", &o.BufferingMME, 128, 2048);
            e.Accept("wdm", &o.BufferingWDM, 128, 2048);
            e.Accept("ks", &o.BufferingKS, 128, 2048);
            int32_t v;
            if (e.Int("asio", &v) && (v == 0 || (v >= 64 && v <= 1024))) o.BufferingASIO = v;
            if (e.Int("srasio", &v)) o.SRASIO = v ? 1 : 0;
            e.Accept("msA1", &o.msDelayA1, 0, 500);
            e.Accept("msA2", &o.msDelayA2, 0, 500);
            e.Accept("msA3", &o.msDelayA3, 0, 500);
            e.Accept("msA4", &o.msDelayA4, 0, 500);
            e.Accept("msA5", &o.msDelayA5, 0, 500);
        } else if (!std::strcmp(name, "ExternalFXsend")) {
            e.NotNegative("send1ch1", &h.fxSendPatch[0]);
            e.NotNegative("send1ch2", &h.fxSendPatch[1]);
            e.NotNegative("send2ch1", &h.fxSendPatch[2]);
            e.NotNegative("send2ch2", &h.fxSendPatch[3]);
        } else if (!std::strcmp(name, "ExternalFXreturn")) {
            e.NotNegative("ret1ch1", &h.fxReturnPatch[0]);
            e.NotNegative("ret1ch2", &h.fxReturnPatch[1]);
            e.NotNegative("ret2ch1", &h.fxReturnPatch[2]);
            e.NotNegative("ret2ch2", &h.fxReturnPatch[3]);
        } else if (!std::strcmp(name, "InputDev")) {
            int32_t index = 0;
            // The file counts slots from 1. The index is checked before it is used, so a missing,
            // zero or too large one drops the tag without touching a slot.
            if (!e.Int("index", &index) || index < 1 || index > AUDHOST_INPUT_SLOTS) return;
            ReadSlotName(e, &h.slots[index - 1], false);
        } else if (!std::strcmp(name, "OutputDev")) {
            int32_t index = 0, type = 0;
            if (!e.Int("index", &index) || index < 1 || index > AUDHOST_OUTPUT_SLOTS) return;
            // Output slots follow on from AUDHOST_SLOT_A1, so index 1 is that slot itself.
            DeviceSlot* s = &h.slots[AUDHOST_SLOT_A1 + index - 1];
            e.Int("type", &type);
            if (!e.Has("name")) return;
            // For the first output with type 256 the name attribute goes into asioClsidText and
            // the device name is cleared. deviceType is not written on this path.
            if (index == 1 && type == 256) {
                // The reset comes before the patch attributes are read, so that it does not wipe
                // them; patches the file does not give keep what the reset left.
                START_ResetChannelMap(ctx, s);
                std::memset(s->deviceName, 0, sizeof s->deviceName);
                std::memset(s->asioClsidText, 0, sizeof s->asioClsidText);
                // Copied before the patch loop, whose lookups reuse e.value. The memset above
                // supplies the terminator, as at most AUDHOST_CLSID_CHARS - 1 characters are
                // written.
                for (int32_t i = 0; i < AUDHOST_CLSID_CHARS - 1 && e.value[i]; ++i) s->asioClsidText[i] = e.value[i];
                char attribute[8];
                for (int32_t i = 0; i < AUDHOST_ASIO_PATCHES; ++i) {
                    std::strcpy(attribute, "patch");
                    // i = 0 gives patch1 and i = 8 gives patch9; i = 9 gives patch10, which with
                    // its terminator fills the 8 bytes exactly. The naming has no form for an
                    // eleventh patch.
                    if (i < 9) {
                        attribute[5] = char('1' + i);
                        attribute[6] = 0;
                    } else {
                        std::strcpy(attribute + 5, "10");
                    }
                    int32_t v;
                    if (e.Int(attribute, &v)) s->patch[i] = v < 0 ? 0 : v;
                }
                return;
            }
            // Other outputs drop a stored class id, so that one from an earlier setup does not
            // stay beside the new name.
            std::memset(s->asioClsidText, 0, sizeof s->asioClsidText);
            ReadSlotName(e, s, true);
        } else if (!std::strcmp(name, "MIDIDevIn")) {
            int32_t ignored;
            e.Int("index", &ignored);
            if (!e.Has("name")) return;
            // As with the audio slots, a leading dash clears the name.
            if (e.value[0] == '-') std::memset(ctx->shell.midiInName, 0, sizeof ctx->shell.midiInName);
            else StoreName(e.value, ctx->shell.midiInName, AUDHOST_NAME_CHARS);
        }
    });
}

namespace {

// Finds where the label for a tag name is stored, or returns null when the tag is no label, which
// lets the caller use it as a test in its chain of names.
char16_t* LabelOf(AppContext* ctx, const char* name)
{
    static const struct {
        const char* prefix;
        int32_t kind, count;
    } kinds[] = {{"LabelStrip", 0, 5}, {"LabelVirtualStrip", 1, 3}, {"LabelBus", 2, 5}, {"LabelVirtualBus", 3, 3}};
    for (auto& k : kinds) {
        size_t n = std::strlen(k.prefix);
        // After the prefix there must be exactly one digit from 1 to count. LabelStrip3 gives
        // slots[2]; LabelStrip6 and LabelStrip12 match nothing.
        if (std::strncmp(name, k.prefix, n) || name[n] < '1' || name[n] >= char('1' + k.count) || name[n + 1]) continue;
        int32_t i = name[n] - '1';
        switch (k.kind) {
        case 0: return ctx->host.slots[i].label;
        case 1: return ctx->settings.virtualStripLabel[i];
        case 2: return ctx->host.slots[AUDHOST_SLOT_A1 + i].label;
        default: return ctx->settings.virtualBusLabel[i];
        }
    }
    return nullptr;
}

// Updates one strip from its tag. Attributes are applied in a fixed order whatever their order in
// the file, and the panel attributes depend on it.
void ReadStrip(Element& e, StripParams* s, int32_t index)
{
    uint32_t& f = s->flags;
    e.Bit("mute", &f, STRIP_MUTE);
    e.Bit("solo", &f, STRIP_SOLO);
    e.Bit("mono", &f, STRIP_MONO);
    int32_t v;
    // Strip 6, counted from 1, cannot have this flag: a nonzero muc clears it there just as 0
    // does.
    if (e.Int("muc", &v)) f = (v && index != 6) ? (f | STRIP_MUC) : (f & ~STRIP_MUC);
    e.ClampInt("karaoke", &s->karaoke, 0, 4);
    e.Bit("busa", &f, STRIP_BUSA);
    e.Bit("busa2", &f, STRIP_BUSA2);
    e.Bit("busa3", &f, STRIP_BUSA3);
    e.Bit("busa4", &f, STRIP_BUSA4);
    e.Bit("busa5", &f, STRIP_BUSA5);
    e.Bit("busb", &f, STRIP_BUSB);
    e.Bit("busb2", &f, STRIP_BUSB2);
    e.Bit("busb3", &f, STRIP_BUSB3);
    e.Clamp("dblevel", &s->dblevel, -60, 12);
    e.Clamp("dblimit", &s->dblimit, -40, 12);
    static const char* const layers[8] = {"layer1", "layer2", "layer3", "layer4", "layer5", "layer6", "layer7", "layer8"};
    for (int i = 0; i < 8; ++i) e.Clamp(layers[i], &s->layer[i], -60, 12);
    e.Clamp("sendR", &s->sendR, 0, 10);
    e.Bit("postR", &f, STRIP_POSTR);
    e.Clamp("sendD", &s->sendD, 0, 10);
    e.Bit("postD", &f, STRIP_POSTD);
    e.Clamp("sendFx1", &s->sendFx1, 0, 10);
    e.Bit("postFx1", &f, STRIP_POSTFX1);
    e.Clamp("sendFx2", &s->sendFx2, 0, 10);
    e.Bit("postFx2", &f, STRIP_POSTFX2);
    // The two type bits exclude each other: 1 sets bit 20, 2 sets bit 21, and another number
    // leaves both clear.
    if (e.Int("paneltype", &v)) {
        f &= ~STRIP_PANELTYPE_MASK;
        if (v == 1) f |= 1u << 20;
        else if (v == 2) f |= 1u << 21;
    }
    float old = 0;
    // Must follow paneltype, which may just have changed bit 20. Without that attribute the
    // strip's current type decides.
    bool colour = (f & (1u << 20)) != 0;
    // panelx and panely serve two pads: the value goes to the pad chosen by bit 20 and the other
    // pad's axis is zeroed. With paneltype 1, a panelx of 0.8 sets colorPadX to 0.5 and pad3dX to
    // 0.
    if (e.Has("panelx")) {
        old = float(CFG_ParseReal(e.value));
        old = old < -0.5f ? -0.5f : old > 0.5f ? 0.5f : old;
        (colour ? s->colorPadX : s->pad3dX) = old;
        (colour ? s->pad3dX : s->colorPadX) = 0;
    }
    if (e.Has("panely")) {
        old = float(CFG_ParseReal(e.value));
        old = old < 0 ? 0 : old > 1 ? 1 : old;
        (colour ? s->colorPadY : s->pad3dY) = old;
        (colour ? s->pad3dY : s->colorPadY) = 0;
    }
    // The pad-specific attributes come after the shared pair, so they win when a tag has both.
    e.Clamp("3DPanelx", &s->pad3dX, -0.5, 0.5);
    e.Clamp("ColorPanelx", &s->colorPadX, -0.5, 0.5);
    e.Clamp("ModPanelx", &s->modPadX, -0.5, 0.5);
    e.Clamp("3DPanely", &s->pad3dY, 0, 1);
    e.Clamp("ColorPanely", &s->colorPadY, 0, 1);
    e.Clamp("ModPanely", &s->modPadY, 0, 1);
    e.Clamp("audibility_c", &s->audibility_c, 0, 10);
    e.Clamp("audibility_g", &s->audibility_g, 0, 10);
    e.Clamp("audibility", &s->audibility, 0, 10);
    e.Clamp("EQGain1", &s->eqGain[0], -12, 12);
    e.Clamp("EQGain2", &s->eqGain[1], -12, 12);
    e.Clamp("EQGain3", &s->eqGain[2], -12, 12);
}

void ReadBus(Element& e, BusParams* b)
{
    uint32_t& f = b->flags;
    e.Bit("mute", &f, BUS_MUTE);
    e.Bit("mono", &f, BUS_MONO);
    e.Bit("cross", &f, BUS_CROSS);
    int32_t v;
    // Keeps the low four bits and puts them in the mode field without disturbing the other flags;
    // 17 is stored as 1.
    if (e.Int("BusMode", &v)) f = (f & ~BUS_MODE_MASK) | ((uint32_t(v) & 0xF) << BUS_MODE_SHIFT);
    e.Bit("EQon", &f, BUS_EQON);
    e.Clamp("retR", &b->retR, 0, 10);
    e.Clamp("retD", &b->retD, 0, 10);
    e.Clamp("retFx1", &b->retFx1, 0, 10);
    e.Clamp("retFx2", &b->retFx2, 0, 10);
    e.Clamp("dblevel", &b->dblevel, -60, 12);
}

}  // namespace

// Fills ctx->params and the labels. The engine's own copy of the parameters is not touched here;
// CFG_AfterLoad hands it over.
void CFG_ReadParameterSection(AppContext* ctx, XmlCursor* section)
{
    if (!ctx || !section) return;
    MixerParams& p = ctx->params;
    // Receives the text of the current tag, which the label branch needs. Other branches read
    // attributes only.
    char text[1024];
    Walk(section, [&](const char* name, Element& e) {
        if (!std::strcmp(name, "SonderixBUSEQ")) {
            // Nested content gets a cursor of its own, taken from the section's current position.
            XmlCursor sub;
            XML_GetSubElement(section, &sub);
            BUSEQ_ReadXml(p.buses, &sub, -1);
        } else if (!std::strcmp(name, "K7BUSRoute")) {
            e.Bit("busa", &p.K7BUSRoute, STRIP_BUSA);
            e.Bit("busa2", &p.K7BUSRoute, STRIP_BUSA2);
            e.Bit("busa3", &p.K7BUSRoute, STRIP_BUSA3);
            e.Bit("busb", &p.K7BUSRoute, STRIP_BUSB);
            e.Bit("busb2", &p.K7BUSRoute, STRIP_BUSB2);
            e.Bit("busa4", &p.K7BUSRoute, STRIP_BUSA4);
            e.Bit("busa5", &p.K7BUSRoute, STRIP_BUSA5);
            e.Bit("busb3", &p.K7BUSRoute, STRIP_BUSB3);
            e.Clamp("dblevel", &p.K7dblevel, -60, 12);
        } else if (!std::strcmp(name, "PatchComposite")) {
            // A source is an input channel + 1 (0 none); the engine indexes with it, so any
            // other number keeps the current source.
            char attribute[4] = {'c', 0, 0, 0};
            for (int i = 0; i < MIXER_COMPOSITE_CHANNELS; ++i) {
                // One digit follows the c, so the names run from c1 to c9 at most.
                attribute[1] = char('1' + i);
                e.Accept(attribute, &p.PatchComposite[i], 0, MIXER_INPUT_CHANNELS);
            }
            int32_t v = 0;
            // The flag is cleared first, so a tag without mode turns it off, where other missing
            // attributes keep their value. PatchInsert treats its mode the same way.
            p.patchFlags &= ~PATCH_COMPOSITE_POSTFADER;
            if (e.Int("mode", &v) && v) p.patchFlags |= PATCH_COMPOSITE_POSTFADER;
        } else if (!std::strcmp(name, "PatchInsert")) {
            char attribute[8];
            for (int i = 0; i < MIXER_INPUT_CHANNELS; ++i) {
                attribute[0] = 'c';
                int k = i + 1;
                // Channels from 10 on need two digits: i = 11 gives k = 12 and the name c12.
                if (k >= 10) {
                    attribute[1] = char('0' + k / 10);
                    attribute[2] = char('0' + k % 10);
                    attribute[3] = 0;
                } else {
                    attribute[1] = char('0' + k);
                    attribute[2] = 0;
                }
                int32_t v;
                // Only the low byte is kept, so 257 is stored as 1.
                if (e.Int(attribute, &v)) p.PatchInsert[i] = uint8_t(v & 0xFF);
            }
            int32_t v = 0;
            p.patchFlags &= ~PATCH_INSERT_AFTER_STRIPS;
            if (e.Int("mode", &v) && v) p.patchFlags |= PATCH_INSERT_AFTER_STRIPS;
        } else if (char16_t* label = LabelOf(ctx, name)) {
            // A self-closing label tag arrives with empty text and so stores an empty label.
            StoreName(text, label, AUDHOST_LABEL_CHARS);
        } else if (!std::strcmp(name, "Strip")) {
            int32_t index = 0;
            if (e.Int("index", &index) && index >= 1 && index <= MIXER_STRIPS) ReadStrip(e, &p.strips[index - 1], index);
        } else if (!std::strcmp(name, "Bus")) {
            int32_t index = 0;
            if (e.Int("index", &index) && index >= 1 && index <= MIXER_BUSES) ReadBus(e, &p.buses[index - 1]);
        } else if (!std::strcmp(name, "FXSection")) {
            int32_t v;
            // The two switches are read before the nested section is opened, while the cursor
            // still stands on the FXSection tag.
            if (e.Int("freverb", &v)) p.freverb = v ? 1 : 0;
            if (e.Int("fdelay", &v)) p.fdelay = v ? 1 : 0;
            XmlCursor sub;
            XML_GetSubElement(section, &sub);
            CFG_ReadFxSection(ctx, &sub);
        }
    }, text, sizeof text);
}

// Looks for the reverb and delay blocks and passes each to its reader through a nested cursor. It
// compares raw tag names, so a self-closing tag, whose name ends in a slash, matches neither.
void CFG_ReadFxSection(AppContext* ctx, XmlCursor* section)
{
    if (!ctx || !section) return;
    char name[XML_NAME_BYTES];
    for (;;) {
        int32_t r = XML_NextTag(section, name, nullptr, 0);
        if (r < 0) return;
        if (r == 1) continue;
        // The effect objects' parameter blocks are read by their own section readers, straight
        // into the engine's objects (the engine is not running while a file is loaded).
        if (!std::strcmp(name, "SonderixReverb")) {
            XmlCursor sub;
            XML_GetSubElement(section, &sub);
            // The engine object may not exist yet; the reader then gets a null block, which it
            // accepts and ignores.
            REVWIN_ReadXml(ctx->engine.reverb ? &ctx->engine.reverb->params : nullptr, &sub);
        } else if (!std::strcmp(name, "SonderixDelay")) {
            XmlCursor sub;
            XML_GetSubElement(section, &sub);
            MTAPWIN_ReadXml(ctx->engine.delay ? &ctx->engine.delay->params : nullptr, &sub);
        }
    }
}

void CFG_ReadRecorderSection(AppContext* ctx, XmlCursor* section)
{
    if (!ctx || !section) return;
    // Changes are collected in a copy of the current options and handed over in one call at the
    // end, so the recorder is not given a half-read set. What the file leaves out keeps its
    // current value.
    RecorderOptions* o = new RecorderOptions;
    std::memcpy(o, &g_recorderOptions, sizeof *o);
    char text[1024];
    Walk(section, [&](const char* name, Element& e) {
        int32_t v;
        if (!std::strcmp(name, "RecordMode")) {
            e.Bit("RecBus", &o->mode, RECMODE_BUS);
            e.Bit("DontPlay", &o->mode, RECMODE_DONT_PLAY);
            e.Bit("Loop", &o->mode, RECMODE_LOOP);
            e.Bit("MultiTrack", &o->mode, RECMODE_MULTITRACK);
            e.NotNegative("TimerStop", &o->timerStop);
        } else if (!std::strcmp(name, "RecordArm")) {
            char attribute[16];
            for (int i = 0; i < 8; ++i) {
                std::strcpy(attribute, "ArmIn1");
                attribute[5] = char('1' + i);
                // Inputs use bits 0 to 7 and buses bits 16 to 23, so ArmIn3 is bit 2 and ArmBus3
                // is bit 18.
                e.Bit(attribute, &o->arm, 1u << i);
            }
            for (int i = 0; i < 8; ++i) {
                std::strcpy(attribute, "ArmBus1");
                attribute[6] = char('1' + i);
                e.Bit(attribute, &o->arm, 1u << (16 + i));
            }
        } else if (!std::strcmp(name, "RecordDirectory")) {
            STR_Utf8ToWide(text, o->directory, RECORDER_PATH_CHARS);
        } else if (!std::strcmp(name, "RecordPrefix")) {
            STR_Utf8ToWide(text, o->prefix, RECORDER_PREFIX_CHARS);
        } else if (!std::strcmp(name, "RecordParam")) {
            if (e.Int("FileType", &v) && (v == 1 || v == 2 || v == 3 || v == 100)) o->fileType = v;
            // Stored as whole bytes per sample: 16 gives 2 and 24 gives 3. The test is on the
            // quotient, so 20 also gives 2, while 7 gives 0 and is ignored.
            if (e.Int("BitRes", &v) && v / 8 >= 1 && v / 8 <= 4) o->bitDepthCode = v / 8;
            // An unlisted rate is stored as 0 rather than ignored, unlike FileType and kbps; in
            // the same way an unlisted channel count becomes 2.
            if (e.Int("TargetSR", &v))
                o->targetRate = (v == 22050 || v == 24000 || v == 32000 || v == 44100 || v == 48000 || v == 88200 || v == 96000) ? v : 0;
            if (e.Int("nbChannel", &v)) o->channels = (v == 4 || v == 6 || v == 8) ? v : 2;
            static const int32_t rates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
            // Takes the number only when it equals an entry of the list, otherwise the current
            // rate stays.
            if (e.Int("kbps", &v))
                for (int32_t k : rates)
                    if (v == k) o->kbps = v;
        }
    }, text, sizeof text);
    RECORDER_SetOptions(ctx->engine.recorder, o);
    delete o;
}

// Scans the tags for the five known sections and gives each one found to its reader through a
// nested cursor. Sections take effect as they are met, so a repeated one overwrites what the
// earlier one set.
void CFG_ApplySettingsText(AppContext* ctx, const char* text, int32_t length)
{
    if (!ctx || !text || length < 1) return;
    XmlCursor c{text, length, 0, 0};
    char name[XML_NAME_BYTES];
    for (;;) {
        int32_t r = XML_NextTag(&c, name, nullptr, 0);
        if (r < 0) return;
        if (r == 1) continue;
        int32_t which = !std::strcmp(name, "SonderixDeviceConfiguration") ? 1
                        : !std::strcmp(name, "SonderixParameters")        ? 2
                        : !std::strcmp(name, "SonderixRecorder")          ? 3
                        : !std::strcmp(name, "SonderixMidiMap")           ? 4
                        : !std::strcmp(name, "CVANConfiguration")         ? 5
                                                                          : 0;
        // An unknown tag is stepped over without skipping its content, so sections inside an
        // enclosing root element are still found.
        if (!which) continue;
        XmlCursor sub;
        XML_GetSubElement(&c, &sub);
        switch (which) {
        case 1: CFG_ReadDeviceSection(ctx, &sub); break;
        case 2: CFG_ReadParameterSection(ctx, &sub); break;
        case 3: CFG_ReadRecorderSection(ctx, &sub); break;
        case 4:
            // Without a MIDI map there is nowhere to put the lines, so the section is passed over.
            if (ctx->settings.midiMap) MIDIMAP_ReadXml(&sub, ctx->settings.midiMap);
            break;
        default:
            CVANCFG_ReadXml(ctx, &sub);
            break;
        }
    }
}

// Reads the file into the shared work buffer and applies it from there, so the text lasts until
// the buffer's next use. Checks and reading come first; a failure up to that point leaves the
// settings as they were.
int32_t CFG_LoadSettingsXml(AppContext* ctx, const char16_t* path)
{
    if (!ctx || !path) return -1;
    int64_t size = 0;
    // An empty file counts as one that cannot be opened.
    if (!FILE_GetSizeByPath(path, &size) || size < 1) return -1;
    if (size > CFG_MAX_FILE_BYTES) return -2;
    ByteBuffer* b = &ctx->settings.workText;
    if (!b->data) {
        // The first storage of the work buffer: 256 KiB in steps of 32 KiB.
        if (!b->growStep) b->growStep = 32768;
        b->data = static_cast<uint8_t*>(std::calloc(262144, 1));
        if (!b->data) return -3;
        b->capacity = b->free = 262144;
    }
    // data is used only after this call, since making room may change the storage.
    if (BUF_ResetReserve(b, uint32_t(size)) != 0) return -3;
    if (!FILE_ReadAll(path, b->data, int32_t(size))) return -4;
    // The bytes were read straight into data, so the buffer's counters have to be brought in line
    // by hand.
    b->used = b->writePosition = uint32_t(size);
    b->free = b->capacity - b->used;
    b->data[size] = 0;
    // Done once the whole file is in memory and before new levels are applied, so a failed load
    // leaves the fades alone.
    for (TimedFade& f : ctx->fades) f.durationMs = 0;
    CFG_ApplySettingsText(ctx, reinterpret_cast<const char*>(b->data), int32_t(size));
    return 0;
}

// Passes the loaded parameters on to their users. The engine's copy is filled before it is
// published, and the remote snapshot is built before the remote side is told.
void CFG_AfterLoad(AppContext* ctx)
{
    if (!ctx) return;
    RSTATE_PublishAll(ctx, nullptr, 0);
    // A raw copy sized by ctx->params, so both sides must keep the same layout.
    std::memcpy(&ctx->engine.params, &ctx->params, sizeof ctx->params);
    // A stopped engine just gets the copy; publishing is for a running one.
    if (ctx->engine.running) DSPP_Publish(&ctx->engine);
    REMOTE_BuildParamSnapshot(&g_remoteState, &ctx->params);
    if (g_remoteApi) REMOTE_PublishState(g_remoteApi);
    BUSEQ_InitMemories(ctx);
}

void CFG_StartupPath(const char* given, const char16_t* currentDirectory, const char16_t* defaultPath,
                     char16_t out[APP_PATH_CHARS])
{
    // Zeroing the whole array supplies the terminator for the default path copied below, which
    // stops at APP_PATH_CHARS - 1 characters.
    std::memset(out, 0, APP_PATH_CHARS * sizeof(char16_t));
    if (!given || !given[0]) {
        for (int32_t i = 0; defaultPath && i < APP_PATH_CHARS - 1 && defaultPath[i]; ++i) out[i] = defaultPath[i];
        return;
    }
    const char* colon = std::strchr(given, ':');
    const char* slash = std::strchr(given, '\\');
    // C:\a.xml is absolute because the colon comes first, and so is a path with two leading
    // backslashes. dir\a:b and \a.xml are not, and are joined to the current directory.
    bool absolute = (colon && (!slash || colon < slash)) || (given[0] == '\\' && given[1] == '\\');
    char joined[APP_PATH_CHARS * 2] = {};
    size_t n = 0;
    if (!absolute && currentDirectory) {
        STR_WideToAnsi(joined, currentDirectory, APP_PATH_CHARS);
        n = std::strlen(joined);
        // Adds a backslash unless the directory already ends in one, as a drive root does. An
        // empty directory gets none, so the given path then stands alone.
        if (n && joined[n - 1] != '\\') joined[n++] = '\\';
    }
    for (size_t i = 0; given[i] && n < sizeof joined - 1; ++i) joined[n++] = given[i];
    STR_AnsiToWide(joined, out, APP_PATH_CHARS);
}

// The registry is read first, so an option found in both places ends with the file's value.
int32_t CFG_LoadStartup(AppContext* ctx)
{
    if (!ctx) return 0;
    CFG_LoadRegistry(&g_engineOptions);
    char16_t here[APP_PATH_CHARS] = {};
    const char* given = g_startupSwitches.startupFile;
    // The current directory is asked for only with a given path, as the default path is used
    // unchanged.
    if (given[0]) {
        SysShellFolders shell;
        SYS_OpenShellFolders(&shell);
        // If the function is not available, here stays empty and a relative path is passed on as
        // given.
        if (shell.currentDirectory) shell.currentDirectory(shell.context, here, APP_PATH_CHARS);
        SYS_CloseShellFolders(&shell);
    }
    char16_t path[APP_PATH_CHARS];
    CFG_StartupPath(given, here, ctx->window.defaultSettingsPath, path);
    // A file that does not load is no start-up error: the registry values stay in force, the steps
    // after a load are skipped and the result is still 0.
    if (CFG_LoadSettingsXml(ctx, path) == 0) CFG_AfterLoad(ctx);
    return 0;
}
