// The FIFO ring: creation, the planar and fixed-point operations and the interleaved
// operations at the FIFO rate. Rate conversion is in fifo_convert.cpp.
#include "engine/fifo/audio_fifo.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/fifo/fifo_convert.h"
#include "engine/fifo/fifo_ring.h"
#include "engine/fifo/sample_format.h"

namespace {

// Any value up to 2^18 in magnitude is an exact float, so multiplying a stored sample by
// kFixedInverse on reading adds no rounding; the only loss is the truncation on writing.
constexpr float kFixedScale = 262144.0f;        // 2^18
constexpr float kFixedInverse = 1.0f / 262144.0f;

// A float sample in the fixed-point rings' form: clamped to full scale, trunc(x * 2^18).
inline int32_t ToFixed(float x)
{
    // The cast drops the fraction toward zero for both signs: 0.1 gives 26214.4 and is stored as
    // 26214, and -0.1 is stored as -26214. Clamping comes first so that the product stays within
    // the int32_t range.
    return static_cast<int32_t>(static_cast<float>(SMP_ClampUnit(x)) * kFixedScale);
}

// Moves a ring index by n frames with at most one wrap, so index must already lie in [0, length)
// and n must not exceed length. With length 8, index 6 and n 5 the sum 11 becomes 3.
inline int32_t Advance(int32_t index, int32_t n, int32_t length)
{
    index += n;
    return index >= length ? index - length : index;
}

// Zeroes n frames of every channel of a set (failed planar reads).
void ZeroSet(PlanarBufferSet* set, int32_t n)
{
    int32_t channels = FIFO_SetChannels(set);
    for (int32_t c = 0; c < channels; ++c)
        if (set->channel[c])
            std::memset(set->channel[c], 0, static_cast<size_t>(n) * sizeof(float));
}

// Argument checks and entry refresh of the planar operations (the rate is compared first).
int PlanarPrologue(AudioFifo* fifo, const PlanarBufferSet* set, int32_t rate, bool writer, FifoView* v)
{
    if (!fifo || !FIFO_View(fifo, v))
        return -1;
    if (!set || set->frames < 1)
        return -2;
    // The planar paths do no rate conversion, so the rates must be equal. Unlike in the
    // interleaved calls, a ring rate of 0 does not match every caller's rate.
    if (rate != FIFO_Load(fifo->rate))
        return -4;
    // The refresh may update the view, so callers take length and channels from v only after this
    // returns 0. A call rejected above never gets this far.
    FIFO_Refresh(fifo, v, writer);
    return 0;
}

// Stores n planar frames at writeIndex: float as is, or fixed point trunc(x * 2^18).
template <bool Fixed>
int WritePlanarFrames(AudioFifo* fifo, const PlanarBufferSet* set, int32_t rate)
{
    FifoView v;
    if (int failed = PlanarPrologue(fifo, set, rate, true, &v))
        return failed;
    int32_t length = v.length;
    int32_t w = FIFO_Load(fifo->writeIndex);
    int32_t r = FIFO_Load(fifo->readIndex);
    int32_t n = set->frames;
    // All or nothing: a block that does not fit is refused whole and counted once, with the write
    // index unmoved. A block exactly as large as the free count is refused too.
    if (n >= FIFO_Free(length, w, r))
    {
        FIFO_Count(fifo->overflowCount);
        return -6;
    }
    int32_t count = FIFO_Min(FIFO_SetChannels(set), v.channels);
    int32_t ch = v.channels;
    // The copy is split where the ring wraps. With length 8, w 6 and n 5, first is 2: source
    // frames 0-1 go to ring frames 6-7, then frames 2-4 go to ring frames 0-2.
    int32_t first = FIFO_Min(n, length - w);
    for (int32_t c = 0; c < ch; ++c)
    {
        // Ring channels the set does not supply, or supplies as null, get a null src and are
        // written as silence, so that samples from an earlier lap are not played again.
        const float* src = c < count ? set->channel[c] : nullptr;
        for (int32_t part = 0; part < 2; ++part)
        {
            int32_t begin = part == 0 ? 0 : first;
            int32_t end = part == 0 ? first : n;
            int32_t frame = part == 0 ? w : 0;
            // Both forms use 4-byte words in the same layout, and nothing here records which one
            // was stored. The reader has to use the matching form, or it will interpret the bits
            // wrongly.
            if (Fixed)
            {
                int32_t* dst = reinterpret_cast<int32_t*>(v.data) + static_cast<size_t>(frame) * ch + c;
                for (int32_t i = begin; i < end; ++i, dst += ch)
                    *dst = src ? ToFixed(src[i]) : 0;
            }
            else
            {
                float* dst = reinterpret_cast<float*>(v.data) + static_cast<size_t>(frame) * ch + c;
                for (int32_t i = begin; i < end; ++i, dst += ch)
                    *dst = src ? src[i] : 0.0f;
            }
        }
    }
    // The index moves only after every channel is copied, so that the reader does not count frames
    // that are still being filled.
    FIFO_Store(fifo->writeIndex, Advance(w, n, length));
    return 0;
}

// Reads a whole block or nothing. After a failed read refillFlag holds further reads back until
// the ring has recovered, which gives one longer gap instead of a series of short ones.
template <bool Fixed>
int ReadPlanarFrames(AudioFifo* fifo, PlanarBufferSet* set, int32_t rate, int32_t flags)
{
    FifoView v;
    if (int failed = PlanarPrologue(fifo, set, rate, false, &v))
        return failed;
    int32_t length = v.length;
    int32_t w = FIFO_Load(fifo->writeIndex);
    int32_t r = FIFO_Load(fifo->readIndex);
    int32_t n = set->frames;
    int32_t available = FIFO_Available(length, w, r);
    // Add mode mixes into what the set already holds. It exists only for float rings; the
    // fixed-point form ignores the flag and overwrites.
    bool add = !Fixed && (flags & kFifoReadAdd) != 0;
    int result = 0;
    // While refilling, a read needs at least half the ring filled and more than n frames
    // available. With length 1024, 500 available gives -12; 600 available gives -13 for n = 600,
    // but for n = 256 it clears the flag and the read goes on.
    if ((Fixed || !(flags & kFifoIgnoreRefill)) && FIFO_Load(fifo->refillFlag))
    {
        if (available < (length >> 1))
            result = -12;
        else if (n >= available)
            result = -13;
        else
            FIFO_Store(fifo->refillFlag, 0);
    }
    // Outside a refill, n equal to available is allowed and drains the ring completely.
    if (result == 0 && n > available)
        result = -10;
    if (result != 0)
    {
        // Refill waits are counted here as well as real shortages, so one long gap can raise the
        // count many times. AFIFO_Read counts only the shortage itself.
        FIFO_Count(fifo->underrunCount);
        // In add mode the set holds a mix from elsewhere, so a failed read leaves it as it is;
        // zeroing would erase the other contributions.
        if (!add)
            ZeroSet(set, n);
        // Set even when the caller passed kFifoIgnoreRefill, so a later read without that flag
        // will wait for the refill.
        FIFO_Store(fifo->refillFlag, 1);
        return result;
    }
    // Only channels present on both sides are copied. Further channels of the set keep their
    // contents after a successful read.
    int32_t count = FIFO_Min(FIFO_SetChannels(set), v.channels);
    int32_t ch = v.channels;
    int32_t first = FIFO_Min(n, length - r);
    for (int32_t c = 0; c < count; ++c)
    {
        float* dst = set->channel[c];
        // A null channel is skipped, but its samples are still consumed, because the read index
        // moves for all channels together.
        if (!dst)
            continue;
        for (int32_t part = 0; part < 2; ++part)
        {
            int32_t begin = part == 0 ? 0 : first;
            int32_t end = part == 0 ? first : n;
            int32_t frame = part == 0 ? r : 0;
            if (Fixed)
            {
                const int32_t* src = reinterpret_cast<const int32_t*>(v.data) + static_cast<size_t>(frame) * ch + c;
                for (int32_t i = begin; i < end; ++i, src += ch)
                    dst[i] = static_cast<float>(*src) * kFixedInverse;
            }
            else
            {
                const float* src = reinterpret_cast<const float*>(v.data) + static_cast<size_t>(frame) * ch + c;
                if (add)
                    for (int32_t i = begin; i < end; ++i, src += ch)
                        dst[i] += *src;
                else
                    for (int32_t i = begin; i < end; ++i, src += ch)
                        dst[i] = *src;
            }
        }
    }
    // Moving the index hands these frames back to the writer, so it must follow the last copy.
    FIFO_Store(fifo->readIndex, Advance(r, n, length));
    return 0;
}

// Clears the first `samples` samples of a caller's buffer in a code's silence.
void ClearSamples(void* data, int64_t samples, int32_t code)
{
    // A code with no sample size gives 0 here and the buffer is left alone. The product is formed
    // in 64 bits, since samples is already frames times channels.
    int32_t size = SMP_SampleBytes(code);
    if (size > 0 && samples > 0)
        std::memset(data, SMP_SilenceByte(code), static_cast<size_t>(samples * size));
}

// Shared rings attached in this process, with the geometry checked when each was attached.
// The geometry is written before the pointer is published and is not changed while it is.
struct SharedSlot
{
    // Null marks a free slot. The pointer is also the publication flag for geometry, so it is
    // stored last on attach.
    std::atomic<AudioFifo*> fifo{nullptr};
    FifoGeometry geometry{};
};
SharedSlot g_shared[kFifoSharedRings];
// Lets the lookup return at once when no shared ring is attached, without scanning the slots.
std::atomic<int32_t> g_sharedCount{0};

} // namespace

// Looks a ring up by address and hands out the geometry saved at attach time. Since the copy lives
// in this process, later changes to the offsets or sizes in the shared header do not affect it.
// False means the ring is not attached here, and g is left unwritten.
bool FIFO_SharedGeometry(const AudioFifo* fifo, FifoGeometry* g)
{
    if (g_sharedCount.load(std::memory_order_acquire) == 0)
        return false;
    for (SharedSlot& slot : g_shared)
        if (slot.fifo.load(std::memory_order_acquire) == fifo)
        {
            *g = slot.geometry;
            return true;
        }
    return false;
}

int AFIFO_AttachShared(AudioFifo* fifo, size_t regionBytes)
{
    // The header must pass every check before any of it is copied into a slot; the check's own
    // code (-1 to -8) is passed on, and -9 below means that all slots are taken.
    if (int failed = AFIFO_CheckShared(fifo, regionBytes))
        return failed;
    SharedSlot* slot = nullptr;
    for (SharedSlot& s : g_shared)
        if (s.fifo.load(std::memory_order_acquire) == fifo)
            slot = &s;
    // Attaching the same ring again first withdraws the old entry, because geometry must not be
    // rewritten while its pointer is published. It also keeps a ring from occupying two slots.
    if (slot)
        AFIFO_DetachShared(fifo);
    slot = nullptr;
    for (SharedSlot& s : g_shared)
        if (!s.fifo.load(std::memory_order_acquire))
        {
            slot = &s;
            break;
        }
    if (!slot)
        return -9;
    FifoGeometry& g = slot->geometry;
    g.dataOffset = fifo->dataOffset;
    g.channels = fifo->channels;
    g.maxFrames = fifo->maxFrames;
    g.workOffset = fifo->workOffset;
    // The work area holds twice the ring's capacity in frames; an offset of 0 means the ring has
    // none.
    g.workFrames = g.workOffset ? 2 * static_cast<int64_t>(g.maxFrames) : 0;
    // Our converters start from nothing: a phase or carried frame left in the header is not ours.
    fifo->writePhase = fifo->readPhase = 0;
    std::memset(fifo->writeCarry, 0, sizeof fifo->writeCarry);
    std::memset(fifo->readCarry, 0, sizeof fifo->readCarry);
    std::memset(fifo->writeLastFrame, 0, sizeof fifo->writeLastFrame);
    fifo->writePairIn = fifo->writePairOut = 0;
    fifo->readPairIn = fifo->readPairOut = 0;
    // The release store pairs with the acquire load in FIFO_SharedGeometry: a thread that sees
    // this pointer also sees the finished geometry.
    slot->fifo.store(fifo, std::memory_order_release);
    g_sharedCount.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

// Only frees the slot; the shared memory and its header are not touched. Returns -2 when the ring
// was not attached.
int AFIFO_DetachShared(AudioFifo* fifo)
{
    if (!fifo)
        return -1;
    for (SharedSlot& s : g_shared)
        if (s.fifo.load(std::memory_order_acquire) == fifo)
        {
            s.fifo.store(nullptr, std::memory_order_release);
            g_sharedCount.fetch_sub(1, std::memory_order_acq_rel);
            return 0;
        }
    return -2;
}

// Builds a private ring in one zeroed block laid out as header, sample data, then a work area
// twice the data's size. For 4096 frames of 2 channels that is 32768 data bytes and 65536 work
// bytes. Returns null on bad arguments, excess size or failed allocation.
AudioFifo* AFIFO_Create(int32_t frames, int32_t channels, int32_t rate)
{
    if (frames < 1 || channels < 1 || channels > kFifoMaxChannels)
        return nullptr;
    int64_t dataBytes = static_cast<int64_t>(frames) * channels * 4;
    // Keeps the header plus three times the data within INT32_MAX, since the sizes and offsets are
    // stored as int32_t. The product above is 64-bit so that it cannot wrap before this test.
    if (dataBytes > (INT32_MAX - kFifoHeaderBytes) / 3)
        return nullptr;
    void* block = std::calloc(1, static_cast<size_t>(kFifoHeaderBytes + 3 * dataBytes));
    if (!block)
        return nullptr;
    AudioFifo* fifo = static_cast<AudioFifo*>(block);
    fifo->ownedFlag = 1;
    fifo->maxFrames = frames;
    fifo->wantedFrames = frames;
    fifo->length = frames;
    fifo->channels = channels;
    fifo->rate = rate;
    fifo->wantedRate = rate;
    fifo->dataBytes = static_cast<int32_t>(dataBytes);
    fifo->workBytes = static_cast<int32_t>(2 * dataBytes);
    fifo->dataOffset = kFifoHeaderBytes;
    fifo->workOffset = kFifoHeaderBytes + static_cast<int32_t>(dataBytes);
    AFIFO_Reset(fifo);
    return fifo;
}

// Returns the ring to empty but keeps its length, rate and channel count. It sets both indexes, so
// neither side may be in the middle of a transfer: that transfer would afterwards store an index
// computed from the old position.
int AFIFO_Reset(AudioFifo* fifo)
{
    if (!fifo)
        return -1;
    FifoView v;
    // Clears the full capacity, not just the current length. If the view cannot be formed the
    // samples are left, but the indexes and counters are still reset.
    if (FIFO_View(fifo, &v))
        std::memset(v.data, 0, static_cast<size_t>(v.maxFrames) * v.channels * 4);
    FIFO_Store(fifo->writeIndex, 0);
    FIFO_Store(fifo->readIndex, 0);
    fifo->writePhase = 0;
    fifo->readPhase = 0;
    std::memset(fifo->writeCarry, 0, sizeof fifo->writeCarry);
    std::memset(fifo->readCarry, 0, sizeof fifo->readCarry);
    std::memset(fifo->writeLastFrame, 0, sizeof fifo->writeLastFrame);
    fifo->writePairIn = fifo->writePairOut = 0;
    fifo->readPairIn = fifo->readPairOut = 0;
    std::memset(fifo->reserved96, 0, sizeof fifo->reserved96);
    std::memset(fifo->reserved164, 0, sizeof fifo->reserved164);
    fifo->reserved220 = 0;
    FIFO_Store(fifo->overflowCount, 0);
    FIFO_Store(fifo->underrunCount, 0);
    FIFO_Store(fifo->refillFlag, 0);
    return 0;
}

// Discards old frames by moving the read index until two remain before the write index. With
// length 8, w 1 and r 5, the backlog is -4 + 8 = 4, so r advances by 2 to 7. It changes the read
// index, so it belongs on the reader's side.
int AFIFO_DropBacklog(AudioFifo* fifo)
{
    if (!fifo)
        return -1;
    int32_t length = FIFO_Load(fifo->length);
    int32_t w = FIFO_Load(fifo->writeIndex);
    int32_t r = FIFO_Load(fifo->readIndex);
    // Indexes outside the ring would make the distance meaningless, so nothing is moved; the
    // result is still 0.
    if (length < 1 || r < 0 || r >= length || w < 0 || w >= length)
        return 0;
    int32_t e = w - r;
    if (e < 0)
        e += length;
    // A backlog of two frames or fewer is kept as it is.
    if (e - 2 >= 1)
        FIFO_Store(fifo->readIndex, Advance(r, e - 2, length));
    return 0;
}

int AFIFO_HasRoom(AudioFifo* fifo)
{
    FifoView v;
    if (!fifo || !FIFO_View(fifo, &v))
        return -1;
    FIFO_Refresh(fifo, &v, true);
    int32_t free = FIFO_Free(v.length, FIFO_Load(fifo->writeIndex), FIFO_Load(fifo->readIndex));
    // Room means about a third of the ring is free: for length 1024 the threshold is 1020 / 3 =
    // 340 frames. The result is a status, 0 for room and -1 for none, not a boolean.
    return free >= (v.length - 4) / 3 ? 0 : -1;
}

// Checks a header against the size of the region that holds it, without changing it. The region
// must cover the header before any field is read, and each later test relies on the ones before
// it; the code returned names the first that failed.
int AFIFO_CheckShared(const AudioFifo* fifo, size_t regionBytes)
{
    if (!fifo || regionBytes < sizeof(AudioFifo))
        return -1;
    int32_t channels = fifo->channels;
    int32_t maxFrames = fifo->maxFrames;
    if (channels < 1 || channels > kFifoMaxChannels)
        return -2;
    if (maxFrames < kFifoMinLength)
        return -3;
    // Computed in 64 bits, as maxFrames comes from the header and has no upper limit of its own;
    // the comparison with regionBytes below bounds it.
    int64_t needed = static_cast<int64_t>(maxFrames) * channels * 4;
    if (fifo->dataBytes < needed)
        return -4;
    // Samples are read and written as words, so both areas start on one.
    if (fifo->dataOffset < kFifoHeaderBytes || fifo->dataOffset % 4 != 0 ||
        static_cast<uint64_t>(fifo->dataOffset) + static_cast<uint64_t>(needed) > regionBytes)
        return -5;
    // The work area is optional. When present it must hold twice the sample data and end inside
    // the region, as AFIFO_AttachShared derives its frame count from maxFrames alone.
    if (fifo->workOffset != 0)
    {
        if (fifo->workOffset < kFifoHeaderBytes || fifo->workOffset % 4 != 0 || fifo->workBytes < 2 * needed ||
            static_cast<uint64_t>(fifo->workOffset) + static_cast<uint64_t>(2 * needed) > regionBytes)
            return -6;
    }
    // The length in use may be shorter than the capacity, so the indexes are checked against
    // length and not maxFrames.
    int32_t length = fifo->length;
    if (length < 1 || length > maxFrames)
        return -7;
    if (fifo->writeIndex < 0 || fifo->writeIndex >= length || fifo->readIndex < 0 || fifo->readIndex >= length)
        return -8;
    return 0;
}

int AFIFO_WritePlanar(AudioFifo* fifo, const PlanarBufferSet* set, int32_t rate)
{
    return WritePlanarFrames<false>(fifo, set, rate);
}

int AFIFO_WriteFixed(AudioFifo* fifo, const PlanarBufferSet* set, int32_t rate)
{
    return WritePlanarFrames<true>(fifo, set, rate);
}

int AFIFO_ReadPlanar(AudioFifo* fifo, PlanarBufferSet* set, int32_t rate, int32_t flags)
{
    return ReadPlanarFrames<false>(fifo, set, rate, flags);
}

int AFIFO_ReadFixed(AudioFifo* fifo, PlanarBufferSet* set, int32_t rate)
{
    // With flags 0 the read overwrites the set and always respects a pending refill.
    return ReadPlanarFrames<true>(fifo, set, rate, 0);
}

int AFIFO_WriteFixedInterleaved(AudioFifo* fifo, const float* data, int32_t rate, int32_t channels,
                                int32_t frames)
{
    FifoView v;
    if (!fifo || !FIFO_View(fifo, &v))
        return -1;
    if (!data || frames < 1)
        return -2;
    if (channels < 1)
        return -3;
    if (rate < 8000)
        return -4;
    if (rate > 200000)
        return -5;
    FIFO_Refresh(fifo, &v, true);
    int32_t fifoRate = FIFO_Load(fifo->rate);
    // A ring rate of 0 accepts any rate in the range above. Otherwise the rates must match, as
    // this path does not convert; a mismatch shares code -2 with bad data.
    if (fifoRate != 0 && fifoRate != rate)
        return -2;
    int32_t length = v.length;
    int32_t w = FIFO_Load(fifo->writeIndex);
    if (frames >= FIFO_Free(length, w, FIFO_Load(fifo->readIndex)))
    {
        FIFO_Count(fifo->overflowCount);
        return -6;
    }
    int32_t ch = v.channels;
    int32_t count = FIFO_Min(channels, ch);
    int32_t* ring = reinterpret_cast<int32_t*>(v.data);
    for (int32_t i = 0; i < frames; ++i)
    {
        const float* src = data + static_cast<size_t>(i) * channels;
        int32_t* dst = ring + static_cast<size_t>(w) * ch;
        // Input channels beyond the ring's are skipped, since src steps by the caller's channel
        // count, and ring channels beyond the input's are zeroed.
        for (int32_t c = 0; c < ch; ++c)
            dst[c] = c < count ? ToFixed(src[c]) : 0;
        if (++w == length)
            w = 0;
    }
    FIFO_Store(fifo->writeIndex, w);
    return 0;
}

int AFIFO_Write(AudioFifo* fifo, const void* data, int32_t bytes, int32_t rate, int32_t channels,
                int32_t format, int32_t zeroFill)
{
    FifoView v;
    if (int failed = FIFO_CheckInterleaved(fifo, &v, data, bytes, rate, channels))
        return failed;
    FIFO_Refresh(fifo, &v, true);
    int32_t code = SMP_FormatCode(format);
    int32_t fifoRate = FIFO_Load(fifo->rate);
    // Done before the paths split, so the converter's rate pair is tracked even for writes that
    // need no conversion.
    FCONV_TrackWritePair(fifo, rate, fifoRate);
    // A ring rate of 0 or less counts as unset, and the data is stored unconverted.
    if (fifoRate > 0 && fifoRate != rate)
        return FCONV_WriteConvert(fifo, &v, data, bytes, rate, channels, code, zeroFill);
    int32_t size = SMP_SampleBytes(code);
    if (size == 0)
        return -9;
    int64_t stride = static_cast<int64_t>(channels) * size;
    // Only whole frames are taken. With 2 channels of 2 bytes, 10 bytes make 2 frames and the last
    // 2 bytes are ignored.
    int32_t n = static_cast<int32_t>(bytes / stride);
    int32_t length = v.length;
    int32_t w = FIFO_Load(fifo->writeIndex);
    if (n >= FIFO_Free(length, w, FIFO_Load(fifo->readIndex)))
    {
        FIFO_Count(fifo->overflowCount);
        return FIFO_NoDataCode(code);
    }
    int32_t ch = v.channels;
    int32_t count = FIFO_Min(channels, ch);
    const uint8_t* src = static_cast<const uint8_t*>(data);
    float* ring = reinterpret_cast<float*>(v.data);
    // Without zeroFill, ring channels the input lacks keep whatever they held before.
    bool clear = zeroFill && count < ch;
    for (int32_t i = 0; i < n; ++i, src += stride)
    {
        float* dst = ring + static_cast<size_t>(w) * ch;
        for (int32_t c = 0; c < count; ++c)
            dst[c] = SMP_Decode(src + c * size, code);
        if (clear)
            for (int32_t c = count; c < ch; ++c)
                dst[c] = 0.0f;
        if (++w == length)
            w = 0;
    }
    FIFO_Store(fifo->writeIndex, w);
    return 0;
}

int AFIFO_Read(AudioFifo* fifo, void* data, int32_t bytes, int32_t rate, int32_t channels,
               int32_t format, int32_t flags)
{
    FifoView v;
    if (int failed = FIFO_CheckInterleaved(fifo, &v, data, bytes, rate, channels))
        return failed;
    FIFO_Refresh(fifo, &v, false);
    int32_t code = SMP_FormatCode(format);
    int32_t fifoRate = FIFO_Load(fifo->rate);
    FCONV_TrackReadPair(fifo, fifoRate, rate);
    if (fifoRate > 0 && fifoRate != rate)
        return FCONV_ReadConvert(fifo, &v, data, bytes, rate, channels, code, flags);
    int32_t size = SMP_SampleBytes(code);
    int64_t stride = static_cast<int64_t>(channels) * size;
    // An unknown format has size 0, so the division is skipped and n is 0; the -9 for it comes
    // only after the refill test.
    int32_t n = size ? static_cast<int32_t>(bytes / stride) : 0;
    int32_t length = v.length;
    int32_t r = FIFO_Load(fifo->readIndex);
    int32_t available = FIFO_Available(length, FIFO_Load(fifo->writeIndex), r);
    bool clearOnFail = (flags & kFifoClearOnFail) != 0;
    // The same refill rule as in ReadPlanarFrames, except that waiting is not counted as an
    // underrun. The flag stays set until a read finds enough frames.
    if (!(flags & kFifoIgnoreRefill) && FIFO_Load(fifo->refillFlag))
    {
        int wait = 0;
        if (available < (length >> 1))
            wait = -12;
        else if (n >= available)
            wait = -13;
        if (wait != 0)
        {
            // The buffer is silenced only on request; otherwise a failed read leaves the caller's
            // data unchanged.
            if (clearOnFail)
                ClearSamples(data, static_cast<int64_t>(n) * channels, code);
            return wait;
        }
        FIFO_Store(fifo->refillFlag, 0);
    }
    if (size == 0)
        return -9;
    if (n > available)
    {
        FIFO_Count(fifo->underrunCount);
        if (clearOnFail)
            ClearSamples(data, static_cast<int64_t>(n) * channels, code);
        // From here on, reads that respect the refill flag wait until the ring is half full again.
        FIFO_Store(fifo->refillFlag, 1);
        return FIFO_NoDataCode(code);
    }
    int32_t ch = v.channels;
    // Output channels beyond the ring's are not written, so the caller has to prepare them if they
    // matter.
    int32_t count = FIFO_Min(channels, ch);
    uint8_t* dst = static_cast<uint8_t*>(data);
    const float* ring = reinterpret_cast<const float*>(v.data);
    for (int32_t i = 0; i < n; ++i, dst += stride)
    {
        const float* src = ring + static_cast<size_t>(r) * ch;
        for (int32_t c = 0; c < count; ++c)
            SMP_Encode(dst + c * size, code, src[c]);
        if (++r == length)
            r = 0;
    }
    FIFO_Store(fifo->readIndex, r);
    return 0;
}

// Goes through the converter even when the two rates are equal, and takes a sample code directly
// where AFIFO_Write derives one from a format.
int AFIFO_WriteConvert(AudioFifo* fifo, const void* data, int32_t bytes, int32_t rate, int32_t channels,
                       int32_t code, int32_t zeroFill)
{
    FifoView v;
    if (!fifo || !FIFO_View(fifo, &v))
        return -1;
    if (!data || bytes <= 0 || channels < 1 || rate < 1)
        return -2;
    FIFO_Refresh(fifo, &v, true);
    int32_t fifoRate = FIFO_Load(fifo->rate);
    FCONV_TrackWritePair(fifo, rate, fifoRate);
    return FCONV_WriteConvert(fifo, &v, data, bytes, rate, channels, code, zeroFill);
}

// The reading counterpart: the tracked pair runs from the ring's rate to the caller's, the reverse
// of the write side.
int AFIFO_ReadConvert(AudioFifo* fifo, void* data, int32_t bytes, int32_t rate, int32_t channels,
                      int32_t code, int32_t flags)
{
    FifoView v;
    if (!fifo || !FIFO_View(fifo, &v))
        return -1;
    if (!data || bytes <= 0 || channels < 1 || rate < 1)
        return -2;
    FIFO_Refresh(fifo, &v, false);
    int32_t fifoRate = FIFO_Load(fifo->rate);
    FCONV_TrackReadPair(fifo, fifoRate, rate);
    return FCONV_ReadConvert(fifo, &v, data, bytes, rate, channels, code, flags);
}

int32_t AFIFO_OverflowCount(const AudioFifo* fifo)
{
    return fifo ? FIFO_Load(fifo->overflowCount) : 0;
}

int32_t AFIFO_UnderrunCount(const AudioFifo* fifo)
{
    return fifo ? FIFO_Load(fifo->underrunCount) : 0;
}
