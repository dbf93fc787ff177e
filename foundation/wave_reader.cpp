// RIFF/WAVE and broadcast-wave reader: finds "fmt " and "data" once, then serves whole frames
// from any position, silence past the end of the data.
#include "foundation/media_reader.h"

#include <cstdlib>
#include <cstring>

#include "foundation/file.h"
#include "foundation/media_chunks.h"

namespace {

// Reading byte by byte works at any alignment and on any byte order.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// Shared by WAVREAD_Close and the failure paths of WAVREAD_Open; r must not be null.
void WAVREAD_Free(WavReader* r) {
    FILE_Close(&r->file);
    std::free(r);
}

// 32-bit integer samples become 32-bit floats (the player takes 32-bit data as float).
void WAVREAD_IntToFloat(void* buffer, uint32_t bytes) {
    uint8_t* p = static_cast<uint8_t*>(buffer);
    // Converts in place; a tail shorter than 4 bytes stays as it is. Dividing by 2^31 maps
    // -2147483648 to -1.0, and going through double leaves a single rounding, at the final step to
    // float.
    for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
        int32_t v = int32_t(Le32(p + i));
        float f = float(double(v) / 2147483648.0);
        std::memcpy(p + i, &f, 4);
    }
}

}  // namespace

WavReader* WAVREAD_Open(const char16_t* path, uint8_t header[12]) {
    WavReader* r = static_cast<WavReader*>(std::calloc(1, sizeof(WavReader)));
    if (!r) return nullptr;
    FILE_GetSizeByPath(path, &r->fileBytes);
    if (!FILE_Open(path, FILE_ACCESS_READ | FILE_SHARE_READ_ACCESS | FILE_OPEN_EXISTING_ONLY, &r->file,
                   FILE_ATTRIBUTES_NORMAL)) {
        WAVREAD_Free(r);
        return nullptr;
    }
    uint8_t head[12];
    if (!FILE_Read(r->file, head, 12)) {
        WAVREAD_Free(r);
        return nullptr;
    }
    // Copied before the signature test, so the caller also gets the 12 bytes of a file that is
    // rejected as not being RIFF/WAVE.
    if (header) std::memcpy(header, head, 12);
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
        WAVREAD_Free(r);
        return nullptr;
    }
    MediaChunkWalk walk{r->file, 12, r->fileBytes, MEDIA_CHUNK_LITTLE_ENDIAN};
    // Success returns from inside the "data" branch; every break leads to the release and null
    // below the loop.
    for (;;) {
        MediaChunk c;
        if (MEDIACHUNK_Next(&walk, &c) != 0) break;
        if (std::memcmp(c.id, "fmt ", 4) == 0) {
            uint8_t f[40];
            if (c.size < 16) break;
            // The sub-format of the extensible form lies at byte 24, so it is loaded only when the
            // chunk has all 40 bytes. Sizes from 16 to 39 are read as the plain 16-byte form.
            uint32_t take = c.size >= 40 ? 40 : 16;
            if (!FILE_SeekTo(r->file, c.dataOffset) || !FILE_Read(r->file, f, int32_t(take))) break;
            MediaWaveFormat fmt{};
            fmt.formatTag = Le16(f);
            fmt.channels = Le16(f + 2);
            fmt.samplesPerSec = Le32(f + 4);
            fmt.avgBytesPerSec = Le32(f + 8);
            fmt.blockAlign = Le16(f + 12);
            fmt.bitsPerSample = Le16(f + 14);
            if (fmt.channels == 0) break;
            // A missing sample size is derived from the block: 4 bytes for 2 channels gives 16
            // bits.
            if (fmt.bitsPerSample == 0) fmt.bitsPerSample = uint16_t(fmt.blockAlign / fmt.channels * 8);
            // Readers of the samples size frames from channels and bits: a block size that
            // disagrees (or no sample size at all) cannot be played.
            if (fmt.bitsPerSample == 0 || fmt.bitsPerSample > 64 ||
                fmt.blockAlign != fmt.channels * ((fmt.bitsPerSample + 7) / 8))
                break;
            r->format = fmt;
            // Integer 32-bit data: tag 1, or the extensible form with the PCM sub-format.
            bool integer = fmt.formatTag == 1 || (fmt.formatTag == 0xFFFE && take == 40 && Le16(f + 24) == 1);
            r->intToFloat = (integer && fmt.bitsPerSample == 32 && fmt.blockAlign == 4 * fmt.channels) ? 1 : 0;
        } else if (std::memcmp(c.id, "data", 4) == 0) {
            // A zero blockAlign means no "fmt " chunk came before the data, so frames could not be
            // sized. The offset must also fit the 32-bit dataOffset field.
            if (r->format.blockAlign == 0 || c.dataOffset > 0xFFFFFFFFll) break;
            r->dataOffset = uint32_t(c.dataOffset);
            r->dataBytes = c.size;
            // A size past the end of the file (a cut or still-growing file) counts what is there.
            int64_t held = r->fileBytes - c.dataOffset;
            if (held < 0) held = 0;
            if (r->dataBytes > held) r->dataBytes = held;
            // The division drops an incomplete last frame: 10 bytes with 4-byte frames count as 2.
            r->frames = r->dataBytes / r->format.blockAlign;
            r->position = 0;
            return r;
        } else if (c.size == 0xFFFFFFFFu) {
            break;
        }
    }
    WAVREAD_Free(r);
    return nullptr;
}

// n is in bytes and must be a whole number of frames. A start at or past the end gives -5, so
// silence only completes a block that begins inside the data.
int32_t WAVREAD_Read(WavReader* r, void* destination, uint32_t n) {
    if (!r || !r->file) return -2;
    const int64_t a = r->format.blockAlign;
    if (a == 0 || n % a != 0 || n > 0x7FFFFFFFu) return -3;
    const int64_t p = r->position;
    if (p < 0) return -4;
    if (p >= r->frames || p * a >= r->dataBytes) return -5;
    if (!FILE_SeekTo(r->file, int64_t(r->dataOffset) + p * a)) return -6;
    int64_t count = n;
    // With 100 frames of 4 bytes, position 90 and n = 80, 40 bytes are read and the other 40
    // become silence.
    if (r->frames - p < 0x4000000 && (r->frames - p) * a < count) count = (r->frames - p) * a;
    if (count > n) count = n;
    if (!FILE_Read(r->file, destination, int32_t(count))) return -11;
    if (r->intToFloat) WAVREAD_IntToFloat(destination, uint32_t(count));
    // 8-bit samples are unsigned with their middle at 0x80; for the other sizes zero bytes are
    // silence, also after the conversion to float.
    std::memset(static_cast<uint8_t*>(destination) + count, r->format.bitsPerSample == 8 ? 0x80 : 0,
                size_t(n - count));
    // Moves by the whole request, silence included, and only after success, so a failed read
    // leaves the position where it was.
    r->position = p + n / a;
    return 0;
}

// Any frame is accepted here; a negative one or one past the end is reported by the next
// WAVREAD_Read as -4 or -5.
int32_t WAVREAD_Seek(WavReader* r, int64_t frame) {
    if (!r) return -1;
    r->position = frame;
    return 0;
}

int32_t WAVREAD_GetInfo(WavReader* r, MediaFileInfo* info) {
    if (!r || !info) return -1;
    MEDIACHUNK_FillInfo(r->format, r->dataBytes, r->frames, r->fileBytes, info);
    return 0;
}

// Returns 1 when there was nothing to close. Otherwise r is freed and must not be used again.
int32_t WAVREAD_Close(WavReader* r) {
    if (!r) return 1;
    WAVREAD_Free(r);
    return 0;
}
