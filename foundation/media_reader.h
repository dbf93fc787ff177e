// Audio and media file readers for the tape-deck player and the file information: one entry
// picks a reader family by the file's extension (and, for a ".wav"/".bwf" file that is not
// WAVE, by a signature in its first bytes) and hands back a MediaReader with four operations.
// Samples are little-endian interleaved PCM as the info describes them.
#pragma once
#include <cstdint>

#include "foundation/audio_writer.h"

struct PlatFile;

enum : int32_t {
    MEDIAREAD_TYPE_NONE = 0,
    MEDIAREAD_TYPE_WAVE = 1,
    MEDIAREAD_TYPE_AIFF = 2,
    MEDIAREAD_TYPE_MP3 = 100,
    MEDIAREAD_TYPE_M4A = 101,
    MEDIAREAD_TYPE_WMA = 102,
    MEDIAREAD_TYPE_WMV = 103,
    MEDIAREAD_TYPE_MP4 = 104,
    MEDIAREAD_TYPE_AVI = 105,
    MEDIAREAD_TYPE_MOV = 106,
    MEDIAREAD_TYPE_MP2 = 150,
    MEDIAREAD_TYPE_SON = 200,
    MEDIAREAD_TYPE_CDA = 512,
};

// The system's WAVEFORMATEX, byte for byte: the record the file writer uses.
typedef AudioWaveFormat MediaWaveFormat;

struct MediaFileInfo {
    int32_t type;  // set by the caller from MediaReader.type
    int32_t sampleRate;
    int32_t channels;
    int32_t bitsPerSample;
    int64_t dataBytes;  // bytes of PCM the file yields
    int64_t frames;
    int64_t fileBytes;
};

typedef int32_t (*MediaReadProc)(void* handle, void* destination, uint32_t bytes);
typedef int32_t (*MediaSeekProc)(void* handle, int64_t frame);
typedef int32_t (*MediaInfoProc)(void* handle, MediaFileInfo* info);
typedef int32_t (*MediaCloseProc)(void* handle);

struct MediaReader {
    int32_t type;  // 0 when nothing is open
    void* handle;
    MediaReadProc read;
    MediaSeekProc seek;
    MediaInfoProc info;
    MediaCloseProc close;
};

// 0 with every field set; -5 when no family could open the file (the record is all zero).
int32_t MEDIAREAD_Open(MediaReader* reader, const char16_t* path);
// Loads the optional decoder libraries (once per engine initialisation); always 0.
int32_t MEDIAREAD_LoadDecoders();
int32_t MEDIAREAD_UnloadDecoders();
// 1 when MPEG audio can be decoded (the decoder library loaded and initialised).
int32_t MEDIAREAD_MpegAvailable();

// ---- WAVE / BWF ------------------------------------------------------------------------
struct WavReader {
    PlatFile* file;
    MediaWaveFormat format;
    uint32_t dataOffset;
    int64_t dataBytes;
    int64_t fileBytes;
    int64_t frames;
    int64_t position;
    int32_t intToFloat;  // 32-bit integer samples, handed out as 32-bit float
};
WavReader* WAVREAD_Open(const char16_t* path, uint8_t header[12]);
int32_t WAVREAD_Read(WavReader* reader, void* destination, uint32_t bytes);
int32_t WAVREAD_Seek(WavReader* reader, int64_t frame);
int32_t WAVREAD_GetInfo(WavReader* reader, MediaFileInfo* info);
int32_t WAVREAD_Close(WavReader* reader);

// ---- AIFF ------------------------------------------------------------------------------
struct AiffReader {
    PlatFile* file;
    MediaWaveFormat format;
    uint32_t commFrames;
    uint16_t commBits;
    uint8_t rate80[10];
    double rate;
    uint32_t ssndOffset;
    uint32_t ssndBlockSize;
    uint32_t dataOffset;
    uint32_t commOffset;
    int64_t dataBytes;
    int64_t fileBytes;
    int64_t frames;
    int64_t position;
};
AiffReader* AIFFREAD_Open(const char16_t* path);
int32_t AIFFREAD_Read(AiffReader* reader, void* destination, uint32_t bytes);
int32_t AIFFREAD_Seek(AiffReader* reader, int64_t frame);
int32_t AIFFREAD_GetInfo(AiffReader* reader, MediaFileInfo* info);
int32_t AIFFREAD_Close(AiffReader* reader);
void AIFFREAD_SwapSampleBytes(void* buffer, uint32_t bytes, uint32_t bytesPerSample);

// ---- MPEG audio (libmpg123) ------------------------------------------------------------
struct MpegReader;
MpegReader* MPGREAD_Open(const char16_t* path);
int32_t MPGREAD_Read(MpegReader* reader, void* destination, uint32_t bytes);
int32_t MPGREAD_Seek(MpegReader* reader, int64_t frame);
int32_t MPGREAD_GetInfo(MpegReader* reader, MediaFileInfo* info);
int32_t MPGREAD_Close(MpegReader* reader);

// ---- Families built elsewhere (Windows Media, Media Foundation, CD tracks) -------------
int32_t WMREAD_Open(MediaReader* reader, const char16_t* path);
int32_t MFREAD_Open(MediaReader* reader, const char16_t* path, int32_t type);
int32_t CDAREAD_Open(MediaReader* reader, const char16_t* path);
