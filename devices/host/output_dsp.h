// The two last stages between the mixer and the output devices: a peak limiter on every
// channel of every active bus, and a delay line per output channel that lets the user line
// the outputs A1..A5 up with each other.
#pragma once

#include <cstdint>

#include "engine/dsp/limiter.h"

// One delayed channel: a ring of `length` samples, written and read in step.
struct OutputDelayLine {
    int32_t rate;     // Hz
    float seconds;    // capacity
    int32_t length;   // samples: (int)(rate x seconds)
    float* buffer;    // length + 16 floats, zeroed; null when it could not be allocated
    float* start;     // the buffer start
    float* end;       // start + length
    float* write;     // next sample to write
};

enum {
    OUTDSP_MAX_DELAY_MS = 500,
};

// Limits count samples of one channel in place so that nothing beyond +-0.99999 leaves; a null
// state or samples pointer does nothing.
void OUTDSP_PeakLimit(LimiterState* state, float* samples, int32_t count);

// Sets the line up for rate and seconds with a zeroed buffer: 0; -1 null line; -2 when the
// buffer cannot be allocated (the line then has a null buffer and its run does nothing).
// A line that already has a buffer is freed first.
int32_t OUTDSP_DelayLineInit(OutputDelayLine* line, int32_t rate, float seconds);
// Frees the buffer and zeroes the record.
void OUTDSP_DelayLineFree(OutputDelayLine* line);
// The delay in samples that a run applies for delayMs: rounded to the nearest sample,
// 0 at least, length - 1 at most.
int32_t OUTDSP_DelaySamples(const OutputDelayLine* line, int32_t delayMs);
// Delays count samples of one channel by delayMs; out may equal in. A null line or a line
// without buffer does nothing.
void OUTDSP_DelayLineRun(OutputDelayLine* line, float* out, const float* in, int32_t count, int32_t delayMs);
