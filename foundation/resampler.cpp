/*
 * Converts one second of audio through two work arrays that the Resampler owns. Upsample expands
 * the input into inWork, RESAMPLER_Process spreads those values by area over the boxes in outWork,
 * and Decimate averages the boxes into the caller's buffer. The last input sample is carried to
 * the next call, so consecutive seconds join without a jump. RESAMPLER_Init must succeed first,
 * with enabled already set.
 */
#include "foundation/resampler.h"

#include <cstdlib>
#include <cstring>

// Old contents are dropped, not copied. The spare elements leave room for the closing 0 that
// Upsample writes just past 8 x inRate values.
static bool Grow(float** array, int32_t* capacity, int32_t needed)
{
    if (*array && *capacity >= needed) return true;
    std::free(*array);
    *array = static_cast<float*>(std::calloc(static_cast<size_t>(needed) + 4, sizeof(float)));
    *capacity = *array ? needed : 0;
    return *array != nullptr;
}

int32_t RESAMPLER_Init(Resampler* r, int32_t inRate, int32_t outRate)
{
    if (!r) return -1;
    if (!r->enabled) return -2;
    r->inRate = inRate;
    r->outRate = outRate;
    if (outRate <= 0 || inRate <= 0) return -3;
    r->factor = 8;
    if (outRate < inRate) {
        r->step = static_cast<float>(static_cast<double>(inRate) / outRate);
        r->gain = 1.0f / r->step;
    } else {
        r->step = static_cast<float>(static_cast<double>(outRate) / inRate);
        r->gain = 1.0f;
    }
    if (!Grow(&r->inWork, &r->inCapacity, 8 * inRate) || !Grow(&r->outWork, &r->outCapacity, 8 * outRate))
        return -4;
    r->last = 0.0f;
    return 0;
}

// Oversampling by 8 with linear interpolation from the previous sample; a 0 follows.
static void Upsample(Resampler* r, const float* in, int32_t n)
{
    float* v = r->inWork;
    float p = r->last;
    for (int32_t i = 0; i < n; i++) {
        float x = in[i];
        float e = 0.0f;
        // With p = 0 and x = 8 this writes 1, 2, ... 7, and x itself follows as the eighth value.
        // Steps of 0.125 are exact in binary, so e gathers no rounding error.
        for (int k = 0; k < 7; k++) {
            e += 0.125f;
            *v++ = (1.0f - e) * p + e * x;
        }
        *v++ = x;
        p = x;
    }
    *v = 0.0f;
    r->last = p;
}

static void Decimate(const Resampler* r, float* out, int32_t n)
{
    const float* b = r->outWork;
    for (int32_t i = 0; i < n; i++, b += 8) {
        float sum = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + b[7];
        out[i] = sum * 0.125f;
    }
}

int32_t RESAMPLER_Process(Resampler* r, const float* in, int32_t inRate, float* out, int32_t outRate)
{
    if (!r || !in || !out || !r->inWork || !r->outWork || inRate != r->inRate || outRate != r->outRate)
        return 0;
    Upsample(r, in, inRate);
    const int32_t values = 8 * inRate;  // the trailing 0 sits at index values
    const int32_t boxes = 8 * outRate;
    const float* v = r->inWork;
    float* box = r->outWork;
    const double tiny = 1.0 / 4294967296.0;
    // The exact ratio: the float field would let the box edges wander by a few parts in 10^8.
    const double step = outRate < inRate ? static_cast<double>(inRate) / outRate : static_cast<double>(outRate) / inRate;
    const double gain = r->gain;
    int32_t i = 0;   // current value
    double sum = 0.0;
    if (outRate < inRate) {
        // c is the unused part of the current value, d the part of the box still open. For 3 to 2
        // the step is 1.5: the first box is (v[0] + 0.5 v[1]) / 1.5, the second (0.5 v[1] + v[2])
        // / 1.5.
        double c = 1.0, d = step;
        for (int32_t b = 0; b < boxes;) {
            double x = v[i];
            if (c < d) {
                sum += c * x;
                d -= c;
                c = 1.0;
                // The index stops at the trailing 0, so rounding at the very end cannot read past
                // it.
                if (i < values) i++;
            } else {
                box[b++] = static_cast<float>((sum + d * x) * gain);
                c -= d;
                d = step;
                sum = 0.0;
                // A remainder this small is rounding left over from a value that is used up, so
                // the next value starts whole.
                if (c < tiny) {
                    c = 1.0;
                    if (i < values) i++;
                }
            }
        }
    } else {
        // Here a value is step wide and a box 1 wide. For 2 to 3 the boxes are v[0], then 0.5 v[0]
        // + 0.5 v[1], then v[1].
        double c = step, d = 1.0;
        for (int32_t b = 0; b < boxes;) {
            double x = v[i];
            if (c >= d) {
                box[b++] = static_cast<float>((sum + d * x) * gain);
                c -= d;
                d = 1.0;
                sum = 0.0;
                if (c < tiny) {
                    c = step;
                    if (i < values) i++;
                }
            } else {
                sum += c * x;
                d -= c;
                c = step;
                if (i < values) i++;
            }
        }
    }
    Decimate(r, out, outRate);
    return outRate;
}

void RESAMPLER_Free(Resampler* r)
{
    if (!r) return;
    std::free(r->inWork);
    std::free(r->outWork);
    r->inWork = r->outWork = nullptr;
    r->inCapacity = r->outCapacity = 0;
}
