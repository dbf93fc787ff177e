// The tape recorder: the engine thread copies each buffer (one bus, or a stereo mix of the
// armed input strips) into a ring of blocks; a writer thread drains the ring every few
// seconds, converts rate and sample format and writes the files; the GUI thread's record and
// stop buttons only post commands to the writer thread.
#pragma once

#include <cstdint>

#include "engine/dsp/limiter.h"
#include "engine/recorder_options.h"
#include "foundation/audio_writer.h"
#include "foundation/record_queue.h"
#include "foundation/resampler.h"
#include "foundation/platform.h"

struct PlanarBufferSet;

enum : std::uint32_t {
    RECSTATE_RECORDING = 1u << 0,
    RECSTATE_PAUSED = 1u << 1,
    RECSTATE_ERROR = 1u << 24,
};

enum : std::int32_t { RECORDER_COMMAND_START = 1, RECORDER_COMMAND_STOP = 2 };

struct RecorderCommand {
    std::int32_t command;
    std::int32_t block;
    PlatLocalTime time;  // start only
};

struct RecorderSetup {
    std::int32_t channels;
    std::int32_t rate;
    std::int32_t block;
    std::int32_t seconds;
};

struct TapeRecorder {
    std::int32_t channels;
    std::int32_t rate;
    std::int32_t block;
    std::int32_t seconds;
    std::int32_t run;  // shared words are touched atomically
    PlatThread* thread;
    RecordQueue commands;
    float* ring[8];
    std::int32_t ringBlocks;
    std::int32_t E;
    std::uint8_t* blockFull;
    std::int32_t writeBlock;
    std::int32_t readBlock;
    std::uint32_t state;
    std::int32_t ringChannels;
    float* planar[8];
    PlatCritSec* lock;
    RecorderOptions options;
    AudioFile mixFile;
    AudioFile trackFile[8];
    std::int32_t multitrackOn;
    char16_t root[RECORDER_PATH_CHARS];
    std::int64_t maxDataBytes;
    std::int32_t bytesPerFrame;
    std::int32_t bytesPerSample;
    std::int32_t sampleCode;  // engine/fifo/sample_format.h code of the file's samples
    std::int32_t fileRate;
    std::int32_t fileChannels;
    std::uint8_t* outBuffer;
    std::uint8_t* trackBuffer;
    float* work[8];
    std::int32_t workCount;
    float* convertOut;
    char errorText[64];
    std::int32_t overflowCount;
    Resampler converters[8];
    LimiterState limiters[8];
    std::int64_t framesRecorded;
    std::int32_t elapsedMs;
    std::int32_t filesOpen;
};

// The free-space question of the disk-full check; tests replace it.
struct RecorderSys {
    std::int32_t (*freeBytes)(void* context, const char16_t* root, std::int64_t* bytes);
    void* context;
};
extern RecorderSys g_recorderSys;

TapeRecorder* RECORDER_Create(const RecorderSetup* setup);
std::int32_t RECORDER_Destroy(TapeRecorder* recorder);
std::int32_t RECORDER_DefaultOptions();
std::int32_t RECORDER_RecordButton(TapeRecorder* recorder);
std::int32_t RECORDER_StopButton(TapeRecorder* recorder);
// Engine thread. callKind 1: after the inputs were read (inputs mode); other: after the buses.
// 0 taken or nothing to do; -1 no recorder; -3 no ring; -4 not recording; -10 wrong frame
// count; -20 ring full (buffer dropped and counted).
std::int32_t RECORDER_Feed(TapeRecorder* recorder, PlanarBufferSet* io, std::int32_t callKind);

// Readers of the shared words (main window, tests).
std::uint32_t RECORDER_GetState(TapeRecorder* recorder);
std::int32_t RECORDER_FilesOpen(TapeRecorder* recorder);
