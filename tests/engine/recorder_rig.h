// A recorder with its own engine-sized channel set, fed block by block from the test thread
// as the engine thread would, with the options pointing into a scratch folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/planar_buffers.h"
#include "engine/recorder.h"

struct RecorderRig {
    RecorderRig(std::int32_t rate, std::int32_t block, const std::u16string& folder);
    ~RecorderRig();
    // Feeds one buffer (both call kinds), waiting while the ring is full. The result of the
    // call that recorded.
    std::int32_t Feed();
    // Record, then wait until the writer has the files open (or failed); true when open.
    bool Start();
    // Stop, then wait until the writer has closed the files.
    void Stop();
    // Sets a bus channel (bus 0..7, channel 0..7) or an input channel to a sine of its own.
    void Sine(int engineChannel, double hz, double amplitude);

    TapeRecorder* recorder = nullptr;
    PlanarBufferSet io{};
    std::int32_t rate, block;
    std::int64_t position = 0;  // frames fed so far
    struct Tone {
        int channel;
        double hz, amplitude;
    };
    std::vector<Tone> tones;
};

// Options for a recording into folder (UTF-16, '\' separators), everything else default.
void RIG_RecorderOptions(const std::u16string& folder, std::int32_t fileType, std::int32_t bitDepthCode,
                         std::int32_t channels, std::uint32_t mode, std::uint32_t arm, std::int32_t targetRate = 0);
// Waits up to timeoutMs for a condition checked every 5 ms.
bool RIG_WaitFor(bool (*condition)(TapeRecorder*), TapeRecorder* r, int timeoutMs);
