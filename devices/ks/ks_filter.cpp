// Kernel-streaming filters: property requests, pin reading and enumeration, and matching wave
// formats against a pin's data ranges. Every reply from a driver is checked against the bytes
// it returned before any field of it is read.
#include "devices/ks/ks_filter.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "devices/device_list.h"
#include "devices/ks/ks_sys.h"

const KswaGuid KSGUID_PROPSETID_PIN = {0x8C134960, 0x51AD, 0x11CF, {0x87, 0x8A, 0x94, 0xF8, 0x01, 0xC1, 0x00, 0x00}};
const KswaGuid KSGUID_PROPSETID_CONNECTION = {0x1D58C920, 0xAC9B, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
const KswaGuid KSGUID_INTERFACESETID_STANDARD = {0x1A8766A0, 0x62CE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
const KswaGuid KSGUID_MEDIUMSETID_STANDARD = {0x4747B320, 0x62CE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
const KswaGuid KSGUID_DATAFORMAT_TYPE_AUDIO = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const KswaGuid KSGUID_SPECIFIER_WAVEFORMATEX = {0x05589f81, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
const KswaGuid KSGUID_CATEGORY_AUDIO = {0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
const KswaGuid KSGUID_CATEGORY_RENDER = {0x65E8773E, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
const KswaGuid KSGUID_CATEGORY_CAPTURE = {0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
const KswaGuid KSGUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace {

// Counts the blocks given up to a device. It is raised after the block is linked into the list
// below, and nothing here lowers it.
std::atomic<int32_t> g_abandoned{0};
struct RequestBlock;
// Blocks of requests a device kept: linked here so they stay reachable for good.
std::atomic<RequestBlock*> g_abandonedBlocks{nullptr};

// Largest reply a pin property may need; anything claiming more is refused.
constexpr uint32_t kMaxReplyBytes = 1u << 20;
// Largest pin count a filter may claim; the walk asks two properties per pin.
constexpr uint32_t kMaxPinTypes = 256;

// One request's buffers and completion, in one block. The device gets the copies inside it,
// so a request that outlives its time-out can keep the block while the caller goes on.
struct RequestBlock {
    KsOverlapped overlapped;
    RequestBlock* nextAbandoned;
    // The plain event handle, used for waiting and closing; the overlapped record holds the same
    // handle with its low bit set.
    void* event;
    uint32_t inSize;
    uint32_t outSize;
    alignas(8) uint8_t bytes[1];  // in, then out (each rounded to 8)
};

uint32_t Round8(uint32_t n) { return (n + 7u) & ~7u; }

}  // namespace

int32_t KSFilter_AbandonedRequests() { return g_abandoned.load(std::memory_order_acquire); }

// Runs one property request to its end, waiting when the device answers "pending". The caller's
// buffers are copied in and out of a private block, so they may live on the stack. A call can
// block for two time-outs: one for the request and one for its cancellation.
KsResult KSFilter_PropertyRequest(void* handle, const void* in, uint32_t inSize, void* out,
                                  uint32_t outSize, uint32_t* bytesReturned)
{
    // Cleared first, so that every early return reports zero bytes.
    if (bytesReturned)
        *bytesReturned = 0;
    const KsSys* sys = KSSYS_Get();
    // The size limit also keeps the rounding and the sum below far from overflow.
    if (!sys || !handle || inSize > kMaxReplyBytes || outSize > kMaxReplyBytes)
        return KSR_FAIL;
    // For a 32-byte pin request with a 4-byte value this is the offset of bytes + 32 + 8 + 8. The
    // spare 8 bytes keep the out address inside the block even when outSize is 0.
    size_t total = offsetof(RequestBlock, bytes) + Round8(inSize) + Round8(outSize) + 8;
    RequestBlock* b = static_cast<RequestBlock*>(std::calloc(1, total));
    if (!b)
        return KSR_OUTOFMEMORY;
    b->event = sys->createEvent(0);
    if (!b->event) {
        std::free(b);
        return KSR_OUTOFMEMORY;
    }
    // The low bit keeps the completion away from any completion port of the handle.
    b->overlapped.hEvent = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(b->event) | 1u);
    uint8_t* bin = b->bytes;
    uint8_t* bout = b->bytes + Round8(inSize);
    if (in && inSize)
        std::memcpy(bin, in, inSize);
    // A SET request carries its value in the out buffer.
    if (out && outSize)
        std::memcpy(bout, out, outSize);

    uint32_t returned = 0;
    // With outSize 0 the device gets a null out pointer, which turns the request into a size
    // query.
    int r = sys->ioctl(handle, KSIOCTL_PROPERTY, bin, inSize, outSize ? bout : nullptr, outSize,
                       &returned, &b->overlapped);
    KsResult result = KSR_FAIL;
    uint32_t bytes = 0;
    bool release = true;
    switch (r) {
    case KSIO_OK:
        result = KSR_OK;
        bytes = returned;
        break;
    case KSIO_PENDING:
        if (sys->waitEvent(b->event, KS_REQUEST_TIMEOUT_MS) == KSWAIT_SIGNALLED) {
            // The real byte count of a request that completed late.
            if (sys->overlappedResult(handle, &b->overlapped, &bytes) == 1)
                result = KSR_OK;
            else
                bytes = 0;
        } else {
            // Timed out: the device still owns the buffers. Ask for them back and wait for the
            // completion; a device that keeps them even then gets to keep the block.
            sys->cancelIo(handle, &b->overlapped);
            // The result stays KSR_FAIL even if the request completes during this second wait; the
            // wait only decides whether the block can be freed.
            uint32_t ignored = 0;
            if (sys->waitEvent(b->event, KS_REQUEST_TIMEOUT_MS) != KSWAIT_SIGNALLED)
                release = false;
            else
                sys->overlappedResult(handle, &b->overlapped, &ignored);
        }
        break;
    case KSIO_MORE_DATA:
    case KSIO_INSUFFICIENT_BUFFER:
        if (outSize == 0) {  // a size query
            // "Buffer too small" is the expected answer to a size query, and the returned count is
            // the size needed. With a real buffer the same answer remains a failure.
            result = KSR_OK;
            bytes = returned;
        }
        break;
    default:
        break;
    }
    // The caller's buffer is written only after success, and never beyond outSize even if the
    // device reports more. The clipped count is also what bytesReturned receives.
    if (result == KSR_OK && outSize) {
        if (bytes > outSize)
            bytes = outSize;
        if (out)
            std::memcpy(out, bout, bytes);
    }
    if (release) {
        sys->closeEvent(b->event);
        std::free(b);
    } else {
        // Pushes the block on a lock-free list. A failed exchange reloads nextAbandoned with the
        // current head, so the loop needs no body. Neither the block nor its event may be
        // released, since the device may still write to the one and signal the other.
        b->nextAbandoned = g_abandonedBlocks.load(std::memory_order_acquire);
        while (!g_abandonedBlocks.compare_exchange_weak(b->nextAbandoned, b, std::memory_order_acq_rel))
            ;
        g_abandoned.fetch_add(1, std::memory_order_acq_rel);
    }
    if (bytesReturned)
        *bytesReturned = bytes;
    return result;
}

KsResult KSFilter_GetPinProperty(void* filterHandle, int32_t pinId, uint32_t propertyId,
                                 void* out, uint32_t outSize, uint32_t* bytesReturned)
{
    KsPinProperty p;
    std::memset(&p, 0, sizeof p);
    p.property.set = KSGUID_PROPSETID_PIN;
    p.property.id = propertyId;
    p.property.flags = KSPROP_TYPE_GET;
    p.pinId = (uint32_t)pinId;
    return KSFilter_PropertyRequest(filterHandle, &p, sizeof p, out, outSize, bytesReturned);
}

// Reads a variable-length reply in two requests: one for the size, one for the data. On success
// the caller owns *reply and must free it; on failure *reply is null.
KsResult KSFilter_GetPinPropertyMulti(void* filterHandle, int32_t pinId, uint32_t propertyId,
                                      void** reply, uint32_t* replyBytes)
{
    *reply = nullptr;
    if (replyBytes)
        *replyBytes = 0;
    uint32_t need = 0;
    KsResult hr = KSFilter_GetPinProperty(filterHandle, pinId, propertyId, nullptr, 0, &need);
    if (hr != KSR_OK)
        return hr;
    // The size comes from the driver, so it is bounded on both sides before it is allocated.
    if (need < sizeof(KsMultipleItem) || need > kMaxReplyBytes)
        return KSR_FAIL;
    void* buffer = std::calloc(1, need);
    if (!buffer)
        return KSR_OUTOFMEMORY;
    uint32_t got = 0;
    hr = KSFilter_GetPinProperty(filterHandle, pinId, propertyId, buffer, need, &got);
    if (hr == KSR_OK) {
        const KsMultipleItem* head = static_cast<const KsMultipleItem*>(buffer);
        // The second reply may be shorter than the first announced, so the head is checked against
        // the bytes that really arrived. A head claiming 200 bytes when 176 came is refused.
        if (got < sizeof(KsMultipleItem) || head->size < sizeof(KsMultipleItem) || head->size > got)
            hr = KSR_FAIL;
    }
    if (hr != KSR_OK) {
        std::free(buffer);
        return hr;
    }
    *reply = buffer;
    // Reports the size stated in the head rather than the bytes received; the parsers use it as
    // their limit.
    if (replyBytes)
        *replyBytes = static_cast<const KsMultipleItem*>(buffer)->size;
    return KSR_OK;
}

// Returns null only when the record cannot be allocated. If the filter does not open, the record
// still comes back with a null handle, so callers must look at the handle as well.
KsFilter* KSFilter_Open(const char16_t* path, const char16_t* name)
{
    KsFilter* f = static_cast<KsFilter*>(std::calloc(1, sizeof(KsFilter)));
    if (!f)
        return nullptr;
    // Stops after 259 units; the zeroed record supplies the terminator.
    for (int i = 0; path && i < 259 && path[i]; ++i)
        f->path[i] = path[i];
    for (int i = 0; name && i < 259 && name[i]; ++i)
        f->name[i] = name[i];
    const KsSys* sys = KSSYS_Get();
    f->handle = sys ? sys->openFilter(f->path) : nullptr;
    return f;
}

// Frees the three replies, into which the interface, medium and range pointers point, and closes
// the pin handle. The record is zeroed at the end, so a second call on it does nothing harmful and
// no pointer into a freed reply remains.
void KSFilter_FreePinInfo(KsPinInfo* pin)
{
    if (!pin)
        return;
    std::free(pin->interfaceReply);
    std::free(pin->mediumReply);
    std::free(pin->dataRangeReply);
    if (pin->pinHandle) {
        if (const KsSys* sys = KSSYS_Get())
            sys->closeHandle(pin->pinHandle);
    }
    std::memset(pin, 0, sizeof *pin);
}

// Releases everything the filter owns, then the record itself. Pins go first, while the filter's
// own handle is still open, and that handle is closed last.
void KSFilter_Close(KsFilter* filter)
{
    if (!filter)
        return;
    for (int32_t i = 0; i < filter->pinCount && i < KS_MAX_PINS; ++i)
        KSFilter_FreePinInfo(&filter->pins[i]);
    const KsSys* sys = KSSYS_Get();
    if (filter->packets) {
        for (int32_t i = 0; i < filter->packetCount && i < KS_MAX_PACKETS; ++i) {
            std::free(filter->packets[i].header.data);
            if (filter->packetEvents[i] && sys)
                sys->closeEvent(filter->packetEvents[i]);
        }
        std::free(filter->packets);
    }
    if (filter->handle && sys)
        sys->closeHandle(filter->handle);
    std::memset(filter, 0, sizeof *filter);
    std::free(filter);
}

namespace {

// A checked list of identifiers after a multiple-item head.
bool ParseIdentifiers(void* reply, uint32_t bytes, int32_t* count, const KsIdentifier** first)
{
    const KsMultipleItem* head = static_cast<const KsMultipleItem*>(reply);
    // Computed in 64 bits because a large count times 24 would wrap in 32 bits and pass the test.
    // Two identifiers need 8 + 2 x 24 = 56 bytes. A count that passes is small enough for the
    // int32_t cast, as the reply is at most 1 MiB.
    uint64_t need = sizeof(KsMultipleItem) + (uint64_t)head->count * sizeof(KsIdentifier);
    if (need > bytes)
        return false;
    *count = (int32_t)head->count;
    *first = reinterpret_cast<const KsIdentifier*>(static_cast<uint8_t*>(reply) + sizeof(KsMultipleItem));
    return true;
}

// Every range must lie whole inside the reply, with a size that at least covers its head.
bool ParseRanges(void* reply, uint32_t bytes, KsPinInfo* pin)
{
    const KsMultipleItem* head = static_cast<const KsMultipleItem*>(reply);
    uint32_t offset = sizeof(KsMultipleItem);
    for (uint32_t i = 0; i < head->count; ++i) {
        // The subtraction cannot wrap: offset starts at 8, the least size a reply may have, and
        // each accepted size is no larger than what is left. Two 84-byte ranges in a 176-byte
        // reply move offset from 8 to 92 to 176.
        if (bytes - offset < sizeof(KsDataRange))
            return false;
        uint32_t size;
        std::memcpy(&size, static_cast<uint8_t*>(reply) + offset, sizeof size);
        if (size < sizeof(KsDataRange) || size > bytes - offset)
            return false;
        offset += size;
    }
    pin->dataRangeCount = (int32_t)head->count;
    pin->dataRanges = static_cast<const uint8_t*>(reply) + sizeof(KsMultipleItem);
    // Counted from the first range, without the 8-byte head, to match the base that
    // KSFilter_NextRange measures from.
    pin->dataRangeReplyBytes = bytes - (uint32_t)sizeof(KsMultipleItem);
    return true;
}

bool HasIdentifier(const KsIdentifier* items, int32_t count, const KswaGuid& set, uint32_t id)
{
    for (int32_t i = 0; i < count; ++i)
        if (KSWA_GuidEqual(items[i].set, set) && items[i].id == id)
            return true;
    return false;
}

// A 32-bit pin property; false unless the reply holds the whole value.
bool GetPinValue(void* handle, int32_t pinId, uint32_t property, int32_t* value)
{
    int32_t v = 0;
    uint32_t got = 0;
    // On failure *value is left as it was, so callers set their default beforehand.
    if (KSFilter_GetPinProperty(handle, pinId, property, &v, sizeof v, &got) != KSR_OK || got < sizeof v)
        return false;
    *value = v;
    return true;
}

}  // namespace

// Copies the head out because a range need not be 8-byte aligned: after an 84-byte range the next
// one starts at an offset that is no multiple of 8. The caller must know that 64 bytes are
// readable at r.
KsDataRange KSFilter_RangeHead(const uint8_t* r)
{
    KsDataRange head;
    std::memcpy(&head, r, sizeof head);
    return head;
}

// Steps through the ranges: null gives the first, and null comes back when no further head fits.
// Bytes left after the last range could still look like a head, so callers also count up to
// dataRangeCount.
const uint8_t* KSFilter_NextRange(const KsPinInfo* pin, const uint8_t* r)
{
    if (!pin->dataRanges || pin->dataRangeCount <= 0)
        return nullptr;
    const uint8_t* base = pin->dataRanges;
    const uint8_t* next = r ? r + KSFilter_RangeHead(r).formatSize : base;
    // Ranges were checked to lie inside the reply when it was read.
    if ((uint32_t)(next - base) + sizeof(KsDataRange) > pin->dataRangeReplyBytes)
        return nullptr;
    return next;
}

// Fills the record from one property request after another and returns 0 only for a standard
// streaming pin with a usable audio range. On any other result the record may already own replies,
// so the caller must still pass it to KSFilter_FreePinInfo.
int KSFilter_ReadPinInfo(KsFilter* filter, KsPinInfo* pin, int32_t pinId)
{
    std::memset(pin, 0, sizeof *pin);
    pin->pinId = pinId;
    void* h = filter ? filter->handle : nullptr;
    uint32_t bytes = 0;

    // The result is ignored: a pin that does not answer keeps the 0 set by the memset. The data
    // flow below is treated the same way.
    GetPinValue(h, pinId, KSPROP_PIN_COMMUNICATION, &pin->communication);

    if (KSFilter_GetPinPropertyMulti(h, pinId, KSPROP_PIN_INTERFACES, &pin->interfaceReply, &bytes) != KSR_OK ||
        !ParseIdentifiers(pin->interfaceReply, bytes, &pin->interfaceCount, &pin->interfaces))
        return -2;
    if (KSFilter_GetPinPropertyMulti(h, pinId, KSPROP_PIN_MEDIUMS, &pin->mediumReply, &bytes) != KSR_OK ||
        !ParseIdentifiers(pin->mediumReply, bytes, &pin->mediumCount, &pin->mediums))
        return -3;
    if (KSFilter_GetPinPropertyMulti(h, pinId, KSPROP_PIN_DATARANGES, &pin->dataRangeReply, &bytes) != KSR_OK ||
        !ParseRanges(pin->dataRangeReply, bytes, pin))
        return -4;

    GetPinValue(h, pinId, KSPROP_PIN_DATAFLOW, &pin->dataFlow);
    uint32_t got = 0;
    KsPinCInstances inst = {};
    if (KSFilter_GetPinProperty(h, pinId, KSPROP_PIN_CINSTANCES, &inst, sizeof inst, &got) != KSR_OK ||
        got < sizeof inst)
        return -6;
    pin->instances = inst;
    // Global instances, category and name are optional; a failure leaves them zeroed and the pin
    // stays usable.
    if (KSFilter_GetPinProperty(h, pinId, KSPROP_PIN_GLOBALCINSTANCES, &inst, sizeof inst, &got) == KSR_OK &&
        got >= sizeof inst)
        pin->globalInstances = inst;
    KswaGuid category = {};
    if (KSFilter_GetPinProperty(h, pinId, KSPROP_PIN_CATEGORY, &category, sizeof category, &got) == KSR_OK &&
        got >= sizeof category)
        pin->category = category;

    char16_t name[260] = {};  // 519 bytes asked; the last unit stays the terminator
    if (KSFilter_GetPinProperty(h, pinId, KSPROP_PIN_NAME, name, 519, &got) == KSR_OK) {
        // got counts bytes, so a 10-byte reply ends the name at unit 5.
        name[got / 2 < 259 ? got / 2 : 259] = 0;
        AUDDEV_WideToAnsi(pin->name, name, sizeof pin->name);
    }

    if (!HasIdentifier(pin->interfaces, pin->interfaceCount, KSGUID_INTERFACESETID_STANDARD,
                       KSV_INTERFACE_STANDARD_STREAMING))
        return -10;
    if (!HasIdentifier(pin->mediums, pin->mediumCount, KSGUID_MEDIUMSETID_STANDARD,
                       KSV_MEDIUM_TYPE_ANYINSTANCE))
        return -11;
    bool audio = false;
    int32_t i = 0;
    for (const uint8_t* r = KSFilter_NextRange(pin, nullptr); r && i < pin->dataRangeCount;
         r = KSFilter_NextRange(pin, r), ++i) {
        // One suitable range is enough. A null subformat counts too, since GuidsMatch accepts it
        // for any subtype.
        const KswaGuid sub = KSFilter_RangeHead(r).subFormat;
        if (KSWA_IsWaveTagGuid(sub) || KSWA_GuidEqual(sub, KSWA_SUBTYPE_PCM) ||
            KSWA_GuidEqual(sub, KSWA_SUBTYPE_IEEE_FLOAT) || KSWA_GuidEqual(sub, KSGUID_NULL))
            audio = true;
    }
    return audio ? 0 : -13;
}

// Rebuilds the filter's pin list for one direction. Pins that cannot be read or do not qualify are
// skipped without an error; -1 means the pin count was not available and leaves the list empty.
int KSFilter_EnumPins(KsFilter* filter, int capture)
{
    if (!filter)
        return -1;
    for (int32_t i = 0; i < filter->pinCount && i < KS_MAX_PINS; ++i)
        KSFilter_FreePinInfo(&filter->pins[i]);
    filter->pinCount = 0;
    int32_t types = 0;
    if (!GetPinValue(filter->handle, 0, KSPROP_PIN_CTYPES, &types) || types < 0)
        return -1;
    if ((uint32_t)types > kMaxPinTypes)
        types = (int32_t)kMaxPinTypes;
    // Directions are seen from the filter: a capture pin sends data out of it, a render pin takes
    // data in.
    const int32_t flow = capture ? KSV_DATAFLOW_OUT : KSV_DATAFLOW_IN;
    for (int32_t id = 0; id < types; ++id) {
        int32_t communication = 0, dataFlow = 0;
        // These two short requests rule out most unsuitable pins before the much longer read of
        // the full record.
        if (!GetPinValue(filter->handle, id, KSPROP_PIN_COMMUNICATION, &communication) ||
            communication != KSV_COMMUNICATION_SINK)
            continue;
        if (!GetPinValue(filter->handle, id, KSPROP_PIN_DATAFLOW, &dataFlow) || dataFlow != flow)
            continue;
        KsPinInfo pin;
        if (KSFilter_ReadPinInfo(filter, &pin, id) != 0) {
            KSFilter_FreePinInfo(&pin);
            continue;
        }
        // Tested after the read, so -10 is returned only when one more usable pin exists than the
        // array holds. The pins already stored stay valid.
        if (filter->pinCount == KS_MAX_PINS) {
            KSFilter_FreePinInfo(&pin);
            return -10;
        }
        // The plain copy hands the replies over to the filter's array, so the local record must
        // not be freed after this.
        filter->pins[filter->pinCount++] = pin;
    }
    return 0;
}

namespace {

// The audio limits of a range copied into *a; false when its size does not cover them.
bool AudioLimits(const uint8_t* r, KsDataRangeAudio* a)
{
    if (KSFilter_RangeHead(r).formatSize < KS_DATARANGE_AUDIO_BYTES)
        return false;
    // Copies 84 bytes and not sizeof, which is 88 with tail padding and could read past the end of
    // the range.
    std::memcpy(a, r, KS_DATARANGE_AUDIO_BYTES);
    return true;
}

bool GuidsMatch(const KsDataRange& r, const KswaGuid& subtype)
{
    // The major format must be audio, while a null subformat or specifier in the range matches
    // anything.
    return KSWA_GuidEqual(r.majorFormat, KSGUID_DATAFORMAT_TYPE_AUDIO) &&
           (KSWA_GuidEqual(r.subFormat, KSGUID_NULL) || KSWA_GuidEqual(r.subFormat, subtype)) &&
           (KSWA_GuidEqual(r.specifier, KSGUID_NULL) ||
            KSWA_GuidEqual(r.specifier, KSGUID_SPECIFIER_WAVEFORMATEX));
}

}  // namespace

// Returns 1 when a single range covers channels, bits and rate together; limits from different
// ranges are never combined. A 2-channel, 24-bit, 48000 Hz format fits a range of up to 2
// channels, 16-24 bits and 44100-96000 Hz. The bits compared are the container size, not the valid
// bits.
int KSFilter_PinSupportsFormat(const KsPinInfo* pin, const KswaWaveFormatExtensible* format)
{
    const KswaGuid subtype = KSWA_FormatSubtype(*format);
    const KswaWaveFormatEx& f = format->format;
    int32_t i = 0;
    for (const uint8_t* r = KSFilter_NextRange(pin, nullptr); r && i < pin->dataRangeCount;
         r = KSFilter_NextRange(pin, r), ++i) {
        KsDataRangeAudio limits;
        if (!AudioLimits(r, &limits) || !GuidsMatch(limits.range, subtype))
            continue;
        const KsDataRangeAudio* a = &limits;
        if (a->maximumChannels >= f.nChannels && a->minimumBitsPerSample <= f.wBitsPerSample &&
            f.wBitsPerSample <= a->maximumBitsPerSample && a->minimumSampleFrequency <= f.nSamplesPerSec &&
            f.nSamplesPerSec <= a->maximumSampleFrequency)
            return 1;
    }
    return 0;
}

// Forces the format into the first range with matching GUIDs and returns 1; later ranges are not
// tried, even if they would need fewer changes. With no match it returns 0, the format is
// unchanged and *maximumRate holds the format's own rate.
int KSFilter_PinAdjustFormat(const KsPinInfo* pin, KswaWaveFormatExtensible* format, uint32_t* maximumRate)
{
    KswaWaveFormatEx& f = format->format;
    if (maximumRate)
        *maximumRate = f.nSamplesPerSec;
    const KswaGuid subtype = KSWA_FormatSubtype(*format);
    int32_t i = 0;
    for (const uint8_t* r = KSFilter_NextRange(pin, nullptr); r && i < pin->dataRangeCount;
         r = KSFilter_NextRange(pin, r), ++i) {
        KsDataRangeAudio limits;
        if (!AudioLimits(r, &limits) || !GuidsMatch(limits.range, subtype))
            continue;
        const KsDataRangeAudio* a = &limits;
        // Channels are only ever lowered, whereas bits and rate are moved into the range from
        // either side.
        if (f.nChannels > a->maximumChannels)
            f.nChannels = (uint16_t)a->maximumChannels;
        if (f.wBitsPerSample > a->maximumBitsPerSample)
            f.wBitsPerSample = (uint16_t)a->maximumBitsPerSample;
        if (f.wBitsPerSample < a->minimumBitsPerSample)
            f.wBitsPerSample = (uint16_t)a->minimumBitsPerSample;
        if (f.nSamplesPerSec < a->minimumSampleFrequency)
            f.nSamplesPerSec = a->minimumSampleFrequency;
        if (f.nSamplesPerSec > a->maximumSampleFrequency)
            f.nSamplesPerSec = a->maximumSampleFrequency;
        if (maximumRate)
            *maximumRate = a->maximumSampleFrequency;
        // Valid bits may not exceed the container, so they follow it down but are not raised with
        // it.
        if (format->wValidBitsPerSample > f.wBitsPerSample)
            format->wValidBitsPerSample = f.wBitsPerSample;
        // Derived fields are recomputed last, from the final values. 8 channels, 32 bits, 192000
        // Hz against 2 channels, 16-24 bits, 44100-96000 Hz gives 2 channels, 24 bits, 96000 Hz,
        // so 6 bytes per frame and 576000 bytes per second.
        f.nBlockAlign = (uint16_t)(f.wBitsPerSample / 8 * f.nChannels);
        f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
        return 1;
    }
    return 0;
}
