// The settings readers on mutations of the first-run settings file: the text is read into the
// first-run state from a heap block of exactly its length, and every value the readers leave
// must be inside its range (finite, clamped, from its list), every text zero-terminated.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/app_context.h"
#include "engine/recorder_options.h"
#include "settings/settings_file.h"

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

// The bounds are doubles but v is a float. Every bound passed in, such as -60, 12 or 0.5, is exact
// in both types, so a value clamped right onto a limit still passes.
void In(float v, double lo, double hi)
{
    Check(std::isfinite(v) && v >= lo && v <= hi);
}

// units must be the full size of the array: the loop does not stop at the first zero, it reads
// every element. A zero at any position is enough, and what follows it is ignored.
void Terminated(const char16_t* text, size_t units)
{
    bool zero = false;
    for (size_t i = 0; i < units; ++i) zero = zero || text[i] == 0;
    Check(zero);
}

bool OneOf(int32_t v, std::initializer_list<int32_t> list)
{
    for (int32_t x : list)
        if (v == x) return true;
    return false;
}

// Both option records are globals that outlive a run, so they are reset before each parse;
// otherwise a value left by one input could make a later one fail, and the failure would not
// repeat on its own. The four fields set after the memset are those whose checks in CheckRanges
// refuse 0, so a text that sets nothing still passes.
void FirstRunOptions()
{
    EOPT_SetDefaults(&g_engineOptions);
    std::memset(&g_recorderOptions, 0, sizeof g_recorderOptions);
    g_recorderOptions.bitDepthCode = 2;
    g_recorderOptions.fileType = 3;
    g_recorderOptions.channels = 2;
    g_recorderOptions.kbps = 192;
}

void CheckRanges(const AppContext* ctx)
{
    const EngineOptions& o = g_engineOptions;
    Check(o.BufferingMME >= 128 && o.BufferingMME <= 2048);
    Check(o.BufferingWDM >= 128 && o.BufferingWDM <= 2048);
    Check(o.BufferingKS >= 128 && o.BufferingKS <= 2048);
    // Zero is accepted beside the range: 0 and 64 pass, 32 aborts.
    Check(o.BufferingASIO == 0 || (o.BufferingASIO >= 64 && o.BufferingASIO <= 1024));
    Check(o.SRASIO == 0 || o.SRASIO == 1);
    for (int32_t d : {o.msDelayA1, o.msDelayA2, o.msDelayA3, o.msDelayA4, o.msDelayA5}) Check(d >= 0 && d <= 500);

    const AudioHostFields& h = ctx->host;
    for (int i = 0; i < 4; ++i) Check(h.fxSendPatch[i] >= 0 && h.fxReturnPatch[i] >= 0);
    for (const DeviceSlot& s : h.slots) {
        Terminated(s.deviceName, AUDHOST_NAME_CHARS);
        Terminated(s.label, AUDHOST_LABEL_CHARS);
        Check(std::memchr(s.asioClsidText, 0, AUDHOST_CLSID_CHARS) != nullptr);
        for (int32_t p : s.patch) Check(p >= 0);
        for (int32_t p : s.pOut) Check(p >= 0);
    }
    Terminated(ctx->shell.midiInName, APP_MIDI_NAME_CHARS);
    for (int i = 0; i < 3; ++i) {
        Terminated(ctx->settings.virtualStripLabel[i], AUDHOST_LABEL_CHARS);
        Terminated(ctx->settings.virtualBusLabel[i], AUDHOST_LABEL_CHARS);
    }

    const MixerParams& p = ctx->params;
    for (int i = 0; i < MIXER_STRIPS; ++i) {
        const StripParams& s = p.strips[i];
        In(s.dblevel, -60, 12);
        In(s.dblimit, -40, 12);
        for (float l : s.layer) In(l, -60, 12);
        for (float v : {s.sendR, s.sendD, s.sendFx1, s.sendFx2, s.audibility, s.audibility_c, s.audibility_g}) In(v, 0, 10);
        for (float v : {s.pad3dX, s.colorPadX, s.modPadX}) In(v, -0.5, 0.5);
        for (float v : {s.pad3dY, s.colorPadY, s.modPadY}) In(v, 0, 1);
        for (float g : s.eqGain) In(g, -12, 12);
        Check(s.karaoke >= 0 && s.karaoke <= 4);
        // The panel type is a bit field inside flags, so it is masked and shifted down before the
        // comparison; 0, 1 and 2 pass.
        uint32_t panel = (s.flags & STRIP_PANELTYPE_MASK) >> STRIP_PANELTYPE_SHIFT;
        Check(panel <= 2);
        // Only the strip at index 5 is refused this flag; the others may carry it.
        if (i == 5) Check(!(s.flags & STRIP_MUC));
    }
    for (const BusParams& b : p.buses) {
        In(b.dblevel, -60, 12);
        for (float v : {b.retR, b.retD, b.retFx1, b.retFx2}) In(v, 0, 10);
    }
    In(p.K7dblevel, -60, 12);
    // The upper bound is inclusive, so a value equal to MIXER_INPUT_CHANNELS passes, as does 0.
    for (int32_t c : p.PatchComposite) Check(c >= 0 && c <= MIXER_INPUT_CHANNELS);
    Check(p.patchFlags <= 3);
    Check(p.freverb == 0 || p.freverb == 1);
    Check(p.fdelay == 0 || p.fdelay == 1);

    const RecorderOptions& r = g_recorderOptions;
    Check(OneOf(r.fileType, {1, 2, 3, 100}));
    Check(r.bitDepthCode >= 1 && r.bitDepthCode <= 4);
    Check(OneOf(r.targetRate, {0, 22050, 24000, 32000, 44100, 48000, 88200, 96000}));
    Check(OneOf(r.channels, {2, 4, 6, 8}));
    Check(OneOf(r.kbps, {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}));
    Check(r.timerStop >= 0);
    Check((r.mode & ~(RECMODE_BUS | RECMODE_DONT_PLAY | RECMODE_LOOP | RECMODE_MULTITRACK)) == 0);
    // Only bits 0 to 7 and 16 to 23 may be set: 0x00010001 passes, 0x00000100 aborts.
    Check((r.arm & ~0x00FF00FFu) == 0);
    Terminated(r.directory, RECORDER_PATH_CHARS);
    Terminated(r.prefix, RECORDER_PREFIX_CHARS);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > CFG_MAX_FILE_BYTES) return 0;
    // Both blocks are allocated on the first call and kept for the life of the process. first
    // stays as the untouched starting state, and ctx is the working copy that each run overwrites.
    static AppContext* first = nullptr;
    static AppContext* ctx = nullptr;
    if (!first) {
        first = static_cast<AppContext*>(std::calloc(1, sizeof(AppContext)));
        ctx = static_cast<AppContext*>(std::calloc(1, sizeof(AppContext)));
        DSPP_DefaultParams(nullptr, &first->params);
    }
    // Copying the whole struct wipes out what the previous input left in ctx, so each run depends
    // on its own bytes alone.
    std::memcpy(ctx, first, sizeof *ctx);
    FirstRunOptions();
    // An empty input still gets one byte, because malloc(0) may return null. No zero is added
    // after the text, so the reader has to stop by the length it is given.
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(text, data, size);
    CFG_ApplySettingsText(ctx, text, int32_t(size));
    std::free(text);
    CheckRanges(ctx);
    return 0;
}
