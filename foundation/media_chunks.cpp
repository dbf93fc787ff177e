/*
 * Steps through a chunked file one header at a time and fills the common fields of a reader's info
 * record. The place in the walk is kept in next, not in the file position, which the header reads
 * move; chunk data must therefore be reached through dataOffset.
 */
#include "foundation/media_chunks.h"

#include <cstring>

#include "foundation/file.h"
#include "foundation/media_reader.h"

namespace {

bool MEDIACHUNK_PlausibleId(const uint8_t* id) {
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7E) return false;
    return true;
}

bool MEDIACHUNK_ReadHeader(MediaChunkWalk* w, int64_t at, uint8_t h[8]) {
    if (at < 0 || at + 8 > w->fileBytes) return false;
    return FILE_SeekTo(w->file, at) && FILE_Read(w->file, h, 8);
}

}  // namespace

int32_t MEDIACHUNK_Next(MediaChunkWalk* w, MediaChunk* c) {
    uint8_t h[8];
    if (!MEDIACHUNK_ReadHeader(w, w->next, h)) return -1;
    std::memcpy(c->id, h, 4);
    c->size = w->bigEndian ? (uint32_t(h[4]) << 24) | (uint32_t(h[5]) << 16) | (uint32_t(h[6]) << 8) | h[7]
                           : uint32_t(h[4]) | (uint32_t(h[5]) << 8) | (uint32_t(h[6]) << 16) | (uint32_t(h[7]) << 24);
    c->dataOffset = w->next + 8;
    w->next = c->dataOffset + int64_t(c->size);
    if (c->size & 1) {
        uint8_t probe[8];
        // A 5-byte chunk with data at 20 ends at 25. If no header with a printable id can be read
        // there, byte 25 counts as padding and the walk goes on at 26.
        if (!MEDIACHUNK_ReadHeader(w, w->next, probe) || !MEDIACHUNK_PlausibleId(probe)) w->next += 1;
    }
    return 0;
}

// The type field is left as it was, so the caller has to set it.
void MEDIACHUNK_FillInfo(const MediaWaveFormat& format, int64_t dataBytes, int64_t frames, int64_t fileBytes,
                         MediaFileInfo* info) {
    info->sampleRate = int32_t(format.samplesPerSec);
    info->channels = format.channels;
    info->bitsPerSample = format.bitsPerSample;
    info->dataBytes = dataBytes;
    info->frames = frames;
    info->fileBytes = fileBytes;
}
