// The device stream record: creation, the validity check, the accessors, the error text, the
// float channels and the sample conversions between device bytes and planar floats.
#include "devices/kswa_stream.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/fifo/sample_format.h"
#include "foundation/text.h"

const KswaGuid KSWA_SIGNATURE_ID = {0xf2dc83da, 0x4e44, 0x18b0,
                                    {0xe0, 0xd1, 0x9e, 0x76, 0x2a, 0x6e, 0x08, 0xde}};

namespace {

// Records handed out and not yet freed. A pointer from outside is only read after it was
// found here, so a stale or foreign pointer is refused without touching its memory.
constexpr int kMaxLiveStreams = 256;
// Guards g_live. KSWA_FreeStream clears the slot under this lock before it wipes the record, so a
// check in progress does not read memory that is being freed.
std::mutex g_liveLock;
KswaStream* g_live[kMaxLiveStreams];

// The caller holds g_liveLock. Only addresses are compared, so s may point anywhere, but null
// would match an empty slot and has to be refused beforehand.
bool IsLive(const KswaStream* s)
{
    for (int i = 0; i < kMaxLiveStreams; ++i)
        if (g_live[i] == s)
            return true;
    return false;
}

bool HasSignature(const KswaStream* s)
{
    // All 32 bytes are compared, so the bytes behind the text must still be the zeros
    // KSWA_NewStream left there.
    char expected[32] = {};
    std::memcpy(expected, KSWA_SIGNATURE_TEXT, sizeof KSWA_SIGNATURE_TEXT);
    return std::memcmp(s->signatureText, expected, 32) == 0 &&
           KSWA_GuidEqual(s->signatureId, KSWA_SIGNATURE_ID);
}

}  // namespace

KswaStream* KSWA_NewStream()
{
    void* block = std::calloc(1, sizeof(KswaStream));
    if (!block)
        return nullptr;
    // Constructs the record, atomics included, inside the calloc block. It is therefore released
    // by a destructor call and free, not by delete.
    KswaStream* s = new (block) KswaStream();
    std::memcpy(s->signatureText, KSWA_SIGNATURE_TEXT, sizeof KSWA_SIGNATURE_TEXT);
    s->signatureId = KSWA_SIGNATURE_ID;
    std::lock_guard<std::mutex> lock(g_liveLock);
    for (int i = 0; i < kMaxLiveStreams; ++i) {
        if (!g_live[i]) {
            g_live[i] = s;
            return s;
        }
    }
    // All 256 slots are taken. A record outside the table would fail every later validity check,
    // so it is given up and the caller gets null, just as when memory runs out.
    std::free(block);
    return nullptr;
}

int KSWA_IsValidStream(const KswaStream* stream)
{
    if (!stream)
        return 0;
    std::lock_guard<std::mutex> lock(g_liveLock);
    // The order matters: the signature is read only after the pointer was found in the table.
    return IsLive(stream) && HasSignature(stream) ? 1 : 0;
}

int KSWA_FreeStream(KswaStream* stream)
{
    if (!stream)
        return -1;
    {
        // Search, check and removal happen under one lock, so when two threads free the same
        // record only one gets past and the other returns -1. A record with a damaged signature is
        // refused and keeps its slot.
        std::lock_guard<std::mutex> lock(g_liveLock);
        int slot = -1;
        for (int i = 0; i < kMaxLiveStreams; ++i)
            if (g_live[i] == stream)
                slot = i;
        if (slot < 0 || !HasSignature(stream))
            return -1;
        g_live[slot] = nullptr;
    }
    stream->~KswaStream();
    std::memset(static_cast<void*>(stream), 0, sizeof(KswaStream));
    std::free(stream);
    return 0;
}

// The result points into the record itself: it lasts until the stream is freed, and the next call
// overwrites it.
const char16_t* KSWA_GetErrorTextW(KswaStream* stream)
{
    if (!KSWA_IsValidStream(stream))
        return nullptr;
    stream->errorText[sizeof stream->errorText - 1] = 0;
    STR_AnsiToWide(stream->errorText, stream->wideErrorText,
                   (int32_t)(sizeof stream->wideErrorText / sizeof(char16_t)));
    return stream->wideErrorText;
}

int KSWA_IsRunning(const KswaStream* stream)
{
    if (!KSWA_IsValidStream(stream))
        return 0;
    return stream->running.load(std::memory_order_acquire) == 1 ? 1 : 0;
}

// Tests for null only and does not consult the live table, so the caller must hold a valid record.
// Text beyond 1023 characters is cut off, still terminated.
void KSWA_SetErrorText(KswaStream* stream, const char* format, ...)
{
    if (!stream)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(stream->errorText, sizeof stream->errorText, format, args);
    va_end(args);
}

int32_t KSWA_DeviceSampleFormat(const KswaWaveFormatExtensible* f)
{
    switch (f->format.wBitsPerSample) {
    case 16: return KSWA_SAMPLE_INT16;
    case 24: return KSWA_SAMPLE_INT24;
    // The valid-bit count alone separates the two 32-bit layouts: 24 means integer, any other
    // value means float.
    case 32: return f->wValidBitsPerSample == 24 ? KSWA_SAMPLE_INT24IN32 : KSWA_SAMPLE_FLOAT32;
    default: return 0;
    }
}

namespace {

// The FIFO's code for the samples of a device format; the FIFO's sample routines carry the
// shared scale factors and the clamp-then-truncate rule.
inline int32_t FifoCode(int32_t sampleFormat)
{
    // 24-in-32 samples sit at the top of their container, so they decode as plain 32-bit integers.
    // The default also takes code 0, but both converters keep that away from their sample loops.
    switch (sampleFormat) {
    case KSWA_SAMPLE_INT16: return kSampleS16;
    case KSWA_SAMPLE_INT24: return kSampleS24;
    case KSWA_SAMPLE_INT24IN32: return kSampleS32;
    default: return kSampleF32;
    }
}

// Device channels whose samples fit inside one frame of the format.
int32_t UsableDeviceChannels(const KswaWaveFormatEx& f, int32_t bytesPerSample)
{
    if (bytesPerSample <= 0)
        return 0;
    int32_t n = f.nChannels;
    // A block too small for its channel count limits the channels: 6 channels of 4 bytes in an
    // 8-byte block give 8 / 4 = 2, so no access runs past the frame.
    int32_t fit = f.nBlockAlign / bytesPerSample;
    return n < fit ? n : fit;
}

int32_t SetChannels(const PlanarBufferSet* set)
{
    const int32_t most = (int32_t)(sizeof set->channel / sizeof set->channel[0]);
    return set->channels > most ? most : set->channels;
}

}  // namespace

int KSWA_DeviceToFloat(PlanarBufferSet* set, int32_t capacityFrames, const uint8_t* bytes,
                       int32_t byteCount, const KswaWaveFormatExtensible* format)
{
    if (!set)
        return -1;
    if (!bytes)
        return -2;
    const KswaWaveFormatEx& f = format->format;
    if (f.nBlockAlign == 0 || byteCount < 0)
        return -3;
    // Only whole frames count: 1003 bytes at 8 per frame give 125, and the last 3 bytes are
    // ignored. Too many frames are refused before the set is changed.
    int32_t frames = byteCount / f.nBlockAlign;
    if (frames > capacityFrames)
        return -3;
    set->frames = frames;
    const int32_t setChannels = SetChannels(set);
    const int32_t sampleFormat = KSWA_DeviceSampleFormat(format);
    const int32_t bps = f.wBitsPerSample / 8;
    // An unknown depth gives n = 0, so every channel of the set is silenced below and the call
    // still returns 0.
    int32_t n = sampleFormat ? UsableDeviceChannels(f, bps) : 0;
    if (n > setChannels)
        n = setChannels;
    const int32_t stride = f.nBlockAlign;
    // 16 bits x 2^-15, 24 bits x 2^-23, 24-in-32 as a 32-bit integer x 2^-31, float as it is.
    const int32_t code = FifoCode(sampleFormat);
    // Works channel by channel: p starts at the channel's sample in the first frame and steps by
    // whole frames. In 16-bit stereo, channel 1 starts at byte 2 and advances by 4.
    for (int32_t c = 0; c < n; ++c) {
        float* out = set->channel[c];
        if (!out)
            continue;
        const uint8_t* p = bytes + c * bps;
        for (int32_t i = 0; i < frames; ++i, p += stride)
            out[i] = SMP_Decode(p, code);
    }
    // Channels the device does not supply would otherwise keep the samples of the previous block.
    for (int32_t c = n; c < setChannels; ++c)
        if (set->channel[c])
            std::memset(set->channel[c], 0, (size_t)frames * sizeof(float));
    return 0;
}

int KSWA_FloatToDevice(const PlanarBufferSet* set, uint8_t* bytes, int32_t byteCount,
                       const KswaWaveFormatExtensible* format)
{
    if (!set)
        return -1;
    if (!bytes)
        return -2;
    const KswaWaveFormatEx& f = format->format;
    if (f.nBlockAlign == 0 || byteCount < 0)
        return -4;
    int32_t frames = byteCount / f.nBlockAlign;
    // Stricter than the capture direction: a shorter set would leave part of the destination
    // unwritten, a longer one would lose frames.
    if (frames != set->frames)
        return -3;
    const int32_t sampleFormat = KSWA_DeviceSampleFormat(format);
    if (!sampleFormat)
        return 0;
    const int32_t bps = f.wBitsPerSample / 8;
    const int32_t deviceChannels = UsableDeviceChannels(f, bps);
    const int32_t setChannels = SetChannels(set);
    const int32_t stride = f.nBlockAlign;
    const int32_t code = FifoCode(sampleFormat);
    for (int32_t c = 0; c < deviceChannels; ++c) {
        uint8_t* p = bytes + c * bps;
        // Device channels beyond the set get zero bytes, which mean silence in each of the four
        // formats. A stereo set on a 6-channel device zeroes channels 2 to 5.
        if (c >= setChannels) {
            for (int32_t i = 0; i < frames; ++i, p += stride)
                std::memset(p, 0, (size_t)bps);
            continue;
        }
        const float* in = set->channel[c];
        if (!in)
            continue;
        if (sampleFormat == KSWA_SAMPLE_INT24IN32) {
            // 24 valid bits at the top of the container: full scale is 8388607 x 256.
            for (int32_t i = 0; i < frames; ++i, p += stride) {
                // An input of 1.0 gives 2147483392, or 0x7FFFFF00, which still fits an int32_t;
                // 0.5 gives 1073741696.
                int32_t v = (int32_t)(SMP_ClampUnit(in[i]) * 2147483392.0);
                std::memcpy(p, &v, 4);
            }
        } else {
            // 16 bits x 32767, 24 bits x 8388607 (clamped, then truncated), float copied.
            for (int32_t i = 0; i < frames; ++i, p += stride)
                SMP_Encode(p, code, in[i]);
        }
    }
    return 0;
}

int KSWA_AllocFloatChannels(KswaStream* stream)
{
    if (!stream)
        return -1;
    // The earlier buffers go first, so the call can be repeated after the request changed, and a
    // refused request leaves no old channels behind.
    KSWA_FreeFloatChannels(stream);
    int32_t channels = stream->request.channels;
    if (channels > kPlanarSetChannels)
        channels = kPlanarSetChannels;  // a wider capture stream keeps its first 8 device channels
    int32_t frames = stream->request.streamFrames;
    // With at most 8 channels of 4-byte samples, the limit of 16777216 frames keeps the block's
    // sample data within 512 MiB.
    if (channels <= 0 || frames <= 0 || frames > (1 << 24))
        return -1;
    if (AUDHOST_AllocChannelBuffers(&stream->floatChannels, channels, frames) != 0) {
        KSWA_FreeFloatChannels(stream);
        return -1;
    }
    return 0;
}

void KSWA_FreeFloatChannels(KswaStream* stream)
{
    if (!stream)
        return;
    AUDHOST_FreeChannelBuffers(&stream->floatChannels);
    // The counts drop to zero with the buffers, so a loop bounded by them finds no channel to
    // touch.
    stream->floatChannels.channels = 0;
    stream->floatChannels.frames = 0;
}

void KSWA_ClearFloatChannels(PlanarBufferSet* set) { AUDHOST_ClearChannelBuffers(set); }
