/*
 * Turns two-axis pad positions into parameter sets for three effects and runs those effects in
 * place on a stereo pair. The DSPP_ functions map x and y to gains, delays and modulation
 * settings; the ENGINE_ functions take such a set together with a line structure that keeps write
 * positions, current gains and filter memory between buffers. The two tap effects share one sample
 * loop, ramp their gains and let delays glide, while the modulated delay applies its set directly.
 * Lines must be initialised first: without memory the run functions return and leave the audio as
 * it is.
 */
#include "engine/dsp/pads.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/dsp/dsp_util.h"

namespace {

const double kPi = 3.14159265358979323846;
// One LFO period fills 10000 entries. The four after it stay 0, the value at which both waves
// start.
constexpr int LFO_USED = 10000, LFO_SIZE = 10004;

// Both waves run from 0 up to 1 at entry 5000 and back: a raised cosine in row 0, a triangle in
// row 1. Entry 7500 of the triangle is (10000 - 7500) * 0.0002 = 0.5.
struct LfoTables {
    float wave[2][LFO_SIZE];
    LfoTables() {
        std::memset(wave, 0, sizeof wave);
        for (int i = 0; i < LFO_USED; ++i) {
            double c = 0.5 - 0.5 * std::cos(2.0 * kPi * i / LFO_USED);
            wave[0][i] = (float)(std::round(c * 1e6) / 1e6);  // six decimals
            int d = i <= LFO_USED / 2 ? i : LFO_USED - i;
            wave[1][i] = (float)(d * 0.0002);
        }
    }
};

const LfoTables& lfoTables() {
    // Built on the first call, with 10000 cosines, and constant afterwards, so the returned
    // pointers stay valid.
    static const LfoTables tables;
    return tables;
}

// Pad x is -0.5..0.5; anything unreadable counts as the centre.
float padX(float x) {
    // The negated comparison also catches NaN, which then fails x < -0.5 and ends as 0.
    if (!(x >= -0.5f)) return x < -0.5f ? -0.5f : 0.0f;
    return x > 0.5f ? 0.5f : x;
}

// Pad y is used as |y| capped at 1.
float padY(float y) {
    float a = std::fabs(y);
    if (!(a <= 1.0f)) return a > 1.0f ? 1.0f : 0.0f;
    return a;
}

// Converts a time to whole samples, rounding toward zero: 0.0125 s at 44100 Hz is 551.25, so 551.
int32_t seconds(int32_t rate, double s) { return (int32_t)(rate * s); }

int32_t clampDelay(int32_t d, int32_t length) {
    if (d < 0) return 0;
    // The limit is length - 1 because a delay of the full length would wrap round to the slot just
    // written and act as no delay.
    return d >= length ? length - 1 : d;
}

// Moves one step toward the target.
int32_t glide(int32_t current, int32_t target) {
    return current < target ? current + 1 : current > target ? current - 1 : current;
}

// Runs the ramp of up to four gains over the first m samples; returns the number of samples
// that ramp (the caller snaps to the targets when the ramp ends inside this buffer).
int rampSamples(const PadRamp* ramp, int n) {
    int m = ramp->rampLeft < n ? ramp->rampLeft : n;
    return m > 0 ? m : 0;
}

}  // namespace

const float* DSP_LfoTable(int waveform) { return lfoTables().wave[waveform == 1 ? 1 : 0]; }

void DSPP_Pad3D(int32_t rate, Pad3DParams* out, float xIn, float yIn) {
    out->delayL = out->delayR = 0;
    out->tapL = out->tapR = 0.0f;
    // On the horizontal axis the pad is a plain balance without taps: x = 0.25 gives gains 0.5 and
    // 1, and x = 0.5 silences the left side.
    if (yIn == 0.0f || std::isnan(yIn)) {
        if (xIn == 0.0f || std::isnan(xIn)) {
            out->gainL = out->gainR = 1.0f;
            return;
        }
        float x = padX(xIn);
        out->gainL = x < 0.0f ? 1.0f : 1.0f - 2.0f * x;
        out->gainR = x < 0.0f ? 1.0f + 2.0f * x : 1.0f;
        return;
    }
    double x = padX(xIn), y = padY(yIn);
    double d = std::sqrt(x * x + y * y);
    double theta = std::atan2(y, x);  // 0 hard right, pi/2 centre, pi hard left
    // Off the axis the far channel falls to 0.05 at the edge, not to 0.
    double hl = x >= 0.0 ? 1.0 - 1.9 * x : 1.0;
    double hr = x >= 0.0 ? 1.0 : 1.0 + 1.9 * x;
    double g = 1.0, m = 1.0;
    // Past a distance of 0.2 the direct sound loses 6 dB per unit and the tap 4 dB, so the echo
    // gains weight with distance. At x = 0, y = 1 that is -4.8 dB and -3.2 dB.
    if (d > 0.2) {
        g = std::pow(10.0, -6.0 * (d - 0.2) / 20.0);
        m = std::pow(10.0, -4.0 * (d - 0.2) / 20.0);
    }
    double tap = 0.2 * m;
    // At x = 0, y = 1 the near delay is 62 ms and the far one 70 ms. The largest distance, about
    // 1.12, stays well inside the 0.2 s line.
    double nearS = 0.05 * d + 0.012;
    double farS = nearS + 0.008 * d * theta / (kPi / 2.0);
    if (x >= 0.0) {  // the left channel is the far one
        out->delayL = seconds(rate, farS);
        out->tapL = (float)-tap;
        out->delayR = seconds(rate, nearS);
        out->tapR = (float)tap;
    } else {
        out->delayL = seconds(rate, nearS);
        out->tapL = (float)tap;
        out->delayR = seconds(rate, farS);
        out->tapR = (float)-tap;
    }
    out->gainL = (float)(g * hl);
    out->gainR = (float)(g * hr);
}

// freq is both input and output: away from the centre the upper two entries are overwritten,
// freq[0] is kept. At the centre all three stay as they were and the equaliser gets zero gains.
void DSPP_PadColor(int32_t rate, PadColorParams* out, PeakingEq3Coefs* eq, float freq[3],
                   const float q[3], float xIn, float yIn) {
    out->delayL = out->delayR = 0;
    out->tapL = out->tapR = 0.0f;
    float gains[3] = {0.0f, 0.0f, 0.0f};
    bool centre = (xIn == 0.0f || std::isnan(xIn)) && (yIn == 0.0f || std::isnan(yIn));
    if (!centre) {
        float x = padX(xIn), y = padY(yIn);
        freq[1] = 1000.0f;
        freq[2] = 10000.0f;
        gains[0] = -36.0f * x;
        gains[1] = 24.0f * x;
        // The lower half of the y range raises the third band to 12; above 0.5 the band holds
        // there and the delay taps take over.
        gains[2] = y < 0.5f ? 24.0f * y : 12.0f;
        if (y > 0.5f) {
            out->delayL = out->delayR = seconds(rate, 0.04 * y);
            // The tap gain starts from 0 at y = 0.5, so crossing the threshold makes no jump. At y
            // = 1 it is 0.45 with a delay of 40 ms.
            out->tapL = out->tapR = (float)(0.9 * (y - 0.5));
        }
    }
    DSPP_PeakingEq3(rate, eq, gains, freq, q);
}

void DSPP_PadMod(int32_t rate, ModDelayParams* out, float xIn, float yIn) {
    double x = padX(xIn), y = padY(yIn);
    // The left half has stronger feedback, 0.5 to 0.9, with the raised cosine; the right half has
    // 0 to 0.5 with the triangle, and its dry level falls to 0.2 at y = 1.
    if (x < 0.0) {
        out->feedback = (float)(0.4 * y + 0.5);
        out->waveform = 0;
        out->dry = 0.7f;
    } else {
        out->feedback = (float)(0.5 * y);
        out->waveform = 1;
        out->dry = y > 0.5 ? (float)(0.7 - (y - 0.5)) : 0.7f;
    }
    out->wet = 0.7f;
    out->damp = (float)(0.5 * y + 0.1);
    // Delays are counted in slots, four to a sample. At 44100 Hz and y = 1 the sweep is 4410 slots
    // on top of a base of 4 * 88 = 352, well inside the 17640 slots of the line.
    out->depthSlots = (float)(0.025 * y * rate * 4.0);
    out->baseSlots = 4 * (int32_t)(0.002 * rate);
    double hz = 25.0 * x + 0.2;
    // The right half reaches 12.7 Hz. On the left the negative value is flipped and divided by
    // ten: x = -0.5 gives -12.3, so 1.23 Hz.
    if (hz < 0.0) hz *= -0.1;
    out->lfoHz = (float)hz;
    out->phaseStep = (float)(hz / (rate > 0 ? rate : 1));
    out->phaseOffset = 0.3f;
    out->spare = 0;
    // The exact centre overrides the mix so that the signal passes unchanged.
    if (x == 0.0 && y == 0.0) {
        out->dry = 1.0f;
        out->wet = 0.0f;
    }
}

// Must not be called on lines that still own memory, since the memset drops their pointers.
// Returns -1 or -2 for the first or second allocation; in both cases nothing stays allocated.
int DSPP_InitPadLines(int32_t rate, PadLines* p) {
    lfoTables();  // built here, on the starting thread, not on the engine thread
    std::memset(p, 0, sizeof *p);
    int32_t a = (int32_t)(0.2 * rate) + 1;
    if (a < 1) a = 1;
    // ENGINE_ModDelay writes four slots at a time, so the length must be a multiple of four for
    // the last group to end exactly at the line's end.
    int32_t c = (2 * a) & ~3;
    if (c < 4) c = 4;
    // Direct gains of 0 let ENGINE_Pad3DTaps fade in when its first set ramps.
    p->gainL = p->gainR = 0.0f;
    p->length = a;
    p->line = static_cast<float*>(std::calloc((size_t)a, sizeof(float)));
    if (!p->line) return -1;
    p->modLength = c;
    p->modLine = static_cast<float*>(std::calloc((size_t)c, sizeof(float)));
    if (!p->modLine) {
        DSPP_FreePadLines(p);
        return -2;
    }
    return 0;
}

int DSPP_InitColorLine(int32_t rate, ColorLine* l) {
    std::memset(l, 0, sizeof *l);
    int32_t a = (int32_t)(0.2 * rate) + 1;
    if (a < 1) a = 1;
    l->length = a;
    l->line = static_cast<float*>(std::calloc((size_t)a, sizeof(float)));
    return l->line ? 0 : -1;
}

// The null pointers make later run calls return early and a repeated free harmless.
void DSPP_FreePadLines(PadLines* p) {
    std::free(p->line);
    std::free(p->modLine);
    p->line = nullptr;
    p->modLine = nullptr;
}

void DSPP_FreeColorLine(ColorLine* l) {
    std::free(l->line);
    l->line = nullptr;
}

// Shared sample loop of the two tap runs. Per sample: the smoothed mono feed goes into the
// line, the two taps are read at the current delays (0 = the value just written), and every
// 8th sample each delay moves one sample toward its target, so a delay change glides.
namespace {

// Points into the state of a PadLines or ColorLine, so one loop serves both; runTaps works on
// local copies and writes them back at its end.
struct TapLine {
    float* line;
    int32_t length;
    int32_t* writePos;
    float* feed;
    int32_t* delayL;
    int32_t* delayR;
};

// Called twice per buffer, for the ramping and the steady part. The index i counts from the buffer
// start in both, so the split does not disturb the 8-sample glide grid.
template <typename Mix>
void runTaps(const TapLine& t, float* left, float* right, int from, int to, int32_t targetL,
             int32_t targetR, Mix mix) {
    int32_t wp = *t.writePos, dl = *t.delayL, dr = *t.delayR;
    float s = *t.feed;
    for (int i = from; i < to; ++i) {
        if ((i & 7) == 0) {
            dl = glide(dl, targetL);
            dr = glide(dr, targetR);
        }
        // A constant input settles at s = left + right, and halving it stores the mean: 1 and 1
        // give s = 2 and a stored 1. The feed is taken before mix changes the samples, so no tap
        // output returns to the line.
        s = (left[i] + right[i] + s) * 0.5f;
        t.line[wp] = s * 0.5f;
        int32_t rl = wp - dl, rr = wp - dr;
        float tl = t.line[rl < 0 ? rl + t.length : rl];
        float tr = t.line[rr < 0 ? rr + t.length : rr];
        if (++wp >= t.length) wp = 0;
        mix(i, tl, tr);
    }
    *t.writePos = wp;
    *t.delayL = dl;
    *t.delayR = dr;
    *t.feed = s;
}

}  // namespace

void ENGINE_ColorTaps(float* left, float* right, int n, const PadColorParams* target, ColorLine* l,
                      const PadRamp* ramp) {
    if (!l->line || n <= 0) return;
    const float tgt[2] = {target->tapL, target->tapR};
    float* cur[2] = {&l->tapL, &l->tapR};
    // Steps are computed once per new set and kept in the line, as a ramp may span several
    // buffers.
    if (ramp->newSet)
        for (int k = 0; k < 2; ++k) l->step[k] = (tgt[k] - *cur[k]) * ramp->rampInverse;
    int32_t targetL = clampDelay(target->delayL, l->length);
    int32_t targetR = clampDelay(target->delayR, l->length);
    TapLine t = {l->line, l->length, &l->writePos, &l->feed, &l->delayL, &l->delayR};

    int m = rampSamples(ramp, n);
    float gl = l->tapL, gr = l->tapR;
    const float sl = l->step[0], sr = l->step[1];
    runTaps(t, left, right, 0, m, targetL, targetR, [&](int i, float tl, float tr) {
        left[i] += gl * tl;
        right[i] += gr * tr;
        gl += sl;
        gr += sr;
    });
    // Also true when no ramp is running, so the gains then follow the set directly. If the ramp
    // outlasts the buffer, m equals n and the second run has no samples.
    if (ramp->rampLeft <= n) {
        gl = tgt[0];
        gr = tgt[1];
    }
    runTaps(t, left, right, m, n, targetL, targetR, [&](int i, float tl, float tr) {
        left[i] += gl * tl;
        right[i] += gr * tr;
    });
    l->tapL = gl;
    l->tapR = gr;
}

void ENGINE_Pad3DTaps(float* left, float* right, int n, const Pad3DParams* target, PadLines* p,
                      const PadRamp* ramp) {
    if (!p->line || n <= 0) return;
    const float tgt[4] = {target->gainL, target->gainR, target->tapL, target->tapR};
    // Same order as tgt and p->step: direct left, direct right, tap left, tap right.
    float cur[4] = {p->gainL, p->gainR, p->tapL, p->tapR};
    if (ramp->newSet)
        for (int k = 0; k < 4; ++k) p->step[k] = (tgt[k] - cur[k]) * ramp->rampInverse;
    int32_t targetL = clampDelay(target->delayL, p->length);
    int32_t targetR = clampDelay(target->delayR, p->length);
    TapLine t = {p->line, p->length, &p->writePos, &p->feed, &p->delayL, &p->delayR};

    int m = rampSamples(ramp, n);
    runTaps(t, left, right, 0, m, targetL, targetR, [&](int i, float tl, float tr) {
        left[i] = cur[0] * left[i] + cur[2] * tl;
        right[i] = cur[1] * right[i] + cur[3] * tr;
        for (int k = 0; k < 4; ++k) cur[k] += p->step[k];
    });
    if (ramp->rampLeft <= n)
        for (int k = 0; k < 4; ++k) cur[k] = tgt[k];
    runTaps(t, left, right, m, n, targetL, targetR, [&](int i, float tl, float tr) {
        left[i] = cur[0] * left[i] + cur[2] * tl;
        right[i] = cur[1] * right[i] + cur[3] * tr;
    });
    p->gainL = cur[0];
    p->gainR = cur[1];
    p->tapL = cur[2];
    p->tapR = cur[3];
}

void ENGINE_ModDelay(float* left, float* right, int n, const ModDelayParams* k, PadLines* p) {
    if (!p->modLine || n <= 0) return;
    const float* table = DSP_LfoTable(k->waveform);
    const int32_t c = p->modLength;
    const float dry = k->dry, wet = k->wet, feedback = k->feedback, damp = k->damp;
    const float depth = k->depthSlots, step = k->phaseStep, offset = k->phaseOffset;
    const float oneMinusDamp = 1.0f - damp;
    int32_t base = k->baseSlots < 0 ? 0 : k->baseSlots;
    int32_t w = p->modWrite;
    float phase = p->phase, fb = p->fb, u = p->u, v = p->v;
    float* line = p->modLine;

    // Clamped to the table so that a phase outside 0..1 cannot index beyond it.
    auto lfoIndex = [](float ph) {
        int32_t i = (int32_t)(ph * (float)LFO_USED);
        return i < 0 ? 0 : i > LFO_SIZE - 1 ? LFO_SIZE - 1 : i;
    };
    // Called after the write position has moved on, so the newest sample lies at offsets 1 to 4.
    // The offset is capped at the line length, which makes one wrap sufficient.
    auto readTap = [&](float t) {
        int32_t off = (int32_t)(t * depth) + base;
        if (off > c) off = c;
        if (off < 0) off = 0;
        int32_t r = w - off;
        return line[r < 0 ? r + c : r];
    };

    for (int i = 0; i < n; ++i) {
        float in = left[i] + feedback * fb;
        // Four equal copies let a quarter-sample offset be read without interpolation. w stays a
        // multiple of four, which keeps w + 3 inside the line.
        line[w] = line[w + 1] = line[w + 2] = line[w + 3] = in;
        w += 4;
        if (w >= c) w = 0;

        float t1 = table[lfoIndex(phase)];
        float phase2 = phase + offset;
        if (phase2 >= 1.0f) phase2 -= 1.0f;
        float t2 = table[lfoIndex(phase2)];
        phase += step;
        if (phase >= 1.0f) phase -= 1.0f;
        // Catches a NaN and steps too large for the single subtraction; the sweep restarts at 0.
        if (!(phase >= 0.0f && phase < 1.0f)) phase = 0.0f;

        // Leaky sum with pole damp; the factor 1 - damp used below restores unity gain for a
        // constant input.
        u = DSP_FlushTiny(u * damp + readTap(t1));
        v = DSP_FlushTiny(v * damp + readTap(t2));
        left[i] = left[i] * dry + u * oneMinusDamp * wet;
        // The feedback is the damped second tap before wet is applied, so the wet level does not
        // change how long echoes last.
        fb = v * oneMinusDamp;
        right[i] = right[i] * dry + fb * wet;
    }
    p->modWrite = w;
    p->phase = phase;
    p->fb = fb;
    p->u = u;
    p->v = v;
}
