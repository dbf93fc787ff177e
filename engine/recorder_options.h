// The recorder's process-wide options: what the user chose to record, where and in which
// format. The recorder copies the record at creation and at every start; the options window
// and the settings reader change it on the GUI thread (through RECORDER_SetOptions).
#pragma once

#include <cstddef>
#include <cstdint>

enum : std::uint32_t {
    RECMODE_BUS = 1u << 0,          // RecBus: record the armed bus instead of the armed inputs
    RECMODE_DONT_PLAY = 1u << 24,   // DontPlay
    RECMODE_LOOP = 1u << 25,        // Loop
    RECMODE_MULTITRACK = 1u << 26,  // MultiTrack
};

enum {
    RECORDER_PATH_CHARS = 1024,
    RECORDER_PREFIX_CHARS = 128,
};

struct RecorderOptions {
    std::uint32_t mode;
    std::uint32_t arm;                              // bits 0-7 inputs, 16-23 buses
    char16_t currentPath[RECORDER_PATH_CHARS];
    char16_t directory[RECORDER_PATH_CHARS];        // RecordDirectory
    char16_t prefix[RECORDER_PREFIX_CHARS];         // RecordPrefix
    std::int32_t bitDepthCode;                      // BitRes / 8
    std::int32_t fileType;                          // FileType: 1 WAV, 2 AIFF, 3 BWF, 100 MP3
    std::int32_t engineRate;
    std::int32_t targetRate;                        // TargetSR, 0 = the engine rate
    std::int32_t channels;                          // nbChannel
    std::int32_t kbps;
    char bwfDescription[256];
    char bwfOriginator[32];
    char bwfOriginatorReference[32];
    std::int32_t timerStop;                         // TimerStop
};
static_assert(sizeof(RecorderOptions) == 4708, "RecorderOptions is 4,708 bytes");
static_assert(offsetof(RecorderOptions, directory) == 2056);
static_assert(offsetof(RecorderOptions, bitDepthCode) == 4360);
static_assert(offsetof(RecorderOptions, bwfDescription) == 4384);
static_assert(offsetof(RecorderOptions, timerStop) == 4704);

extern RecorderOptions g_recorderOptions;

struct TapeRecorder;
// Copies an edited record into the process-wide one (under the recorder's lock, with its
// rate, when a recorder exists). 0.
std::int32_t RECORDER_SetOptions(TapeRecorder* recorder, const RecorderOptions* options);
