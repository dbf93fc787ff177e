// The reverb: preset loading, coefficient compilation (GUI thread) and the per-buffer
// network (engine thread), plus the meter hand-off both send effects use.
#include "engine/dsp/reverb.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "devices/planar_buffers.h"
#include "engine/dsp/coefs.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// These limits in seconds are used twice: REVDSP_Init sizes each comb's line from them and
// ScaledComb caps the scaled delay with them. Changing one changes both, which keeps the longest
// comb delay inside its line.
const float kEarlyLimit[REVDSP_EARLY_COMBS] = {0.18f, 0.4f, 0.74f};
const float kLateLimit[REVDSP_LATE_COMBS] = {0.2f, 0.29f, 0.32f, 0.4f, 0.5f, 0.53f, 0.61f};
// Sizes the all-pass lines only. The preset's all-pass delays are not capped against it when
// compiled; SetReads clamps them to the line instead.
const float kAllpassLine[REVDSP_ALLPASSES] = {0.07f, 0.06f, 0.06f, 0.06f};
const float kPredelayLine = 1.1f;

// Stored values below 2^-64 become 0, so a tail dies out to exact silence instead of
// running on as denormals or a floor.
inline float Flush64(float v) { return std::fabs(v) < 0x1p-64f ? 0.0f : v; }

// Rounds a length up to a whole number of blocks, always at least one sample more than the
// truncated product. At 44100 Hz, block 256 and 0.18 s the product is 7938, 7938 / 256 gives 31,
// and the line gets 32 * 256 = 8192 samples.
std::int32_t LineCount(std::int32_t rate, std::int32_t block, float seconds)
{
    return block * (static_cast<std::int32_t>(static_cast<float>(rate) * seconds) / block + 1);
}

std::int32_t CombSamples(float d, std::int32_t rate)
{
    // d is at most the comb's limit here; a negative or unreadable decay gives the shortest.
    const std::int32_t s = static_cast<std::int32_t>(std::fmax(d * static_cast<float>(rate), 0.0f));
    // The shortest comb delay is 5 samples. The extra sample still fits at the comb's limit,
    // because LineCount returns at least the truncated length plus one.
    return s < 4 ? 5 : s + 1;
}

// Comb delay in seconds after the decay scale and the comb's limit.
float ScaledComb(float d, float decay, float limit, bool alwaysScale)
{
    // The decay control stretches the delay times and leaves the feedback alone. Early combs of 5
    // ms or less keep their preset delay; late combs pass alwaysScale and follow the control at
    // any length. With decay 2, a 10 ms early comb becomes 20 ms while a 4 ms one stays at 4 ms.
    if (alwaysScale || d > 0.005f)
        d *= decay;
    return d < limit ? d : limit;
}

// Compiles one equaliser band into the four values RunEq uses. There is no fifth value, because
// RunEq applies b1 to both the previous input and the previous output.
void PeakingBand(double rate, const ReverbParams& p, int band, float* b0, float* b1, float* b2, float* na2)
{
    // A muted equaliser or a switched-off band keeps linear gain 1 and still goes through the same
    // design. Otherwise the dB value is held to -60..60 before conversion, so A stays within
    // 0.001..1000; 6 dB gives about 1.995.
    double A = 1.0;
    if (!p.EQmute && p.eqon[band])
        A = std::pow(10.0, std::fmin(std::fmax(static_cast<double>(p.eqg[band]), -60.0), 60.0) / 20.0);
    // Values from a file are held where the filter stays defined: below Nyquist, Q above 0.
    const double f = std::fmin(std::fmax(static_cast<double>(p.eqf[band]), 1.0), 0.49 * rate);
    const double q = std::fmax(static_cast<double>(p.eqq[band]), 0.1);
    // Bilinear-transform prewarping. The tangent grows without bound towards Nyquist, which is why
    // f is held to 0.49 of the rate above.
    const double K = std::tan(kPi * f / rate);
    double band4[4];
    DSPP_PeakingBand(A, K, K / (q * 0.5), band4);
    // Turns vanishing coefficients into exact zeros, so none of them reaches the per-sample loop
    // as a float denormal.
    auto tidy = [](double v) { return std::fabs(v) < 1e-30 ? 0.0f : static_cast<float>(v); };
    *b0 = tidy(band4[0]);
    *b1 = tidy(band4[1]);
    *b2 = tidy(band4[2]);
    *na2 = tidy(-band4[3]);
}

// Steps back in a circular line, wrapping at most once, so samples must lie in 0..count. A step of
// exactly count lands on the starting point again, which holds the oldest sample as long as it is
// read before being overwritten.
inline float* Back(const EffectLine& line, float* from, std::int32_t samples)
{
    float* p = from - samples;
    if (p < line.start)
        p += line.count;
    return p;
}

// Samples from k on that both channels' read and write points can advance without wrapping.
inline int Segment(int left, const EffectLine* l, float* const* r, float* const* w)
{
    int seg = left;
    for (int ch = 0; ch < 2; ch++) {
        const int toR = static_cast<int>(l[ch].end - r[ch]);
        const int toW = static_cast<int>(l[ch].end - w[ch]);
        seg = toR < seg ? toR : seg;
        seg = toW < seg ? toW : seg;
    }
    // At least 1 whenever samples remain, provided no point rests on end. Wrap restores that after
    // each stretch; without it the callers' loops would get 0 here and stop advancing.
    return seg;
}

// Tests for equality only, which suffices because Segment never lets a point move past end.
inline void Wrap(const EffectLine* l, float** r, float** w)
{
    for (int ch = 0; ch < 2; ch++) {
        if (r[ch] == l[ch].end)
            r[ch] = l[ch].start;
        if (w[ch] == l[ch].end)
            w[ch] = l[ch].start;
    }
}

// One damped comb of both channels over a block: reads the line delay samples back, adds the
// chain, writes the damped state and adds its output into the accumulator. The channels run
// side by side (two independent recursions) in stretches between the lines' wrap points.
void RunComb(EffectLine* line, float* state, float* const* acc, float* const* chain, int n, const ReverbCombRow& c)
{
    float* r[2] = {line[0].read, line[1].read};
    float* w[2] = {line[0].write, line[1].write};
    float s0 = state[0], s1 = state[1];
    const float f0 = c.feedback[0], f1 = c.feedback[1], d0 = c.damp[0], d1 = c.damp[1];
    const float u0 = c.undamp[0], u1 = c.undamp[1];
    float* a0 = acc[0];
    float* a1 = acc[1];
    const float* x0 = chain[0];
    const float* x1 = chain[1];
    for (int k = 0; k < n;) {
        // The stretch stops at the nearest wrap of the four points, so the inner loop can index
        // plain arrays without a wrap test. With 256 samples to go and one read point 100 before
        // its end, this gives 100 first, then the rest.
        const int seg = Segment(n - k, line, r, w);
        float *r0 = r[0], *r1 = r[1], *w0 = w[0], *w1 = w[1];
        for (int j = 0; j < seg; j++, k++) {
            // The delayed sample is read before the same index is written, so a delay equal to the
            // full line length works. The chain is only read here: combs called one after another
            // on the same chain therefore act in parallel and sum in acc.
            const float v0 = x0[k] + f0 * r0[j];
            const float v1 = x1[k] + f1 * r1[j];
            s0 = Flush64(d0 * s0 + v0);
            s1 = Flush64(d1 * s1 + v1);
            // The line receives the low-passed signal, while the accumulator gets v0 before
            // damping. With undamp = 1 - |damp|, a damping between 0 and 1 has gain 1 at zero
            // frequency, so it dulls each pass without changing the loop gain for slow signals.
            w0[j] = u0 * s0;
            w1[j] = u1 * s1;
            a0[k] += v0;
            a1[k] += v1;
        }
        r[0] += seg;
        r[1] += seg;
        w[0] += seg;
        w[1] += seg;
        Wrap(line, r, w);
    }
    state[0] = s0;
    state[1] = s1;
    for (int ch = 0; ch < 2; ch++) {
        line[ch].read = r[ch];
        line[ch].write = w[ch];
    }
}

// One all-pass stage with a filtered loop, for both channels. Unlike RunComb it overwrites the
// chain, so successive calls form a series and their order matters.
void RunAllpass(EffectLine* line, float* state, float* const* chain, int n, const ReverbAllpassRow& c)
{
    float* r[2] = {line[0].read, line[1].read};
    float* w[2] = {line[0].write, line[1].write};
    float s0 = state[0], s1 = state[1];
    const float g0 = c.gain[0], g1 = c.gain[1], l0 = c.loop[0], l1 = c.loop[1];
    const float n0 = c.norm[0], n1 = c.norm[1];
    float* x0 = chain[0];
    float* x1 = chain[1];
    for (int k = 0; k < n;) {
        const int seg = Segment(n - k, line, r, w);
        float *r0 = r[0], *r1 = r[1], *w0 = w[0], *w1 = w[1];
        for (int j = 0; j < seg; j++, k++) {
            const float y0 = r0[j], y1 = r1[j];
            const float v0 = x0[k] + g0 * y0;
            const float v1 = x1[k] + g1 * y1;
            // The norm is 1 / (|loop| + 1), so the effective pole loop * norm stays below 1 in
            // magnitude for any finite loop value. A loop of 0.5 gives a norm of 0.667 and a pole
            // of 0.333.
            s0 = Flush64((l0 * s0 + v0) * n0);
            s1 = Flush64((l1 * s1 + v1) * n1);
            w0[j] = s0;
            w1[j] = s1;
            // Needs the old line output y0 and the fresh sum v0, both taken before this overwrites
            // the chain sample that v0 was built from.
            x0[k] = y0 - g0 * v0;
            x1[k] = y1 - g1 * v1;
        }
        r[0] += seg;
        r[1] += seg;
        w[0] += seg;
        w[1] += seg;
        Wrap(line, r, w);
    }
    state[0] = s0;
    state[1] = s1;
    for (int ch = 0; ch < 2; ch++) {
        line[ch].read = r[ch];
        line[ch].write = w[ch];
    }
}

// The three bands in series on both chains (same coefficients, separate histories).
void RunEq(const ReverbCoefs* c, float (*h)[REVDSP_EQ_BANDS][4], float* const* x, int n)
{
    for (int band = 0; band < REVDSP_EQ_BANDS; band++) {
        // The coefficients are doubles here so that the whole sum below is evaluated in double and
        // rounded to float once per sample.
        const double b0 = c->eqB0[band], b1 = c->eqB1[band], b2 = c->eqB2[band], na2 = c->eqNa2[band];
        // Each history holds the previous two inputs, then the previous two outputs. It is loaded
        // into locals and stored back after the loop, so the filter continues smoothly across
        // blocks.
        float* hl = h[0][band];
        float* hr = h[1][band];
        float x1l = hl[0], x2l = hl[1], y1l = hl[2], y2l = hl[3];
        float x1r = hr[0], x2r = hr[1], y1r = hr[2], y2r = hr[3];
        float* xl = x[0];
        float* xr = x[1];
        for (int k = 0; k < n; k++) {
            const float il = xl[k], ir = xr[k];
            // A second-order section in which b1 multiplies x1 - y1, since both share that
            // coefficient. na2 is already negated and is therefore added. The flushed result is
            // also what enters the history, so the recursion can reach exact zero.
            const float yl = Flush64(static_cast<float>(b0 * il + b1 * (static_cast<double>(x1l) - y1l) + b2 * x2l +
                                                        na2 * y2l));
            const float yr = Flush64(static_cast<float>(b0 * ir + b1 * (static_cast<double>(x1r) - y1r) + b2 * x2r +
                                                        na2 * y2r));
            x2l = x1l;
            x1l = il;
            y2l = y1l;
            y1l = yl;
            x2r = x1r;
            x1r = ir;
            y2r = y1r;
            y1r = yr;
            xl[k] = yl;
            xr[k] = yr;
        }
        hl[0] = x1l;
        hl[1] = x2l;
        hl[2] = y1l;
        hl[3] = y2l;
        hr[0] = x1r;
        hr[1] = x2r;
        hr[2] = y1r;
        hr[3] = y2r;
    }
}

// Places every comb and all-pass read point the compiled delay behind its current write point. The
// two then advance together, so this is needed only when a new set arrives. A changed delay takes
// effect at once, without a glide; only the pre-delay glides, in REVDSP_Process.
void SetReads(ReverbEffect* e, const ReverbCoefs* c)
{
    for (int ch = 0; ch < 2; ch++) {
        for (int i = 0; i < REVDSP_EARLY_COMBS; i++) {
            EffectLine& l = e->earlyLine[i][ch];
            std::int32_t d = c->early[i].delay[ch];
            // A delay of 0 would read a sample that has not been written yet, and one above count
            // would leave the line, because Back wraps only once.
            d = d < 1 ? 1 : (d > l.count ? l.count : d);
            l.read = Back(l, l.write, d);
        }
        for (int i = 0; i < REVDSP_LATE_COMBS; i++) {
            EffectLine& l = e->lateLine[i][ch];
            std::int32_t d = c->late[i].delay[ch];
            d = d < 1 ? 1 : (d > l.count ? l.count : d);
            l.read = Back(l, l.write, d);
        }
        for (int i = 0; i < REVDSP_ALLPASSES; i++) {
            EffectLine& l = e->allpassLine[i][ch];
            std::int32_t d = c->allpass[i].delay[ch];
            d = d < 1 ? 1 : (d > l.count ? l.count : d);
            l.read = Back(l, l.write, d);
        }
    }
}

// Clears gains, filter states and meter peaks but not the contents of the lines; REVDSP_Init
// allocates those zero-filled just before.
void ZeroRunState(ReverbEffect* e)
{
    std::memset(e->meterPeak, 0, sizeof e->meterPeak);
    std::memset(e->dryCur, 0, sizeof e->dryCur);
    std::memset(e->dryStep, 0, sizeof e->dryStep);
    std::memset(e->dryTarget, 0, sizeof e->dryTarget);
    std::memset(e->wetCur, 0, sizeof e->wetCur);
    std::memset(e->wetStep, 0, sizeof e->wetStep);
    std::memset(e->wetTarget, 0, sizeof e->wetTarget);
    // A counter of 0 tells REVDSP_Process to start directly at the target pre-delay instead of
    // gliding up to it.
    std::memset(e->predelayCounter, 0, sizeof e->predelayCounter);
    std::memset(e->combState, 0, sizeof e->combState);
    std::memset(e->allpassState, 0, sizeof e->allpassState);
    std::memset(e->eqHistory, 0, sizeof e->eqHistory);
}

} // namespace

// ---- meters ----

void FXMETER_Reset(SnapshotBuffer2* slots)
{
    if (!slots->slots)
        return;
    // Both slots are cleared before the flags are stored with release order. Slot 0 is then marked
    // filled with silence, so a reader has a valid value before the first publish, and slot 1 is
    // the next to be written.
    std::memset(slots->slots, 0, static_cast<size_t>(slots->slotBytes) * 2);
    std::atomic_ref<std::int32_t>(slots->filled[0]).store(1, std::memory_order_release);
    std::atomic_ref<std::int32_t>(slots->filled[1]).store(0, std::memory_order_release);
    slots->writer = 1;
    slots->reader = 0;
}

void FXMETER_Publish(SnapshotBuffer2* slots, float* peak, float decay)
{
    // Without a writable slot the peaks are left undecayed, so a loud moment is carried over to
    // the next publish.
    float* out = static_cast<float*>(SNAP_BeginWriteDouble(slots));
    if (!out)
        return;
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = peak[0];
    out[3] = peak[1];
    SNAP_EndWriteDouble(slots);
    for (int ch = 0; ch < 2; ch++)
        peak[ch] = Flush64(peak[ch] * decay);
}

// Copies the latest four values. With no snapshot available it returns -3 and leaves out4 as it
// was.
std::int32_t FXMETER_Read(SnapshotBuffer2* slots, float* out4)
{
    const float* in = static_cast<const float*>(SNAP_GetLatest(slots));
    if (!in)
        return -3;
    std::memcpy(out4, in, 4 * sizeof(float));
    return 0;
}

// ---- lines ----

std::int32_t FXLINE_Init(EffectLine* line, std::int32_t count)
{
    if (!line)
        return -1;
    // Frees any earlier buffer first, so the line must be zeroed or have been set up before, never
    // raw memory. After a failure below it stays empty and can be freed again.
    FXLINE_Free(line);
    if (count < 1)
        return -2;
    float* p = static_cast<float*>(std::calloc(static_cast<size_t>(count), sizeof(float)));
    if (!p)
        return -2;
    line->count = count;
    line->start = p;
    line->end = p + count;
    // Read and write start on the same sample, which amounts to a delay of the full line until
    // SetReads moves the read point.
    line->read = p;
    line->write = p;
    return 0;
}

void FXLINE_Free(EffectLine* line)
{
    if (!line)
        return;
    std::free(line->start);
    // Clearing the pointers makes a second call harmless, since free accepts null.
    std::memset(line, 0, sizeof *line);
}

// ---- object ----

void REVDSP_DefaultParams(ReverbParams* p)
{
    std::memset(p, 0, sizeof *p);
    p->nuPreset = 10;
    std::snprintf(p->presetName, sizeof p->presetName, "%s", REVDSP_Presets[10].name);
    // The neutral value: REVDSP_LoadPreset adds only the difference from 0.02 s to the preset's
    // own pre-delay.
    p->predelay = 0.02f;
    p->dry = 1e-10f;
    p->wet = 1.0f;
    p->decay = 1.0f;
    const float f[3] = {50.0f, 500.0f, 10000.0f};
    for (int b = 0; b < 3; b++) {
        p->eqon[b] = 1;
        p->eqf[b] = f[b];
        p->eqg[b] = 0.0f;
        p->eqq[b] = 2.0f;
    }
}

// Gives an object with default parameters and a meter buffer but no lines. The zero fill matters:
// the state is 0, so REVDSP_Process declines to run, and the null line pointers can be freed by
// the first REVDSP_Init.
ReverbEffect* REVDSP_Create()
{
    ReverbEffect* e = static_cast<ReverbEffect*>(std::calloc(1, sizeof(ReverbEffect)));
    if (!e)
        return nullptr;
    REVDSP_DefaultParams(&e->params);
    // 16 bytes per slot are the four floats that FXMETER_Publish writes.
    if (SNAP_AllocDouble(&e->meterSlots, 16) != 0) {
        std::free(e);
        return nullptr;
    }
    return e;
}

// Releases the lines and work buffers and resets their pointers, so it can be repeated. It does
// not touch the state word; REVDSP_Init clears that first.
void REVDSP_FreeLines(ReverbEffect* e)
{
    for (int ch = 0; ch < 2; ch++) {
        FXLINE_Free(&e->predelayLine[ch]);
        for (EffectLine* l : {&e->earlyLine[0][ch], &e->earlyLine[1][ch], &e->earlyLine[2][ch]})
            FXLINE_Free(l);
        for (int i = 0; i < REVDSP_LATE_COMBS; i++)
            FXLINE_Free(&e->lateLine[i][ch]);
        for (int i = 0; i < REVDSP_ALLPASSES; i++)
            FXLINE_Free(&e->allpassLine[i][ch]);
        std::free(e->chain[ch]);
        std::free(e->accum[ch]);
        e->chain[ch] = nullptr;
        e->accum[ch] = nullptr;
    }
}

// Accepts null. No thread may still be processing or reading the meter, as the object is freed
// without any waiting.
void REVDSP_Destroy(ReverbEffect* e)
{
    if (!e)
        return;
    REVDSP_FreeLines(e);
    SNAP_FreeDouble(&e->meterSlots);
    std::free(e);
}

// Builds all buffers for a rate and block size and may be called again to change them. The state
// drops to 0 first, so later runs are refused, but a run already in progress is not waited for;
// the caller must have stopped it. The old lines go before the rate is checked, so a rejected rate
// leaves the effect not ready.
std::int32_t REVDSP_Init(ReverbEffect* e, std::int32_t rate, std::int32_t block)
{
    if (!e)
        return -1;
    std::atomic_ref<std::int32_t>(e->state).store(0, std::memory_order_release);
    REVDSP_FreeLines(e);
    if (rate < 44100)
        return -2;
    if (rate > 192000)
        return -3;
    if (block <= 0)
        block = 256;
    bool ok = true;
    for (int ch = 0; ch < 2; ch++) {
        // The allocation stands to the left of && so that it still runs after an earlier failure.
        // One test after the loop then frees whatever was obtained.
        ok = FXLINE_Init(&e->predelayLine[ch], LineCount(rate, block, kPredelayLine)) == 0 && ok;
        for (int i = 0; i < REVDSP_EARLY_COMBS; i++)
            ok = FXLINE_Init(&e->earlyLine[i][ch], LineCount(rate, block, kEarlyLimit[i])) == 0 && ok;
        for (int i = 0; i < REVDSP_LATE_COMBS; i++)
            ok = FXLINE_Init(&e->lateLine[i][ch], LineCount(rate, block, kLateLimit[i])) == 0 && ok;
        for (int i = 0; i < REVDSP_ALLPASSES; i++)
            ok = FXLINE_Init(&e->allpassLine[i][ch], LineCount(rate, block, kAllpassLine[i])) == 0 && ok;
        e->chain[ch] = static_cast<float*>(std::calloc(static_cast<size_t>(block), sizeof(float)));
        e->accum[ch] = static_cast<float*>(std::calloc(static_cast<size_t>(block), sizeof(float)));
        ok = ok && e->chain[ch] && e->accum[ch];
    }
    if (!ok) {
        REVDSP_FreeLines(e);
        return -4;
    }
    e->rate = rate;
    e->block = block;
    FXMETER_Reset(&e->meterSlots);
    ZeroRunState(e);
    // Stored last with release order: a thread that loads the ready state with acquire also sees
    // the lines, rate and block set above.
    std::atomic_ref<std::int32_t>(e->state).store(REVDSP_STATE_READY, std::memory_order_release);
    return 0;
}

// Copies the selected row and overlays the user's settings. The index is clamped only locally, so
// p->nuPreset keeps its value, while p->presetName is rewritten to match the row.
void REVDSP_LoadPreset(ReverbParams* p, ReverbPreset* out)
{
    std::int32_t i = p->nuPreset;
    i = i < 0 ? 0 : (i > REVDSP_PRESETS - 1 ? REVDSP_PRESETS - 1 : i);
    std::memcpy(out, &REVDSP_Presets[i], sizeof *out);
    std::memset(p->presetName, 0, sizeof p->presetName);
    std::memcpy(p->presetName, out->name, sizeof out->name);
    for (int ch = 0; ch < 2; ch++) {
        float* v = out->line[ch];
        v[REVP_WET] = p->wet;
        v[REVP_DRY] = p->dry;
        // The user's pre-delay shifts the preset's instead of replacing it: a setting of 0.05 s
        // adds 0.03 s, and 0.01 s takes 0.01 s away. The sum can go negative, which
        // REVDSP_ComputeParams catches.
        v[REVP_PREDELAY] += p->predelay - 0.02f;
        v[REVP_DECAY] = p->decay;
        v[REVP_DECAY + 1] = p->decay;
    }
}

std::int32_t REVDSP_ComputeParams(ReverbEffect* e, ReverbCoefs* c)
{
    // One state bit is enough here, whereas REVDSP_Process demands the complete ready value.
    if (!e || !c || !(std::atomic_ref<std::int32_t>(e->state).load(std::memory_order_acquire) & REVDSP_STATE_PARAMS))
        return -1;
    ReverbPreset row;
    ReverbParams& p = e->params;
    REVDSP_LoadPreset(&p, &row);
    const std::int32_t rate = e->rate;
    const float g = p.decay;
    const bool muted = p.mute & 1;
    for (int ch = 0; ch < 2; ch++) {
        const float* v = row.line[ch];
        // Muting zeroes only the wet gain. As that gain is applied where the signal enters the
        // network, a tail already in the lines rings out while the dry signal continues.
        c->wet[ch] = muted ? 0.0f : p.wet * v[REVP_WET_SCALE];
        // Both channels take the value from row 0, so the cross-mix is symmetric.
        c->cross[ch] = row.line[0][REVP_CROSS] * 0.5f;
        // Bounding the float before the cast keeps the conversion within the int range.
        const float pdSamples = std::fmin(std::fmax(v[REVP_PREDELAY] * static_cast<float>(rate), 0.0f), 1e8f);
        std::int32_t pd = static_cast<std::int32_t>(pdSamples);
        pd = pd < 4 ? 4 : pd;
        // The counter reads counter - 1 samples back in its line: keep the target inside it.
        const std::int32_t lineMax = e->predelayLine[ch].count;
        c->predelay[ch] = lineMax > 0 && pd > lineMax ? lineMax : pd;
        for (int i = 0; i < REVDSP_EARLY_COMBS; i++) {
            const float d = ScaledComb(v[REVP_COMB_DELAY + i], g, kEarlyLimit[i], false);
            const float damp = v[REVP_COMB_DAMP + i];
            ReverbCombRow& r = c->early[i];
            r.delay[ch] = CombSamples(d, rate);
            // Pairs with damp as 1 - |damp|, so RunComb's low-pass does not add gain for slow
            // signals.
            r.undamp[ch] = 1.0f - std::fabs(damp);
            r.feedback[ch] = v[REVP_COMB_FEEDBACK + i];
            r.damp[ch] = damp;
        }
        c->direct[ch] = v[REVP_DIRECT];
        for (int j = 0; j < REVDSP_LATE_COMBS; j++) {
            const int i = REVDSP_EARLY_COMBS + j;
            const float d = ScaledComb(v[REVP_COMB_DELAY + i], g, kLateLimit[j], true);
            const float damp = v[REVP_COMB_DAMP + i];
            ReverbCombRow& r = c->late[j];
            r.delay[ch] = CombSamples(d, rate);
            r.undamp[ch] = 1.0f - std::fabs(damp);
            r.feedback[ch] = v[REVP_COMB_FEEDBACK + i];
            r.damp[ch] = damp;
        }
        // EarlyRefAmount works as a percentage: 0 keeps the preset's cancel factor, 50 halves it
        // and 100 brings it to 0.
        c->earlyCancel[ch] = v[REVP_EARLY_CANCEL] * (1.0f - 0.01f * p.EarlyRefAmount);
        for (int k = 0; k < REVDSP_ALLPASSES; k++) {
            ReverbAllpassRow& r = c->allpass[k];
            std::int32_t d = static_cast<std::int32_t>(v[REVP_AP_DELAY + k] * static_cast<float>(rate));
            r.delay[ch] = d < 4 ? 4 : d;
            const float loop = v[REVP_AP_LOOP + k];
            r.norm[ch] = 1.0f / (std::fabs(loop) + 1.0f);
            r.gain[ch] = v[REVP_AP_GAIN + k];
            r.loop[ch] = loop;
        }
        c->dry[ch] = p.dry;
    }
    for (int b = 0; b < REVDSP_EQ_BANDS; b++)
        PeakingBand(static_cast<double>(rate), p, b, &c->eqB0[b], &c->eqB1[b], &c->eqB2[b], &c->eqNa2[b]);
    return 0;
}

// Runs the send in place: the cross-mixed input passes the pre-delay, parallel early combs,
// parallel late combs fed by the early result, serial all-passes and the equaliser, then joins the
// dry signal. On -1 the audio is untouched.
std::int32_t REVDSP_Process(ReverbEffect* e, const EffectRunArgs* a)
{
    if (!e || !a || !a->in || !a->coefs ||
        std::atomic_ref<std::int32_t>(e->state).load(std::memory_order_acquire) != REVDSP_STATE_READY ||
        a->in->channels < 2)
        return -1;
    const ReverbCoefs* c = static_cast<const ReverbCoefs*>(a->coefs);
    const int total = a->in->frames;
    float* io[2] = {a->in->channel[0], a->in->channel[1]};

    // The steps start from the current gains, so a set arriving in the middle of a ramp continues
    // without a jump. Going from 0.2 to 1.0 with rampInverse 0.01 gives a step of 0.008 per
    // sample.
    if (a->newSet) {
        for (int ch = 0; ch < 2; ch++) {
            e->dryTarget[ch] = c->dry[ch];
            e->wetTarget[ch] = c->wet[ch];
            e->dryStep[ch] = (c->dry[ch] - e->dryCur[ch]) * a->rampInverse;
            e->wetStep[ch] = (c->wet[ch] - e->wetCur[ch]) * a->rampInverse;
        }
        SetReads(e, c);
    }
    std::int32_t rampLeft = a->rampLeft;
    // With no ramp running the gains are pinned to the set, which also overrides the steps just
    // computed when a new set comes without a ramp.
    if (rampLeft <= 0) {
        for (int ch = 0; ch < 2; ch++) {
            e->dryTarget[ch] = c->dry[ch];
            e->wetTarget[ch] = c->wet[ch];
            e->dryCur[ch] = c->dry[ch];
            e->wetCur[ch] = c->wet[ch];
            e->dryStep[ch] = 0.0f;
            e->wetStep[ch] = 0.0f;
        }
    }

    // Blocks longer than the work buffers run in pieces.
    for (int off = 0; off < total; off += e->block) {
        const int n = total - off < e->block ? total - off : e->block;
        float* in[2] = {io[0] + off, io[1] + off};
        // The number of samples in this piece that still ramp. With rampLeft 300 and pieces of
        // 256, the first has m = 256 and leaves 44; the second has m = 44 and ends the ramp.
        const int m = rampLeft < n ? (rampLeft > 0 ? rampLeft : 0) : n;
        const bool rampEnds = m > 0 && m == rampLeft;

        // Input, cross-mix and the gliding pre-delay.
        for (int ch = 0; ch < 2; ch++) {
            EffectLine& line = e->predelayLine[ch];
            std::int32_t target = c->predelay[ch];
            target = target > line.count ? line.count : (target < 1 ? 1 : target);
            std::int32_t counter = e->predelayCounter[ch];
            if (counter < 1)
                counter = target;
            float wet = e->wetCur[ch];
            const float step = e->wetStep[ch];
            const float cross = c->cross[0];
            const float* own = in[ch];
            // The input pair is not overwritten until the output loop at the end, so the second
            // channel's cross-mix still sees the first channel's original samples.
            const float* other = in[1 - ch];
            float* w = line.write;
            float* chain = e->chain[ch];
            for (int k = 0; k < n; k++) {
                const float X = cross * (own[k] + other[k]);
                *w = (own[k] + X) * wet;
                // Moves the delay by at most one sample per sample, so going from 1000 to 1200
                // takes 200 samples. While it grows the read point stands still; while it shrinks
                // the read point advances by two.
                counter += counter < target ? 1 : (counter > target ? -1 : 0);
                // The current input is already in the line, so a counter of 1 returns that very
                // sample, and a counter equal to the line's count returns the oldest one.
                chain[k] = *Back(line, w, counter - 1);
                if (++w == line.end)
                    w = line.start;
                if (k < m)
                    wet += step;
            }
            // Landing exactly on the target removes the rounding error that the repeated additions
            // have built up.
            if (rampEnds)
                wet = e->wetTarget[ch];
            e->wetCur[ch] = wet;
            line.write = w;
            e->predelayCounter[ch] = counter;
        }

        float* const chain[2] = {e->chain[0], e->chain[1]};
        float* const acc[2] = {e->accum[0], e->accum[1]};
        for (int ch = 0; ch < 2; ch++)
            std::memset(acc[ch], 0, static_cast<size_t>(n) * sizeof(float));
        for (int i = 0; i < REVDSP_EARLY_COMBS; i++)
            RunComb(e->earlyLine[i], e->combState[i], acc, chain, n, c->early[i]);
        for (int ch = 0; ch < 2; ch++) {
            const float direct = c->direct[ch];
            for (int k = 0; k < n; k++) {
                acc[ch][k] += direct * chain[ch][k];
                // The early sum becomes the input of the late combs and also stays in acc. The
                // chain keeps a copy of it for the cancel step below.
                chain[ch][k] = acc[ch][k];
            }
        }
        for (int j = 0; j < REVDSP_LATE_COMBS; j++)
            RunComb(e->lateLine[j], e->combState[REVDSP_EARLY_COMBS + j], acc, chain, n, c->late[j]);
        for (int ch = 0; ch < 2; ch++) {
            // acc now holds the early and late sums together. Adding cancel times the early sum
            // changes only the early share: a factor of -1 would leave the late combs alone, and 0
            // keeps both.
            const float cancel = c->earlyCancel[ch];
            for (int k = 0; k < n; k++)
                chain[ch][k] = acc[ch][k] + cancel * chain[ch][k];
        }
        for (int i = 0; i < REVDSP_ALLPASSES; i++)
            RunAllpass(e->allpassLine[i], e->allpassState[i], chain, n, c->allpass[i]);
        RunEq(c, e->eqHistory, chain, n);

        for (int ch = 0; ch < 2; ch++) {
            float dry = e->dryCur[ch];
            const float step = e->dryStep[ch];
            float peak = e->meterPeak[ch];
            float* x = in[ch];
            for (int k = 0; k < n; k++) {
                // No wet gain here, as it was already applied at the network's input. The peak is
                // taken from the finished mix, dry part included, and is held across buffers until
                // FXMETER_Publish lowers it.
                const float y = x[k] * dry + chain[ch][k];
                x[k] = y;
                const float ay = std::fabs(y);
                peak = ay > peak ? ay : peak;
                if (k < m)
                    dry += step;
            }
            if (rampEnds)
                dry = e->dryTarget[ch];
            e->dryCur[ch] = dry;
            e->meterPeak[ch] = peak;
        }
        rampLeft -= m;
    }

    // Once per buffer, after all pieces, so the decay does not depend on how many pieces the
    // buffer was split into.
    if (a->meterFlag)
        FXMETER_Publish(&e->meterSlots, e->meterPeak, a->meterDecay);
    return 0;
}

// Returns -1 when the effect is not ready, -2 without an output array and -3 when no snapshot is
// available.
std::int32_t REVDSP_GetMeter(ReverbEffect* e, float* out4)
{
    if (!e || std::atomic_ref<std::int32_t>(e->state).load(std::memory_order_acquire) != REVDSP_STATE_READY)
        return -1;
    if (!out4)
        return -2;
    return FXMETER_Read(&e->meterSlots, out4);
}

// Estimates the tail as the longest time any comb of the preset's first channel needs to fall to 1
// percent (-40 dB). Damping and the all-passes are not counted. It reads only parameters and the
// preset table, so it works before REVDSP_Init.
float REVDSP_GetDecayTime(ReverbEffect* e)
{
    if (!e)
        return 0.0f;
    std::int32_t i = e->params.nuPreset;
    i = i < 0 ? 0 : (i > REVDSP_PRESETS - 1 ? REVDSP_PRESETS - 1 : i);
    const float* v = REVDSP_Presets[i].line[0];
    double longest = 0.0;
    for (int k = 0; k < REVDSP_COMBS; k++) {
        double d = v[REVP_COMB_DELAY + k];
        if (d > 0.005)
            d *= e->params.decay;
        const double limit = k < REVDSP_EARLY_COMBS ? kEarlyLimit[k] : kLateLimit[k - REVDSP_EARLY_COMBS];
        d = d < limit ? d : limit;
        const double f = std::fabs(static_cast<double>(v[REVP_COMB_FEEDBACK + k]));
        // The logarithm below needs a feedback strictly between 0 and 1: 0 has no finite
        // logarithm, and 1 would divide by zero.
        if (f <= 0.0 || f >= 1.0)
            continue;
        // The number of passes until the feedback reaches 1 percent, plus the first pass, times
        // the delay. With 0.1 s and feedback 0.5 that is (6.64 + 1) * 0.1, about 0.76 s.
        const double t = d * (std::log(0.01) / std::log(f) + 1.0);
        longest = t > longest ? t : longest;
    }
    return static_cast<float>(longest);
}

float REVDSP_TimeToScale(ReverbEffect* e, float seconds)
{
    if (!e)
        return 1.0f;
    std::int32_t i = e->params.nuPreset;
    i = i < 0 ? 0 : (i > REVDSP_PRESETS - 1 ? REVDSP_PRESETS - 1 : i);
    const float* v = REVDSP_Presets[i].line[0];
    const double f0 = std::fabs(static_cast<double>(v[REVP_COMB_FEEDBACK]));
    const double d0 = v[REVP_COMB_DELAY];
    double factor = 1.0;
    if (f0 > 0.0 && f0 < 1.0 && d0 > 0.0)
        factor = seconds / ((std::log(0.01) / std::log(f0) + 1.0) * d0);
    factor = factor < 0.5 ? 0.5 : (factor > 2.0 ? 2.0 : factor);
    return static_cast<float>(factor);
}
