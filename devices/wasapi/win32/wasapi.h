// WASAPI back-end: format and share-mode negotiation with IAudioClient, one render thread
// per output stream and one capture thread shared by every input stream (at most 8).
// Called by the stream entry points for device entries of type 4.
#pragma once

#include <cstdint>

struct AudioDeviceDesc;
struct AudioStreamRequest;
struct KswaStream;
struct KswaWaveFormatExtensible;
struct IMMDevice;

// Maps a device entry to its endpoint. Answers 1 and an IMMDevice the caller releases, or 0.
// The default asks the device lists; tests put a scripted endpoint behind it.
typedef int (*KswaEndpointProvider)(const AudioDeviceDesc* entry, int capture, IMMDevice** endpoint);
// Null restores the default.
void KSWA_WASAPI_SetEndpointProvider(KswaEndpointProvider provider);

// Events, activation, negotiation and initialisation of the stream's audio client; the
// negotiated values go into request. 0 or a negative code, the failing call's text in the
// stream's error text.
int KSWA_WASAPI_Initialize(KswaStream* stream, const KswaWaveFormatExtensible* wanted, int32_t* exact,
                           int capture, AudioStreamRequest* request);
// Fetches the endpoint, initialises the client and gets the render or capture client.
int KSWA_WASAPI_Open(KswaStream* stream, const AudioDeviceDesc* entry, AudioStreamRequest* request, int capture);
// Negotiates as an open would, then releases everything again.
int KSWA_WASAPI_Probe(KswaStream* stream, const AudioDeviceDesc* entry, const KswaWaveFormatExtensible* wanted,
                      int32_t* exact, int capture, AudioStreamRequest* request);
// The request gets the endpoint's mix-format rate and channel count.
int KSWA_WASAPI_GetMixFormat(KswaStream* stream, const AudioDeviceDesc* entry, int capture,
                             AudioStreamRequest* request);
// Releases the clients and the endpoint, closes the events, clears the running flag.
void KSWA_WASAPI_Release(KswaStream* stream);

// Empties the capture table (at platform start).
void KSWA_WASAPI_ClearCaptureTable();
// Registers a started capture stream with the shared capture thread.
int KSWA_WASAPI_AddCapture(KswaStream* stream);
// Takes a stream off the capture thread; waits until the thread has let it go. -30 when it
// never did: the stream is then still in use and must not be released.
int KSWA_WASAPI_RemoveCapture(KswaStream* stream);

// Thread procedure of a render stream (exit code 0, -1, -5, -6 or -7).
unsigned long __stdcall KSWA_WASAPI_RenderThread(void* stream);

// For tests: the number of registered capture streams and whether the capture thread exists.
int KSWA_WASAPI_CaptureCount();
int KSWA_WASAPI_CaptureThreadExists();
