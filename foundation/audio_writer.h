// The audio file writer: creates, fills and closes the recorder's WAVE, broadcast-wave
// (growing into RF64) and AIFF files. One AudioFile is used by one thread at a time and takes
// no lock; the caller hands it interleaved sample bytes already in the file's format.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatFile;

enum : int32_t {
    AUDFILE_TYPE_WAVE = 1,
    AUDFILE_TYPE_AIFF = 2,
    AUDFILE_TYPE_BWF = 3,
    AUDFILE_TYPE_MP3 = 100,
};

enum : int32_t {
    AUDFILE_KIND_SIGNED = 0,
    AUDFILE_KIND_UNSIGNED8 = 1,
    AUDFILE_KIND_FLOAT = 2,
};

enum : uint32_t {
    AUDFILE_FLAG_BEXT = 0x1,              // open file: a bext chunk was written
    AUDFILE_FLAG_WRITE_THROUGH = 0x20000,
    AUDFILE_FLAG_RF64_RESERVE = 0x80000000u,
};

// Failure codes kept in AudioFile::errorCode.
enum : uint32_t {
    AUDFILE_ERR_ALREADY_OPEN = 0x20000000,
    AUDFILE_ERR_ALREADY_CLOSED = 0x20000001,
    AUDFILE_ERR_WAVE_FORMAT = 0x10000010,
    AUDFILE_ERR_WAVE_PCM = 0x10000020,
    AUDFILE_ERR_WAVE_CREATE = 0x10000030,
    AUDFILE_ERR_WAVE_RIFF = 0x10000040,
    AUDFILE_ERR_OTHER_FORMAT = 0x11000010,
    AUDFILE_ERR_OTHER_PCM = 0x11000020,
    AUDFILE_ERR_OTHER_CREATE = 0x11000030,
    AUDFILE_ERR_AIFF_FORM = 0x11000040,
    AUDFILE_ERR_CREATING = 0x100000f0,
};

// The system's WAVEFORMATEX, byte for byte.
#pragma pack(push, 1)
struct AudioWaveFormat {
    uint16_t formatTag;   // 1 PCM, 3 IEEE float
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(AudioWaveFormat) == 18, "AudioWaveFormat is the 18-byte system record");

// The broadcast-wave description; texts are ANSI and need not end inside their field.
struct BwfDescription {
    char description[256];
    char originator[32];
    char originatorReference[32];
    char originationDate[10];
    char originationTime[8];
    uint32_t timeReferenceLow;
    uint32_t timeReferenceHigh;
    uint16_t version;
    uint8_t umid[64];
    uint8_t reserved[190];  // loudness and reserved bytes, written as they stand
    char codingHistory[2048];
};

enum : int32_t { AUDFILE_BEXT_BYTES = 2652, AUDFILE_PATH_CHARS = 1024 };

typedef int32_t (*AudioWriteProc)(void* writer, uint8_t* bytes, uint32_t count);

struct WaveFileWriter {
    char16_t path[AUDFILE_PATH_CHARS];
    PlatFile* file;
    AudioWaveFormat format;
    uint32_t dataOffset;   // header size; 0 once closed
    int64_t dataBytes;
    int64_t frames;        // highest frame count written
    int64_t writePos;      // frame of the next write
    int32_t headerDirty;
    AudioWriteProc write;
    BwfDescription bwf;
    uint32_t bextOffset;
    uint32_t bextSize;
    uint32_t flags;
    int32_t lastOp;        // 2 after a write, 0 after a header update
};

struct AiffFileWriter {
    char16_t path[AUDFILE_PATH_CHARS];
    PlatFile* file;
    AudioWaveFormat format;
    uint32_t commFrames;
    uint32_t ssndOffset;   // 458
    uint32_t blockSize;    // 512
    uint32_t dataStart;    // 512
    uint32_t commOffset;   // 20
    int64_t dataBytes;
    int64_t frames;
    int64_t writePos;
    int32_t headerDirty;
    AudioWriteProc write;
    int32_t lastOp;
};

struct AudioFileRequest {
    int32_t type;
    uint32_t rate;
    int32_t channels;
    int32_t bits;
    int32_t kind;
    uint32_t flags;
    int32_t mp3Kbps;
    int64_t frames;
    int64_t durationMs;
    int64_t dataBytes;
    BwfDescription bwf;
};

struct AudioFile {
    AudioFileRequest info;  // the open file's description
    int32_t open;
    int32_t openType;
    union {
        WaveFileWriter wave;
        AiffFileWriter aiff;
    } backEnd;
    uint32_t errorCode;
    char errorText[48];
};

// Sample-format description of a request: rate, channels and the bit-coded format code.
struct AudioFormatCode {
    uint32_t rate;
    int32_t channels;
    int32_t code;
};

int32_t AUDFILE_Create(AudioFile* file, const char16_t* path, const AudioFileRequest* request);
// 0 written; 1 the file is full (nothing written); -3 write or seek error; -1 no object, no
// data or no open file. An AIFF write byte-swaps the caller's buffer in place.
int32_t AUDFILE_Write(AudioFile* file, uint8_t* bytes, uint32_t count);
// Rewrites the size fields when stale and flushes the file to disk. 0, or -1 when nothing is open.
int32_t AUDFILE_UpdateHeader(AudioFile* file);
int32_t AUDFILE_Close(AudioFile* file);
int64_t AUDFILE_GetMaxDataBytes(const AudioFile* file);
int32_t AUDFILE_AdjustRequest(AudioFileRequest* request);
int32_t AUDFILE_GetFormatCode(const AudioFileRequest* request, AudioFormatCode* out);
int32_t AUDFILE_FormatToWaveFormat(const AudioFormatCode* code, AudioWaveFormat* out);
// "wav", "aif", "mp3" (4 characters with the zero); "unk" and -1 for other types.
int32_t AUDFILE_GetTypeExtension(int32_t type, char16_t out[4]);
// "WAVE", "AIFF", "BWF", "MP3" or "unkn" into a buffer of at least 5 characters.
void AUDFILE_GetTypeName(int32_t type, char* out);
// Reverses the byte order of every sample of bytesPerSample (2, 3 or 4) in place.
void AUDFILE_SwapSampleBytes(uint8_t* bytes, uint32_t count, int32_t bytesPerSample);

// Back ends.
int32_t WAVFILE_Create(WaveFileWriter* w, const char16_t* path, const AudioWaveFormat* format,
                       const BwfDescription* bwf, uint32_t flags);
int32_t WAVFILE_WriteSamples(void* writer, uint8_t* bytes, uint32_t count);
int32_t WAVFILE_UpdateHeader(WaveFileWriter* w);
void WAVFILE_Close(WaveFileWriter* w);

int32_t AIFFILE_Create(AiffFileWriter* w, const char16_t* path, const AudioWaveFormat* format, uint32_t flags);
int32_t AIFFILE_WriteSamples(void* writer, uint8_t* bytes, uint32_t count);
int32_t AIFFILE_UpdateHeader(AiffFileWriter* w);
void AIFFILE_Close(AiffFileWriter* w);

// Size limits of the WAVE back end: a file without the RF64 reserve refuses writes past
// plainMax bytes; a file whose RIFF size reaches riffMax turns into RF64. Tests lower them
// to reach the transition without writing gigabytes.
struct WavFileLimits {
    int64_t plainMax;   // 0x7FFFFFFF
    uint64_t riffMax;   // 0xFFFFFFFF
};
extern WavFileLimits g_wavFileLimits;
