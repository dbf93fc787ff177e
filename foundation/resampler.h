// One-channel rate converter for the recorder: every call turns exactly one second of inRate
// samples into outRate samples (8 x oversampling by linear interpolation, area integration
// over output boxes of fractional width, then averaging groups of 8).
#pragma once

#include <cstdint>

struct Resampler {
    int32_t enabled;   // must be non-zero before RESAMPLER_Init
    int32_t inRate;
    int32_t outRate;
    int32_t factor;    // 8
    float step;        // the larger rate over the smaller
    float gain;        // 1 / step when converting down, else 1
    float* inWork;     // inCapacity + 4
    int32_t inCapacity;
    float* outWork;    // outCapacity + 4
    int32_t outCapacity;
    float last;        // the previous call's last input sample
};

// 0 ok; -1 no state; -2 not enabled; -3 outRate not positive; -4 no memory. Work arrays grow
// only when too small.
int32_t RESAMPLER_Init(Resampler* r, int32_t inRate, int32_t outRate);
// Converts one second: inRate samples in, outRate out; returns outRate (0 when the rates are
// not those of the initialisation or the state has no work arrays). Allocates nothing.
int32_t RESAMPLER_Process(Resampler* r, const float* in, int32_t inRate, float* out, int32_t outRate);
void RESAMPLER_Free(Resampler* r);
