/*
 * Handles one channel per call: peaks are limited in place by the engine's strip limiter, and a
 * delay comes from a ring that stores each input sample and reads d samples behind it. The write
 * position is kept between runs, so consecutive buffers join without a gap.
 */
#include "devices/host/output_dsp.h"

#include <cstdlib>
#include <cstring>

void OUTDSP_PeakLimit(LimiterState* state, float* samples, int32_t count)
{
    if (!state || !samples || count <= 0)
        return;
    // The strip limiter at unity gain on both sides: the ceiling itself is the only limit.
    static const StripLimiterParams kUnity = {1, 1.0f, 1.0f};
    ENGINE_StripLimiter(&kUnity, state, samples, count);
}

int32_t OUTDSP_DelayLineInit(OutputDelayLine* line, int32_t rate, float seconds)
{
    if (!line)
        return -1;
    // The record must be zeroed or hold an earlier line, because its buffer pointer is passed to
    // free here.
    OUTDSP_DelayLineFree(line);
    line->rate = rate;
    line->seconds = seconds;
    double samples = static_cast<double>(rate) * seconds;
    // 48000 Hz x 0.5 s gives 24000 samples. A product outside the bounds becomes 0 and fails
    // below.
    line->length = samples > 0 && samples < 16.0 * 1024 * 1024 ? static_cast<int32_t>(samples) : 0;
    if (line->length < 1)
        return -2;
    float* buffer = static_cast<float*>(std::calloc(static_cast<size_t>(line->length) * 4 + 64, 1));
    if (!buffer)
        return -2;
    line->buffer = buffer;
    line->start = buffer;
    line->end = buffer + line->length;
    line->write = buffer;
    return 0;
}

void OUTDSP_DelayLineFree(OutputDelayLine* line)
{
    if (!line)
        return;
    std::free(line->buffer);
    std::memset(line, 0, sizeof *line);
}

int32_t OUTDSP_DelaySamples(const OutputDelayLine* line, int32_t delayMs)
{
    if (!line || line->length < 1)
        return 0;
    // MulDiv: the product in 64 bits, rounded half away from zero.
    int64_t p = static_cast<int64_t>(delayMs) * line->rate;
    // 5 ms at 44100 Hz is 220.5 samples and becomes 221.
    int64_t d = p >= 0 ? (p + 500) / 1000 : -((-p + 500) / 1000);
    if (d < 0)
        d = 0;
    // A delay of the full length would wrap the reader onto the write slot and return the sample
    // just stored, which is no delay at all.
    if (d >= line->length)
        d = line->length - 1;
    return static_cast<int32_t>(d);
}

void OUTDSP_DelayLineRun(OutputDelayLine* line, float* out, const float* in, int32_t count, int32_t delayMs)
{
    if (!line || !line->buffer || !out || !in || count <= 0)
        return;
    const int32_t d = OUTDSP_DelaySamples(line, delayMs);
    float* const start = line->start;
    float* const end = line->end;
    float* w = line->write;
    float* r = w - d;
    if (r < start)
        r += line->length;
    // Each input sample is stored before its output slot is written, so out may be in.
    for (int32_t i = 0; i < count; i++) {
        *w = in[i];
        if (++w >= end)
            w = start;
        out[i] = *r;
        if (++r >= end)
            r = start;
    }
    line->write = w;
}
