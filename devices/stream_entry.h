// The six operations through which the engine host reaches every MME, WASAPI and
// kernel-streaming device: probe, open and close, for capture and for render. The back-end
// is chosen by the type of the device entry.
#pragma once

#include <cstdint>

struct AudioDeviceDesc;
struct AudioStreamRequest;
struct KswaStream;

// Adjusts the request to what the device accepts. Answers the exact flag (1 when the device
// took the request as it was), -2 when out of memory; exact is written only when the probe
// itself succeeded. entry may be null.
int KSWA_ProbeInput(const AudioDeviceDesc* entry, AudioStreamRequest* request, int32_t* exact);
int KSWA_ProbeOutput(const AudioDeviceDesc* entry, AudioStreamRequest* request, int32_t* exact);

// Opens and starts a stream. Null only for a missing entry or request or when out of memory;
// a stream that failed to open is returned not running, with its error text
// (KSWA_IsRunning, KSWA_GetErrorTextW), and is closed like any other.
KswaStream* KSWA_OpenInput(const AudioDeviceDesc* entry, AudioStreamRequest* request);
KswaStream* KSWA_OpenOutput(const AudioDeviceDesc* entry, AudioStreamRequest* request);

// Stops, releases and frees a stream: 0; -1 for an invalid record; -2 when its thread did
// not end and -3 when the capture thread did not let it go (the record is then kept, since
// a thread still uses it).
int KSWA_CloseInput(KswaStream* stream);
int KSWA_CloseOutput(KswaStream* stream);
