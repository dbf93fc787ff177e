// The chunk walk shared by the RIFF and IFF readers.
#pragma once
#include <cstdint>

struct PlatFile;
struct MediaFileInfo;
struct AudioWaveFormat;
typedef AudioWaveFormat MediaWaveFormat;

enum : int32_t { MEDIA_CHUNK_LITTLE_ENDIAN = 0, MEDIA_CHUNK_BIG_ENDIAN = 1 };

struct MediaChunkWalk {
    PlatFile* file;
    int64_t next;       // file offset of the next chunk header
    int64_t fileBytes;
    int32_t bigEndian;
};

struct MediaChunk {
    char id[4];
    uint32_t size;
    int64_t dataOffset;  // file offset after the 8-byte header
};

// Reads the chunk header at walk->next and steps past the chunk. After a chunk of odd size
// the pad byte is skipped unless the byte right after the chunk starts a plausible chunk
// header (writers that leave the pad out). 0 ok; -1 no header could be read.
int32_t MEDIACHUNK_Next(MediaChunkWalk* walk, MediaChunk* chunk);

// The info of a PCM reader (every field but the type).
void MEDIACHUNK_FillInfo(const MediaWaveFormat& format, int64_t dataBytes, int64_t frames, int64_t fileBytes,
                         MediaFileInfo* info);
