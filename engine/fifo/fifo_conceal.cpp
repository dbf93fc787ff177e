// Gap concealment on the reading side and held packets on the writing side of a FIFO.
#include "engine/fifo/fifo_conceal.h"

#include <cstdlib>
#include <cstring>

#include "engine/fifo/fifo_ring.h"
#include "engine/fifo/sample_format.h"

namespace {

// heldFrames of a packet held by the interleaved half (a planar hold counts its frames).
constexpr int32_t kHeldInterleaved = -1;

// The state's statistics counters wrap after 2^31 events instead of overflowing.
inline void Bump(int32_t& counter)
{
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
}

inline int32_t ClampI(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Stores a blended sample: integers truncated toward zero (and kept in their range, which a
// float32 blend of two int32 extremes can just leave), floats as they are.
inline void RawStore(uint8_t* p, int32_t code, double v)
{
    switch (code)
    {
    // Unsigned 8-bit samples are blended as signed values around zero and shifted back here: -3.7
    // truncates to -3 and is stored as 125. An unknown code falls through to the default and
    // leaves the destination bytes untouched.
    case kSampleU8: p[0] = static_cast<uint8_t>(ClampI(SMP_TruncInt32(v), -128, 127) + 128); break;
    case kSampleS16:
    {
        int16_t s = static_cast<int16_t>(ClampI(SMP_TruncInt32(v), -32768, 32767));
        // Packets are addressed as bytes and may not be aligned for their sample type, so wider
        // samples go through memcpy rather than a cast pointer.
        std::memcpy(p, &s, 2);
        break;
    }
    case kSampleS24: SMP_StoreS24(p, ClampI(SMP_TruncInt32(v), -8388608, 8388607)); break;
    case kSampleS32:
    {
        int32_t s = SMP_TruncInt32(v);
        std::memcpy(p, &s, 4);
        break;
    }
    case kSampleF32:
    {
        float f = static_cast<float>(v);
        std::memcpy(p, &f, 4);
        break;
    }
    case kSampleF64: std::memcpy(p, &v, 8); break;
    default: break;
    }
}

// out = a * wa + b * wb in the packet's format (float64 in double, the others in float).
inline void Blend(uint8_t* out, const uint8_t* a, float wa, const uint8_t* b, float wb, int32_t code)
{
    double x = SMP_LoadRaw(a, code);
    // A null b stands for silence, which turns the blend into a plain fade of a. Since both inputs
    // are loaded before the store, out may be the same address as a or b, and the callers rely on
    // that to work in place.
    double y = b ? SMP_LoadRaw(b, code) : 0.0;
    if (code == kSampleF64)
        RawStore(out, code, x * wa + y * wb);
    else
        RawStore(out, code, static_cast<float>(x) * wa + static_cast<float>(y) * wb);
}

// Keeps a copy of a packet the ring refused. There is one slot, so the packet already waiting wins
// and a later one is counted as lost. holdCount rises for refused holds too, which makes it the
// number of attempts, not of packets kept.
void HoldPacket(AudioFifoConcealState* st, const void* data, int32_t bytes, int32_t channels, int32_t format)
{
    Bump(st->holdCount);
    if (st->heldPending || !st->held || !data || bytes <= 0 || bytes > st->heldBufferBytes)
    {
        Bump(st->holdLost);
        return;
    }
    std::memcpy(st->held, data, static_cast<size_t>(bytes));
    st->heldChannels = channels;
    st->heldFormat = format;
    st->heldBytes = bytes;
    // The planar and interleaved halves share the held buffer but lay it out differently; this
    // marker lets each crossfade recognise a hold made by the other half and reject it.
    st->heldFrames = kHeldInterleaved;
    st->heldPending = 1;
}

// The packet to write after a hold: the new packet fading in over its whole length with the
// held one fading out under it and cut where it ends.
const void* CrossfadeHeldPacket(AudioFifoConcealState* st, const void* data, int32_t bytes, int32_t channels,
                                int32_t format)
{
    if (!st->heldPending)
        return data;
    // The slot is released before the checks, so a held packet that does not match the new one is
    // dropped instead of blocking later holds.
    st->heldPending = 0;
    int32_t code = SMP_FormatCode(format);
    if (code != SMP_FormatCode(st->heldFormat) || channels != st->heldChannels || st->heldFrames != kHeldInterleaved)
    {
        Bump(st->formatMismatch);
        return data;
    }
    // The result is built in place in the held buffer, so the new packet has to fit there as well,
    // not just the held one.
    if (bytes > st->heldBufferBytes)
    {
        Bump(st->sizeMismatch);
        return data;
    }
    int32_t size = SMP_SampleBytes(code);
    if (size == 0 || channels < 1)
        return data;
    int32_t frameBytes = channels * size;
    int32_t n = bytes / frameBytes;
    int32_t h = st->heldBytes / frameBytes;
    int32_t m = FIFO_Min(h, n);
    if (n < 1)
        return data;
    // The ramp runs from 0 to (n-1)/n. With n = 4 and a held packet of 2 frames, the new packet's
    // weights are 0, 0.25, 0.5, 0.75; frames 0 and 1 add the held packet at 1 and 0.75, frames 2
    // and 3 have nothing under them. Frame 0 is therefore purely the held packet, which continues
    // what the ring last took.
    float w = 1.0f / static_cast<float>(n);
    const uint8_t* src = static_cast<const uint8_t*>(data);
    for (int32_t f = 0; f < n; ++f)
    {
        float fw = static_cast<float>(f) * w;
        for (int32_t c = 0; c < channels; ++c)
        {
            size_t at = static_cast<size_t>(f) * frameBytes + static_cast<size_t>(c) * size;
            uint8_t* out = st->held + at;
            if (f < m)
                Blend(out, out, 1.0f - fw, src + at, fw, code);
            else
                Blend(out, src + at, fw, nullptr, 0.0f, code);
        }
    }
    // The result lives in the state's buffer, so it must be used before the next hold overwrites
    // it.
    return st->held;
}

// Repairs the planar block from the saved block by the number of gap blocks already concealed.
void ConcealPlanarBlock(AudioFifoConcealState* st, int fadeIn)
{
    PlanarBufferSet* block = &st->block;
    int32_t n = FIFO_Min(st->savedChannels, FIFO_SetChannels(block));
    // The repair covers only the channels and frames both blocks have; the rest of the block stays
    // as the caller read it.
    int32_t d = FIFO_Min(st->savedFrames, block->frames);
    if (d < 1 || !st->saved)
        return;
    int32_t run = st->gapRun;
    // With w = 0 every kw is 0 and the saved samples replace the block entirely. A ramp is needed
    // only for the third gap block, which fades to the silence already in x, and for the block
    // that ends a gap.
    float w = (fadeIn || run == 2) ? 1.0f / static_cast<float>(d) : 0.0f;
    const float* saved = reinterpret_cast<const float*>(st->saved);
    for (int32_t c = 0; c < n; ++c)
    {
        float* x = block->channel[c];
        if (!x)
            continue;
        const float* s = saved + static_cast<size_t>(c) * st->saveFrames;
        for (int32_t k = 0; k < d; ++k)
        {
            float kw = static_cast<float>(k) * w;
            // Playing backwards, forwards, backwards keeps the seams continuous: the first fill
            // starts at s[d-1], the last sample heard, and ends at s[0], where the forward pass
            // starts; that ends at s[d-1] again. When fading in, run is the count of fills already
            // made, so run 1 continues forwards from s[0] and run 2 backwards from s[d-1].
            if (run == 0 || run == 2)
                x[k] = kw * x[k] + (1.0f - kw) * s[d - 1 - k];
            else if (run == 1)
                x[k] = kw * x[k] + (1.0f - kw) * s[k];
            else if (fadeIn)
                x[k] = kw * x[k];
        }
    }
}

// Copies (or adds) the block into the destination, over the channels and frames both have.
void CopyPlanar(const PlanarBufferSet* block, PlanarBufferSet* dest, int add)
{
    int32_t channels = FIFO_Min(FIFO_SetChannels(block), FIFO_SetChannels(dest));
    int32_t frames = FIFO_Min(block->frames, dest->frames);
    for (int32_t c = 0; c < channels; ++c)
    {
        const float* src = block->channel[c];
        float* dst = dest->channel[c];
        if (!src || !dst)
            continue;
        if (add)
            for (int32_t k = 0; k < frames; ++k)
                dst[k] += src[k];
        else
            std::memcpy(dst, src, static_cast<size_t>(frames > 0 ? frames : 0) * sizeof(float));
    }
}

bool ConcealableCode(int32_t code)
{
    // float64 is left out: the save buffer is sized at 4 bytes per sample. The caller counts such
    // a packet under sizeMismatch.
    return code == kSampleS32 || code == kSampleU8 || code == kSampleS16 || code == kSampleS24 ||
           code == kSampleF32;
}

void ConcealInterleavedBlock(AudioFifoConcealState* st, void* data, int32_t bytes, int32_t channels,
                             int32_t format, int fadeIn)
{
    int32_t code = SMP_FormatCode(format);
    // Samples are replayed as raw bytes without conversion, so the saved packet must have the same
    // sample code and channel layout as the one being repaired.
    if (code != SMP_FormatCode(st->savedFormat) || channels != st->savedChannels || channels < 1)
    {
        Bump(st->formatMismatch);
        return;
    }
    if (bytes > st->saveBufferBytes || !ConcealableCode(code))
    {
        Bump(st->sizeMismatch);
        return;
    }
    int32_t size = SMP_SampleBytes(code);
    int32_t frameBytes = channels * size;
    int32_t n = bytes / frameBytes;
    int32_t savedN = st->savedBytes / frameBytes;
    if (savedN < n)
    {
        Bump(st->sizeMismatch);
        return;
    }
    if (n < 1)
        return;
    int32_t run = st->gapRun;
    float w = (fadeIn || run == 2) ? 1.0f / static_cast<float>(n) : 0.0f;
    uint8_t* packet = static_cast<uint8_t*>(data);
    for (int32_t f = 0; f < n; ++f)
    {
        float fw = static_cast<float>(f) * w;
        const uint8_t* from = nullptr;
        if (run == 0 || run == 2)
            from = st->saved + static_cast<size_t>(savedN - 1 - f) * frameBytes;
        else if (run == 1)
            from = st->saved + static_cast<size_t>(savedN - n + f) * frameBytes;
        else if (!fadeIn)
            continue;
        uint8_t* x = packet + static_cast<size_t>(f) * frameBytes;
        for (int32_t c = 0; c < channels; ++c)
        {
            uint8_t* sample = x + c * size;
            if (from)
                Blend(sample, sample, fw, from + c * size, 1.0f - fw, code);
            else
                Blend(sample, sample, fw, nullptr, 0.0f, code);
        }
    }
}

void ConcealInterleaved(AudioFifoConcealState* st, void* data, int32_t bytes, int32_t channels, int32_t format,
                        int result)
{
    if (result != 0)
    {
        Bump(st->gapCount);
        if (st->savedBytes == 0 || st->gapRun >= 3)
            Bump(st->zeroBlocks); // nothing to repeat, or the fade has ended: silence
        // With nothing saved gapRun stays 0, so the next good packet is saved directly instead of
        // being faded in.
        if (st->savedBytes != 0)
        {
            ConcealInterleavedBlock(st, data, bytes, channels, format, 0);
            // The count advances even when the repair was skipped for a mismatch. Only the values
            // 0, 1, 2 and "3 or more" matter to the repair, so the cap merely keeps a long gap
            // from overflowing it.
            if (st->gapRun < kConcealMaxGapRun)
                ++st->gapRun;
        }
        return;
    }
    if (st->gapRun != 0)
    {
        // The packet that ends a gap is blended with old audio, so it is not saved; the earlier
        // saved packet stays until the next good read.
        ConcealInterleavedBlock(st, data, bytes, channels, format, 1);
        st->gapRun = 0;
        return;
    }
    if (bytes > st->saveBufferBytes)
    {
        Bump(st->sizeMismatch);
        // Forgetting the older packet keeps a later gap from repeating audio that no longer
        // precedes it.
        st->savedBytes = 0;
        return;
    }
    std::memcpy(st->saved, data, static_cast<size_t>(bytes));
    st->savedChannels = channels;
    st->savedFormat = format;
    st->savedBytes = bytes;
    st->savedFrames = 0; // the planar half has nothing saved now
}

} // namespace

AudioFifoConceal* AFIFO_ConcealCreate(int32_t frames, int32_t channels, int32_t rate)
{
    AudioFifoConceal* record = static_cast<AudioFifoConceal*>(std::calloc(1, sizeof(AudioFifoConceal)));
    if (!record)
        return nullptr;
    record->ring = AFIFO_Create(frames, channels, rate);
    // About half the ring, in a multiple of 4 frames: 1000 frames give 125 * 4 + 4 = 504.
    int32_t blockFrames = (frames >> 3) * 4 + 4;
    // A state without its buffers would leave the block's channel pointers null for the
    // caller to read into, so a failed init fails the creation.
    if (!record->ring || AFIFO_ConcealInit(&record->state, blockFrames, blockFrames, channels) != 0)
    {
        // A failed init has already released its own buffers, and when the ring failed init never
        // ran, so only the ring and the record remain to free.
        std::free(record->ring);
        std::free(record);
        return nullptr;
    }
    return record;
}

int AFIFO_ConcealInit(AudioFifoConcealState* st, int32_t holdFrames, int32_t saveFrames, int32_t channels)
{
    if (!st)
        return -2;
    // Existing pointers are overwritten, not freed, so a state that already owns buffers must go
    // through AFIFO_ConcealFree first.
    std::memset(st, 0, sizeof *st);
    if (holdFrames < 1 || saveFrames < 1 || channels < 1 || channels > kPlanarSetChannels)
        return -2;
    // Eight bytes per sample let the held buffer take float64 packets of holdFrames, or float32
    // blocks of twice that length. The products are formed in 64 bits so that oversized arguments
    // are refused rather than wrapped.
    int64_t heldBytes = static_cast<int64_t>(holdFrames) * channels * 8;
    int64_t saveBytes = static_cast<int64_t>(saveFrames) * channels * 4;
    if (heldBytes > INT32_MAX || saveBytes > INT32_MAX)
        return -2;
    st->channels = channels;
    st->heldCapacity = holdFrames;
    st->heldBufferBytes = static_cast<int32_t>(heldBytes);
    st->held = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(heldBytes)));
    if (!st->held)
    {
        AFIFO_ConcealFree(st);
        return -1;
    }
    st->heldFormat = 4;
    st->saveFrames = saveFrames;
    st->saveBufferBytes = static_cast<int32_t>(saveBytes);
    st->saved = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(saveBytes)));
    float* block = static_cast<float*>(std::calloc(1, static_cast<size_t>(saveBytes)));
    if (!st->saved || !block)
    {
        // The block is not yet reachable from the state here, so AFIFO_ConcealFree would miss it.
        std::free(block);
        AFIFO_ConcealFree(st);
        return -3;
    }
    st->block.channels = channels;
    st->block.frames = saveFrames;
    // All channels share one allocation that starts at channel[0]. AFIFO_ConcealFree frees through
    // that pointer, so it must not be redirected elsewhere.
    for (int32_t c = 0; c < channels; ++c)
        st->block.channel[c] = block + static_cast<size_t>(c) * saveFrames;
    return 0;
}

int AFIFO_ConcealFree(AudioFifoConcealState* st)
{
    if (!st)
        return 0;
    std::free(st->held);
    std::free(st->saved);
    std::free(st->block.channel[0]);
    std::memset(st, 0, sizeof *st);
    return 0;
}

int AFIFO_ConcealDestroy(AudioFifoConceal* record)
{
    if (!record)
        return -1;
    AFIFO_ConcealFree(&record->state);
    // A ring whose ownedFlag is 0 is left alone, since its memory does not belong to this record.
    if (record->ring && record->ring->ownedFlag)
        std::free(record->ring);
    std::free(record);
    return 0;
}

// Writes straight through until a write fails, then holds that packet and still returns the error.
// While one is held, new packets are dropped until AFIFO_HasRoom reports space; the next packet is
// then merged with the held one into a single packet of its own length.
int AFIFO_WriteConceal(AudioFifoConcealState* st, AudioFifo* ring, const void* data, int32_t bytes, int32_t rate,
                       int32_t channels, int32_t format, int32_t zeroFill)
{
    if (!st->heldPending)
    {
        int r = AFIFO_Write(ring, data, bytes, rate, channels, format, zeroFill);
        if (r != 0)
            HoldPacket(st, data, bytes, channels, format);
        return r;
    }
    // Room is checked before the crossfade because the crossfade uses up the held packet.
    int r = AFIFO_HasRoom(ring);
    if (r != 0)
    {
        Bump(st->dropCount);
        return r;
    }
    const void* q = CrossfadeHeldPacket(st, data, bytes, channels, format);
    return AFIFO_Write(ring, q, bytes, rate, channels, format, zeroFill);
}

int AFIFO_ReadConceal(AudioFifoConcealState* st, AudioFifo* ring, void* data, int32_t bytes, int32_t rate,
                      int32_t channels, int32_t format)
{
    // The clear on failure is required: the third gap fill fades toward the buffer's contents and
    // later ones leave it as it is. The read's result is returned unchanged, so a concealed gap
    // still shows as a failure.
    int r = AFIFO_Read(ring, data, bytes, rate, channels, format, kFifoClearOnFail);
    ConcealInterleaved(st, data, bytes, channels, format, r);
    return r;
}

int AFIFO_SaveBlockPlanar(AudioFifoConcealState* st, const PlanarBufferSet* set)
{
    Bump(st->holdCount);
    int32_t channels = FIFO_SetChannels(set);
    // The held buffer interleaves with the state's stride, so a wider set cannot be held.
    if (st->heldPending || !st->held || channels < 1 || channels > st->channels)
    {
        Bump(st->holdLost);
        return 0;
    }
    // A block longer than the hold capacity is cut to it, and its remaining frames are lost.
    int32_t frames = ClampI(set->frames, 0, st->heldCapacity);
    int32_t stride = st->channels;
    float* held = reinterpret_cast<float*>(st->held);
    for (int32_t c = 0; c < channels; ++c)
    {
        const float* src = set->channel[c];
        for (int32_t f = 0; f < frames; ++f)
            held[static_cast<size_t>(f) * stride + c] = src ? src[f] : 0.0f;
    }
    st->heldFrames = frames;
    st->heldBytes = frames * channels * 4;
    st->heldFormat = 4;
    st->heldChannels = channels;
    st->heldPending = 1;
    return 0;
}

// The caller tells the two results apart by comparing the returned pointer with set: the set is
// planar, the held buffer interleaved.
const void* AFIFO_CrossfadeBlockPlanar(AudioFifoConcealState* st, const PlanarBufferSet* set)
{
    if (!st->heldPending)
        return set;
    st->heldPending = 0;
    // Only a block held by this half, with the state's stride, is faded out here.
    if (st->heldFormat != 4 || set->channels != st->heldChannels || st->heldFrames < 0 || st->heldChannels < 1 ||
        st->heldChannels > st->channels || st->heldChannels > kPlanarSetChannels)
    {
        Bump(st->formatMismatch);
        return set;
    }
    int32_t n = set->frames;
    // A float32 sample takes half of the 8 bytes reserved per sample, so up to twice heldCapacity
    // frames fit.
    if (n > 2 * st->heldCapacity)
    {
        Bump(st->sizeMismatch);
        return set;
    }
    if (n < 1)
        return set;
    int32_t channels = st->heldChannels;
    int32_t stride = st->channels;
    int32_t m = FIFO_Min(st->heldFrames, n);
    float w = 1.0f / static_cast<float>(n);
    float* held = reinterpret_cast<float*>(st->held);
    for (int32_t f = 0; f < n; ++f)
    {
        float fw = static_cast<float>(f) * w;
        float old[kPlanarSetChannels];
        for (int32_t c = 0; c < channels; ++c)
            old[c] = f < m ? held[static_cast<size_t>(f) * stride + c] : 0.0f;
        // Input frames lie st->channels apart, output frames are packed at the held channel count.
        // As that is never larger, writing cannot reach a held frame not yet read: with stride 4
        // and 2 channels, frame 3 is read at 12 and 13 and written at 6 and 7.
        float* out = held + static_cast<size_t>(f) * channels;
        for (int32_t c = 0; c < channels; ++c)
        {
            float x = set->channel[c] ? set->channel[c][f] : 0.0f;
            out[c] = f < m ? old[c] * (1.0f - fw) + x * fw : x * fw;
        }
    }
    st->heldFrames = n;
    st->heldBytes = channels * n * 4;
    return st->held;
}

// Expects state->block to hold the fresh read, or silence on failure, and repairs it in place.
// Only a good read outside a gap is saved; the one that ends a gap is faded in and leaves the
// saved block alone. A null dest leaves the result in the block.
int AFIFO_ReadPlanarConceal(AudioFifoConcealState* st, PlanarBufferSet* dest, int status, int add)
{
    PlanarBufferSet* block = &st->block;
    if (status != 0)
    {
        Bump(st->gapCount);
        if (st->savedFrames == 0 || st->gapRun >= 3)
            Bump(st->zeroBlocks);
        if (st->savedFrames != 0)
        {
            ConcealPlanarBlock(st, 0);
            if (st->gapRun < kConcealMaxGapRun)
                ++st->gapRun;
        }
    }
    else if (st->gapRun == 0)
    {
        if (st->saved)
        {
            // The block's frame count can be changed by the caller, so it is limited to the length
            // each saved channel has room for.
            int32_t frames = ClampI(block->frames, 0, st->saveFrames);
            int32_t channels = FIFO_Min(FIFO_SetChannels(block), st->channels);
            float* saved = reinterpret_cast<float*>(st->saved);
            for (int32_t c = 0; c < channels; ++c)
            {
                float* dst = saved + static_cast<size_t>(c) * st->saveFrames;
                if (block->channel[c])
                    std::memcpy(dst, block->channel[c], static_cast<size_t>(frames) * sizeof(float));
                else
                    std::memset(dst, 0, static_cast<size_t>(frames) * sizeof(float));
            }
            st->savedChannels = channels;
            st->savedFormat = 4;
            st->savedFrames = frames;
            st->savedBytes = 0; // the interleaved half has nothing saved now
        }
    }
    else
    {
        ConcealPlanarBlock(st, 1);
        st->gapRun = 0;
    }
    if (dest)
        CopyPlanar(block, dest, add);
    return status;
}

int AFIFO_ZeroPlanar(PlanarBufferSet* set)
{
    if (!set)
        return -1;
    int32_t channels = FIFO_SetChannels(set);
    for (int32_t c = 0; c < channels; ++c)
        if (set->channel[c] && set->frames > 0)
            std::memset(set->channel[c], 0, static_cast<size_t>(set->frames) * sizeof(float));
    return 0;
}
