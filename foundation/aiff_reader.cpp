// Uncompressed AIFF reader: finds COMM and SSND once (in either order), then serves whole
// frames from any position in little-endian byte order. 8-bit samples, signed in the file,
// are handed out offset by 0x80 like 8-bit WAVE data, so silence is 0x80 in both.
#include "foundation/media_reader.h"

#include <cstdlib>
#include <cstring>

#include "foundation/file.h"
#include "foundation/media_chunks.h"
#include "foundation/mem.h"

namespace {

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

// Also serves the failure exits of AIFFREAD_Open, so it must cope with a partly filled reader.
void AIFFREAD_Free(AiffReader* r) {
    FILE_Close(&r->file);
    std::free(r);
}

// COMM: channels, frames, bits, 80-bit rate. 0 ok, -1 unusable.
int32_t AIFFREAD_ReadComm(AiffReader* r, const MediaChunk& c) {
    uint8_t b[18];
    // Accepts only the plain 18-byte COMM: channels at byte 0, frames at 2, bits at 6 and the rate
    // at 8.
    if (c.size != 18 || !FILE_SeekTo(r->file, c.dataOffset) || !FILE_Read(r->file, b, 18)) return -1;
    int16_t channels = int16_t(Be16(b));
    int16_t bits = int16_t(Be16(b + 6));
    if (channels < 1 || bits < 1 || bits > 32) return -1;
    r->commOffset = uint32_t(c.dataOffset);
    r->commFrames = Be32(b + 2);
    r->commBits = uint16_t(bits);
    std::memcpy(r->rate80, b + 8, 10);
    r->rate = MEM_Extended80ToDouble(r->rate80);
    // Written as a negated range so that a NaN rate is refused too.
    if (!(r->rate >= 1.0 && r->rate < 4294967296.0)) return -1;
    MediaWaveFormat f{};
    f.formatTag = 1;
    f.channels = uint16_t(channels);
    f.samplesPerSec = uint32_t(r->rate);
    f.bitsPerSample = uint16_t(bits);
    // Samples take whole bytes: 24-bit stereo gives 6, and a 12-bit sample takes 2 bytes. It is at
    // least 1 here, so later divisions by blockAlign hold.
    uint32_t align = uint32_t((bits + 7) / 8) * uint32_t(channels);
    if (align > 0xFFFF) return -1;
    f.blockAlign = uint16_t(align);
    f.avgBytesPerSec = f.blockAlign * f.samplesPerSec;
    r->format = f;
    return 0;
}

}  // namespace

AiffReader* AIFFREAD_Open(const char16_t* path) {
    AiffReader* r = static_cast<AiffReader*>(std::calloc(1, sizeof(AiffReader)));
    if (!r) return nullptr;
    // The size bounds the chunk walk and later shows whether the sound data was cut short.
    FILE_GetSizeByPath(path, &r->fileBytes);
    if (!FILE_Open(path, FILE_ACCESS_READ | FILE_SHARE_READ_ACCESS | FILE_OPEN_EXISTING_ONLY, &r->file,
                   FILE_ATTRIBUTES_NORMAL)) {
        AIFFREAD_Free(r);
        return nullptr;
    }
    uint8_t head[12];
    if (!FILE_Read(r->file, head, 12) || std::memcmp(head, "FORM", 4) != 0 || std::memcmp(head + 8, "AIFF", 4) != 0) {
        AIFFREAD_Free(r);
        return nullptr;
    }
    // Starts behind the 12-byte FORM header.
    MediaChunkWalk walk{r->file, 12, r->fileBytes, MEDIA_CHUNK_BIG_ENDIAN};
    bool comm = false, ssnd = false;
    int64_t ssndData = 0;
    while (!(comm && ssnd)) {
        MediaChunk c;
        if (MEDIACHUNK_Next(&walk, &c) != 0) break;
        if (!comm && std::memcmp(c.id, "COMM", 4) == 0) {
            // Breaking out leaves comm false, so the check after the loop rejects the file.
            if (AIFFREAD_ReadComm(r, c) != 0) break;
            comm = true;
        } else if (!ssnd && std::memcmp(c.id, "SSND", 4) == 0) {
            uint8_t b[8];
            // The signed cast also refuses sizes of 2 GB and more.
            if (int32_t(c.size) < 8 || !FILE_SeekTo(r->file, c.dataOffset) || !FILE_Read(r->file, b, 8)) break;
            r->ssndOffset = Be32(b);
            r->ssndBlockSize = Be32(b + 4);
            // The samples begin after the chunk's 8 bytes of offset and block size, plus that
            // offset.
            ssndData = c.dataOffset + 8 + int64_t(r->ssndOffset);
            ssnd = true;
        }
    }
    if (!comm || !ssnd || ssndData > 0xFFFFFFFFll) {
        AIFFREAD_Free(r);
        return nullptr;
    }
    r->dataOffset = uint32_t(ssndData);
    r->frames = r->commFrames;
    // Frames the file does not hold (a cut file) are not promised.
    int64_t held = r->fileBytes - ssndData;
    if (held < 0) held = 0;
    // Rounds down to whole frames: 1000 bytes held at 6 bytes a frame give 166.
    if (r->frames > held / r->format.blockAlign) r->frames = held / r->format.blockAlign;
    r->dataBytes = r->frames * r->format.blockAlign;
    r->position = 0;
    return r;
}

// Reverses each sample of size bytes in place. Single bytes stay as they are, and so does an
// incomplete sample at the end.
void AIFFREAD_SwapSampleBytes(void* buffer, uint32_t bytes, uint32_t size) {
    uint8_t* p = static_cast<uint8_t*>(buffer);
    uint8_t t;
    switch (size) {
    case 2:
        for (uint32_t i = 0; i + 2 <= bytes; i += 2) t = p[i], p[i] = p[i + 1], p[i + 1] = t;
        break;
    case 3:
        for (uint32_t i = 0; i + 3 <= bytes; i += 3) t = p[i], p[i] = p[i + 2], p[i + 2] = t;
        break;
    case 4:
        for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
            t = p[i], p[i] = p[i + 3], p[i + 3] = t;
            t = p[i + 1], p[i + 1] = p[i + 2], p[i + 2] = t;
        }
        break;
    default:
        break;
    }
}

// Reads n bytes from position, and n must be a whole number of frames. A read that starts inside
// the sound but runs past its end succeeds, padded with silence; the next one returns -5, which
// stops the player's decoding.
int32_t AIFFREAD_Read(AiffReader* r, void* destination, uint32_t n) {
    if (!r || !r->file) return -2;
    const int64_t a = r->format.blockAlign;
    if (a == 0 || n % a != 0 || n > 0x7FFFFFFFu) return -3;
    const int64_t p = r->position;
    if (p < 0) return -4;
    if (p >= r->frames) return -5;
    if (!FILE_SeekTo(r->file, int64_t(r->dataOffset) + p * a)) return -6;
    int64_t count = n;
    // With 100 frames of 4 bytes left, a request for 4000 bytes reads 400 and pads 3600.
    if ((r->frames - p) * a < count) count = (r->frames - p) * a;
    uint8_t* d = static_cast<uint8_t*>(destination);
    if (!FILE_Read(r->file, d, int32_t(count))) return -11;
    if (r->format.bitsPerSample <= 8)
        for (int64_t i = 0; i < count; ++i) d[i] ^= 0x80;
    AIFFREAD_SwapSampleBytes(d, uint32_t(count), uint32_t(a / r->format.channels));
    // The padding uses the output's silence value, so it comes after the conversion and is not
    // flipped.
    std::memset(d + count, r->format.bitsPerSample <= 8 ? 0x80 : 0, size_t(n - count));
    // Advances by the full request, padding included, which puts position at or past frames after
    // a short read.
    r->position = p + n / a;
    return 0;
}

int32_t AIFFREAD_Seek(AiffReader* r, int64_t frame) {
    if (!r) return -1;
    // Takes the frame unchecked; AIFFREAD_Read answers a negative one with -4 and one past the end
    // with -5.
    r->position = frame;
    return 0;
}

int32_t AIFFREAD_GetInfo(AiffReader* r, MediaFileInfo* info) {
    if (!r || !info) return -1;
    // Reports the frame count already cut to what the file holds, not the one stated in COMM.
    MEDIACHUNK_FillInfo(r->format, r->dataBytes, r->frames, r->fileBytes, info);
    return 0;
}

int32_t AIFFREAD_Close(AiffReader* r) {
    if (!r) return 1;
    AIFFREAD_Free(r);
    return 0;
}
