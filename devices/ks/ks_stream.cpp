// Kernel-streaming streams: creating a pin for a stream, starting a stream on a filter, the
// format probe with its ladder of fall-back formats, the pin state and the packet ring.
#include <cstdlib>
#include <cstring>

#include "devices/ks/ks_filter.h"
#include "devices/ks/ks_sys.h"

// Turns a stream's wave format into a connected pin and manages the packet ring that the stream
// threads run on. Starting opens a filter, takes the first pin that supports the device format and
// creates it; the probe creates and closes pins on a filter of its own until one format is taken.
// Both use the same pin creation, which finds its pin in stream->ksPin, so that field is set
// before the call. The ring hangs on stream->ksFilter and can be allocated only once a filter is
// stored there. Release undoes all of this, whatever stage a start reached.
int KSWA_KS_CreatePin(KswaStream* stream, KsFilter* filter, const KswaWaveFormatExtensible* format,
                      int capture)
{
    const KsSys* sys = KSSYS_Get();
    KsPinInfo* pin = stream->ksPin;
    // The wave format goes whole for an extended format (at most the 22 bytes we hold).
    int32_t extra = format->format.wFormatTag == KSWA_WAVE_FORMAT_PCM ? 0 : format->format.cbSize;
    // The cap bounds the copy further down: 18 + 22 = 40 bytes is the most that is read from the
    // caller's format, even if its cbSize claims more.
    if (extra > 22)
        extra = 22;
    int32_t size = KS_PIN_CONNECT_BASE_BYTES + extra;
    // A block from an earlier creation goes first, so repeated calls do not leak. Pointer and size
    // are cleared together and stay so if the allocation fails.
    std::free(stream->pinConnect);
    stream->pinConnect = nullptr;
    stream->pinConnectSize = 0;
    uint8_t* block = static_cast<uint8_t*>(std::calloc(1, (size_t)size));
    if (!block) {
        KSWA_SetErrorText(stream, "KSWA_KS_Start failed to allocate m_pksPinCreate");
        return -32;
    }
    KsPinConnect connect;
    std::memset(&connect, 0, sizeof connect);
    connect.interface_.set = KSGUID_INTERFACESETID_STANDARD;
    connect.interface_.id = KSV_INTERFACE_STANDARD_STREAMING;
    connect.medium.set = KSGUID_MEDIUMSETID_STANDARD;
    connect.medium.id = KSV_MEDIUM_TYPE_ANYINSTANCE;
    // Without a pin the request names pin 0, and the handle that results is closed again at the
    // end because nothing could own it.
    connect.pinId = pin ? (uint32_t)pin->pinId : 0;
    connect.priorityClass = KSV_PRIORITY_NORMAL;
    connect.prioritySubClass = 1;
    std::memcpy(block, &connect, sizeof connect);

    KsDataRange dataFormat;
    std::memset(&dataFormat, 0, sizeof dataFormat);
    // Counts the 64-byte head plus the wave format behind it: 64 + 18 = 82 for plain PCM, 64 + 18
    // + 22 = 104 for a full extended format.
    dataFormat.formatSize = (uint32_t)(64 + 18 + extra);
    dataFormat.sampleSize = format->format.nBlockAlign;
    dataFormat.majorFormat = KSGUID_DATAFORMAT_TYPE_AUDIO;
    dataFormat.subFormat = KSWA_FormatSubtype(*format);
    dataFormat.specifier = KSGUID_SPECIFIER_WAVEFORMATEX;
    std::memcpy(block + sizeof connect, &dataFormat, sizeof dataFormat);
    std::memcpy(block + KS_PIN_CONNECT_WAVE_OFFSET, format, (size_t)(18 + extra));

    // The stream owns the block from here on, also when the creation below fails; the next
    // creation, the probe or the release frees it.
    stream->pinConnect = block;
    stream->pinConnectSize = size;
    void* handle = nullptr;
    // Cleared before the call so that a failed creation leaves null, which the pin-state and
    // packet requests test for.
    if (pin)
        pin->pinHandle = nullptr;
    // A missing seam, creation function or filter takes the same error path as a refusal by the
    // device. Capture reads from the pin and render writes to it.
    int32_t r = (sys && sys->createPin && filter)
                    ? sys->createPin(filter->handle, block, capture ? KS_ACCESS_READ : KS_ACCESS_WRITE, &handle)
                    : KSR_FAIL;
    if (r != 0) {
        if (handle && sys)
            sys->closeHandle(handle);
        KSWA_SetErrorText(stream, "KSWA_KS_Start: ksCreatePin returns error %i (0x%08X)", (int)r, (unsigned)r);
        return -40;
    }
    if (pin)
        pin->pinHandle = handle;
    else if (handle)
        sys->closeHandle(handle);
    return 0;
}

// Returns -1 without kernel streaming, -10 when the filter does not open, -11 when its pins cannot
// be listed, -20 when no pin fits, else the result of the pin creation. Failures after the open
// leave the filter with the stream, for KSWA_KS_Release to close.
int KSWA_KS_Start(KswaStream* stream, const AudioDeviceDesc* entry, int capture)
{
    const KsSys* sys = KSSYS_Get();
    if (!sys || !sys->createPin)
        return -1;
    KsFilter* filter = KSFilter_Open(entry->longWideName, entry->wideName);
    if (!filter) {
        KSWA_SetErrorText(stream, "KSWA_KS_Start failed to create filter");
        return -10;
    }
    stream->ksFilter = filter;
    if (KSFilter_EnumPins(filter, capture) != 0) {
        KSWA_SetErrorText(stream, "KSWA_KS_Start failed to enumerate pin");
        return -11;
    }
    stream->ksPin = nullptr;
    // The first match in enumeration order wins. ksPin points into the filter's own array, so it
    // is valid only as long as the filter.
    for (int32_t i = 0; i < filter->pinCount; ++i) {
        if (KSFilter_PinSupportsFormat(&filter->pins[i], &stream->deviceFormat)) {
            stream->ksPin = &filter->pins[i];
            break;
        }
    }
    if (!stream->ksPin) {
        KSWA_SetErrorText(stream, "KSWA_KS_Start failed to find valid pin");
        return -20;
    }
    return KSWA_KS_CreatePin(stream, filter, &stream->deviceFormat, capture);
}

namespace {

// State carried through the attempts on one filter. base is reset for each pin, and accepted is
// written only by an attempt that succeeded.
struct Probe {
    KswaStream* stream;
    KsFilter* filter;
    KsPinInfo* pin;
    int capture;
    AudioStreamRequest base;      // the caller's request, as given
    AudioStreamRequest accepted;  // the request of the format the pin took
};

// One attempt: builds the format, creates the pin and closes it again at once.
bool Attempt(Probe& p, int32_t rate, int32_t channels, int32_t bits, int32_t mask)
{
    // Works on a copy, so a refused attempt leaves nothing behind and the next one starts again
    // from the caller's request.
    AudioStreamRequest work = p.base;
    work.sampleRate = rate;
    work.channels = channels;
    work.bitsPerSample = bits;
    KswaWaveFormatEx plain;
    KswaWaveFormatExtensible ext;
    KSWA_BuildWaveFormat(&plain, &ext, &work, mask, 0);
    // The pin creation takes its pin from the stream, so the candidate is lent to it for this one
    // call and withdrawn below.
    p.stream->ksPin = p.pin;
    int r = KSWA_KS_CreatePin(p.stream, p.filter, &ext, p.capture);
    const KsSys* sys = KSSYS_Get();
    // Cleanup runs before the result is looked at, so success and refusal both leave the pin
    // closed and the stream without a connect block.
    if (p.pin->pinHandle && sys)
        sys->closeHandle(p.pin->pinHandle);
    p.pin->pinHandle = nullptr;
    std::free(p.stream->pinConnect);
    p.stream->pinConnect = nullptr;
    p.stream->pinConnectSize = 0;
    p.stream->ksPin = nullptr;
    if (r != 0)
        return false;
    p.accepted = work;
    return true;
}

// The fall-back formats after the pin refused the first one, from the adjusted values.
bool Ladder(Probe& p, int32_t rate, int32_t channels, int32_t bits, uint32_t maxRate)
{
    // The assignments inside the calls run only when their test holds, and the lowered value stays
    // for later steps. With 8 channels at 96000 and a maximum of 96000, the order is 8, 6, 4 and 2
    // channels at 96000, 2 at 44100, 2 at 48000, then 1 at 48000.
    if (Attempt(p, rate, channels, bits, -1))
        return true;
    if (channels > 6 && Attempt(p, rate, channels = 6, bits, -1))
        return true;
    if (channels > 4 && Attempt(p, rate, channels = 4, bits, -1))
        return true;
    if (channels > 2 && Attempt(p, rate, channels = 2, bits, 0))
        return true;
    // Moves to the other common rate: 44100 becomes 48000, and anything else becomes 44100.
    rate = rate == 44100 ? 48000 : 44100;
    if (Attempt(p, rate, channels, bits, 0))
        return true;
    // The pin's maximum, capped at 48000, is skipped when it was just tried: from 44100 with a
    // maximum of 96000, both values are 48000.
    int32_t top = maxRate > 48000 ? 48000 : (int32_t)maxRate;
    if (top != rate && Attempt(p, rate = top, channels, bits, 0))
        return true;
    if (channels != 1 && Attempt(p, rate, channels = 1, bits, 0))
        return true;
    return false;
}

}  // namespace

// Returns 0 with the accepted values written to request, or a negative code with request
// untouched. Attempts clear the stream's ksPin and free its connect block, so this must not run on
// a stream that already has its pin.
int KSWA_KS_CheckFormat(KswaStream* stream, const AudioDeviceDesc* entry,
                        const KswaWaveFormatExtensible* format, int32_t* exact, int capture,
                        AudioStreamRequest* request)
{
    if (exact)
        *exact = 0;
    const KsSys* sys = KSSYS_Get();
    if (!sys || !sys->createPin)
        return -1;
    KsFilter* filter = KSFilter_Open(entry->longWideName, entry->wideName);
    if (!filter) {
        KSWA_SetErrorText(stream, "KSWA_KS_Start failed to create filter");
        return -10;
    }
    if (KSFilter_EnumPins(filter, capture) != 0) {
        KSWA_SetErrorText(stream, "KSWA_KS_Start failed to enumerate pin");
        KSFilter_Close(filter);
        return -11;
    }
    const KswaWaveFormatEx& given = format->format;
    Probe p = {stream, filter, nullptr, capture, *request, {}};
    bool found = false;
    for (int32_t i = 0; i < filter->pinCount && !found; ++i) {
        p.pin = &filter->pins[i];
        p.base = *request;
        KswaWaveFormatExtensible adjusted = *format;
        uint32_t maxRate = given.nSamplesPerSec;
        bool adj = KSFilter_PinAdjustFormat(p.pin, &adjusted, &maxRate) == 1;
        const KswaWaveFormatEx& a = adjusted.format;
        // The first attempt keeps the asked rate, bits and mask and takes only the channel count
        // from the adjustment. Asking for 6 channels on a pin adjusted to 2 can thus succeed here
        // and still not be exact.
        int32_t firstChannels = adj ? a.nChannels : given.nChannels;
        if (Attempt(p, (int32_t)given.nSamplesPerSec, firstChannels, given.wBitsPerSample,
                    (int32_t)format->dwChannelMask)) {
            found = true;
            break;
        }
        if (!adj)
            continue;
        found = Ladder(p, (int32_t)a.nSamplesPerSec, a.nChannels, a.wBitsPerSample, maxRate);
        // A second round at 16 bits follows only if the adjusted format was wider. One pin can
        // cost up to 1 + 7 + 7 = 15 creations.
        if (!found && a.wBitsPerSample > 16)
            found = Ladder(p, (int32_t)a.nSamplesPerSec, a.nChannels, 16, maxRate);
    }
    // Closed on both outcomes; the accepted request is a copy and does not depend on the filter.
    KSFilter_Close(filter);
    if (!found)
        return -1;
    request->sampleRate = p.accepted.sampleRate;
    request->channels = p.accepted.channels;
    request->bitsPerSample = p.accepted.bitsPerSample;
    request->sampleFormat = p.accepted.sampleFormat;
    if (exact)
        *exact = (p.accepted.sampleRate == (int32_t)given.nSamplesPerSec &&
                  p.accepted.channels == given.nChannels &&
                  p.accepted.bitsPerSample == given.wBitsPerSample)
                     ? 1
                     : 0;
    return 0;
}

// Returns -1 without a stream or pin, -2 when the pin has not been created, else the result of the
// property request, which blocks until it is answered or times out.
KsResult KSWA_KS_SetPinState(KswaStream* stream, int32_t state)
{
    if (!stream || !stream->ksPin)
        return -1;
    if (!stream->ksPin->pinHandle)
        return -2;
    KsIdentifier property;
    std::memset(&property, 0, sizeof property);
    property.set = KSGUID_PROPSETID_CONNECTION;
    property.id = KSPROP_CONNECTION_STATE;
    property.flags = KSPROP_TYPE_SET;
    int32_t value = state;
    // For a set request the new value travels in the out buffer, while the in buffer carries only
    // the property identifier.
    return KSFilter_PropertyRequest(stream->ksPin->pinHandle, &property, sizeof property, &value,
                                    sizeof value, nullptr);
}

// Replaces any ring the filter has. Returns -1 without a filter, -2 when the ring, -10 when an
// event and -11 when a buffer cannot be had; the last two free what was built so far.
int KSWA_KS_AllocPackets(KswaStream* stream, int capture)
{
    KsFilter* filter = stream ? stream->ksFilter : nullptr;
    if (!filter)
        return -1;
    if (filter->packets)
        KSWA_KS_FreePackets(stream);
    const KsSys* sys = KSSYS_Get();
    // Three packets, two of them in flight before the loop, whatever was asked.
    stream->request.bufferCount = 3;
    stream->request.preQueued = 2;
    // Must stay within KS_MAX_PACKETS, the size of the filter's event array.
    const int32_t count = 3;
    const int32_t bytes = stream->request.bytesPerBuffer;
    filter->packets = static_cast<KsStreamPacket*>(std::calloc((size_t)count, sizeof(KsStreamPacket)));
    if (!filter->packets)
        return -2;
    // Set before the loop so that a failure midway frees the partial ring. If the buffer of packet
    // 1 fails, its event is already stored and is closed too; packet 2 still has null data from
    // calloc.
    filter->packetCount = count;
    for (int32_t i = 0; i < count; ++i) {
        // Manual reset: the event stays signalled after a wait, until the stream thread resets it
        // before using the packet again.
        void* event = sys ? sys->createEvent(1) : nullptr;
        if (!event) {
            KSWA_KS_FreePackets(stream);
            return -10;
        }
        filter->packetEvents[i] = event;
        // A buffer size of zero or less counts as a failed allocation.
        void* data = bytes > 0 ? std::calloc(1, (size_t)bytes) : nullptr;
        if (!data) {
            KSWA_KS_FreePackets(stream);
            return -11;
        }
        KsStreamHeader& h = filter->packets[i].header;
        h.size = sizeof(KsStreamHeader);
        h.presentationNumerator = 1;
        h.presentationDenominator = 1;
        h.frameExtent = (uint32_t)bytes;
        // A render packet is always sent full; a capture packet starts empty for the device to
        // fill.
        h.dataUsed = capture ? 0 : (uint32_t)bytes;
        h.data = data;
        // The same event is kept in both places: the device signals it through the overlapped
        // record and the threads wait on the filter's array.
        filter->packets[i].overlapped.hEvent = event;
    }
    return 0;
}

// The device must no longer hold any packet, since buffers and headers are freed at once. A second
// call finds no ring and returns -2.
int KSWA_KS_FreePackets(KswaStream* stream)
{
    KsFilter* filter = stream ? stream->ksFilter : nullptr;
    if (!filter)
        return -1;
    if (!filter->packets)
        return -2;
    const KsSys* sys = KSSYS_Get();
    for (int32_t i = 0; i < filter->packetCount && i < KS_MAX_PACKETS; ++i) {
        std::free(filter->packets[i].header.data);
        if (filter->packetEvents[i] && sys)
            sys->closeEvent(filter->packetEvents[i]);
        filter->packetEvents[i] = nullptr;
    }
    std::free(filter->packets);
    filter->packets = nullptr;
    filter->packetCount = 0;
    return 0;
}

// Accepts null and partly started streams. The stream's thread must have ended, as it uses the
// ring and the pin without a lock.
void KSWA_KS_Release(KswaStream* stream)
{
    if (!stream)
        return;
    if (KsFilter* filter = stream->ksFilter) {
        // The pins first: closing a pin takes back the packets the device still holds, so
        // their buffers, headers and events may be freed only after it.
        for (int32_t i = 0; i < filter->pinCount && i < KS_MAX_PINS; ++i)
            KSFilter_FreePinInfo(&filter->pins[i]);
        KSWA_KS_FreePackets(stream);
        KSFilter_Close(filter);
    }
    stream->ksFilter = nullptr;
    stream->ksPin = nullptr;
    std::free(stream->pinConnect);
    stream->pinConnect = nullptr;
    stream->pinConnectSize = 0;
    // Last, with release order, so a thread that reads 0 with acquire order also sees the teardown
    // above.
    stream->running.store(0, std::memory_order_release);
}
