// What the engine host asks of a device stream, and what the back-end reports back.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlanarBufferSet;

// Render: fills the cleared float channels. Capture: receives the converted frames.
typedef void (*KswaFloatCallback)(void* user, PlanarBufferSet* set);
// Render: fills the device buffer itself. Capture: receives the device bytes as delivered.
typedef void (*KswaRawCallback)(void* user, void* bytes, int32_t byteCount);

// Filled by the caller with every field zero first; probes adjust the first three fields,
// every open fills the outputs.
struct AudioStreamRequest {
    int32_t sampleRate;       // Hz
    int32_t channels;         // 1..8
    int32_t bitsPerSample;    // 16, 24 or 32 (32-bit float)
    int32_t framesPerBuffer;  // frames per device buffer asked for
    int32_t bufferCount;      // device buffers, raised to at least 2
    int32_t preQueued;        // buffers handed over before the start, at most bufferCount - 1
    KswaFloatCallback floatCallback;
    void* userData;
    KswaRawCallback rawCallback;
    // Outputs.
    int32_t bytesPerBuffer;   // bytes of one device buffer
    int32_t deviceFrames;     // frames per device buffer as the device takes it
    int32_t waitMs;           // buffer duration in ms, plus 1
    int32_t streamFrames;     // frames of the stream's float buffers
    int32_t sharedMode;       // WASAPI: 1 shared, 0 exclusive
    int32_t sampleFormat;     // 16, 24, 32 or 3 (24 valid bits in 32), as the FIFO names them
    int32_t reserved[2];
};

#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(AudioStreamRequest) == 80, "request record size");
static_assert(offsetof(AudioStreamRequest, floatCallback) == 24, "callback offset");
static_assert(offsetof(AudioStreamRequest, bytesPerBuffer) == 48, "outputs offset");
static_assert(offsetof(AudioStreamRequest, sampleFormat) == 68, "last output offset");
#endif
