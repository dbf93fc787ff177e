// Kernel-streaming filters and pins: property requests, reading and choosing pins, matching a
// wave format against a pin's data ranges, creating a pin for a stream, the packet ring and
// the format probe. Everything here runs on the GUI thread except the pin-state requests.
#pragma once

#include <cstdint>

#include "devices/ks/ks_defs.h"
#include "devices/kswa_stream.h"

inline constexpr int32_t KS_MAX_PINS = 8;
inline constexpr int32_t KS_MAX_PACKETS = 8;
inline constexpr uint32_t KS_REQUEST_TIMEOUT_MS = 1000;

struct KsPinInfo {
    int32_t pinId;
    void* pinHandle;                    // null until KSWA_KS_CreatePin
    int32_t interfaceCount;
    const KsIdentifier* interfaces;     // first item of the interfaces reply
    int32_t mediumCount;
    const KsIdentifier* mediums;
    int32_t dataRangeCount;
    const uint8_t* dataRanges;          // variable size, each advanced by its FormatSize; a range
                                        // may start at any byte, so it is read by copying
    int32_t dataFlow;
    int32_t communication;
    KsPinCInstances instances;
    KsPinCInstances globalInstances;
    void* interfaceReply;               // the three owned replies
    void* mediumReply;
    void* dataRangeReply;
    uint32_t dataRangeReplyBytes;       // bytes of the ranges after the multiple-item head
    KswaGuid category;
    char name[260];
};

// KSSTREAM_HEADER then OVERLAPPED, one per packet of the ring.
struct KsStreamPacket {
    KsStreamHeader header;
    KsOverlapped overlapped;
};
static_assert(sizeof(KsStreamPacket) == 88);

struct KsFilter {
    void* handle;                       // null when the open failed
    KsPinInfo pins[KS_MAX_PINS];
    int32_t pinCount;
    char16_t path[260];
    char16_t name[260];
    KsStreamPacket* packets;
    int32_t packetCount;
    void* packetEvents[KS_MAX_PACKETS];
};

// Synchronous property request (timed out after 1000 ms). The reply goes into out; the bytes
// returned are those the device reported. A request the device still holds after the time-out
// and a cancel keeps its buffers (they are never freed).
KsResult KSFilter_PropertyRequest(void* handle, const void* in, uint32_t inSize, void* out,
                                  uint32_t outSize, uint32_t* bytesReturned);
// Requests a device kept past the time-out and the cancel: their blocks are never freed, so the
// device cannot write into memory that is used again.
int32_t KSFilter_AbandonedRequests();
KsResult KSFilter_GetPinProperty(void* filterHandle, int32_t pinId, uint32_t propertyId,
                                 void* out, uint32_t outSize, uint32_t* bytesReturned);
// Asks the size, allocates it (the caller frees with free()) and asks again. The reply is a
// checked multiple-item reply: at least its head, its Size and Count inside what was returned.
KsResult KSFilter_GetPinPropertyMulti(void* filterHandle, int32_t pinId, uint32_t propertyId,
                                      void** reply, uint32_t* replyBytes);

KsFilter* KSFilter_Open(const char16_t* path, const char16_t* name);
void KSFilter_Close(KsFilter* filter);
int KSFilter_ReadPinInfo(KsFilter* filter, KsPinInfo* pin, int32_t pinId);
void KSFilter_FreePinInfo(KsPinInfo* pin);
int KSFilter_EnumPins(KsFilter* filter, int capture);

// The next data range after r (null: the first) inside the pin's reply, or null.
const uint8_t* KSFilter_NextRange(const KsPinInfo* pin, const uint8_t* r);
// The head of the range at r, copied out.
KsDataRange KSFilter_RangeHead(const uint8_t* r);
int KSFilter_PinSupportsFormat(const KsPinInfo* pin, const KswaWaveFormatExtensible* format);
int KSFilter_PinAdjustFormat(const KsPinInfo* pin, KswaWaveFormatExtensible* format,
                             uint32_t* maximumRate);

int KSWA_KS_CreatePin(KswaStream* stream, KsFilter* filter,
                      const KswaWaveFormatExtensible* format, int capture);
int KSWA_KS_Start(KswaStream* stream, const AudioDeviceDesc* entry, int capture);
int KSWA_KS_CheckFormat(KswaStream* stream, const AudioDeviceDesc* entry,
                        const KswaWaveFormatExtensible* format, int32_t* exact, int capture,
                        AudioStreamRequest* request);
KsResult KSWA_KS_SetPinState(KswaStream* stream, int32_t state);
int KSWA_KS_AllocPackets(KswaStream* stream, int capture);
int KSWA_KS_FreePackets(KswaStream* stream);
void KSWA_KS_Release(KswaStream* stream);
