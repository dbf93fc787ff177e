// The tape deck's player: two file slots (so a new file or position can start while the old
// one fades out), a loader thread that opens files through the media readers and keeps each
// playing slot's two one-second halves decoded, and an engine-thread render at the engine
// rate into the eight-channel player output.
#pragma once
#include <cstdint>

#include "foundation/media_reader.h"
#include "foundation/record_queue.h"

struct PlanarBufferSet;
struct PlatThread;

enum : int32_t {
    PLAYER_PATH_CHARS = 1024,
    PLAYER_LOAD_OK = 0,
    PLAYER_LOAD_OPEN = 1,
    PLAYER_LOAD_FORMAT = 2,
    PLAYER_LOAD_CHANNELS = 3,
};

struct TapePlayerSlot {
    int32_t halfFilled[2];  // shared with the loader: atomics
    int32_t readFrame;
    int32_t loaderHalf;
    uint8_t* buffer;
    int32_t bufferCapacity;
    int32_t framesPerHalf;
    int32_t framesBoth;
    int32_t bytesPerHalf;
    MediaReader reader;
    MediaFileInfo info;
    char16_t path[PLAYER_PATH_CHARS];
    int32_t lengthFrames;
    int32_t lengthMs;
    double startPos;
    int32_t loadState;  // 0 idle, 1 first half pending, 2 loading ahead
    int32_t channels;
    int32_t fadeInSamples;
    int32_t fadeOutSamples;
    double msPerFrame;
    double speed;
    float speedF;
    double pos;
    int32_t posInt;
    double fadeGain;
    double fadeStep;
    int32_t fadeCount;
    int32_t route[8];
    float gain;
    int32_t state;  // 0 stopped, 1 starting, 2 playing, 3 fading out (shared: atomics)
    int32_t playOnLoad;
    float prevFrame[8];
};

struct TapePlayerStatus {
    int32_t playing;
    int32_t lengthMs;
    int32_t positionMs;
    int32_t loadError;
};

struct TapePlayer {
    int32_t rate;
    double invRate;
    int32_t maxChannels;
    int32_t block;
    float fadeInMs;
    float fadeOutMs;
    int32_t outChannels;
    int32_t route[8];
    TapePlayerSlot slots[2];
    TapePlayerSlot* current;  // shared: atomics
    RecordQueue commands;
    RecordQueue fades;
    RecordQueue events;
    int32_t nextSlot;
    int32_t run;
    PlatThread* thread;
    int32_t rendering;
    int32_t closing;
    float* work;
    int32_t workFloats;
    int32_t loadError;
    int32_t lateBuffers;  // buffers rendered as silence because the loader was behind
};

TapePlayer* PLAYER_Create(int32_t rate, int32_t block);
int32_t PLAYER_Destroy(TapePlayer* player);
int32_t PLAYER_Play(TapePlayer* player, const char16_t* path, int32_t play);
int32_t PLAYER_PlayCurrent(TapePlayer* player);
int32_t PLAYER_Stop(TapePlayer* player);
int32_t PLAYER_Seek(TapePlayer* player, int32_t ms);
int32_t PLAYER_SeekPlay(TapePlayer* player, int32_t ms);
int32_t PLAYER_FadeOut(TapePlayer* player, float ms);
// Engine thread: adds the playing slots into out (cleared by the caller). -2 while closing,
// else the largest channel count rendered.
int32_t PLAYER_Render(PlanarBufferSet* out, const int32_t routing[8], TapePlayerStatus* status, TapePlayer* player);
