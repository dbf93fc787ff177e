// The settings file writer: the whole console as one UTF-8 text, built in the work text buffer
// and written in one piece. Texts are written exactly as they are (no escaping), so a value
// holding a quote or '<' is not well-formed XML; every number uses '.' as decimal mark.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/app_context.h"
#include "engine/dsp/multitap.h"
#include "engine/dsp/reverb.h"
#include "engine/recorder_options.h"
#include "foundation/file.h"
#include "foundation/text.h"
#include "settings/settings_file.h"
#include "settings/settings_pending.h"

namespace {

// Carries the target buffer and a sticky failure mark through the section writers. Nothing sets
// failed back to false, so the writers need not test each append: one failed append or oversized
// line anywhere makes CFG_BuildSettingsXml return -1 at the end.
struct Writer {
    ByteBuffer* buffer;
    bool failed;
};

void Text(Writer* w, const char* text)
{
    if (BUF_AppendText(w->buffer, text) != 0) w->failed = true;
}

// Formats one piece of text and appends it through Text. The attribute lets the compiler check the
// arguments against the format string, which is argument 2, with the values starting at argument
// 3.
__attribute__((format(printf, 2, 3))) void Line(Writer* w, const char* format, ...)
{
    char line[2048];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the full text needs, not what it stored. 2047 characters still
    // fit beside the ending zero; from 2048 on the piece is dropped whole and marked as failed, so
    // no half element gets into the buffer.
    if (n < 0 || size_t(n) >= sizeof line) {
        w->failed = true;
        return;
    }
    Text(w, line);
}

// UTF-16 to UTF-8 into a zeroed buffer of bytes, cut after the last whole character that
// leaves room for the zero. Lone surrogates become U+FFFD.
void ToUtf8(const char16_t* text, char* out, size_t bytes)
{
    // The loop below never writes a terminator; this fill supplies it, and the length test keeps
    // the last byte free. bytes must be at least 1, or bytes - 1 wraps around.
    std::memset(out, 0, bytes);
    size_t n = 0;
    for (const char16_t* p = text; *p; ++p) {
        uint32_t c = *p;
        // Looking at p[1] stays inside the string: *p is not zero, so p[1] is at worst the ending
        // zero, which fails the range test.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            // Each surrogate carries 10 bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600, and the extra ++p skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        unsigned char b[4];
        size_t len = size_t(STR_EncodeUtf8(c, b));
        // Stops at the first character that does not fit instead of trying later, shorter ones, so
        // the result is always a prefix of the text. With 64 bytes, 62 used and a 2-byte character
        // next, 64 > 63 ends the loop.
        if (n + len > bytes - 1) break;
        std::memcpy(out + n, b, len);
        n += len;
    }
}

// Reduces a masked flag to 0 or 1, since the mask alone would print its own value: for 1u << 23
// that is 8388608 instead of 1.
int Bit(uint32_t word, uint32_t bit)
{
    return (word & bit) ? 1 : 0;
}

// Writes the engine options, effect patches, device slots and MIDI input. Slots are counted from 0
// in memory but from 1 in the text, and an empty slot still gets its element, with the name "-".
void DeviceSection(Writer* w, AppContext* ctx)
{
    const EngineOptions& o = g_engineOptions;
    const AudioHostFields& h = ctx->host;
    char name[256];
    Text(w, "<SonderixDeviceConfiguration>\n");
    Line(w, "\t<OptionDev mme='%i' wdm='%i' ks='%i' asio='%i' srasio='%i' msA1='%i' msA2='%i' msA3='%i' msA4='%i' msA5='%i' />\n",
         o.BufferingMME, o.BufferingWDM, o.BufferingKS, o.BufferingASIO, o.SRASIO, o.msDelayA1, o.msDelayA2, o.msDelayA3,
         o.msDelayA4, o.msDelayA5);
    Line(w, "\t<ExternalFXsend send1ch1='%i' send1ch2='%i' send2ch1='%i' send2ch2='%i' />\n", h.fxSendPatch[0],
         h.fxSendPatch[1], h.fxSendPatch[2], h.fxSendPatch[3]);
    Line(w, "\t<ExternalFXreturn ret1ch1='%i' ret1ch2='%i' ret2ch1='%i' ret2ch2='%i' />\n", h.fxReturnPatch[0],
         h.fxReturnPatch[1], h.fxReturnPatch[2], h.fxReturnPatch[3]);
    for (int i = 0; i < AUDHOST_INPUT_SLOTS; ++i) {
        const DeviceSlot& s = h.slots[i];
        if (s.deviceName[0]) {
            ToUtf8(s.deviceName, name, sizeof name);
            Line(w, "\t<InputDev index='%i' type='%i' name=\"%s\" />\n", i + 1, s.deviceType, name);
        } else {
            Line(w, "\t<InputDev index='%i' name=\"-\" />\n", i + 1);
        }
    }
    for (int i = 0; i < AUDHOST_OUTPUT_SLOTS; ++i) {
        const DeviceSlot& s = h.slots[AUDHOST_SLOT_A1 + i];
        // The order of the tests matters: a slot with a device name is written by that name even
        // if it also holds a class id text.
        if (s.deviceName[0]) {
            ToUtf8(s.deviceName, name, sizeof name);
            Line(w, "\t<OutputDev index='%i' type='%i' name=\"%s\" />\n", i + 1, s.deviceType, name);
        } else if (s.asioClsidText[0]) {
            // One byte longer than the field and zeroed, so the copy ends in a zero even when the
            // id fills the whole field.
            char clsid[AUDHOST_CLSID_CHARS + 1] = {};
            std::memcpy(clsid, s.asioClsidText, AUDHOST_CLSID_CHARS);
            // The type here is the fixed 256, not the slot's own deviceType. The element stays
            // open while the loop adds one attribute per patch, and the Text after it closes it.
            Line(w, "\t<OutputDev index='%i' type='%i' name=\"%s\" ", i + 1, 256, clsid);
            for (int p = 0; p < AUDHOST_ASIO_PATCHES; ++p) Line(w, "patch%i='%i' ", p + 1, s.patch[p]);
            Text(w, " />\n");
        } else {
            Line(w, "\t<OutputDev index='%i' name=\"-\" ", i + 1);
            for (int p = 0; p < AUDHOST_ASIO_OUT_PATCHES; ++p) Line(w, "pOut%i='%i' ", p + 1, s.pOut[p]);
            Text(w, " />\n");
        }
    }
    if (ctx->shell.midiInName[0]) {
        char midi[128];
        ToUtf8(ctx->shell.midiInName, midi, sizeof midi);
        Line(w, "\t<MIDIDevIn index='1' name=\"%s\" />\n", midi);
    } else {
        Text(w, "\t<MIDIDevIn index='1' name=\"-\" />\n");
    }
    Text(w, "</SonderixDeviceConfiguration>\n");
}

// The index becomes part of the element name: "LabelStrip" with 1 gives
// <LabelStrip1>...</LabelStrip1>. Label text is cut to at most 63 bytes of UTF-8.
void Label(Writer* w, const char* element, int index, const char16_t* label)
{
    char text[64];
    ToUtf8(label, text, sizeof text);
    Line(w, "\t<%s%i>%s</%s%i>\n", element, index, text, element, index);
}

// Spreads one strip over three Strip elements that share the same index: switches and levels, then
// effect sends, then the panel values, whose set depends on the kind of strip.
void StripLines(Writer* w, const StripParams& s, int index)
{
    uint32_t f = s.flags;
    Line(w,
         "\t<Strip index='%i' mute='%i' solo='%i' mono='%i' muc='%i' busa='%i' busa2='%i' busa3='%i' busa4='%i' busa5='%i' "
         "busb='%i' busb2='%i' busb3='%i' karaoke='%i' dblevel='%0.2f' dblimit='%0.2f' layer1='%0.2f' layer2='%0.2f' "
         "layer3='%0.2f' layer4='%0.2f' layer5='%0.2f' layer6='%0.2f' layer7='%0.2f' layer8='%0.2f' />\n",
         index, Bit(f, STRIP_MUTE), Bit(f, STRIP_SOLO), Bit(f, STRIP_MONO), Bit(f, STRIP_MUC), Bit(f, STRIP_BUSA),
         Bit(f, STRIP_BUSA2), Bit(f, STRIP_BUSA3), Bit(f, STRIP_BUSA4), Bit(f, STRIP_BUSA5), Bit(f, STRIP_BUSB),
         Bit(f, STRIP_BUSB2), Bit(f, STRIP_BUSB3), s.karaoke, double(s.dblevel), double(s.dblimit), double(s.layer[0]),
         double(s.layer[1]), double(s.layer[2]), double(s.layer[3]), double(s.layer[4]), double(s.layer[5]),
         double(s.layer[6]), double(s.layer[7]));
    Line(w,
         "\t<Strip index='%i' sendR='%0.2f' postR='%i' sendD='%0.2f' postD='%i' sendFx1='%0.2f' postFx1='%i' sendFx2='%0.2f' "
         "postFx2='%i' />\n",
         index, double(s.sendR), Bit(f, STRIP_POSTR), double(s.sendD), Bit(f, STRIP_POSTD), double(s.sendFx1),
         Bit(f, STRIP_POSTFX1), double(s.sendFx2), Bit(f, STRIP_POSTFX2));
    // index counts from 1, so <= takes in exactly the hardware strips; the strips after them get
    // equalizer gains instead of the colour and modulation pads.
    if (index <= MIXER_HARDWARE_STRIPS) {
        Line(w,
             "\t<Strip index='%i' paneltype='%i' 3DPanelx='%0.3f' 3DPanely='%0.3f' ColorPanelx='%0.3f' ColorPanely='%0.3f' "
             "ModPanelx='%0.3f' ModPanely='%0.3f' audibility_c='%0.2f' audibility_g='%0.2f' />\n",
             index, int((f & STRIP_PANELTYPE_MASK) >> STRIP_PANELTYPE_SHIFT), double(s.pad3dX), double(s.pad3dY),
             double(s.colorPadX), double(s.colorPadY), double(s.modPadX), double(s.modPadY), double(s.audibility_c),
             double(s.audibility_g));
    } else {
        Line(w, "\t<Strip index='%i' EQGain1='%0.2f' EQGain2='%0.2f' EQGain3='%0.2f' 3DPanelx='%0.3f' 3DPanely='%0.3f' />\n",
             index, double(s.eqGain[0]), double(s.eqGain[1]), double(s.eqGain[2]), double(s.pad3dX), double(s.pad3dY));
    }
}

void ParameterSection(Writer* w, AppContext* ctx)
{
    const MixerParams& p = ctx->params;
    Text(w, "<SonderixParameters>\n");
    for (int i = 0; i < MIXER_HARDWARE_STRIPS; ++i) Label(w, "LabelStrip", i + 1, ctx->host.slots[i].label);
    for (int i = 0; i < 3; ++i) Label(w, "LabelVirtualStrip", i + 1, ctx->settings.virtualStripLabel[i]);
    // The route word uses the same bus bits as a strip's flags, hence the STRIP_ masks.
    uint32_t r = p.K7BUSRoute;
    Line(w,
         "\t<K7BUSRoute busa='%i' busa2='%i' busa3='%i'  busa4='%i'  busa5='%i' busb='%i' busb2='%i' busb3='%i' dblevel='%0.2f' />\n",
         Bit(r, STRIP_BUSA), Bit(r, STRIP_BUSA2), Bit(r, STRIP_BUSA3), Bit(r, STRIP_BUSA4), Bit(r, STRIP_BUSA5),
         Bit(r, STRIP_BUSB), Bit(r, STRIP_BUSB2), Bit(r, STRIP_BUSB3), double(p.K7dblevel));
    for (int i = 0; i < MIXER_STRIPS; ++i) StripLines(w, p.strips[i], i + 1);
    for (int i = 0; i < MIXER_BUSES; ++i) {
        const BusParams& b = p.buses[i];
        Line(w, "\t<Bus index='%i' mute='%i' mono='%i' cross='%i' BusMode='%i' EQon='%i' dblevel='%0.2f' />\n", i + 1,
             Bit(b.flags, BUS_MUTE), Bit(b.flags, BUS_MONO), Bit(b.flags, BUS_CROSS),
             int((b.flags & BUS_MODE_MASK) >> BUS_MODE_SHIFT), Bit(b.flags, BUS_EQON), double(b.dblevel));
        Line(w, "\t<Bus  index='%i' retR='%0.2f' retD='%0.2f' retFx1='%0.2f' retFx2='%0.2f' />\n", i + 1, double(b.retR),
             double(b.retD), double(b.retFx1), double(b.retFx2));
    }
    Line(w, "\t<FXSection  freverb='%i' fdelay='%i' >\n", p.freverb, p.fdelay);
    // The effect objects' parameter blocks are written by their own section writers.
    Text(w, "<SonderixReverb>\n");
    // An effect object may not exist. The section writer is then called with a null block, and the
    // surrounding tags are written either way.
    REVWIN_WriteXml(w->buffer, ctx->engine.reverb ? &ctx->engine.reverb->params : nullptr);
    Text(w, "</SonderixReverb>\n");
    Text(w, "<SonderixDelay>\n");
    MTAPWIN_WriteXml(w->buffer, ctx->engine.delay ? &ctx->engine.delay->params : nullptr);
    Text(w, "</SonderixDelay>\n");
    Text(w, "\t</FXSection>\n");
    // Output labels sit in the same slot array as the strip labels above, but start at
    // AUDHOST_SLOT_A1.
    for (int i = 0; i < AUDHOST_OUTPUT_SLOTS; ++i) Label(w, "LabelBus", i + 1, ctx->host.slots[AUDHOST_SLOT_A1 + i].label);
    for (int i = 0; i < 3; ++i) Label(w, "LabelVirtualBus", i + 1, ctx->settings.virtualBusLabel[i]);
    Text(w, "<SonderixBUSEQ>\n");
    for (int i = 0; i < MIXER_BUSES; ++i) BUSEQ_WriteXml(w->buffer, &p.buses[i], i);
    Text(w, "</SonderixBUSEQ>\n");
    const int32_t* c = p.PatchComposite;
    Line(w, "\t<PatchComposite c1='%i' c2='%i' c3='%i' c4='%i' c5='%i' c6='%i' c7='%i' c8='%i' mode='%i' />\n", c[0], c[1],
         c[2], c[3], c[4], c[5], c[6], c[7], Bit(p.patchFlags, PATCH_COMPOSITE_POSTFADER));
    Text(w, "\t<PatchInsert");
    // The cast to int8_t makes the stored byte signed, so 255 is written as -1.
    for (int i = 0; i < MIXER_INPUT_CHANNELS; ++i)
        Line(w, " c%i='%i'", i + 1, int(static_cast<int8_t>(p.PatchInsert[i])));
    Line(w, "  mode='%i' />\n", Bit(p.patchFlags, PATCH_INSERT_AFTER_STRIPS));
    Text(w, "</SonderixParameters>\n");
}

void RecorderSection(Writer* w)
{
    // The section is written from this private copy, so a change to the global options after the
    // memcpy does not reach the text.
    RecorderOptions* o = new RecorderOptions;
    std::memcpy(o, &g_recorderOptions, sizeof *o);
    Text(w, "<SonderixRecorder>\n");
    Line(w, "\t<RecordMode RecBus='%i' DontPlay='%i' Loop='%i' MultiTrack='%i' TimerStop='%i' />\n", Bit(o->mode, RECMODE_BUS),
         Bit(o->mode, RECMODE_DONT_PLAY), Bit(o->mode, RECMODE_LOOP), Bit(o->mode, RECMODE_MULTITRACK), o->timerStop);
    Text(w, "\t<RecordArm");
    for (int i = 0; i < 8; ++i) Line(w, " ArmIn%i='%i'", i + 1, Bit(o->arm, 1u << i));
    // One word holds both arm sets: inputs in bits 0 to 7, buses in bits 16 to 23, so ArmBus1 is
    // bit 16.
    for (int i = 0; i < 8; ++i) Line(w, " ArmBus%i='%i'", i + 1, Bit(o->arm, 1u << (16 + i)));
    Text(w, " />\n");
    char text[1024];
    ToUtf8(o->directory, text, sizeof text);
    Line(w, "\t<RecordDirectory>%s</RecordDirectory>\n", text);
    // Reuses the buffer, which is free again once the directory line is appended, but limits the
    // prefix to 127 bytes.
    ToUtf8(o->prefix, text, 128);
    Line(w, "\t<RecordPrefix>%s</RecordPrefix>\n", text);
    // The depth is stored in bytes and written in bits: code 3 becomes 24.
    Line(w, "\t<RecordParam FileType='%i' BitRes='%i' TargetSR='%i' nbChannel='%i' kbps='%i' />\n", o->fileType,
         o->bitDepthCode * 8, o->targetRate, o->channels, o->kbps);
    Text(w, "</SonderixRecorder>\n");
    delete o;
}

}  // namespace

// Rebuilds the complete text from the start of the buffer, keeping its allocation. Returns 0 on
// success and -1 for a null argument or a failed append; after a failed append the buffer holds an
// incomplete text that must not be used.
int32_t CFG_BuildSettingsXml(AppContext* ctx, ByteBuffer* buffer)
{
    if (!ctx || !buffer) return -1;
    if (!buffer->growStep) buffer->growStep = 32768;
    // used and free must be reset together, as free has to equal the capacity once nothing is
    // used.
    buffer->used = buffer->readPosition = buffer->writePosition = 0;
    buffer->free = buffer->capacity;
    if (buffer->data) std::memset(buffer->data, 0, buffer->capacity);
    Writer w{buffer, false};
    Text(&w, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    Text(&w, "<CorvaneSonderixSettings>\n");
    DeviceSection(&w, ctx);
    ParameterSection(&w, ctx);
    RecorderSection(&w);
    Text(&w, "<SonderixMidiMap>\n");
    // Without a map the section is still written, just empty.
    if (ctx->settings.midiMap) MIDIMAP_WriteXml(ctx->settings.midiMap, buffer);
    Text(&w, "</SonderixMidiMap>\n");
    Text(&w, "<CVANConfiguration>\n");
    CVANCFG_WriteXml(ctx, buffer);
    Text(&w, "</CVANConfiguration>\n");
    Text(&w, "</CorvaneSonderixSettings>\n");
    return w.failed ? -1 : 0;
}

// Saves the registry settings first, even when path is null. The build also runs before path is
// tested, so a null path still replaces the contents of the work text buffer but writes no file.
void CFG_WriteSettingsXml(AppContext* ctx, const char16_t* path)
{
    if (!ctx) return;
    CFG_SaveRegistry(ctx);
    ByteBuffer* b = &ctx->settings.workText;
    // A text that lacks part of its lines never replaces the file.
    if (CFG_BuildSettingsXml(ctx, b) != 0 || !path) return;
    FILE_WriteAll(path, b->data, int32_t(b->used));
}
