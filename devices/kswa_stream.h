// One open device stream of the MME, WASAPI or kernel-streaming back-end, and the
// conversions between interleaved device samples and planar float channels they share.
//
// The engine host holds a stream as an opaque handle. Every operation that takes a record
// from outside the device layer checks it with KSWA_IsValidStream (a record this module made,
// not yet freed, with both signature fields intact) and refuses anything else untouched.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "devices/device_desc.h"
#include "devices/planar_buffers.h"
#include "devices/stream_request.h"
#include "devices/wave_format.h"

struct KsFilter;
struct KsPinInfo;

// MME buffer: a wave header and its data, each a locked, zeroed, shareable global memory block.
struct KswaWaveBuffer {
    void* header;
    void* data;
    int32_t prepared;               // 1 after waveIn/OutPrepareHeader succeeded
    std::atomic<int32_t> filled;    // 1 when the device has returned the buffer
};

inline constexpr char KSWA_SIGNATURE_TEXT[] = "KSWA Device CV-Object";
extern const KswaGuid KSWA_SIGNATURE_ID;  // {f2dc83da-4e44-18b0-e0d1-9e762a6e08de}

struct KswaStream {
    char signatureText[32];
    KswaGuid signatureId;
    AudioDeviceDesc device;         // copy of the chosen entry; a probe without one: id -1 only
    AudioStreamRequest request;     // as normalised by the format builder
    KswaWaveFormatEx plainFormat;   // built from the request
    KswaWaveFormatExtensible deviceFormat;  // handed to the device

    // MME.
    KswaWaveBuffer* waveBuffers;    // request.bufferCount records
    std::atomic<int32_t> queuedCount;
    std::atomic<int32_t> reclaimIndex;
    std::atomic<int32_t> queueIndex;
    std::atomic<int32_t> doneIndex;

    PlanarBufferSet floatChannels;  // the stream's own float buffers, one block

    void* thread;
    uint32_t threadId;
    void* completionEvent;          // manual reset, signalled by the MME callbacks
    void* waveDevice;               // HWAVEIN / HWAVEOUT
    std::atomic<int32_t> running;
    std::atomic<int32_t> deviceOpen;
    std::atomic<int32_t> stop;      // 0 -> 1 only while a thread runs
    char errorText[1024];
    char16_t wideErrorText[1024];
    std::atomic<int32_t> errorCount;  // WASAPI: failed GetBuffer/ReleaseBuffer calls

    // WASAPI: IMMDevice, IAudioClient, IAudioRenderClient, IAudioCaptureClient.
    void* endpoint;
    void* audioClient;
    void* renderClient;
    void* captureClient;
    void* shutdownEvent;
    void* samplesReadyEvent;
    int32_t shareMode;              // 0 shared, 1 exclusive

    // Kernel streaming.
    KsFilter* ksFilter;             // the open filter, which also holds the packet ring
    KsPinInfo* ksPin;               // the chosen pin's entry inside the filter
    void* pinConnect;               // the request given to the pin creation
    int32_t pinConnectSize;

    // WASAPI render: wake-ups that found the shared buffer played out (the device ran dry).
    std::atomic<int32_t> emptyCount;
    // WASAPI capture: packets the device flagged as following lost samples.
    std::atomic<int32_t> glitchCount;
};

static_assert(sizeof(std::atomic<int32_t>) == 4);
static_assert(offsetof(KswaStream, signatureId) == 32);
static_assert(offsetof(KswaStream, device) == 48);
static_assert(offsetof(KswaStream, request) == 1752);  // after the device entry, 8-aligned
static_assert(offsetof(KswaStream, plainFormat) == 1832);
static_assert(offsetof(KswaStream, deviceFormat) == 1850);

// Allocates a zeroed record with its signature; null when out of memory.
KswaStream* KSWA_NewStream();
// -1 for a record that is not a live, signed stream; otherwise wipes and frees it, 0.
int KSWA_FreeStream(KswaStream* stream);
// 1 for a record made by KSWA_NewStream, not yet freed, with its signature intact.
int KSWA_IsValidStream(const KswaStream* stream);
// The error text converted to UTF-16 (ANSI code page); null for an invalid record.
const char16_t* KSWA_GetErrorTextW(KswaStream* stream);
// 1 when the record is valid and running.
int KSWA_IsRunning(const KswaStream* stream);
// Writes the failure text of a back-end call (printf format) into the stream's error text.
void KSWA_SetErrorText(KswaStream* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Sample format of a device format: KSWA_SAMPLE_* or 0 for an unknown depth.
int32_t KSWA_DeviceSampleFormat(const KswaWaveFormatExtensible* format);

// Capture direction: -1 null set, -2 null bytes, -3 more frames than the capacity; 0.
int KSWA_DeviceToFloat(PlanarBufferSet* set, int32_t capacityFrames, const uint8_t* bytes,
                       int32_t byteCount, const KswaWaveFormatExtensible* format);
// Render direction: -1 null set, -2 null destination, -3 frame count differs, -4 the
// destination does not hold the byte count (byteCount < 0); 0.
int KSWA_FloatToDevice(const PlanarBufferSet* set, uint8_t* bytes, int32_t byteCount,
                       const KswaWaveFormatExtensible* format);

// MME buffer ring (Windows only): 0 made or there already, -1 null stream, -2 no memory for
// the array, -3 a block could not be allocated (everything made is freed again).
int KSWA_AllocWaveBuffers(KswaStream* stream);
void KSWA_FreeWaveBuffers(KswaStream* stream);

// The stream's float channels: min(request.channels, kPlanarSetChannels) channels of request.streamFrames
// frames in one zeroed block. -1 (nothing left allocated) when out of memory or the request
// has no channels or frames, else 0.
int KSWA_AllocFloatChannels(KswaStream* stream);
void KSWA_FreeFloatChannels(KswaStream* stream);
void KSWA_ClearFloatChannels(PlanarBufferSet* set);
