// AIFF files: a FORM container with COMM and one SSND chunk of big-endian signed samples that
// start at offset 512; every header update pads the file with zeros to the next 512 bytes.
#include <cstring>

#include "foundation/audio_writer.h"
#include "foundation/file.h"
#include "foundation/mem.h"
#include "foundation/platform.h"

// The headers take 54 bytes, so an SSND offset of 458 puts the first sample at 54 + 458 = 512.
// kCommOffset is where the COMM body starts, just past its id and size.
enum : uint32_t { kSsndOffset = 458, kBlockSize = 512, kCommOffset = 20 };

static void PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

static void PutBe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

static const uint8_t kZeros[512] = {};

static bool WriteZeros(PlatFile* file, uint32_t count)
{
    while (count) {
        uint32_t piece = count < 512 ? count : 512;
        if (!FILE_Write(file, kZeros, static_cast<int32_t>(piece))) return false;
        count -= piece;
    }
    return true;
}

static bool WriteBe32At(PlatFile* file, int64_t offset, uint32_t value)
{
    uint8_t b[4];
    PutBe32(b, value);
    return FILE_SeekTo(file, offset) && FILE_Write(file, b, 4);
}

// Swapping the outer bytes is enough for 2- and 3-byte samples, since the middle byte of three
// stays put; only 4-byte samples need the inner pair swapped too. Bytes left over after the last
// whole sample are not touched.
void AUDFILE_SwapSampleBytes(uint8_t* bytes, uint32_t count, int32_t bytesPerSample)
{
    if (!bytes || bytesPerSample < 2 || bytesPerSample > 4) return;
    uint32_t n = count / static_cast<uint32_t>(bytesPerSample);
    for (uint32_t i = 0; i < n; i++, bytes += bytesPerSample) {
        uint8_t t = bytes[0];
        bytes[0] = bytes[bytesPerSample - 1];
        bytes[bytesPerSample - 1] = t;
        if (bytesPerSample == 4) {
            t = bytes[1];
            bytes[1] = bytes[2];
            bytes[2] = t;
        }
    }
}

// Result 10 means there is no open file to close. The later failures, 11, 12 and 16, return with
// the file still open, and AUDFILE_Create then calls AIFFILE_Close.
int32_t AIFFILE_Create(AiffFileWriter* w, const char16_t* path, const AudioWaveFormat* format, uint32_t flags)
{
    if (!w || !format || !path) return 10;
    std::memset(static_cast<void*>(w), 0, sizeof *w);
    // Copying stops one character short of the array, and the zeroed record supplies the
    // terminating zero.
    for (int i = 0; i < AUDFILE_PATH_CHARS - 1 && path[i]; i++) w->path[i] = path[i];
    w->write = AIFFILE_WriteSamples;
    uint32_t attributes = FILE_ATTRIBUTES_NORMAL | FILE_ATTRIBUTES_SEQUENTIAL_SCAN;
    if (flags & AUDFILE_FLAG_WRITE_THROUGH) attributes |= FILE_ATTRIBUTES_WRITE_THROUGH;
    if (!FILE_Open(w->path, FILE_ACCESS_READ | FILE_ACCESS_WRITE | FILE_CREATE_ALWAYS_NEW, &w->file, attributes))
        return 10;
    w->format = *format;

    uint8_t head[54];
    std::memcpy(head, "FORM", 4);
    PutBe32(head + 4, 0);
    std::memcpy(head + 8, "AIFF", 4);
    if (!FILE_Write(w->file, head, 12)) return 11;
    std::memcpy(head + 12, "COMM", 4);
    // The COMM body is 18 bytes: channels 2, frame count 4, bits 2 and the rate 10, the rate being
    // an 80-bit extended float. That places the SSND id at 20 + 18 = 38.
    PutBe32(head + 16, 18);
    if (format->formatTag != 1) return 16;
    PutBe16(head + 20, format->channels);
    // The frame count is 0 until AIFFILE_UpdateHeader writes the real one at commOffset + 2 = 22.
    PutBe32(head + 22, 0);
    PutBe16(head + 26, format->bitsPerSample);
    MEM_DoubleToExtended80(static_cast<double>(format->samplesPerSec), head + 28);
    std::memcpy(head + 38, "SSND", 4);
    PutBe32(head + 42, 8);
    PutBe32(head + 46, kSsndOffset);
    PutBe32(head + 50, kBlockSize);
    if (!FILE_Write(w->file, head + 12, 42) || !WriteZeros(w->file, kSsndOffset)) return 12;

    // These are set only once the headers are written. Until then dataStart is 0, which makes
    // AIFFILE_UpdateHeader return early when a half-made file is closed.
    w->ssndOffset = kSsndOffset;
    w->blockSize = kBlockSize;
    w->dataStart = 54 + kSsndOffset;
    w->commOffset = kCommOffset;
    // The file position now stands at 512, where the first samples go, so the first write needs no
    // seek.
    w->lastOp = 2;
    return 0;
}

int32_t AIFFILE_WriteSamples(void* writer, uint8_t* bytes, uint32_t count)
{
    AiffFileWriter* w = static_cast<AiffFileWriter*>(writer);
    if (!w || !w->file || !w->format.blockAlign || !w->format.channels) return 12;
    int64_t align = w->format.blockAlign;
    int64_t position = static_cast<int64_t>(w->dataStart) + align * w->writePos;
    // The limit is tested before the seek and the swap, so a refused write leaves both the file
    // and the caller's buffer as they were. AUDFILE_Write reports this 20 as a full file.
    if (position + static_cast<int64_t>(count) > 0x7FFFFFFF) return 20;
    if (w->lastOp != 2 && !FILE_SeekTo(w->file, position)) return 14;
    AUDFILE_SwapSampleBytes(bytes, count, w->format.blockAlign / w->format.channels);
    if (count && !FILE_Write(w->file, bytes, static_cast<int32_t>(count))) {
        // A failed write may have moved the file position. Clearing lastOp makes the next call
        // seek back to writePos, which has not advanced.
        w->lastOp = 0;
        return 12;
    }
    w->lastOp = 2;
    w->writePos += count / align;
    // frames is a high-water mark, so the header becomes stale only when the file has grown.
    if (w->writePos > w->frames) {
        w->frames = w->writePos;
        w->commFrames = static_cast<uint32_t>(w->frames);
        w->headerDirty = 1;
    }
    w->dataBytes = align * w->frames;
    return 0;
}

int32_t AIFFILE_UpdateHeader(AiffFileWriter* w)
{
    if (!w) return -1;
    if (!w->dataStart || !w->dataBytes) return 0;
    if (w->headerDirty) {
        int64_t end = static_cast<int64_t>(w->dataStart) + w->dataBytes;
        // Sizes leave out the 8 bytes of a chunk's own id and size. With 1000 frames of 16-bit
        // stereo, end is 512 + 4000 = 4512, the FORM size is 4504, and the SSND size at offset 42
        // is 458 + 4000 + 8 = 4466.
        WriteBe32At(w->file, 4, static_cast<uint32_t>(end - 8));
        WriteBe32At(w->file, w->commOffset + 2, w->commFrames);
        WriteBe32At(w->file, w->dataStart - w->ssndOffset - 12,
                    static_cast<uint32_t>(w->ssndOffset + w->dataBytes + 8));
        if (w->blockSize > 1) {
            // For an end of 4512 the pad is 512 - 416 = 96. An end already on a block boundary
            // gets a full block of 512.
            uint32_t pad = w->blockSize - static_cast<uint32_t>(end % w->blockSize);
            // The FORM size takes in the padding only after the zeros are written, so it does not
            // count bytes that failed to reach the file.
            if (FILE_SeekTo(w->file, end) && WriteZeros(w->file, pad))
                WriteBe32At(w->file, 4, static_cast<uint32_t>(end + pad - 8));
        }
        w->headerDirty = 0;
        // The position is now in the header or past the padding. The next write must seek back to
        // the end of the samples, where it overwrites the zeros.
        w->lastOp = 0;
    }
    PLAT_FileFlush(w->file);
    return 0;
}

void AIFFILE_Close(AiffFileWriter* w)
{
    if (!w) return;
    // The header has to be brought up to date while the handle is still open.
    AIFFILE_UpdateHeader(w);
    FILE_Close(&w->file);
    w->file = nullptr;
    w->dataStart = 0;
}
