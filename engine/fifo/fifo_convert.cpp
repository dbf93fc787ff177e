// Sample-rate conversion inside the FIFO: exact integer bookkeeping on a common tick grid with
// box-shaped (area-weighted) averaging, plus linear pre-upsampling of slow packet rates.
//
// With s the conversion step, a = input rate / s and b = output rate / s, one input frame lasts
// b ticks and one output frame a ticks. Each output frame is the mean of the input over its a
// ticks, the input held constant over each of its frames. The phase and the carried frame live
// in the FIFO header between calls, so packets and buffers may end inside an output frame.
#include "engine/fifo/fifo_convert.h"

#include <cstring>
#include <type_traits>

#include "engine/fifo/sample_format.h"

namespace {

// Where the writer stores its output frames.
struct RingWriter
{
    float* ring;
    int32_t channels; // FIFO channels (frame stride)
    int32_t count;    // channels taken from the packet
    int32_t length;
    int32_t index;
    bool clearRest;   // zeroFill: FIFO channels the packet lacks become 0
    int64_t room;     // frames that may still be stored; more are dropped

    bool Wants() const { return room > 0; }

    void Emit(const float* frame)
    {
        if (room <= 0)
            return;
        --room;
        float* dst = ring + static_cast<size_t>(index) * channels;
        // A fixed-size copy for full frames; the compiler would turn the loop into a call.
        if (count == kFifoMaxChannels)
            std::memcpy(dst, frame, sizeof(float) * kFifoMaxChannels);
        else
            for (int32_t c = 0; c < count; ++c)
                dst[c] = frame[c];
        if (clearRest)
            for (int32_t c = count; c < channels; ++c)
                dst[c] = 0.0f;
        if (++index == length)
            index = 0;
    }
};

// The frame routines take the channel count as a template argument K when it is known (8, the
// common case, gives loops of fixed length the compiler vectorises), else K = 0.

// Down branch (a > b): M counts the ticks of the current output frame already covered and
// acc is its running sum.
template <int K, typename Out>
inline void DownFrame(const float* x, int32_t count_, int64_t a, int64_t b, float invB, float ratio,
                      int64_t& M, float* acc, Out& out)
{
    const int32_t count = K ? K : count_;  // K: a channel count known when compiling
    int64_t e = a - M < b ? a - M : b;
    float fe = static_cast<float>(e);
    float rem[kFifoMaxChannels];
    for (int32_t c = 0; c < count; ++c)
    {
        float t = x[c] * fe * invB;
        rem[c] = x[c] - t;
        acc[c] += t;
    }
    M += e;
    if (M == a)
    {
        float frame[kFifoMaxChannels];
        for (int32_t c = 0; c < count; ++c)
        {
            frame[c] = acc[c] * ratio;
            acc[c] = rem[c];
        }
        out.Emit(frame);
        M = b - e;
    }
}

// Up branch, partial-sum form (writer's direct path): the carried frame holds M * p / a.
template <int K, typename Out>
inline void UpPartialFrame(const float* x, int32_t count_, int64_t a, int64_t b, float invA, int64_t& M,
                           float* carry, Out& out)
{
    const int32_t count = K ? K : count_;  // K: a channel count known when compiling
    int64_t r = M + b;
    if (M > 0)
    {
        float frame[kFifoMaxChannels];
        float k = static_cast<float>(a - M);
        for (int32_t c = 0; c < count; ++c)
            frame[c] = carry[c] + k * x[c] * invA;
        out.Emit(frame);
        r = M + b - a;
    }
    while (r >= a && out.Wants())
    {
        out.Emit(x);
        r -= a;
    }
    if (r >= a)
        r %= a;
    M = r;
    float fr = static_cast<float>(r);
    for (int32_t c = 0; c < count; ++c)
        carry[c] = fr * x[c] * invA;
}

// Up branch, previous-frame form (reader, and writer after pre-upsampling): the carried frame
// is the previous input frame p, M its ticks not yet covered. The reader stops emitting when
// its buffer is full; the frame is still taken and M and p updated.
template <int K, typename Out>
inline void UpPreviousFrame(const float* x, int32_t count_, int64_t a, int64_t b, float invA, int64_t& M,
                            float* p, Out& out)
{
    const int32_t count = K ? K : count_;  // K: a channel count known when compiling
    while (M >= a && out.Wants())
    {
        out.Emit(p);
        M -= a;
    }
    int64_t r = b;
    if (M > 0)
    {
        float frame[kFifoMaxChannels];
        float fm = static_cast<float>(M);
        float fk = static_cast<float>(a - M);
        for (int32_t c = 0; c < count; ++c)
            frame[c] = (fm * p[c] + fk * x[c]) * invA;
        out.Emit(frame);
        r = b - (a - M);
    }
    while (r >= a && out.Wants())
    {
        out.Emit(x);
        r -= a;
    }
    M = r;
    for (int32_t c = 0; c < count; ++c)
        p[c] = x[c];
}

// One packet frame into floats. The common codes skip the per-sample format switch; the results
// are the same as SMP_Decode's (float32 as it is; 16-bit scaled by a power of two, exact in
// float as in double).
inline void DecodeFrame(const uint8_t* src, int32_t code, int32_t size, int32_t count, float* x)
{
    if (code == kSampleF32)
    {
        if (count == kFifoMaxChannels)
            std::memcpy(x, src, sizeof(float) * kFifoMaxChannels);  // a fixed size: no call
        else
            for (int32_t c = 0; c < count; ++c)
                std::memcpy(x + c, src + 4 * c, 4);
    }
    else if (code == kSampleS16)
    {
        for (int32_t c = 0; c < count; ++c)
        {
            int16_t v;
            std::memcpy(&v, src + 2 * c, 2);
            x[c] = static_cast<float>(v) * (1.0f / 32768.0f);
        }
    }
    else
    {
        for (int32_t c = 0; c < count; ++c)
            x[c] = SMP_Decode(src + c * size, code);
    }
}

// Calls f with the channel count as a compile-time constant when it is 8, else with 0.
template <typename F>
inline void WithCount(int32_t count, F&& f)
{
    if (count == kFifoMaxChannels)
        f(std::integral_constant<int, kFifoMaxChannels>{});
    else
        f(std::integral_constant<int, 0>{});
}

void ZeroCarry(float* carry)
{
    std::memset(carry, 0, sizeof(float) * kFifoMaxChannels);
}

// A phase kept in the header between calls, checked against what the converter itself can
// leave there (below `limit`); anything else starts the conversion afresh.
int64_t KeptPhase(int32_t phase, int64_t limit, float* carry)
{
    if (phase >= 0 && phase < limit)
        return phase;
    ZeroCarry(carry);
    return 0;
}

// The reader's underrun code by output format and branch.
int ReadUnderrunCode(int32_t code, bool down)
{
    if (code == kSampleU8)
        return down ? -11 : -12;
    if (code == kSampleS24)
        return down ? -15 : -16;
    return down ? -13 : -14;
}

// Where the reader encodes its output frames; it stops wanting frames after n.
struct BufferWriter
{
    uint8_t* out;
    int64_t stride;
    int32_t size;
    int32_t code;
    int32_t count;
    int32_t wanted;

    bool Wants() const { return wanted > 0; }

    void Emit(const float* frame)
    {
        if (wanted <= 0)
            return;
        for (int32_t c = 0; c < count; ++c)
            SMP_Encode(out + c * size, code, frame[c], true);
        out += stride;
        --wanted;
    }
};

} // namespace

int32_t AFIFO_ConvertStep(int32_t rateA, int32_t rateB)
{
    if (rateA <= 0 || rateB <= 0)
        return 0;
    static const int32_t kSteps[3] = {300, 100, 75};
    for (int32_t s : kSteps)
        if (rateA % s == 0 && rateB % s == 0)
            return s;
    return 0;
}

void FCONV_TrackWritePair(AudioFifo* fifo, int32_t packetRate, int32_t fifoRate)
{
    if (fifo->writePairIn == packetRate && fifo->writePairOut == fifoRate)
        return;
    fifo->writePairIn = packetRate;
    fifo->writePairOut = fifoRate;
    fifo->writePhase = 0;
    ZeroCarry(fifo->writeCarry);
    ZeroCarry(fifo->writeLastFrame);
}

void FCONV_TrackReadPair(AudioFifo* fifo, int32_t fifoRate, int32_t requestRate)
{
    if (fifo->readPairIn == fifoRate && fifo->readPairOut == requestRate)
        return;
    fifo->readPairIn = fifoRate;
    fifo->readPairOut = requestRate;
    fifo->readPhase = 0;
    ZeroCarry(fifo->readCarry);
}

int FCONV_WriteConvert(AudioFifo* fifo, const FifoView* v, const void* data, int32_t bytes, int32_t rate,
                       int32_t channels, int32_t code, int32_t zeroFill)
{
    int32_t ch = v->channels;
    int64_t workFrames = v->workFrames;
    if (!v->work || workFrames < 2 * static_cast<int64_t>(v->maxFrames))
        return -1;
    int32_t size = SMP_SampleBytes(code);
    if (size == 0)
        return -2;
    int64_t stride = static_cast<int64_t>(channels) * size;
    int32_t n = static_cast<int32_t>(bytes / stride);
    int32_t count = FIFO_Min(channels, ch);
    int32_t length = v->length;
    int32_t w = FIFO_Load(fifo->writeIndex);
    int32_t free = FIFO_Free(length, w, FIFO_Load(fifo->readIndex));

    int32_t P = rate;
    int32_t R = FIFO_Load(fifo->rate);
    int32_t s = AFIFO_ConvertStep(P, R);
    if (s == 0)
        return -486;
    int64_t estimate = static_cast<int64_t>(R / s) * n / (P / s);
    if (estimate + 1 > free)
    {
        FIFO_Count(fifo->overflowCount);
        return -3;
    }

    int32_t V = 0;
    if (P < 44100)
        for (int32_t shift = 4; shift >= 1 && V == 0; --shift)
            if (P <= (R >> shift))
                V = 1 << shift;

    RingWriter out{reinterpret_cast<float*>(v->data), ch, count, length, w, zeroFill != 0 && count < ch, free};
    const uint8_t* src = static_cast<const uint8_t*>(data);
    float* carry = fifo->writeCarry;
    int64_t M = 0;
    float x[kFifoMaxChannels] = {};

    if (V == 0)
    {
        int32_t a = P / s;
        int32_t b = R / s;
        M = KeptPhase(fifo->writePhase, a, carry);
        if (P > R)
        {
            float invB = 1.0f / static_cast<float>(b);
            float ratio = static_cast<float>(b) / static_cast<float>(a);
            WithCount(count, [&](auto k) {
                for (int32_t i = 0; i < n; ++i, src += stride)
                {
                    DecodeFrame(src, code, size, count, x);
                    DownFrame<decltype(k)::value>(x, count, a, b, invB, ratio, M, carry, out);
                }
            });
        }
        else
        {
            float invA = 1.0f / static_cast<float>(a);
            WithCount(count, [&](auto k) {
                for (int32_t i = 0; i < n; ++i, src += stride)
                {
                    DecodeFrame(src, code, size, count, x);
                    UpPartialFrame<decltype(k)::value>(x, count, a, b, invA, M, carry, out);
                }
            });
        }
        fifo->writePhase = static_cast<int32_t>(M);
    }
    else
    {
        // Linear interpolation from the previous packet frame into V frames per packet frame.
        if (static_cast<int64_t>(V) * n > workFrames)
        {
            FIFO_Count(fifo->overflowCount);
            return -3;
        }
        float* work = v->work;
        float* p = fifo->writeLastFrame;
        float invV = 1.0f / static_cast<float>(V);
        float* wf = work;
        for (int32_t i = 0; i < n; ++i, src += stride)
        {
            DecodeFrame(src, code, size, count, x);
            for (int32_t k = 1; k < V; ++k, wf += ch)
            {
                float fp = static_cast<float>(V - k);
                float fx = static_cast<float>(k);
                for (int32_t c = 0; c < count; ++c)
                    wf[c] = (fp * p[c] + fx * x[c]) * invV;
            }
            for (int32_t c = 0; c < count; ++c)
            {
                wf[c] = x[c];
                p[c] = x[c];
            }
            wf += ch;
        }
        int32_t frames = V * n;
        if (static_cast<int64_t>(P) * V == R)
        {
            for (int32_t i = 0; i < frames; ++i)
                out.Emit(work + static_cast<size_t>(i) * ch);
        }
        else
        {
            int32_t a = P * V / s;
            int32_t b = R / s;
            float invA = 1.0f / static_cast<float>(a);
            M = KeptPhase(fifo->writePhase, a, carry);
            for (int32_t i = 0; i < frames; ++i)
                UpPreviousFrame<0>(work + static_cast<size_t>(i) * ch, count, a, b, invA, M, carry, out);
            fifo->writePhase = static_cast<int32_t>(M);
        }
    }
    FIFO_Store(fifo->writeIndex, out.index);
    return 0;
}

int FCONV_ReadConvert(AudioFifo* fifo, const FifoView* v, void* data, int32_t bytes, int32_t rate,
                      int32_t channels, int32_t code, int32_t flags)
{
    int32_t ch = v->channels;
    int32_t count = FIFO_Min(channels, ch);
    int32_t length = v->length;
    int32_t position = FIFO_Load(fifo->readIndex);
    int32_t available = FIFO_Available(length, FIFO_Load(fifo->writeIndex), position);
    int32_t O = rate;
    int32_t R = FIFO_Load(fifo->rate);
    int32_t s = AFIFO_ConvertStep(O, R);
    if (s == 0)
        return -486;
    int32_t size = SMP_SampleBytes(code);
    int64_t stride = static_cast<int64_t>(channels) * size;
    int32_t n = size ? static_cast<int32_t>(bytes / stride) : 0;
    bool clearOnFail = (flags & kFifoClearOnFail) != 0;
    int64_t samples = static_cast<int64_t>(n) * channels;

    if (!(flags & kFifoIgnoreRefill) && FIFO_Load(fifo->refillFlag))
    {
        int wait = 0;
        if (available < (length >> 1))
            wait = -12;
        else if (static_cast<int64_t>(n) * (R / s) / (O / s) + 1 > available)
            wait = -13;
        if (wait != 0)
        {
            if (clearOnFail && size)
                std::memset(data, SMP_SilenceByte(code), static_cast<size_t>(samples * size));
            return wait;
        }
        FIFO_Store(fifo->refillFlag, 0);
    }
    if (size == 0)
        return -9;

    int32_t a = R / s;
    int32_t b = O / s;
    bool down = R > O;
    const float* ring = reinterpret_cast<const float*>(v->data);
    BufferWriter out{static_cast<uint8_t*>(data), stride, size, code, count, n};
    float carry[kFifoMaxChannels];
    std::memcpy(carry, fifo->readCarry, sizeof carry);
    // A reader whose buffer filled up may keep up to b ticks (up) or a - 1 (down) owed.
    int64_t M = KeptPhase(fifo->readPhase, (a > b ? a : b) + 1, carry);
    bool ranDry = false;
    // The next ring frame, or null when only the newest frame is left.
    auto take = [&]() -> const float* {
        if (available < 1)
            return nullptr;
        const float* x = ring + static_cast<size_t>(position) * ch;
        if (++position == length)
            position = 0;
        --available;
        return x;
    };

    if (down)
    {
        float invB = 1.0f / static_cast<float>(b);
        float ratio = static_cast<float>(b) / static_cast<float>(a);
        while (out.wanted > 0)
        {
            const float* x = take();
            if (!x)
            {
                ranDry = true;
                break;
            }
            DownFrame<0>(x, count, a, b, invB, ratio, M, carry, out);
        }
    }
    else
    {
        float invA = 1.0f / static_cast<float>(a);
        for (;;)
        {
            // Frames still owed from the previous input frame come first; a full buffer
            // ends the call before the next input frame is taken.
            while (M >= a && out.Wants())
            {
                out.Emit(carry);
                M -= a;
            }
            if (!out.Wants())
                break;
            const float* x = take();
            if (!x)
            {
                ranDry = true;
                break;
            }
            UpPreviousFrame<0>(x, count, a, b, invA, M, carry, out);
        }
    }

    if (ranDry)
    {
        FIFO_Count(fifo->underrunCount);
        if (clearOnFail)
            std::memset(data, SMP_SilenceByte(code), static_cast<size_t>(samples * size));
        FIFO_Store(fifo->refillFlag, 1);
        return ReadUnderrunCode(code, down);
    }
    fifo->readPhase = static_cast<int32_t>(M);
    std::memcpy(fifo->readCarry, carry, sizeof(float) * count);
    FIFO_Store(fifo->readIndex, position);
    return 0;
}
