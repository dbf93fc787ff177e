// The multi-tap delay: coefficient compilation (GUI thread) and the per-buffer run (engine
// thread).
#include "engine/dsp/multitap.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "devices/planar_buffers.h"

namespace {

// Magnitudes below 2^-64 become exactly 0, so a decaying filter state does not linger in the slow
// denormal range after the signal stops.
inline float Flush64(float v) { return std::fabs(v) < 0x1p-64f ? 0.0f : v; }

// Every tap reads at least this far back, so within a chunk of this many samples the taps only
// read what earlier chunks wrote and can run tap by tap ahead of the line writes.
constexpr int kChunk = MTDELAY_MIN_TAP;

// Clears ramps, filter and feedback memory and meter peaks, but not the samples in the delay
// lines. Current gains start at 0, so a first parameter set that ramps fades in from silence.
void ZeroRunState(MultiTapEffect* e)
{
    std::memset(e->meterPeak, 0, sizeof e->meterPeak);
    std::memset(e->balCur, 0, sizeof e->balCur);
    std::memset(e->balStep, 0, sizeof e->balStep);
    std::memset(e->balTarget, 0, sizeof e->balTarget);
    std::memset(e->wetCur, 0, sizeof e->wetCur);
    std::memset(e->wetStep, 0, sizeof e->wetStep);
    std::memset(e->wetTarget, 0, sizeof e->wetTarget);
    std::memset(e->dryCur, 0, sizeof e->dryCur);
    std::memset(e->dryStep, 0, sizeof e->dryStep);
    std::memset(e->dryTarget, 0, sizeof e->dryTarget);
    std::memset(e->tapCur, 0, sizeof e->tapCur);
    std::memset(e->tapStep, 0, sizeof e->tapStep);
    std::memset(e->tapTarget, 0, sizeof e->tapTarget);
    e->feedbackCur = 0.0f;
    e->feedbackTarget = 0.0f;
    std::memset(e->fbState, 0, sizeof e->fbState);
    std::memset(e->lastSum, 0, sizeof e->lastSum);
    std::memset(e->tapState, 0, sizeof e->tapState);
}

// inv is the reciprocal of the ramp length in samples: from 0.2 to 1.0 with inv = 1/256 the step
// is 0.003125. Repeated addition rounds, so MTDELAY_Process puts the exact target in place when
// the ramp ends.
inline void Ramp(float cur, float target, float inv, float* step)
{
    *step = (target - cur) * inv;
}

} // namespace

void* FXLINE_AllocZeroed(size_t bytes)
{
    // calloc may return null for zero bytes; asking for at least one leaves null with a single
    // meaning, out of memory.
    return std::calloc(1, bytes ? bytes : 1);
}

void MTDELAY_DefaultParams(MultiTapParams* p)
{
    std::memset(p, 0, sizeof *p);
    // With -100 and 100 the balance matrix becomes the identity: the left input feeds the left
    // line alone, the right input the right line.
    p->balance_left = -100.0f;
    p->balance_right = 100.0f;
    // 1e-10 is -200 dB, so by default the dry signal is inaudible.
    p->dry = 1e-10f;
    p->wet = 1.0f;
    p->predelay = 0.0f;
    p->timeratio = 1.0f;
    p->currentBPM = 120.0f;
    for (int i = 0; i < MTDELAY_TAPS; i++) {
        p->tapon[i] = i == 0 ? MTDELAY_TAP_ON : 0;
        p->delay[i] = 0.5f * static_cast<float>(i + 1);
        p->gain[i] = 100.0f - 5.0f * static_cast<float>(i);
        p->filtergain[i] = 10.0f + 5.0f * static_cast<float>(i);
        p->pan[i] = 0.0f;
    }
}

MultiTapEffect* MTDELAY_Create()
{
    // Zero-filled memory means state 0 and null pointers: the run and meter calls refuse the
    // effect until MTDELAY_Init succeeds, and MTDELAY_Destroy can be called without any Init.
    MultiTapEffect* e = static_cast<MultiTapEffect*>(std::calloc(1, sizeof(MultiTapEffect)));
    if (!e)
        return nullptr;
    MTDELAY_DefaultParams(&e->params);
    if (SNAP_AllocDouble(&e->meterSlots, 16) != 0) {
        std::free(e);
        return nullptr;
    }
    return e;
}

// Leaves the state word alone, so the caller must make sure no MTDELAY_Process is using the lines.
// MTDELAY_Init calls this on a new effect too, whose lines are still zero-filled.
void MTDELAY_FreeLines(MultiTapEffect* e)
{
    for (int ch = 0; ch < 2; ch++) {
        FXLINE_Free(&e->line[ch]);
        std::free(e->work[ch]);
        e->work[ch] = nullptr;
    }
}

void MTDELAY_Destroy(MultiTapEffect* e)
{
    if (!e)
        return;
    MTDELAY_FreeLines(e);
    SNAP_FreeDouble(&e->meterSlots);
    std::free(e);
}

std::int32_t MTDELAY_Init(MultiTapEffect* e, std::int32_t rate, std::int32_t block)
{
    if (!e)
        return -1;
    // The state drops to 0 before the lines go, so later MTDELAY_Process calls return at once. A
    // call already running is not waited for, so none may be in progress. A rejected rate below
    // therefore leaves the effect without lines, not with its old ones.
    std::atomic_ref<std::int32_t>(e->state).store(0, std::memory_order_release);
    MTDELAY_FreeLines(e);
    if (rate < 44100)
        return -2;
    if (rate > 192000)
        return -3;
    if (block <= 0)
        block = 256;
    const std::int32_t length = 16 * rate;
    // Whole blocks, more than one block longer than the longest delay. At 48000 Hz with block 256:
    // 768000 / 256 + 2 = 3002 blocks, 768512 samples. Since the line is longer than any accepted
    // delay, one added count is enough to wrap a read index.
    const std::int32_t count = block * (length / block + 2);
    bool ok = FXLINE_Init(&e->line[0], count) == 0;
    // The call stands before "&& ok" so that the second line is initialised even if the first
    // failed; the failure path then treats both alike.
    ok = FXLINE_Init(&e->line[1], count) == 0 && ok;
    for (int ch = 0; ch < 2; ch++) {
        // MTDELAY_Process sums up to kChunk samples at a time, so a block of, say, 32 still needs
        // room for 64.
        const int workFrames = block > kChunk ? block : kChunk;
        e->work[ch] = static_cast<float*>(FXLINE_AllocZeroed(static_cast<size_t>(workFrames) * sizeof(float)));
        ok = ok && e->work[ch];
    }
    if (!ok) {
        MTDELAY_FreeLines(e);
        return -4;
    }
    e->lineLength = length;
    e->rate = rate;
    e->block = block;
    FXMETER_Reset(&e->meterSlots);
    ZeroRunState(e);
    // Published last: the release store pairs with the acquire loads, so a thread that sees READY
    // also sees the lines, rate and cleared run state.
    std::atomic_ref<std::int32_t>(e->state).store(REVDSP_STATE_READY, std::memory_order_release);
    return 0;
}

std::int32_t MTDELAY_ComputeParams(MultiTapEffect* e, MultiTapCoefs* c)
{
    // The rate and line length used below are set by MTDELAY_Init, hence the state test before any
    // conversion.
    if (!e || !c || !(std::atomic_ref<std::int32_t>(e->state).load(std::memory_order_acquire) & REVDSP_STATE_PARAMS))
        return -1;
    const MultiTapParams& p = e->params;
    const float cl = p.balance_left / 100.0f;
    const float cr = p.balance_right / 100.0f;
    // One side stays at 1 while the other falls linearly. balance_left -50 gives leftToLeft 1 and
    // leftToRight 0.5; 0 sends the left input to both lines at full level.
    c->leftToLeft = cl < 0 ? 1.0f : 1.0f - cl;
    c->leftToRight = cl < 0 ? cl + 1.0f : 1.0f;
    c->rightToLeft = cr < 0 ? 1.0f : 1.0f - cr;
    c->rightToRight = cr < 0 ? cr + 1.0f : 1.0f;
    c->feedbackType = p.feedbacktype;

    // One soloed tap switches the rule for all eight: the on bits are then ignored, and a soloed
    // tap sounds even if its on bit is clear.
    bool anySolo = false;
    for (int i = 0; i < MTDELAY_TAPS; i++)
        anySolo = anySolo || (p.tapon[i] & MTDELAY_TAP_SOLO);
    float sum = 0.0f;
    for (int i = 0; i < MTDELAY_TAPS; i++) {
        MultiTapRow& r = c->tap[i];
        const bool sounds = anySolo ? (p.tapon[i] & MTDELAY_TAP_SOLO) != 0 : (p.tapon[i] & MTDELAY_TAP_ON) != 0;
        // In the fields' own float arithmetic; outside values are clamped before the
        // conversion to an integer.
        const float rateF = static_cast<float>(e->rate);
        // fmax returns the other operand for a NaN, so an unreadable time becomes 0. timeratio
        // stretches the tap times but not the predelay: at 48000 Hz, predelay 0.25 s and delay 0.5
        // s at ratio 1 give 12000 + 24000 = 36000 samples.
        const float pre = std::fmin(std::fmax(p.predelay * rateF, 0.0f), 1e9f);
        const float tap = std::fmin(std::fmax(p.timeratio * rateF * p.delay[i], 0.0f), 1e9f);
        std::int64_t samples = static_cast<std::int64_t>(pre) + static_cast<std::int64_t>(tap);
        samples = samples < std::int64_t{MTDELAY_MIN_TAP} ? std::int64_t{MTDELAY_MIN_TAP} : samples;
        // A tap that reaches past the line is silenced, not shortened. At 48000 Hz a 9 s tap at
        // ratio 2 needs 864000 samples against 768000 and gets zero gains.
        const bool fits = samples <= e->lineLength;
        r.delay = fits ? static_cast<std::int32_t>(samples) : 0;
        const float g = p.gain[i] / 100.0f;
        const float pan = p.pan[i] / 100.0f;
        if (sounds && fits) {
            r.gainL = g * (pan < 0 ? 1.0f : 1.0f - pan);
            r.gainR = g * (pan < 0 ? pan + 1.0f : 1.0f);
            // Counts the magnitude, because inverted taps load the feedback loop as much as
            // upright ones. Pan is left out: within its range the louder side has exactly this
            // gain.
            sum += std::fabs(g);
        } else {
            r.gainL = 0.0f;
            r.gainR = 0.0f;
        }
        const float f = p.filtergain[i];
        // Low-pass: the state is s = a*s + x and the output b*s, so b = 1 - a keeps a constant
        // input at unity gain. -100 gives a = 0.98, b = 0.02; 0 gives a = 0, b = 1, which passes
        // the input unchanged.
        if (f <= 0.0f) {
            r.a = 0.0098f * std::fabs(f);
            r.b = 1.0f - r.a;
            r.mode = 0.0f;
        } else {
            // High-pass: the output is x + (a - 1)*s. A constant x settles at s = x / (1 - a), and
            // the two terms cancel. 100 gives a = 0.7; the cap at 0.998 keeps the pole below 1 for
            // settings near 0.
            float a = 1.0f - 0.003f * f;
            a = a > 0.998f ? 0.998f : a;
            r.a = a;
            r.b = a - 1.0f;
            r.mode = 1.0f;
        }
    }
    // Keeps the loop gain below 1 when several taps add up. Gains of 100% and 95% sum to 1.95, so
    // 100% feedback becomes 0.98 / 1.95, about 0.503. Sums up to 1 are not scaled up.
    const float k = sum > 1.0f ? 1.0f / sum : 1.0f;
    c->feedback = p.feedback * 0.0098f * k;
    const bool muted = p.mute & 1;
    // MTDELAY_Process applies wet where the input enters the lines, not at the output. Mute
    // therefore stops new input, while echoes already in the lines play out.
    c->wet[0] = c->wet[1] = muted ? 0.0f : p.wet;
    c->dry[0] = c->dry[1] = muted ? 0.0f : p.dry;
    return 0;
}

// Works in chunks of up to kChunk samples, each in three passes: taps into the work sums, input
// and feedback into the lines, then dry plus sums into the buffer. This order matters, as each
// pass uses what the next one overwrites.
std::int32_t MTDELAY_Process(MultiTapEffect* e, const EffectRunArgs* a)
{
    if (!e || !a || !a->in || !a->coefs ||
        std::atomic_ref<std::int32_t>(e->state).load(std::memory_order_acquire) != REVDSP_STATE_READY ||
        a->in->channels < 2)
        return -1;
    const MultiTapCoefs* c = static_cast<const MultiTapCoefs*>(a->coefs);
    const float bal[4] = {c->leftToLeft, c->leftToRight, c->rightToLeft, c->rightToRight};
    const float inv = a->rampInverse;

    // Ramps start from the current values, so a set that arrives during an earlier ramp continues
    // without a jump. Tap delays and filter coefficients are not ramped.
    if (a->newSet) {
        for (int i = 0; i < 4; i++) {
            e->balTarget[i] = bal[i];
            Ramp(e->balCur[i], bal[i], inv, &e->balStep[i]);
        }
        for (int ch = 0; ch < 2; ch++) {
            e->wetTarget[ch] = c->wet[ch];
            e->dryTarget[ch] = c->dry[ch];
            Ramp(e->wetCur[ch], c->wet[ch], inv, &e->wetStep[ch]);
            Ramp(e->dryCur[ch], c->dry[ch], inv, &e->dryStep[ch]);
        }
        for (int t = 0; t < MTDELAY_TAPS; t++) {
            const float g[2] = {c->tap[t].gainL, c->tap[t].gainR};
            for (int ch = 0; ch < 2; ch++) {
                e->tapTarget[t][ch] = g[ch];
                Ramp(e->tapCur[t][ch], g[ch], inv, &e->tapStep[t][ch]);
            }
        }
        // While the tap gains ramp, the loop runs with the smaller of the two feedback gains:
        // each is below 1 over its own tap sum, but the new gain against the old taps is not.
        e->feedbackCur = std::fabs(e->feedbackTarget) < std::fabs(c->feedback) ? e->feedbackTarget : c->feedback;
        // Overwritten after the choice above, which needs the previous set's gain. Going from 0.98
        // to 0.5 the loop uses 0.5 at once; going from 0.5 to 0.98 it stays at 0.5 until the ramp
        // ends.
        e->feedbackTarget = c->feedback;
    }
    std::int32_t rampLeft = a->rampLeft;
    // Without a ramp the set applies from the first sample. Zeroing the steps also drops what an
    // unfinished ramp left behind.
    if (rampLeft <= 0) {
        for (int i = 0; i < 4; i++) {
            e->balTarget[i] = e->balCur[i] = bal[i];
            e->balStep[i] = 0.0f;
        }
        for (int ch = 0; ch < 2; ch++) {
            e->wetTarget[ch] = e->wetCur[ch] = c->wet[ch];
            e->dryTarget[ch] = e->dryCur[ch] = c->dry[ch];
            e->wetStep[ch] = e->dryStep[ch] = 0.0f;
        }
        for (int t = 0; t < MTDELAY_TAPS; t++) {
            e->tapTarget[t][0] = e->tapCur[t][0] = c->tap[t].gainL;
            e->tapTarget[t][1] = e->tapCur[t][1] = c->tap[t].gainR;
            e->tapStep[t][0] = e->tapStep[t][1] = 0.0f;
        }
        e->feedbackTarget = e->feedbackCur = c->feedback;
    }

    EffectLine& lineL = e->line[0];
    EffectLine& lineR = e->line[1];
    const std::int32_t count = lineL.count;
    float* inL = a->in->channel[0];
    float* inR = a->in->channel[1];
    const int total = a->in->frames;
    // Read position of every tap, as an index into the lines (both lines move together).
    std::int32_t writeIndex = static_cast<std::int32_t>(lineL.write - lineL.start);

    for (int off = 0; off < total; off += kChunk) {
        const int n = total - off < kChunk ? total - off : kChunk;
        // m is the number of samples in this chunk that still ramp. With rampLeft 100, the chunks
        // get m = 64, then 36 with rampEnds set, then 0.
        const int m = rampLeft < n ? (rampLeft > 0 ? rampLeft : 0) : n;
        const bool rampEnds = m > 0 && m == rampLeft;
        float* sumL = e->work[0];
        float* sumR = e->work[1];
        std::memset(sumL, 0, static_cast<size_t>(n) * sizeof(float));
        std::memset(sumR, 0, static_cast<size_t>(n) * sizeof(float));

        for (int t = 0; t < MTDELAY_TAPS; t++) {
            float gL = e->tapCur[t][0], gR = e->tapCur[t][1];
            const float sL = e->tapStep[t][0], sR = e->tapStep[t][1];
            const MultiTapRow& row = c->tap[t];
            // A tap fading out still has a nonzero current gain and keeps running. Once it is
            // silent, its filter state is cleared so that it does not return with old signal.
            if (gL == 0.0f && gR == 0.0f && e->tapTarget[t][0] == 0.0f && e->tapTarget[t][1] == 0.0f) {
                e->tapState[t][0] = e->tapState[t][1] = 0.0f;
                continue;
            }
            std::int32_t r = writeIndex - row.delay;
            if (r < 0)
                r += count;
            const float fa = row.a, fb = row.b, mode = row.mode;
            float stL = e->tapState[t][0], stR = e->tapState[t][1];
            for (int k = 0; k < n; k++) {
                const float rL = lineL.start[r];
                const float rR = lineR.start[r];
                if (++r == count)
                    r = 0;
                // The state is updated before the output is formed, as the weights from
                // MTDELAY_ComputeParams assume.
                stL = Flush64(fa * stL + rL);
                stR = Flush64(fa * stR + rR);
                sumL[k] += (mode * rL + fb * stL) * gL;
                sumR[k] += (mode * rR + fb * stR) * gR;
                if (k < m) {
                    gL += sL;
                    gR += sR;
                }
            }
            // The exact target removes rounding from the summed steps; without it a faded tap
            // could keep a tiny gain and never meet the silence test above.
            if (rampEnds) {
                gL = e->tapTarget[t][0];
                gR = e->tapTarget[t][1];
            }
            e->tapCur[t][0] = gL;
            e->tapCur[t][1] = gR;
            e->tapState[t][0] = stL;
            e->tapState[t][1] = stR;
        }

        // Line writes: the input through the balance matrix and the low-passed feedback of the
        // previous sample's wet sums.
        float b0 = e->balCur[0], b1 = e->balCur[1], b2 = e->balCur[2], b3 = e->balCur[3];
        const float s0 = e->balStep[0], s1 = e->balStep[1], s2 = e->balStep[2], s3 = e->balStep[3];
        float wL = e->wetCur[0], wR = e->wetCur[1];
        const float swL = e->wetStep[0], swR = e->wetStep[1];
        float fL = e->fbState[0], fR = e->fbState[1];
        float prevL = e->lastSum[0], prevR = e->lastSum[1];
        const float* xL = inL + off;
        const float* xR = inR + off;
        std::int32_t w = writeIndex;
        for (int k = 0; k < n; k++) {
            // The feedback filter has its pole at 0.2 and so a constant gain of 1 / (1 - 0.2) =
            // 1.25; the factor 0.8 brings it back to 1, leaving the loop gain to the feedback
            // value.
            const float fbGain = (k < m ? e->feedbackCur : e->feedbackTarget) * 0.8f;
            fL = Flush64(0.2f * fL + prevL);
            fR = Flush64(0.2f * fR + prevR);
            // Wet scales the input but not the feedback, which was scaled when it first entered. A
            // wet change is thus heard after the tap delay.
            lineL.start[w] = fL * fbGain + (xL[k] * b0 + xR[k] * b2) * wL;
            lineR.start[w] = fR * fbGain + (xL[k] * b1 + xR[k] * b3) * wR;
            if (++w == count)
                w = 0;
            prevL = sumL[k];
            prevR = sumR[k];
            if (k < m) {
                b0 += s0;
                b1 += s1;
                b2 += s2;
                b3 += s3;
                wL += swL;
                wR += swR;
            }
        }
        if (rampEnds) {
            b0 = e->balTarget[0];
            b1 = e->balTarget[1];
            b2 = e->balTarget[2];
            b3 = e->balTarget[3];
            wL = e->wetTarget[0];
            wR = e->wetTarget[1];
            e->feedbackCur = e->feedbackTarget;
        }
        e->balCur[0] = b0;
        e->balCur[1] = b1;
        e->balCur[2] = b2;
        e->balCur[3] = b3;
        e->wetCur[0] = wL;
        e->wetCur[1] = wR;
        e->fbState[0] = fL;
        e->fbState[1] = fR;
        e->lastSum[0] = prevL;
        e->lastSum[1] = prevR;
        writeIndex = w;

        // Output: dry input plus the wet sums, in place.
        float* x[2] = {inL + off, inR + off};
        // Runs after the line writes, because it overwrites the input they read.
        const float* s[2] = {sumL, sumR};
        for (int ch = 0; ch < 2; ch++) {
            float dry = e->dryCur[ch];
            const float step = e->dryStep[ch];
            // The peak carries on from earlier buffers and is handed to the meter when meterFlag
            // is set.
            float peak = e->meterPeak[ch];
            for (int k = 0; k < n; k++) {
                const float y = x[ch][k] * dry + s[ch][k];
                x[ch][k] = y;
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
    // Both pointers come from one index; the next call derives the index from the left line alone
    // and relies on the two staying level.
    lineL.write = lineL.start + writeIndex;
    lineR.write = lineR.start + writeIndex;

    if (a->meterFlag)
        FXMETER_Publish(&e->meterSlots, e->meterPeak, a->meterDecay);
    return 0;
}

std::int32_t MTDELAY_GetMeter(MultiTapEffect* e, float* out4)
{
    if (!e || std::atomic_ref<std::int32_t>(e->state).load(std::memory_order_acquire) != REVDSP_STATE_READY)
        return -1;
    if (!out4)
        return -2;
    return FXMETER_Read(&e->meterSlots, out4);
}
